#include "engine/platform/sqlite_file.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <cstring>
#include <system_error>

namespace engine {
namespace {

std::string Errmsg(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

// The message, plus the system's reason: "disk I/O error" alone does not tell a full
// disk from a read-only one.
std::string Reason(sqlite3* db) {
    std::string why = Errmsg(db);
    if (const int err = db ? sqlite3_system_errno(db) : 0) why += std::string(" (") + std::strerror(err) + ")";
    return why;
}

int ErrCode(sqlite3* db) { return db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM; }

// "ok", or what quick_check found; an error of the check itself comes back in rc.
std::string QuickCheck(sqlite3* db, int& rc) {
    sqlite3_stmt* st = nullptr;
    std::string result;
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            result = text ? text : "";
            rc = SQLITE_OK;
        } else {
            rc = ErrCode(db);
        }
    } else {
        rc = ErrCode(db);
    }
    sqlite3_finalize(st);
    return result;
}

enum class Found { Writable, NotWritable, Damaged };

struct Attempt {
    Found found = Found::NotWritable;
    sqlite3* db = nullptr;
    std::string why;
    bool hadTables = false;
};

bool HasTables(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    const bool any = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1", -1, &st,
                                        nullptr) == SQLITE_OK &&
                     sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return any;
}

// Whether every statement of the owner prepares (why not in `why`).
bool Prepares(sqlite3* db, const SqliteFileDef& def, bool missingTablesOk, std::string& why) {
    for (const char* sql : def.statements) {
        sqlite3_stmt* st = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        sqlite3_finalize(st);
        if (rc == SQLITE_OK) continue;
        const std::string message = Errmsg(db);
        if (missingTablesOk && message.rfind("no such table", 0) == 0) continue;
        why = "not of our shape: " + message;
        return false;
    }
    return true;
}

// Reads and checks everything before the first write, so a bad file is kept as found.
Attempt TryWritable(const std::filesystem::path& file, const SqliteFileDef& def, bool existed) {
    Attempt a;
    sqlite3* db = nullptr;
    auto fail = [&](Found found, std::string why) {
        sqlite3_close(db);
        a.found = found;
        a.why = std::move(why);
        return a;
    };
    auto failed = [&] { return fail(IsSqliteDamage(ErrCode(db)) ? Found::Damaged : Found::NotWritable, Reason(db)); };
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | def.openFlags, nullptr) !=
        SQLITE_OK)
        return failed();
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, def.busyTimeoutMs);
    if (existed) {
        int rc = SQLITE_OK;
        const std::string check = QuickCheck(db, rc);
        if (rc != SQLITE_OK) return failed();
        if (check != "ok") return fail(Found::Damaged, "integrity check: " + check);
        a.hadTables = HasTables(db);
        // Tables of another shape, found before anything is written: a table still
        // missing is the schema's to make.
        std::string shape;
        if (!Prepares(db, def, true, shape)) {
            if ((ErrCode(db) & 0xff) == SQLITE_ERROR) return fail(Found::Damaged, shape);
            return failed();
        }
    }
    // synchronous=NORMAL in WAL mode: a commit survives the app being killed at any
    // point; an OS crash may lose the last commits but never breaks the file.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK ||
        (def.schema && sqlite3_exec(db, def.schema, nullptr, nullptr, nullptr) != SQLITE_OK)) {
        // A schema that clashes with tables already there: not a file of ours any more.
        if ((ErrCode(db) & 0xff) == SQLITE_ERROR) return fail(Found::Damaged, Errmsg(db));
        return failed();
    }
    std::string shape;
    if (!Prepares(db, def, false, shape)) {
        if ((ErrCode(db) & 0xff) == SQLITE_ERROR) return fail(Found::Damaged, shape);
        return failed();
    }
    if (sqlite3_db_readonly(db, "main") == 1) return fail(Found::NotWritable, "the file is read-only");
    a.found = Found::Writable;
    a.db = db;
    return a;
}

// A file cut short names pages it no longer has, and SQLite will not read its schema:
// a copy grown back to its stated size with empty pages reads up to the cut.
std::filesystem::path GrownCopy(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 100) return {};
    auto be = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
        return v;
    };
    uint32_t pageSize = be(16, 2);
    if (pageSize == 1) pageSize = 65536;
    const uint64_t stated = static_cast<uint64_t>(be(28, 4)) * pageSize;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) || stated <= bytes.size() || stated > (uint64_t(1) << 32)) return {};
    bytes.resize(static_cast<size_t>(stated), '\0');
    std::filesystem::path grown = file;
    grown += "-grown";
    std::ofstream out(grown, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? grown : std::filesystem::path();
}

