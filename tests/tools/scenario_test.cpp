/*
 * Exercises ParseScenario on scenario text. One test fills every item and checks each field, and
 * another checks the defaults left when only a duration is given. Parameterized suites cover the
 * timing kinds with their optional numbers, start times of day, and the exact error text for each
 * kind of bad line. A failure returns an empty optional and puts a message naming the offending
 * line into the string argument.
 */
#include "tools/synth/scenario.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

// A failed parse is reported with its message, but a default Scenario is still returned, so the
// calling test carries on and reports its field checks too.
Scenario parseOrFail(const std::string& text) {
    std::string error;
    std::optional<Scenario> scenario = ParseScenario(text, error);
    EXPECT_TRUE(scenario.has_value()) << error;
    return scenario.value_or(Scenario{});
}

TEST(ParseScenario, ReadsEveryItem) {
    // Covers a leading comment line, a comment after the values and every sounder option, all in
    // one text.
    const Scenario scenario = parseOrFail(R"(# night on 40 m
start 23:59:30.250
duration 1800
rx-frequency 7000.5
noise 0.01
clock-error -50
seed 18446744073709551615
timing pps 0.8 20
carrier 1500 0.05
carrier 800 0.25   # hum
sounder 300 78.5 amplitude=0.3 delay=3.5 echo=5.2:0.1 echo=9:0.02 miss=2,5
sounder 900 325 amplitude=0.05
)");
    // 23 h 59 min 30.250 s is 82800 + 3540 + 30.25 = 86370.25 s after midnight.
    EXPECT_DOUBLE_EQ(scenario.startSeconds, 86370.25);
    EXPECT_DOUBLE_EQ(scenario.durationSeconds, 1800.0);
    EXPECT_DOUBLE_EQ(scenario.rxFrequencyKhz, 7000.5);
    EXPECT_DOUBLE_EQ(scenario.noiseRms, 0.01);
    EXPECT_DOUBLE_EQ(scenario.clockErrorPpm, -50.0);
    // The largest 64-bit value parses without overflow.
    EXPECT_EQ(scenario.seed, UINT64_MAX);
    EXPECT_EQ(scenario.timing.kind, TimingKind::kPps);
    EXPECT_DOUBLE_EQ(scenario.timing.level, 0.8);
    // The optional second number of a pps line is the pulse width in ms.
    EXPECT_DOUBLE_EQ(scenario.timing.pulseMs, 20.0);

    ASSERT_EQ(scenario.carriers.size(), 2u);
    // Carriers keep their file order, and the trailing "# hum" does not reach the amplitude.
    EXPECT_DOUBLE_EQ(scenario.carriers[1].frequencyHz, 800.0);
    EXPECT_DOUBLE_EQ(scenario.carriers[1].amplitude, 0.25);

    ASSERT_EQ(scenario.sounders.size(), 2u);
    const Sounder& first = scenario.sounders[0];
    EXPECT_EQ(first.period, 300);
    EXPECT_DOUBLE_EQ(first.chirpTime, 78.5);
    EXPECT_DOUBLE_EQ(first.amplitude, 0.3);
    EXPECT_DOUBLE_EQ(first.delayMs, 3.5);
    // Echoes keep the order given, and miss becomes a list of sweep numbers.
    ASSERT_EQ(first.echoes.size(), 2u);
    EXPECT_DOUBLE_EQ(first.echoes[0].delayMs, 5.2);
    EXPECT_DOUBLE_EQ(first.echoes[0].amplitude, 0.1);
    EXPECT_DOUBLE_EQ(first.echoes[1].delayMs, 9.0);
    EXPECT_EQ(first.missed, (std::vector<long>{2, 5}));
    const Sounder& second = scenario.sounders[1];
    EXPECT_EQ(second.period, 900);
    // A sounder without delay, echo or miss gets 0 ms, no echoes and no missed sweeps.
    EXPECT_DOUBLE_EQ(second.delayMs, 0.0);
    EXPECT_TRUE(second.echoes.empty());
    EXPECT_TRUE(second.missed.empty());
}

TEST(ParseScenario, DefaultsWithCommentsBlankLinesAndCrLf) {
    // Carriage returns, leading tabs and spaces, runs of spaces between fields and a comment after
    // the value must all be ignored.
    const Scenario scenario = parseOrFail("\r\n  # only this\r\n\tduration   2.5  # s\r\n\r\n");
    EXPECT_DOUBLE_EQ(scenario.durationSeconds, 2.5);
    EXPECT_DOUBLE_EQ(scenario.startSeconds, 0.0);
    EXPECT_DOUBLE_EQ(scenario.rxFrequencyKhz, 0.0);
    EXPECT_DOUBLE_EQ(scenario.noiseRms, 0.0);
    EXPECT_DOUBLE_EQ(scenario.clockErrorPpm, 0.0);
    // The seed defaults to 1, not 0; every other item defaults to zero, none or empty.
    EXPECT_EQ(scenario.seed, 1u);
    EXPECT_EQ(scenario.timing.kind, TimingKind::kNone);
    EXPECT_TRUE(scenario.carriers.empty());
    EXPECT_TRUE(scenario.sounders.empty());
}

