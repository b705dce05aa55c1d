#pragma once

#include <cstdint>

namespace orvane {

// The length of a day on the processor's clock: times of day are ms since UTC midnight,
// 0 <= t < kMsPerDay, and the clock counters hold a second of the day below kSecondsPerDay.
inline constexpr int kSecondsPerDay = 86400;
inline constexpr double kMsPerDay = kSecondsPerDay * 1000.0;

// Time of day (ms since UTC midnight) of a frame from the clock counters and the phase
// (2.0 units per second, in [-1, 1)). A negative phase lies in the second half of the second
// that is about to tick, so it counts from the next second boundary less half a second.
// The counters' whole milliseconds: 32-bit as the counters imply, computed wide so that
// out-of-range counters wrap instead of overflowing.
inline std::int32_t ClockWholeMs(int hours, int minutes, int seconds) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(hours) * 3600000 +
                                     static_cast<std::int64_t>(minutes) * 60000 +
                                     static_cast<std::int64_t>(seconds) * 1000);
}

// The time of day from the whole milliseconds and the phase.
inline double ClockTimeOfDay(double wholeMs, double phase) {
    double time = wholeMs + 500 * phase;
    if (phase < 0) {
        time += 1000;
    }
    return time;
}

inline double ClockTimeOfDay(int hours, int minutes, int seconds, double phase) {
    return ClockTimeOfDay(ClockWholeMs(hours, minutes, seconds), phase);
}

}  // namespace orvane
