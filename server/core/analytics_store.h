#pragma once
// The analytics endpoints' side of the service: records validated by kind, stored
// (in a SQLite file of their own, "analytics-events.db", or in the shared Redis)
// keyed by their eventId, so a batch sent twice is stored once; and remote
// configuration from an operator's file with A/B groups assigned stably per device.
#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;

namespace ftserver {

/// The record kinds by endpoint path ("/ads-log", ..., "/event-log").
const std::vector<std::string>& AnalyticsPaths();
/// Why a record of `path` is refused, or nullopt when it is valid.
std::optional<std::string> CheckAnalyticsRecord(std::string_view path, const nlohmann::json& record);

struct IngestResult {
    int accepted = 0, duplicates = 0;
    std::vector<std::pair<std::string, std::string>> rejected;  // eventId (or index), why
    std::vector<std::string> stored;  // eventIds held after the batch, new or duplicate
    int deferred = 0;                 // valid new records past the player's quota: neither stored nor rejected
    int64_t retryAfterMs = 0;         // when deferred: until the quota's hour ends
    std::string failure;              // when Ingest returns false: the store's cause (for the log)
};

/// Who sends a batch, when, and how much they may still add.
struct IngestContext {
    std::string playerId;
    int64_t nowMs = 0;
    int64_t quotaPerHour = 0;  // new records one player may add per clock hour; 0: no limit
};

/// What the periodic retention task removes (0: keep).
struct AnalyticsRetention {
    int64_t maxAgeMs = 0;
    int64_t maxBytes = 0;  // of record bodies; the oldest go first
};

/// Where analytics records are kept: AnalyticsStore (a SQLite file of a node's own) or
/// RedisAnalytics (the shared store, so a node keeps nothing). Both deduplicate on
/// eventId, count the per-player quota and prune by age and size.
class AnalyticsSink {
public:
    virtual ~AnalyticsSink() = default;
    virtual const char* Kind() const = 0;
    /// Stores the valid records of one batch at once. False when the store could not be
    /// written (nothing of the batch is stored then). Records past the quota are
    /// counted in `deferred` and stored by none of this batch's effects.
    virtual bool Ingest(std::string_view path, const std::vector<nlohmann::json>& records, const IngestContext& context,
                        IngestResult& result) = 0;
    /// Stored records of one kind (every kind when empty); -1 when the store does not answer.
    virtual int64_t Count(std::string_view path = {}) = 0;
    /// Bytes of stored record bodies (what --analytics-max-mb caps).
    virtual int64_t Bytes() = 0;
    /// The stored bodies of one kind, oldest first (tests, operators).
    virtual std::vector<nlohmann::json> Records(std::string_view path, size_t limit = 1000) = 0;
    /// Removes records older than the age, then the oldest while over the size; the
    /// records removed. Throws StoreUnavailable.
    virtual int64_t Prune(int64_t nowMs, const AnalyticsRetention& retention) = 0;
    /// Every record a player sent and their quota counts (an erased player; `nowMs` finds
    /// the quota hours still kept); how many records.
    virtual int64_t ErasePlayer(const std::string& playerId, int64_t nowMs) = 0;

    // Totals since start, for /metrics.
    std::map<std::string, std::array<uint64_t, 3>> Totals();  // path -> accepted, duplicates, rejected

protected:
    void AddTotals(std::string_view path, const IngestResult& r);

private:
    std::mutex _totalsMutex;
    std::map<std::string, std::array<uint64_t, 3>> _totals;
};

/// The eventId of a record, or "" when it has none (or it is not a text).
std::string EventIdOf(const nlohmann::json& record);

class AnalyticsStore final : public AnalyticsSink {
public:
    static constexpr const char* FileName = "analytics-events.db";
    /// Opens dataDir/analytics-events.db through engine::OpenSqliteFile (read-only when
    /// it reads but cannot be written: Ingest then fails); throws StoreUnavailable when
    /// no file can be used. setAsideDamage: a damaged file is set aside and salvaged
    /// (inside the game) rather than refused (the standalone server's operator decides).
    /// cacheKiB: the most page cache the file's connection keeps; 0 keeps SQLite's
    /// default (about 2 MB). The game's built-in service, which only appends what one
    /// player sends, keeps a small one: the game's memory then stays flat as the file
    /// grows over hours of play.
    explicit AnalyticsStore(const std::filesystem::path& dataDir, bool setAsideDamage = false, int cacheKiB = 0);
    /// What opening found (read only, or damaged and set aside); empty when all was well.
    const std::string& OpenNote() const { return _openNote; }
    ~AnalyticsStore() override;
    AnalyticsStore(const AnalyticsStore&) = delete;
    AnalyticsStore& operator=(const AnalyticsStore&) = delete;

    const char* Kind() const override { return "sqlite"; }
    bool Ingest(std::string_view path, const std::vector<nlohmann::json>& records, const IngestContext& context,
                IngestResult& result) override;
    int64_t Count(std::string_view path = {}) override;
    int64_t Bytes() override;
    std::vector<nlohmann::json> Records(std::string_view path, size_t limit = 1000) override;
    int64_t Prune(int64_t nowMs, const AnalyticsRetention& retention) override;
    int64_t ErasePlayer(const std::string& playerId, int64_t nowMs) override;
    /// Bytes the connection's page cache holds now (memory diagnostics).
    int64_t CacheBytes();

private:
    std::mutex _mutex;
    sqlite3* _db = nullptr;
    int64_t _bytes = 0;  // of bodies, kept as records come and go (one process owns the file)
    std::string _openNote;
};

/// Values served by the configuration endpoint, from the operator's JSON file:
///   {"configs": {"name": "value", ...},
///    "abTests": [{"name": "test", "groups": [{"name": "A", "weight": 50,
///                                             "configs": {"name": "value"}}, ...]}]}
class RemoteConfigFile {
public:
    /// Empty configuration (every answer has no values).
    RemoteConfigFile() = default;
    /// Null and why when the file is missing or not of this form.
    static std::optional<RemoteConfigFile> Load(const std::filesystem::path& file, std::string& error);
    static std::optional<RemoteConfigFile> Parse(std::string_view text, std::string& error);
    /// The answer for one device: every base value, the device's group's values over
    /// them (tagged with the test), and the test and group it is in.
    nlohmann::json Answer(std::string_view deviceId) const;

private:
    struct Group {
        std::string name;
        uint32_t weight = 0;
        std::vector<std::pair<std::string, std::string>> configs;
    };
    struct Test {
        std::string name;
        std::vector<Group> groups;
    };
    std::vector<std::pair<std::string, std::string>> _configs;
    std::vector<Test> _tests;
};

}  // namespace ftserver
