#include "timeref/gps_receiver.h"
#include "tests/support/processor_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/nmea.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace orvane {
namespace {

using orvane::testing::PtyWriter;
using orvane::testing::ReadUntil;
using orvane::testing::SocatPtyPair;

using orvane::testing::NmeaSentence;

std::string Rmc(const std::string& time, const std::string& status = "A",
                const std::string& talker = "GP") {
    return NmeaSentence(talker + "RMC," + time + "," + status +
                        ",4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
}

std::string Hhmmss(int secondOfDay) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", secondOfDay / 3600, secondOfDay / 60 % 60,
                  secondOfDay % 60);
    return text;
}

class ChirpGpsTest : public ::testing::Test, public testing::ProcessorClockTest {
  protected:
    ChirpGPS gps_{processor_, [this] { return now_; }};
};

TEST_F(ChirpGpsTest, StartsClosedWithoutAFix) {
    EXPECT_FALSE(gps_.IsValid());
    EXPECT_FALSE(gps_.IsOpen());
    EXPECT_EQ(gps_.GetPortName(), "COM1");
    EXPECT_EQ(gps_.GetNmeaOffset(), 0);
    EXPECT_EQ(gps_.Poll(), 0);
}

// Each row arrives 1 s after a good RMC with status A. `counted`: the sentence is taken as an
// RMC, so it also restarts the 2 s the fix lives.
TEST_F(ChirpGpsTest, FixFollowsTheStatusOfEachRmcSentence) {
    struct Case {
        const char* what;
        std::string bytes;
        bool validAfter;
        bool counted;
    };
    const Case cases[] = {
        {"status A", Rmc("123457"), true, true},
        {"status V makes the fix invalid at once", Rmc("123457", "V"), false, true},
        {"GNRMC from a multi-system receiver", Rmc("123457", "A", "GN"), true, true},
        {"time with decimals", Rmc("123457.25"), true, true},
        {"time with three decimals and status V", Rmc("123457.250", "V"), false, true},
        {"empty time field", Rmc(""), true, true},
        {"empty status field", Rmc("123457", ""), false, true},
        {"status longer than one letter", Rmc("123457", "AV"), false, true},
        {"no checksum", "$GPRMC,123457,A,4807.038,N\r\n", true, true},
        {"lower-case checksum", "$GPRMC,123457,A*0c\r\n", true, true},
        {"wrong checksum", "$GPRMC,123457,V*1C\r\n", true, false},
        {"checksum not hexadecimal", "$GPRMC,123457,V*G1\r\n", true, false},
        {"text after the checksum", "$GPRMC,123457,V*1Bx\r\n", true, false},
        {"GGA", NmeaSentence("GPGGA,123457,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), true,
         false},
        {"GSV", NmeaSentence("GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00"),
         true, false},
        {"RMB", NmeaSentence("GPRMB,A,0.66,L,003,004,4917.24,N,12309.57,W,001.3,052.5,000.5,V"),
         true, false},
        {"lower-case type", NmeaSentence("gprmc,123457,V"), true, false},
        {"type without talker", NmeaSentence("RMC,123457,V"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChirpGPS gps(processor_, [this] { return now_; });
        now_ = 10000;
        gps.ReceiveBytes(Rmc("123456"));
        ASSERT_TRUE(gps.IsValid());
        now_ = 11000;
        gps.ReceiveBytes(c.bytes);
        EXPECT_EQ(gps.IsValid(), c.validAfter);
        if (c.validAfter) {
            now_ = 12000;
            gps.Poll();
            EXPECT_EQ(gps.IsValid(), c.counted);
        }
    }
}

TEST_F(ChirpGpsTest, FixExpiresTwoSecondsAfterTheLastRmc) {
    struct Case {
        std::uint32_t rmcTick;
        std::vector<std::pair<std::uint32_t, bool>> polls;  // tick, valid after the poll
    };
    const Case cases[] = {
        {1000, {{1000, true}, {2999, true}, {3000, false}}},
        {1000, {{5000, false}}},
        // The count wraps: the fix lives on from the poll that sees the wrap.
        {0xFFFFFF00u,
         {{0xFFFFFFFFu, true}, {0x100, true}, {0x100 + 1999, true}, {0x100 + 2000, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rmcTick);
        ChirpGPS gps(processor_, [this] { return now_; });
        now_ = c.rmcTick;
        gps.ReceiveBytes(Rmc("000000"));
        for (const auto& [tick, valid] : c.polls) {
            now_ = tick;
            gps.Poll();
            EXPECT_EQ(gps.IsValid(), valid) << tick;
        }
    }
}

// Sentences once a second from `firstTime` while the processor's clock, one second a sentence
// too, reads `clockLag` seconds less than the GPS time less the offset: it is set to the GPS
// time at the sixth sentence and not before.
TEST_F(ChirpGpsTest, ClockIsSetOnTheSixthConsistentSentence) {
    struct Case {
        const char* what;
        int offset;
        int firstTime;     // sentence time, seconds of the day
        int firstGpsTime;  // what it means with the offset
        int clockLag;
    };
    const Case cases[] = {
        {"across midnight", 0, 86399, 86399, 1},
        {"offset 13 from 00:00:05 gives 23:59:52", 13, 5, 86392, 3600},
        {"offset -1 from 23:59:59 gives 00:00:00", -1, 86399, 0, -20},
        {"offset of a day and 13 s is 13 s", 86400 + 13, 5, 86392, 7},
        {"offset of -2^31 wraps within the day", INT_MIN, 0, 11648, 60},
        {"clock half a day behind", 0, 43200, 43200, 43200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChirpGPS gps(processor_, [this] { return now_; });
        gps.SetNmeaOffset(c.offset);
        for (int n = 0; n < 6; ++n) {
            const int gpsTime = (c.firstGpsTime + n) % 86400;
            const int clock = ((gpsTime - c.clockLag) % 86400 + 86400) % 86400;
            SetClock(clock);
            now_ += 1000;
            gps.ReceiveBytes(Rmc(Hhmmss((c.firstTime + n) % 86400)));
            EXPECT_EQ(Clock(), n < 5 ? clock : gpsTime) << "sentence " << n + 1;
        }
    }
}

// With the audio timeline known, a sentence is placed by when its '$' came. A receiver that
// starts each sentence 0.9 s after its pulse finishes it after the next pulse at 4800 baud; the
// sentence still names the pulse before it, and the clock is set to that second, not the one
// before.
TEST_F(ChirpGpsTest, ASentenceArrivesWhenItsDollarComes) {
    using Steady = ChirpGPS::Clock;
    // No frame taken yet: the clock stands at the start of 00:00:00 at this moment.
    const Steady::time_point audio = Steady::time_point() + std::chrono::hours(1);
    gps_.SetAudioTime(audio);
    for (int n = 0; n < 6; ++n) {
        const std::string sentence = Rmc(Hhmmss(43200 + n));
        const auto dollar = audio + std::chrono::milliseconds(1000 * n + 900);
        gps_.ReceiveBytes(sentence.substr(0, 1), dollar);
        gps_.ReceiveBytes(sentence.substr(1), dollar + std::chrono::milliseconds(150));
    }
    EXPECT_EQ(Clock(), 43200);
}

// One sentence whose difference is not the others' starts the count again; a clock already
// right is left alone.
TEST_F(ChirpGpsTest, OnlyAnUnbrokenRunOfOneDifferenceSetsTheClock) {
    struct Case {
        const char* what;
        std::vector<int> lags;  // clock behind GPS time at each sentence
        int setAt;              // sentence (from 1) that sets the clock, 0 for none
    };
    const Case cases[] = {
        {"steady", {37, 37, 37, 37, 37, 37}, 6},
        {"one odd sentence", {37, 37, 37, 99, 37, 37, 37, 37, 37, 37}, 10},
        {"still changing", {37, 38, 39, 40, 41, 42, 43}, 0},
        {"a right clock that then slips", {0, 0, 0, 37, 37, 37, 37, 37, 37}, 9},
        {"V sentences between do not break the run", {37, 37, -1, -1, 37, 37, 37, 37}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChirpGPS gps(processor_, [this] { return now_; });
        int setAt = 0;
        for (std::size_t n = 0; n < c.lags.size(); ++n) {
            const int gpsTime = 40000 + static_cast<int>(n);
            const bool fix = c.lags[n] >= 0;
            SetClock(gpsTime - (fix ? c.lags[n] : 37));
            now_ += 1000;
            gps.ReceiveBytes(Rmc(Hhmmss(gpsTime), fix ? "A" : "V"));
            if (Clock() == gpsTime && c.lags[n] > 0 && setAt == 0) {
                setAt = static_cast<int>(n) + 1;
            }
        }
        EXPECT_EQ(setAt, c.setAt);
    }
}

// The status still counts, but the time sets nothing.
TEST_F(ChirpGpsTest, ATimeThatIsNotSixDigitsInRangeSetsNoClock) {
    for (const char* time : {"12345", "1234567", "240000", "126000", "123460", "12a456",
                             "123456.7a", "123456:00", "-12345", " 123456"}) {
        SCOPED_TRACE(time);
        ChirpGPS gps(processor_, [this] { return now_; });
        SetClock(1000);
        for (int n = 0; n < 8; ++n) {
            gps.ReceiveBytes(Rmc(time));
        }
        EXPECT_TRUE(gps.IsValid());
        EXPECT_EQ(Clock(), 1000);
    }
}

// At most 82 characters after the '$', line feed included.
TEST_F(ChirpGpsTest, SentencesAreBuiltFromDollarToLineFeed) {
    const std::string longest = NmeaSentence("GPRMC,123456,A," + std::string(61, '0') + ",");
    ASSERT_EQ(longest.size(), 1 + 82u);
    const std::string overlong = NmeaSentence("GPRMC,123456,A," + std::string(62, '0') + ",");
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"longest sentence", longest, true},
        {"one character more", overlong, false},
        {"a sentence after an overlong one", overlong + Rmc("123456"), true},
        {"an overlong run without a '$' is not a sentence", std::string(200, 'x') + "\r\n", false},
        {"a '$' abandons an unfinished sentence", "$GPGSV,3,1,11" + Rmc("123456"), true},
        {"bytes before the first '$' are ignored", Rmc("123456").substr(1), false},
        {"binary bytes and NULs between sentences",
         std::string("\xb5\x62\x01\x07\x00\n\x00$\x01\n", 10) + Rmc("123456"), true},
        {"a sentence cut short by the next one", "$GPRMC,123456,A,4807" + NmeaSentence("GPGGA,1"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChirpGPS gps(processor_, [this] { return now_; });
        // A byte at a time, as a slow line delivers them, and all at once.
        for (char b : c.bytes) {
            gps.ReceiveBytes(std::string_view(&b, 1));
        }
        EXPECT_EQ(gps.IsValid(), c.valid);
        ChirpGPS whole(processor_, [this] { return now_; });
        whole.ReceiveBytes(c.bytes);
        EXPECT_EQ(whole.IsValid(), c.valid);
    }
}

// Bytes after a line feed belong to no sentence until the next '$': they must not make the
// sentence before them count again.
TEST_F(ChirpGpsTest, ALineWithoutDollarDoesNotRepeatTheSentenceBefore) {
    for (int n = 0; n < 5; ++n) {
        SetClock(50000 + n - 37);
        gps_.ReceiveBytes(Rmc(Hhmmss(50000 + n)) + "GPGSA,A,3,,*1E\r\n,,,,,\r\n");
        EXPECT_EQ(Clock(), 50000 + n - 37) << n;
    }
    SetClock(50005 - 37);
    gps_.ReceiveBytes(Rmc(Hhmmss(50005)));
    EXPECT_EQ(Clock(), 50005);
}

TEST_F(ChirpGpsTest, OpenOfAPortThatCannotBeUsedFailsAndKeepsTheName) {
    orvane::testing::TempDir dir;
    const std::string notATerminal = dir.Write("capture.log", Rmc("123456"));
    for (const std::string& name : {std::string("/nonexistent/ttyUSB9"),
                                    std::string("ttyNoSuchPort"), std::string(""), notATerminal}) {
        SCOPED_TRACE(name);
        gps_.ReceiveBytes(Rmc("123456"));
        ASSERT_TRUE(gps_.IsValid());
        EXPECT_FALSE(gps_.Open(name));
        EXPECT_FALSE(gps_.IsOpen());
        EXPECT_FALSE(gps_.IsValid());
        EXPECT_EQ(gps_.GetPortName(), name);
        EXPECT_FALSE(gps_.GetPortError().empty());
        EXPECT_EQ(gps_.Poll(), 0);
    }
}

class ChirpGpsPtyTest : public ChirpGpsTest {
  protected:
    void SetUp() override {
        if (orvane::testing::FindOnPath("socat").empty()) {
            GTEST_SKIP() << "socat is not installed: the pty tests need it (apt-get install socat)";
        }
        ASSERT_TRUE(pair_.Started()) << pair_.Error();
    }

    SocatPtyPair pair_;
};

TEST_F(ChirpGpsPtyTest, ReadsSentencesFromThePortAndClosesIt) {
    ASSERT_TRUE(gps_.Open(pair_.Second())) << gps_.GetPortError();
    EXPECT_TRUE(gps_.IsOpen());
    EXPECT_EQ(gps_.GetPortName(), pair_.Second());
    PtyWriter writer(pair_.First());
    const std::string bytes = Rmc("123456");
    ASSERT_TRUE(writer.Write(bytes));
    ASSERT_EQ(ReadUntil(static_cast<long>(bytes.size()), [&] { return gps_.Poll(); }),
              static_cast<long>(bytes.size()));
    EXPECT_TRUE(gps_.IsValid());

    gps_.Close();
    EXPECT_FALSE(gps_.IsOpen());
    EXPECT_FALSE(gps_.IsValid());
    ASSERT_TRUE(writer.Write(bytes));
    EXPECT_EQ(gps_.Poll(), 0);
}

TEST_F(ChirpGpsPtyTest, TakesAtMost220BytesAPoll) {
    ASSERT_TRUE(gps_.Open(pair_.Second())) << gps_.GetPortError();
    PtyWriter writer(pair_.First());
    std::string bytes;
    while (bytes.size() < 1000) {
        bytes += Rmc("123456");
    }
    ASSERT_TRUE(writer.Write(bytes));
    long received = ReadUntil(static_cast<long>(bytes.size()), [&] {
        const int count = gps_.Poll();
        EXPECT_LE(count, ChirpGPS::kReadLimit);
        return count;
    });
    EXPECT_EQ(received, static_cast<long>(bytes.size()));
    EXPECT_TRUE(gps_.IsValid());
}

TEST_F(ChirpGpsPtyTest, AnUnpluggedReceiverNeverBlocksAndTheFixExpires) {
    ASSERT_TRUE(gps_.Open(pair_.Second())) << gps_.GetPortError();
    {
        PtyWriter writer(pair_.First());
        const std::string bytes = Rmc("123456") + "$GPGGA,1234";
        ASSERT_TRUE(writer.Write(bytes));
        ASSERT_EQ(ReadUntil(static_cast<long>(bytes.size()), [&] { return gps_.Poll(); }),
                  static_cast<long>(bytes.size()));
    }
    ASSERT_TRUE(gps_.IsValid());
    pair_.Stop();

    // A Poll that blocked or spun would never return; the alarm ends the test if one does.
    ::alarm(20);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(gps_.Poll(), 0);
    }
    EXPECT_TRUE(gps_.IsValid());
    now_ += ChirpGPS::kFixLifetime;
    EXPECT_EQ(gps_.Poll(), 0);
    ::alarm(0);
    EXPECT_FALSE(gps_.IsValid());
    EXPECT_FALSE(gps_.Open(pair_.Second()));
}

}  // namespace
}  // namespace orvane
