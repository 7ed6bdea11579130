/*
 * Supplies the current time and converts between instants, local day numbers and Windows file
 * times. Clock::Now asks the installed source, and Today shifts that reading by its own UTC offset
 * before cutting it to a day, so replacing the source moves both. Local days pass through sys_days
 * as if they were UTC days.
 */
#include "engine/platform/clock.h"

#include <charconv>
#include <ctime>

namespace engine {
namespace {
using namespace std::chrono;
using FileTicks = duration<int64_t, std::ratio<1, 10'000'000>>;

const SystemClock& DefaultSource() {
    static const SystemClock source;
    return source;
}
// A function-local static, so the clock already works during another file's static initialisation.
const ClockSource*& Source() {
    static const ClockSource* source = &DefaultSource();
    return source;
}
}  // namespace

ClockReading SystemClock::Now() const {
    Instant now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    // Fills in the offset in force at this instant, daylight saving included.
    localtime_r(&t, &local);
    return {now, seconds(local.tm_gmtoff)};
}

ClockReading Clock::Now() { return Source()->Now(); }
LocalDay Clock::Today() { return LocalDayOf(Now()); }
void Clock::SetSource(const ClockSource* source) { Source() = source ? source : &DefaultSource(); }

std::chrono::year_month_day LocalDay::Ymd() const { return year_month_day{sys_days{days{dayNumber}}}; }

int LocalDay::DayOfWeek() const {
    // ISO numbers Monday 1 to Sunday 7. Day 0, a Thursday, gives 4 - 1 = 3.
    return static_cast<int>(weekday{sys_days{days{dayNumber}}}.iso_encoding()) - 1;
}

LocalDay LocalDay::FromYmd(int year, unsigned month, unsigned day) {
    sys_days d{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return {static_cast<int32_t>(d.time_since_epoch().count())};
}

LocalDay LocalDayOf(Instant utc, std::chrono::seconds utcOffset) {
    auto local = floor<seconds>(utc) + utcOffset;  // seconds do not overflow where nanoseconds would
    // At +1 h, 23:30 UTC on day 0 is 84600 + 3600 = 88200 s, so day 1. Floor puts -1 s in day -1,
    // where truncation would give day 0.
    return {static_cast<int32_t>(floor<days>(local).time_since_epoch().count())};
}

LocalDay WeekStart(LocalDay day) { return {day.dayNumber - day.DayOfWeek()}; }

Instant UtcInstant(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    sys_days d{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return Instant(d) + hours(hour) + minutes(minute) + seconds(second);
}

int64_t ToFileTime(Instant utc) {
    return floor<FileTicks>(utc.time_since_epoch()).count() + FileTimeUnixEpoch;
}

Instant FromFileTime(int64_t fileTime) {
    // Stored times may be anything (0 means "never"); clamp to what an Instant holds.
    using Rep = Instant::duration::rep;
    int64_t ticks;
    // The epoch constant is positive, so only a hugely negative fileTime overflows here.
    if (__builtin_sub_overflow(fileTime, FileTimeUnixEpoch, &ticks)) return fileTime < FileTimeUnixEpoch ? Instant::min() : Instant::max();
    if constexpr (Instant::duration::period::den >= FileTicks::period::den) {
        constexpr int64_t perTick = Instant::duration::period::den / FileTicks::period::den;
        Rep count;
        // With a nanosecond clock perTick is 100. File time 0 gives -116444736000000000 ticks,
        // whose product does not fit in 64 bits, so the result is Instant::min().
        if (__builtin_mul_overflow(ticks, perTick, &count)) return fileTime < FileTimeUnixEpoch ? Instant::min() : Instant::max();
        return Instant(Instant::duration(count));
    } else {
        // A coarser clock (libc++'s counts microseconds): rounds down, and cannot overflow.
        return Instant(floor<Instant::duration>(FileTicks(ticks)));
    }
}

std::string FileTimeToText(int64_t fileTime) { return std::to_string(fileTime); }

std::optional<int64_t> ParseFileTime(std::string_view text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars takes no leading space or plus sign and reports overflow in ec; ptr short of end
    // means trailing text, as in 12a.
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

}  // namespace engine
