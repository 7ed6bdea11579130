/*
 * Keeps players, boards and best scores in one SQLite file and answers rank questions from ordered
 * trees in memory. Each public call that uses the connection takes _mutex first, then works
 * through cached statements; the private helpers expect that lock to be held already and must not
 * take it again. A write commits to the file before a tree is changed or dropped, so a failed
 * transaction leaves the trees matching the file. Trees are loaded per board on first use, and
 * calls that touch many boards throw them all away. Failures surface as StoreUnavailable, except
 * in the readiness check, which turns them into false and a cause.
 */
#include "server/core/sqlite_store.h"

#include <chrono>

#include <fcntl.h>
#include <cerrno>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <functional>
#include <nlohmann/json.hpp>

#include "engine/platform/sqlite_file.h"
#include "server/core/rank_key.h"

namespace ftserver {

namespace {
// (rank key, player row), best first: equal keys fall to the higher row.
using RankItem = std::pair<int64_t, int64_t>;
using RankTree = __gnu_pbds::tree<RankItem, __gnu_pbds::null_type, std::greater<RankItem>, __gnu_pbds::rb_tree_tag,
                                  __gnu_pbds::tree_order_statistics_node_update>;

// An empty map becomes an empty string, the same as the column's default, so no "{}" is stored.
// dump() throws on text that is not valid UTF-8; Keep calls this inside its transaction and rolls
// back on it.
std::string MetadataText(const Metadata& m) {
    if (m.empty()) return {};
    nlohmann::json j = m;
    return j.dump();
}
// Lenient on purpose of reading: null, empty or unparsable text and JSON that is not an object
// give an empty map, and members that are not strings are skipped. The third argument of parse
// turns exceptions off, so bad text yields a discarded value that fails is_object().
Metadata MetadataFrom(const unsigned char* text) {
    Metadata m;
    if (!text || !*text) return m;
    auto j = nlohmann::json::parse(reinterpret_cast<const char*>(text), nullptr, false);
    if (!j.is_object()) return m;
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it->is_string()) m[it.key()] = it->get<std::string>();
    return m;
}
// SQL NULL reads as an empty string. The copy is needed because SQLite's pointer dies with the
// next step or reset of the statement.
std::string Text(sqlite3_stmt* s, int col) {
    const unsigned char* t = sqlite3_column_text(s, col);
    return t ? reinterpret_cast<const char*>(t) : "";
}
// Returns a cached statement to its unused state when the scope ends, also on an exception.
// Without the reset a SELECT stopped at its first row would keep its read open, and the next user
// could not bind to it; clearing the bindings keeps old values out of the next run. Declare it
// right after Prepare and before binding.
struct Reset {
    sqlite3_stmt* s;
    ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};
}  // namespace

// Defined here so that the header does not need the tree library. The order statistics count the
// items before a given one: with (900,4), (900,2) and (700,9) in the tree, order_of_key({900,2})
// is 1, a rank counted from 0.
struct SqliteStore::Ranks {
    RankTree tree;
};

