/*
 * Carries out operator actions on players and board periods, and returns each result as an Outcome
 * holding either a value or a status, code and message. Player actions first check the shape of
 * the id; board actions first go through Target, which turns a board id and a version into the
 * store key that the later steps use. The work itself is done by the store behind the leaderboard
 * service. Import and Export share one line format, so an exported board can be read back in.
 */
#include "server/core/admin.h"

#include <nlohmann/json.hpp>

#include "server/core/rank_key.h"
#include "server/core/tokens.h"

namespace ftserver {

namespace {
template <class T>
Outcome<T> BadPlayerId() {
    return Outcome<T>::Fail(400, "bad_player_id", "a player id is 32 lowercase hex digits");
}
template <class T>
Outcome<T> UnknownPlayer() {
    return Outcome<T>::Fail(404, "unknown_player", "no player with that id");
}
template <class T>
Outcome<T> Ok(T value) {
    return Outcome<T>{std::move(value), {}};
}
}  // namespace

// Inner quotes are doubled, so commas, quotes and line breaks all stay inside the cell. A text of
// a"b becomes "a""b", =1 becomes "'=1", and an empty text becomes just the two outer quotes.
std::string AdminService::CsvCell(std::string_view text) {
    std::string out = "\"";
    // A spreadsheet runs a cell that starts like a formula: a quote in front makes it text.
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' ||
                          text[0] == '\r'))
        out += '\'';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Boards are matched by exact id against the configuration, so an id that is not configured gives
// 404 whatever the store holds.
Outcome<BoardTarget> AdminService::Target(std::string_view boardId, std::string_view versionId) const {
    for (const BoardConfig& b : _service.config().boards) {
        if (b.id != boardId) continue;
        std::string version;
        if (versionId == "current") {
            // The word is replaced by a definite version here, so the rest of an action stays on
            // one key even if the period turns over meanwhile.
            version = *_service.CurrentVersion(b.id);
        } else {
            auto start = ParseVersion(b.period, versionId);
            if (!start) return Outcome<BoardTarget>::Fail(400, "bad_version", "no such version of this board");
            // The version is written back from the parsed start, so the key is built from
            // VersionText's spelling and not from the caller's text.
            version = VersionText(b.period, *start);
        }
        return Ok(BoardTarget{b.id, version, BoardKey(b.id, version)});
    }
    return Outcome<BoardTarget>::Fail(404, "unknown_board", "no board with that id");
}

// The subtraction uses the session time configured now, so the result is right as long as that was
// also in force at the sign-in. An expiry of 5000 with a session time of 2000 gives a sign-in at
// 3000.
PlayerListing AdminService::ToListing(const PlayerSummary& p) const {
    return PlayerListing{p, LeaderboardService::DisplayName(p.name, p.id), p.expiresMs - _service.config().sessionTtlMs};
}

// Reads the player back from the store, so Ban and Unban answer with what is stored after their
// change. A player who is gone by then gives 404.
Outcome<PlayerListing> AdminService::Listing(const std::string& id) {
    auto p = _service.store().FindPlayer(id);
    if (!p) return UnknownPlayer<PlayerListing>();
    PlayerSummary s;
    s.id = p->id;
    s.name = p->name;
    s.createdMs = p->createdMs;
    s.expiresMs = p->expiresMs;
    s.bannedMs = p->bannedMs;
    return Ok(ToListing(s));
}

Outcome<PlayerListing> AdminService::Ban(std::string_view playerId) {
    if (!IsPlayerIdShape(playerId)) return BadPlayerId<PlayerListing>();
    const std::string id(playerId);
    // The time passed becomes the ban time; Import takes any bannedMs other than 0 as banned.
    if (!_service.store().SetBanned(id, true, _service.clock().NowMs())) return UnknownPlayer<PlayerListing>();
    return Listing(id);
}

Outcome<PlayerListing> AdminService::Unban(std::string_view playerId) {
    if (!IsPlayerIdShape(playerId)) return BadPlayerId<PlayerListing>();
    const std::string id(playerId);
    if (!_service.store().SetBanned(id, false, 0)) return UnknownPlayer<PlayerListing>();
    // Entries set aside may belong to periods pruned meanwhile: they go again.
    _service.Prune();
    // Read after the prune, so the listing shows the final state.
    return Listing(id);
}

