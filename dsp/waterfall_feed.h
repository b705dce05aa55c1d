#pragma once

#include "dsp/clock_time.h"
#include "dsp/detection.h"

namespace orvane {

// Resamples the filter output power onto a grid of quarter milliseconds of sweep-start time.
// Outputs come every 2/11025 s (0.181 ms), so consecutive outputs fall in the same or in
// adjacent bins; on entering a new bin the power is interpolated linearly between the previous
// output and this one at the bin's start.
class WaterfallFeed {
  public:
    static constexpr double kMidnight = kMsPerDay;

    // `sweepTime` is the output's sweep-start time of day in ms (fixed, receiver and frequency
    // delays already removed), possibly just below 0, which wraps to the end of the day. It
    // must lie within 5e8 ms of midnight, where four bins a ms still fit an int: the
    // processor sees to that for any delay and frequency.
    // Returns true when it completes an entry, which is then in `sample`.
    // Inline: it runs on every filter output.
    bool Add(double sweepTime, float power, PowerSample& sample) {
        double d = sweepTime;
        if (d < 0) {
            d += kMidnight;
        }
        const double scaled = 4 * d;
        int bin = static_cast<int>(scaled);  // floor, without a library call
        if (bin > scaled) {
            --bin;
        }
        const double fraction = scaled - bin;
        const bool entered = bin != bin_;
        if (entered) {
            const double span = weight_ + fraction;
            // Only the very first output can have nothing before it (weight 0) and sit exactly
            // on a boundary; it then takes its own power instead of 0/0.
            sample.Power =
                span > 0 ? static_cast<float>((fraction * power_ + weight_ * power) / span) : power;
            sample.Time = bin * 0.25;
        }
        bin_ = bin;
        weight_ = 1 - fraction;
        power_ = power;
        return entered;
    }

  private:
    int bin_ = 0;        // quarter-millisecond bin of the previous output
    double weight_ = 0;  // 1 - fractional bin position of the previous output
    float power_ = 0;    // power of the previous output
};

}  // namespace orvane
