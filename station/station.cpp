#include "station/station.h"

#include <utility>

#include "timeref/time_of_day.h"

namespace orvane {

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
    framesTaken_ += frameCount;
    gps_.SetAudioTime(timeline_.CapturedAt(framesTaken_));
    return feedCount;
}

bool Station::Update(int feedCount) {
    StationListener& listener = listener_;
    const bool any = update_.Run([&listener](const std::string& line) { listener.AddLine(line); },
                                 [&listener](const DetectionLine& d) { listener.OnDetection(d); });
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
}

void Station::SetClock(std::int64_t secondOfDay) {
    SetClockToSecond(processor_, secondOfDay);
}

}  // namespace orvane
