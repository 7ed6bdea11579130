/*
 * Checks the engine's time arithmetic: 100 ns file times against system instants, the calendar day
 * a UTC instant falls on at a given offset, and weeks that begin on Monday. The conversions work
 * on literal dates, while one test installs a ScopedTestClock so that the static Clock calls
 * answer from it. The last test covers JSON reading instead, where a failed parse or an unsuitable
 * field must leave a usable default.
 */
#include "engine/platform/clock.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/json.h"

using namespace engine;
using namespace std::chrono;

TEST(Clock, FileTimeHasTheKnownValueAndRoundTrips) {
    const Instant newYear = UtcInstant(2024, 1, 1);
    // From 1970 to 2024 there are 1704067200 s, and from 1601 to 1970 another 11644473600 s; their
    // sum times 10000000 units a second is this value.
    EXPECT_EQ(ToFileTime(newYear), 133485408000000000);
    EXPECT_EQ(ToFileTime(Instant{}), FileTimeUnixEpoch);
    // The sample ending in 1 would be lost in a conversion through double, and the one below the
    // epoch becomes a negative instant.
    for (int64_t ft : {int64_t{133485408000000000}, int64_t{133485408000000001}, FileTimeUnixEpoch - 1,
                       int64_t{130000000000000000}})
        EXPECT_EQ(ToFileTime(FromFileTime(ft)), ft) << ft;
    // 100 ns is the unit: finer parts are dropped towards the past.
    EXPECT_EQ(ToFileTime(newYear + nanoseconds(199)), 133485408000000001);
    EXPECT_EQ(ToFileTime(newYear - nanoseconds(1)), 133485407999999999);
    // "Never" (0) and junk clamp instead of overflowing.
    EXPECT_EQ(FromFileTime(0), Instant::min());
    EXPECT_EQ(FromFileTime(INT64_MAX), Instant::max());
    EXPECT_LT(LocalDayOf(FromFileTime(0), hours(14)), LocalDay::FromYmd(1970, 1, 1));
}

TEST(Clock, FileTimeTextIsPlainDecimal) {
    EXPECT_EQ(FileTimeToText(133485408000000000), "133485408000000000");
    EXPECT_EQ(ParseFileTime("133485408000000000"), 133485408000000000);
    EXPECT_EQ(ParseFileTime("0"), 0);
    EXPECT_EQ(ParseFileTime("-5"), -5);
    // The whole text has to be one number, and 20 digits are too many for an int64.
    for (const char* bad : {"", " 1", "1 ", "12a", "0x10", "99999999999999999999", "+1"})
        EXPECT_FALSE(ParseFileTime(bad).has_value()) << bad;
}

TEST(Clock, LocalDayFollowsTheUtcOffsetAcrossMidnight) {
    struct Case {
        Instant utc;
        int offsetHours;
        LocalDay expected;
    };
    // 22:30 plus 2 hours is 00:30 on the 11th, and 03:00 minus 5 hours is 22:00 on the 10th. The
    // 1969 row needs division that rounds down; rounding towards zero would give 1 January 1970.
    const Case cases[] = {
        {UtcInstant(2024, 3, 10, 23, 59, 59), 0, LocalDay::FromYmd(2024, 3, 10)},
        {UtcInstant(2024, 3, 11, 0, 0, 0), 0, LocalDay::FromYmd(2024, 3, 11)},
        {UtcInstant(2024, 3, 10, 22, 30), 2, LocalDay::FromYmd(2024, 3, 11)},  // east: already tomorrow
        {UtcInstant(2024, 3, 11, 3, 0), -5, LocalDay::FromYmd(2024, 3, 10)},   // west: still yesterday
        {UtcInstant(1969, 12, 31, 23, 0), 0, LocalDay::FromYmd(1969, 12, 31)}, // before the epoch
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalDayOf(c.utc, hours(c.offsetHours)), c.expected) << c.expected.dayNumber;
}

TEST(Clock, TestClockDrivesTodayAndTimeZoneChanges) {
    ScopedTestClock scoped(UtcInstant(2024, 6, 30, 21, 0), hours(2));  // Sunday 23:00 local
    const LocalDay sunday = Clock::Today();
    EXPECT_EQ(sunday, LocalDay::FromYmd(2024, 6, 30));
    EXPECT_EQ(sunday.DayOfWeek(), 6);
    scoped.clock.Advance(hours(1));  // local midnight: a new day and a new week
    const LocalDay monday = Clock::Today();
    EXPECT_EQ(DaysBetween(sunday, monday), 1);
    EXPECT_EQ(monday.DayOfWeek(), 0);
    EXPECT_EQ(WeekStart(monday), monday);
    EXPECT_NE(WeekStart(sunday), WeekStart(monday));
    // Only the offset changes: 22:00 UTC minus 7 hours is 15:00 on 30 June, so UtcNow stays put.
    scoped.clock.SetUtcOffset(hours(-7));  // the traveller flies west: back to Sunday
    EXPECT_EQ(Clock::Today(), sunday);
    EXPECT_EQ(Clock::UtcNow(), UtcInstant(2024, 6, 30, 22, 0));
}

TEST(Clock, WeekStartsOnTheMondayBefore) {
    const LocalDay monday = LocalDay::FromYmd(2024, 1, 1);  // a Monday
    for (int i = 0; i < 7; ++i) {
        const LocalDay day{monday.dayNumber + i};
        EXPECT_EQ(day.DayOfWeek(), i);
        EXPECT_EQ(WeekStart(day), monday) << i;
    }
    EXPECT_EQ(WeekStart(LocalDay::FromYmd(2024, 1, 7)), monday) << "a Sunday belongs to the Monday before";
    EXPECT_EQ(WeekStart(LocalDay::FromYmd(2023, 12, 31)), LocalDay::FromYmd(2023, 12, 25));
    EXPECT_EQ(DaysBetween(LocalDay::FromYmd(2024, 2, 28), LocalDay::FromYmd(2024, 3, 1)), 2);  // leap year
    EXPECT_EQ(LocalDay::FromYmd(2024, 2, 29).Ymd(), year(2024) / 2 / 29);
}

TEST(Json, ParseFailureIsFalseAndFieldsKeepTheirDefaults) {
    nlohmann::json j;
    EXPECT_FALSE(ParseJson("{\"gold\":", j, "TEST: record"));
    EXPECT_TRUE(j.is_null());
    ASSERT_TRUE(ParseJson(R"({"gold": 12, "big": 9007199254740993, "neg": -1, "name": "x", "frac": 1.5})", j,
                          "TEST: record"));
    EXPECT_EQ(FieldOr<int64_t>(j, "gold", 0), 12);
    // This is 2^53 + 1, the first whole number a double cannot hold.
    EXPECT_EQ(FieldOr<int64_t>(j, "big", 0), 9007199254740993) << "int64 survives without a double";
    EXPECT_EQ(FieldOr<int32_t>(j, "big", 7), 7) << "out of range keeps the default";
    EXPECT_EQ(FieldOr<uint32_t>(j, "neg", 7u), 7u);
    EXPECT_EQ(FieldOr<int32_t>(j, "frac", 7), 7) << "a fraction is no int";
    EXPECT_EQ(FieldOr<int32_t>(j, "name", 7), 7);
    EXPECT_EQ(FieldOr<std::string>(j, "name", ""), "x");
    // An array has no named fields, so the lookup must give the default.
    EXPECT_EQ(FieldOr<int32_t>(nlohmann::json::array(), "gold", 3), 3);
}
