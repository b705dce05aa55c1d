#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace orvane {

// When captured audio was captured, on the steady clock, from when it became available.
//
// A sound system or a pipe hands audio over in pieces, late by its own buffering, but never
// before it was captured: the newest frame available at a moment was captured at that moment
// at the latest. Each arrival thus bounds the whole timeline (frame n was captured at the
// latest at arrival - (available - n) / rate), and the tightest bound of the last two seconds
// is taken. Two seconds hold several of a sound server's pieces at its longest latencies, and
// the card's clock drifts from the steady clock by well under a millisecond in them; after a
// gap in the count (audio lost) the timeline is right again two seconds later.
class CaptureTimeline {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kFrameRate = 11025;
    static constexpr Clock::duration kWindow = std::chrono::seconds(2);

    // `framesAvailable` frames in all, counted from any fixed start, had arrived by `arrival`.
    // Arrivals come in time order.
    void Arrived(Clock::time_point arrival, std::int64_t framesAvailable);
    // When frame `frame` of the same count was captured; nothing before the first arrival.
    std::optional<Clock::time_point> CapturedAt(std::int64_t frame) const;

  private:
    struct Bound {
        Clock::time_point arrival;
        double frameZero;  // the capture time of frame 0 this arrival allows, s on the clock
    };
    // The bounds of the window that are tighter than every later one, oldest first, so the
    // front is the tightest.
    std::deque<Bound> bounds_;
};

}  // namespace orvane
