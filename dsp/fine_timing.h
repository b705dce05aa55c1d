#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "dsp/chirp_arrival.h"
#include "dsp/fine_clock.h"

namespace orvane {

// A detection's arrival on the fine path.
struct FineArrival {
    // UTC seconds of the day at which the sweep crossed the receive frequency (0 Hz audio), as
    // heard: the propagation delay included, no receiver or frequency correction yet.
    double crossingSeconds = 0;
    double sigmaUs = 0;  // expected spread from the local SNR (ChirpArrival::Spread)
    FineClock::State clock;
};

// Microsecond timing beside the processor's: it sees the same frames, keeps the last
// kRingFrames of both channels, finds the timing pulses' edges to a fraction of a frame, fits
// the fine clock to them, and on request times a detection by the full-rate complex matched
// filter around it. It changes nothing in the processor. Per block the cost is a copy into the
// ring and, near each expected pulse only, a threshold scan; the edge fit and the matched
// filter run once per pulse and once per detection.
//
// Only GPS pulses are used (the tone's break is too slow an edge for microseconds).
class FineTiming {
  public:
    static constexpr int kRingFrames = 8192;   // 0.74 s: a detection is queued well within it
    static constexpr int kSearchReach = 8;     // frames either side of the processor's peak
    static constexpr int kEdgeHoldOff = 9922;  // as the processor's: pulses ~0.9 s apart at least
    static constexpr double kMinStep = 0.02;   // of full scale: a smaller step is no pulse
    static constexpr int kPulseTopFrames = 2048;  // after an edge: the pulse's top, for its peak

    FineTiming();

    // One block of interleaved frames after the processor has taken it. `pulses`: whether the
    // timing channel carries GPS pulses from a valid fix; `falling`: the pulse starts with a
    // falling edge; `clockMs`: the processor's time of day at the block's last frame, which
    // names the second each edge marks.
    void Take(const std::int16_t* frames, int count, bool pulses, bool falling, double clockMs);

    // The detection whose filter peak the processor put at `peakMs` (its time of day), or
    // nothing while the fine clock is not valid or no peak is found near it.
    std::optional<FineArrival> Arrival(double peakMs) const;

    const FineClock& Clock() const { return clock_; }

  private:
    // Copies `count` frames (at most kRingFrames) into the ring as they come, interleaved.
    void Store(const std::int16_t* frames, int count);
    // One channel of the ring's frames from `from` to `to` (absolute frame numbers, inclusive)
    // in order, as floats.
    std::vector<float> Window(int channel, std::int64_t from, std::int64_t to) const;
    void FindEdges(const std::int16_t* frames, int count, bool falling);
    void MeasureEdges(double clockMs);

    // Raw frames: a block is one or two plain copies; samples become floats only when read.
    std::array<std::int16_t, 2 * kRingFrames> ring_{};
    std::int64_t framesTaken_ = 0;

    float peak_ = 0;  // decaying peak of the pulse, the right way up
    float previous_ = 0;
    int decayFrames_ = 0;  // the block length whose peak decay is in decay_
    float decay_ = 1;
    std::int64_t lastEdge_ = -kEdgeHoldOff - 1;
    bool falling_ = false;
    std::vector<std::int64_t> pending_;  // edges found, waiting for the frames after them
    std::int64_t lastSecond_ = 0;
    bool anySecond_ = false;

    FineClock clock_;
    ChirpArrival arrival_;
};

}  // namespace orvane