// These are the Timing fields expected after parsing the line; fields the line does not set hold
// the defaults the parser fills in.
struct TimingCase {
    const char* line;
    TimingKind kind;
    double level;
    double pulseMs;
    double toneHz;
    double breakMs;
};

void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.line;
}

class ParseTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(ParseTiming, ReadsKindAndDefaults) {
    const TimingCase& c = GetParam();
    // A duration line goes first because a scenario without one is rejected.
    const Timing timing = parseOrFail(std::string("duration 1\n") + c.line).timing;
    EXPECT_EQ(timing.kind, c.kind);
    EXPECT_DOUBLE_EQ(timing.level, c.level);
    EXPECT_DOUBLE_EQ(timing.pulseMs, c.pulseMs);
    EXPECT_DOUBLE_EQ(timing.toneHz, c.toneHz);
    EXPECT_DOUBLE_EQ(timing.breakMs, c.breakMs);
}

// Omitted numbers default to a 100 ms pulse, a 1000 Hz tone and a 100 ms break. For tone, the
// second number is the frequency and the third the break, so "timing tone 0.4 440 25" leaves the
// pulse at 100.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTiming,
    ::testing::Values(TimingCase{"timing pps 0.8", TimingKind::kPps, 0.8, 100, 1000, 100},
                      TimingCase{"timing pps-inverted 0.5 10", TimingKind::kPpsInverted, 0.5, 10,
                                 1000, 100},
                      TimingCase{"timing tone 0.5", TimingKind::kTone, 0.5, 100, 1000, 100},
                      TimingCase{"timing tone 0.5 1200", TimingKind::kTone, 0.5, 100, 1200, 100},
                      TimingCase{"timing tone 0.4 440 25", TimingKind::kTone, 0.4, 100, 440, 25},
                      TimingCase{"timing none", TimingKind::kNone, 0, 100, 1000, 100}));

struct StartCase {
    const char* word;
    double seconds;
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.word;
}

class ParseStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ParseStart, ReadsTimeOfDay) {
    const StartCase& c = GetParam();
    EXPECT_DOUBLE_EQ(parseOrFail(std::string("duration 1\nstart ") + c.word).startSeconds,
                     c.seconds);
}

// 11:58:00 is 11 * 3600 + 58 * 60 = 43080 s. Fractions of one to three digits are read as decimal
// seconds, so .05 is 50 ms, not 5.
INSTANTIATE_TEST_SUITE_P(Words, ParseStart,
                         ::testing::Values(StartCase{"00:00:00", 0.0},
                                           StartCase{"11:58:00", 43080.0},
                                           StartCase{"23:59:59.999", 86399.999},
                                           StartCase{"12:00:00.5", 43200.5},
                                           StartCase{"12:00:00.05", 43200.05}));

