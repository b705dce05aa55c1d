#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/processor_clock.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"
#include "timeref/gps_receiver.h"

namespace orvane {
namespace {

using orvane::testing::PtyWriter;
using orvane::testing::ReadUntil;
using orvane::testing::SocatPtyPair;

// What a capture holds, read off the file with grep and awk rather than by any NMEA code: the
// talker of its RMC sentences; how many of them report a fix by NMEA's rules (status A, the
// checksum right, at most 82 characters); and the UTC times of its first fixes, up to the
// sixth, as hhmmss with a space between. A clock that lags the GPS time steadily is set on the
// sixth fix, so it is set only in a capture with six.
struct Capture {
    const char* file;
    const char* talker;
    int fixes;
    bool setsClock;
    const char* firstFixes;
};

void PrintTo(const Capture& capture, std::ostream* out) {
    *out << '"' << capture.file << '"';
}

// Where a capture is more than a steady 1 Hz receiver, the line says why.
const Capture kCaptures[] = {
    {"ait250.log", "GP", 34, true, "194907 194908 194909 194910 194911 194912"},
    {"bu353s4.log", "GP", 25, true, "030719 030720 030721 030722 030723 030724"},
    {"bundg_zeus_9.log", "GP", 146, true, "094737 094738 094739 094740 094741 094742"},
    // Garbled and truncated sentences, most RMCs without a fix: two fixes only.
    {"gp-320fw-2019-04-07-coldboot.log", "GP", 2, false, "000345 000346"},
    {"haicom-305N.log", "GP", 68, true, "095304 095305 095306 095307 095308 095309"},
    {"meinberg-gps164.log", "GP", 70, true, "220952 220953 220954 220955 220956 220957"},
    // RMCs without a fix before the first, and seconds with no RMC between the fixes.
    {"motorola-t805.log", "GP", 16, true, "212614 212615 212617 212618 212621 212622"},
    // Its GGA sentences are longer than NMEA allows.
    {"mt3339.log", "GP", 30, true, "202640 202641 202642 202643 202644 202645"},
    // Several RMCs in one second.
    {"quectel-l76k-nmea.log", "GN", 150, true, "055234 055234 055234 055234 055234 055235"},
    {"rx210.log", "GN", 40, true, "184102 184103 184104 184105 184106 184107"},
    // A second given twice, and a second with no RMC.
    {"telit-he910.log", "GP", 187, true, "105153 105153 105154 105156 105157 105158"},
    // Four fixes among RMCs without one.
    {"tomtom-mkII.log", "GP", 4, false, "175736 175737 175738 175739"},
    // Binary protocol frames between the sentences.
    {"ublox-8.log", "GN", 73, true, "000941 000942 000943 000944 000945 000946"},
    {"ublox-neo-m9n-nmea.log", "GN", 61, true, "223745 223746 223747 223748 223749 223750"},
};

// What the receiver sent, without the capture's '#' header lines.
std::string ReceiverOutput(const std::string& name) {
    const std::string text =
        orvane::testing::ReadText(std::string(ORVANE_NMEA_CAPTURES) + "/" + name);
    std::string output;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        if (text[start] != '#') {
            output.append(text, start, end - start);
        }
        start = end;
    }
    return output;
}

// "hhmmss hhmmss ..." as seconds of the day.
std::vector<int> SecondsOfDay(const char* times) {
    std::vector<int> seconds;
    std::istringstream in(times);
    for (std::string hhmmss; in >> hhmmss;) {
        seconds.push_back(std::stoi(hhmmss.substr(0, 2)) * 3600 +
                          std::stoi(hhmmss.substr(2, 2)) * 60 + std::stoi(hhmmss.substr(4, 2)));
    }
    return seconds;
}

class ReceiverCapture : public ::testing::TestWithParam<Capture>,
                        public orvane::testing::ProcessorClockTest {
  protected:
    void SetUp() override {
        if (orvane::testing::FindOnPath("socat").empty()) {
            GTEST_SKIP() << "socat is not installed: the pty tests need it (apt-get install socat)";
        }
    }
};

// The capture goes into one end of a pty pair a byte at a time, read by the receiver at the
// other end; every 40 bytes (what 4800 baud brings between two audio blocks) it polls until
// they are in. Each line comes 2.5 s after the one before, so that the fix of an earlier line
// has expired and the fix after a line says whether that line gave one. Until the receiver
// sets it, the processor's clock runs 37 s behind the time of the next fix.
TEST_P(ReceiverCapture, GivesTheFixOfEachRmcAndSetsTheClockOnTheSixth) {
    const Capture& capture = GetParam();
    const std::vector<int> firstFixes = SecondsOfDay(capture.firstFixes);
    ASSERT_EQ(capture.setsClock, firstFixes.size() == 6) << "the table is inconsistent";
    const std::string bytes = ReceiverOutput(capture.file);
    ASSERT_FALSE(bytes.empty()) << "no capture " << capture.file << " in " << ORVANE_NMEA_CAPTURES;
    EXPECT_NE(bytes.find(std::string("$") + capture.talker + "RMC,"), std::string::npos)
        << "the capture no longer holds " << capture.talker << "RMC";

    SocatPtyPair pair;
    ASSERT_TRUE(pair.Started()) << pair.Error();
    ChirpGPS gps(processor_, [this] { return now_; });
    ASSERT_TRUE(gps.Open(pair.Second())) << gps.GetPortError();
    PtyWriter writer(pair.First());
    ASSERT_TRUE(writer.IsOpen());

    std::size_t sent = 0;
    auto sendUpTo = [&](std::size_t end) {
        while (sent < end) {
            const std::size_t piece = std::min<std::size_t>(40, end - sent);
            ASSERT_TRUE(writer.Write(std::string_view(bytes).substr(sent, piece)));
            ASSERT_EQ(ReadUntil(static_cast<long>(piece), [&] { return gps.Poll(); }),
                      static_cast<long>(piece))
                << "bytes lost after offset " << sent;
            sent += piece;
        }
    };

    constexpr int kLag = 37;
    std::size_t fixes = 0;
    std::optional<std::size_t> setOnFix;
    while (sent < bytes.size()) {
        const std::size_t lineEnd = std::min(bytes.find('\n', sent), bytes.size() - 1) + 1;
        const bool clockRuns = !setOnFix && fixes < firstFixes.size();
        if (clockRuns) {
            SetClock(firstFixes[fixes] - kLag);
        }
        now_ += 2500;
        sendUpTo(lineEnd);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        if (gps.IsValid()) {
            ++fixes;
            if (clockRuns && Clock() == firstFixes[fixes - 1]) {
                setOnFix = fixes;
            }
        }
    }
    EXPECT_EQ(fixes, static_cast<std::size_t>(capture.fixes));
    EXPECT_EQ(setOnFix, capture.setsClock ? std::optional<std::size_t>(6) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Receivers, ReceiverCapture, ::testing::ValuesIn(kCaptures),
                         [](const ::testing::TestParamInfo<Capture>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find(".log"));
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) {
                                     return !std::isalnum(static_cast<unsigned char>(c));
                                 },
                                 '_');
                             return name;
                         });

}  // namespace
}  // namespace orvane
