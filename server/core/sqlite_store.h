#pragma once
// The embedded store: one SQLite file ("leaderboard.db" in the data folder), WAL, each
// write its own committed transaction, so an acknowledged submit survives the process
// being killed. One process owns the file (a lock file next to it says so).
//
// Own-rank queries never count rows: each board period keeps an order-statistic tree
// in memory (rank in O(log n)), built from the file the first time that period is
// used. The file stays the only truth; the trees are an index of it.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/core/store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ftserver {

class SqliteStore final : public Store {
public:
    static constexpr const char* FileName = "leaderboard.db";
    /// The file layout this server writes (PRAGMA user_version); older files are
    /// migrated when opened, newer ones refused.
    static constexpr int SchemaVersion = 3;

    /// A damaged file: refused and left for the operator (the standalone server), or
    /// set aside with what it still holds copied into a fresh one (inside the game).
    enum class OnDamage { Refuse, SetAside };
    /// Opens or creates dir/leaderboard.db through engine::OpenSqliteFile (a file that
    /// reads but cannot be written is opened read-only: reads work, writes throw);
    /// throws StoreUnavailable when no file can be used, or when another process holds it.
    explicit SqliteStore(const std::filesystem::path& dir, OnDamage onDamage = OnDamage::Refuse);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    const char* Kind() const override { return "sqlite"; }
    void CreatePlayer(const PlayerRecord& player) override;
    std::optional<PlayerRecord> FindPlayer(const std::string& id) override;
    void SetPlayerName(const std::string& id, const std::string& name) override;
    void SetPlayerExpiry(const std::string& id, int64_t expiresMs) override;
    void SetPlayerSecrets(const std::string& id, const std::string& tokenHash, const std::string& deviceHash,
                          int64_t expiresMs) override;
    StoredEntry Submit(const std::string& boardKey, const std::string& playerId, int64_t rankKey,
                       const Metadata& metadata) override;
    StoredPage Top(const std::string& boardKey, int64_t offset, int64_t limit) override;
    std::optional<StoredEntry> Own(const std::string& boardKey, const std::string& playerId) override;
    std::vector<std::string> BoardKeys() override;
    void DropBoard(const std::string& boardKey) override;
    StoreStats Stats() override;
    bool Healthy() override { return _db != nullptr; }
    bool SetBanned(const std::string& id, bool banned, int64_t atMs) override;
    bool ImportEntry(const std::string& boardKey, const std::string& playerId, int64_t rankKey,
                     const Metadata& metadata) override;
    bool DeleteEntry(const std::string& boardKey, const std::string& playerId) override;
    bool ErasePlayer(const std::string& id) override;
    int64_t PrunePlayers(int64_t expiresBeforeMs) override;
    std::vector<PlayerSummary> ListPlayers(PlayerOrder order, int64_t limit) override;
    /// What opening found, for the owner's log: read only, or damaged and set aside.
    /// Empty when the file opened for writing as it was.
    const std::string& OpenNote() const { return _openNote; }
    bool Probe(std::string& cause) override;
    /// The version the file had before this open migrated it; -1 when nothing ran.
    int MigratedFrom() const { return _migratedFrom; }

    /// Bulk load for benchmarks: n players with the given rank keys on one board, in
    /// one transaction.
    void BulkLoad(const std::string& boardKey, const std::vector<int64_t>& rankKeys);
    /// A COUNT(*) own rank through the index, for comparison in benchmarks.
    int64_t CountedRank(const std::string& boardKey, const std::string& playerId);

private:
    struct Ranks;
    sqlite3_stmt* Prepare(const char* sql);
    void Exec(const char* sql);
    bool HasColumn(const char* table, const char* column);
    int SchemaVersionOfFile();
    void Migrate(bool writable);
    [[noreturn]] void Fail(const char* what);
    int64_t BoardRow(const std::string& key, bool create);
    int64_t PlayerRow(const std::string& id);
    Ranks& RanksOf(int64_t boardRow);
    StoredEntry LoadEntry(int64_t boardRow, int64_t playerRow);
    StoredEntry Keep(const std::string& boardKey, const std::string& playerId, int64_t rankKey, const Metadata& metadata,
                     bool asPost);
    bool PlayerBanned(int64_t playerRow);
    void EraseRow(int64_t playerRow);
    void RecordJump(int64_t playerRow, const std::string& boardKey, int64_t rankKey, int64_t oldKey);
    template <class F>
    void InTransaction(F&& f);

    std::mutex _mutex;
    sqlite3* _db = nullptr;
    int _lockFd = -1;
    std::string _openNote;
    int _migratedFrom = -1;
    std::map<std::string, sqlite3_stmt*> _statements;
    std::map<int64_t, std::unique_ptr<Ranks>> _ranks;
};

}  // namespace ftserver