// text is a whole scenario, and message must equal the returned error string exactly.
struct BadCase {
    const char* text;
    const char* message;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class ParseBadScenario : public ::testing::TestWithParam<BadCase> {};

// The parser's error names only the line and the fault; the program prefix and the file name are
// added by the tool, as its own test shows.
TEST_P(ParseBadScenario, NamesLineAndFault) {
    std::string error;
    EXPECT_FALSE(ParseScenario(GetParam().text, error).has_value());
    EXPECT_EQ(error, GetParam().message);
}

// Line numbers count blank and comment lines, keywords are case-sensitive, a repeated item names
// the line of its first use, and empty text fails the same way as text with no duration. A number
// must fill its whole word, so "1O", "nan" and "duration 10 s" are refused. A start time needs
// two-digit hours below 24, minutes below 60 and at most three fraction digits. The tone limit of
// 5512.5 Hz is half of 11025, and pps-edge is refused unless timing is pps or pps-inverted.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseBadScenario,
    ::testing::Values(
        BadCase{"", "no 'duration SECONDS' line: the length of the recording is required"},
        BadCase{"# comment\nstart 12:00:00\n",
                "no 'duration SECONDS' line: the length of the recording is required"},
        BadCase{"duration 10\n\n# two sounders\nsounderr 300 78 amplitude=0.3",
                "line 4: unknown keyword 'sounderr'"},
        BadCase{"Duration 10", "line 1: unknown keyword 'Duration'"},
        BadCase{"duration 10\nduration 20", "line 2: duration given twice (first on line 1)"},
        BadCase{"timing none\nduration 1\ntiming pps 1",
                "line 3: timing given twice (first on line 1)"},
        BadCase{"duration", "line 1: expected 'duration SECONDS'"},
        BadCase{"duration 10 s", "line 1: expected 'duration SECONDS'"},
        BadCase{"duration 0",
                "line 1: duration must be a number of seconds above 0 and at most 86400, got '0'"},
        BadCase{"duration 86401",
                "line 1: duration must be a number of seconds above 0 and at most 86400, got "
                "'86401'"},
        BadCase{"duration 1\nnoise 1O", "line 2: noise must be a number >= 0, got '1O'"},
        BadCase{"duration 1\nnoise nan", "line 2: noise must be a number >= 0, got 'nan'"},
        BadCase{"duration 1\nclock-error 20000",
                "line 2: clock-error must be a number of ppm from -10000 to 10000, got '20000'"},
        BadCase{"duration 1\nseed -1", "line 2: seed must be a whole number >= 0, got '-1'"},
        BadCase{"duration 1\nrx-frequency -5",
                "line 2: rx-frequency must be a number of kHz from 0 to 100000, got '-5'"},
        BadCase{"start 24:00:00\nduration 1",
                "line 1: start must be a UTC time of day HH:MM:SS[.fff], got '24:00:00'"},
        BadCase{"start 12:60:00\nduration 1",
                "line 1: start must be a UTC time of day HH:MM:SS[.fff], got '12:60:00'"},
        BadCase{"start 1:00:00\nduration 1",
                "line 1: start must be a UTC time of day HH:MM:SS[.fff], got '1:00:00'"},
        BadCase{"start 12:00:00.1234\nduration 1",
                "line 1: start must be a UTC time of day HH:MM:SS[.fff], got '12:00:00.1234'"},
        BadCase{"duration 1\ntiming gps 0.8",
                "line 2: unknown timing 'gps' (expected pps, pps-inverted, tone or none)"},
        BadCase{"duration 1\ntiming pps", "line 2: expected 'timing pps LEVEL [WIDTH_MS]'"},
        BadCase{"duration 1\ntiming none 1", "line 2: expected 'timing none'"},
        BadCase{"duration 1\ntiming pps 0.8 1000",
                "line 2: the pulse width must be a number of ms above 0 and below 1000, got "
                "'1000'"},
        BadCase{"duration 1\ntiming tone 0.5 6000",
                "line 2: the tone must be a frequency in Hz above 0 and below 5512.5, got "
                "'6000'"},
        BadCase{"duration 1\ntiming tone -0.5",
                "line 2: the timing level must be a number >= 0, got '-0.5'"},
        BadCase{"duration 1\ncarrier 1500", "line 2: expected 'carrier HZ AMPLITUDE'"},
        BadCase{"duration 1\ntiming pps 0.5\npps-edge",
                "line 3: expected 'pps-edge WIDTH_US [droop=MS]'"},
        BadCase{"duration 1\ntiming pps 0.5\npps-edge 0",
                "line 3: the edge width must be a number of us above 0 and at most 50000, got "
                "'0'"},
        BadCase{"duration 1\ntiming pps 0.5\npps-edge 400 droop=-1",
                "line 3: expected droop=MS, a time constant above 0 and at most 100000 ms, got "
                "'droop=-1'"},
        BadCase{"duration 1\ntiming pps 0.5\npps-edge 400 tau=5",
                "line 3: expected droop=MS, a time constant above 0 and at most 100000 ms, got "
                "'tau=5'"},
        BadCase{"duration 1\ntiming tone 0.5\npps-edge 400",
                "line 3: pps-edge shapes pulses: it needs 'timing pps' or 'timing pps-inverted'"},
        BadCase{"duration 1\nsounder 300",
                "line 2: expected 'sounder PERIOD CHIRPTIME amplitude=A [delay=MS] "
                "[echo=MS:A]... [miss=N,...]'"},
        BadCase{"duration 1\nsounder 300.5 78 amplitude=0.3",
                "line 2: the period must be a whole number of seconds from 1 to 86400, got "
                "'300.5'"},
        BadCase{"duration 1\nsounder 300 300 amplitude=0.3",
                "line 2: the chirptime must be at least 0 and less than the period 300, got "
                "'300'"},
        BadCase{"duration 1\nsounder 300 78", "line 2: sounder needs amplitude=A"},
        BadCase{"duration 1\nsounder 300 78 amplitude=0.3 colour=red",
                "line 2: unknown sounder option 'colour=red'"},
        BadCase{"duration 1\nsounder 300 78 0.3", "line 2: unknown sounder option '0.3'"},
        BadCase{"duration 1\nsounder 300 78 amplitude=0.3 amplitude=0.2",
                "line 2: amplitude given twice"},
        BadCase{"duration 1\nsounder 300 78 amplitude=0.3 echo=5.2",
                "line 2: echo must be DELAY_MS:AMPLITUDE, got '5.2'"},
        BadCase{"duration 1\nsounder 300 78 amplitude=0.3 echo=5:x",
                "line 2: the echo amplitude must be a number >= 0, got 'x'"},
        BadCase{"duration 1\nsounder 300 78 amplitude=0.3 delay=2000",
                "line 2: delay must be a number of ms from 0 to 1000, got '2000'"},
        BadCase{"duration 1\nsounder 300 78 amplitude=0.3 miss=2,,5",
                "line 2: miss must list sweep numbers (0 = the first) separated by commas, got "
                "'2,,5'"}));

}  // namespace
}  // namespace orvane
