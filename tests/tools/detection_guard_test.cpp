// Guards the detection figures of the README ("How well it detects", made by
// scripts/detection-figures) at a few points: recordings made by orvane-synth, analyzed by
// orvane-analyze, the detections set against the truth. Each recording has a fixed seed, so a
// failure is a change in the detector or the channel, never chance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scenario_text.h"
#include "tests/support/synth_truth.h"
#include "tests/support/temp_dir.h"
#include "tools/synth/scenario.h"
#include "tools/synth/synthesizer.h"

namespace orvane {
namespace {

using orvane::testing::ReadText;
using orvane::testing::RunProgram;
using orvane::testing::TempDir;

// The receiver and noise levels of the figures.
constexpr const char* kWhite = "noise 0.01\n";
constexpr const char* kReceiver = "passband 300 2700\nagc 10 500\n";

std::string bandBed(double level) {
    std::string line = "band-bed " + std::to_string(level);
    for (int i = 1; i <= 13; ++i) {
        line += " " + std::string(ORVANE_BAND_DIR) + "/websdr_test" + std::to_string(i) + ".wav";
    }
    return line + "\n";
}

struct Outcome {
    std::vector<double> detections;                  // detect_ms, in order
    std::vector<orvane::testing::TruthPath> sweeps;  // direct paths
};

Outcome synthesizeAndAnalyze(const TempDir& dir, const std::string& scenario) {
    const std::string wav = dir.File("guard.wav");
    const std::string truth = dir.File("guard.truth");
    const std::string json = dir.File("guard.jsonl");
    const auto synth = RunProgram(
        dir, {ORVANE_SYNTH_PATH, dir.Write("guard.scenario", scenario), wav, "--truth", truth});
    EXPECT_EQ(synth.status, 0) << synth.err;
    const auto analyze = RunProgram(dir, {ORVANE_ANALYZE_PATH, "--timing", "none", "--sounders",
                                          ORVANE_SOUNDERS_PATH, "--json", json, wav});
    EXPECT_EQ(analyze.status, 0) << analyze.err;

    Outcome outcome;
    std::istringstream lines(ReadText(json));
    for (std::string line; std::getline(lines, line);) {
        outcome.detections.push_back(nlohmann::json::parse(line).at("detect_ms").get<double>());
    }
    std::ranges::sort(outcome.detections);
    outcome.sweeps = orvane::testing::ReadDirectPaths(truth);
    return outcome;
}

// The amplitude that gives a chirp `snrDb` of E/N0 through `channel`.
double amplitudeFor(const std::string& channel, double snrDb) {
    const Synthesizer probe(orvane::testing::ParseScenarioOrFail("duration 0.1\n" + channel));
    return std::sqrt(std::pow(10.0, snrDb / 10.0) * probe.NoiseDensity() / probe.Chirp().energy);
}

// Timing errors (ms) of the sweeps found; a sweep counts as found by the first detection from
// 5 ms before its start to 8 ms after it, as the figures count.
std::vector<double> timingErrors(const Outcome& outcome) {
    std::vector<double> errors;
    for (const orvane::testing::TruthPath& sweep : outcome.sweeps) {
        const auto found = std::ranges::lower_bound(outcome.detections, sweep.sweepStartMs - 5.0);
        if (found != outcome.detections.end() && *found <= sweep.sweepStartMs + 8.0) {
            errors.push_back(*found - sweep.sweepStartMs);
        }
    }
    return errors;
}

struct QuietCase {
    const char* name;
    bool throughReceiver;
    // What the figures report for a day of the band bed, per hour.
    double reportedPerHour;
};

void PrintTo(const QuietCase& c, std::ostream* os) {
    *os << c.name;
}

class DetectionGuardQuiet : public ::testing::TestWithParam<QuietCase> {};

// All thirteen recordings once through (195 s), with and without the receiver's passband and
// AGC: no more false detections than the reported rate gives, with a margin of twice that
// and one more.
TEST_P(DetectionGuardQuiet, RealBandAudioGivesFewFalseDetections) {
    TempDir dir;
    const double seconds = 13 * 15;
    const Outcome outcome = synthesizeAndAnalyze(
        dir, "duration " + std::to_string(seconds) + "\n" +
                 (GetParam().throughReceiver ? kReceiver : "") + bandBed(0.02));
    const double allowed = 2.0 * GetParam().reportedPerHour * seconds / 3600.0 + 1.0;
    EXPECT_LE(static_cast<double>(outcome.detections.size()), allowed);
}

INSTANTIATE_TEST_SUITE_P(Band, DetectionGuardQuiet,
                         ::testing::Values(QuietCase{"ThroughTheReceiver", true, 0.0},
                                           QuietCase{"AsRecorded", false, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SureCase {
    const char* name;
    std::string channel;
    // An E/N0 at which the figures find every chirp (over 99 %).
    double snrDb;
};

void PrintTo(const SureCase& c, std::ostream* os) {
    *os << c.name << " at " << c.snrDb << " dB";
}

class DetectionGuardSure : public ::testing::TestWithParam<SureCase> {};

TEST_P(DetectionGuardSure, EveryChirpIsFound) {
    TempDir dir;
    const double amplitude = amplitudeFor(GetParam().channel, GetParam().snrDb);
    const Outcome outcome = synthesizeAndAnalyze(
        dir, "duration 150\nseed 5\n" + GetParam().channel +
                 "sounder 1 0.3 amplitude=" + std::to_string(amplitude) + "\n");
    ASSERT_EQ(outcome.sweeps.size(), 150u);
    EXPECT_NEAR(outcome.sweeps[0].snrDb, GetParam().snrDb, 0.01);
    EXPECT_EQ(timingErrors(outcome).size(), outcome.sweeps.size());
    // Nothing else is detected either.
    EXPECT_EQ(outcome.detections.size(), outcome.sweeps.size());
}

INSTANTIATE_TEST_SUITE_P(
    Channels, DetectionGuardSure,
    ::testing::Values(SureCase{"White", kWhite, 22.0},
                      SureCase{"BandBed", std::string(kReceiver) + bandBed(0.02), 22.0},
                      SureCase{"Moderate", std::string(kWhite) + kReceiver + "fading moderate\n",
                               34.0}),
    [](const auto& info) { return std::string(info.param.name); });

// In the moderate channel (two paths 1 ms apart) the detector times whichever path is the
// stronger: the figures give the mean and spread of the detected sweep start at 30 dB E/N0.
TEST(DetectionGuard, ModerateChannelStartsStayWithinTheReportedSpread) {
    constexpr double kReportedMeanMs = 0.545;
    constexpr double kReportedSpreadMs = 0.501;
    TempDir dir;
    const std::string channel = std::string(kWhite) + kReceiver + "fading moderate\n";
    const Outcome outcome = synthesizeAndAnalyze(
        dir, "duration 300\nseed 6\n" + channel +
                 "sounder 1 0.3 amplitude=" + std::to_string(amplitudeFor(channel, 30.0)) + "\n");
    const std::vector<double> errors = timingErrors(outcome);
    ASSERT_GE(errors.size(), outcome.sweeps.size() * 95 / 100);
    double mean = 0.0;
    for (double e : errors) {
        mean += e;
        // Each start within three reported spreads of the reported mean.
        EXPECT_LE(std::abs(e - kReportedMeanMs), 3 * kReportedSpreadMs) << e;
    }
    mean /= static_cast<double>(errors.size());
    double variance = 0.0;
    for (double e : errors) {
        variance += (e - mean) * (e - mean);
    }
    const double spread = std::sqrt(variance / static_cast<double>(errors.size() - 1));
    EXPECT_NEAR(mean, kReportedMeanMs, 0.2);
    EXPECT_LE(spread, 1.25 * kReportedSpreadMs);
}

}  // namespace
}  // namespace orvane
