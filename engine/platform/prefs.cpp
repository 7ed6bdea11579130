#include "engine/platform/prefs.h"

#include <SDL.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/platform/detail/prefs_files.h"
#include "engine/platform/sqlite_file.h"
#include "engine/platform/storage_sync.h"

namespace engine {
namespace {

// A statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { _rc = sqlite3_prepare_v2(db, sql, -1, &_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return _rc == SQLITE_OK && _stmt; }
    sqlite3_stmt* get() const { return _stmt; }

private:
    sqlite3_stmt* _stmt = nullptr;
    int _rc = SQLITE_ERROR;
};

bool Exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// Runs a statement that yields one text row (pragmas).
bool QueryText(sqlite3* db, const char* sql, std::string& out, std::string& error) {
    Statement st(db, sql);
    if (!st.ok()) {
        error = sqlite3_errmsg(db);
        return false;
    }
    int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) {
        error = rc == SQLITE_DONE ? "no answer" : sqlite3_errmsg(db);
        return false;
    }
    const unsigned char* text = sqlite3_column_text(st.get(), 0);
    out = text ? reinterpret_cast<const char*>(text) : "";
    return true;
}

// The text must outlive the step; the caller resets the statement before it goes.
bool BindText(sqlite3_stmt* st, int index, std::string_view text) {
    return sqlite3_bind_text64(st, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) == SQLITE_OK;
}

// Waits for a lock the other connection holds in short naps: the stock handler sleeps
// whole milliseconds, far longer than a save or a WAL restart holds it. About 2 s in all.
int ShortBusyWait(void*, int count) {
    if (count >= 20000) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(count < 200 ? 20 : 100));
    return 1;
}

std::string ColumnText(sqlite3_stmt* st, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(st, column))) : std::string();
}

constexpr const char* SchemaSql = "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID";
constexpr const char* SelectSql = "SELECT key, value FROM prefs";
constexpr const char* UpsertSql =
    "INSERT INTO prefs(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

}  // namespace

// Folds the WAL back into the database file off the main thread, through its own
// connection, so that no save ever waits for a checkpoint. Woken by commits: at once
// when the WAL passes WakeFrames, else one Tick after the first commit since the last
// fold. A passive checkpoint runs beside the writer; the WAL can only start over from
// its beginning once it is folded completely, which a writer saving without pause
// never lets happen. Past RestartFrames the thread therefore asks the writer to hold
// its next save for the short moment a restart checkpoint takes.
class PrefsCheckpointer {
public:
    static constexpr int WakeFrames = 256;      // ~1 MB of WAL with 4 KB pages
    static constexpr int RestartFrames = 1024;  // ~4 MB
    static constexpr std::chrono::milliseconds Tick{250};
    static constexpr std::chrono::seconds BackupEvery{60};

    ~PrefsCheckpointer() { Stop(); }

