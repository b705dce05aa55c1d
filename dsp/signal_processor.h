#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "dsp/chirp_correlator.h"
#include "dsp/chirp_detector.h"
#include "dsp/chirp_template.h"
#include "dsp/detection.h"
#include "dsp/gps_fix.h"
#include "dsp/timing_clock.h"
#include "dsp/timing_mode.h"
#include "dsp/waterfall_feed.h"

namespace orvane {

// Raised by ProcessBlock when a feed entry would not fit in the caller's array.
class FeedCapacityError : public std::length_error {
  public:
    FeedCapacityError() : std::length_error("waterfall feed array full") {}
    int Code() const { return 1; }
};

// Turns captured sound into timing and detections.
//
// Frames are 16-bit stereo at a nominal 11025 frames/s: receiver audio on the left, the timing
// reference on the right. Per frame, in this order: the clock's phase step; the timing sample,
// its clip test and peak meter; timing-edge detection for the mode; the seconds tick (all in
// TimingClock); the audio sample and its clip test; and on every second frame (counting from
// construction, across blocks) the matched filter, the signal level, the detector and the
// waterfall feed.
class SignalProcessor {
  public:
    static constexpr int kFrameRate = 11025;
    static constexpr float kBaseDelay = 29.94f;  // ms from sweep crossing to filter peak

    explicit SignalProcessor(DetectQueue& queue, CorrelatorIsa isa = BestCorrelatorIsa());
    SignalProcessor(const SignalProcessor&) = delete;
    SignalProcessor& operator=(const SignalProcessor&) = delete;

    // `frames`: frameCount interleaved pairs, left first. `feedCount` holds the capacity of
    // `feed` on entry and the number of entries written on return. Detections go to the queue.
    // Throws FeedCapacityError (code 1) if an entry would go beyond the capacity. The block
    // then ends at the frame whose entry did not fit: it and every frame before it are fully
    // processed (clock, levels, detector, queued detections, feed state), that entry is lost,
    // and `feedCount` equals the capacity, every slot written. Frames after it in the same
    // chunk of up to ChirpCorrelator::kMaxChunk frames have entered the matched filter's delay
    // line and the clip test, nothing else; later frames of the block are not taken at all.
    // The caller's array is simply too small: the program's never is.
    void ProcessBlock(const std::int16_t* frames, int frameCount, PowerSample* feed,
                      int& feedCount);

    // Where PPS mode reads the GPS fix; without one no pulse is ever accepted.
    void SetGpsFix(const GpsFix* fix) { gpsFix_ = fix; }

    int GetEdgeCount() const { return clock_.edgeCount; }
    double GetPhaseError() const { return clock_.phaseError; }  // phase units; x 500 gives ms
    double GetSampleRate() const { return clock_.rateEstimate; }
    void SetSampleRate(double rate) {
        clock_.nominalRate = rate;
        clock_.SetRate(rate);
    }
    bool IsLocked() const { return clock_.locked; }
    int GetLockCount() const { return clock_.lockCount; }
    int GetHours() const { return clock_.hours; }
    int GetMinutes() const { return clock_.minutes; }
    int GetSeconds() const { return clock_.seconds; }
    // The clock's time of day at the last frame taken, ms: its counters and its phase.
    double GetTimeOfDay() const { return clock_.TimeOfDay(); }
    void SetHours(int hours) {
        clock_.hours = hours;
        clock_.CountersChanged();
    }
    void SetMinutes(int minutes) {
        clock_.minutes = minutes;
        clock_.CountersChanged();
    }
    void SetSeconds(int seconds) {
        clock_.seconds = seconds;
        clock_.CountersChanged();
    }
    float GetSignalLevel() const { return signalLevel_; }
    float GetTimingLevel() const { return clock_.timingPeakLevel; }
    bool TakeAudioClip() { return std::exchange(audioClip_, false); }
    bool TakeTimingClip() { return std::exchange(clock_.timingClip, false); }
    TimingMode GetTimingMode() const { return timingMode_; }
    // The new mode's edge detector starts from a zero peak; lock and clock are untouched.
    void SetTimingMode(TimingMode mode) {
        timingMode_ = mode;
        clock_.timingPeak = 0;
    }
    bool GetFallingEdgePPS() const { return fallingEdgePPS_; }
    void SetFallingEdgePPS(bool falling) { fallingEdgePPS_ = falling; }
    double GetRxFrequency() const { return rxFrequency_; }
    void SetRxFrequency(double kHz) { rxFrequency_ = kHz; }
    double GetRxDelay() const { return rxDelay_; }
    // Any value is taken. Beyond a float's range converting would be undefined: such a total
    // delay is infinite, and no detection time survives it.
    void SetRxDelay(double ms) {
        rxDelay_ = ms;
        const double total = 29.94 + ms;
        constexpr float kInfinity = std::numeric_limits<float>::infinity();
        totalDelay_ = std::isnan(total) || std::fabs(total) <= std::numeric_limits<float>::max()
                          ? static_cast<float>(total)
                          : (total > 0 ? kInfinity : -kInfinity);
    }
    float GetTotalDelay() const { return totalDelay_; }
    void ResetTiming() { clock_.ResetTiming(); }
    // Whether the last frame processed was a filter frame; for tests of block boundaries.
    bool GetDecimationToggle() const { return decimationToggle_; }
    CorrelatorIsa GetCorrelatorIsa() const { return correlator_.Isa(); }

  private:
    template <TimingMode Mode>
    class FrameLoop;
    // ProcessBlock's work, chunk by chunk; `feedCount` as written so far.
    void ProcessChunks(const std::int16_t* frames, int frameCount, PowerSample* feed,
                       int& feedCount, int capacity);
    template <TimingMode Mode>
    int ProcessChunk(const std::int16_t* frames, int count, PowerSample* feed, int feedCount,
                     int capacity);
    template <TimingMode Mode>
    int ProcessChunkInterleaved(int count, PowerSample* feed, int feedCount, int capacity);
    // Both channels to floats; the audio straight into the filter's input.
    void ConvertSamples(const std::int16_t* frames, int count);

    // Settings.
    TimingMode timingMode_ = TimingNone;
    bool fallingEdgePPS_ = false;
    double rxDelay_ = 0;
    float totalDelay_ = kBaseDelay;
    double rxFrequency_ = 0;
    DetectQueue& queue_;
    const GpsFix* gpsFix_ = nullptr;

    bool audioClip_ = false;
    TimingClock clock_;

    // Matched filter, detector and feed.
    ChirpTemplate template_;
    ChirpCorrelator correlator_;
    bool decimationToggle_ = false;
    float signalLevel_ = 0;
    ChirpDetector detector_;
    WaterfallFeed feed_;
    PowerSample spareSample_;
    ChirpDetect found_[ChirpCorrelator::kMaxOutputs];  // a chunk's detections, before queueing

    // Per chunk: the timing samples and the filter output of each filter frame.
    alignas(64) float timing_[ChirpCorrelator::kMaxChunk];
    alignas(64) double toneInput_[ChirpCorrelator::kMaxChunk];  // tone mode: 0.0975 x |t|
    alignas(64) float powers_[ChirpCorrelator::kMaxOutputs];
};

}  // namespace orvane
