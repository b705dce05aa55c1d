/*
 * Turns front-end events into publisher messages, stamping each one with the station ID and a UTC
 * date that Follow moves on when the time of day wraps round.
 */
#include "network/network_reporter.h"

#include <utility>

namespace orvane::network {

NetworkReporter::NetworkReporter(Publisher& publisher, std::string stationId, std::string date)
    : publisher_(publisher), stationId_(std::move(stationId)), date_(std::move(date)) {}

void NetworkReporter::Follow(double secondOfDay) {
    // For example, a last time of 86390 s and a new one of 5 s: 5 < 43190, so the date moves on
    // one day.
    if (lastSecond_ >= 0 && secondOfDay < lastSecond_ - 43200) {
        date_ = NextDay(date_);
    }
    lastSecond_ = secondOfDay;
}

void NetworkReporter::OnDetection(const DetectionLine& detection, double rxKhz) {
    Follow(detection.detectTime * 0.001);
    publisher_.Publish("detection", DetectionMessage(detection, stationId_, date_, rxKhz));
}

void NetworkReporter::OnBlock(const StationState& state) {
    Follow(state.hours * 3600.0 + state.minutes * 60 + state.seconds);
    const int minute = state.hours * 60 + state.minutes;
    // The first block always sends, since lastMinute_ starts at -1; later blocks send only when
    // hours*60+minutes changes.
    if (minute == lastMinute_) {
        return;
    }
    lastMinute_ = minute;
    publisher_.Publish("status", StatusMessage(state, stationId_, date_));
}

}  // namespace orvane::network
