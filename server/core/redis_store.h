#pragma once
// The shared store: Redis 7. Any number of server processes over one Redis serve one
// set of boards; the processes keep nothing of their own.
//
// Layout (hash tags keep each board, and each player, on one Cluster slot):
//   ft:board:{<board key>}        sorted set: member player id, score the rank key
//   ft:board:{<board key>}:meta   hash: player id -> metadata JSON of the kept score
//   ft:player:{<player id>}       hash: n name, h token hash, e expiry ms, c created ms
//   ft:boards                     set of live board keys (pruning, metrics)
//   ft:players                    count of players created
// A submit is ZADD GT CH: the rank key only ever grows, which is "keep the best score,
// and of equal scores the earliest" (rank_key.h). Ranks are ZREVRANK.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/core/store.h"

struct redisContext;

namespace ftserver {

struct RedisAddress {
    std::string host = "127.0.0.1";
    int port = 6379;
    std::string password;  // empty: no AUTH
};

/// Parses "redis://HOST:PORT" (port defaults to 6379); nullopt if malformed.
std::optional<RedisAddress> ParseRedisUrl(std::string_view url);

class RedisStore final : public Store {
public:
    /// Connects lazily: a Redis that is down makes calls throw StoreUnavailable until
    /// it is back.
    explicit RedisStore(RedisAddress address);
    ~RedisStore() override;

    const char* Kind() const override { return "redis"; }
    void CreatePlayer(const PlayerRecord& player) override;
    std::optional<PlayerRecord> FindPlayer(const std::string& id) override;
    void SetPlayerName(const std::string& id, const std::string& name) override;
    void SetPlayerExpiry(const std::string& id, int64_t expiresMs) override;
    void SetPlayerSecrets(const std::string& id, const std::string& tokenHash, const std::string& deviceHash,
                          int64_t expiresMs) override;
    StoredEntry Submit(const std::string& boardKey, const std::string& playerId, int64_t rankKey,
                       const Metadata& metadata) override;
    StoredPage Top(const std::string& boardKey, int64_t offset, int64_t limit) override;
    std::optional<StoredEntry> Own(const std::string& boardKey, const std::string& playerId) override;
    std::vector<std::string> BoardKeys() override;
    void DropBoard(const std::string& boardKey) override;
    StoreStats Stats() override;
    bool Healthy() override;
    bool Probe(std::string& cause) override;
    bool SetBanned(const std::string& id, bool banned, int64_t atMs) override;
    bool ImportEntry(const std::string& boardKey, const std::string& playerId, int64_t rankKey,
                     const Metadata& metadata) override;
    bool DeleteEntry(const std::string& boardKey, const std::string& playerId) override;
    bool ErasePlayer(const std::string& id) override;
    std::vector<PlayerSummary> ListPlayers(PlayerOrder order, int64_t limit) override;

    /// The key layout this server reads and writes ("ft:schema"); an older one is
    /// migrated before the first command, a newer one refused.
    static constexpr int SchemaVersion = 1;
    /// The version found before this process migrated it (-1: nothing ran), and the
    /// board entries it rewrote.
    int MigratedFrom() const { return _migratedFrom; }
    int64_t MigratedEntries() const { return _migratedEntries; }

    class Connection;

private:
    /// A connection from the pool (pooled is set) or a new one.
    std::unique_ptr<Connection> Acquire(bool& pooled);
    void Release(std::unique_ptr<Connection> c);
    template <class F>
    auto With(F&& f);

    void EnsureSchema(Connection& c);
    void RecordJump(Connection& c, const std::string& boardKey, const std::string& playerId, int64_t rankKey, int64_t oldKey,
                    int64_t largest);
    void UndoPost(Connection& c, const std::string& boardKey, const std::string& playerId, int64_t rankKey, int64_t oldKey,
                  const std::string& oldMetadata);

    RedisAddress _address;
    std::mutex _schemaMutex;
    std::atomic<bool> _schemaReady{false};
    std::atomic<int> _migratedFrom{-1};
    std::atomic<int64_t> _migratedEntries{0};
    std::mutex _mutex;
    std::vector<std::unique_ptr<Connection>> _idle;
};

}  // namespace ftserver
