/*
 * Tests the JSON messages a station publishes and the date helpers. DetectionMessage is built from
 * a DetectionLine, a station id, a day and a number, and StatusMessage from a StationState. The
 * Detection helper fills a line as the station would and sets its text with
 * BufferUpdate::FormatLine, so the message's line field can be compared with it. NextDay,
 * IsValidDate and TodayUtc are checked against calendar edge cases.
 */
#include "network/station_messages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "station/buffer_update.h"
#include "tests/support/schema_validator.h"
#include "tests/support/temp_dir.h"

namespace orvane::network {
namespace {

DetectionLine Detection(double detectMs, bool matched, std::string sounder = "Inskip UK") {
    DetectionLine d;
    d.detectTime = detectMs;
    // The sweep starts 50 s before the detection and wraps into the previous day when that falls
    // before midnight: 20000.5 gives 20000.5 - 50000 + 86400000 = 86370000.5.
    d.sweepStart = detectMs - 50000 < 0 ? detectMs - 50000 + 86400000 : detectMs - 50000;
    d.level = 0.0123456789f;
    d.levelDb = 44.7;
    d.matched = matched;
    // Only a matched line carries a period, a chirp time and a sounder; an unmatched line leaves
    // them at their defaults.
    if (matched) {
        d.period = 300;
        d.chirptime = 78004.2;
        d.sounder = std::move(sounder);
    }
    // The text is formatted last, after every field is set, so it shows all of them.
    d.text = BufferUpdate::FormatLine(d);
    return d;
}

// Every kind of message the stations send, as they send it, passes a real JSON Schema
// validator with the schema file of the repository.
TEST(StationMessages, ValidateAgainstTheSchemaFile) {
    StationState state{.hours = 23,
                       .minutes = 59,
                       .seconds = 0,
                       .locked = true,
                       .sampleRate = 11025.3,
                       .gps = "valid",
                       .signalLevel = 0.02f,
                       .rxKhz = 5000};
    // A second state for the other values: unlocked, another gps word, a zero sample rate and hour
    // zero.
    StationState unlocked = state;
    unlocked.locked = false;
    unlocked.gps = "trusted";
    unlocked.sampleRate = 0;
    unlocked.hours = 0;
    const std::vector<std::string> messages = {
        DetectionMessage(Detection(43230123.4567, true), "G4ABC", "2026-12-13", 5000),
        DetectionMessage(Detection(43230123.4567, false), "G4ABC", "2026-12-13", 0),
        // A Latin-1 sounder name, and a sweep that started before midnight.
        DetectionMessage(Detection(20000.5, true, "Sm\xf8rum"), "DL 0815", "2026-01-01", 7040),
        DetectionMessage(Detection(86399999.9, true), "S", "2026-12-31", 1e6),
        StatusMessage(state, "G4ABC", "2026-12-13"),
        StatusMessage(unlocked, "G4ABC", "2026-12-13"),
    };
    orvane::testing::TempDir dir;
    std::string error;
    // The messages are written one per line to a file and checked with the schema; verdicts holds
    // one string per message, empty when that message passed.
    const auto verdicts = orvane::testing::ValidateWithJsonSchema(
        ORVANE_SCHEMA_PATH, messages, dir.File("messages.jsonl"), error);
    ASSERT_EQ(verdicts.size(), messages.size()) << error;
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(verdicts[i], "") << messages[i];
    }
}

TEST(StationMessages, CarryTheLogFieldsAndAKeyThatIsTheSameOnEverySend) {
    const DetectionLine d = Detection(43230123.4567, true);
    const auto m = nlohmann::json::parse(DetectionMessage(d, "G4ABC", "2026-12-13", 5000));
    // The key joins the day, a T and the detection time as given: 2026-12-13 and 43230123.4567
    // give 2026-12-13T43230123.4567.
    EXPECT_EQ(m["key"], "2026-12-13T43230123.4567");
    EXPECT_EQ(m["line"], d.text);
    EXPECT_EQ(m["sounder"], "Inskip UK");
    // The chirp time goes from milliseconds to seconds: 78004.2 / 1000 = 78.0042.
    EXPECT_EQ(m["chirptime_s"], 78.0042);
    EXPECT_EQ(m["station"], "G4ABC");
    EXPECT_EQ(DetectionMessage(d, "G4ABC", "2026-12-13", 5000),
              DetectionMessage(d, "G4ABC", "2026-12-13", 5000));
}

TEST(StationMessages, DaysFollowTheCalendar) {
    // Covers a plain day, a year rollover, 29 February in the leap year 2028 and its absence in
    // 2027.
    for (const auto& [day, next] : {std::pair{"2026-12-13", "2026-12-14"},
                                    {"2026-12-31", "2027-01-01"},
                                    {"2028-02-28", "2028-02-29"},
                                    {"2027-02-28", "2027-03-01"}}) {
        EXPECT_EQ(NextDay(day), next);
    }
    EXPECT_TRUE(IsValidDate(TodayUtc()));
    // Refused are month 13, 30 February, an unpadded month, no dashes, trailing text and the empty
    // string; NextDay returns any of them unchanged.
    for (const char* notADate :
         {"2026-13-01", "2026-02-30", "2026-1-01", "20261201", "2026-12-01x", ""}) {
        EXPECT_FALSE(IsValidDate(notADate)) << notADate;
        EXPECT_EQ(NextDay(notADate), notADate);
    }
}

}  // namespace
}  // namespace orvane::network
