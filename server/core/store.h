#pragma once
// Where players and boards live. Two implementations: SqliteStore (one file, one
// process) and RedisStore (shared by any number of server processes). Both order a
// board by its rank key (rank_key.h), descending; ranks are zero-based.
//
// A store that cannot reach its storage throws StoreUnavailable; the HTTP layer turns
// it into a 503. Everything else a store is given has been validated already.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/core/validate.h"

namespace ftserver {

class StoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PlayerRecord {
    std::string id;
    std::string name;       // without the display suffix
    std::string tokenHash;  // SHA-256 hex of the session secret
    int64_t expiresMs = 0;
    int64_t createdMs = 0;
    std::string deviceHash;  // SHA-256 hex of the device credential's secret ("" for none yet)
};

struct StoredEntry {
    std::string playerId;
    std::string playerName;  // without the display suffix
    int64_t rank = 0;
    int64_t rankKey = 0;
    Metadata metadata;
};

struct StoredPage {
    int64_t total = 0;
    std::vector<StoredEntry> entries;
};

struct StoreStats {
    int64_t players = 0;
    int64_t boards = 0;  // live board periods
};

class Store {
public:
    virtual ~Store() = default;
    virtual const char* Kind() const = 0;

    virtual void CreatePlayer(const PlayerRecord& player) = 0;
    virtual std::optional<PlayerRecord> FindPlayer(const std::string& id) = 0;
    virtual void SetPlayerName(const std::string& id, const std::string& name) = 0;
    virtual void SetPlayerExpiry(const std::string& id, int64_t expiresMs) = 0;
    /// A new session (and device credential, when deviceHash is not empty) for a player.
    virtual void SetPlayerSecrets(const std::string& id, const std::string& tokenHash, const std::string& deviceHash,
                                  int64_t expiresMs) = 0;

    /// Keeps the larger of the stored and the given rank key (metadata goes with the
    /// key that is kept) and returns the entry as stored afterwards, with its rank.
    virtual StoredEntry Submit(const std::string& boardKey, const std::string& playerId, int64_t rankKey,
                               const Metadata& metadata) = 0;
    /// Entries [offset, offset + limit) and the board's size; an unknown board is empty.
    virtual StoredPage Top(const std::string& boardKey, int64_t offset, int64_t limit) = 0;
    virtual std::optional<StoredEntry> Own(const std::string& boardKey, const std::string& playerId) = 0;

    /// Every board key that holds entries.
    virtual std::vector<std::string> BoardKeys() = 0;
    virtual void DropBoard(const std::string& boardKey) = 0;
    virtual StoreStats Stats() = 0;
    /// Cheap liveness probe; false instead of throwing.
    virtual bool Healthy() = 0;
    /// Readiness: writes a small value and reads it back (a store that answers but
    /// cannot write is not ready). False, with the store's own cause, instead of throwing.
    virtual bool Probe(std::string& cause) {
        cause.clear();
        return Healthy();
    }
};

}  // namespace ftserver
