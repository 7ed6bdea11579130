#pragma once
// The one source of "now" and "today". Everything that reads the wall clock goes
// through Clock, so tests install a TestClock and walk across midnight, week ends and
// time-zone changes.
//
// Local days are day numbers (days since 1970-01-01 in local time): they compare and
// subtract like ints. Weeks run Monday to Sunday. File times are Windows file times:
// int64, 100 ns units since 1601-01-01 00:00 UTC.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

using Instant = std::chrono::system_clock::time_point;

/// A UTC instant and the local time zone's offset from UTC at that instant.
struct ClockReading {
    Instant utc;
    std::chrono::seconds utcOffset{0};
};

/// A local calendar day.
struct LocalDay {
    int32_t dayNumber = 0;  // days since 1970-01-01

    std::chrono::year_month_day Ymd() const;
    /// 0 = Monday ... 6 = Sunday.
    int DayOfWeek() const;
    constexpr auto operator<=>(const LocalDay&) const = default;

    static LocalDay FromYmd(int year, unsigned month, unsigned day);
};

class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual ClockReading Now() const = 0;
};

class Clock {
public:
    static ClockReading Now();
    static Instant UtcNow() { return Now().utc; }
    /// The local calendar day now.
    static LocalDay Today();

    /// Replaces the clock; null restores the system clock. The source must outlive its
    /// installation (ScopedTestClock does this for tests).
    static void SetSource(const ClockSource* source);
};

/// The system clock and the system's time zone.
class SystemClock final : public ClockSource {
public:
    ClockReading Now() const override;
};

/// A clock that moves only when told.
class TestClock final : public ClockSource {
public:
    explicit TestClock(Instant start = {}, std::chrono::seconds utcOffset = {}) : _now(start), _offset(utcOffset) {}
    ClockReading Now() const override { return {_now, _offset}; }
    void Set(Instant utc) { _now = utc; }
    void Advance(std::chrono::system_clock::duration by) { _now += by; }
    void SetUtcOffset(std::chrono::seconds offset) { _offset = offset; }

private:
    Instant _now;
    std::chrono::seconds _offset;
};

/// Installs a TestClock for its lifetime.
class ScopedTestClock {
public:
    explicit ScopedTestClock(Instant start = {}, std::chrono::seconds utcOffset = {}) : clock(start, utcOffset) {
        Clock::SetSource(&clock);
    }
    ~ScopedTestClock() { Clock::SetSource(nullptr); }
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;
    TestClock clock;
};

/// The local day of an instant under a UTC offset.
LocalDay LocalDayOf(Instant utc, std::chrono::seconds utcOffset);
inline LocalDay LocalDayOf(const ClockReading& r) { return LocalDayOf(r.utc, r.utcOffset); }
/// The Monday of the day's Monday-to-Sunday week.
LocalDay WeekStart(LocalDay day);
/// to - from in days (negative when to is earlier).
inline int32_t DaysBetween(LocalDay from, LocalDay to) { return to.dayNumber - from.dayNumber; }

/// An instant from UTC calendar fields (tests, fixtures).
Instant UtcInstant(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0);

// Windows file times.
inline constexpr int64_t FileTimeUnixEpoch = 116444736000000000;  // 1970-01-01 in file time
int64_t ToFileTime(Instant utc);
Instant FromFileTime(int64_t fileTime);
/// Decimal text, as stored.
std::string FileTimeToText(int64_t fileTime);
/// The whole text must be a decimal int64 (an optional leading '-'); nullopt otherwise.
std::optional<int64_t> ParseFileTime(std::string_view text);

}  // namespace engine
