#pragma once
// The leaderboard service: anonymous players, names with the service's suffix, boards
// keeping each player's best score per period, and pruning of old periods. Thread-safe
// as far as its store is; it keeps nothing a second server process would need.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/clock.h"
#include "server/core/periods.h"
#include "server/core/store.h"

namespace ftserver {

struct ServiceConfig {
    std::vector<BoardConfig> boards = {
        {"TopDailyCake", Period::Daily}, {"TopWeekCake", Period::Weekly}, {"TopGlobalCake", Period::AllTime}};
    int32_t utcOffsetMinutes = 0;  // the reset zone
    int keepDailyPeriods = 14;     // past days kept besides today
    int keepWeeklyPeriods = 8;     // past weeks kept besides this one
    int64_t sessionTtlMs = int64_t{180} * 86400000;
    std::string defaultName = "Player";
    bool publicBoards = false;  // board pages (not a player's own entry) without a token
};

/// A client-facing failure: HTTP status, a stable code and a message for people.
struct ServiceError {
    int status = 400;
    std::string code;
    std::string message;
};

template <class T>
struct Outcome {
    std::optional<T> value;
    ServiceError error;
    static Outcome Fail(int status, std::string code, std::string message) {
        return Outcome{std::nullopt, ServiceError{status, std::move(code), std::move(message)}};
    }
    explicit operator bool() const { return value.has_value(); }
};

struct PlayerView {
    std::string playerId;
    std::string playerName;  // with the suffix
};

struct SignInResult {
    PlayerView player;
    std::string sessionToken;  // a sign-in with a session token keeps the token it came with
    bool created = false;
    int64_t expiresMs = 0;
    std::string deviceCredential;  // on a new player, and once for a player that had none
};

struct EntryView {
    std::string playerId;
    std::string playerName;  // with the suffix
    int64_t rank = 0;
    int64_t score = 0;  // whole on the wire: 1000, not 1000.0
    int64_t updatedMs = 0;
    Metadata metadata;
    std::optional<bool> improved;  // set on the answer to a post: did it raise the kept best
};

struct PageView {
    std::string boardId;
    std::string versionId;
    int64_t offset = 0;
    int64_t limit = 0;
    int64_t total = 0;
    std::vector<EntryView> results;
    // An empty page of a period past the kept ones was pruned; one within them was not
    // played (yet). A period that is still kept is never "pruned".
    bool pruned = false;
};

/// Figures for /metrics that only the service sees.
struct ServiceCounters {
    int64_t implausibleScores = 0;
};

inline constexpr int64_t MaxPageLimit = 200;
inline constexpr int64_t MaxPageOffset = 10000000;
inline constexpr int64_t MaxRangeLimit = 50;

class LeaderboardService {
public:
    LeaderboardService(Store& store, const ServiceClock& clock, ServiceConfig config = {});

    /// A new anonymous player with the default name.
    SignInResult SignInNew();
    /// The player a stored session token belongs to; 401 for a wrong or expired token,
    /// 404 player_gone for a player the store does not have. A successful check extends
    /// the session, and gives a player without a device credential one.
    Outcome<SignInResult> SignInStored(std::string_view token);
    /// A fresh session for the player of a device credential: 401 bad_credential for a
    /// wrong one, 404 player_gone for a player the store does not have.
    Outcome<SignInResult> SignInDevice(std::string_view credential);
    /// The player behind a token without extending it (every other call).
    Outcome<PlayerRecord> Authenticate(std::string_view token);

    Outcome<PlayerView> Rename(const PlayerRecord& player, std::string_view name);
    /// 422 implausible_score for a score above the board's limits (periods.h): sending
    /// it again cannot succeed, as with 400 bad_score.
    Outcome<EntryView> Submit(const PlayerRecord& player, std::string_view boardId, double score, const Metadata& metadata);
    Outcome<PageView> Top(std::string_view boardId, int64_t offset, int64_t limit);
    Outcome<PageView> Version(std::string_view boardId, std::string_view versionId, int64_t offset, int64_t limit);
    Outcome<EntryView> Own(const PlayerRecord& player, std::string_view boardId);
    Outcome<PageView> Range(const PlayerRecord& player, std::string_view boardId, int64_t rangeLimit);

    /// Drops daily and weekly periods older than the kept number; returns how many.
    /// Runs by itself when a new period starts; tests call it directly too.
    int Prune();

    /// The version id of a board's current period ("2026-12-24", "all").
    std::optional<std::string> CurrentVersion(std::string_view boardId) const;
    const ServiceConfig& config() const { return _config; }
    ServiceCounters counters() const { return ServiceCounters{_implausible.load()}; }
    Store& store() { return _store; }
    const ServiceClock& clock() const { return _clock; }

    /// The display form: name + "#" + four digits fixed by the player id.
    static std::string DisplayName(std::string_view name, std::string_view playerId);

private:
    const BoardConfig* FindBoard(std::string_view id) const;
    std::string CurrentKey(const BoardConfig& board) const;
    EntryView ToView(const StoredEntry& e) const;
    PageView ToPage(const BoardConfig& board, std::string version, int64_t offset, int64_t limit, const StoredPage& page) const;
    void PruneIfNewDay();
    bool PastKept(const BoardConfig& board, int32_t periodStart) const;
    std::optional<std::string> Implausible(const BoardConfig& board, const std::string& boardKey,
                                           const std::string& playerId, int64_t score);

    Store& _store;
    const ServiceClock& _clock;
    ServiceConfig _config;
    std::atomic<int32_t> _lastPrunedDay{INT32_MIN};
    std::atomic<int64_t> _implausible{0};
};

}  // namespace ftserver
