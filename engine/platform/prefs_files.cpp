/*
 * Reads the key and value rows of a SQLite prefs table, rescues what it can from a damaged file
 * and writes checked backups. ReadAll is the strict path: it takes rows through SQL only after the
 * integrity check passes. SalvageRecords skips that check, keeps the rows SQL still yields, then
 * has ScanPages walk the raw pages for keys SQL did not give. In that walk PageRecords finds the
 * cells, CellPayload joins their bytes and ParseRecord decodes them, each refusing what does not
 * fit. WriteBackup builds a copy beside the target and renames it into place only once it is
 * whole.
 */
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <set>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "engine/platform/detail/prefs_files.h"
#include "engine/platform/sqlite_file.h"

namespace engine::prefs_files {
namespace {

std::string ColumnText(sqlite3_stmt* st, int column) {
    // The text is fetched before its length, since the fetch may convert the value and the length
    // must be that of the converted bytes. Taking the length from SQLite also keeps embedded zero
    // bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(st, column))) : std::string();
}

bool QuickCheckOk(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    // A file with no problems gives the single row "ok"; a failed prepare or step counts as a
    // failed check too.
    bool ok = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK &&
              sqlite3_step(st) == SQLITE_ROW && ColumnText(st, 0) == "ok";
    sqlite3_finalize(st);
    return ok;
}

// ---- the file format, read by hand for what SQLite will no longer read ---------------

uint32_t Be(const std::vector<uint8_t>& b, size_t at, int bytes) {
    // Big-endian, as SQLite stores its numbers: bytes 0x10 0x00 give 4096. Nothing is
    // bounds-checked here, so callers must know that the bytes exist.
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// A SQLite varint at b[at], not past end; false when cut off.
bool Varint(const std::vector<uint8_t>& b, size_t& at, size_t end, uint64_t& out) {
    out = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end) return false;
        const uint8_t byte = b[at++];
        // The ninth byte has no continuation bit and gives all 8 bits: 8 * 7 + 8 = 64.
        if (i == 8) {
            out = (out << 8) | byte;
            return true;
        }
        // Seven bits a byte, high part first: 0x81 0x00 gives (1 << 7) | 0 = 128.
        out = (out << 7) | (byte & 0x7f);
        if (!(byte & 0x80)) return true;
    }
    return true;
}

// A record of our table: (key text, value int or text). False for anything else.
bool ParseRecord(const std::vector<uint8_t>& p, std::string& key, Value& value) {
    size_t at = 0;
    uint64_t headerSize = 0, keyType = 0, valueType = 0;
    if (!Varint(p, at, p.size(), headerSize) || headerSize > p.size()) return false;
    // The header size counts its own varint, so ending exactly on it proves that the record has
    // two columns, no more and no fewer.
    if (!Varint(p, at, headerSize, keyType) || !Varint(p, at, headerSize, valueType) || at != headerSize) return false;
    // Text has odd type codes from 13 up, with the length folded in: 19 means (19 - 13) / 2 = 3
    // bytes.
    if (keyType < 13 || keyType % 2 == 0) return false;
    const size_t keyLen = (keyType - 13) / 2;
    size_t body = headerSize;
    if (body + keyLen > p.size()) return false;
    key.assign(reinterpret_cast<const char*>(p.data() + body), keyLen);
    body += keyLen;
    // Indexed by type code; the widths are not regular, as code 5 means 6 bytes and code 6 means
    // 8.
    static constexpr int IntBytes[] = {0, 1, 2, 3, 4, 6, 8};
    if (valueType >= 1 && valueType <= 6) {
        const size_t n = static_cast<size_t>(IntBytes[valueType]);
        // The value must end exactly where the payload does. This also guarantees that p[body]
        // exists for the sign test below.
        if (body + n != p.size()) return false;
        // Starting from all ones extends the sign of a short integer: the single byte 0xFE becomes
        // -2, not 254.
        int64_t v = (p[body] & 0x80) ? -1 : 0;
        for (size_t i = 0; i < n; ++i) v = static_cast<int64_t>((static_cast<uint64_t>(v) << 8) | p[body + i]);
        if (v < INT_MIN || v > INT_MAX) return false;
        value = static_cast<int>(v);
        return true;
    }
    // Codes 8 and 9 stand for the constants 0 and 1 and take no bytes in the body.
    if (valueType == 8 || valueType == 9) {
        if (body != p.size()) return false;
        value = valueType == 8 ? 0 : 1;
        return true;
    }
    if (valueType >= 13 && valueType % 2 == 1) {
        const size_t n = (valueType - 13) / 2;
        if (body + n != p.size()) return false;
        value = std::string(reinterpret_cast<const char*>(p.data() + body), n);
        return true;
    }
    // Null, real and blob values end here, as ForEachRow also gives them no value.
    return false;
}

// The whole file in memory with its page geometry. The sizes keep their defaults when the header
// cannot be used. Page numbers start at 1, so PageStart needs a number that Has accepts.
struct RawFile {
    std::vector<uint8_t> bytes;
    uint32_t pageSize = 4096;
    uint32_t usable = 4096;
    uint32_t pages = 0;