SqliteStore::SqliteStore(const std::filesystem::path& dir, OnDamage onDamage) {
    std::error_code ec;
    // An error here is not checked, because opening the lock file or the database in the folder
    // fails next and reports it.
    std::filesystem::create_directories(dir, ec);
    std::filesystem::path file = dir / FileName;
    std::string lockPath = file.string() + ".lock";
    _lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A folder that cannot be written cannot have a writer either: the store is read.
    if (_lockFd < 0 && (errno == EROFS || errno == EACCES)) _lockFd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    // These three errors pass for now: a folder that cannot be written may hold no lock file at
    // all, so the second open ends in ENOENT. The store then goes on without a lock and is refused
    // further down if the database turns out to be writable.
    if (_lockFd < 0 && errno != EROFS && errno != EACCES && errno != ENOENT)
        throw StoreUnavailable("STORE: cannot create " + lockPath);
    // The lock belongs to the open descriptor, so the system drops it when the process dies and a
    // leftover lock file blocks nobody. LOCK_NB makes a second process fail at once instead of
    // waiting. The descriptor is closed by hand here and below because a constructor that throws
    // never reaches the destructor.
    if (_lockFd >= 0 && ::flock(_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(_lockFd);
        throw StoreUnavailable("STORE: " + file.string() + " is in use by another process");
    }
    engine::SqliteFileDef def;
    // Foreign keys first: rows salvaged from a damaged file keep them too. A new file is
    // made in the current layout; an existing one is brought to it by Migrate().
    def.schema =
        "PRAGMA foreign_keys=ON;"
        "CREATE TABLE IF NOT EXISTS players(row INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, name TEXT NOT NULL,"
        " token_hash TEXT NOT NULL, expires_ms INTEGER NOT NULL, created_ms INTEGER NOT NULL,"
        " device_hash TEXT NOT NULL DEFAULT '', banned_ms INTEGER NOT NULL DEFAULT 0, jump INTEGER NOT NULL DEFAULT 0,"
        " jump_board TEXT NOT NULL DEFAULT '', jump_ms INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS boards(row INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE);"
        "CREATE TABLE IF NOT EXISTS entries(board INTEGER NOT NULL REFERENCES boards(row) ON DELETE CASCADE,"
        " player INTEGER NOT NULL REFERENCES players(row), rank_key INTEGER NOT NULL, metadata TEXT NOT NULL DEFAULT '',"
        " PRIMARY KEY(board, player)) WITHOUT ROWID;"
        // A banned player's entries, off the boards until the ban is lifted.
        "CREATE TABLE IF NOT EXISTS banned_entries(player INTEGER NOT NULL REFERENCES players(row) ON DELETE CASCADE,"
        " board_key TEXT NOT NULL, rank_key INTEGER NOT NULL, metadata TEXT NOT NULL DEFAULT '',"
        " PRIMARY KEY(player, board_key)) WITHOUT ROWID;";
    def.statements = {"SELECT row, id, name, token_hash, expires_ms, created_ms FROM players",
                      "SELECT row, key FROM boards", "SELECT board, player, rank_key, metadata FROM entries"};
    // The connection gets no mutex of its own, so _mutex is what keeps two threads from using it
    // together. A new method that touches _db or a statement has to take it.
    def.openFlags = SQLITE_OPEN_NOMUTEX;
    def.setAsideDamage = onDamage == OnDamage::SetAside;
    engine::SqliteFile f = engine::OpenSqliteFile(file, def);
    _db = f.db;
    if (!_db) {
        if (_lockFd >= 0) ::close(_lockFd);
        _lockFd = -1;
        // Say which file: an operator has to find it (a damaged one is left as it is).
        throw StoreUnavailable("STORE: cannot open " + file.string() + ": " + f.why);
    }
    if (_lockFd < 0 && f.state == engine::SqliteFileState::Writable) {
        // No lock could be made, yet the file can be written: another writer may not know of us.
        sqlite3_close(_db);
        _db = nullptr;
        throw StoreUnavailable("STORE: cannot create " + lockPath);
    }
    if (f.state == engine::SqliteFileState::ReadOnly)
        _openNote = file.string() + " cannot be written (" + f.why + "); boards are read, scores are refused";
    else if (f.damaged)
        _openNote = file.string() + " was damaged (" + f.why + "); kept as " + f.setAside.filename().string() + ", " +
                    std::to_string(f.salvagedRows) + " rows salvaged into a new one";
    // SQLite keeps this setting per connection, not in the file. DropBoard relies on it: without
    // it the board's entries would stay behind. It has no effect inside a transaction, so it comes
    // before Migrate.
    sqlite3_exec(_db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    try {
        Migrate(f.state == engine::SqliteFileState::Writable);
    } catch (const StoreUnavailable&) {
        // The close can succeed because Migrate goes around Prepare and finalizes what it opens;
        // no cached statement holds the connection yet.
        sqlite3_close(_db);
        _db = nullptr;
        if (_lockFd >= 0) ::close(_lockFd);
        _lockFd = -1;
        throw;
    }
}

// A file that was never given a version reads as 0, so -1 is free to mean that the read failed.
int SqliteStore::SchemaVersionOfFile() {
    sqlite3_stmt* s = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(_db, "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        version = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    if (version < 0) Fail("read the schema version");
    return version;
}

// Each step brings a file of one version to the next, all in one transaction with the
// new version number, so a crash leaves the file as it was before or as it is after.
void SqliteStore::Migrate(bool writable) {
    // Steps run in rising order and each tests the version found at the start, so a file at 1 runs
    // the second and third steps and a file at 2 just the third.
    const int found = SchemaVersionOfFile();
    // A newer server's file may hold what this one would misread or overwrite.
    if (found > SchemaVersion)
        throw StoreUnavailable("STORE: " + std::string(FileName) + " has schema version " + std::to_string(found) +
                               ", newer than this server's " + std::to_string(SchemaVersion) + "; run a newer server");
    if (found == SchemaVersion) return;
    // A file that only reads is served as it is.
    if (!writable) return;
    // Takes the write lock at the start, so the steps cannot read first and then fail to become a
    // writer halfway.
    Exec("BEGIN IMMEDIATE");
    try {
        // 0 -> 1: files from before versions. Those from before device credentials gain the
        // column; their players get one at their next sign-in with a session token.
        if (found < 1 && !HasColumn("players", "device_hash"))
            Exec("ALTER TABLE players ADD COLUMN device_hash TEXT NOT NULL DEFAULT ''");
        // 1 -> 2: rank keys to the millisecond (rank_key.h); a kept post keeps its second.
        if (found < 2) {
            // The quotient, the score part, moves to the wider span unchanged. The low part counts
            // down from its maximum as time passes, so its distance from the old maximum is in
            // seconds and is multiplied by 1000. With old span S and new span N, a low part of S-3
            // lies 2 below the maximum and becomes N-1-2000; S-1 becomes N-1. Running this twice
            // would damage the keys, which is why the version number commits together with it.
            const std::string sql = "UPDATE entries SET rank_key = (rank_key / " + std::to_string(SecondsRankKeySpan) + ") * " +
                                    std::to_string(RankKeyTimeSpan) + " + " + std::to_string(RankKeyTimeSpan - 1) + " - (" +
                                    std::to_string(SecondsRankKeySpan - 1) + " - rank_key % " +
                                    std::to_string(SecondsRankKeySpan) + ") * 1000";
            Exec(sql.c_str());
        }
        // 2 -> 3: what operators need: bans and each player's largest rise. Listings scan
        // the players (a top-N sort, no index): they are rare, and an index here would
        // cost every sign-in a second write.
        if (found < 3) {
            for (const char* column : {"banned_ms INTEGER NOT NULL DEFAULT 0", "jump INTEGER NOT NULL DEFAULT 0",
                                       "jump_board TEXT NOT NULL DEFAULT ''", "jump_ms INTEGER NOT NULL DEFAULT 0"}) {
                // Takes the characters before the first space: "banned_ms INTEGER ..." has it at
                // index 9, which gives "banned_ms". The column test matters because a file made
                // from the current layout already has these columns, and adding one again is an
                // error.
                const std::string name(column, std::string_view(column).find(' '));
                if (!HasColumn("players", name.c_str())) Exec(("ALTER TABLE players ADD COLUMN " + std::string(column)).c_str());
            }
        }
        Exec(("PRAGMA user_version=" + std::to_string(SchemaVersion)).c_str());
        Exec("COMMIT");
    } catch (const StoreUnavailable&) {
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    _migratedFrom = found;
}

// Order matters: sqlite3_close refuses while statements are unfinalized, and the lock goes last so
// that another process cannot take over before this connection is closed.
SqliteStore::~SqliteStore() {
    for (auto& [sql, s] : _statements) sqlite3_finalize(s);
    if (_db) sqlite3_close(_db);
    if (_lockFd >= 0) ::close(_lockFd);
}

// Reads the connection's latest error, so call it directly after the failing call, before another
// SQLite call replaces the message.
void SqliteStore::Fail(const char* what) {
    throw StoreUnavailable(std::string("STORE: ") + what + ": " + (_db ? sqlite3_errmsg(_db) : "closed"));
}

void SqliteStore::Exec(const char* sql) {
    char* err = nullptr;
    // SQLite allocates the message; it is copied and freed before the throw, which would otherwise
    // leak it.
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "?";
        sqlite3_free(err);
        throw StoreUnavailable(std::string("STORE: ") + msg);
    }
}

// The SQL text is the key and _statements owns the result, so callers must not finalize it. Equal
// text gives the same statement: Keep, Own and DeleteEntry share one SELECT. A caller therefore
// has to finish with a statement before it calls something that may prepare the same text. A
// failed prepare caches nothing.
sqlite3_stmt* SqliteStore::Prepare(const char* sql) {
    auto it = _statements.find(sql);
    if (it != _statements.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) Fail("prepare");
    _statements.emplace(sql, s);
    return s;
}

// The id is UNIQUE, so a second player with the same id fails the step and throws. The ban and
// jump columns start from their defaults.
void SqliteStore::CreatePlayer(const PlayerRecord& p) {
    std::lock_guard lock(_mutex);
    sqlite3_stmt* s =
        Prepare("INSERT INTO players(id, name, token_hash, expires_ms, created_ms, device_hash) VALUES(?,?,?,?,?,?)");
    Reset r{s};
    sqlite3_bind_text(s, 1, p.id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, p.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, p.tokenHash.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 4, p.expiresMs);
    sqlite3_bind_int64(s, 5, p.createdMs);
    sqlite3_bind_text(s, 6, p.deviceHash.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_DONE) Fail("create player");
}

// An unknown id gives nullopt, while a failed read throws, so a caller can tell a missing player
// from a broken store.
std::optional<PlayerRecord> SqliteStore::FindPlayer(const std::string& id) {
    std::lock_guard lock(_mutex);
    sqlite3_stmt* s = Prepare("SELECT name, token_hash, expires_ms, created_ms, device_hash, banned_ms FROM players WHERE id=?");
    Reset r{s};
    sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) Fail("find player");
    // Filled by position: the order here has to follow the order of PlayerRecord's fields.
    return PlayerRecord{id,         Text(s, 0), Text(s, 1), sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 3),
                        Text(s, 4), sqlite3_column_int64(s, 5)};
}

// Proves that the file takes a write and gives it back, which a plain SELECT would not show. Row 1
// is replaced each time, so the table does not grow. On a store opened read only the write fails,
// and the answer is false with the reason in cause.
bool SqliteStore::Probe(std::string& cause) {
    std::lock_guard lock(_mutex);
    try {
        if (!_db) throw StoreUnavailable("STORE: closed");
        Exec("CREATE TABLE IF NOT EXISTS probe(id INTEGER PRIMARY KEY, at INTEGER NOT NULL)");
        // The clock just supplies a value that differs from the last probe, so reading back an old
        // row does not pass for success.
        const int64_t at = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now().time_since_epoch()).count();
        sqlite3_stmt* w = Prepare("INSERT OR REPLACE INTO probe(id, at) VALUES(1, ?)");
        {
            Reset r{w};
            sqlite3_bind_int64(w, 1, at);
            if (sqlite3_step(w) != SQLITE_DONE) Fail("readiness write");
        }
        sqlite3_stmt* q = Prepare("SELECT at FROM probe WHERE id=1");
        Reset r{q};
        if (sqlite3_step(q) != SQLITE_ROW || sqlite3_column_int64(q, 0) != at) Fail("readiness read-back");
        cause.clear();
        return true;
    } catch (const StoreUnavailable& e) {
        cause = e.what();
        return false;
    }
}

