/*
 * Commits analytics records to a SQLite table on the caller's thread and posts them from a second
 * thread that has its own connection to the same file. The table is the hand-over: Enqueue inserts
 * a row and nudges, Run reads the oldest rows of one path, posts them as a batch and deletes the
 * ids that ReadAcknowledgement finds in the answer. Besides the file, the threads share atomic
 * counters and, under _mutex, the nudge flag and the authorization header. Open must succeed
 * before StartDelivery has an effect, and the destructor joins the thread before it closes the
 * main connection.
 */
#include "game/analytics/record_queue.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <random>
#include <vector>

#include "engine/core/log.h"
#include "engine/platform/blocking_post.h"
#include "engine/platform/sqlite_file.h"
#include "engine/platform/storage_sync.h"

namespace analytics {

namespace {

// AUTOINCREMENT does not reuse ids, so id order is age order even after deletions; the drop of the
// oldest and the batches rely on it. The index serves the per-path reads in Run.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS outbox(id INTEGER PRIMARY KEY AUTOINCREMENT, event_id TEXT NOT NULL UNIQUE,"
    " path TEXT NOT NULL, body TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS outbox_path ON outbox(path, id);";
constexpr const char* kInsertSql = "INSERT INTO outbox(event_id, path, body) VALUES(?, ?, ?)";

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The delivery thread's own connection to the file Open made (never sets anything aside).
sqlite3* OpenDb(const std::filesystem::path& file, std::string& error) {
    engine::storage::PrepareFiles();
    // NOMUTEX leaves out SQLite's own locking of a connection, so this one must stay on the
    // delivery thread and _db on the caller's.
    return engine::OpenSqliteConnection(file, SQLITE_OPEN_NOMUTEX, 200, error);
}

int64_t CountRows(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    int64_t n = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

}  // namespace

RecordQueue::RecordQueue() {
    std::random_device rd;
    _idSalt[0] = (uint64_t(rd()) << 32) ^ rd();
    _idSalt[1] = (uint64_t(rd()) << 32) ^ rd() ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The thread uses members of this object, so it is joined first. The statement goes before the
// connection, because sqlite3_close refuses to close while one is still open.
RecordQueue::~RecordQueue() {
    StopDelivery();
    sqlite3_finalize(_insert);
    sqlite3_close(_db);
}

bool RecordQueue::Open(const std::filesystem::path& dir, std::string& error) {
    _file = dir / FileName;
    engine::SqliteFileDef def;
    def.schema = kSchema;
    def.statements = {kInsertSql};
    def.openFlags = SQLITE_OPEN_NOMUTEX;
    def.busyTimeoutMs = 200;
    engine::SqliteFile f = engine::OpenSqliteFile(_file, def);
    _db = f.db;
    _readOnly = f.state == engine::SqliteFileState::ReadOnly;
    if (f.damaged && f.db) {
        // Losing the unreadable records beats collecting nothing from now on.
        engine::Log::Error("ANALYTICS: %s is damaged (%s); kept as %s, %zu records salvaged into a new one",
                           _file.string().c_str(), f.why.c_str(), f.setAside.filename().string().c_str(),
                           f.salvagedRows);
    } else if (_readOnly) {
        // Read, never moved: its records are sent once the file can be written again.
        engine::Log::Warn("ANALYTICS: %s cannot be written (%s); its records stay queued, new ones are not kept",
                          _file.string().c_str(), f.why.c_str());
    } else if (!f.db) {
        error = f.why;
        return false;
    }
    // Rows left by earlier runs count towards _maxQueued from the start.
    _queued = static_cast<size_t>(CountRows(_db, "SELECT COUNT(*) FROM outbox"));
    if (auto d = Get("DROPPED_RECORDS")) _dropped = std::strtoull(d->c_str(), nullptr, 10);
    // _insert stays null here; Enqueue turns back on _readOnly before Commit could use it.
    if (_readOnly) return true;
    if (sqlite3_prepare_v2(_db, kInsertSql, -1, &_insert, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(_db);
        sqlite3_close(_db);
        _db = nullptr;
        return false;
    }
    return true;
}

std::string RecordQueue::NewEventId() {
    // splitmix64 over a random salt and a counter: unique per queue, random across devices.
    auto mix = [](uint64_t z) {
        z += 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    };
    const uint64_t n = ++_idCounter;
    // mix is one-to-one and _idSalt[0] ^ n differs for each n, so the first half alone does not
    // repeat within a queue object. The counter is a plain member: calls must not overlap.
    const uint64_t a = mix(_idSalt[0] ^ n), b = mix(_idSalt[1] + n * 0x9e3779b97f4a7c15ull);
    char out[33];
    std::snprintf(out, sizeof out, "%016llx%016llx", static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
    return out;
}

// Runs in a transaction of its own, or inside the one Enqueue has opened. The first reset is there
// because SQLite refuses to bind to a statement that was stepped and not reset. SQLITE_STATIC
// means the texts are not copied, so they must live until the step is done.
bool RecordQueue::Commit(std::string_view path, const std::string& eventId, const std::string& body) {
    sqlite3_reset(_insert);
    sqlite3_bind_text(_insert, 1, eventId.data(), static_cast<int>(eventId.size()), SQLITE_STATIC);
    sqlite3_bind_text(_insert, 2, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    sqlite3_bind_text(_insert, 3, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(_insert);
    sqlite3_reset(_insert);
    return rc == SQLITE_DONE;
}

// Below the limit one insert is enough; at or above it the drop, the new total and the insert
// share one transaction. Either way the row is committed before Nudge, so the woken thread finds
// it.
bool RecordQueue::Enqueue(std::string_view path, nlohmann::json record) {
    if (!_db) return false;
    if (_readOnly) return false;  // said once at Open
    std::string eventId = NewEventId();
    // The same id goes into the body and the event_id column: the service answers with the one,
    // and Run deletes by the other.
    record["eventId"] = eventId;
    // Invalid UTF-8 in a text becomes the replacement character; the default handler would throw.
    const std::string body = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (_queued.load() >= _maxQueued) {
        // Full: the oldest make room, in the same transaction as the new one.
        const size_t over = _queued.load() - _maxQueued + 1;
        // One more than the excess goes, to leave a place for the new record: with 150 queued and
        // a limit lowered to 100, over is 51, and 99 old records plus the new one make 100.
        const std::string drop = "DELETE FROM outbox WHERE id IN (SELECT id FROM outbox ORDER BY id LIMIT " +
                                 std::to_string(over) + ")";
        // IMMEDIATE takes the write lock up front, so the delivery thread cannot delete rows
        // between the steps below.
        bool ok = Exec(_db, "BEGIN IMMEDIATE") && Exec(_db, drop.c_str());
        const size_t removed = ok ? static_cast<size_t>(sqlite3_changes(_db)) : 0;
        const uint64_t droppedNow = _dropped.load() + removed;
        const std::string keep = "INSERT OR REPLACE INTO kv(key, value) VALUES('DROPPED_RECORDS', '" +
                                 std::to_string(droppedNow) + "')";
        ok = ok && Exec(_db, keep.c_str()) && Commit(path, eventId, body) && Exec(_db, "COMMIT");
        if (!ok) {
            // Brings the dropped rows back too: no old record is given up for a new one that was
            // not stored.
            Exec(_db, "ROLLBACK");
        } else {
            // The delivery thread may have sent some of the oldest meanwhile.
            _queued -= std::min(_queued.load(), removed);
            _dropped = droppedNow;
            ++_queued;
            // Warns at the first drop and then each time the total passes a multiple of 1000: with
            // removed = 3, going from 1998 to 2001 gives 2001 % 1000 = 1, less than 3, and logs;
            // 2004 gives 4 and does not.
            if (removed > 0 && (droppedNow == removed || droppedNow % 1000 < removed))
                engine::Log::Warn("ANALYTICS: queue full (%zu records), %llu oldest dropped so far", _maxQueued,
                                  static_cast<unsigned long long>(droppedNow));
            _failing = false;
            Nudge();
            return true;
        }
    } else if (Commit(path, eventId, body)) {
        ++_queued;
        _failing = false;
        Nudge();
        return true;
    }
    if (!_failing) engine::Log::Error("ANALYTICS: cannot queue a record: %s", sqlite3_errmsg(_db));
    _failing = true;
    return false;
}

std::optional<std::string> RecordQueue::Get(std::string_view key) const {
    if (!_db) return std::nullopt;
    sqlite3_stmt* st = nullptr;
    std::optional<std::string> out;
    if (sqlite3_prepare_v2(_db, "SELECT value FROM kv WHERE key = ?", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
}

void RecordQueue::Set(std::string_view key, std::string_view value) {
    if (!_db || _readOnly) return;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(_db, "INSERT OR REPLACE INTO kv(key, value) VALUES(?, ?)", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE)
            engine::Log::Error("ANALYTICS: cannot store %.*s: %s", static_cast<int>(key.size()), key.data(), sqlite3_errmsg(_db));
    }
    sqlite3_finalize(st);
}

// _worker stays joinable even when Run has returned early, so a new start takes a StopDelivery
// first.
void RecordQueue::StartDelivery(DeliverySettings settings) {
    // A read-only queue could not drop what was delivered: it would be sent again.
    if (_worker.joinable() || !_db || _readOnly) return;
    _stop = false;
    {
        std::lock_guard lock(_mutex);
        _nudged = true;  // what an earlier run left is sent at once
    }
    _worker = std::thread([this, s = std::move(settings)] { Run(s); });
}

void RecordQueue::StopDelivery() {
    {
        std::lock_guard lock(_mutex);
        // Set under the lock: otherwise the thread could test _stop, find it false and fall asleep
        // just after notify_all.
        _stop = true;
    }
    _wake.notify_all();
    if (_worker.joinable()) _worker.join();
}

// The flag keeps a nudge that comes while the thread is posting and not waiting; several in a row
// become one pass.
void RecordQueue::Nudge() {
    {
        std::lock_guard lock(_mutex);
        _nudged = true;
    }
    _wake.notify_one();
}

// Which of `sent` (the batch's eventIds) an answer acknowledges: listed as stored, or
// refused for good, in a 200 answer of the service's batch form. Anything else (another
// status, a page that is not that JSON, a cut-off body) acknowledges nothing.
Acknowledgement ReadAcknowledgement(long status, const std::string& answer, const std::vector<std::string>& sent) {
    Acknowledgement out;
    if (status != 200) {
        out.kind = status == 0 ? "no answer" : "HTTP " + std::to_string(status);
        return out;
    }
    const auto j = nlohmann::json::parse(answer, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object() || !j.contains("stored") || !j["stored"].is_array()) {
        out.kind = "HTTP 200 without an acknowledgement";
        return out;
    }
    // Ids outside the batch are ignored. For a batch a, b, c, an answer with a and x as stored and
    // b as rejected gives stored {a} and refused {b}; c stays queued, and kind stays empty.
    std::set<std::string> batch(sent.begin(), sent.end());
    for (const auto& id : j["stored"])
        if (id.is_string() && batch.count(id.get<std::string>())) out.stored.insert(id.get<std::string>());
    // An id in both lists counts as stored, as that list has been read already.
    if (auto r = j.find("rejected"); r != j.end() && r->is_array())
        for (const auto& e : *r)
            if (e.is_object() && e.contains("eventId") && e["eventId"].is_string() &&
                batch.count(e["eventId"].get<std::string>()) && !out.stored.count(e["eventId"].get<std::string>()))
                out.refused.emplace(e["eventId"].get<std::string>(),
                                    e.contains("error") && e["error"].is_string() ? e["error"].get<std::string>() : "");
    if (out.stored.empty() && out.refused.empty()) out.kind = "HTTP 200 acknowledging none of the batch";
    return out;
}

void RecordQueue::SetAuthorization(std::string header) {
    {
        std::lock_guard lock(_mutex);
        // An unchanged header must not count as a change, or repeated calls would end each
        // back-off early.
        if (_authorization == header) return;
        _authorization = std::move(header);
        ++_authorizationChanges;
        _nudged = true;  // records held back for want of a session can go now
    }
    _wake.notify_one();
}

// One pass sends at most one batch: wait, choose a path, read its oldest rows, post, then delete
// what was acknowledged or set a back-off. Both outcomes raise _nudged themselves, so passes
// follow one another until no path is ready.
void RecordQueue::Run(DeliverySettings s) {
    std::string error;
    sqlite3* db = OpenDb(_file, error);
    if (!db) {
        engine::Log::Error("ANALYTICS: delivery cannot open %s: %s", _file.string().c_str(), error.c_str());
        return;
    }
    engine::BlockingPoster poster;
    sqlite3_stmt* paths = nullptr;
    sqlite3_stmt* pick = nullptr;
    sqlite3_stmt* drop = nullptr;
    sqlite3_prepare_v2(db, "SELECT path, MIN(id) AS first FROM outbox GROUP BY path ORDER BY first", -1, &paths, nullptr);
    sqlite3_prepare_v2(db, "SELECT id, body, event_id FROM outbox WHERE path = ? ORDER BY id LIMIT ?", -1, &pick, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM outbox WHERE event_id = ?", -1, &drop, nullptr);
    std::mt19937_64 rng(_idSalt[0]);
    const size_t batch = std::max<size_t>(1, s.batchSize);
    using Clock = std::chrono::steady_clock;
    // Each kind of record backs off on its own: one the service will not take (a route
    // it lacks) does not hold the others back.
    struct PathState {
        int failures = 0;
        Clock::time_point nextAttempt{};
    };
    std::map<std::string, PathState> backoff;
    std::set<std::string> loggedKinds;  // failure kinds logged in this spell
    Clock::time_point wakeAt = Clock::now();
    uint64_t seenAuthorizationChanges = 0;

    while (!_stop.load()) {
        {
            std::unique_lock lock(_mutex);
            // Wait for a record or for the earliest back-off to run out; idle polls are cheap.
            const auto until = std::min(wakeAt, Clock::now() + std::chrono::seconds(5));
            _wake.wait_until(lock, until, [&] { return _stop.load() || _nudged; });
            // Cleared before the table is read: a nudge for a row that the queries below miss sets
            // it again and brings another pass.
            _nudged = false;
            if (_stop.load()) break;
            if (_authorizationChanges != seenAuthorizationChanges) {
                seenAuthorizationChanges = _authorizationChanges;
                backoff.clear();  // refusals for want of a session say nothing about the new one
            }
        }
        // The kind whose oldest record is oldest, of those not backing off.
        std::string path;
        const auto now = Clock::now();
        Clock::time_point earliest = now + std::chrono::seconds(5);
        sqlite3_reset(paths);
        // Paths come ordered by their oldest row. If /ads-log has id 5 but is backing off and
        // /level-log has id 7, the second is chosen, and earliest remembers when the first is due.
        while (sqlite3_step(paths) == SQLITE_ROW) {
            const std::string p = reinterpret_cast<const char*>(sqlite3_column_text(paths, 0));
            auto it = backoff.find(p);
            if (it == backoff.end() || it->second.nextAttempt <= now) {
                path = p;
                break;
            }
            earliest = std::min(earliest, it->second.nextAttempt);
        }
        // A break leaves the query open; the reset ends its read lock on the file, as the one
        // after pick does, so none is held through the wait or the post.
        sqlite3_reset(paths);
        if (path.empty()) {
            wakeAt = earliest;
            continue;
        }
        std::vector<std::string> ids;
        std::string body = "{\"records\":[";
        sqlite3_reset(pick);
        sqlite3_bind_text(pick, 1, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(pick, 2, static_cast<sqlite3_int64>(batch));
        while (sqlite3_step(pick) == SQLITE_ROW) {
            if (!ids.empty()) body += ',';
            body += reinterpret_cast<const char*>(sqlite3_column_text(pick, 1));
            ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(pick, 2)));
        }
        sqlite3_reset(pick);
        // Enqueue may have dropped these rows between the two queries.
        if (ids.empty()) continue;
        body += "]}";

        const std::string url = s.baseUrl + path;
        std::string authorization;
        {
            std::lock_guard lock(_mutex);
            // Copied so that _mutex is free during the post; Nudge on the main thread would
            // otherwise have to wait for the answer.
            authorization = _authorization;
        }
        const engine::BlockingAnswer reply = poster.Post(url, body, s.timeoutMs, &_stop, authorization);
        const std::string& answer = reply.body;
        const long status = reply.status;
        // An answer that arrives while stopping is ignored; its records stay in the file and go
        // out again on a later run under the same ids.
        if (_stop.load()) break;
        if (_answerListener) _answerListener(path, status);

        Acknowledgement ack = ReadAcknowledgement(status, answer, ids);
        // A transport error outranks the body, even one that lists ids: the batch then counts as
        // unacknowledged.
        if (!reply.error.empty()) ack.kind = reply.error;
        if (ack.kind.empty()) {
            // Exactly the acknowledged records leave the file, in one transaction.
            std::vector<std::pair<std::string, bool>> leaving;  // eventId, stored (else refused)
            for (const auto& id : ack.stored) leaving.emplace_back(id, true);
            for (const auto& [id, why] : ack.refused) leaving.emplace_back(id, false);
            size_t gone = 0, delivered = 0;
            bool ok = Exec(db, "BEGIN IMMEDIATE");
            for (size_t i = 0; ok && i < leaving.size(); ++i) {
                sqlite3_reset(drop);
                sqlite3_bind_text(drop, 1, leaving[i].first.c_str(), -1, SQLITE_TRANSIENT);
                ok = sqlite3_step(drop) == SQLITE_DONE;
                // A row that Enqueue dropped during the post gives 0 here. It has already left
                // _queued there, so counting real deletions keeps it from being subtracted twice.
                const size_t n = ok ? static_cast<size_t>(sqlite3_changes(db)) : 0;
                gone += n;
                if (leaving[i].second) delivered += n;
            }
            sqlite3_reset(drop);
            if (ok && Exec(db, "COMMIT")) {
                _queued -= std::min(_queued.load(), gone);
                _delivered += delivered;
                for (const auto& [id, why] : ack.refused)
                    engine::Log::Error("ANALYTICS: %s refused record %s for good: %s", path.c_str(), id.c_str(), why.c_str());
            } else {
                Exec(db, "ROLLBACK");
                engine::Log::Error("ANALYTICS: cannot remove delivered records: %s", sqlite3_errmsg(db));
            }
            backoff.erase(path);
            if (backoff.empty()) {
                _backoff = 0;
                loggedKinds.clear();
            }
            wakeAt = Clock::now();
            std::lock_guard lock(_mutex);
            _nudged = true;  // more may be waiting
            continue;
        }
        // Not acknowledged: kept, and this kind waits (exponential back-off with jitter).
        PathState& st = backoff[path];
        ++st.failures;
        ++_failedAttempts;
        // With the default settings the waits run 1, 2, 4, 8, 16, 32 and then 60 seconds, as 64 is
        // over the maximum. The exponent stops at 20, so the power stays bounded however long the
        // failures last.
        double wait = std::min(s.maxBackoffSeconds, s.firstBackoffSeconds * std::pow(2.0, std::min(st.failures - 1, 20)));
        // Spreads out devices that failed together: a wait of 4 becomes something from 2 to 4
        // seconds.
        wait *= std::uniform_real_distribution<double>(0.5, 1.0)(rng);
        _backoff = wait;
        st.nextAttempt = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
        if (loggedKinds.insert(ack.kind).second)
            engine::Log::Warn("ANALYTICS: %s not acknowledged (%s); kept, retrying with back-off", url.c_str(),
                              ack.kind.c_str());
        wakeAt = Clock::now();  // another kind may be ready
        std::lock_guard lock(_mutex);
        _nudged = true;
    }
    sqlite3_finalize(paths);
    sqlite3_finalize(pick);
    sqlite3_finalize(drop);
    sqlite3_close(db);
}

}  // namespace analytics