// Without an analytics sink only the store is cleared. A sink that throws, as AnalyticsStore does
// on failure, leaves the player in place.
Outcome<std::string> AdminService::ErasePlayer(std::string_view playerId) {
    if (!IsPlayerIdShape(playerId)) return BadPlayerId<std::string>();
    // Records first: an erase cut short after them is still a player to erase again.
    if (_analytics) _analytics->ErasePlayer(std::string(playerId), _service.clock().NowMs());
    // An id unknown to the store gives 404 here, after the analytics step has already run for it.
    if (!_service.store().ErasePlayer(std::string(playerId))) return UnknownPlayer<std::string>();
    return Ok(std::string(playerId));
}

Outcome<std::string> AdminService::DeleteEntry(std::string_view boardId, std::string_view versionId, std::string_view playerId) {
    auto target = Target(boardId, versionId);
    // The error is copied by its parts because the two Outcome types differ in their value type.
    if (!target) return Outcome<std::string>::Fail(target.error.status, target.error.code, target.error.message);
    if (!IsPlayerIdShape(playerId)) return BadPlayerId<std::string>();
    if (!_service.store().DeleteEntry(target.value->key, std::string(playerId)))
        return Outcome<std::string>::Fail(404, "no_entry", "that player has no entry on this board");
    return Ok(target.value->key);
}

Outcome<int64_t> AdminService::ResetBoard(std::string_view boardId, std::string_view versionId) {
    auto target = Target(boardId, versionId);
    if (!target) return Outcome<int64_t>::Fail(target.error.status, target.error.code, target.error.message);
    // Counted before the drop, since nothing is left to count afterwards. One entry is enough to
    // ask for, as total is for the whole board and not for the page.
    const int64_t held = _service.store().Top(target.value->key, 0, 1).total;
    _service.store().DropBoard(target.value->key);
    return Ok(held);
}

Outcome<std::string> AdminService::Export(std::string_view boardId, std::string_view versionId, std::string_view format,
                                          int64_t offset, int64_t limit) {
    auto target = Target(boardId, versionId);
    if (!target) return Outcome<std::string>::Fail(target.error.status, target.error.code, target.error.message);
    const bool csv = format == "csv";
    if (!csv && format != "jsonl") return Outcome<std::string>::Fail(400, "bad_format", "format is jsonl or csv");
    // Both limits are checked before the first read; a limit of 0 is refused rather than answered
    // with an empty export.
    if (offset < 0 || limit < 1 || limit > MaxExportEntries)
        return Outcome<std::string>::Fail(400, "bad_paging", "offset from 0, limit 1 to " + std::to_string(MaxExportEntries));
    std::string out;
    // Written on every call, even when no entry follows, so an export fetched in several parts
    // carries one header per part.
    if (csv) out = "rank,playerId,playerName,score,updatedAt,metadata\r\n";
    // Entries are fetched in pages of at most 500: an offset of 0 and a limit of 1200 ask the
    // store for 500, 500 and then 200.
    constexpr int64_t Page = 500;
    for (int64_t at = offset; at < offset + limit;) {
        StoredPage page = _service.store().Top(target.value->key, at, std::min(Page, offset + limit - at));
        for (const StoredEntry& e : page.entries) {
            const std::string name = LeaderboardService::DisplayName(e.playerName, e.playerId);
            // Score and posting time are both unpacked from the one rank key; Import packs them
            // again with MakeRankKey.
            const int64_t score = ScoreOfRankKey(e.rankKey), at_ms = PostedMsOfRankKey(e.rankKey);
            if (csv) {
                // Metadata goes into a single cell as JSON text, with its quotes doubled by
                // CsvCell; empty metadata leaves the cell empty.
                out += std::to_string(e.rank) + "," + CsvCell(e.playerId) + "," + CsvCell(name) + "," + std::to_string(score) +
                       "," + std::to_string(at_ms) + "," + CsvCell(e.metadata.empty() ? "" : nlohmann::json(e.metadata).dump()) +
                       "\r\n";
            } else {
                nlohmann::json j = {{"rank", e.rank},   {"playerId", e.playerId}, {"playerName", name},
                                    {"score", score},   {"updatedAt", at_ms},     {"metadata", e.metadata}};
                // Bytes that are not valid UTF-8 come out as the replacement character. With the
                // default handler dump would throw and end the whole export.
                out += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
            }
        }
        // A page shorter than asked for means the board has ended. This must be tested before at
        // moves on, because the size asked for is worked out from at.
        if (page.entries.empty() || static_cast<int64_t>(page.entries.size()) < std::min(Page, offset + limit - at)) break;
        at += static_cast<int64_t>(page.entries.size());
    }
    return Ok(std::move(out));
}