// An id that matches no row changes nothing and is not reported, as an UPDATE without a match
// still ends in SQLITE_DONE. The two setters below behave the same way.
void SqliteStore::SetPlayerName(const std::string& id, const std::string& name) {
    std::lock_guard lock(_mutex);
    sqlite3_stmt* s = Prepare("UPDATE players SET name=? WHERE id=?");
    Reset r{s};
    sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, id.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_DONE) Fail("rename");
}

void SqliteStore::SetPlayerExpiry(const std::string& id, int64_t expiresMs) {
    std::lock_guard lock(_mutex);
    sqlite3_stmt* s = Prepare("UPDATE players SET expires_ms=? WHERE id=?");
    Reset r{s};
    sqlite3_bind_int64(s, 1, expiresMs);
    sqlite3_bind_text(s, 2, id.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_DONE) Fail("extend session");
}

void SqliteStore::SetPlayerSecrets(const std::string& id, const std::string& tokenHash, const std::string& deviceHash,
                                   int64_t expiresMs) {
    std::lock_guard lock(_mutex);
    // An empty deviceHash keeps the stored one, so a new session token can be written without
    // losing the device credential. The two plain marks count as 1 and 2, and ?3 is bound once
    // though it is used twice.
    sqlite3_stmt* s = Prepare(
        "UPDATE players SET token_hash=?, expires_ms=?, device_hash=CASE WHEN ?3='' THEN device_hash ELSE ?3 END WHERE id=?4");
    Reset r{s};
    sqlite3_bind_text(s, 1, tokenHash.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, expiresMs);
    sqlite3_bind_text(s, 3, deviceHash.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 4, id.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_DONE) Fail("new session");
}

