#pragma once

#include <string>
#include <vector>

#include "tools/synth/synthesizer.h"

namespace orvane {

// The ground truth of a synthesized recording: a '#' line naming the columns, then one line per
// path of each sweep heard, in time order, echoes right after their direct path:
//
//   sweep_start_ms period chirptime path delay_ms amplitude snr_db meter_db
//
// sweep_start_ms is the UTC time of day of the sweep start (wrapped into a day), path is 0 for
// the direct path and 1.. for the echoes, delay_ms runs from the sweep start to the moment the
// path brings the sweep across the receive frequency, snr_db is the path's E/N0 and meter_db
// the chirp's power over the noise power in the receiver's passband ("inf" without noise).
// A missed sweep appears only as a comment,
// "# missed sweep_start_ms period chirptime".
std::string FormatTruth(const std::vector<Sweep>& sweeps);

// The comment line after them that gives what the signal-to-noise ratios rest on, for whoever
// works out ideal curves and bounds from the truth:
//   # receiver chirp_energy E rms_bandwidth_hz B noise_density N0 noise_bandwidth_hz W
// E the energy of a chirp of amplitude 1 at the receiver's output (amplitude^2 x s), B its RMS
// bandwidth, N0 the one-sided noise power density in the passband, W the passband's width.
std::string FormatReceiverTruth(const Synthesizer& synthesizer);

}  // namespace orvane