    size_t PageStart(uint32_t pgno) const { return static_cast<size_t>(pgno - 1) * pageSize; }
    bool Has(uint32_t pgno) const { return pgno >= 1 && pgno <= pages; }
};

// Pages on the free list hold nothing live (and may hold stale cells).
std::set<uint32_t> FreePages(const RawFile& f) {
    std::set<uint32_t> free;
    if (f.bytes.size() < 100) return free;
    // Offset 32 of the file header names the first trunk page. Each trunk holds the next trunk's
    // number, a count, then that many free page numbers.
    uint32_t trunk = Be(f.bytes, 32, 4);
    // A trunk already in the set ends the walk, so a damaged chain that loops back cannot run
    // forever.
    for (int guard = 0; f.Has(trunk) && guard < 100000 && free.insert(trunk).second; ++guard) {
        const size_t at = f.PageStart(trunk);
        // A damaged count is cut to what fits on the page, (4096 - 8) / 4 = 1022 entries, which
        // keeps the reads below inside it.
        const uint32_t count = std::min<uint32_t>(Be(f.bytes, at + 4, 4), (f.usable - 8) / 4);
        for (uint32_t i = 0; i < count; ++i) free.insert(Be(f.bytes, at + 8 + 4 * i, 4));
        trunk = Be(f.bytes, at, 4);
    }
    return free;
}

// The payload of one index-tree cell at `at` on a page, overflow pages included.
bool CellPayload(const RawFile& f, size_t at, size_t pageEnd, std::vector<uint8_t>& out) {
    uint64_t size = 0;
    // The size cap of 16 MiB keeps a garbage length from driving a huge allocation.
    if (!Varint(f.bytes, at, pageEnd, size) || size > (1u << 24)) return false;
    const uint64_t u = f.usable;
    // SQLite's own split between page and overflow for index cells. With 4096 usable bytes
    // maxLocal is 1002 and minLocal 489. A payload of 5000 keeps 489 + 4511 % 4092 = 908 bytes
    // here, and the other 4092 fill one overflow page exactly. One of 2000 would keep 2000, which
    // is over the limit, so it keeps 489.
    const uint64_t maxLocal = (u - 12) * 64 / 255 - 23;
    const uint64_t minLocal = (u - 12) * 32 / 255 - 23;
    uint64_t local = size;
    if (size > maxLocal) {
        local = minLocal + (size - minLocal) % (u - 4);
        if (local > maxLocal) local = minLocal;
    }
    if (at + local > pageEnd) return false;
    out.assign(f.bytes.begin() + static_cast<std::ptrdiff_t>(at), f.bytes.begin() + static_cast<std::ptrdiff_t>(at + local));
    if (local == size) return true;
    if (at + local + 4 > pageEnd) return false;
    uint32_t next = Be(f.bytes, at + local, 4);
    std::set<uint32_t> seen;
    while (out.size() < size) {
        // A chain that ends early (page 0), leaves the file or visits a page twice makes the cell
        // unreadable.
        if (!f.Has(next) || !seen.insert(next).second) return false;
        const size_t page = f.PageStart(next);
        const size_t take = static_cast<size_t>(std::min<uint64_t>(size - out.size(), u - 4));
        out.insert(out.end(), f.bytes.begin() + static_cast<std::ptrdiff_t>(page + 4),
                   f.bytes.begin() + static_cast<std::ptrdiff_t>(page + 4 + take));
        next = Be(f.bytes, page, 4);
    }
    return true;
}

// Every record on one page of the table's tree; false when the page is not one (or
// not whole): a damaged page gives nothing rather than junk.
bool PageRecords(const RawFile& f, uint32_t pgno, std::vector<std::pair<std::string, Value>>& out) {
    out.clear();
    const size_t start = f.PageStart(pgno);
    // Page 1 starts with the 100-byte file header, yet its cell offsets still count from the start
    // of the page.
    const size_t header = start + (pgno == 1 ? 100 : 0);
    const size_t end = start + f.usable;
    const uint8_t type = f.bytes[header];
    if (type != 2 && type != 10) return false;  // index interior / leaf: our WITHOUT ROWID table
    // Interior pages have 4 more header bytes for the right-most child. Their cells must be read
    // too: in an index tree they hold records that no leaf repeats.
    const size_t headerSize = type == 2 ? 12 : 8;
    const uint32_t cells = Be(f.bytes, header + 3, 2);
    if (header + headerSize + 2 * cells > end) return false;
    std::vector<uint8_t> payload;
    for (uint32_t i = 0; i < cells; ++i) {
        size_t at = start + Be(f.bytes, header + headerSize + 2 * i, 2);
        // A cell can only lie behind the pointer array; an offset into the header or the array
        // marks the page as damaged.
        if (at < header + headerSize + 2 * cells || at >= end) return false;
        if (type == 2) at += 4;  // the left child's page number
        std::string key;
        Value value;
        // One bad cell rejects the page. Records already in out are then leftovers, so callers
        // must not use them after false.
        if (!CellPayload(f, at, end, payload) || !ParseRecord(payload, key, value)) return false;
        out.emplace_back(std::move(key), std::move(value));
    }
    return true;
}

// Adds to s the records found on whole pages whose keys are not in fromSql. Only the database file
// itself is read, not a log beside it.
void ScanPages(const std::filesystem::path& file, Salvage& s, const Records& fromSql) {
    RawFile f;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return;
        f.bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (f.bytes.size() >= 100) {
        uint32_t size = Be(f.bytes, 16, 2);
        // 65536 does not fit in the two-byte field, so the format stores it as 1.
        if (size == 1) size = 65536;
        // A header too damaged to tell: the size the store always makes.
        if (size >= 512 && size <= 65536 && (size & (size - 1)) == 0) {
            f.pageSize = size;
            // Byte 20 is the space reserved at the end of each page: 4096 with 32 reserved leaves
            // 4064. The cap keeps at least 480 usable bytes, so the size arithmetic in CellPayload
            // cannot go below zero.
            f.usable = size - std::min<uint32_t>(f.bytes[20], size - 480);
        }
    }
    f.pages = static_cast<uint32_t>(f.bytes.size() / f.pageSize);  // a cut-off last page is gone
    const std::set<uint32_t> free = FreePages(f);
    std::map<std::string, Value, std::less<>> found;
    std::set<std::string, std::less<>> clashing;
    std::vector<std::pair<std::string, Value>> records;
    for (uint32_t pgno = 1; pgno <= f.pages; ++pgno) {
        if (free.count(pgno) || !PageRecords(f, pgno, records)) continue;
        for (auto& [key, value] : records) {
            // The first value found stays. If page 3 says 1 and page 7 says 2 for one key, the key
            // is marked as clashing and goes to unsure with 1.
            auto [it, added] = found.emplace(key, value);
            if (!added && it->second != value) clashing.insert(key);
        }
    }
    for (auto& [key, value] : found) {
        // A value read through SQL wins over anything found on the pages.
        if (fromSql.count(key)) continue;
        (clashing.count(key) ? s.unsure : s.sure).insert_or_assign(key, std::move(value));
    }
}

}  // namespace

