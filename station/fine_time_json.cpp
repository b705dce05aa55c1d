/*
 * Builds the JSON of a detection's fine timing. AddFineTimeFields rounds the fine fields and adds
 * them to a record, and FineTimeRecord puts them after the detection's time and coarse sweep
 * start, then dumps one compact line.
 */
#include "station/fine_time_json.h"

#include <cmath>

namespace orvane {
void AddFineTimeFields(nlohmann::ordered_json& record, const FineTime& fine) {
    // Divided rather than multiplied back, so that the shortest form shows no stray digits.
    record["fine_sweep_start_s"] = std::round(fine.sweepStartSeconds * 1e6) / 1e6;
    // JSON has no NaN or infinity, so a non-finite sigma is written as null.
    record["fine_sigma_us"] = std::isfinite(fine.sigmaUs)
                                  ? nlohmann::ordered_json(std::round(fine.sigmaUs * 100) / 100)
                                  : nlohmann::ordered_json(nullptr);
    record["fine_clock"] = {{"edges", fine.clock.edges},
                            {"rate_hz", std::round(fine.clock.rateHz * 1e4) / 1e4},
                            {"residual_us", std::round(fine.clock.residualUs * 100) / 100}};
}

std::string FineTimeRecord(const DetectionLine& detection, const FineTime& fine) {
    nlohmann::ordered_json record;
    record["time"] = detection.text.substr(0, 8);
    // For example, 43160123.46 gives round(431601234.6) = 431601235, which becomes 43160.1235.
    record["sweep_start_s"] = std::round(detection.sweepStart * 10) / 1e4;
    AddFineTimeFields(record, fine);
    return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace orvane
