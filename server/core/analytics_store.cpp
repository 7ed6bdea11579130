/*
 * Checks analytics records against a table of kinds, keeps them in one SQLite file, and works out
 * remote config answers with A/B groups. Ingest takes a batch through the record check, the
 * duplicate test and the hourly quota inside one transaction, so a store failure leaves none of it
 * behind. One mutex guards the connection and the running size total, which Ingest raises and
 * Prune and ErasePlayer lower after their commits; the sink's counters have a separate mutex.
 * RemoteConfigFile stands apart from the store: Parse builds configs and weighted tests from JSON,
 * and Answer chooses a group per test from the device id.
 */
#include "server/core/analytics_store.h"

#include "engine/platform/sqlite_file.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <tuple>
#include <fstream>
#include <sstream>

#include "server/core/store.h"
#include "server/core/validate.h"

namespace ftserver {

namespace {

// The limit counts characters, not bytes; see Chars.
struct Limit {
    const char* field;
    size_t chars;
};
// What one record path asks for beyond the common header fields. Its texts may be missing, but its
// numbers and named values must be there.
struct Kind {
    const char* path;
    std::vector<Limit> texts;            // limited texts
    std::vector<const char*> ints;       // 32-bit ints
    std::vector<const char*> int64s;     // 64-bit ints
    std::vector<const char*> doubles;    // finite numbers
    // The value must equal one of the listed names exactly, case included.
    std::vector<std::pair<const char*, std::vector<const char*>>> names;  // enumerations by name
};

// Built on first use and shared from then on. A row added here is at once accepted by
// CheckAnalyticsRecord and listed by AnalyticsPaths. The braces of a row follow the field order of
// Kind, so an unused group still needs its empty pair.
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"/ads-log",
         {{"adWhere", 50}, {"adPrecision", 20}, {"adCountry", 2}, {"adNetwork", 20}, {"adMediation", 20}},
         {},
         {},
         {"adRev"},
         {{"type", {"Interstitial", "Reward"}}}},
        {"/level-log", {{"difficulty", 20}}, {"level", "duration", "wave"}, {}, {}, {{"status", {"Fail", "Pass"}}}},
        {"/funnel-log", {{"action", 200}, {"funnelName", 200}, {"funnelDay", 32}}, {"priority"}, {}, {}, {}},
        {"/property-log", {{"pName", 50}, {"pValue", 50}}, {"priority"}, {}, {}, {}},
        {"/resource-log",
         {{"itemType", 50}, {"itemId", 50}, {"currency", 50}},
         {},
         {"amount"},
         {},
         {{"flowType", {"Source", "Sink"}}}},
        {"/retention-log", {{"localDate", 32}}, {"day"}, {}, {}, {}},
        {"/session-log", {{"gameMode", 100}}, {"sessionId", "sessionTime"}, {}, {}, {}},
        {"/exception-log", {{"Message", 8000}}, {}, {}, {}, {}},
        // Attribution and app analytics events of the game's outside SDKs.
        {"/event-log", {{"source", 20}, {"name", 100}}, {}, {}, {}, {}},
    };
    return kinds;
}

// Texts that a record of any kind may carry; each is optional and held to 200 characters.
const char* const kHeaderTexts[] = {"abTestingValue", "abTestingVariable", "accountId", "appVersion", "deviceId",
                                    "gameId",         "gameName",          "installDay", "platform",  "sdkVersion",
                                    "apiId"};