std::string Uri(const std::filesystem::path& path, std::string_view query) { return SqliteUri(path, std::string(query)); }

bool IsDamage(int rc) { return IsSqliteDamage(rc); }

// Hands each row to onRow as it is read, so rows before an error have already been delivered; the
// salvage relies on that. A value that is neither an int in range nor text arrives without a
// value, with the reason in why.
int ForEachRow(sqlite3* db, const std::function<void(Row&&)>& onRow, std::string& error) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT key, value FROM prefs", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return sqlite3_extended_errcode(db);
    }
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Row row;
        row.key = ColumnText(st, 0);
        switch (sqlite3_column_type(st, 1)) {
            case SQLITE_INTEGER: {
                const sqlite3_int64 v = sqlite3_column_int64(st, 1);
                if (v >= INT_MIN && v <= INT_MAX)
                    row.value = static_cast<int>(v);
                else
                    row.why = "the int " + std::to_string(v) + " is out of range";
                break;
            }
            case SQLITE_TEXT: row.value = ColumnText(st, 1); break;
            case SQLITE_FLOAT: row.why = "a real number (" + std::to_string(sqlite3_column_double(st, 1)) + ")"; break;
            case SQLITE_BLOB: row.why = "a blob of " + std::to_string(sqlite3_column_bytes(st, 1)) + " bytes"; break;
            default: row.why = "null"; break;
        }
        onRow(std::move(row));
    }
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
    // The code is taken before the statement is finalized, while it still belongs to the failed
    // step.
    rc = rc == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
    sqlite3_finalize(st);
    return rc;
}