bool SqliteStore::HasColumn(const char* table, const char* column) {
    sqlite3_stmt* s = nullptr;
    const std::string sql = std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name=?";
    if (sqlite3_prepare_v2(_db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail("read the schema");
    sqlite3_bind_text(s, 1, column, -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(s) == SQLITE_ROW;
    sqlite3_finalize(s);
    return found;
}

// Returns 0 when the board is missing and create is false; SQLite numbers these rows from 1, so 0
// is no real row. Readers pass false so that asking about a board does not make one. Keep and
// BulkLoad pass true inside their transaction, so a new row is undone if the write after it fails.
int64_t SqliteStore::BoardRow(const std::string& key, bool create) {
    sqlite3_stmt* s = Prepare("SELECT row FROM boards WHERE key=?");
    {
        Reset r{s};
        sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) return sqlite3_column_int64(s, 0);
        if (rc != SQLITE_DONE) Fail("find board");
    }
    if (!create) return 0;
    sqlite3_stmt* ins = Prepare("INSERT INTO boards(key) VALUES(?)");
    Reset r{ins};
    sqlite3_bind_text(ins, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) Fail("create board");
    return sqlite3_last_insert_rowid(_db);
}

// Same convention as BoardRow: 0 means no such player, and a failed read throws.
int64_t SqliteStore::PlayerRow(const std::string& id) {
    sqlite3_stmt* s = Prepare("SELECT row FROM players WHERE id=?");
    Reset r{s};
    sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return sqlite3_column_int64(s, 0);
    if (rc != SQLITE_DONE) Fail("find player");
    return 0;
}

// The first use of a board reads all its entries; later calls return the kept tree. It is stored
// after a complete read, so a failure halfway leaves no partial tree to give wrong ranks. The
// reference holds until the board is erased from _ranks or the map is cleared.
SqliteStore::Ranks& SqliteStore::RanksOf(int64_t boardRow) {
    auto it = _ranks.find(boardRow);
    if (it != _ranks.end()) return *it->second;
    auto ranks = std::make_unique<Ranks>();
    sqlite3_stmt* s = Prepare("SELECT rank_key, player FROM entries WHERE board=?");
    Reset r{s};
    sqlite3_bind_int64(s, 1, boardRow);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) ranks->tree.insert({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1)});
    if (rc != SQLITE_DONE) Fail("load board");
    return *_ranks.emplace(boardRow, std::move(ranks)).first->second;
}

// For an entry the caller knows to exist; a missing one throws. The rank is not in the file, so
// each caller sets it from the tree.
StoredEntry SqliteStore::LoadEntry(int64_t boardRow, int64_t playerRow) {
    sqlite3_stmt* s = Prepare(
        "SELECT p.id, p.name, e.rank_key, e.metadata FROM entries e JOIN players p ON p.row=e.player"
        " WHERE e.board=? AND e.player=?");
    Reset r{s};
    sqlite3_bind_int64(s, 1, boardRow);
    sqlite3_bind_int64(s, 2, playerRow);
    if (sqlite3_step(s) != SQLITE_ROW) Fail("read entry");
    StoredEntry e;
    e.playerId = Text(s, 0);
    e.playerName = Text(s, 1);
    e.rankKey = sqlite3_column_int64(s, 2);
    e.metadata = MetadataFrom(sqlite3_column_text(s, 3));
    return e;
}

