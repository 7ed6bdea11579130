#pragma once
// Key-value preferences in one SQLite file, "prefs.db" in the data folder.
//
// Sets land in memory and are visible to gets at once; Save() writes every pending
// change in one committed transaction (WAL, synchronous=NORMAL): a save that returned
// survives the app being killed at any moment; an OS crash or power cut may lose the
// last saves but never leaves a broken file.
//
// A store that reads but cannot be written (a read-only folder, a full disk) is played
// from: one log line, changes kept in memory and written as soon as a save gets
// through again (a closed file is tried again at most every RetryEvery). Only a store
// that is really damaged (SQLite finds it corrupt) is kept aside as
// "prefs.db.corrupt" (one such copy, the older goes); its fresh successor gets every record still readable in it,
// and what cannot be read comes from "prefs.db.bak", the last good copy: written by
// the background thread at most once a minute while saves come in, and on Close,
// checked before it replaces the one before.
//
// Saves never pay for folding the WAL back into the file: an open store runs a small
// background thread (with its own connection) that does it. The API is main thread
// only; the thread is private to the store. Do not fork() with a store open: the child
// would inherit a store without its thread. Open a store in the child instead.
//
// PrefsStore is the store itself; Prefs is the game-wide instance behind a static API.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

class Application;
class PrefsCheckpointer;

class PrefsStore {
public:
    static constexpr const char* FileName = "prefs.db";
    static constexpr const char* BackupFileName = "prefs.db.bak";
    static constexpr std::chrono::seconds RetryEvery{2};

    PrefsStore();
    ~PrefsStore();  // closes without saving (what a crash would do)
    PrefsStore(const PrefsStore&) = delete;
    PrefsStore& operator=(const PrefsStore&) = delete;

    /// Opens (or creates) dataDir/prefs.db. False when no file can be used at all (no
    /// folder, or a file that can be neither read nor written); the store then still
    /// works in memory. True for a store only read for now, or yet to be created
    /// (IsOpen() false until a save gets through).
    bool Open(const std::filesystem::path& dataDir);
    /// Saves pending changes, then closes.
    void Close();
    /// Drops pending changes and closes (tests; what a crash does).
    void CloseWithoutSaving();
    /// Open for writing.
    bool IsOpen() const { return _db != nullptr; }
    const std::filesystem::path& DataDir() const { return _dataDir; }

    int GetInt(std::string_view key, int defaultValue = 0) const;
    void SetInt(std::string_view key, int value);
    std::string GetString(std::string_view key, const std::string& defaultValue = {}) const;
    void SetString(std::string_view key, std::string value);
    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();

    using Value = std::variant<int, std::string>;
    /// The value under key as held now, whatever its type; null when absent.
    const Value* Find(std::string_view key) const;

    /// Writes all pending changes in one transaction. True when nothing was pending or
    /// the commit succeeded; on failure the changes stay pending for the next try.
    bool Save();
    bool HasPendingChanges() const { return _deleteAll || !_pending.empty(); }

    /// The clock the waits between tries to write read (steady time); tests walk one of
    /// their own instead of sleeping. Null: the system's.
    using RetryClock = std::function<std::chrono::steady_clock::time_point()>;
    void SetRetryClock(RetryClock clock) { _retryClock = std::move(clock); }

    /// Every key and value as held now (saved or not), in key order.
    const std::map<std::string, Value, std::less<>>& Values() const { return _values; }

private:
    enum class Outcome { Ok, Damaged, Unwritable };
    Outcome OpenFile(const std::filesystem::path& file, bool load, std::string& error);
    bool Reopen();
    bool Recover(const std::filesystem::path& file, const std::string& why, bool keepMemory);
    void RestoreEmptied();
    void KeepAllPending();
    bool LoadAll(std::string& error);
    bool Prepare(std::string& error);
    bool Step(sqlite3_stmt* st);
    void AfterCommit();
    void CloseDb();
    std::filesystem::path File() const { return _dataDir / FileName; }
    std::chrono::steady_clock::time_point RetryNow() const {
        return _retryClock ? _retryClock() : std::chrono::steady_clock::now();
    }
    std::filesystem::path BackupFile() const { return _dataDir / BackupFileName; }

    sqlite3* _db = nullptr;
    // Prepared once per open; a save only binds and steps.
    sqlite3_stmt* _begin = nullptr;
    sqlite3_stmt* _commit = nullptr;
    sqlite3_stmt* _rollback = nullptr;
    sqlite3_stmt* _upsert = nullptr;
    sqlite3_stmt* _remove = nullptr;
    sqlite3_stmt* _clear = nullptr;
    std::unique_ptr<PrefsCheckpointer> _checkpointer;
    int _walFrames = 0;  // frames in the WAL after the last commit (from the WAL hook)
    bool _warnedWalCap = false;
    std::filesystem::path _dataDir;
    std::map<std::string, Value, std::less<>> _values;
    // key -> new value, or nullopt for a delete; applied after a pending DeleteAll.
    std::map<std::string, std::optional<Value>, std::less<>> _pending;
    bool _deleteAll = false;
    bool _warnedSaveClosed = false;
    bool _hadTable = false;      // the file opened last held the table
    bool _retryWrites = false;   // the file reads (or is yet to be made) but cannot be written
    bool _saveFailing = false;   // the last save failed (logged once per run of failures)
    bool _reportedDamage = false;
    std::chrono::steady_clock::time_point _retryAt{};
    RetryClock _retryClock;
};

/// The game-wide store. Gets before Open() give defaults; sets before Open() stay in
/// memory and Save() reports false.
class Prefs {
public:
    static bool Open(const std::filesystem::path& dataDir);
    static void Close();
    static void CloseWithoutSaving();
    static bool IsOpen();
    static const std::filesystem::path& DataDir();

    static int GetInt(std::string_view key, int defaultValue = 0);
    static void SetInt(std::string_view key, int value);
    static std::string GetString(std::string_view key, const std::string& defaultValue = {});
    static void SetString(std::string_view key, std::string value);
    static bool HasKey(std::string_view key);
    static const PrefsStore::Value* Find(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();
    static bool Save();

    /// Hooks for the executable: save when the app goes to the background, save and
    /// close on quit. AttachTo subscribes the pause hook to app.paused.
    static void OnApplicationPause(bool paused);
    static void OnApplicationQuit();
    static void AttachTo(Application& app);

    static PrefsStore& Store();

    /// SDL's per-user folder for the game ("FruitTank"/"FruitTank"); the current folder
    /// if SDL cannot give one.
    static std::filesystem::path DefaultDataDir();
    /// The folder given by "--data-dir DIR" (or "--data-dir=DIR"), else DefaultDataDir().
    static std::filesystem::path DataDirFromArgs(int argc, const char* const* argv);
};

/// Every row of dataDir/prefs.db as one JSON object (ints as numbers, texts as strings,
/// a value the store cannot read as {"unreadable": why}), read without writing.
struct PrefsDump {
    std::string json = "{}";
    std::string error;  // empty when the whole store was read
};
PrefsDump DumpPrefs(const std::filesystem::path& dataDir);
/// DumpPrefs(dataDir).json: "{}" when there is no readable store.
std::string DumpPrefsJson(const std::filesystem::path& dataDir);

}  // namespace engine
