#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "tools/synth/pulse_edge.h"
#include "tools/synth/scenario.h"

namespace orvane {

// The receiver's view of one sweep: the sweep rises at 100 kHz/s and is heard in the upper
// sideband from 300 Hz to 3000 Hz above the receive frequency.
inline constexpr double kSweepRateHzPerSecond = 100000.0;
inline constexpr double kAudibleFromSeconds = 0.003;
inline constexpr double kAudibleToSeconds = 0.030;
// Raised-cosine ramps standing in for the receiver's passband edges.
inline constexpr double kPassbandRampSeconds = 0.0005;

struct SweepPath {
    // 0 is the direct path, 1.. the echoes in scenario order.
    int path = 0;
    // From the sweep start to the moment the sweep crosses the receive frequency: the
    // frequency's own 10 ms per kHz plus this path's propagation delay.
    double delayMs = 0.0;
    double amplitude = 0.0;
    // True UTC seconds since midnight of the start day when the sweep crosses the receive
    // frequency on this path (audio frequency 0).
    double crossingSeconds = 0.0;
};

struct Sweep {
    int sounder = 0;
    int period = 0;
    double chirpTime = 0.0;
    // True UTC seconds since midnight of the start day; past 86400 after midnight, negative
    // for a sweep that started the day before.
    double startSeconds = 0.0;
    bool missed = false;
    // Shared by all paths of the sweep.
    double phase = 0.0;
    std::vector<SweepPath> paths;
};

// Renders a scenario as stereo 16-bit frames, a chunk at a time, so that a day-long recording
// never has to fit in memory. Frame n is sampled at true UTC time
// start + n / (11025 * (1 + ppm * 1e-6)): a fast sound card packs more frames into a second.
class Synthesizer {
  public:
    explicit Synthesizer(const Scenario& scenario);

    int64_t FrameCount() const { return frameCount_; }
    double FrameTime(int64_t frame) const;
    // Every sweep whose direct path is heard wholly inside the recording, missed ones included,
    // in order of their start.
    const std::vector<Sweep>& Sweeps() const { return sweeps_; }

    // Fills `interleaved` (left, right, left, ...) with the next frames; returns how many frames
    // it wrote, 0 once the recording is complete.
    size_t Generate(std::span<int16_t> interleaved);

  private:
    struct ActivePath {
        int64_t firstFrame;
        int64_t lastFrame;
        double crossingSeconds;
        double amplitude;
        double phase;
    };

    // Lists the sweeps heard, then orders their paths by the frame they start sounding on.
    void PlanSweeps();
    void ScheduleSound();
    double Left(double time, int64_t frame);
    double Right(double time) const;
    double Noise();

    Scenario scenario_;
    double frameRate_;
    int64_t frameCount_;
    std::vector<Sweep> sweeps_;
    // Paths that make sound, by first frame; `nextPath_` is the first not yet started.
    std::vector<ActivePath> paths_;
    size_t nextPath_ = 0;
    std::vector<ActivePath> sounding_;
    int64_t nextFrame_ = 0;
    std::optional<PulseShaper> pulseShaper_;
    std::mt19937_64 noiseSource_;
    bool spareNoiseReady_ = false;
    double spareNoise_ = 0.0;
};

}  // namespace orvane
