#pragma once
// The shared store: Redis 7. Any number of server processes over one Redis serve one
// set of boards; the processes keep nothing of their own.
//
// Layout (redis_keys.h; hash tags keep each board, and each player, on one Cluster slot):
//   ft:board:{<board key>}        sorted set: member "DDDD:<player id>", score the rank key
//   ft:board:{<board key>}:entries hash: player id -> their member in the sorted set,
//                                  "<player id>:meta" -> metadata JSON of the kept score
//   ft:player:{<player id>}       hash: n name, h token hash, e expiry ms, c created ms
//   ft:boards                     set of live board keys (pruning, metrics)
//   ft:players                    count of players created
// A submit is ZADD GT CH: the rank key only ever grows, which is "keep the best score,
// and of equal scores the earliest" (rank_key.h). Ranks are ZREVRANK.
// On a Cluster no command or script touches two slots; an operation that needs two is
// steps, each safe if the process dies after it (see each one).
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/core/redis_link.h"
#include "server/core/store.h"

namespace ftserver {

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
    int64_t PrunePlayers(int64_t expiresBeforeMs) override;
    std::vector<PlayerSummary> ListPlayers(PlayerOrder order, int64_t limit) override;

    /// The key layout this server reads and writes ("ft:schema"); an older one is
    /// migrated before the first command, a newer one refused.
    /// 2: a board's members and metadata in one hash (1: two hashes; 0: bare ids).
    static constexpr int SchemaVersion = 2;
    /// The version found before this process migrated it (-1: nothing ran), and the
    /// board entries it rewrote.
    int MigratedFrom() const { return _migratedFrom; }
    int64_t MigratedEntries() const { return _migratedEntries; }

    /// The link's redirections followed and slot map reads (tests, metrics).
    int64_t Redirections() const { return _link.Redirections(); }
    int64_t SlotMapReads() const { return _link.MapReads(); }

    /// What an operation's body sends commands through: each command, or each pipeline,
    /// goes to the master of its keys' slot (RedisLink).
    class Connection {
    public:
        explicit Connection(RedisLink& link) : _link(link) {}
        std::vector<RedisReply> Pipeline(const std::vector<RedisCommand>& commands) { return _link.Pipeline(commands); }
        RedisReply Run(const RedisCommand& command) { return _link.Run(command); }

    private:
        RedisLink& _link;
    };

private:
    /// Runs f once the key layout is this server's.
    template <class F>
    auto With(F&& f);

    void EnsureSchema(Connection& c);
    int64_t Erase(Connection& c, const std::vector<std::string>& ids, std::optional<int64_t> endedBefore);
    void RecordJump(Connection& c, const std::string& boardKey, const std::string& playerId, int64_t rankKey, int64_t oldKey,
                    int64_t largest);
    void UndoPost(Connection& c, const std::string& boardKey, const std::string& playerId, int64_t rankKey, int64_t oldKey,
                  const std::string& oldMetadata);

    RedisLink _link;
    std::mutex _schemaMutex;
    std::atomic<bool> _schemaReady{false};
    std::atomic<int> _migratedFrom{-1};
    std::atomic<int64_t> _migratedEntries{0};
};

}  // namespace ftserver
