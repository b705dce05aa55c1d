#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

#include "dsp/clock_time.h"
#include "dsp/timing_mode.h"

namespace orvane {

// The timing channel's meter and the disciplined clock: everything the processor does with
// the right channel, one frame at a time.
//
// The clock is a phase of 2.0 units per second in [-1, 1), 0 at the start of a second, that
// advances by 2 / rate estimate per frame and carries seconds, minutes and hours counters. At
// each accepted timing edge the phase error is measured, the phase pulled in by 8 % of it and
// the rate estimate corrected by 12 frames/s per unit; out of lock an error of 50 ms or more is
// snapped away. Fourteen good edges in a row give lock; bad edges walk the count back down.
//
// All of it is inline and a plain value: the processor runs a chunk of frames on a local copy,
// which the compiler keeps in registers.
struct TimingClock {
    static constexpr float kSampleScale = 1.0f / 32768;  // 16-bit sample to [-1, 1)
    // Samples are whole multiples of 2^-15, so this is the same test in float and in double.
    static constexpr float kClipLevel = 0.995f;
    static constexpr std::uint32_t kPeakHoldFrames = 5000;
    static constexpr int kEdgeHoldOff = 9922;  // frames: accepted edges are >= ~0.9 s apart
    static constexpr double kPhaseGain = 0.08;
    static constexpr double kRateGain = 12.0;  // frames/s per phase unit
    static constexpr int kLockLimit = 14;
    static constexpr double kSnapThreshold = 0.1;  // 50 ms

    // Level meter.
    bool timingClip = false;
    float timingPeakLevel = 0;  // peak-hold meter of |t|, 0..1
    std::uint32_t peakHoldCount = 0;

    // Timing recovery.
    double nominalRate = 11025.0;
    double phase = 0;
    double rateEstimate = 11025.0;
    double phaseStep = 2.0 / 11025.0;  // 2 / rate estimate, kept with it
    float toneEnvelope = 0;
    float previousDetectorValue = 0;
    float timingPeak = 0;
    int framesSinceEdge = 0;  // saturates instead of overflowing after ~54 hours
    int edgeCount = 0;
    double phaseError = 0;
    bool locked = false;
    int lockCount = 0;

    // Clock.
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    double wholeMs = 0;  // hours, minutes and seconds in ms

    // One frame: phase step, clip test, peak meter, edge detection for the mode, seconds tick.
    // `fixValid` only matters in PPS mode; `falling` inverts the PPS input.
    template <TimingMode Mode>
    // `toneInput` is 0.0975 x |t| in double, the envelope's share of this frame, which a caller
    // may compute for a whole block at once (it is only read in tone mode).
    void Frame(float t, double toneInput, bool falling, bool fixValid) {
        const double previousPhase = phase;
        phase = phase + phaseStep;
        if (phase >= 1.0) {
            phase = phase - 2.0;
        }

        const float magnitude = std::fabs(t);
        if (magnitude > kClipLevel) {
            timingClip = true;
        }
        if (magnitude > timingPeakLevel) {
            timingPeakLevel = magnitude;
            peakHoldCount = 0;
        } else if (++peakHoldCount > kPeakHoldFrames) {
            timingPeakLevel = static_cast<float>(0.99995 * timingPeakLevel);
        }

        if constexpr (Mode == TimingTone) {
            // The start of the break: the envelope falling through half its recent peak.
            toneEnvelope = static_cast<float>(0.9025 * toneEnvelope + toneInput);
            timingPeak = static_cast<float>(0.99998 * timingPeak);
            if (toneEnvelope > timingPeak) {
                timingPeak = toneEnvelope;
            }
            CountFrame();
            if (toneEnvelope < 0.5 * timingPeak && previousDetectorValue > 0.5 * timingPeak &&
                framesSinceEdge > kEdgeHoldOff) {
                HandleTimingEdge(0.0004);
            }
            previousDetectorValue = toneEnvelope;
        } else if constexpr (Mode == TimingPPS) {
            // The pulse rising through half its recent peak (its falling edge when inverted).
            const float v = falling ? -t : t;
            timingPeak = static_cast<float>(0.99998 * timingPeak);
            if (v > timingPeak) {
                timingPeak = v;
            }
            CountFrame();
            if (v > 0.5 * timingPeak && previousDetectorValue < 0.5 * timingPeak &&
                framesSinceEdge > kEdgeHoldOff && fixValid) {
                HandleTimingEdge(0.0001);
            }
            previousDetectorValue = v;
            if (!fixValid) {
                SetLock(false);
            }
        }

        if (phase >= 0 && previousPhase < 0) {
            Tick();
        }
    }

    // Time of day of the current frame, ms since UTC midnight.
    double TimeOfDay() const { return ClockTimeOfDay(wholeMs, phase); }
    // The counters changed: their whole milliseconds, kept so that each filter frame needs
    // only the phase.
    void CountersChanged() { wholeMs = ClockWholeMs(hours, minutes, seconds); }

    // `lockThreshold`: the largest good phase error, 0.0001 units (0.05 ms) for PPS and 0.0004
    // (0.2 ms) for the tone.
    void HandleTimingEdge(double lockThreshold) {
        framesSinceEdge = 0;
        ++edgeCount;
        if (!locked && std::fabs(phase) >= kSnapThreshold) {
            phase = 0;
        }
        phaseError = phase;
        phase = phase - kPhaseGain * phaseError;
        if (phase < -1.0) {
            phase = phase + 2.0;
        } else if (phase >= 1.0) {
            phase = phase - 2.0;
        }
        // A positive error: the clock reached the second before the edge, so the card delivers
        // more frames per second than the estimate says.
        SetRate(rateEstimate + kRateGain * phaseError);
        if (std::fabs(phaseError) > lockThreshold) {
            if (lockCount > 0) {
                --lockCount;
            }
        } else if (lockCount < kLockLimit) {
            ++lockCount;
        }
        if (!locked && lockCount == kLockLimit) {
            SetLock(true);
        } else if (locked && lockCount == 0) {
            SetLock(false);
        }
    }

    void SetLock(bool on) {
        locked = on;
        if (!on) {
            lockCount = 0;
        }
    }

    void SetRate(double rate) {
        rateEstimate = rate;
        phaseStep = 2.0 / rateEstimate;
    }

    // After lost audio: forget the edge history and the rate, drop lock; the phase and the
    // clock counters stay.
    void ResetTiming() {
        framesSinceEdge = 0;
        SetRate(nominalRate);
        SetLock(false);
    }

    void Tick() {
        if (++seconds > 59) {
            seconds = 0;
            ++minutes;
        }
        if (minutes > 59) {
            minutes = 0;
            hours = (hours + 1) % 24;
        }
        CountersChanged();
    }

  private:
    void CountFrame() {
        if (framesSinceEdge < INT_MAX) {
            ++framesSinceEdge;
        }
    }
};

}  // namespace orvane
