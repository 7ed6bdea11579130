#pragma once
// The client's two counters: play time per session (a session record on every game
// stop) and running sums of resource flows (one record per key at each flush). Each is
// a service of its application (app.Get<T>()), so two applications count apart.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

#include "engine/core/application.h"
#include "engine/core/event.h"
#include "game/analytics/dwh_records.h"

namespace analytics {

class PlayTimeCounter final : public engine::Subsystem {
public:
    static constexpr const char* TotalTimeKey = "USER_TOTAL_TIME";
    explicit PlayTimeCounter(engine::Application& app) : Subsystem(app) {}

    /// Seconds (engine clock) when the current stretch of play began.
    int64_t startTime = 0;
    int64_t SessionStartTime = 0;

    /// Starts counting and follows the client's game-stop and game-continue events.
    void Init();
    /// A session record of the time since startTime, queued at once.
    void SaveTotalTime();
    void Shutdown();

private:
    engine::SubscriptionId _stop = 0, _continue = 0;
};

class ResourceCounter final : public engine::Subsystem {
public:
    struct Key {
        FlowType flowType = FlowType::Source;
        std::string itemType, itemId, currency;
        // Not tuple's <=>: libc++ 13 (the web build's) has none.
        bool operator<(const Key& o) const {
            return std::tie(flowType, itemType, itemId, currency) < std::tie(o.flowType, o.itemType, o.itemId, o.currency);
        }
        bool operator==(const Key&) const = default;
    };

    explicit ResourceCounter(engine::Application& app) : Subsystem(app) {}

    /// Adds amount to the running sum of its key (any thread).
    void Summarize(FlowType flowType, std::string_view itemType, std::string_view itemId, std::string_view currency,
                   int64_t amount);
    /// One resource record per key with its sum, all stamped with the flush time.
    void FlushCountMap();
    size_t Size() const;
    void Clear();

private:
    mutable std::mutex _mutex;
    std::map<Key, int64_t> _countMap;
};

}  // namespace analytics
