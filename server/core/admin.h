#pragma once
// What an operator does to players and boards: bans, deletions, resets, export and
// import of a board, player listings. Strings in (from the admin API), outcomes out;
// the same for every store.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/analytics_store.h"
#include "server/core/service.h"

namespace ftserver {

inline constexpr int64_t MaxListPlayers = 1000;
inline constexpr int64_t MaxExportEntries = 1000000;

struct PlayerListing {
    PlayerSummary player;
    std::string displayName;
    int64_t lastSignInMs = 0;  // from the session expiry: every sign-in sets it to then + the session time
};

struct ImportReport {
    int64_t lines = 0;  // entries read
    int64_t kept = 0;   // of them, the ones that became the stored entry (the board keeps the best)
};

struct BoardTarget {
    std::string boardId, versionId, key;
};

class AdminService {
public:
    explicit AdminService(LeaderboardService& service) : _service(service) {}
    /// Where the players' analytics records are kept (erasing a player takes them too).
    void SetAnalytics(AnalyticsSink* analytics) { _analytics = analytics; }

    Outcome<PlayerListing> Ban(std::string_view playerId);
    Outcome<PlayerListing> Unban(std::string_view playerId);
    /// Removes the player, their credentials, all their entries and their analytics records.
    Outcome<std::string> ErasePlayer(std::string_view playerId);
    Outcome<std::string> DeleteEntry(std::string_view boardId, std::string_view versionId, std::string_view playerId);
    /// Empties one period of a board; the value is how many entries it held.
    Outcome<int64_t> ResetBoard(std::string_view boardId, std::string_view versionId);
    /// Entries [offset, offset + limit), best first, as JSON lines or CSV ("jsonl", "csv").
    Outcome<std::string> Export(std::string_view boardId, std::string_view versionId, std::string_view format, int64_t offset,
                                int64_t limit);
    /// JSON lines as Export writes them ({"playerId", "score", "updatedAt", "metadata"};
    /// other fields are ignored). Every line is checked before any is stored: the first
    /// that is refused fails the import with its line number and nothing changes.
    Outcome<ImportReport> Import(std::string_view boardId, std::string_view versionId, std::string_view lines);
    /// order "recent" (latest sign-in first) or "jump" (largest rise of a best first).
    Outcome<std::vector<PlayerListing>> ListPlayers(std::string_view order, int64_t limit);

    /// A board period by id and version ("2026-12-24", "all", or "current").
    Outcome<BoardTarget> Target(std::string_view boardId, std::string_view versionId) const;
    /// A CSV cell: quoted, and a leading = + - @ (or tab, CR) made inert for spreadsheets.
    static std::string CsvCell(std::string_view text);

private:
    Outcome<PlayerListing> Listing(const std::string& id);
    PlayerListing ToListing(const PlayerSummary& p) const;

    LeaderboardService& _service;
    AnalyticsSink* _analytics = nullptr;
};

}  // namespace ftserver
