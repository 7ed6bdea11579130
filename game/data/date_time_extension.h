#pragma once
// Local calendar arithmetic for the daily features. Every "now" comes from the engine's
// one clock (engine/platform/clock.h), so tests walk across midnight, week ends and
// time-zone changes.
//
// A "local second" counts seconds since 1601-01-01 00:00 (a Monday) in local wall time;
// dividing it by a day or a week gives local day and week numbers that change at local
// midnight and at local Monday 00:00.
#include <chrono>
#include <cstdint>
#include <string>

#include "engine/platform/clock.h"

class DateTimeExtension {
public:
    static constexpr int64_t SecondPerDay = 86400;
    static constexpr int64_t SecondPerWeek = 604800;

    /// The file time's whole seconds plus the device's current offset from UTC.
    static int64_t LocalFileTime(int64_t fileTime);
    /// The same, with the offset that was in force when the moment was recorded.
    static int64_t LocalFileTime(int64_t fileTime, std::chrono::seconds utcOffset);
    static int64_t LocalFileTimeNow();
    static int64_t TotalDay(int64_t localSeconds) { return FloorDiv(localSeconds, SecondPerDay); }
    static int64_t TotalWeek(int64_t localSeconds) { return FloorDiv(localSeconds, SecondPerWeek); }

    /// The platform's day of week (Sunday = 0 ... Saturday = 6) as a reward index
    /// (Monday = 0 ... Sunday = 6).
    static int GetDayOfWeekIndex(int dayOfWeek) { return dayOfWeek == 0 ? 6 : dayOfWeek - 1; }
    /// Today's reward index on the local calendar.
    static int TodayIndex();

    /// Milliseconds from now to the next local midnight shifted by timeDeltaMs.
    static int64_t MillisecondsToNextDay(int64_t timeDeltaMs = 0);

    /// A local date at midnight as "MM/dd/yyyy HH:mm:ss" (e.g. "12/18/2026 00:00:00").
    static std::string ToInvariantText(engine::LocalDay day);
    /// Reads that form back (the time part may be any valid time); false on anything else.
    static bool ParseInvariantText(const std::string& text, engine::LocalDay& day);

private:
    static int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
};
