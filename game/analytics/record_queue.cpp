#include "game/analytics/record_queue.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/core/log.h"
#include "engine/platform/blocking_post.h"
#include "engine/platform/storage_sync.h"

namespace analytics {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS outbox(id INTEGER PRIMARY KEY AUTOINCREMENT, event_id TEXT NOT NULL UNIQUE,"
    " path TEXT NOT NULL, body TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT NOT NULL);";

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

sqlite3* OpenDb(const std::filesystem::path& file, std::string& error) {
    engine::storage::PrepareFiles();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "cannot open";
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 200);
    // WAL with synchronous=NORMAL: a committed record survives the app being killed.
    if (!Exec(db, "PRAGMA journal_mode=WAL;") || !Exec(db, "PRAGMA synchronous=NORMAL;") || !Exec(db, kSchema)) {
        error = sqlite3_errmsg(db);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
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

RecordQueue::~RecordQueue() {
    StopDelivery();
    sqlite3_finalize(_insert);
    sqlite3_close(_db);
}

bool RecordQueue::Open(const std::filesystem::path& dir, std::string& error) {
    _file = dir / FileName;
    _db = OpenDb(_file, error);
    if (!_db && std::filesystem::exists(_file)) {
        // A damaged outbox is kept aside for a look and a fresh one started: losing
        // the unsent records beats collecting nothing from now on.
        std::error_code ec;
        std::filesystem::path aside;
        for (int n = 1; n < 1000; ++n) {
            aside = _file;
            aside += ".corrupt-" + std::to_string(n);
            if (!std::filesystem::exists(aside)) break;
        }
        std::filesystem::rename(_file, aside, ec);
        for (const char* extra : {"-wal", "-shm"}) {
            std::filesystem::path side = _file;
            side += extra;
            std::filesystem::remove(side, ec);
        }
        engine::Log::Error("ANALYTICS: %s is unreadable (%s); kept as %s, starting a new one",
                           _file.string().c_str(), error.c_str(), aside.filename().string().c_str());
        error.clear();
        _db = OpenDb(_file, error);
    }
    if (!_db) return false;
    if (sqlite3_prepare_v2(_db, "INSERT INTO outbox(event_id, path, body) VALUES(?, ?, ?)", -1, &_insert, nullptr) !=
        SQLITE_OK) {
        error = sqlite3_errmsg(_db);
        sqlite3_close(_db);
        _db = nullptr;
        return false;
    }
    _queued = static_cast<size_t>(CountRows(_db, "SELECT COUNT(*) FROM outbox"));
    if (auto d = Get("DROPPED_RECORDS")) _dropped = std::strtoull(d->c_str(), nullptr, 10);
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
    const uint64_t a = mix(_idSalt[0] ^ n), b = mix(_idSalt[1] + n * 0x9e3779b97f4a7c15ull);
    char out[33];
    std::snprintf(out, sizeof out, "%016llx%016llx", static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
    return out;
}

bool RecordQueue::Commit(std::string_view path, const std::string& eventId, const std::string& body) {
    sqlite3_reset(_insert);
    sqlite3_bind_text(_insert, 1, eventId.data(), static_cast<int>(eventId.size()), SQLITE_STATIC);
    sqlite3_bind_text(_insert, 2, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    sqlite3_bind_text(_insert, 3, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(_insert);
    sqlite3_reset(_insert);
    return rc == SQLITE_DONE;
}

bool RecordQueue::Enqueue(std::string_view path, nlohmann::json record) {
    if (!_db) return false;
    std::string eventId = NewEventId();
    record["eventId"] = eventId;
    const std::string body = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (_queued.load() >= _maxQueued) {
        // Full: the oldest make room, in the same transaction as the new one.
        const size_t over = _queued.load() - _maxQueued + 1;
        const std::string drop = "DELETE FROM outbox WHERE id IN (SELECT id FROM outbox ORDER BY id LIMIT " +
                                 std::to_string(over) + ")";
        bool ok = Exec(_db, "BEGIN IMMEDIATE") && Exec(_db, drop.c_str());
        const size_t removed = ok ? static_cast<size_t>(sqlite3_changes(_db)) : 0;
        const uint64_t droppedNow = _dropped.load() + removed;
        const std::string keep = "INSERT OR REPLACE INTO kv(key, value) VALUES('DROPPED_RECORDS', '" +
                                 std::to_string(droppedNow) + "')";
        ok = ok && Exec(_db, keep.c_str()) && Commit(path, eventId, body) && Exec(_db, "COMMIT");
        if (!ok) {
            Exec(_db, "ROLLBACK");
        } else {
            // The delivery thread may have sent some of the oldest meanwhile.
            _queued -= std::min(_queued.load(), removed);
            _dropped = droppedNow;
            ++_queued;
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
    if (!_db) return;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(_db, "INSERT OR REPLACE INTO kv(key, value) VALUES(?, ?)", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE)
            engine::Log::Error("ANALYTICS: cannot store %.*s: %s", static_cast<int>(key.size()), key.data(), sqlite3_errmsg(_db));
    }
    sqlite3_finalize(st);
}

void RecordQueue::StartDelivery(DeliverySettings settings) {
    if (_worker.joinable() || !_db) return;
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
        _stop = true;
    }
    _wake.notify_all();
    if (_worker.joinable()) _worker.join();
}

void RecordQueue::Nudge() {
    {
        std::lock_guard lock(_mutex);
        _nudged = true;
    }
    _wake.notify_one();
}

void RecordQueue::Run(DeliverySettings s) {
    std::string error;
    sqlite3* db = OpenDb(_file, error);
    if (!db) {
        engine::Log::Error("ANALYTICS: delivery cannot open %s: %s", _file.string().c_str(), error.c_str());
        return;
    }
    engine::BlockingPoster poster;
    sqlite3_stmt* pick = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, body, path FROM outbox WHERE path = (SELECT path FROM outbox ORDER BY id LIMIT 1)"
                       " ORDER BY id LIMIT ?",
                       -1, &pick, nullptr);
    std::mt19937_64 rng(_idSalt[0]);
    int failures = 0;
    size_t batch = std::max<size_t>(1, s.batchSize);
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextAttempt = Clock::now();
    bool loggedDown = false;

    while (!_stop.load()) {
        {
            std::unique_lock lock(_mutex);
            // Wait for a record or for the back-off to run out; idle polls are cheap.
            auto until = failures > 0 ? nextAttempt : Clock::now() + std::chrono::seconds(5);
            _wake.wait_until(lock, until, [&] { return _stop.load() || (_nudged && failures == 0); });
            _nudged = false;
            if (_stop.load()) break;
            if (failures > 0 && Clock::now() < nextAttempt) continue;
        }
        // One batch of one path, oldest first.
        std::vector<int64_t> ids;
        std::string path, body = "{\"records\":[";
        sqlite3_reset(pick);
        sqlite3_bind_int64(pick, 1, static_cast<sqlite3_int64>(batch));
        while (sqlite3_step(pick) == SQLITE_ROW) {
            if (!ids.empty()) body += ',';
            ids.push_back(sqlite3_column_int64(pick, 0));
            body += reinterpret_cast<const char*>(sqlite3_column_text(pick, 1));
            path = reinterpret_cast<const char*>(sqlite3_column_text(pick, 2));
        }
        sqlite3_reset(pick);
        if (ids.empty()) continue;
        body += "]}";

        const std::string url = s.baseUrl + path;
        const engine::BlockingAnswer reply = poster.Post(url, body, s.timeoutMs, &_stop);
        const std::string& answer = reply.body;
        const long status = reply.status;
        if (_stop.load()) break;
        if (_answerListener) _answerListener(path, status);

        const bool acknowledged = status >= 200 && status < 300;
        // A 4xx other than "slow down" / "timed out" will never pass as it is: split the
        // batch until the one bad record is alone, then drop it.
        const bool refused = status >= 400 && status < 500 && status != 408 && status != 429;
        if (acknowledged || (refused && ids.size() == 1)) {
            if (refused)
                engine::Log::Error("ANALYTICS: %s refused a record (%ld): %s", path.c_str(), status, answer.c_str());
            std::string del = "DELETE FROM outbox WHERE id IN (";
            for (size_t i = 0; i < ids.size(); ++i) del += (i ? "," : "") + std::to_string(ids[i]);
            del += ")";
            if (Exec(db, del.c_str())) {
                const size_t gone = static_cast<size_t>(sqlite3_changes(db));
                _queued -= std::min(_queued.load(), gone);
                if (acknowledged) _delivered += gone;
            }
            failures = 0;
            _backoff = 0;
            loggedDown = false;
            batch = std::max<size_t>(1, s.batchSize);
            std::lock_guard lock(_mutex);
            _nudged = true;  // more may be waiting
            continue;
        }
        if (refused) {
            batch = std::max<size_t>(1, ids.size() / 2);
            std::lock_guard lock(_mutex);
            _nudged = true;
            continue;
        }
        // Down, overloaded or failing: exponential back-off with jitter.
        ++failures;
        ++_failedAttempts;
        double wait = std::min(s.maxBackoffSeconds, s.firstBackoffSeconds * std::pow(2.0, std::min(failures - 1, 20)));
        wait *= std::uniform_real_distribution<double>(0.5, 1.0)(rng);
        _backoff = wait;
        nextAttempt = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
        if (!loggedDown) {
            engine::Log::Warn("ANALYTICS: %s not delivered (%s); retrying with back-off", url.c_str(),
                              !reply.error.empty() ? reply.error.c_str() : ("HTTP " + std::to_string(status)).c_str());
            loggedDown = true;
        }
    }
    sqlite3_finalize(pick);
    sqlite3_close(db);
}

}  // namespace analytics
