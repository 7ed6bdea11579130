#pragma once
// Inside the preferences store: reading store files that the store cannot (or must
// not) open for writing, and getting back what a damaged one still holds.
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace engine::prefs_files {

using Value = std::variant<int, std::string>;
using Records = std::map<std::string, Value, std::less<>>;

/// The SQLite file name of path as a URI with the given query ("mode=ro").
std::string Uri(const std::filesystem::path& path, std::string_view query);

/// True when rc (an extended result code) says the file is damaged, not merely out of
/// reach (read-only, full, locked, missing).
bool IsDamage(int rc);

/// One row of the table as SQLite gives it. A value the store cannot hold (a real, a
/// blob, a null, an int outside 32 bits) comes with value unset and why set.
struct Row {
    std::string key;
    std::optional<Value> value;
    std::string why;
};

/// Calls onRow for every row of the prefs table, in key order, until the end or the
/// first error. Returns SQLITE_OK at the end, else the error (message in error).
int ForEachRow(sqlite3* db, const std::function<void(Row&&)>& onRow, std::string& error);

/// Opens the file without ever writing to it or beside it: read-only, and where even
/// that needs a write (a read-only folder, a full disk), as immutable. Null on failure.
sqlite3* OpenForReading(const std::filesystem::path& file, std::string& error);

/// Every readable record of a healthy store file, read without writing anything.
/// Returns SQLITE_OK, else the failing code (damage shows as IsDamage).
int ReadAll(const std::filesystem::path& file, Records& out, std::string& error);

/// What a damaged store still holds: the rows SQLite reads in key order up to the
/// first bad page, then the cells of every other page of the table read straight
/// from the file. A key found on two pages with different values is in unsure.
struct Salvage {
    Records sure;
    Records unsure;
};
Salvage SalvageRecords(const std::filesystem::path& file);

/// Writes a checked copy of the database open on db to backupFile (through a new
/// file renamed over the old one, so a backup is never half written).
bool WriteBackup(sqlite3* db, const std::filesystem::path& backupFile, std::string& error);

}  // namespace engine::prefs_files
