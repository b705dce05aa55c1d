#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "chirpdata/period_matcher.h"
#include "chirpdata/sounder_database.h"
#include "dsp/fine_timing.h"
#include "dsp/gps_fix.h"
#include "dsp/signal_processor.h"
#include "platform/wave_in.h"
#include "station/buffer_update.h"
#include "station/statistics_table.h"
#include "timeref/capture_timeline.h"
#include "timeref/gps_receiver.h"

namespace orvane {

// What a front end hears of a block's processing, in the order it happens. Station never sees
// a window, a picture or a file: the main window shows these, orvane-analyze writes them.
class StationListener {
  public:
    virtual ~StationListener() = default;

    // A detect-log line without a line end: the lock gained or lost, then one per detection.
    virtual void AddLine(const std::string& line) = 0;
    // A detection's fields, just before its line.
    virtual void OnDetection(const DetectionLine& /*detection*/) {}
    // The block's waterfall feed entries, once per block after its detections (none may come).
    virtual void OnFeed(std::span<const PowerSample> /*feed*/) {}
    // The statistics table has been brought up to date with the matcher: once per block in which
    // any detection was handled, after the feed.
    virtual void OnStatisticsChanged() {}
};

// The one per-buffer pipeline, the same for the program and for orvane-analyze: the signal
// processor with its detection queue and feed buffer, the per-buffer update with the period
// matcher and the sounder database, the statistics table, and the GPS receiver that sets the
// processor's clock. Front ends set it up, hand it blocks, and hear what happens through a
// StationListener; where the audio comes from, the detect log and the waterfalls are theirs.
class Station {
  public:
    // Frames in one block, as the wave input fills its buffers.
    static constexpr int kBlockFrames = platform::kWaveBufferFrames;
    // Feed entries one block can give: at most one per filter frame, every second frame.
    static constexpr int kFeedCapacity = kBlockFrames / 2;

    // The listener must outlive the station. The matcher is initialised (statistics start now)
    // and the GPS receiver is the processor's fix until TrustPulses().
    explicit Station(StationListener& listener, ChirpDB database = ChirpDB());
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // One block of interleaved stereo frames (left first, at most kBlockFrames): Process, then
    // Update.
    void ProcessBlock(const std::int16_t* frames, int frameCount);
    // The processor's step alone: the detections go to the queue and the waterfall feed to
    // Feed(). Returns the number of feed entries written. Throws FeedCapacityError for a block
    // longer than kBlockFrames that overfills the feed buffer.
    int Process(const std::int16_t* frames, int frameCount);
    // The update's step after Process: the lock line if the lock changed, then every queued
    // detection in order (OnDetection, then its line), then the first `feedCount` entries of
    // Feed() (OnFeed), then, when any detection was handled, the statistics table (then
    // OnStatisticsChanged). Returns whether any detection was handled.
    bool Update(int feedCount);

    // Audio up to frame `frames`, counted from the first frame the station took, had arrived by
    // `arrival`: how the GPS receiver places a sentence on the audio timeline. A front end that
    // never says so (a recording read as fast as it goes) compares sentences with the clock as it
    // stands.
    void AudioArrived(CaptureTimeline::Clock::time_point arrival, std::int64_t frames);
    // Frames taken since the station was made.
    std::int64_t FramesTaken() const { return framesTaken_; }

    // A replayed recording carries no NMEA: its timing pulses are taken as coming from a valid
    // fix, instead of the GPS receiver's.
    void TrustPulses();
    // Turns the fine path on: from now on every detection the fine clock can time carries its
    // FineTime. Nothing the processor, the update or the statistics do changes.
    void EnableFineTiming();
    const FineTiming* Fine() const { return fine_.get(); }
    // Sets the processor's clock to a second of the day (any whole second is brought into the
    // day); the phase is left alone.
    void SetClock(std::int64_t secondOfDay);

    SignalProcessor& Processor() { return processor_; }
    const SignalProcessor& Processor() const { return processor_; }
    DetectQueue& Queue() { return queue_; }
    ChirpData& Data() { return data_; }
    const ChirpData& Data() const { return data_; }
    ChirpDB& DB() { return database_; }
    const ChirpDB& DB() const { return database_; }
    ChirpGPS& GPS() { return gps_; }
    const ChirpGPS& GPS() const { return gps_; }
    StatsTable& Stats() { return stats_; }
    const StatsTable& Stats() const { return stats_; }
    std::span<const PowerSample, kFeedCapacity> Feed() const { return feed_; }

  private:
    std::optional<FineTime> FineTimeOf(const DetectionLine& detection) const;

    struct TrustedFix : GpsFix {
        bool IsValid() const override { return true; }
    };

    StationListener& listener_;
    DetectQueue queue_;
    SignalProcessor processor_;
    ChirpData data_;
    ChirpDB database_;
    ChirpGPS gps_;
    TrustedFix trustedFix_;
    const GpsFix* fix_ = &gps_;  // the processor's
    std::unique_ptr<FineTiming> fine_;
    BufferUpdate update_;
    StatsTable stats_;
    std::array<PowerSample, kFeedCapacity> feed_{};
    CaptureTimeline timeline_;
    std::int64_t framesTaken_ = 0;
};

}  // namespace orvane