// Every row of every table of fresh's schema that the damaged copy still reads:
// forwards up to the first bad page, then backwards from the end (rowid tables),
// each row at most once.
size_t Salvage(const std::filesystem::path& damaged, sqlite3* fresh) {
    std::string error;
    sqlite3* old = OpenSqliteForReading(damaged, error);
    std::filesystem::path grown;
    if (!old && !(grown = GrownCopy(damaged)).empty()) {
        const std::string uri = SqliteUri(grown, "immutable=1");
        if (sqlite3_open_v2(uri.c_str(), &old, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
            sqlite3_close(old);
            old = nullptr;
        }
    }
    std::error_code ec;
    if (!old) {
        if (!grown.empty()) std::filesystem::remove(grown, ec);
        return 0;
    }
    std::vector<std::pair<std::string, bool>> tables;  // name, has a rowid
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(fresh, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            std::string upper = sql ? sql : "";
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (name) tables.emplace_back(name, upper.find("WITHOUT ROWID") == std::string::npos);
        }
        sqlite3_finalize(st);
    }
    // The rows keep the layout version they were written in, so the owner's migrations
    // see them for what they are.
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(old, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            const std::string set = "PRAGMA user_version=" + std::to_string(sqlite3_column_int(st, 0));
            sqlite3_exec(fresh, set.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_finalize(st);
    }
    size_t copied = 0;
    sqlite3_exec(fresh, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& [name, hasRowid] : tables) {
        std::vector<std::string> columns;
        {
            sqlite3_stmt* st = nullptr;
            const std::string sql = "SELECT name FROM pragma_table_info('" + name + "')";
            sqlite3_prepare_v2(fresh, sql.c_str(), -1, &st, nullptr);
            while (sqlite3_step(st) == SQLITE_ROW)
                columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        if (columns.empty()) continue;
        {
            // A file of an older layout lacks the newer columns: copy what both have (the
            // rest take their defaults) rather than nothing. An unreadable list keeps all.
            std::vector<std::string> had;
            sqlite3_stmt* st = nullptr;
            const std::string sql = "SELECT name FROM pragma_table_info('" + name + "')";
            if (sqlite3_prepare_v2(old, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW)
                    if (const auto* c = sqlite3_column_text(st, 0)) had.emplace_back(reinterpret_cast<const char*>(c));
            sqlite3_finalize(st);
            if (!had.empty())
                columns.erase(std::remove_if(columns.begin(), columns.end(),
                                             [&](const std::string& c) {
                                                 return std::find(had.begin(), had.end(), c) == had.end();
                                             }),
                              columns.end());
        }
        if (columns.empty()) continue;
        std::string list, marks;
        for (size_t i = 0; i < columns.size(); ++i) {
            list += (i ? ", \"" : "\"") + columns[i] + "\"";
            marks += i ? ", ?" : "?";
        }
        sqlite3_stmt* insert = nullptr;
        const std::string insertSql = "INSERT OR IGNORE INTO \"" + name + "\"(" + list + ") VALUES(" + marks + ")";
        if (sqlite3_prepare_v2(fresh, insertSql.c_str(), -1, &insert, nullptr) != SQLITE_OK) continue;
        std::vector<std::string> reads{"SELECT " + list + " FROM \"" + name + "\""};
        if (hasRowid) reads.push_back(reads[0] + " ORDER BY rowid DESC");
        for (const std::string& read : reads) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(old, read.c_str(), -1, &st, nullptr) != SQLITE_OK) {
                sqlite3_finalize(st);
                break;  // the damaged copy has no such table (or not of this shape)
            }
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < static_cast<int>(columns.size()); ++c)
                    sqlite3_bind_value(insert, c + 1, sqlite3_column_value(st, c));
                if (sqlite3_step(insert) == SQLITE_DONE) copied += static_cast<size_t>(sqlite3_changes(fresh));
                sqlite3_reset(insert);
                sqlite3_clear_bindings(insert);
            }
            sqlite3_finalize(st);
        }
        sqlite3_finalize(insert);
    }
    if (sqlite3_exec(fresh, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(fresh, "ROLLBACK", nullptr, nullptr, nullptr);
        copied = 0;
    }
    sqlite3_close(old);
    // Reading made an index and an empty log beside the copy; only the copy is kept.
    if (!grown.empty()) std::filesystem::remove(grown, ec);
    auto with = [](std::filesystem::path p, const char* suffix) { return p += suffix; };
    std::filesystem::remove(with(damaged, "-shm"), ec);
    if (std::filesystem::file_size(with(damaged, "-wal"), ec) == 0 && !ec) std::filesystem::remove(with(damaged, "-wal"), ec);
    return copied;
}

}  // namespace

