#pragma once
// The client's two counters: play time per session (a session record on every game
// stop) and running sums of resource flows (one record per key at each flush).
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

#include "engine/core/event.h"
#include "game/analytics/dwh_records.h"

namespace analytics {

class PlayTimeCounter {
public:
    static constexpr const char* TotalTimeKey = "USER_TOTAL_TIME";
    /// Seconds (engine clock) when the current stretch of play began.
    static inline int64_t startTime = 0;
    static inline int64_t SessionStartTime = 0;

    /// Starts counting and follows the client's game-stop and game-continue events.
    static void Init();
    /// A session record of the time since startTime, queued at once.
    static void SaveTotalTime();
    static void Shutdown();

private:
    static inline engine::SubscriptionId s_stop = 0, s_continue = 0;
};

class ResourceCounter {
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

    /// Adds amount to the running sum of its key (any thread).
    static void Summarize(FlowType flowType, std::string_view itemType, std::string_view itemId,
                          std::string_view currency, int64_t amount);
    /// One resource record per key with its sum, all stamped with the flush time.
    static void FlushCountMap();
    static size_t Size();
    static void Clear();

private:
    static inline std::mutex s_mutex;
    static inline std::map<Key, int64_t> countMap;
};

}  // namespace analytics
