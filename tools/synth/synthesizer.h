#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tools/synth/band_bed.h"
#include "tools/synth/gaussian_source.h"
#include "tools/synth/pulse_edge.h"
#include "tools/synth/receiver.h"
#include "tools/synth/scenario.h"
#include "tools/synth/watterson.h"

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
    // The path's chirp energy (its mean over the fading) at the receiver's output over the
    // noise power density in its passband, E/N0; and the same as a level meter sees it, the
    // chirp's power over the noise power in the passband. In dB; infinite without noise.
    double snrDb = 0.0;
    double meterDb = 0.0;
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
    // Throws std::runtime_error when a band bed recording cannot be read.
    explicit Synthesizer(const Scenario& scenario);
    ~Synthesizer();

    int64_t FrameCount() const { return frameCount_; }
    double FrameTime(int64_t frame) const;
    // Every sweep whose direct path is heard wholly inside the recording, missed ones included,
    // in order of their start.
    const std::vector<Sweep>& Sweeps() const { return sweeps_; }
    // The chirp as the receiver gives it, and the one-sided power density of the Gaussian noise
    // and band bed in the receiver's passband (full scale^2 per Hz).
    const ChirpFigures& Chirp() const { return chirp_; }
    double NoiseDensity() const { return noiseDensity_; }
    // Hz of the passband through which the noise is measured: a level meter's bandwidth.
    double NoiseBandwidth() const;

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
    // Sets the chirp figures, the noise density and each path's signal-to-noise ratios.
    void MeasureSignalToNoise();
    // The left channel through the receiver: antenna frames run ahead by the filter's half
    // length; the filter, then the AGC.
    void GenerateThroughReceiver(std::span<int16_t> interleaved, size_t frames);
    double Antenna(int64_t frame);
    double Left(double time, int64_t frame);
    // Adds the sounding paths' signal at `time` to `x`, through the fading if there is any.
    double AddSounders(double time, double x);
    double Impulse();
    // Frames to the next static crash.
    int64_t ImpulseGap();
    // The timing channel's next frame: shaped pulse edges when the scenario asks for them, each
    // frame taken once and in order, else Right().
    double TimingSample(double time);
    double Right(double time) const;

    Scenario scenario_;
    double frameRate_;
    int64_t frameCount_;
    std::vector<Sweep> sweeps_;
    // Paths that make sound, by first frame; `nextPath_` is the first not yet started.
    std::vector<ActivePath> paths_;
    size_t nextPath_ = 0;
    std::vector<ActivePath> sounding_;
    int64_t nextFrame_ = 0;
    GaussianSource noise_;

    ChirpFigures chirp_;
    double noiseDensity_ = 0.0;
    // The HF channel; with none of it the left channel is made frame by frame as it always was.
    bool throughReceiver_ = false;
    std::unique_ptr<WattersonChannel> fading_;
    std::unique_ptr<PassbandFilter> filter_;
    std::optional<AgcStage> agc_;
    std::unique_ptr<BandBedSource> bed_;
    GaussianSource channelNoise_;
    double impulseEnvelope_ = 0.0;
    int64_t framesToImpulse_ = 0;
    double impulseDecay_ = 0.0;
    int64_t antennaFrame_ = 0;
    std::vector<float> antenna_;
    std::vector<float> filtered_;
    std::optional<PulseShaper> pulseShaper_;
};

}  // namespace orvane