bool IsSqliteDamage(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

std::string SqliteUri(const std::filesystem::path& path, const std::string& query) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += Hex[c >> 4];
            uri += Hex[c & 15];
        }
    }
    if (!query.empty()) uri += "?" + query;
    return uri;
}

sqlite3* OpenSqliteForReading(const std::filesystem::path& file, std::string& error, bool* damaged) {
    if (damaged) *damaged = false;
    // Reading a WAL file needs its shared-memory file; where that cannot be made, an
    // immutable open reads the database file alone (a clean close leaves no WAL).
    for (const char* query : {"mode=ro", "immutable=1"}) {
        sqlite3* db = nullptr;
        const std::string uri = SqliteUri(file, query);
        int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(db, 1);
            sqlite3_busy_timeout(db, 2000);
            // Touch the file: failures to reach it show here, not on the first row.
            rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) return db;
        }
        rc = ErrCode(db);
        error = Reason(db);
        sqlite3_close(db);
        if (IsSqliteDamage(rc)) {
            if (damaged) *damaged = true;
            return nullptr;
        }
    }
    return nullptr;
}

sqlite3* OpenSqliteConnection(const std::filesystem::path& file, int openFlags, int busyTimeoutMs, std::string& error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | openFlags, nullptr) != SQLITE_OK) {
        error = Reason(db);
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return db;
}

std::filesystem::path SetAsidePath(const std::filesystem::path& file) {
    std::filesystem::path aside = file;
    aside += ".corrupt";
    return aside;
}

std::filesystem::path SetAsideDamaged(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::path aside = SetAsidePath(file);
    auto with = [](std::filesystem::path p, const char* suffix) { return p += suffix; };
    // One copy is kept: its rows were salvaged when it was set aside.
    for (const char* suffix : {"", "-wal", "-journal", "-shm"}) std::filesystem::remove(with(aside, suffix), ec);
    std::filesystem::rename(file, aside, ec);
    if (ec) return {};
    // Its journal belongs with it (an empty one says nothing); the shared-memory index
    // is rebuilt from nothing.
    for (const char* suffix : {"-wal", "-journal"}) {
        const auto size = std::filesystem::file_size(with(file, suffix), ec);
        if (ec) continue;
        if (size > 0) std::filesystem::rename(with(file, suffix), with(aside, suffix), ec);
        else std::filesystem::remove(with(file, suffix), ec);
    }
    std::filesystem::remove(with(file, "-shm"), ec);
    return aside;
}

SqliteFile OpenSqliteFile(const std::filesystem::path& file, const SqliteFileDef& def) {
    SqliteFile out;
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (std::filesystem::is_directory(status)) {
        out.why = "a folder stands where the file should be";
        return out;
    }
    const bool existed = std::filesystem::exists(status);
    Attempt a = TryWritable(file, def, existed);
    if (a.found == Found::Writable) {
        out.db = a.db;
        out.state = SqliteFileState::Writable;
        out.hadTables = a.hadTables;
        return out;
    }
    out.why = a.why;
    if (a.found == Found::NotWritable) {
        if (!existed) return out;  // nothing to read yet
        // Out of reach for writing, not damaged: read it as it is.
        std::string error;
        bool damaged = false;
        sqlite3* db = OpenSqliteForReading(file, error, &damaged);
        int rc = SQLITE_OK;
        std::string check = db ? QuickCheck(db, rc) : std::string();
        if (db && rc == SQLITE_OK && check == "ok") {
            out.db = db;
            out.state = SqliteFileState::ReadOnly;
            out.hadTables = HasTables(db);
            return out;
        }
        if (db) {
            damaged = IsSqliteDamage(rc) || (rc == SQLITE_OK && check != "ok");
            error = rc == SQLITE_OK ? "integrity check: " + check : Reason(db);
            sqlite3_close(db);
        }
        if (!damaged) {
            out.why += "; cannot read it either: " + error;
            return out;  // never write over what it may hold
        }
        out.why = error;
    }
    out.damaged = true;
    if (!def.setAsideDamage) return out;
    out.setAside = SetAsideDamaged(file);
    if (out.setAside.empty()) {
        out.why += "; it cannot be moved aside";
        return out;
    }
    Attempt fresh = TryWritable(file, def, false);
    if (fresh.found != Found::Writable) {
        out.why += "; no fresh file can be made: " + fresh.why;
        return out;
    }
    out.db = fresh.db;
    out.state = SqliteFileState::Writable;
    out.salvagedRows = Salvage(out.setAside, out.db);
    return out;
}

}  // namespace engine
