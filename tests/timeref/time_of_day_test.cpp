/*
 * Tests of the time-of-day helpers: splitting milliseconds into hours, minutes and seconds,
 * comparing two times on a day that wraps at midnight, parsing "hh:mm:ss" text into seconds, and
 * taking a UTC stamp from the system clock. Each test walks a table of cases, with a trace naming
 * the case that failed.
 */
#include "timeref/time_of_day.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <optional>

namespace orvane {
namespace {

// Non-finite and huge inputs must give the fixed results in the table rather than an undefined
// float-to-int conversion.
TEST(TimeOfDay, SplitsIntoWholeHoursMinutesAndSeconds) {
    struct Case {
        double ms;
        int h, m, s;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {59999.9, 0, 0, 59},  // fractions of a second are dropped
        {3600000, 1, 0, 0},
        {3723250, 1, 2, 3},
        {86399999, 23, 59, 59},
        // No time at all, from a delay or frequency typed far out of range: defined results.
        {std::nan(""), 0, 0, 0},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max(), 0, 0},
        {-std::numeric_limits<double>::infinity(), std::numeric_limits<int>::min(), 0, 0},
        {-1e300, std::numeric_limits<int>::min(), -43, -21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(HoursOf(c.ms), c.h);
        EXPECT_EQ(MinutesOf(c.ms), c.m);
        EXPECT_EQ(SecondsOf(c.ms), c.s);
    }
}

// b counts as later when going forward from a to b takes at most half a day. From 1,000,000
// forward to 86,000,000 is 85,000,000 ms, more than 43,200,000, so that pair is not later; equal
// times are never later.
TEST(TimeOfDay, LaterOnDayGoesForwardThroughMidnightForUpToHalfADay) {
    struct Case {
        double a, b;
        bool later;
    };
    const Case cases[] = {
        {86000000, 1000000, true},                        // 1,400,000 ms later through midnight
        {1000000, 86000000, false}, {0, 43200000, true},  // exactly half a day counts as later
        {43200000, 0, false},       {5000, 5000, false}, {5000, 5000.5, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLaterOnDay(c.a, c.b), c.later) << c.a << " -> " << c.b;
    }
}

// Every field takes exactly two digits, with hours below 24 and minutes and seconds below 60. An
// optional '.' must be followed by at least one digit; signs, spaces, commas, exponents and hex
// forms are all rejected.
TEST(TimeOfDay, ParsesHoursMinutesAndSecondsWithAnOptionalFraction) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"00:00:00", 0},
        {"23:59:59", 86399},
        {"09:57:30", 35850},
        {"23:59:30.250", 86370.25},
        {"12:00:00.5", 43200.5},
        {"00:00:01.0001", 1.0001},
        {"00:00:59.9999999999999999", 60},  // rounded as the nearest double
        {"24:00:00", std::nullopt},
        {"12:60:00", std::nullopt},
        {"12:00:60", std::nullopt},
        {"12:00", std::nullopt},
        {"1:00:00", std::nullopt},
        {"12:00:00.", std::nullopt},
        {"12:00:00,5", std::nullopt},
        {"12:00:00.5x", std::nullopt},
        {"12:00:00.-5", std::nullopt},
        {"12:00:0x1p5", std::nullopt},
        {"12:00:5e1", std::nullopt},
        {"12:00:05e1", std::nullopt},
        {"+1:00:00", std::nullopt},
        {"-1:00:00", std::nullopt},
        {" 1:00:00", std::nullopt},
        {"12:00:00 ", std::nullopt},
        {"12: 0:00", std::nullopt},
        {"12-00-00", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> seconds = ParseSecondsOfDay(c.text);
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
        if (c.seconds) {
            // Exact equality: the parsed double must equal the literal as the compiler rounds it.
            EXPECT_EQ(*seconds, *c.seconds);
        }
    }
}

TEST(TimeOfDay, UtcStampComesFromTheSystemClock) {
    const std::time_t before = std::time(nullptr);
    UtcStamp stamp;
    GetUtcStamp(stamp);
    const std::time_t after = std::time(nullptr);
    std::tm parts{};
    parts.tm_year = stamp.year - 1900;
    parts.tm_mon = stamp.month - 1;
    parts.tm_mday = stamp.day;
    parts.tm_hour = stamp.hour;
    parts.tm_min = stamp.minute;
    parts.tm_sec = stamp.second;
    // timegm reads the fields as UTC. The stamp holds whole seconds, so it must fall between the
    // two time() readings taken around GetUtcStamp.
    const std::time_t stamped = timegm(&parts);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
}

}  // namespace
}  // namespace orvane
