#pragma once
// The service's "now". Board periods and session expiry read it, so tests walk across
// midnight and week ends with a ManualClock.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace ftserver {

class ServiceClock {
public:
    virtual ~ServiceClock() = default;
    /// Milliseconds since 1970-01-01 UTC.
    virtual int64_t NowMs() const = 0;
};

class SystemServiceClock final : public ServiceClock {
public:
    int64_t NowMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

/// Moves only when told; safe to move from a test while server threads read it.
class ManualClock final : public ServiceClock {
public:
    explicit ManualClock(int64_t startMs = 0) : _now(startMs) {}
    int64_t NowMs() const override { return _now.load(); }
    void SetMs(int64_t ms) { _now.store(ms); }
    void AdvanceMs(int64_t ms) { _now.fetch_add(ms); }

private:
    std::atomic<int64_t> _now;
};

}  // namespace ftserver
