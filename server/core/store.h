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
    int64_t bannedMs = 0;    // when an operator banned the player; 0 when not banned
};

struct StoredEntry {
    std::string playerId;
    std::string playerName;  // without the display suffix
    int64_t rank = 0;
    int64_t rankKey = 0;
    Metadata metadata;
    // Set by Submit when the player is banned: nothing of the post stays (Redis, whose
    // player and board keys live apart, undoes it); the caller then calls SetBanned(true)
    // again for whatever a ban in flight may have missed.
    bool playerBanned = false;
};

struct StoredPage {
    int64_t total = 0;
    std::vector<StoredEntry> entries;
};

/// A player as an operator lists them.
struct PlayerSummary {
    std::string id;
    std::string name;  // without the display suffix
    int64_t createdMs = 0;
    int64_t expiresMs = 0;  // every sign-in sets it to then + the session time
    int64_t bannedMs = 0;
    int64_t bestJump = 0;   // the largest rise of a best score in one post, on any board
    std::string jumpBoard;  // the board key of that rise
    int64_t jumpMs = 0;
};

enum class PlayerOrder { RecentSignIn, LargestJump };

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

    // Operator actions (the admin API). Each keeps the stores alike: the contract table
    // in server/tests/admin_test.cpp runs over both.

    /// Sets or lifts a ban; false for an unknown player. A ban takes the player's entries
    /// off every board (kept aside, so no read and no rank sees them) before it returns;
    /// lifting it puts them back (the larger key wins against anything posted meanwhile).
    virtual bool SetBanned(const std::string& id, bool banned, int64_t atMs) = 0;
    /// Keeps the larger of the stored and the given key, as Submit does, without counting
    /// it as the player's rise (an import of a board); true when the given key was kept.
    virtual bool ImportEntry(const std::string& boardKey, const std::string& playerId, int64_t rankKey,
                             const Metadata& metadata) = 0;
    /// Removes one entry; false when there was none.
    virtual bool DeleteEntry(const std::string& boardKey, const std::string& playerId) = 0;
    /// Removes the player, their credentials and every entry of theirs; false when unknown.
    virtual bool ErasePlayer(const std::string& id) = 0;
    /// Retention: erases, as ErasePlayer does, every player whose session ended before
    /// `expiresBeforeMs` and who has not signed in since; returns how many. Throws
    /// StoreUnavailable (a pass cut short leaves players the next pass finds again).
    virtual int64_t PrunePlayers(int64_t expiresBeforeMs) = 0;
    /// Up to `limit` players, most recent sign-in first or largest jump first (players
    /// without a rise are not in the second list).
    virtual std::vector<PlayerSummary> ListPlayers(PlayerOrder order, int64_t limit) = 0;
};

}  // namespace ftserver
