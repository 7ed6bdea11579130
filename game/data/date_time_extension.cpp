/*
 * Turns readings of the engine's clock into local calendar values: seconds, day index, time left
 * to midnight and a date text. The file-time functions all end in the overload that takes an
 * offset, which does the tick division and the shift. ToInvariantText and ParseInvariantText are a
 * pair, so a date written by one can be read back by the other. No state is kept between calls.
 */
#include "game/data/date_time_extension.h"

#include <cstdio>

namespace {
// A file time counts steps of 100 nanoseconds, so ten million of them make a second.
constexpr int64_t FileTicksPerSecond = 10'000'000;
}

int64_t DateTimeExtension::LocalFileTime(int64_t fileTime, std::chrono::seconds utcOffset) {
    int64_t seconds = fileTime / FileTicksPerSecond;
    int64_t local;
    // If adding the offset would overflow, the seconds are returned unshifted instead of wrapping
    // round.
    if (__builtin_add_overflow(seconds, static_cast<int64_t>(utcOffset.count()), &local)) return seconds;
    return local;
}

int64_t DateTimeExtension::LocalFileTime(int64_t fileTime) {
    return LocalFileTime(fileTime, engine::Clock::Now().utcOffset);
}

int64_t DateTimeExtension::LocalFileTimeNow() {
    // One reading supplies both the moment and its offset, so a zone change between two readings
    // cannot mix them.
    const engine::ClockReading now = engine::Clock::Now();
    return LocalFileTime(engine::ToFileTime(now.utc), now.utcOffset);
}

int DateTimeExtension::TodayIndex() { return engine::Clock::Today().DayOfWeek(); }

int64_t DateTimeExtension::MillisecondsToNextDay(int64_t timeDeltaMs) {
    using namespace std::chrono;
    const engine::ClockReading now = engine::Clock::Now();
    const auto localMs = floor<milliseconds>(now.utc.time_since_epoch()) + duration_cast<milliseconds>(now.utcOffset);
    // Flooring to days keeps msOfDay between 0 and 86,399,999 even for moments before 1970, where
    // truncation would give a negative value.
    const int64_t msOfDay = localMs.count() - floor<days>(localMs).count() * SecondPerDay * 1000;
    // With no delta, 23:00:00 is 82,800,000 ms into the day and gives 3,600,000. Exactly at
    // midnight the result is a full day, not 0.
    return SecondPerDay * 1000 - (msOfDay - timeDeltaMs);
}

std::string DateTimeExtension::ToInvariantText(engine::LocalDay day) {
    const auto ymd = day.Ymd();
    char text[32];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d 00:00:00", static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()));
    return text;
}

bool DateTimeExtension::ParseInvariantText(const std::string& text, engine::LocalDay& day) {
    unsigned month = 0, dayOfMonth = 0;
    int year = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    // %n stores how many characters were read and does not count as a field, hence 6. Comparing it
    // with the text's size rejects anything after the seconds.
    if (std::sscanf(text.c_str(), "%2u/%2u/%4d %2d:%2d:%2d%n", &month, &dayOfMonth, &year, &hour, &minute, &second,
                    &consumed) != 6 ||
        static_cast<size_t>(consumed) != text.size())
        return false;
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{month},
                                          std::chrono::day{dayOfMonth}};
    // ok() rejects dates such as 02/30. The checks below zero are needed because %2d also accepts
    // a sign.
    if (!ymd.ok() || year < 1601 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    // The output is written on success alone; a failed parse leaves the caller's day as it was.
    day = engine::LocalDay::FromYmd(year, month, dayOfMonth);
    return true;
}