StoredEntry SqliteStore::Submit(const std::string& boardKey, const std::string& playerId, int64_t rankKey,
                                const Metadata& metadata) {
    std::lock_guard lock(_mutex);
    return Keep(boardKey, playerId, rankKey, metadata, true);
}

// True when the kept key equals the given one, so importing the same entry again also gives true.
// With 700 stored, importing 650 keeps 700 and gives false.
bool SqliteStore::ImportEntry(const std::string& boardKey, const std::string& playerId, int64_t rankKey,
                              const Metadata& metadata) {
    std::lock_guard lock(_mutex);
    return Keep(boardKey, playerId, rankKey, metadata, false).rankKey == rankKey;
}

// A post (asPost: refused for a banned player, its rise recorded) or an imported entry.
StoredEntry SqliteStore::Keep(const std::string& boardKey, const std::string& playerId, int64_t rankKey,
                              const Metadata& metadata, bool asPost) {
    int64_t player = PlayerRow(playerId);
    if (!player) throw StoreUnavailable("STORE: submit for a player that does not exist");
    Exec("BEGIN IMMEDIATE");
    int64_t board;
    // Stands for no entry yet. Real keys are 0 or more, so a first key is greater and is stored.
    int64_t old = -1;
    try {
        board = BoardRow(boardKey, true);
        sqlite3_stmt* q = Prepare("SELECT rank_key FROM entries WHERE board=? AND player=?");
        {
            Reset r{q};
            sqlite3_bind_int64(q, 1, board);
            sqlite3_bind_int64(q, 2, player);
            if (sqlite3_step(q) == SQLITE_ROW) old = sqlite3_column_int64(q, 0);
        }
        // Tested inside the transaction so that the rollback also removes a board row made just
        // above; a refused post leaves no empty board. The result carries just the id and the
        // flag.
        if (asPost && PlayerBanned(player)) {
            Exec("ROLLBACK");
            StoredEntry refused;
            refused.playerId = playerId;
            refused.playerBanned = true;
            return refused;
        }
        // Strictly greater: an equal or lower key leaves the stored key and its metadata alone.
        // RecordJump runs in the same transaction, so the recorded rise and the entry are saved
        // together or not at all.
        if (rankKey > old) {
            if (asPost) RecordJump(player, boardKey, rankKey, old);
            sqlite3_stmt* s = Prepare("INSERT INTO entries(board, player, rank_key, metadata) VALUES(?,?,?,?)"
                                      " ON CONFLICT(board, player) DO UPDATE SET rank_key=excluded.rank_key, metadata=excluded.metadata");
            Reset r{s};
            std::string meta = MetadataText(metadata);
            sqlite3_bind_int64(s, 1, board);
            sqlite3_bind_int64(s, 2, player);
            sqlite3_bind_int64(s, 3, rankKey);
            sqlite3_bind_text(s, 4, meta.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) != SQLITE_DONE) Fail("submit");
        }
        Exec("COMMIT");
    } catch (...) {
        // Catches everything, since building the metadata text can throw other types too. The
        // plain call is used because Exec could throw and hide the first error, and SQLite may
        // already have rolled back by itself.
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    Ranks& ranks = RanksOf(board);  // loads from the file after the commit if new
    // A tree loaded just now already holds the new item; then the erase finds nothing and the
    // insert adds nothing, so both cases end the same. The old item has to go first, because the
    // key is part of the item and the player would otherwise appear twice.
    if (rankKey > old) {
        if (old >= 0) ranks.tree.erase({old, player});
        ranks.tree.insert({rankKey, player});
    }
    // The rank is that of the kept best. With (900,4) and (500,7) in the tree, player 7 posting
    // 700 becomes (700,7) at rank 1; posting 480 keeps 500 and looks up (500,7).
    int64_t kept = std::max(rankKey, old);
    StoredEntry e = LoadEntry(board, player);
    e.rank = static_cast<int64_t>(ranks.tree.order_of_key({kept, player}));
    return e;
}

StoredPage SqliteStore::Top(const std::string& boardKey, int64_t offset, int64_t limit) {
    std::lock_guard lock(_mutex);
    StoredPage page;
    int64_t board = BoardRow(boardKey, false);
    if (!board) return page;
    Ranks& ranks = RanksOf(board);
    page.total = static_cast<int64_t>(ranks.tree.size());
    // Past the end the page is empty but still carries the total, so a caller can tell this from a
    // board that does not exist, where total keeps its initial value.
    if (offset >= page.total) return page;
    auto it = ranks.tree.find_by_order(static_cast<size_t>(offset));
    // Stops at the limit or the end of the board: offset 20 and limit 10 on 25 entries give ranks
    // 20 to 24. The tree gives the order, and each row is then read by its primary key.
    for (int64_t i = 0; i < limit && it != ranks.tree.end(); ++i, ++it) {
        StoredEntry e = LoadEntry(board, it->second);
        e.rank = offset + i;
        page.entries.push_back(std::move(e));
    }
    return page;
}

