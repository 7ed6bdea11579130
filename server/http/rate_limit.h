#pragma once
// Token buckets per key (a player id, an address): `burst` requests at once, refilled
// at `perSecond`. Idle buckets are forgotten, so memory follows the active clients.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ftserver {

class RateLimiter {
public:
    RateLimiter(double perSecond, double burst) : _rate(perSecond), _burst(burst) {}
    /// Takes one token; false when the key has none left (answer 429).
    bool Allow(const std::string& key);
    /// 0 disables the limit.
    bool enabled() const { return _rate > 0; }

private:
    using Clock = std::chrono::steady_clock;
    struct Bucket {
        double tokens;
        Clock::time_point last;
    };
    double _rate, _burst;
    std::mutex _mutex;
    std::unordered_map<std::string, Bucket> _buckets;
    Clock::time_point _lastSweep = Clock::now();
};

}  // namespace ftserver
