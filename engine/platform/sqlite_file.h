#pragma once
// The one way the game opens a SQLite file it keeps (saves, analytics queue, the
// built-in service's boards, ...). Tells three things apart:
//   - a file that can be written: opened for writing, in WAL mode, its schema made;
//   - a healthy file that can only be read (read-only folder or file, full disk,
//     another program's lock): opened read-only, never written to or beside, never
//     moved; the owner keeps what it cannot write in memory or refuses it;
//   - a file that is really damaged (SQLite finds it corrupt, not a database, or of
//     another shape): moved aside as "<name>.corrupt" (one such copy is kept, the
//     older one goes), every row still readable copied into a fresh file.
// A file that can be neither (a folder in its place, no permission to read) is left
// exactly as found.
//
// Needs nothing but SQLite and the standard library, so the service core (which the
// game also runs in-process) uses it without the rest of the engine. It never logs:
// the owner logs `why` once, with its own tag.
#include <filesystem>
#include <string>
#include <vector>

struct sqlite3;

namespace engine {

struct SqliteFileDef {
    /// Run on every writable open: CREATE ... IF NOT EXISTS statements.
    const char* schema = nullptr;
    /// Statements the owner will prepare: one that fails to prepare on a file that
    /// otherwise opens means the file is of another shape (counted as damage).
    std::vector<const char*> statements;
    /// Extra sqlite3_open_v2 flags (SQLITE_OPEN_NOMUTEX, SQLITE_OPEN_FULLMUTEX).
    int openFlags = 0;
    int busyTimeoutMs = 2000;
    /// False: a damaged file is left where it is and the open fails (a server whose
    /// operator decides).
    bool setAsideDamage = true;
};

enum class SqliteFileState { Writable, ReadOnly, Unavailable };

struct SqliteFile {
    sqlite3* db = nullptr;  // the caller's to close; null when Unavailable
    SqliteFileState state = SqliteFileState::Unavailable;
    /// Why the file is not writable, or what was found damaged; empty when all is well.
    std::string why;
    /// The file held tables before the schema ran (false for a new or emptied file).
    bool hadTables = false;
    bool damaged = false;
    std::filesystem::path setAside;  // where the damaged file went, when it was moved
    size_t salvagedRows = 0;         // rows copied from it into the fresh file
};

/// Opens (or creates) file as described above.
SqliteFile OpenSqliteFile(const std::filesystem::path& file, const SqliteFileDef& def);

/// Opens an existing file for writing with no checks and no schema (a second
/// connection beside the first). Null (and why) when it cannot.
sqlite3* OpenSqliteConnection(const std::filesystem::path& file, int openFlags, int busyTimeoutMs, std::string& error);

/// Opens the file without ever writing to it or beside it: read-only, and where even
/// that needs a write (a read-only folder, a full disk), as immutable. Null on failure;
/// damaged, when given, says whether the failure was damage.
sqlite3* OpenSqliteForReading(const std::filesystem::path& file, std::string& error, bool* damaged = nullptr);

/// True when rc (an extended result code) says the file is damaged, not merely out of
/// reach (read-only, full, locked, missing).
bool IsSqliteDamage(int rc);

/// "<file>.corrupt": the one set-aside copy of a damaged file.
std::filesystem::path SetAsidePath(const std::filesystem::path& file);
/// Moves a damaged file (with its journal or WAL) to SetAsidePath, replacing an older
/// copy. The set-aside path, or empty when the file could not be moved.
std::filesystem::path SetAsideDamaged(const std::filesystem::path& file);

/// The SQLite file name of path as a URI with the given query ("mode=ro").
std::string SqliteUri(const std::filesystem::path& path, const std::string& query);

}  // namespace engine
