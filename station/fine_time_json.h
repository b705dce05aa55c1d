#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "station/buffer_update.h"

namespace orvane {

// The fine path's fields of a detection's JSON record, added to `record`:
//   "fine_sweep_start_s":43160.123456,"fine_sigma_us":1.85,
//   "fine_clock":{"edges":60,"rate_hz":11025.5513,"residual_us":0.42}
// The sweep start to the microsecond, sigma and the residual to 0.01 us, the rate to 0.1 mHz.
void AddFineTimeFields(nlohmann::ordered_json& record, const FineTime& fine);

// One line of the program's fine timing log (JSON Lines), without the line end: the detection's
// time of day and log sweep start beside the fine fields:
//   {"time":"12:00:30","sweep_start_s":43160.1235,"fine_sweep_start_s":43160.123456,...}
std::string FineTimeRecord(const DetectionLine& detection, const FineTime& fine);

}  // namespace orvane
