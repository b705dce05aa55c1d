#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/synth/hf_channel.h"
#include "tools/synth/pulse_edge.h"

namespace orvane {

// What orvane-synth is asked to record: a text file, one item a line, '#' starting a comment.
//
//   start 23:59:30.000      UTC time of day of the first frame (default 00:00:00)
//   duration 1800           seconds, required
//   rx-frequency 7000       kHz the receiver listens on (default 0)
//   noise 0.01              RMS of white Gaussian noise on the left channel (default 0)
//   clock-error 50          sound-card clock error in ppm (default 0)
//   seed 1                  noise and chirp phases (default 1)
//   timing pps LEVEL [WIDTH_MS] | pps-inverted LEVEL [WIDTH_MS]
//        | tone LEVEL [HZ [BREAK_MS]] | none
//   pps-edge WIDTH_US [droop=MS]   band-limited pulse edges (see pulse_edge.h)
//   carrier HZ AMPLITUDE    (repeatable)
//   sounder PERIOD CHIRPTIME amplitude=A [delay=MS] [echo=MS:A]... [miss=N,N...]  (repeatable)
//   fading, passband, agc, impulses, band-bed   the HF channel (tools/synth/hf_channel.h)
//
// Levels and amplitudes are fractions of full scale.

enum class TimingKind { kNone, kPps, kPpsInverted, kTone };

struct Timing {
    TimingKind kind = TimingKind::kNone;
    double level = 0.0;
    // Pulse width for the PPS kinds.
    double pulseMs = 100.0;
    // The tone kind: frequency, and the break that starts at each UTC second.
    double toneHz = 1000.0;
    double breakMs = 100.0;
};

struct Carrier {
    double frequencyHz = 0.0;
    double amplitude = 0.0;
};

struct Echo {
    // Propagation delay of this path, not added to the direct path's.
    double delayMs = 0.0;
    double amplitude = 0.0;
};

struct Sounder {
    // Sweeps start at every N * period + chirpTime seconds after UTC midnight.
    int period = 0;
    double chirpTime = 0.0;
    double amplitude = 0.0;
    double delayMs = 0.0;
    std::vector<Echo> echoes;
    // Sweeps left out, counted among the sweeps this recording holds (0 = the first).
    std::vector<long> missed;
};

struct Scenario {
    // Seconds after UTC midnight of the first frame.
    double startSeconds = 0.0;
    double durationSeconds = 0.0;
    double rxFrequencyKhz = 0.0;
    double noiseRms = 0.0;
    double clockErrorPpm = 0.0;
    uint64_t seed = 1;
    Timing timing;
    // Pulses as a sound card shapes them; without it, steps at whole frames.
    std::optional<PulseEdge> ppsEdge;
    std::vector<Carrier> carriers;
    std::vector<Sounder> sounders;
    HfChannel channel;
};

// Returns the scenario, or nothing with `error` set to "line N: what is wrong".
std::optional<Scenario> ParseScenario(std::string_view text, std::string& error);

}  // namespace orvane
