#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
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

// An RMC sentence of the capture as the receiver must take it.
struct ExpectedRmc {
    std::size_t end;  // just after its line feed
    bool fix;
    std::optional<int> secondOfDay;
};

bool IsHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::vector<std::string> Fields(const std::string& body) {
    std::vector<std::string> fields(1);
    for (char c : body) {
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// hhmmss, optionally with decimals, in range.
std::optional<int> SecondOfDay(const std::string& time) {
    if (time.size() < 6 || !AllDigits(time.substr(0, 6)) ||
        (time.size() > 6 && (time[6] != '.' || !AllDigits(time.substr(7))))) {
        return std::nullopt;
    }
    const int h = std::stoi(time.substr(0, 2));
    const int m = std::stoi(time.substr(2, 2));
    const int s = std::stoi(time.substr(4, 2));
    if (h > 23 || m > 59 || s > 59) {
        return std::nullopt;
    }
    return h * 3600 + m * 60 + s;
}

// NMEA's rules written out on their own: '$' to line feed, at most 82 characters after the
// '$'; a checksum, if there is one, right; type RMC from any talker; status "A"; time hhmmss
// with optional decimals.
std::vector<ExpectedRmc> RmcSentences(const std::string& bytes) {
    std::vector<ExpectedRmc> found;
    for (std::size_t dollar = bytes.find('$'); dollar != std::string::npos;) {
        const std::size_t stop = bytes.find_first_of("$\n", dollar + 1);
        if (stop == std::string::npos) {
            break;
        }
        if (bytes[stop] == '$') {
            dollar = stop;
            continue;
        }
        const std::size_t length = stop - dollar;  // after the '$', line feed included
        std::string body = bytes.substr(dollar + 1, length - 1);
        dollar = bytes.find('$', stop);
        if (length > 82) {
            continue;
        }
        if (!body.empty() && body.back() == '\r') {
            body.pop_back();
        }
        if (const std::size_t star = body.find('*'); star != std::string::npos) {
            if (star + 3 != body.size() || !IsHex(body[star + 1]) || !IsHex(body[star + 2])) {
                continue;
            }
            int sum = 0;
            for (std::size_t i = 0; i < star; ++i) {
                sum ^= static_cast<unsigned char>(body[i]);
            }
            if (sum != std::stoi(body.substr(star + 1), nullptr, 16)) {
                continue;
            }
            body.resize(star);
        }
        const std::vector<std::string> fields = Fields(body);
        const std::string& type = fields[0];
        if (type.size() != 5 || !std::isupper(static_cast<unsigned char>(type[0])) ||
            !std::isupper(static_cast<unsigned char>(type[1])) || type.substr(2) != "RMC") {
            continue;
        }
        // Missing fields read as empty.
        found.push_back({stop + 1, fields.size() > 2 && fields[2] == "A",
                         fields.size() > 1 ? SecondOfDay(fields[1]) : std::nullopt});
    }
    return found;
}

class ReceiverCapture : public ::testing::TestWithParam<const char*>,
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
// they are in. The processor's clock runs 37 s behind the GPS time until the receiver sets it.
TEST_P(ReceiverCapture, GivesTheFixOfEachRmcAndSetsTheClockOnTheSixth) {
    const std::string bytes = ReceiverOutput(GetParam());
    ASSERT_FALSE(bytes.empty()) << "no capture " << GetParam() << " in " << ORVANE_NMEA_CAPTURES;
    const std::vector<ExpectedRmc> expected = RmcSentences(bytes);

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

    int lag = 37;
    int fixesWithTime = 0;
    int setAt = 0;
    for (const ExpectedRmc& rmc : expected) {
        now_ += 1000;
        if (rmc.secondOfDay) {
            SetClock(*rmc.secondOfDay - lag);
        }
        sendUpTo(rmc.end);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        EXPECT_EQ(gps.IsValid(), rmc.fix) << "RMC ending at offset " << rmc.end;
        if (rmc.fix && rmc.secondOfDay) {
            ++fixesWithTime;
            if (lag != 0 && Clock() == *rmc.secondOfDay) {
                setAt = fixesWithTime;
                lag = 0;
            }
        }
    }
    sendUpTo(bytes.size());
    EXPECT_EQ(setAt, fixesWithTime >= 6 ? 6 : 0) << fixesWithTime << " fixes with a time";
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, ReceiverCapture,
    ::testing::Values("ait250.log", "bu353s4.log", "bundg_zeus_9.log",
                      "gp-320fw-2019-04-07-coldboot.log", "haicom-305N.log", "meinberg-gps164.log",
                      "motorola-t805.log", "mt3339.log", "quectel-l76k-nmea.log", "rx210.log",
                      "telit-he910.log", "tomtom-mkII.log", "ublox-8.log",
                      "ublox-neo-m9n-nmea.log"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        std::string name = info.param;
        name = name.substr(0, name.find(".log"));
        std::replace_if(
            name.begin(), name.end(),
            [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

}  // namespace
}  // namespace orvane
