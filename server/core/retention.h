#pragma once
// What the service forgets, and when: players not seen for a while, analytics records
// past an age, and the oldest records while the analytics store is over its size; and,
// whatever is kept, quota hours that are over and deduplication ids past their time.
// RunOnce does one pass on the service's clock (tests move a ManualClock and call it);
// Start runs it every interval on a thread of its own.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "server/core/analytics_store.h"
#include "server/core/clock.h"

namespace ftserver {

struct RetentionConfig {
    int64_t playersNotSeenMs = 0;  // 0: players are kept
    AnalyticsRetention analytics;  // 0s: records are kept
    int64_t sessionTtlMs = 0;      // how long a sign-in's session lasts (a player's last sign-in is its end less this)
    int64_t intervalMs = 10 * 60 * 1000;
    bool any() const { return playersNotSeenMs > 0 || analytics.maxAgeMs > 0 || analytics.maxBytes > 0; }
};

struct RetentionPass {
    int64_t players = 0, records = 0;
    std::string error;  // the store's cause when a part failed (the others still ran)
};

class RetentionTask {
public:
    /// Removes players whose session ended before the time given; returns how many.
    using PlayerPruner = std::function<int64_t(int64_t expiresBeforeMs)>;
    /// `analytics` may be null (no records kept by this server); `players` may be empty
    /// when players are kept.
    RetentionTask(PlayerPruner players, AnalyticsSink* analytics, const ServiceClock& clock, RetentionConfig config,
                  std::function<void(const RetentionPass&)> report = {});
    ~RetentionTask();
    RetentionTask(const RetentionTask&) = delete;
    RetentionTask& operator=(const RetentionTask&) = delete;

    RetentionPass RunOnce();
    void Start();
    void Stop();

private:
    PlayerPruner _players;
    AnalyticsSink* _analytics;
    const ServiceClock& _clock;
    RetentionConfig _config;
    std::function<void(const RetentionPass&)> _report;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stop = false;
    std::thread _thread;
};

}  // namespace ftserver
