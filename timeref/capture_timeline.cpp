/*
 * Arrived turns each arrival into a bound on frame 0's capture time and prunes the deque;
 * CapturedAt extrapolates from the front.
 */
#include "timeref/capture_timeline.h"

namespace orvane {

namespace {

double Seconds(CaptureTimeline::Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

void CaptureTimeline::Arrived(Clock::time_point arrival, std::int64_t framesAvailable) {
    // Example: 22050 frames available at 10.0 s gives frame 0 at 8.0 s at the latest.
    const Bound bound{arrival,
                      Seconds(arrival) - static_cast<double>(framesAvailable) / kFrameRate};
    // A later bound that is no looser leaves these older ones nothing to add.
    while (!bounds_.empty() && bounds_.back().frameZero >= bound.frameZero) {
        bounds_.pop_back();
    }
    bounds_.push_back(bound);
    // This loop never empties the deque, since the new bound is inside the window.
    while (bounds_.front().arrival < arrival - kWindow) {
        bounds_.pop_front();
    }
}

std::optional<CaptureTimeline::Clock::time_point> CaptureTimeline::CapturedAt(
    std::int64_t frame) const {
    if (bounds_.empty()) {
        return std::nullopt;
    }
    const double seconds = bounds_.front().frameZero + static_cast<double>(frame) / kFrameRate;
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace orvane