// Gives nullopt when the board, the player or the entry is missing. The stored key is read first
// because the tree finds an item by key and player together, not by player alone.
std::optional<StoredEntry> SqliteStore::Own(const std::string& boardKey, const std::string& playerId) {
    std::lock_guard lock(_mutex);
    int64_t board = BoardRow(boardKey, false);
    int64_t player = PlayerRow(playerId);
    if (!board || !player) return std::nullopt;
    sqlite3_stmt* q = Prepare("SELECT rank_key FROM entries WHERE board=? AND player=?");
    int64_t key;
    {
        Reset r{q};
        sqlite3_bind_int64(q, 1, board);
        sqlite3_bind_int64(q, 2, player);
        if (sqlite3_step(q) != SQLITE_ROW) return std::nullopt;
        key = sqlite3_column_int64(q, 0);
    }
    Ranks& ranks = RanksOf(board);
    StoredEntry e = LoadEntry(board, player);
    e.rank = static_cast<int64_t>(ranks.tree.order_of_key({key, player}));
    return e;
}

// In no promised order. A board whose entries were all deleted is still listed, as its own row
// remains.
std::vector<std::string> SqliteStore::BoardKeys() {
    std::lock_guard lock(_mutex);
    std::vector<std::string> keys;
    sqlite3_stmt* s = Prepare("SELECT key FROM boards");
    Reset r{s};
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) keys.push_back(Text(s, 0));
    if (rc != SQLITE_DONE) Fail("list boards");
    return keys;
}

void SqliteStore::DropBoard(const std::string& boardKey) {
    std::lock_guard lock(_mutex);
    int64_t board = BoardRow(boardKey, false);
    if (!board) return;
    sqlite3_stmt* s = Prepare("DELETE FROM boards WHERE row=?");  // entries go with it
    Reset r{s};
    sqlite3_bind_int64(s, 1, board);
    if (sqlite3_step(s) != SQLITE_DONE) Fail("drop board");
    // Needed for more than memory: SQLite can give the freed row number to the next new board,
    // which would then be served the old board's tree. Entries set aside by a ban name their board
    // by key and are not touched here.
    _ranks.erase(board);
}

int64_t SqliteStore::PrunePlayers(int64_t expiresBeforeMs) {
    std::lock_guard lock(_mutex);
    int64_t removed = 0;
    // One transaction: a player who signs in meanwhile waits for it, then is no longer
    // past the cut.
    InTransaction([&] {
        // The rows are collected before the first delete, so the table is not changed under a
        // running SELECT. The cut is strict: with 1000, an expiry of 999 goes and 1000 stays.
        std::vector<int64_t> rows;
        sqlite3_stmt* s = Prepare("SELECT row FROM players WHERE expires_ms < ?");
        {
            Reset r{s};
            sqlite3_bind_int64(s, 1, expiresBeforeMs);
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) rows.push_back(sqlite3_column_int64(s, 0));
            if (rc != SQLITE_DONE) Fail("find players to prune");
        }
        for (int64_t row : rows) EraseRow(row);
        removed = static_cast<int64_t>(rows.size());
    });
    // Ranks are rebuilt from the file when next asked.
    if (removed > 0) _ranks.clear();
    return removed;
}

// One statement reads both counts, so they come from the same state of the file. Banned players
// are counted too.
StoreStats SqliteStore::Stats() {
    std::lock_guard lock(_mutex);
    StoreStats st;
    sqlite3_stmt* s = Prepare("SELECT (SELECT COUNT(*) FROM players), (SELECT COUNT(*) FROM boards)");
    Reset r{s};
    if (sqlite3_step(s) != SQLITE_ROW) Fail("stats");
    st.players = sqlite3_column_int64(s, 0);
    st.boards = sqlite3_column_int64(s, 1);
    return st;
}

void SqliteStore::BulkLoad(const std::string& boardKey, const std::vector<int64_t>& rankKeys) {
    std::lock_guard lock(_mutex);
    Exec("BEGIN");
    int64_t board = BoardRow(boardKey, true);
    sqlite3_stmt* p = Prepare("INSERT INTO players(id, name, token_hash, expires_ms, created_ms) VALUES(?,'Bench','',0,0)");
    sqlite3_stmt* e = Prepare("INSERT OR REPLACE INTO entries(board, player, rank_key) VALUES(?,?,?)");
    char id[40];
    for (size_t i = 0; i < rankKeys.size(); ++i) {
        // Pads the index to 32 hex digits, so 26 ends in "1a"; with its terminator that is 33
        // bytes of the 40. Numbering restarts at 0 on each call, so these ids must not be in the
        // store yet.
        std::snprintf(id, sizeof id, "%032zx", i);
        {
            Reset r{p};
            sqlite3_bind_text(p, 1, id, -1, SQLITE_TRANSIENT);
            if (sqlite3_step(p) != SQLITE_DONE) Fail("bulk players");
        }
        Reset r{e};
        sqlite3_bind_int64(e, 1, board);
        // The row of the player inserted just above. It has to be read before another insert into
        // a table with row ids.
        sqlite3_bind_int64(e, 2, sqlite3_last_insert_rowid(_db));
        sqlite3_bind_int64(e, 3, rankKeys[i]);
        if (sqlite3_step(e) != SQLITE_DONE) Fail("bulk entries");
    }
    Exec("COMMIT");
    // Dropped rather than updated item by item; the next reader loads the board from the file.
    _ranks.erase(board);
}

