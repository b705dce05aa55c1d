#pragma once

#include <array>

#include "dsp/clock_time.h"
#include "dsp/detection.h"

namespace orvane {

// Finds chirps in the matched filter's output power.
//
// Keeps the last 176 outputs (about 32 ms) with the time of day of each. When the output at
// the window's centre is at least 15 times the window mean, the window maximum is reported
// once: its time refined by a three-point power-weighted centroid and moved back by the total
// delay correction. A latch holds further reports back until the centre falls below the ratio
// again, and the same maximum time is never reported twice.
class ChirpDetector {
  public:
    static constexpr int kWindow = 176;
    static constexpr double kMidnight = kMsPerDay;

    struct Entry {
        float power = 0;
        double time = 0;  // ms, time of day of the frame that produced it
    };

    // Adds one filter output at time of day `time`. Returns true when it reports a detection,
    // which Last() then holds; `totalDelay` (ms) is subtracted from the reported time.
    // Inline: it runs on every filter output, and the window scan only on a detection.
    bool Add(float power, double time, float totalDelay) {
        sum_ = sum_ - window_[position_].power;
        sum_ = sum_ + power;
        window_[position_] = {power, time};
        position_ = position_ + 1 == kWindow ? 0 : position_ + 1;
        if (!(sum_ > 0)) {
            return false;
        }
        // The middle of the window in time order; the test is 15 x the sum (a double) against
        // 176 x the centre (a float product), i.e. the centre against 15 x the mean.
        const int middle =
            position_ < kWindow / 2 ? position_ + kWindow / 2 : position_ - kWindow / 2;
        const float centre = window_[middle].power;
        if (15 * sum_ > 176 * centre) {
            latch_ = false;
            return false;
        }
        if (latch_) {
            return false;
        }
        latch_ = true;
        return Report(totalDelay);
    }

    const ChirpDetect& Last() const { return last_; }

  private:
    bool Report(float totalDelay) {
        int j = 0;
        for (int k = 1; k < kWindow; ++k) {
            if (window_[k].power > window_[j].power) {
                j = k;
            }
        }
        double corrected = window_[j].time - totalDelay;
        if (corrected < 0) {
            corrected += kMidnight;
        }
        if (corrected == lastTime_) {
            return false;  // the same maximum has already been reported
        }
        const int oldest = position_;
        const int newest = position_ == 0 ? kWindow - 1 : position_ - 1;
        if (j == oldest || j == newest) {
            // No neighbour on one side in time: the maximum stands at its own time.
            last_.Time = corrected;
        } else {
            const Entry& before = window_[j == 0 ? kWindow - 1 : j - 1];
            const Entry& at = window_[j];
            const Entry& after = window_[j == kWindow - 1 ? 0 : j + 1];
            const double weighted = before.time * static_cast<double>(before.power) +
                                    at.time * static_cast<double>(at.power) +
                                    after.time * static_cast<double>(after.power);
            const double total = static_cast<double>(before.power) + static_cast<double>(at.power) +
                                 static_cast<double>(after.power);
            double centroid = weighted / total - totalDelay;
            if (centroid < 0) {
                centroid += kMidnight;
            }
            last_.Time = centroid;
        }
        last_.Level = window_[j].power;
        lastTime_ = corrected;
        return true;
    }

    std::array<Entry, kWindow> window_{};
    int position_ = 0;  // next entry to write: the oldest
    double sum_ = 0;    // running sum of the powers in the window
    bool latch_ = false;
    double lastTime_ = 0;  // corrected time of the last reported maximum
    ChirpDetect last_;
};

}  // namespace orvane
