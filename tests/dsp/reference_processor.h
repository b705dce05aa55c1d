/*
 * ProcessBlock walks interleaved stereo frames one at a time through Frame, which advances a phase
 * clock of the second, watches the right channel for timing edges and hands them to Edge, and on
 * alternate frames runs Filter on the left channel's delay line. Edge steers the clock's phase and
 * rate and counts toward lock. Filter correlates the delay line, keeps a 176-entry power window
 * that fires Detect, and emits quarter-millisecond feed entries. Tests set the public fields
 * before the first block and read them after each one.
 */
#pragma once

// The signal processor written the plain way, one step of one frame at a time, straight from
// its rules: a circular delay line, the correlation summed tap by tap, the window scanned as
// written. Slow and obvious; the real processor must give bit-identical results.

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/chirp_template.h"
#include "dsp/detection.h"
#include "dsp/gps_fix.h"
#include "dsp/timing_mode.h"

namespace orvane::test {

class ReferenceProcessor {
  public:
    TimingMode mode = TimingNone;
    bool fallingEdge = false;
    double rxFrequency = 0;
    float totalDelay = 29.94f;
    const GpsFix* fix = nullptr;

    bool audioClip = false;
    bool timingClip = false;
    float timingPeakLevel = 0;
    std::uint32_t peakHold = 0;
    // Position in the second, kept in [-1, 1): it climbs 2/rate per frame, so one full turn takes
    // rate frames, and a crossing from negative to non-negative starts a new second.
    double phase = 0;
    double rate = 11025.0;
    float envelope = 0;
    float previous = 0;
    float peak = 0;
    int sinceEdge = 0;
    int edgeCount = 0;
    double phaseError = 0;
    bool locked = false;
    int lockCount = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    float signalLevel = 0;

    std::vector<ChirpDetect> detections;

    void ProcessBlock(const std::int16_t* frames, int count, std::vector<PowerSample>& feed) {
        for (int i = 0; i < count; ++i) {
            Frame(frames[2 * i], frames[2 * i + 1], feed);
        }
    }

  private:
    void Frame(std::int16_t left, std::int16_t right, std::vector<PowerSample>& feed) {
        const double previousPhase = phase;
        phase = phase + 2.0 / rate;
        if (phase >= 1.0) {
            phase = phase - 2.0;
        }
        // 2^-15, so 32768 reads as 1.0 and -32768 as exactly -1.0.
        float t = right * 0.000030517578125f;
        if (std::fabs(t) > 0.995) {
            timingClip = true;
        }
        // The meter takes any new maximum at once; after more than 5000 frames without one, it
        // decays by 0.99995 per frame.
        if (std::fabs(t) > timingPeakLevel) {
            timingPeakLevel = std::fabs(t);
            peakHold = 0;
        } else {
            ++peakHold;
            if (peakHold > 5000) {
                timingPeakLevel = 0.99995 * timingPeakLevel;
            }
        }
        const bool valid = fix != nullptr && fix->IsValid();
        if (mode == TimingTone) {
            t = std::fabs(t);
            envelope = 0.9025 * envelope + 0.0975 * t;
            peak = 0.99998 * peak;
            if (envelope > peak) {
                peak = envelope;
            }
            // Saturates instead of overflowing. An edge within 9922 frames (about 0.9 s at 11025
            // Hz) of the last one is ignored. Tone mode times the smoothed magnitude falling
            // through half of its slowly decaying peak.
            if (sinceEdge < INT_MAX) {
                ++sinceEdge;
            }
            if (envelope < 0.5 * peak && previous > 0.5 * peak && sinceEdge > 9922) {
                Edge();
            }
            previous = envelope;
        } else if (mode == TimingPPS) {
            // PPS mode takes the rising crossing of half the peak, inverted for falling-edge
            // pulses, and only while the fix is valid; losing the fix drops lock at once.
            if (fallingEdge) {
                t = -t;
            }
            peak = 0.99998 * peak;
            if (t > peak) {
                peak = t;
            }
            if (sinceEdge < INT_MAX) {
                ++sinceEdge;
            }
            if (t > 0.5 * peak && previous < 0.5 * peak && sinceEdge > 9922 && valid) {
                Edge();
            }
            previous = t;
            if (!valid) {
                lockCount = 0;
                locked = false;
            }
        }
        if (phase >= 0 && previousPhase < 0) {
            if (++seconds > 59) {
                seconds = 0;
                ++minutes;
            }
            if (minutes > 59) {
                minutes = 0;
                hours = (hours + 1) % 24;
            }
        }
        // Milliseconds into the day: phase 0..1 spans the first 500 ms of the second and -1..0 the
        // rest, hence the 1000 added for negative phase; for example, phase -0.5 gives 750 ms.
        double time =
            static_cast<std::int32_t>(hours * 3600000 + minutes * 60000 + seconds * 1000) +
            500 * phase;
        if (phase < 0) {
            time += 1000;
        }

        const float a = left * 0.000030517578125f;
        line_[write_] = a;
        if (std::fabs(a) > 0.995) {
            audioClip = true;
        }
        // After this step, write_ indexes the oldest of the last 298 samples. The filter runs on
        // alternate frames, the very first frame included.
        write_ = (write_ + 1) % 298;
        toggle_ = !toggle_;
        if (toggle_) {
            Filter(time, feed);
        }
    }

