#include "dsp/fine_timing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clock_time.h"
#include "dsp/pulse_edge_estimator.h"
#include "dsp/timing_clock.h"

namespace orvane {
namespace {

constexpr int kRingMask = FineTiming::kRingFrames - 1;
static_assert((FineTiming::kRingFrames & kRingMask) == 0, "the ring's size is a power of two");

// Beyond this from the newest edge the clock is not extrapolated: the pulses have stopped.
constexpr double kClockReachSeconds = 10.0;

// A second counted on from `reference`: the one of the day's seconds `second` nearest to it.
double NearestDay(double second, double reference) {
    return second + kSecondsPerDay * std::round((reference - second) / kSecondsPerDay);
}

}  // namespace

FineTiming::FineTiming() = default;

void FineTiming::Store(const std::int16_t* frames, int count) {
    const auto at = static_cast<int>(framesTaken_ & kRingMask);
    const int first = std::min(count, kRingFrames - at);
    std::memcpy(ring_.data() + 2 * at, frames, sizeof(std::int16_t) * 2 * first);
    std::memcpy(ring_.data(), frames + 2 * first, sizeof(std::int16_t) * 2 * (count - first));
}

std::vector<float> FineTiming::Window(int channel, std::int64_t from, std::int64_t to) const {
    std::vector<float> out;
    out.reserve(static_cast<size_t>(to - from + 1));
    for (std::int64_t n = from; n <= to; ++n) {
        out.push_back(ring_[2 * (n & kRingMask) + channel] * TimingClock::kSampleScale);
    }
    return out;
}

void FineTiming::Take(const std::int16_t* frames, int count, bool pulses, bool falling,
                      double clockMs) {
    for (int done = 0; done < count;) {
        // Never more than the ring holds at once.
        const int part = std::min(count - done, kRingFrames / 2);
        Store(frames + 2 * done, part);
        if (pulses) {
            if (falling != falling_) {
                falling_ = falling;
                peak_ = 0;
                pending_.clear();
            }
            FindEdges(frames + 2 * done, part, falling);
        }
        framesTaken_ += part;
        done += part;
    }
    if (!pulses) {
        pending_.clear();
        return;
    }
    MeasureEdges(clockMs);
}

// The pulse's edge as the processor finds it, through half the recent peak. The peak follows
// block by block (a pulse is 100 ms, many blocks long) and is read only where it matters: from
// the end of the hold-off on, where the next edge is looked for frame by frame, and over the
// top of the pulse just found. In between the samples are only copied.
void FineTiming::FindEdges(const std::int16_t* frames, int count, bool falling) {
    const auto from = static_cast<int>(
        std::clamp<std::int64_t>(lastEdge_ + kEdgeHoldOff + 1 - framesTaken_, 0, count));
    const auto topUntil = static_cast<int>(
        std::clamp<std::int64_t>(lastEdge_ + kPulseTopFrames - framesTaken_, 0, count));
    int high = -32768, low = 32767;
    auto extremes = [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            high = std::max<int>(high, frames[2 * i + 1]);
            low = std::min<int>(low, frames[2 * i + 1]);
        }
    };
    extremes(0, std::min(topUntil, from));
    extremes(from, count);
    const float blockPeak = high < low ? 0.0f : (falling ? -low : high) * TimingClock::kSampleScale;
    if (count != decayFrames_) {
        decayFrames_ = count;
        decay_ = static_cast<float>(std::pow(0.99998, count));
    }
    peak_ = std::max(peak_ * decay_, blockPeak);
    const float half = 0.5f * peak_;
    float previous =
        from > 0 ? (falling ? -1.0f : 1.0f) * frames[2 * (from - 1) + 1] * TimingClock::kSampleScale
                 : previous_;
    for (int i = from; i < count; ++i) {
        const float v = (falling ? -1.0f : 1.0f) * frames[2 * i + 1] * TimingClock::kSampleScale;
        if (v > half && previous <= half && peak_ >= kMinStep) {
            lastEdge_ = framesTaken_ + i;
            pending_.push_back(lastEdge_);
            break;  // the next one is a hold-off away
        }
        previous = v;
    }
    previous_ = (falling ? -1.0f : 1.0f) * frames[2 * (count - 1) + 1] * TimingClock::kSampleScale;
}

void FineTiming::MeasureEdges(double clockMs) {
    constexpr int kReach = PulseEdgeEstimator::kReach;
    const std::int64_t newest = framesTaken_ - 1;
    while (!pending_.empty() && pending_.front() + kReach <= newest) {
        const std::int64_t edge = pending_.front();
        pending_.erase(pending_.begin());
        if (edge - kReach <= framesTaken_ - kRingFrames) {
            continue;  // already overwritten
        }
        std::vector<float> v = Window(1, edge - kReach, edge + kReach);
        if (falling_) {
            for (float& x : v) {
                x = -x;
            }
        }
        const std::optional<double> at =
            PulseEdgeEstimator::Estimate(v, kReach, static_cast<float>(kMinStep));
        if (!at) {
            continue;
        }
        // The second this edge marks, on the processor's clock (near enough to round).
        const double edgeMs = clockMs - static_cast<double>(newest - edge) * 1000.0 / 11025.0;
        double second = std::round(edgeMs / 1000.0);
        if (anySecond_) {
            second = NearestDay(second, static_cast<double>(lastSecond_));
        }
        anySecond_ = true;
        lastSecond_ = static_cast<std::int64_t>(second);
        clock_.AddEdge(lastSecond_, static_cast<double>(edge - kReach) + *at);
    }
}

std::optional<FineArrival> FineTiming::Arrival(double peakMs) const {
    if (!clock_.Valid()) {
        return std::nullopt;
    }
    const double newestSecond = static_cast<double>(clock_.NewestSecond());
    const double peakSeconds = NearestDay(peakMs / 1000.0, newestSecond);
    if (std::fabs(peakSeconds - newestSecond) > kClockReachSeconds) {
        return std::nullopt;
    }
    const auto guess = std::llround(clock_.FrameAt(peakSeconds));
    const std::int64_t from =
        guess - kSearchReach - (ChirpTemplate::kTaps - 1) - ChirpArrival::kNoiseFrames;
    const std::int64_t to = guess + kSearchReach;
    if (from <= framesTaken_ - kRingFrames || to >= framesTaken_) {
        return std::nullopt;
    }
    const std::vector<float> x = Window(0, from, to);
    const auto found = arrival_.Locate(x, static_cast<int>(guess - from), kSearchReach);
    if (!found) {
        return std::nullopt;
    }
    const FineClock::State& state = clock_.GetState();
    const double centreFrame =
        static_cast<double>(from) + found->peakFrame - ChirpArrival::kCentreFrames;
    double seconds =
        std::fmod(clock_.SecondsAt(centreFrame) - ChirpArrival::CentreSweepSeconds(state.rateHz),
                  kSecondsPerDay);
    if (seconds < 0) {
        seconds += kSecondsPerDay;
    }
    return FineArrival{seconds, arrival_.Spread(found->snr) * 1e6, state};
}

}  // namespace orvane