size_t Chars(std::string_view s) {
    size_t n = 0;
    // Skips UTF-8 continuation bytes, whose top two bits are 10. The letter é is C3 A9: A9 & C0 is
    // 80 and is not counted, so the result is 1.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Gives the reason for refusal, or nothing when the field passes. A field that is present but null
// is refused, since null is not a string.
std::optional<std::string> CheckText(const nlohmann::json& r, const char* field, size_t limit, bool required) {
    auto it = r.find(field);
    if (it == r.end()) {
        if (required) return std::string("\"") + field + "\" is missing";
        return std::nullopt;
    }
    if (!it->is_string()) return std::string("\"") + field + "\" must be a string";
    const std::string& s = it->get_ref<const std::string&>();
    // Comes before the length test because Chars counts correctly only on well-formed UTF-8.
    if (!IsCleanUtf8(s)) return std::string("\"") + field + "\" is not clean UTF-8";
    if (Chars(s) > limit) return std::string("\"") + field + "\" is longer than " + std::to_string(limit) + " characters";
    return std::nullopt;
}

// A missing field is refused, so callers with an optional field test contains first. Both bounds
// are allowed values.
std::optional<std::string> CheckInt(const nlohmann::json& r, const char* field, int64_t min, int64_t max) {
    auto it = r.find(field);
    if (it == r.end()) return std::string("\"") + field + "\" is missing";
    if (!it->is_number_integer()) return std::string("\"") + field + "\" must be a whole number";
    // Unsigned values above INT64_MAX are held at INT64_MAX. A plain cast would turn 2^64 - 1 into
    // -1, which would then pass a 32-bit range.
    const int64_t v = it->is_number_unsigned() ? (it->get<uint64_t>() > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(it->get<uint64_t>()))
                                               : it->get<int64_t>();
    if (v < min || v > max) return std::string("\"") + field + "\" is out of range";
    return std::nullopt;
}

bool ValidEventId(const std::string& id) {
    if (id.size() < 8 || id.size() > 64) return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}


}  // namespace

const std::vector<std::string>& AnalyticsPaths() {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> p;
        for (const Kind& k : Kinds()) p.emplace_back(k.path);
        return p;
    }();
    return paths;
}

// Returns the first reason to refuse the record, or nothing if it may be stored. Fields that no
// check names are let through and stored with the rest, up to 64 fields in all.
std::optional<std::string> CheckAnalyticsRecord(std::string_view path, const nlohmann::json& r) {
    const Kind* kind = nullptr;
    for (const Kind& k : Kinds())
        if (path == k.path) kind = &k;
    if (!kind) return "no such record kind";
    if (!r.is_object()) return "a record must be a JSON object";
    if (r.size() > 64) return "too many fields";
    // The id is optional, but without one Ingest cannot tell a resent record from a new one.
    if (auto it = r.find("eventId"); it != r.end() && (!it->is_string() || !ValidEventId(it->get<std::string>())))
        return "\"eventId\" must be 8 to 64 letters, digits, '-' or '_'";
    for (const char* f : kHeaderTexts)
        if (auto why = CheckText(r, f, 200, false)) return why;
    if (r.contains("clientCreateDate"))
        if (auto why = CheckInt(r, "clientCreateDate", 0, int64_t(1) << 53)) return why;
    // Optional for every kind at this point; /level-log then requires level through its own list
    // of ints.
    for (const char* f : {"level", "retentionDay"})
        if (r.contains(f))
            if (auto why = CheckInt(r, f, INT32_MIN, INT32_MAX)) return why;
    for (const Limit& l : kind->texts)
        if (auto why = CheckText(r, l.field, l.chars, false)) return why;
    for (const char* f : kind->ints)
        if (auto why = CheckInt(r, f, INT32_MIN, INT32_MAX)) return why;
    for (const char* f : kind->int64s)
        if (auto why = CheckInt(r, f, INT64_MIN, INT64_MAX)) return why;
    for (const char* f : kind->doubles) {
        auto it = r.find(f);
        // Whole numbers pass as well as fractions, so both 1 and 0.5 are accepted.
        if (it == r.end() || !it->is_number() || !std::isfinite(it->get<double>()))
            return std::string("\"") + f + "\" must be a finite number";
    }
    for (const auto& [field, allowed] : kind->names) {
        auto it = r.find(field);
        if (it == r.end() || !it->is_string()) return std::string("\"") + field + "\" must be named";
        bool known = false;
        for (const char* a : allowed) known = known || *it == a;
        if (!known) return std::string("\"") + field + "\" is not a known name";
    }
    // Only this kind has its params looked into, and they may be left out. Keys may have up to 50
    // characters and values up to 200.
    if (path == "/event-log") {
        auto p = r.find("params");
        if (p != r.end()) {
            if (!p->is_object() || p->size() > 16) return "\"params\" must be an object of at most 16 texts";
            for (auto it = p->begin(); it != p->end(); ++it)
                if (!it->is_string() || Chars(it.key()) > 50 || Chars(it->get<std::string>()) > 200 ||
                    !IsCleanUtf8(it.key()) || !IsCleanUtf8(it->get<std::string>()))
                    return "\"params\" must hold texts of at most 200 characters";
        }
    }
    return std::nullopt;
}