    void Edge() {
        sinceEdge = 0;
        ++edgeCount;
        if (!locked && std::fabs(phase) >= 0.1) {
            phase = 0;
        }
        // While unlocked, an edge more than a tenth of a turn off first snaps the phase to zero.
        // Then 8% of the error comes off the phase and 12 times the error goes onto the rate; for
        // example, an error of 0.05 leaves phase 0.046 and raises the rate by 0.6 Hz.
        phaseError = phase;
        phase = phase - 0.08 * phaseError;
        if (phase < -1.0) {
            phase += 2.0;
        } else if (phase >= 1.0) {
            phase -= 2.0;
        }
        rate = rate + 12.0 * phaseError;
        // lockCount moves one step per edge within 0..14; lock is gained on reaching 14 and lost
        // when the count falls back to 0.
        const double threshold = mode == TimingPPS ? 0.0001 : 0.0004;
        if (std::fabs(phaseError) > threshold) {
            if (lockCount > 0) {
                --lockCount;
            }
        } else if (lockCount < 14) {
            ++lockCount;
        }
        if (!locked && lockCount == 14) {
            locked = true;
        } else if (locked && lockCount == 0) {
            locked = false;
            lockCount = 0;
        }
    }

    void Filter(double time, std::vector<PowerSample>& feed) {
        float re = 0;
        float im = 0;
        for (int k = 0; k < 298; ++k) {
            const float x = line_[(write_ + k) % 298];
            re = re + x * template_.re[k];
            im = im + x * template_.im[k];
        }
        const float p = re * re + im * im;
        signalLevel = 0.999 * signalLevel + 0.001 * p;

        // The running sum covers the 176 newest powers; afterwards position_ indexes the oldest
        // entry and position_ + 88 the middle one.
        sum_ = sum_ - window_[position_].power;
        sum_ = sum_ + p;
        window_[position_] = {p, time};
        position_ = (position_ + 1) % 176;
        // Fires once when the middle power reaches 15 times the window mean, and re-arms when it
        // drops below that; the sum_ > 0 test keeps an all-zero window from firing.
        if (sum_ > 0) {
            const float centre = window_[(position_ + 88) % 176].power;
            if (15 * sum_ > 176 * centre) {
                latch_ = false;
            } else if (!latch_) {
                latch_ = true;
                Detect();
            }
        }

        // Feed time subtracts the total delay and 10 ms per unit of rxFrequency, wraps once into
        // the day, then splits into a quarter-millisecond bin q and a fraction r.
        double d = time - totalDelay - 10 * rxFrequency;
        if (d < 0) {
            d += 86400000;
        }
        const int q = static_cast<int>(std::floor(4 * d));
        const double r = 4 * d - q;
        // On entering a new bin, the entry's power is the previous and current outputs linearly
        // interpolated to the bin boundary; steps that stay within one bin emit nothing.
        if (q != bin_) {
            const double span = weight_ + r;
            const float power =
                span > 0 ? static_cast<float>((r * feedPower_ + weight_ * p) / span) : p;
            feed.push_back({power, q * 0.25});
        }
        bin_ = q;
        weight_ = 1 - r;
        feedPower_ = p;
    }

    void Detect() {
        int j = 0;
        for (int k = 0; k < 176; ++k) {
            if (window_[k].power > window_[j].power) {
                j = k;
            }
        }
        double corrected = window_[j].time - totalDelay;
        if (corrected < 0) {
            corrected += 86400000;
        }
        if (corrected == lastTime_) {
            return;
        }
        ChirpDetect d;
        // A peak at the same corrected time as the last detection is dropped earlier. At the
        // oldest or newest slot the two neighbours are not both adjacent in time, so the raw time
        // is kept; elsewhere three times are weighted by power.
        if (j == position_ || j == (position_ + 175) % 176) {
            d.Time = corrected;
        } else {
            const Entry& b = window_[(j + 175) % 176];
            const Entry& c = window_[j];
            const Entry& n = window_[(j + 1) % 176];
            double centroid =
                (b.time * static_cast<double>(b.power) + c.time * static_cast<double>(c.power) +
                 n.time * static_cast<double>(n.power)) /
                    (static_cast<double>(b.power) + static_cast<double>(c.power) +
                     static_cast<double>(n.power)) -
                totalDelay;
            if (centroid < 0) {
                centroid += 86400000;
            }
            d.Time = centroid;
        }
        d.Level = window_[j].power;
        detections.push_back(d);
        lastTime_ = corrected;
    }

    struct Entry {
        float power = 0;
        double time = 0;
    };

    ChirpTemplate template_;
    float line_[298] = {};
    int write_ = 0;
    bool toggle_ = false;
    Entry window_[176] = {};
    int position_ = 0;
    double sum_ = 0;
    bool latch_ = false;
    double lastTime_ = 0;
    int bin_ = 0;
    double weight_ = 0;
    float feedPower_ = 0;
};

}  // namespace orvane::test