    /// backupNow: write the last good copy at once (there is none yet).
    bool Start(const std::filesystem::path& file, std::filesystem::path backupFile, bool backupNow,
               std::string& error) {
        _backupFile = std::move(backupFile);
        _dirty = _backupDue = backupNow;
        if (sqlite3_open_v2(file.c_str(), &_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            error = _db ? sqlite3_errmsg(_db) : "out of memory";
            sqlite3_close(_db);
            _db = nullptr;
            return false;
        }
        sqlite3_busy_handler(_db, ShortBusyWait, nullptr);
        // A checkpoint syncs the WAL before copying and the file after, whatever the
        // main connection does; NORMAL keeps exactly those two.
        if (sqlite3_exec(_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(_db);
            sqlite3_close(_db);
            _db = nullptr;
            return false;
        }
        _thread = std::thread([this] { Run(); });
        return true;
    }

    /// Ends the thread after the fold under way, if any, and closes its connection.
    void Stop() {
        if (_thread.joinable()) {
            {
                std::lock_guard lock(_mutex);
                _stop = true;
            }
            _wake.notify_one();
            _thread.join();
        }
        if (_db) sqlite3_close(_db);
        _db = nullptr;
    }

    /// Main thread, after each commit. Returns a failure the thread met since the last
    /// call (the log is the main thread's), else empty.
    std::string Committed(int walFrames) {
        bool wake;
        std::string failure;
        {
            std::lock_guard lock(_mutex);
            wake = !_dirty || (walFrames >= WakeFrames && _walFrames < WakeFrames);
            _dirty = true;
            _backupDue = true;
            _walFrames = walFrames;
            failure.swap(_failure);
        }
        if (wake) _wake.notify_one();
        return failure;
    }

    /// After Stop: commits came in since the last backup was written.
    bool BackupDue() const { return _backupDue; }

    /// Main thread, before each write: holds it while a restart checkpoint runs.
    void WaitWhileRestarting() {
        if (!_restarting.load(std::memory_order_acquire)) return;
        std::unique_lock lock(_mutex);
        _resumed.wait_for(lock, std::chrono::seconds(2), [this] { return !_restarting.load(); });
    }

private:
    void Run() {
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock, [this] { return _stop || _dirty; });
            if (_stop) return;
            _wake.wait_for(lock, Tick, [this] { return _stop || _walFrames >= WakeFrames; });
            if (_stop) return;  // the closing side folds what is left
            _dirty = false;
            // The copy is taken from the folded file, once a minute at most: a save
            // never waits for it, and a backup costs the disk little.
            const auto now = std::chrono::steady_clock::now();
            const bool backup = _backupDue && now >= _nextBackup;
            if (backup) {
                _backupDue = false;
                _nextBackup = now + BackupEvery;
            }
            lock.unlock();
            std::string failure = Fold();
            if (backup && failure.empty() && !prefs_files::WriteBackup(_db, _backupFile, failure))
                failure = "backup: " + failure;
            lock.lock();
            if (!failure.empty() && !_reported) {
                _failure = std::move(failure);
                _reported = true;
            }
        }
    }

    std::string Fold() {
        int logFrames = 0, folded = 0;
        int rc = sqlite3_wal_checkpoint_v2(_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &folded);
        if (rc == SQLITE_BUSY) return {};  // another process is folding it
        if (rc != SQLITE_OK) return sqlite3_errmsg(_db);
        if (logFrames < RestartFrames || folded >= logFrames) return {};
        _restarting.store(true, std::memory_order_release);
        rc = sqlite3_wal_checkpoint_v2(_db, nullptr, SQLITE_CHECKPOINT_RESTART, &logFrames, &folded);
        {
            std::lock_guard lock(_mutex);
            _restarting.store(false);
        }
        _resumed.notify_all();
        return rc == SQLITE_OK || rc == SQLITE_BUSY ? std::string() : std::string(sqlite3_errmsg(_db));
    }

    sqlite3* _db = nullptr;
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _wake;     // the thread waits on it
    std::condition_variable _resumed;  // a save waits on it during a restart
    // Under _mutex:
    bool _stop = false;
    bool _dirty = false;  // commits since the last fold began
    bool _backupDue = false;  // commits since the last backup began
    std::chrono::steady_clock::time_point _nextBackup{};
    std::filesystem::path _backupFile;
    int _walFrames = 0;
    std::string _failure;
    bool _reported = false;
    std::atomic<bool> _restarting{false};
};

PrefsStore::PrefsStore() = default;
PrefsStore::~PrefsStore() { CloseDb(); }

