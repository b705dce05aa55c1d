#pragma once

#include <cstdint>

namespace orvane {

// Time of day (ms since UTC midnight) of a frame from the clock counters and the phase
// (2.0 units per second, in [-1, 1)). A negative phase lies in the second half of the second
// that is about to tick, so it counts from the next second boundary less half a second.
inline double ClockTimeOfDay(int hours, int minutes, int seconds, double phase) {
    // 32-bit as the counters imply; computed wide so out-of-range counters wrap instead of
    // overflowing.
    const auto whole = static_cast<std::int32_t>(static_cast<std::int64_t>(hours) * 3600000 +
                                                 static_cast<std::int64_t>(minutes) * 60000 +
                                                 static_cast<std::int64_t>(seconds) * 1000);
    double time = whole + 500 * phase;
    if (phase < 0) {
        time += 1000;
    }
    return time;
}

}  // namespace orvane