sqlite3* OpenForReading(const std::filesystem::path& file, std::string& error) {
    return OpenSqliteForReading(file, error);
}

// Rows without a usable value are left out. On an error after the check, out may still hold the
// rows read before it.
int ReadAll(const std::filesystem::path& file, Records& out, std::string& error) {
    out.clear();
    sqlite3* db = OpenForReading(file, error);
    if (!db) return SQLITE_CANTOPEN;
    int rc = QuickCheckOk(db) ? SQLITE_OK : SQLITE_CORRUPT;
    if (rc != SQLITE_OK) error = "integrity check failed";
    if (rc == SQLITE_OK) {
        rc = ForEachRow(
            db, [&](Row&& row) { if (row.value) out.insert_or_assign(std::move(row.key), std::move(*row.value)); }, error);
        // A store that never got its table is an empty one; a table of another shape
        // is not ours any more.
        if ((rc & 0xff) == SQLITE_ERROR) rc = error.find("no such table") != std::string::npos ? SQLITE_OK : SQLITE_CORRUPT;
    }
    sqlite3_close(db);
    return rc;
}

Salvage SalvageRecords(const std::filesystem::path& file) {
    Salvage s;
    std::string error;
    if (sqlite3* db = OpenForReading(file, error)) {
        ForEachRow(db, [&](Row&& row) { if (row.value) s.sure.insert_or_assign(std::move(row.key), std::move(*row.value)); },
                   error);
        sqlite3_close(db);
    }
    // s.sure is passed as both the target and the filter. It grows during the scan, which does no
    // harm because each found key is visited once.
    ScanPages(file, s, s.sure);
    return s;
}

bool WriteBackup(sqlite3* db, const std::filesystem::path& backupFile, std::string& error) {
    std::filesystem::path fresh = backupFile;
    fresh += "-new";
    std::error_code ec;
    // A leftover of an interrupted backup must not become the base of this one.
    std::filesystem::remove(fresh, ec);
    sqlite3* out = nullptr;
    bool ok = sqlite3_open_v2(fresh.c_str(), &out, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    // A file nobody reads until it is whole and renamed: no journal, no syncs while it
    // is written, one fsync before the rename. Keeps the folding thread's pauses short.
    ok = ok && sqlite3_exec(out, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_backup* b = sqlite3_backup_init(out, "main", db, "main");
        ok = b && sqlite3_backup_step(b, -1) == SQLITE_DONE;
        // Finish comes first in the expression so that it runs even after a failed step; the
        // trailing ok keeps that earlier failure.
        ok = sqlite3_backup_finish(b) == SQLITE_OK && ok;
        // A plain file that reads on its own anywhere (no WAL beside it), and whole.
        ok = ok && sqlite3_exec(out, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
        ok = ok && QuickCheckOk(out);
    }
    // The message belongs to the connection and has to be copied before the close.
    if (!ok) error = out ? sqlite3_errmsg(out) : "out of memory";
    sqlite3_close(out);
    if (ok) {
        // The data must be on disk before the rename, or a crash could leave the backup's name on
        // a file with missing contents.
        const int fd = open(fresh.c_str(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && fsync(fd) == 0;
        if (fd >= 0) close(fd);
        if (!ok) error = std::string("fsync: ") + std::strerror(errno);
    }
    if (ok) {
        // Both names are in one folder, so the rename replaces the old backup in one step; any
        // failure before it leaves that backup as it was.
        std::filesystem::rename(fresh, backupFile, ec);
        if (ec) error = ec.message();
        ok = !ec;
    }
    if (!ok) std::filesystem::remove(fresh, ec);
    return ok;
}

}  // namespace engine::prefs_files