bool PrefsStore::Open(const std::filesystem::path& dataDir) {
    storage::PrepareFiles();
    if (_db) Close();
    _values.clear();
    _pending.clear();
    _deleteAll = false;
    _warnedSaveClosed = false;
    _retryWrites = _saveFailing = _reportedDamage = false;
    _dataDir = dataDir;

    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (ec) {
        Log::Error("PREFS: cannot create data folder %s: %s; keeping preferences in memory", dataDir.c_str(),
                   ec.message().c_str());
        return false;
    }
    const std::filesystem::path file = File();
    const bool existed = std::filesystem::exists(file, ec);
    std::string error;
    switch (OpenFile(file, true, error)) {
        case Outcome::Ok:
            if (existed && !_hadTable) RestoreEmptied();
            return true;
        case Outcome::Damaged:
            Recover(file, error, false);
            return true;  // played from what it held, even while no fresh file can be made
        case Outcome::Unwritable: break;
    }
    // Out of reach for writing, not damaged: play from what it holds.
    if (!existed) {
        Log::Error("PREFS: cannot create %s (%s); changes are kept in memory until it can be", file.c_str(),
                   error.c_str());
        _retryWrites = true;
        _retryAt = RetryNow() + RetryEvery;
        return true;
    }
    prefs_files::Records values;
    std::string readError;
    const int rc = prefs_files::ReadAll(file, values, readError);
    if (rc == SQLITE_OK) {
        _values = std::move(values);
        Log::Warn("PREFS: %s cannot be written (%s); playing from it, changes kept in memory until it can be",
                  file.c_str(), error.c_str());
        _retryWrites = true;
        _retryAt = RetryNow() + RetryEvery;
        return true;
    }
    if (IsSqliteDamage(rc)) {
        Recover(file, readError, false);
        return true;
    }
    // Nothing to read it with: never write over what it may hold.
    Log::Error("PREFS: %s can be neither read nor written (%s); this run's changes stay in memory", file.c_str(),
               readError.c_str());
    return false;
}

PrefsStore::Outcome PrefsStore::OpenFile(const std::filesystem::path& file, bool load, std::string& error) {
    if (load) _values.clear();
    _hadTable = false;
    auto fail = [&](Outcome outcome) {
        CloseDb();
        if (load) _values.clear();
        return outcome;
    };
    // The one opener of the game's files tells damage from a file only out of reach;
    // a damaged store is rebuilt here (Recover), from its pages and the last backup.
    SqliteFileDef def;
    def.schema = SchemaSql;
    def.statements = {SelectSql, UpsertSql};
    def.setAsideDamage = false;
    SqliteFile opened = OpenSqliteFile(file, def);
    if (opened.state != SqliteFileState::Writable) {
        if (opened.db) sqlite3_close(opened.db);  // read by Open through ReadAll
        error = opened.why;
        return opened.damaged ? Outcome::Damaged : Outcome::Unwritable;
    }
    _db = opened.db;
    _hadTable = opened.hadTables;
    sqlite3_busy_handler(_db, ShortBusyWait, nullptr);
    // Why the last call on _db failed: damage, or only a file out of reach.
    auto failed = [&] {
        const int rc = _db ? sqlite3_extended_errcode(_db) : SQLITE_CANTOPEN;
        if (const int err = _db ? sqlite3_system_errno(_db) : 0) error += std::string(": ") + std::strerror(err);
        return fail(IsSqliteDamage(rc) ? Outcome::Damaged : Outcome::Unwritable);
    };
    if (_hadTable && load && !LoadAll(error)) return failed();
    std::string mode;
    // synchronous=NORMAL in WAL mode: a commit has written its frames to the WAL (into
    // the OS) before COMMIT returns, so it survives the app being killed at any point;
    // only the fsync is left to the checkpoint. An OS crash or power cut can then lose
    // the last commits, but the WAL's checksums make recovery drop them whole and the
    // database file is only written after the WAL is synced, so it never breaks.
    // Checkpoints belong to the thread (see PrefsCheckpointer), never to a commit. When
    // the WAL starts over, the commit doing it cuts the file back to journal_size_limit;
    // cutting megabytes costs milliseconds, so the limit sits above what the thread lets
    // the WAL reach (about RestartFrames) and Close empties it.
    if (!(QueryText(_db, "PRAGMA journal_mode", mode, error) && Exec(_db, "PRAGMA wal_autocheckpoint=0", error) &&
          Exec(_db, "PRAGMA journal_size_limit=16777216", error)))
        return failed();
    if (!Prepare(error)) return failed();
    if (mode == "wal") {
        sqlite3_wal_hook(
            _db,
            [](void* self, sqlite3*, const char*, int frames) {
                static_cast<PrefsStore*>(self)->_walFrames = frames;
                return SQLITE_OK;
            },
            this);
        _checkpointer = std::make_unique<PrefsCheckpointer>();
        std::error_code ec;
        if (!_checkpointer->Start(file, BackupFile(), !std::filesystem::exists(BackupFile(), ec), error))
            return failed();
    }
    // Without WAL (a file system with no shared memory) the rollback journal is just as
    // safe, only slower; it needs synchronous=FULL for that.
    if (mode != "wal") {
        Log::Warn("PREFS: journal mode is %s, not wal", mode.c_str());
        if (!Exec(_db, "PRAGMA synchronous=FULL", error)) Log::Warn("PREFS: %s", error.c_str());
    }
    return Outcome::Ok;
}

