#pragma once

#include <deque>
#include <memory>

namespace orvane {

// One detected chirp.
struct ChirpDetect {
    double Time = 0;  // ms since UTC midnight of the correlation peak, fixed and receiver delays
                      // removed, in [0, 86,400,000)
    float Level = 0;  // linear matched-filter power of the peak; a full-scale chirp gives ~0.6
};

// One waterfall feed entry: filter output power interpolated onto a quarter-millisecond grid.
struct PowerSample {
    float Power = 0;
    double Time = 0;  // sweep-start time of day, ms, a whole multiple of 0.25
};

// First in, first out: the processor appends, the main window takes from the front.
using DetectQueue = std::deque<std::unique_ptr<ChirpDetect>>;

}  // namespace orvane
