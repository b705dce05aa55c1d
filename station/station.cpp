/*
 * Runs each block through the pipeline. Process has the signal processor fill the queue and the
 * feed buffer, gives the raw frames to the fine timer when it is on, and advances the frame count
 * that sets the GPS receiver's audio time. Update then drains the queue through the buffer update
 * to the listener, adding fine times, and refreshes the statistics. TrustPulses switches fix_ and
 * the processor's fix together.
 */
#include "station/station.h"

#include <cmath>
#include <utility>

#include "timeref/time_of_day.h"

namespace orvane {

// Members are built in declaration order, not this list's: the queue before the processor, and the
// processor, data and database before the update that refers to them.
Station::Station(StationListener& listener, ChirpDB database)
    : listener_(listener),
      processor_(queue_),
      database_(std::move(database)),
      gps_(processor_),
      update_(processor_, queue_, data_, database_) {
    data_.Init();
}

void Station::ProcessBlock(const std::int16_t* frames, int frameCount) {
    Update(Process(frames, frameCount));
}

int Station::Process(const std::int16_t* frames, int frameCount) {
    int feedCount = kFeedCapacity;
    processor_.ProcessBlock(frames, frameCount, feed_.data(), feedCount);
    if (fine_) {
        // Pulses count for the fine timer only in PPS timing mode while the current fix, trusted
        // or the GPS receiver's, is valid.
        fine_->Take(frames, frameCount, processor_.GetTimingMode() == TimingPPS && fix_->IsValid(),
                    processor_.GetFallingEdgePPS(), processor_.GetTimeOfDay());
    }
    framesTaken_ += frameCount;
    // Taken after the count is advanced, so the audio time is that of the frame just past this
    // block.
    gps_.SetAudioTime(timeline_.CapturedAt(framesTaken_));
    return feedCount;
}

bool Station::Update(int feedCount) {
    StationListener& listener = listener_;
    const bool any = update_.Run([&listener](const std::string& line) { listener.AddLine(line); },
                                 [this](const DetectionLine& d) {
                                     if (!fine_) {
                                         listener_.OnDetection(d);
                                         return;
                                     }
                                     // d is const, so a copy carries the fine time to the
                                     // listener.
                                     DetectionLine timed = d;
                                     timed.fine = FineTimeOf(d);
                                     listener_.OnDetection(timed);
                                 });
    listener_.OnFeed(
        std::span<const PowerSample>(feed_).first(static_cast<std::size_t>(feedCount)));
    if (any) {
        stats_.UpdateTable(data_);
        listener_.OnStatisticsChanged();
    }
    return any;
}

void Station::AudioArrived(CaptureTimeline::Clock::time_point arrival, std::int64_t frames) {
    timeline_.Arrived(arrival, frames);
    gps_.SetAudioTime(timeline_.CapturedAt(framesTaken_));
}

void Station::TrustPulses() {
    processor_.SetGpsFix(&trustedFix_);
    fix_ = &trustedFix_;
}

void Station::EnableFineTiming() {
    if (!fine_) {
        fine_ = std::make_unique<FineTiming>();
    }
}

// The filter peak is where the detector's time stood before the delays came off; the fine
// sweep start takes the same receiver delay and frequency shift off as the log's.
std::optional<FineTime> Station::FineTimeOf(const DetectionLine& d) const {
    const std::optional<FineArrival> arrival =
        fine_->Arrival(d.detectTime + static_cast<double>(processor_.GetTotalDelay()));
    if (!arrival) {
        return std::nullopt;
    }
    const double shiftSeconds =
        processor_.GetRxDelay() * 0.001 + processor_.GetRxFrequency() * 0.01;
    // fmod keeps the dividend's sign. A crossing at 2 s with a shift of 5 s gives -3, which gets
    // one day added.
    double start = std::fmod(arrival->crossingSeconds - shiftSeconds, kSecondsPerDay);
    if (start < 0) {
        start += kSecondsPerDay;
    }
    return FineTime{start, arrival->sigmaUs, arrival->clock};
}

void Station::SetClock(std::int64_t secondOfDay) {
    SetClockToSecond(processor_, secondOfDay);
}

}  // namespace orvane