// Ingest calls this before the record is checked, so it must cope with any JSON: a non-object, or
// an id that is not a string, gives an empty text.
std::string EventIdOf(const nlohmann::json& rec) {
    if (!rec.is_object()) return {};
    auto it = rec.find("eventId");
    return it != rec.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a copy made under the lock, so the caller can read it while other batches add to the
// counters.
std::map<std::string, std::array<uint64_t, 3>> AnalyticsSink::Totals() {
    std::lock_guard lock(_totalsMutex);
    return _totals;
}

void AnalyticsSink::AddTotals(std::string_view path, const IngestResult& r) {
    std::lock_guard lock(_totalsMutex);
    // The first batch of a path creates its entry with three zeros. The slots are accepted,
    // duplicates and rejected, in that order; deferred records are not counted.
    auto& t = _totals[std::string(path)];
    t[0] += r.accepted;
    t[1] += r.duplicates;
    t[2] += r.rejected.size();
}

namespace {

// A statement prepared for one call and finalized however the call ends.
struct Statement {
    sqlite3_stmt* st = nullptr;
    Statement(sqlite3* db, const char* sql) {
        // A failed prepare leaves st null, which callers test through operator bool; finalizing
        // null does nothing.
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) st = nullptr;
    }
    ~Statement() { sqlite3_finalize(st); }
    explicit operator bool() const { return st != nullptr; }
};

// Answers -1 both when the statement fails and when it gives no row.
int64_t QueryInt(sqlite3* db, const char* sql) {
    Statement s(db, sql);
    return s && sqlite3_step(s.st) == SQLITE_ROW ? sqlite3_column_int64(s.st, 0) : -1;
}

constexpr int64_t HourMs = 3600000;

}  // namespace