Outcome<ImportReport> AdminService::Import(std::string_view boardId, std::string_view versionId, std::string_view text) {
    auto target = Target(boardId, versionId);
    if (!target) return Outcome<ImportReport>::Fail(target.error.status, target.error.code, target.error.message);
    const BoardConfig* board = nullptr;
    for (const BoardConfig& b : _service.config().boards)
        if (b.id == target.value->boardId) board = &b;
    struct Row {
        std::string playerId;
        int64_t key;
        Metadata metadata;
    };
    std::vector<Row> rows;
    int64_t number = 0;
    // Takes number by reference, so the message names the line being read, counted from 1 with
    // blank lines included.
    auto refuse = [&](const std::string& why) {
        return Outcome<ImportReport>::Fail(400, "bad_import", "line " + std::to_string(number) + ": " + why);
    };
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Without a final line feed end is the text's size, so start passes it and the loop stops.
        start = end + 1;
        ++number;
        // Lets files with CRLF line ends through.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // With exceptions turned off, a bad line gives a discarded value that the next test
        // catches.
        auto j = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
        if (j.is_discarded() || !j.is_object()) return refuse("not a JSON object");
        auto id = j.find("playerId");
        if (id == j.end() || !id->is_string() || !IsPlayerIdShape(id->get<std::string>()))
            return refuse("\"playerId\" must be a player id (32 lowercase hex digits)");
        auto score = j.find("score");
        // A fraction is refused even when its value is whole, such as 5.0.
        if (score == j.end() || !score->is_number_integer() || score->get<int64_t>() < 0 ||
            score->get<int64_t>() > board->maxScore)
            return refuse("\"score\" must be a whole number from 0 to " + std::to_string(board->maxScore));
        auto at = j.find("updatedAt");
        // The range runs up to but not including RankKeyEpochMs + RankKeyTimeSpan, so the time is
        // within the key's span before MakeRankKey gets it.
        if (at == j.end() || !at->is_number_integer() || at->get<int64_t>() < RankKeyEpochMs ||
            at->get<int64_t>() >= RankKeyEpochMs + RankKeyTimeSpan)
            return refuse("\"updatedAt\" must be milliseconds since 1970 from 2020 on");
        Row row{id->get<std::string>(), MakeRankKey(static_cast<double>(score->get<int64_t>()), at->get<int64_t>()), {}};
        // Missing or null metadata is stored as empty.
        if (auto meta = j.find("metadata"); meta != j.end() && !meta->is_null()) {
            if (!meta->is_object()) return refuse("\"metadata\" must be an object of strings");
            if (meta->size() > MaxMetadataPairs) return refuse("metadata has more than 8 pairs");
            for (auto it = meta->begin(); it != meta->end(); ++it) {
                if (!it->is_string()) return refuse("metadata values must be strings");
                row.metadata[it.key()] = it->get<std::string>();
            }
            if (auto why = CheckMetadata(row.metadata)) return refuse(*why);
        }
        // Import adds entries but never players, so the player must already exist here and not be
        // banned.
        auto player = _service.store().FindPlayer(row.playerId);
        if (!player) return refuse("no player " + row.playerId + " on this server");
        if (player->bannedMs != 0) return refuse("player " + row.playerId + " is banned");
        rows.push_back(std::move(row));
    }
    ImportReport report;
    report.lines = static_cast<int64_t>(rows.size());
    for (const Row& r : rows)
        if (_service.store().ImportEntry(target.value->key, r.playerId, r.key, r.metadata)) ++report.kept;
    return Ok(report);
}

Outcome<std::vector<PlayerListing>> AdminService::ListPlayers(std::string_view order, int64_t limit) {
    if (order != "recent" && order != "jump")
        return Outcome<std::vector<PlayerListing>>::Fail(400, "bad_order", "order is recent or jump");
    if (limit < 1 || limit > MaxListPlayers)
        return Outcome<std::vector<PlayerListing>>::Fail(400, "bad_paging",
                                                         "limit must be 1 to " + std::to_string(MaxListPlayers));
    std::vector<PlayerListing> out;
    // Only two words pass the check above, so anything other than recent means jump here.
    for (const PlayerSummary& p :
         _service.store().ListPlayers(order == "recent" ? PlayerOrder::RecentSignIn : PlayerOrder::LargestJump, limit))
        out.push_back(ToListing(p));
    return Ok(std::move(out));
}

}  // namespace ftserver