bool PrefsStore::Reopen() {
    const std::filesystem::path file = File();
    std::string error;
    switch (OpenFile(file, false, error)) {
        case Outcome::Ok: return true;
        case Outcome::Damaged: return Recover(file, error, true);
        case Outcome::Unwritable: return false;
    }
    return false;
}

void PrefsStore::KeepAllPending() {
    _pending.clear();
    for (const auto& [key, value] : _values) _pending.insert_or_assign(key, std::optional<Value>(value));
}

bool PrefsStore::Recover(const std::filesystem::path& file, const std::string& why, bool keepMemory) {
    prefs_files::Salvage salvage = prefs_files::SalvageRecords(file);
    prefs_files::Records backup;
    std::string backupError;
    prefs_files::ReadAll(BackupFile(), backup, backupError);
    const std::filesystem::path aside = SetAsideDamaged(file);

    // What the damaged file still says is newer than the backup; a key it holds twice
    // with two values is taken from the backup when the backup has it.
    prefs_files::Records merged = std::move(salvage.sure);
    const size_t salvaged = merged.size();
    size_t restored = 0, unsure = 0;
    for (auto& [key, value] : backup) restored += merged.emplace(key, std::move(value)).second;
    for (auto& [key, value] : salvage.unsure) unsure += merged.emplace(key, std::move(value)).second;
    if (keepMemory)  // this run's values are newer still
        for (const auto& [key, value] : _values) merged.insert_or_assign(key, value);
    _values = std::move(merged);
    KeepAllPending();
    if (!_reportedDamage)
        Log::Error("PREFS: %s is damaged (%s); %s, %zu records salvaged from it and %zu restored from the last good "
                   "backup",
                   file.c_str(), why.c_str(),
                   aside.empty() ? "it cannot be moved aside" : ("kept as " + aside.filename().string()).c_str(),
                   salvaged + unsure, restored);
    _reportedDamage = true;
    _retryWrites = true;
    _retryAt = RetryNow() + RetryEvery;
    if (aside.empty()) return false;
    std::string error;
    if (OpenFile(file, false, error) != Outcome::Ok) return false;
    _retryWrites = false;
    Save();
    return true;
}

void PrefsStore::RestoreEmptied() {
    // A store the game made always has its table: one without it was cut to nothing.
    prefs_files::Records backup;
    std::string error;
    if (prefs_files::ReadAll(BackupFile(), backup, error) != SQLITE_OK || backup.empty()) return;
    Log::Error("PREFS: %s was emptied; %zu records restored from the last good backup", File().c_str(), backup.size());
    _values = std::move(backup);
    KeepAllPending();
    Save();
}