// Throws StoreUnavailable when there is no connection to work with. Lesser trouble is put in
// _openNote and the store still opens; a later note replaces an earlier one.
AnalyticsStore::AnalyticsStore(const std::filesystem::path& dataDir, bool setAsideDamage, int cacheKiB) {
    const std::filesystem::path file = dataDir / FileName;
    engine::SqliteFileDef def;
    // player: who sent it (files from before tokens have none). quota: new records per
    // player and clock hour, pruned with the records.
    def.schema =
        "CREATE TABLE IF NOT EXISTS events(row INTEGER PRIMARY KEY, event_id TEXT UNIQUE, kind TEXT NOT NULL,"
        " received_ms INTEGER NOT NULL, body TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS events_kind ON events(kind, row);"
        "CREATE TABLE IF NOT EXISTS quota(player TEXT NOT NULL, hour INTEGER NOT NULL, used INTEGER NOT NULL,"
        " PRIMARY KEY(player, hour));";
    def.statements = {"SELECT row, event_id, kind, received_ms, body FROM events"};
    // Serialized mode: SQLite guards the connection itself, in addition to _mutex.
    def.openFlags = SQLITE_OPEN_FULLMUTEX;
    def.setAsideDamage = setAsideDamage;
    engine::SqliteFile f = engine::OpenSqliteFile(file, def);
    _db = f.db;
    if (!_db) throw StoreUnavailable("analytics store: cannot open " + file.string() + ": " + f.why);
    if (cacheKiB > 0) {
        // SQLite reads a negative cache_size as KiB and a positive one as pages, so 2000 is sent
        // as -2000. With cacheKiB at 0 or below the setting is left alone.
        const std::string pragma = "PRAGMA cache_size=-" + std::to_string(cacheKiB);
        if (sqlite3_exec(_db, pragma.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            _openNote = file.string() + ": cache size not set (" + sqlite3_errmsg(_db) + ")";
    }
    // The column and index changes in the other branch need a writable file, so they are skipped
    // here.
    if (f.state == engine::SqliteFileState::ReadOnly) {
        _openNote = file.string() + " cannot be written (" + f.why + "); records are refused";
    } else {
        if (f.damaged)
            _openNote = file.string() + " was damaged (" + f.why + "); kept as " + f.setAside.filename().string() + ", " +
                        std::to_string(f.salvagedRows) + " rows salvaged into a new one";
        // Files from before retention: the column and index pruning needs, added in place.
        if (!Statement(_db, "SELECT player FROM events LIMIT 0"))
            sqlite3_exec(_db, "ALTER TABLE events ADD COLUMN player TEXT", nullptr, nullptr, nullptr);
        // Lets Prune find rows by age without reading the whole table.
        sqlite3_exec(_db, "CREATE INDEX IF NOT EXISTS events_received ON events(received_ms)", nullptr, nullptr, nullptr);
    }
    // Summed once here and then kept up to date in memory, so Bytes needs no query. The -1 of a
    // failed query becomes 0.
    _bytes = std::max<int64_t>(0, QueryInt(_db, "SELECT COALESCE(SUM(LENGTH(body)), 0) FROM events"));
}

// Each Statement ends with the call that made it, so none is left by now; sqlite3_close would
// refuse to close with one still open.
AnalyticsStore::~AnalyticsStore() { sqlite3_close(_db); }

int64_t AnalyticsStore::CacheBytes() {
    std::lock_guard lock(_mutex);
    int used = 0, highest = 0;
    if (sqlite3_db_status(_db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) != SQLITE_OK) return -1;
    return used;
}

// Returns false only when the store itself fails; then result.failure is set and nothing of the
// batch is kept. Rejected, duplicate and deferred records still make a successful call.
bool AnalyticsStore::Ingest(std::string_view path, const std::vector<nlohmann::json>& records, const IngestContext& ctx,
                            IngestResult& result) {
    std::lock_guard lock(_mutex);
    auto rollback = [&] {
        // The message is read before the ROLLBACK, which would replace the connection's last
        // error.
        result.failure = std::string("analytics store: ") + sqlite3_errmsg(_db);
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    };
    // Takes the write lock at once, so no other connection can change the quota or the event ids
    // between the reads below and the inserts.
    if (sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return rollback();
    Statement insert(_db, "INSERT INTO events(event_id, kind, received_ms, body, player) VALUES(?, ?, ?, ?, ?)");
    Statement seen(_db, "SELECT 1 FROM events WHERE event_id = ?");
    Statement used(_db, "SELECT used FROM quota WHERE player = ? AND hour = ?");
    Statement count(_db, "INSERT INTO quota(player, hour, used) VALUES(?, ?, ?)"
                         " ON CONFLICT(player, hour) DO UPDATE SET used = excluded.used");
    if (!insert || !seen || !used || !count) return rollback();
    // Whole clock hours: 7,500,000 ms falls in hour 2, which runs from 7,200,000 up to 10,800,000.
    const int64_t hour = ctx.nowMs / HourMs;
    int64_t spent = 0;
    sqlite3_bind_text(used.st, 1, ctx.playerId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(used.st, 2, hour);
    // No row means the player has sent nothing new this hour, so spent stays 0.
    if (sqlite3_step(used.st) == SQLITE_ROW) spent = sqlite3_column_int64(used.st, 0);
    const int64_t startSpent = spent;

    // Counts are gathered in a local result, so a rollback halfway leaves none of them with the
    // caller.
    IngestResult r;
    int64_t added = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const nlohmann::json& rec = records[i];
        std::string id = EventIdOf(rec);
        if (auto why = CheckAnalyticsRecord(path, rec)) {
            // A record without a usable id is named by its place in the batch, counted from 0,
            // such as #3.
            r.rejected.emplace_back(id.empty() ? "#" + std::to_string(i) : id, *why);
            continue;
        }
        if (!id.empty()) {
            // A statement that has been stepped must be reset before it can be bound again.
            sqlite3_reset(seen.st);
            sqlite3_bind_text(seen.st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            const int rc = sqlite3_step(seen.st);
            // Also catches an id repeated within this batch, since the earlier insert is visible
            // inside the transaction. The id still goes into stored, because the record is held.
            // Duplicates are settled before the quota test, so resending costs no quota.
            if (rc == SQLITE_ROW) {
                ++r.duplicates;
                r.stored.push_back(std::move(id));
                continue;
            }
            if (rc != SQLITE_DONE) return rollback();
        }
        // With a quota of 100 and 98 spent, five new records give two accepted and three deferred.
        // The loop goes on instead of stopping, so later duplicates and bad records are still
        // reported. A quota of 0 or below means no limit.
        if (ctx.quotaPerHour > 0 && spent >= ctx.quotaPerHour) {
            ++r.deferred;
            continue;
        }
        const std::string body = rec.dump();
        sqlite3_reset(insert.st);
        // A UNIQUE column takes any number of NULLs, so records without an id do not collide with
        // each other.
        if (id.empty()) sqlite3_bind_null(insert.st, 1);
        else sqlite3_bind_text(insert.st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        // The length is passed because a string_view need not end in a null character.
        sqlite3_bind_text(insert.st, 2, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert.st, 3, ctx.nowMs);
        sqlite3_bind_text(insert.st, 4, body.c_str(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
        if (ctx.playerId.empty()) sqlite3_bind_null(insert.st, 5);
        else sqlite3_bind_text(insert.st, 5, ctx.playerId.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert.st) != SQLITE_DONE) return rollback();
        ++r.accepted;
        ++spent;
        added += static_cast<int64_t>(body.size());
        if (!id.empty()) r.stored.push_back(std::move(id));
    }
    // Skipped when nothing new was stored. The full count is written, not the increase, as spent
    // began from the stored value.
    if (spent != startSpent) {
        sqlite3_bind_text(count.st, 1, ctx.playerId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(count.st, 2, hour);
        sqlite3_bind_int64(count.st, 3, spent);
        if (sqlite3_step(count.st) != SQLITE_DONE) return rollback();
    }
    if (sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return rollback();
    // Raised only after the commit, so a failed batch leaves the size total unchanged.
    _bytes += added;
    // Time left until the next clock hour, when a new quota starts. At 7,500,000 ms this is 3 *
    // 3,600,000 - 7,500,000 = 3,300,000 ms, or 55 minutes.
    if (r.deferred > 0) r.retryAfterMs = (hour + 1) * HourMs - ctx.nowMs;
    AddTotals(path, r);
    // Must come after AddTotals, because the move empties r.
    result = std::move(r);
    return true;
}

// An empty path counts records of all kinds; -1 means the query failed.
int64_t AnalyticsStore::Count(std::string_view path) {
    std::lock_guard lock(_mutex);
    Statement s(_db, path.empty() ? "SELECT COUNT(*) FROM events" : "SELECT COUNT(*) FROM events WHERE kind = ?");
    if (!s) return -1;
    if (!path.empty()) sqlite3_bind_text(s.st, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    return sqlite3_step(s.st) == SQLITE_ROW ? sqlite3_column_int64(s.st, 0) : -1;
}

int64_t AnalyticsStore::Bytes() {
    std::lock_guard lock(_mutex);
    return _bytes;
}

// Oldest first. A failed prepare gives an empty list, and a body that does not parse comes back as
// a discarded value instead of throwing.
std::vector<nlohmann::json> AnalyticsStore::Records(std::string_view path, size_t limit) {
    std::lock_guard lock(_mutex);
    std::vector<nlohmann::json> out;
    Statement s(_db, "SELECT body FROM events WHERE kind = ? ORDER BY row LIMIT ?");
    if (!s) return out;
    sqlite3_bind_text(s.st, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.st, 2, static_cast<sqlite3_int64>(limit));
    while (sqlite3_step(s.st) == SQLITE_ROW)
        out.push_back(nlohmann::json::parse(reinterpret_cast<const char*>(sqlite3_column_text(s.st, 0)), nullptr, false));
    return out;
}

// Prunes by age, then by size, then drops old quota rows, all in one transaction, and returns how
// many records went. A limit of 0 turns that step off. Any failure rolls back and throws.
int64_t AnalyticsStore::Prune(int64_t nowMs, const AnalyticsRetention& retention) {
    std::lock_guard lock(_mutex);
    // Always throws; the return type is there so that callers can write return fail(...). The
    // error text is copied first because ROLLBACK would replace it.
    auto fail = [&](const char* what) -> int64_t {
        std::string why = sqlite3_errmsg(_db);
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StoreUnavailable(std::string("analytics store: ") + what + ": " + why);
    };
    if (sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("cannot prune");
    int64_t removed = 0, freed = 0;
    // Rows are in arrival order (row ids only grow), so "oldest first" is the lowest rows.
    auto removeUpTo = [&](int64_t lastRow) {
        // Measured before the delete, while the rows are still there. The sums go into removed and
        // freed, and reach _bytes only after the commit.
        Statement size(_db, "SELECT COUNT(*), COALESCE(SUM(LENGTH(body)), 0) FROM events WHERE row <= ?");
        Statement del(_db, "DELETE FROM events WHERE row <= ?");
        if (!size || !del) return false;
        sqlite3_bind_int64(size.st, 1, lastRow);
        if (sqlite3_step(size.st) != SQLITE_ROW) return false;
        removed += sqlite3_column_int64(size.st, 0);
        freed += sqlite3_column_int64(size.st, 1);
        sqlite3_bind_int64(del.st, 1, lastRow);
        return sqlite3_step(del.st) == SQLITE_DONE;
    };
    if (retention.maxAgeMs > 0) {
        Statement last(_db, "SELECT MAX(row) FROM events WHERE received_ms < ?");
        if (!last) return fail("cannot prune");
        sqlite3_bind_int64(last.st, 1, nowMs - retention.maxAgeMs);
        // MAX over no rows still gives one row, holding NULL, so the type test is what tells that
        // nothing is old enough.
        if (sqlite3_step(last.st) == SQLITE_ROW && sqlite3_column_type(last.st, 0) != SQLITE_NULL &&
            !removeUpTo(sqlite3_column_int64(last.st, 0)))
            return fail("cannot prune by age");
    }
    // Leaves out what the age step has just removed, so the size step takes only what is still too
    // much.
    const int64_t held = _bytes - freed;
    if (retention.maxBytes > 0 && held > retention.maxBytes) {
        // The first row at which the oldest rows' bodies add up to the excess.
        Statement cut(_db,
                      "SELECT row FROM (SELECT row, SUM(LENGTH(body)) OVER (ORDER BY row) AS upto FROM events)"
                      " WHERE upto >= ? ORDER BY row LIMIT 1");
        if (!cut) return fail("cannot prune by size");
        // With bodies of 40, 30 and 50 and a limit of 60, the excess is 60 and the running sums
        // are 40, 70 and 120. The second row is the first to reach 60, so two rows go and 50
        // remains.
        sqlite3_bind_int64(cut.st, 1, held - retention.maxBytes);
        if (sqlite3_step(cut.st) == SQLITE_ROW && !removeUpTo(sqlite3_column_int64(cut.st, 0)))
            return fail("cannot prune by size");
    }
    // Quota hours that are over.
    Statement quota(_db, "DELETE FROM quota WHERE hour < ?");
    if (!quota) return fail("cannot prune");
    // The running hour is kept, as Ingest still counts against it.
    sqlite3_bind_int64(quota.st, 1, nowMs / HourMs);
    if (sqlite3_step(quota.st) != SQLITE_DONE) return fail("cannot prune quota");
    if (sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("cannot prune");
    _bytes -= freed;
    return removed;
}

// Removes the player's records and quota rows together and returns the number of records; having
// none is not an error. Rows with no player never match and stay.
int64_t AnalyticsStore::ErasePlayer(const std::string& playerId, int64_t) {
    std::lock_guard lock(_mutex);
    auto fail = [&]() -> int64_t {
        std::string why = sqlite3_errmsg(_db);
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StoreUnavailable("analytics store: cannot erase a player's records: " + why);
    };
    if (sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
    Statement size(_db, "SELECT COUNT(*), COALESCE(SUM(LENGTH(body)), 0) FROM events WHERE player = ?");
    Statement del(_db, "DELETE FROM events WHERE player = ?");
    Statement quota(_db, "DELETE FROM quota WHERE player = ?");
    if (!size || !del || !quota) return fail();
    for (sqlite3_stmt* st : {size.st, del.st, quota.st}) sqlite3_bind_text(st, 1, playerId.c_str(), -1, SQLITE_TRANSIENT);
    // Has to run before the delete, or the count and size would both be 0.
    if (sqlite3_step(size.st) != SQLITE_ROW) return fail();
    const int64_t removed = sqlite3_column_int64(size.st, 0), freed = sqlite3_column_int64(size.st, 1);
    if (sqlite3_step(del.st) != SQLITE_DONE || sqlite3_step(quota.st) != SQLITE_DONE) return fail();
    if (sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
    _bytes -= freed;
    return removed;
}

// Puts the file name in front of Parse's message, so the error tells which file is at fault.
std::optional<RemoteConfigFile> RemoteConfigFile::Load(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file.string();
        return std::nullopt;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    auto r = Parse(ss.str(), error);
    if (!r) error = file.string() + ": " + error;
    return r;
}

// Stops at the first problem, sets error and returns nothing. Both parts may be left out, so {} is
// valid and gives no values.
std::optional<RemoteConfigFile> RemoteConfigFile::Parse(std::string_view text, std::string& error) {
    auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    // May have added some pairs to out before it returns false; callers then give up the whole
    // parse, so these are never used.
    auto pairs = [&](const nlohmann::json& o, std::vector<std::pair<std::string, std::string>>& out) {
        if (!o.is_object()) return false;
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!it->is_string()) return false;
            out.emplace_back(it.key(), it->get<std::string>());
        }
        return true;
    };
    RemoteConfigFile f;
    if (j.contains("configs") && !pairs(j["configs"], f._configs)) {
        error = "\"configs\" must be an object of texts";
        return std::nullopt;
    }
    if (j.contains("abTests")) {
        if (!j["abTests"].is_array()) {
            error = "\"abTests\" must be a list";
            return std::nullopt;
        }
        for (const auto& t : j["abTests"]) {
            Test test;
            // The contains tests come first because operator[] on a const object must not be given
            // a missing key. An empty list of groups is refused, which Answer relies on when it
            // takes the last group.
            if (!t.is_object() || !t.contains("name") || !t["name"].is_string() || !t.contains("groups") ||
                !t["groups"].is_array() || t["groups"].empty()) {
                error = "every A/B test needs a \"name\" and a list of \"groups\"";
                return std::nullopt;
            }
            test.name = t["name"].get<std::string>();
            for (const auto& g : t["groups"]) {
                Group group;
                // The weight must be a whole number written without a minus; 0 is allowed. A
                // group's configs may be missing but not malformed.
                if (!g.is_object() || !g.contains("name") || !g["name"].is_string() || !g.contains("weight") ||
                    !g["weight"].is_number_unsigned() || (g.contains("configs") && !pairs(g["configs"], group.configs))) {
                    error = "every group of " + test.name + " needs a \"name\", a whole \"weight\" and text \"configs\"";
                    return std::nullopt;
                }
                group.name = g["name"].get<std::string>();
                group.weight = g["weight"].get<uint32_t>();
                test.groups.push_back(std::move(group));
            }
            f._tests.push_back(std::move(test));
        }
    }
    return f;
}

// Starts from the plain configs and lays each test's chosen group over them in file order, so
// where two tests set the same name the later one wins.
nlohmann::json RemoteConfigFile::Answer(std::string_view deviceId) const {
    std::vector<std::tuple<std::string, std::string, std::string>> values;  // name, value, test
    for (const auto& [n, v] : _configs) values.emplace_back(n, v, "");
    std::string running;
    for (const Test& t : _tests) {
        uint64_t total = 0;
        // The sum is 64 bits wide, so adding 32-bit weights does not overflow. A total of 0 skips
        // the test, which also avoids a division by zero below.
        for (const Group& g : t.groups) total += g.weight;
        if (total == 0) continue;
        // FNV-1a of test and device: the same device lands in the same group every time.
        uint64_t h = 1469598103934665603ull;
        // The test's name is hashed along with the device, so a device's group in one test does
        // not settle its group in another.
        for (char c : t.name + "/" + std::string(deviceId)) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        uint64_t pick = h % total;
        const Group* chosen = &t.groups.back();
        // Walks the weights as adjoining ranges. With weights 30 and 70, a pick of 45 is not below
        // 30, becomes 15, and falls in the second group. As pick starts below total, a group is
        // always found, and never one of weight 0. Changing weights or group order can move
        // devices to other groups.
        for (const Group& g : t.groups) {
            if (pick < g.weight) {
                chosen = &g;
                break;
            }
            pick -= g.weight;
        }
        const std::string tag = t.name + ":" + chosen->name;
        // Only the first test with a nonzero total is reported as running; the others show up
        // through the tags on their values.
        if (running.empty()) running = tag;
        for (const auto& [n, v] : chosen->configs) {
            // A name already present keeps its place and takes the new value and tag; a new name
            // is added at the end.
            bool replaced = false;
            for (auto& [vn, vv, vt] : values)
                if (vn == n) {
                    vv = v;
                    vt = tag;
                    replaced = true;
                }
            if (!replaced) values.emplace_back(n, v, tag);
        }
    }
    // Made an array from the start, so having no values gives [] and not null.
    nlohmann::json configs = nlohmann::json::array();
    for (const auto& [n, v, t] : values) configs.push_back({{"Name", n}, {"Value", v}, {"AbTesting", t}});
    return {{"RunningAbTesting", running}, {"Configs", configs}};
}

}  // namespace ftserver
