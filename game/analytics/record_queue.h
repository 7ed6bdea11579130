#pragma once
// The analytics outbox: every record is committed to a SQLite file of its own
// ("analytics.db" beside the saves) the moment it is made, then sent in batches by a
// thread of its own, with retries and back-off while the service is down or answers
// with anything but an acknowledgement. A record leaves the file only once the service
// listed its "eventId" as stored (or as refused for good) in a 200 answer; any other
// answer keeps it. The service deduplicates on that id, so a batch sent again after a
// crash or a lost answer is stored once. The file is bounded: past maxQueued records
// the oldest are dropped first, and counted.
//
// Enqueue and the key-value calls are main-thread calls; delivery never runs on it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace analytics {

struct DeliverySettings {
    std::string baseUrl;  // the analytics service; the record's path is appended
    size_t batchSize = 50;
    int timeoutMs = 5000;  // one attempt
    double firstBackoffSeconds = 1, maxBackoffSeconds = 60;
};

/// What one answer of the service acknowledges of a batch. `kind` is empty when it is
/// an acknowledgement, else why it is not ("HTTP 404", "HTTP 200 without an
/// acknowledgement", ...): one log line per kind.
struct Acknowledgement {
    std::set<std::string> stored;
    std::map<std::string, std::string> refused;  // eventId -> the service's reason
    std::string kind;
};
Acknowledgement ReadAcknowledgement(long status, const std::string& answer, const std::vector<std::string>& sent);

class RecordQueue {
public:
    static constexpr const char* FileName = "analytics.db";
    static constexpr size_t DefaultMaxQueued = 20000;

    RecordQueue();
    ~RecordQueue();  // stops delivery; what is queued stays in the file
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;

    /// Opens (or creates) dir/analytics.db through engine::OpenSqliteFile. A file that
    /// reads but cannot be written (read-only, full disk) is kept as it is: its records
    /// are counted and stay for a later run, Enqueue returns false and nothing is sent.
    /// A damaged one is set aside and what it still holds starts the fresh queue.
    /// False (and why) when no file can be used: the queue then keeps nothing.
    bool Open(const std::filesystem::path& dir, std::string& error);
    bool IsOpen() const { return _db != nullptr; }
    bool IsWritable() const { return _db != nullptr && !_readOnly; }
    void set_maxQueued(size_t n) { _maxQueued = n; }

    /// Commits one record (its "eventId" is added here) for `path`. False when it
    /// could not be stored (logged once per failure run).
    bool Enqueue(std::string_view path, nlohmann::json record);
    /// An event id as the queue makes them (32 hex digits).
    std::string NewEventId();

    // The client's own keys, in the same file.
    std::optional<std::string> Get(std::string_view key) const;
    void Set(std::string_view key, std::string_view value);

    /// The Authorization header for the service from now on ("Bearer <session token>" of
    /// the player signed in there; empty: none). The service refuses records without a
    /// session (401): they stay queued until one is set. Any thread.
    void SetAuthorization(std::string header);

    /// Starts the sending thread (once); Nudge() wakes it for a fresh record.
    void StartDelivery(DeliverySettings settings);
    void StopDelivery();
    void Nudge();

    /// Called on the delivery thread after every answer (path, HTTP status, 0 when
    /// none came). Set before StartDelivery.
    using AnswerListener = std::function<void(const std::string& path, long status)>;
    void SetAnswerListener(AnswerListener listener) { _answerListener = std::move(listener); }

    size_t queued() const { return _queued.load(); }
    uint64_t dropped() const { return _dropped.load(); }
    uint64_t delivered() const { return _delivered.load(); }
    uint64_t failedAttempts() const { return _failedAttempts.load(); }
    /// The wait before the next attempt after the last failure (0 when none failed).
    double currentBackoffSeconds() const { return _backoff.load(); }

private:
    void Run(DeliverySettings settings);
    bool Commit(std::string_view path, const std::string& eventId, const std::string& body);

    sqlite3* _db = nullptr;
    sqlite3_stmt* _insert = nullptr;
    std::filesystem::path _file;
    size_t _maxQueued = DefaultMaxQueued;
    bool _failing = false;
    bool _readOnly = false;  // a healthy file that cannot be written now (read-only, full disk)
    uint64_t _idCounter = 0;
    uint64_t _idSalt[2] = {0, 0};

    std::atomic<size_t> _queued{0};
    std::atomic<uint64_t> _dropped{0}, _delivered{0}, _failedAttempts{0};
    std::atomic<double> _backoff{0};

    std::mutex _mutex;
    std::string _authorization;  // under _mutex
    uint64_t _authorizationChanges = 0;  // under _mutex: a new session ends every back-off
    std::condition_variable _wake;
    bool _nudged = false;
    std::atomic<bool> _stop{false};
    std::thread _worker;
    AnswerListener _answerListener;
};

}  // namespace analytics
