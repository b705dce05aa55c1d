#pragma once

#include <cstdint>

namespace orvane {

// Which timing reference the right channel carries.
enum TimingMode : std::uint8_t {
    TimingTone = 0,  // interrupted audio time-signal tone: a second starts where the tone breaks
    TimingPPS = 1,   // GPS one-pulse-per-second output
    TimingNone = 2,  // no reference: the clock free-runs on the rate estimate
};

}  // namespace orvane
