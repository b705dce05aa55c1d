#pragma once

// A minute or so of a station's audio, as the live tests play it: pulses of UTC seconds on the
// timing channel and two sounders with short test periods, a GPS receiver on a pty pair sending
// each second's RMC sentence, and the checks of a detect log against the recording's truth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/nmea.h"
#include "tests/support/pty_pair.h"
#include "tools/synth/scenario.h"
#include "tools/synth/synthesizer.h"

namespace orvane::testing {

constexpr int kStartSecond = 12 * 3600;
// The recordings start half a second before the pulse of 12:00:01, so that the clock, whose
// second starts with the first frame it hears, is as far from the pulses as it can be and snaps
// onto the first one it takes, even if the capture's first frames land some way off.
constexpr double kLead = 0.5;
constexpr double kRxKhz = 1000;

// Two sounders with test periods, heard 10 s after their sweeps start (1000 kHz).
constexpr const char* kSounders = "10 3 0 0 Test Ten\n15 9 0 0 Test Fifteen\n";
inline std::string Scenario(int seconds) {
    return "start 12:00:00.500\nduration " + std::to_string(seconds) +
           "\nrx-frequency 1000\ntiming pps 0.7\nnoise 0.02\n"
           "sounder 10 3 amplitude=0.3 delay=4.2\nsounder 15 9 amplitude=0.2 delay=9.1\n";
}

struct Recording {
    std::vector<std::int16_t> frames;
    std::vector<Sweep> sweeps;
};

inline Recording Synthesize(int seconds) {
    std::string error;
    const std::optional<orvane::Scenario> scenario = ParseScenario(Scenario(seconds), error);
    EXPECT_TRUE(scenario) << error;
    Synthesizer synthesizer(scenario.value_or(orvane::Scenario{}));
    Recording recording;
    recording.frames.resize(2 * synthesizer.FrameCount());
    recording.frames.resize(2 * synthesizer.Generate(recording.frames));
    recording.sweeps = synthesizer.Sweeps();
    return recording;
}

// Seconds into the recording at which the sweep is heard.
inline double HeardAt(const Sweep& sweep) {
    return sweep.paths.front().crossingSeconds - (kStartSecond + 1 - kLead);
}
// What the detect log shows for the sweep: its start plus the path's delay.
inline double LoggedSeconds(const Sweep& sweep) {
    return sweep.startSeconds + (sweep.paths.front().delayMs - 10 * kRxKhz) / 1000;
}

// Sends the RMC sentence of each second `delay` seconds after its pulse (receivers send it
// within the second that follows the pulse), so that the station sets its clock from the GPS.
class GpsReceiver {
  public:
    explicit GpsReceiver(double delay = 0.5)
        : delay_(delay), writer_(pair_.Started() ? pair_.First() : std::string("/dev/null")) {}
    bool Ready() const { return pair_.Started() && writer_.IsOpen(); }
    std::string Error() const { return pair_.Error(); }
    const std::string& Port() const { return pair_.Second(); }
    void Played(double seconds) {
        // The pulse of second `sent_` comes kLead before `sent_` seconds into the recording.
        while (sent_ - kLead + delay_ <= seconds) {
            writer_.Write(testing::RmcAt(kStartSecond + sent_));
            ++sent_;
        }
    }

  private:
    double delay_;
    testing::SocatPtyPair pair_;
    testing::PtyWriter writer_;
    int sent_ = 1;  // the pulse of the first second came before the recording
};

struct LogLine {
    double seconds = 0;
    int period = 0;  // 0 when the line names no period
    double chirptime = 0;
    std::string name;
};

// "HH:MM:SS  SSSSS.SSSS  LL.L[ P C.CCCC name]"; nothing for the lines that are no detection.
inline std::optional<LogLine> ParseDetection(const std::string& line) {
    if (line.size() < 26 || line[2] != ':' || line[5] != ':') {
        return std::nullopt;
    }
    std::istringstream in(line.substr(8));
    LogLine parsed;
    double level = 0;
    if (!(in >> parsed.seconds >> level)) {
        return std::nullopt;
    }
    if (in >> parsed.period >> parsed.chirptime) {
        std::getline(in >> std::ws, parsed.name);
    }
    return parsed;
}

inline std::vector<LogLine> Detections(const std::vector<std::string>& lines) {
    std::vector<LogLine> found;
    for (const std::string& line : lines) {
        if (const auto detection = ParseDetection(line)) {
            found.push_back(*detection);
        }
    }
    return found;
}

// Every sweep heard in [from, to) seconds into the recording is logged once, at its time to
// within 1 ms; those heard from `namedFrom` on, a period after a sweep already logged, also
// with the sounder's period, chirptime and name.
inline void ExpectSweepsLogged(const Recording& recording, const std::vector<LogLine>& logged,
                               double from, double to, double namedFrom) {
    int checked = 0;
    for (const Sweep& sweep : recording.sweeps) {
        const double heard = HeardAt(sweep);
        if (heard < from || heard >= to) {
            continue;
        }
        ++checked;
        const double expected = LoggedSeconds(sweep);
        const auto count = std::count_if(logged.begin(), logged.end(), [&](const LogLine& line) {
            return std::fabs(line.seconds - expected) < 0.001;
        });
        ASSERT_EQ(count, 1) << "sweep heard " << heard << " s in, logged as " << expected;
        const LogLine& line = *std::find_if(logged.begin(), logged.end(), [&](const LogLine& l) {
            return std::fabs(l.seconds - expected) < 0.001;
        });
        if (heard >= namedFrom) {
            EXPECT_EQ(line.period, sweep.period) << heard;
            EXPECT_NEAR(line.chirptime, std::fmod(expected, sweep.period), 0.001) << heard;
            EXPECT_EQ(line.name, sweep.period == 10 ? "Test Ten" : "Test Fifteen") << heard;
        }
    }
    EXPECT_GT(checked, 2);
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace orvane::testing
