#pragma once

#include <string>
#include <vector>

#include "tools/synth/synthesizer.h"

namespace orvane {

// The ground truth of a synthesized recording: a '#' line naming the columns, then one line per
// path of each sweep heard, in time order, echoes right after their direct path:
//
//   sweep_start_ms period chirptime path delay_ms amplitude
//
// sweep_start_ms is the UTC time of day of the sweep start (wrapped into a day), path is 0 for
// the direct path and 1.. for the echoes, delay_ms runs from the sweep start to the moment the
// path brings the sweep across the receive frequency. A missed sweep appears only as a comment,
// "# missed sweep_start_ms period chirptime".
std::string FormatTruth(const std::vector<Sweep>& sweeps);

}  // namespace orvane
