#pragma once

#include <string>

#include "network/publisher.h"
#include "network/station_messages.h"
#include "station/buffer_update.h"

namespace orvane::network {

// What a front end hands the publisher: each detection as it comes, and after each block the
// station's state, sent once a minute of the station's clock. Keeps the UTC date the station's
// times of day belong to, moving it on when the clock passes midnight.
class NetworkReporter {
  public:
    // `date`: the UTC date at the first block, YYYY-MM-DD.
    NetworkReporter(Publisher& publisher, std::string stationId, std::string date);

    void OnDetection(const DetectionLine& detection, double rxKhz);
    void OnBlock(const StationState& state);

    const std::string& Date() const { return date_; }

  private:
    // Moves the date on when the time of day has gone back by more than half a day.
    void Follow(double secondOfDay);

    Publisher& publisher_;
    std::string stationId_;
    std::string date_;
    double lastSecond_ = -1;
    int lastMinute_ = -1;  // of the day, of the last status sent
};

}  // namespace orvane::network
