#include "dsp/signal_processor.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvane {

SignalProcessor::SignalProcessor(DetectQueue& queue, CorrelatorIsa isa)
    : queue_(queue), correlator_(template_, isa), timing_{}, powers_{} {}

void SignalProcessor::ProcessBlock(const std::int16_t* frames, int frameCount, PowerSample* feed,
                                   int& feedCount) {
    const int capacity = feedCount;
    feedCount = 0;
    // Fixed-size chunks keep every buffer inside the object: nothing is allocated per block.
    for (int done = 0; done < frameCount;) {
        const int count = std::min(frameCount - done, ChirpCorrelator::kMaxChunk);
        const std::int16_t* chunk = frames + 2 * done;
        switch (timingMode_) {
            case TimingTone:
                feedCount = ProcessChunk<TimingTone>(chunk, count, feed, feedCount, capacity);
                break;
            case TimingPPS:
                feedCount = ProcessChunk<TimingPPS>(chunk, count, feed, feedCount, capacity);
                break;
            default:
                feedCount = ProcessChunk<TimingNone>(chunk, count, feed, feedCount, capacity);
                break;
        }
        done += count;
    }
}

void SignalProcessor::ConvertSamples(const std::int16_t* frames, int count) {
    float* audio = correlator_.Input();
    for (int i = 0; i < count; ++i) {
        audio[i] = frames[2 * i] * TimingClock::kSampleScale;
        timing_[i] = frames[2 * i + 1] * TimingClock::kSampleScale;
    }
    // |s| x 2^-15 > 0.995 is |s| > 32604.16: tested on the integers, which vectorises.
    constexpr int kClipSample = 32604;
    int clipped = 0;
    for (int i = 0; i < count; ++i) {
        const int a = frames[2 * i];
        clipped |= static_cast<int>(a > kClipSample) | static_cast<int>(a < -kClipSample);
    }
    if (clipped != 0) {
        audioClip_ = true;
    }
}

// One chunk: the conversion and the matched filter of all its frames first (they depend on
// nothing else), then frame by frame the clock and, on filter frames, the signal level, the
// detector and the feed. This gives exactly what taking every step of every frame in turn
// gives. The state touched on every frame is copied into locals for the chunk so the compiler
// can keep it in registers. The GPS fix is read once per chunk: only the receiver's own poll,
// between blocks on this thread, can change it.
template <TimingMode Mode>
int SignalProcessor::ProcessChunk(const std::int16_t* frames, int count, PowerSample* feed,
                                  int feedCount, int capacity) {
    ConvertSamples(frames, count);
    correlator_.Run(count, !decimationToggle_, powers_);

    const bool fixValid = Mode == TimingPPS && gpsFix_ != nullptr && gpsFix_->IsValid();
    const bool falling = fallingEdgePPS_;
    const float delay = totalDelay_;
    const double frequencyShift = 10 * rxFrequency_;
    TimingClock clock = clock_;
    float level = signalLevel_;
    bool toggle = decimationToggle_;
    const float* power = powers_;
    int found = 0;
    bool overflow = false;
    // No calls inside: the compiler then keeps the loop's state in registers. Detections are
    // collected and queued after it, in order.
    for (int i = 0; i < count; ++i) {
        clock.Frame<Mode>(timing_[i], falling, fixValid);
        toggle = !toggle;
        if (!toggle) {
            continue;
        }
        const float p = *power++;
        const double time = clock.TimeOfDay();
        level = static_cast<float>(0.999 * level + 0.001 * p);
        if (detector_.Add(p, time, delay)) {
            found_[found++] = detector_.Last();
        }
        // Written in place; once the array is full, into a spare slot that only shows the
        // overflow. The later frames of the chunk have then only entered the delay line.
        PowerSample& slot = feedCount < capacity ? feed[feedCount] : spareSample_;
        if (feed_.Add(time - delay - frequencyShift, p, slot)) {
            if (feedCount >= capacity) {
                overflow = true;
                break;
            }
            ++feedCount;
        }
    }
    clock_ = clock;
    signalLevel_ = level;
    decimationToggle_ = toggle;
    for (int k = 0; k < found; ++k) {
        queue_.push_back(std::make_unique<ChirpDetect>(found_[k]));
    }
    if (overflow) {
        throw FeedCapacityError();
    }
    return feedCount;
}

}  // namespace orvane