bool PrefsStore::Prepare(std::string& error) {
    struct Item {
        sqlite3_stmt** st;
        const char* sql;
    };
    // IMMEDIATE takes the write lock up front: with the checkpoint connection beside
    // it, a deferred transaction could fail to upgrade without waiting.
    const Item items[] = {
        {&_begin, "BEGIN IMMEDIATE"},
        {&_commit, "COMMIT"},
        {&_rollback, "ROLLBACK"},
        {&_upsert, UpsertSql},
        {&_remove, "DELETE FROM prefs WHERE key = ?1"},
        {&_clear, "DELETE FROM prefs"},
    };
    for (const Item& item : items) {
        if (sqlite3_prepare_v3(_db, item.sql, -1, SQLITE_PREPARE_PERSISTENT, item.st, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(_db);
            return false;
        }
    }
    return true;
}

bool PrefsStore::Step(sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE;
}

bool PrefsStore::LoadAll(std::string& error) {
    Statement st(_db, SelectSql);
    if (!st.ok()) {
        error = sqlite3_errmsg(_db);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        std::string key = ColumnText(st.get(), 0);
        switch (sqlite3_column_type(st.get(), 1)) {
            case SQLITE_INTEGER: {
                sqlite3_int64 v = sqlite3_column_int64(st.get(), 1);
                if (v < INT_MIN || v > INT_MAX) {
                    Log::Warn("PREFS: key %s holds an out-of-range int, ignored", key.c_str());
                    break;
                }
                _values.insert_or_assign(std::move(key), Value(static_cast<int>(v)));
                break;
            }
            case SQLITE_TEXT: _values.insert_or_assign(std::move(key), Value(ColumnText(st.get(), 1))); break;
            default: Log::Warn("PREFS: key %s holds neither an int nor a text, ignored", key.c_str()); break;
        }
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(_db);
        return false;
    }
    return true;
}

void PrefsStore::CloseDb() {
    _checkpointer.reset();  // joins the thread
    if (!_db) return;
    for (sqlite3_stmt** st : {&_begin, &_commit, &_rollback, &_upsert, &_remove, &_clear}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
    if (sqlite3_close(_db) != SQLITE_OK) Log::Error("PREFS: close failed: %s", sqlite3_errmsg(_db));
    _db = nullptr;
    _walFrames = 0;
    _warnedWalCap = false;
}

void PrefsStore::Close() {
    if (_retryWrites) {  // one last try for what only memory holds
        _retryAt = {};
        Save();
    }
    if (!_db && HasPendingChanges() && !_dataDir.empty())
        Log::Error("PREFS: closing with %zu changes that could not be saved", _pending.size());
    if (_db) {
        if (!Save()) Log::Error("PREFS: closing with %zu changes that could not be saved", _pending.size());
        // Fold everything and empty the WAL, so a closed store is one whole file.
        const bool backupDue = _checkpointer && _checkpointer->BackupDue();
        _checkpointer.reset();
        const bool folded =
            sqlite3_wal_checkpoint_v2(_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
        std::string error;
        if (folded && backupDue && !prefs_files::WriteBackup(_db, BackupFile(), error))
            Log::Warn("PREFS: cannot write the backup: %s", error.c_str());
    }
    CloseDb();
    _retryWrites = false;
}

void PrefsStore::CloseWithoutSaving() {
    CloseDb();
    _pending.clear();
    _deleteAll = false;
    _retryWrites = false;
}

int PrefsStore::GetInt(std::string_view key, int defaultValue) const {
    auto it = _values.find(key);
    if (it == _values.end()) return defaultValue;
    const int* v = std::get_if<int>(&it->second);
    return v ? *v : defaultValue;
}

void PrefsStore::SetInt(std::string_view key, int value) {
    _values.insert_or_assign(std::string(key), Value(value));
    _pending.insert_or_assign(std::string(key), std::optional<Value>(value));
}

std::string PrefsStore::GetString(std::string_view key, const std::string& defaultValue) const {
    auto it = _values.find(key);
    if (it == _values.end()) return defaultValue;
    const std::string* v = std::get_if<std::string>(&it->second);
    return v ? *v : defaultValue;
}

void PrefsStore::SetString(std::string_view key, std::string value) {
    _pending.insert_or_assign(std::string(key), std::optional<Value>(value));
    _values.insert_or_assign(std::string(key), Value(std::move(value)));
}

bool PrefsStore::HasKey(std::string_view key) const { return _values.find(key) != _values.end(); }

const PrefsStore::Value* PrefsStore::Find(std::string_view key) const {
    auto it = _values.find(key);
    return it == _values.end() ? nullptr : &it->second;
}

void PrefsStore::DeleteKey(std::string_view key) {
    auto it = _values.find(key);
    if (it != _values.end()) _values.erase(it);
    _pending.insert_or_assign(std::string(key), std::nullopt);
}

void PrefsStore::DeleteAll() {
    _values.clear();
    _pending.clear();
    _deleteAll = true;
}

bool PrefsStore::Save() {
    if (!HasPendingChanges()) return true;
    bool reopened = false;
    if (!_db && _retryWrites) {
        // Tried again now and then, never on every save: opening costs more than one.
        const auto now = RetryNow();
        if (now < _retryAt) return false;
        _retryAt = now + RetryEvery;
        if (!Reopen()) return false;
        reopened = true;
        _retryWrites = false;
        if (!HasPendingChanges()) {  // Reopen saved them already (a store rebuilt)
            Log::Info("PREFS: %s can be written again; the kept changes are saved", File().c_str());
            return true;
        }
    }
    if (!_db) {
        if (!_warnedSaveClosed) Log::Error("PREFS: save with no open store; changes stay in memory");
        _warnedSaveClosed = true;
        return false;
    }
    if (_checkpointer) _checkpointer->WaitWhileRestarting();
    if (!Step(_begin)) {
        if (!_saveFailing) Log::Error("PREFS: save failed to begin (%s); changes are kept in memory", sqlite3_errmsg(_db));
        _saveFailing = true;
        return false;
    }
    bool ok = !_deleteAll || Step(_clear);
    for (auto it = _pending.begin(); ok && it != _pending.end(); ++it) {
        const std::optional<Value>& change = it->second;
        sqlite3_stmt* st = change ? _upsert : _remove;
        ok = BindText(st, 1, it->first);
        if (ok && change) {
            if (const int* i = std::get_if<int>(&*change))
                ok = sqlite3_bind_int64(st, 2, *i) == SQLITE_OK;
            else
                ok = BindText(st, 2, std::get<std::string>(*change));
        }
        ok = ok && Step(st);
        sqlite3_clear_bindings(st);
    }
    if (ok) ok = Step(_commit);
    if (!ok && IsSqliteDamage(sqlite3_extended_errcode(_db))) {
        // The file broke under us: rebuild it from what it holds and this run's values.
        const std::string why = sqlite3_errmsg(_db);
        if (!sqlite3_get_autocommit(_db)) Step(_rollback);
        CloseDb();
        return Recover(File(), why, true) && !HasPendingChanges();
    }
    if (!ok) {
        // A full disk fails every save until space comes back: one line for the lot.
        if (!_saveFailing)
            Log::Error("PREFS: save failed (%s); changes are kept in memory and saved as soon as writing works again",
                       sqlite3_errmsg(_db));
        _saveFailing = true;
        if (!sqlite3_get_autocommit(_db)) Step(_rollback);
        return false;
    }
    if (_saveFailing || reopened)
        Log::Info("PREFS: %s can be written again; %zu kept changes saved", File().c_str(), _pending.size());
    _saveFailing = false;
    _pending.clear();
    _deleteAll = false;
    AfterCommit();
    return true;
}

void PrefsStore::AfterCommit() {
    storage::Committed();
    if (!_checkpointer) return;
    const std::string failure = _checkpointer->Committed(_walFrames);
    if (!failure.empty()) Log::Error("PREFS: background checkpoint failed: %s", failure.c_str());
    // The thread is far behind (starved, or its checkpoints fail): fold here rather
    // than let the WAL grow without end.
    constexpr int HardCapFrames = PrefsCheckpointer::RestartFrames * 4;
    if (_walFrames < HardCapFrames) return;
    if (!_warnedWalCap) Log::Warn("PREFS: WAL at %d frames, checkpointing on the saving thread", _walFrames);
    _warnedWalCap = true;
    sqlite3_wal_checkpoint_v2(_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

// ---- the game-wide instance ------------------------------------------------------

PrefsStore& Prefs::Store() {
    static PrefsStore store;
    return store;
}

bool Prefs::Open(const std::filesystem::path& dataDir) { return Store().Open(dataDir); }
void Prefs::Close() { Store().Close(); }
void Prefs::CloseWithoutSaving() { Store().CloseWithoutSaving(); }
bool Prefs::IsOpen() { return Store().IsOpen(); }
const std::filesystem::path& Prefs::DataDir() { return Store().DataDir(); }
int Prefs::GetInt(std::string_view key, int defaultValue) { return Store().GetInt(key, defaultValue); }
void Prefs::SetInt(std::string_view key, int value) { Store().SetInt(key, value); }
std::string Prefs::GetString(std::string_view key, const std::string& defaultValue) {
    return Store().GetString(key, defaultValue);
}
void Prefs::SetString(std::string_view key, std::string value) { Store().SetString(key, std::move(value)); }
bool Prefs::HasKey(std::string_view key) { return Store().HasKey(key); }
const PrefsStore::Value* Prefs::Find(std::string_view key) { return Store().Find(key); }
void Prefs::DeleteKey(std::string_view key) { Store().DeleteKey(key); }
void Prefs::DeleteAll() { Store().DeleteAll(); }
bool Prefs::Save() { return Store().Save(); }

void Prefs::OnApplicationPause(bool paused) {
    // The system may kill a backgrounded app without another word.
    if (paused) Store().Save();
}

void Prefs::OnApplicationQuit() { Store().Close(); }

void Prefs::AttachTo(Application& app) {
    app.paused.Add([](bool paused) { Prefs::OnApplicationPause(paused); });
}

std::filesystem::path Prefs::DefaultDataDir() {
    char* path = SDL_GetPrefPath("FruitTank", "FruitTank");
    if (!path) {
        Log::Warn("PREFS: no per-user folder (%s); using the current folder", SDL_GetError());
        return std::filesystem::current_path();
    }
    std::filesystem::path result(path);
    SDL_free(path);
    return result;
}

std::filesystem::path Prefs::DataDirFromArgs(int argc, const char* const* argv) {
    constexpr std::string_view flag = "--data-dir";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == flag && i + 1 < argc) return argv[i + 1];
        if (arg.size() > flag.size() + 1 && arg.substr(0, flag.size()) == flag && arg[flag.size()] == '=')
            return std::string(arg.substr(flag.size() + 1));
    }
    return DefaultDataDir();
}

PrefsDump DumpPrefs(const std::filesystem::path& dataDir) {
    PrefsDump dump;
    const std::filesystem::path file = dataDir / PrefsStore::FileName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        dump.error = "no store at " + file.string();
        return dump;
    }
    std::string error;
    sqlite3* db = prefs_files::OpenForReading(file, error);
    if (!db) {
        dump.error = "cannot read " + file.string() + ": " + error;
        return dump;
    }
    nlohmann::json out = nlohmann::json::object();
    const int rc = prefs_files::ForEachRow(
        db,
        [&](prefs_files::Row&& row) {
            if (!row.value) {
                out[row.key] = {{"unreadable", row.why}};
            } else if (const int* i = std::get_if<int>(&*row.value)) {
                out[row.key] = *i;
            } else {
                out[row.key] = std::get<std::string>(*row.value);
            }
        },
        error);
    sqlite3_close(db);
    // A store that never got its table holds nothing yet.
    if (rc != SQLITE_OK && error.find("no such table") == std::string::npos)
        dump.error = "cannot read all of " + file.string() + " (" + error + "); the rows before the damage are shown";
    // Texts are whatever the game stored; never let a stray byte throw.
    dump.json = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return dump;
}

std::string DumpPrefsJson(const std::filesystem::path& dataDir) { return DumpPrefs(dataDir).json; }

}  // namespace engine
