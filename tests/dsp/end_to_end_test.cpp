// Recordings made by orvane-synth, run through the processor block by block as the station runs
// them, and checked against the synthesizer's ground truth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/signal_processor.h"
#include "platform/sound_file.h"
#include "tests/support/run_program.h"
#include "tests/support/synth_truth.h"
#include "tests/support/temp_dir.h"

namespace orvane {
namespace {

using orvane::testing::ReadText;
using orvane::testing::RunProgram;
using orvane::testing::TempDir;

struct AlwaysValid : GpsFix {
    bool IsValid() const override { return true; }
};

struct Detection {
    double time;
    float level;
    bool afterLock;  // the clock was locked when the block holding it ended
};

struct Result {
    std::vector<Detection> detections;
    bool locked = false;
    double rate = 0;
};

// Synthesizes `scenario` and runs it through a processor whose clock starts at `start` (the
// recording's first frame falls on that second).
Result Analyse(const TempDir& dir, const std::string& scenario, TimingMode mode, int startHours,
               double rxKhz, std::vector<double>* truth) {
    const std::string wav = dir.File("recording.wav");
    const std::string truthFile = dir.File("truth.txt");
    const auto run = RunProgram(
        dir, {ORVANE_SYNTH_PATH, dir.Write("scenario.txt", scenario), wav, "--truth", truthFile});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const orvane::testing::TruthPath& path : orvane::testing::ReadDirectPaths(truthFile)) {
        truth->push_back(path.sweepStartMs);
    }

    SoundFileReader reader;
    EXPECT_TRUE(reader.Open(wav)) << reader.Error();
    DetectQueue queue;
    AlwaysValid fix;
    SignalProcessor processor(queue);
    processor.SetGpsFix(&fix);
    processor.SetTimingMode(mode);
    processor.SetRxFrequency(rxKhz);
    processor.SetHours(startHours);
    Result result;
    std::vector<std::int16_t> block(2 * 1024);
    PowerSample feed[512];
    while (true) {
        const long frames = reader.ReadFrames(block.data(), 1024);
        if (frames <= 0) {
            break;
        }
        int feedCount = 512;
        processor.ProcessBlock(block.data(), static_cast<int>(frames), feed, feedCount);
        for (; !queue.empty(); queue.pop_front()) {
            result.detections.push_back(
                {queue.front()->Time, queue.front()->Level, processor.IsLocked()});
        }
    }
    result.locked = processor.IsLocked();
    result.rate = processor.GetSampleRate();
    return result;
}

// Detections matched to the chirps they belong to: for each chirp, the sweep starts
// (detection time less 10 ms per kHz) lying within `window` ms of its own.
std::vector<std::vector<double>> Match(const std::vector<double>& truth, const Result& result,
                                       double rxKhz, double window) {
    std::vector<std::vector<double>> errors(truth.size());
    for (const Detection& d : result.detections) {
        const double sweepStart = d.time - 10 * rxKhz;
        for (size_t i = 0; i < truth.size(); ++i) {
            if (std::fabs(sweepStart - truth[i]) < window) {
                errors[i].push_back(sweepStart - truth[i]);
            }
        }
    }
    return errors;
}

constexpr const char* kSounders = R"(
sounder 60 7 amplitude=0.3
sounder 75 21.5 amplitude=0.2
sounder 100 33.25 amplitude=0.4
sounder 300 78 amplitude=0.25
)";

TEST(EndToEnd, GpsTimingOnAFastCardLocksAndTimesEveryChirp) {
    TempDir dir;
    std::vector<double> truth;
    const std::string scenario = std::string(R"(
start 12:00:00
duration 1800
rx-frequency 5000
noise 0.01
clock-error 50
timing pps 0.7
)") + kSounders;
    const Result result = Analyse(dir, scenario, TimingPPS, 12, 5000, &truth);

    ASSERT_TRUE(result.locked);
    EXPECT_NEAR(result.rate, 11025 * (1 + 50e-6), 0.05);
    ASSERT_GT(truth.size(), 70u);
    // Every chirp once, nothing else.
    const auto errors = Match(truth, result, 5000, 5.0);
    for (size_t i = 0; i < truth.size(); ++i) {
        EXPECT_EQ(errors[i].size(), 1u) << "chirp at " << truth[i];
    }
    EXPECT_EQ(result.detections.size(), truth.size());

    // Once locked, each sweep start within 0.2 ms, a little early on average: the edge is taken
    // at the first frame after the second and the template's phase is half a sample late. The
    // spread is the three-point centroid's: on a grid of 0.18 ms it pulls a peak towards the
    // nearest filter frame, by an amount that depends on where the chirp falls between two
    // (from -0.15 to -0.03 ms here, the card's 50 ppm spreading the chirps over every position).
    double sum = 0;
    double squares = 0;
    int n = 0;
    for (size_t i = 0; i < result.detections.size(); ++i) {
        if (!result.detections[i].afterLock) {
            continue;
        }
        const double sweepStart = result.detections[i].time - 10 * 5000;
        double nearest = 1e9;
        for (double t : truth) {
            if (std::fabs(sweepStart - t) < std::fabs(nearest)) {
                nearest = sweepStart - t;
            }
        }
        EXPECT_LT(std::fabs(nearest), 0.2) << "detection at " << result.detections[i].time;
        sum += nearest;
        squares += nearest * nearest;
        ++n;
    }
    ASSERT_GT(n, 60);
    const double mean = sum / n;
    const double spread = std::sqrt(squares / n - mean * mean);
    EXPECT_LT(mean, -0.03);
    EXPECT_GT(mean, -0.15);
    EXPECT_LT(spread, 0.04);
    RecordProperty("mean_error_ms", std::to_string(mean));
    RecordProperty("spread_ms", std::to_string(spread));
}

TEST(EndToEnd, InterruptedToneLocksAndTimesWithinAMillisecond) {
    TempDir dir;
    std::vector<double> truth;
    const std::string scenario = std::string(R"(
start 06:00:00
duration 600
rx-frequency 7000
noise 0.01
clock-error -30
timing tone 0.5 1000 100
)") + kSounders;
    const Result result = Analyse(dir, scenario, TimingTone, 6, 7000, &truth);

    ASSERT_TRUE(result.locked);
    EXPECT_NEAR(result.rate, 11025 * (1 - 30e-6), 0.1);
    const auto errors = Match(truth, result, 7000, 5.0);
    int timed = 0;
    for (size_t i = 0; i < truth.size(); ++i) {
        ASSERT_EQ(errors[i].size(), 1u) << "chirp at " << truth[i];
        EXPECT_LT(std::fabs(errors[i][0]), 1.0) << "chirp at " << truth[i];
        ++timed;
    }
    EXPECT_GT(timed, 20);
    EXPECT_EQ(result.detections.size(), truth.size());
}

TEST(EndToEnd, NoiseAloneGivesNoDetection) {
    TempDir dir;
    std::vector<double> truth;
    const Result result = Analyse(dir, R"(
start 00:00:00
duration 300
noise 0.1
carrier 1500 0.05
timing pps 0.7
)",
                                  TimingPPS, 0, 0, &truth);
    EXPECT_TRUE(truth.empty());
    EXPECT_TRUE(result.detections.empty());
    EXPECT_TRUE(result.locked);
}

}  // namespace
}  // namespace orvane
