/*
 * Takes one token per call from the key's bucket, refilling it from the time passed since its last
 * use, with one mutex over all buckets.
 */
#include "server/http/rate_limit.h"

#include <algorithm>

namespace ftserver {

bool RateLimiter::Allow(const std::string& key) {
    if (!enabled()) return true;
    auto now = Clock::now();
    std::lock_guard lock(_mutex);
    if (now - _lastSweep > std::chrono::seconds(60)) {
        // A bucket idle long enough to be full again carries no information.
        double fullAfter = _burst / _rate;
        for (auto it = _buckets.begin(); it != _buckets.end();)
            it = std::chrono::duration<double>(now - it->second.last).count() > fullAfter ? _buckets.erase(it) : std::next(it);
        _lastSweep = now;
    }
    auto [it, fresh] = _buckets.try_emplace(key, Bucket{_burst, now});
    Bucket& b = it->second;
    if (!fresh) {
        // Refills before spending, capped at the burst: at 10 per second, 0.5 s adds 5 tokens. A
        // refused call keeps its refill too.
        b.tokens = std::min(_burst, b.tokens + std::chrono::duration<double>(now - b.last).count() * _rate);
        b.last = now;
    }
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

}  // namespace ftserver
