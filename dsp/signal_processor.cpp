#include "dsp/signal_processor.h"

#include "dsp/correlator_kernel.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvane {

SignalProcessor::SignalProcessor(DetectQueue& queue, CorrelatorIsa isa)
    : queue_(queue), correlator_(template_, isa), timing_{}, toneInput_{}, powers_{} {}

void SignalProcessor::ProcessBlock(const std::int16_t* frames, int frameCount, PowerSample* feed,
                                   int& feedCount) {
    const int capacity = feedCount;
    feedCount = 0;
    // Fixed-size chunks keep every buffer inside the object: nothing is allocated per block.
    try {
        ProcessChunks(frames, frameCount, feed, feedCount, capacity);
    } catch (const FeedCapacityError&) {
        // An entry did not fit, so every slot has been written.
        feedCount = capacity;
        throw;
    }
}

void SignalProcessor::ProcessChunks(const std::int16_t* frames, int frameCount, PowerSample* feed,
                                    int& feedCount, int capacity) {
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

// The frame-by-frame part of a chunk: the clock on every frame and, on filter frames, the
// signal level, the detector and the feed. It works on copies of the state it touches on every
// frame, held in this object so the compiler keeps them in registers, and makes no calls:
// detections are collected and queued afterwards, in order. Store() writes the copies back.
template <TimingMode Mode>
class SignalProcessor::FrameLoop {
  public:
    FrameLoop(SignalProcessor& owner, PowerSample* feed, int feedCount, int capacity)
        : owner_(owner),
          feed_(feed),
          feedCount_(feedCount),
          capacity_(capacity),
          fixValid_(Mode == TimingPPS && owner.gpsFix_ != nullptr && owner.gpsFix_->IsValid()),
          falling_(owner.fallingEdgePPS_),
          delay_(owner.totalDelay_),
          feedOffset_(FeedOffsetOf(owner)),
          clock_(owner.clock_),
          level_(owner.signalLevel_),
          toggle_(owner.decimationToggle_),
          power_(owner.powers_) {}

    // Frame `i` of the chunk; false once the feed array has overflowed (the frame that
    // overflowed it is the last one taken).
    [[gnu::always_inline]] bool Frame(int i) {
        clock_.Frame<Mode>(owner_.timing_[i], Mode == TimingTone ? owner_.toneInput_[i] : 0.0,
                           falling_, fixValid_);
        toggle_ = !toggle_;
        if (!toggle_) {
            return true;
        }
        const float p = *power_++;
        const double time = clock_.TimeOfDay();
        level_ = static_cast<float>(0.999 * level_ + 0.001 * p);
        if (owner_.detector_.Add(p, time, delay_)) {
            owner_.found_[found_++] = owner_.detector_.Last();
        }
        // Written in place; once the array is full, into a spare slot that only shows the
        // overflow. The later frames of the chunk have then only entered the delay line.
        PowerSample& slot = feedCount_ < capacity_ ? feed_[feedCount_] : owner_.spareSample_;
        if (owner_.feed_.Add(time - feedOffset_.delay - feedOffset_.shift, p, slot)) {
            if (feedCount_ >= capacity_) {
                overflow_ = true;
                return false;
            }
            ++feedCount_;
        }
        return true;
    }

    int Store() {
        owner_.clock_ = clock_;
        owner_.signalLevel_ = level_;
        owner_.decimationToggle_ = toggle_;
        for (int k = 0; k < found_; ++k) {
            owner_.queue_.push_back(std::make_unique<ChirpDetect>(owner_.found_[k]));
        }
        if (overflow_) {
            throw FeedCapacityError();
        }
        return feedCount_;
    }

  private:
    // The receiver delay and the frequency's shift as the feed takes them off an output's time
    // of day. A delay or frequency typed far out of range would put the sweep start days away,
    // where the feed's bin number no longer fits an int: their total is then taken round the
    // day instead, and one that is no number counts as none. Once a chunk, not per frame.
    struct FeedOffset {
        float delay;
        double shift;
    };
    static FeedOffset FeedOffsetOf(const SignalProcessor& owner) {
        const float delay = owner.totalDelay_;
        const double shift = 10 * owner.rxFrequency_;
        const double total = static_cast<double>(delay) + shift;
        constexpr double kWithinReach = 4.0e8;  // ms: 4 x (reach + a day) still fits an int
        if (total > -kWithinReach && total < kWithinReach) {
            return {delay, shift};
        }
        return {0.0f, std::isfinite(total) ? std::fmod(total, kMsPerDay) : 0.0};
    }

    SignalProcessor& owner_;
    PowerSample* feed_;
    int feedCount_;
    const int capacity_;
    // The GPS fix is read once per chunk: only the receiver's own poll, between blocks on this
    // thread, can change it.
    const bool fixValid_;
    const bool falling_;
    const float delay_;
    const FeedOffset feedOffset_;
    TimingClock clock_;
    float level_;
    bool toggle_;
    const float* power_;
    int found_ = 0;
    bool overflow_ = false;
};

// One chunk: the conversion and the matched filter of all its frames first (they depend on
// nothing else), then frame by frame the rest. This gives exactly what taking every step of
// every frame in turn gives.
template <TimingMode Mode>
int SignalProcessor::ProcessChunk(const std::int16_t* frames, int count, PowerSample* feed,
                                  int feedCount, int capacity) {
    ConvertSamples(frames, count);
    if constexpr (Mode == TimingTone) {
        // Off the envelope's chain, and a whole block at once in vector registers.
        for (int i = 0; i < count; ++i) {
            toneInput_[i] = 0.0975 * std::fabs(timing_[i]);
        }
    }
    if (correlator_.Isa() == CorrelatorIsa::Avx512) {
        return ProcessChunkInterleaved<Mode>(count, feed, feedCount, capacity);
    }
    correlator_.Run(count, !decimationToggle_, powers_);
    FrameLoop<Mode> loop(*this, feed, feedCount, capacity);
    for (int i = 0; i < count && loop.Frame(i); ++i) {
    }
    return loop.Store();
}

// The same with the matched filter and the frame loop interleaved: the filter is bound by the
// throughput of the vector units, the frame loop by the latency of its running values, so one
// frame after each tap pair of the next block of outputs keeps both busy at once. Needs the
// 32 vector registers of AVX-512 to hold both.
template <TimingMode Mode>
[[gnu::target("avx512f")]] int SignalProcessor::ProcessChunkInterleaved(int count,
                                                                        PowerSample* feed,
                                                                        int feedCount,
                                                                        int capacity) {
    constexpr int kLanes = 16;
    constexpr int kGroups = 4;
    constexpr int kBlock = kLanes * kGroups;
    const int firstFilter = decimationToggle_ ? 1 : 0;
    const ChirpCorrelator::Chunk chunk = correlator_.Prepare(count, firstFilter == 0);
    const float* taps = correlator_.Taps();
    FrameLoop<Mode> loop(*this, feed, feedCount, capacity);
    int frame = 0;
    bool running = true;
    for (int block = 0; block < chunk.outputs; block += kBlock) {
        // Frames whose outputs came from the blocks already computed.
        const int ready = std::min(count, 2 * block + firstFilter);
        CorrelateBlock<kLanes, kGroups>(chunk.between, chunk.onFilter, taps, block, powers_,
                                        [&](int) {
                                            if (running && frame < ready) {
                                                running = loop.Frame(frame++);
                                            }
                                        });
    }
    correlator_.Advance(chunk);
    for (; running && frame < count; ++frame) {
        running = loop.Frame(frame);
    }
    return loop.Store();
}

}  // namespace orvane
