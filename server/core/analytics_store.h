#pragma once
// The analytics endpoints' side of the service: records validated by kind, stored in
// a SQLite file of their own ("analytics-events.db") keyed by their eventId, so a
// batch sent twice is stored once; and remote configuration from an operator's file
// with A/B groups assigned stably per device.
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
};

class AnalyticsStore {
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
    ~AnalyticsStore();
    AnalyticsStore(const AnalyticsStore&) = delete;
    AnalyticsStore& operator=(const AnalyticsStore&) = delete;

    /// Stores the valid records of one batch in one transaction. False when the file
    /// could not be written (nothing of the batch is stored then).
    bool Ingest(std::string_view path, const std::vector<nlohmann::json>& records, IngestResult& result);
    /// Bytes the connection's page cache holds now (memory diagnostics).
    int64_t CacheBytes();
    /// Stored records of one kind (every kind when empty).
    int64_t Count(std::string_view path = {});
    /// The stored bodies of one kind, oldest first (tests, operators).
    std::vector<nlohmann::json> Records(std::string_view path, size_t limit = 1000);

    // Totals since start, for /metrics.
    std::map<std::string, std::array<uint64_t, 3>> Totals();  // path -> accepted, duplicates, rejected

private:
    std::mutex _mutex;
    sqlite3* _db = nullptr;
    std::map<std::string, std::array<uint64_t, 3>> _totals;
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