// Ties differ from the tree: this counts keys strictly above the player's, so of 900, 900 and 700
// both leaders get 0, where the tree gives 0 and 1. An unknown board or player compares with NULL
// and counts 0. The index stays in the file after the first call.
int64_t SqliteStore::CountedRank(const std::string& boardKey, const std::string& playerId) {
    std::lock_guard lock(_mutex);
    Exec("CREATE INDEX IF NOT EXISTS entries_by_key ON entries(board, rank_key)");
    int64_t board = BoardRow(boardKey, false), player = PlayerRow(playerId);
    sqlite3_stmt* s = Prepare(
        "SELECT COUNT(*) FROM entries WHERE board=?1 AND rank_key > (SELECT rank_key FROM entries WHERE board=?1 AND player=?2)");
    Reset r{s};
    sqlite3_bind_int64(s, 1, board);
    sqlite3_bind_int64(s, 2, player);
    if (sqlite3_step(s) != SQLITE_ROW) Fail("count rank");
    return sqlite3_column_int64(s, 0);
}

// --- Operator actions ---

template <class F>
void SqliteStore::InTransaction(F&& f) {
    Exec("BEGIN IMMEDIATE");
    try {
        f();
        Exec("COMMIT");
    } catch (...) {
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Zero means not banned; any other value is the time of the ban. A row that does not exist throws.
bool SqliteStore::PlayerBanned(int64_t playerRow) {
    sqlite3_stmt* s = Prepare("SELECT banned_ms FROM players WHERE row=?");
    Reset r{s};
    sqlite3_bind_int64(s, 1, playerRow);
    if (sqlite3_step(s) != SQLITE_ROW) Fail("read ban");
    return sqlite3_column_int64(s, 0) != 0;
}

// Inside Submit's transaction: the rise of a best that a post makes, kept when it is the
// player's largest yet (a first post rises from 0).
void SqliteStore::RecordJump(int64_t playerRow, const std::string& boardKey, int64_t rankKey, int64_t oldKey) {
    const int64_t rise = ScoreOfRankKey(rankKey) - (oldKey >= 0 ? ScoreOfRankKey(oldKey) : 0);
    // A key can rise while the score stays the same, through its time part; that is no jump. Going
    // from a score of 300 to 450 gives 150, and a first post of 450 gives 450.
    if (rise <= 0) return;
    // The test on jump sits in the WHERE clause, so a smaller or equal rise matches no row and the
    // earlier record stays: with 200 stored, 150 changes nothing.
    sqlite3_stmt* s = Prepare("UPDATE players SET jump=?1, jump_board=?2, jump_ms=?3 WHERE row=?4 AND jump < ?1");
    Reset r{s};
    sqlite3_bind_int64(s, 1, rise);
    sqlite3_bind_text(s, 2, boardKey.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 3, PostedMsOfRankKey(rankKey));
    sqlite3_bind_int64(s, 4, playerRow);
    if (sqlite3_step(s) != SQLITE_DONE) Fail("record jump");
}

// Moves all of a player's entries off the boards or back in one transaction. False means that the
// id is unknown; repeating a ban or lifting one that is not there still gives true. atMs is not
// used when lifting.
bool SqliteStore::SetBanned(const std::string& id, bool banned, int64_t atMs) {
    std::lock_guard lock(_mutex);
    const int64_t player = PlayerRow(id);
    if (!player) return false;
    InTransaction([&] {
        auto step = [&](const char* sql, const char* what) {
            sqlite3_stmt* s = Prepare(sql);
            Reset r{s};
            sqlite3_bind_int64(s, 1, player);
            if (sqlite3_step(s) != SQLITE_DONE) Fail(what);
        };
        if (banned) {
            // A repeated ban keeps the first time. The lower bound of 1 matters because a stored 0
            // would read as not banned.
            sqlite3_stmt* s = Prepare("UPDATE players SET banned_ms=CASE WHEN banned_ms=0 THEN ?2 ELSE banned_ms END WHERE row=?1");
            {
                Reset r{s};
                sqlite3_bind_int64(s, 1, player);
                sqlite3_bind_int64(s, 2, std::max<int64_t>(1, atMs));
                if (sqlite3_step(s) != SQLITE_DONE) Fail("ban");
            }
            // Copied before the delete below, or the scores would be lost. The board is saved by
            // key, not row, so the copy outlives the board. If the player already has a copy for
            // that board, the higher key wins.
            step("INSERT INTO banned_entries(player, board_key, rank_key, metadata)"
                 " SELECT e.player, b.key, e.rank_key, e.metadata FROM entries e JOIN boards b ON b.row=e.board WHERE e.player=?1"
                 " ON CONFLICT(player, board_key) DO UPDATE SET rank_key=excluded.rank_key, metadata=excluded.metadata"
                 " WHERE excluded.rank_key > banned_entries.rank_key",
                 "set entries aside");
            step("DELETE FROM entries WHERE player=?1", "take entries off");
        } else {
            // Boards dropped during the ban are made again first. Otherwise the join below would
            // skip their entries and the delete after it would remove the last copy.
            step("INSERT OR IGNORE INTO boards(key) SELECT board_key FROM banned_entries WHERE player=?1", "restore boards");
            step("INSERT INTO entries(board, player, rank_key, metadata)"
                 " SELECT b.row, a.player, a.rank_key, a.metadata FROM banned_entries a JOIN boards b ON b.key=a.board_key"
                 " WHERE a.player=?1"
                 " ON CONFLICT(board, player) DO UPDATE SET rank_key=excluded.rank_key, metadata=excluded.metadata"
                 " WHERE excluded.rank_key > entries.rank_key",
                 "restore entries");
            step("DELETE FROM banned_entries WHERE player=?1", "restore entries");
            step("UPDATE players SET banned_ms=0 WHERE row=?1", "lift ban");
        }
    });
    // The rank trees are built again from the file the next time each board is read.
    _ranks.clear();
    return true;
}

bool SqliteStore::DeleteEntry(const std::string& boardKey, const std::string& playerId) {
    std::lock_guard lock(_mutex);
    const int64_t board = BoardRow(boardKey, false), player = PlayerRow(playerId);
    if (!board || !player) return false;
    sqlite3_stmt* q = Prepare("SELECT rank_key FROM entries WHERE board=? AND player=?");
    // The key is read before the delete because the tree item cannot be found without it.
    int64_t key = -1;
    {
        Reset r{q};
        sqlite3_bind_int64(q, 1, board);
        sqlite3_bind_int64(q, 2, player);
        const int rc = sqlite3_step(q);
        if (rc == SQLITE_ROW) key = sqlite3_column_int64(q, 0);
        else if (rc != SQLITE_DONE) Fail("find entry");
    }
    if (key < 0) return false;
    sqlite3_stmt* d = Prepare("DELETE FROM entries WHERE board=? AND player=?");
    {
        Reset r{d};
        sqlite3_bind_int64(d, 1, board);
        sqlite3_bind_int64(d, 2, player);
        if (sqlite3_step(d) != SQLITE_DONE) Fail("delete entry");
    }
    if (key < 0) return false;
    // A board not loaded yet needs nothing: its tree will be read from the file, where the entry
    // is already gone.
    if (auto it = _ranks.find(board); it != _ranks.end()) it->second->tree.erase({key, player});
    return true;
}

// Everything of one player, inside the caller's transaction: the admin erase and
// retention both come here, so neither can leave what the other removes.
void SqliteStore::EraseRow(int64_t player) {
    // The player row goes last: entries refer to it without a cascade, so with foreign keys on,
    // deleting it first would fail.
    for (const char* sql : {"DELETE FROM entries WHERE player=?", "DELETE FROM banned_entries WHERE player=?",
                            "DELETE FROM players WHERE row=?"}) {
        sqlite3_stmt* s = Prepare(sql);
        Reset r{s};
        sqlite3_bind_int64(s, 1, player);
        if (sqlite3_step(s) != SQLITE_DONE) Fail("erase player");
    }
}

bool SqliteStore::ErasePlayer(const std::string& id) {
    std::lock_guard lock(_mutex);
    bool found = false;
    InTransaction([&] {
        const int64_t player = PlayerRow(id);
        // Leaves the lambda, not the method: the empty transaction commits, found stays false and
        // the trees are kept.
        if (!player) return;
        EraseRow(player);
        found = true;
    });
    if (found) _ranks.clear();
    return found;
}

std::vector<PlayerSummary> SqliteStore::ListPlayers(PlayerOrder order, int64_t limit) {
    std::lock_guard lock(_mutex);
    // Each order has its own fixed text and so its own cached statement. Ties go to the lower row,
    // which keeps the order stable between calls. The second list leaves out players without a
    // recorded jump, so it can be shorter than the limit.
    sqlite3_stmt* s = Prepare(order == PlayerOrder::RecentSignIn
                                  ? "SELECT id, name, created_ms, expires_ms, banned_ms, jump, jump_board, jump_ms FROM players"
                                    " ORDER BY expires_ms DESC, row LIMIT ?"
                                  : "SELECT id, name, created_ms, expires_ms, banned_ms, jump, jump_board, jump_ms FROM players"
                                    " WHERE jump > 0 ORDER BY jump DESC, row LIMIT ?");
    Reset r{s};
    sqlite3_bind_int64(s, 1, limit);
    std::vector<PlayerSummary> out;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        out.push_back(PlayerSummary{Text(s, 0), Text(s, 1), sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 3),
                                    sqlite3_column_int64(s, 4), sqlite3_column_int64(s, 5), Text(s, 6),
                                    sqlite3_column_int64(s, 7)});
    if (rc != SQLITE_DONE) Fail("list players");
    return out;
}

}  // namespace ftserver
