#pragma once

#include <string>

#include "dsp/signal_processor.h"
#include "station/buffer_update.h"

namespace orvane::network {

// The state a status message reports, as the station has it at a whole minute of its clock.
struct StationState {
    int hours = 0, minutes = 0, seconds = 0;  // the station's clock
    bool locked = false;
    double sampleRate = 0;  // frames/s, measured
    std::string gps;        // "valid", "invalid" (a receiver without a fix) or "trusted"
    float signalLevel = 0;
    double rxKhz = 0;
};

// The state of `processor` now, its pulses trusted (a recording) or gated by a GPS receiver
// whose fix is valid or not.
StationState CurrentState(const SignalProcessor& processor, bool pulsesTrusted, bool gpsValid);

// The messages of data/schema/orvane-v1.schema.json. `date` is the UTC date (YYYY-MM-DD) the
// times of day belong to. The detection carries DetectionJson's fields unchanged; its key,
// the date and the detector's time, is the same however often the message is sent, and for a
// recording analysed again.
std::string DetectionMessage(const DetectionLine& detection, const std::string& station,
                             const std::string& date, double rxKhz);
std::string StatusMessage(const StationState& state, const std::string& station,
                          const std::string& date);

// "YYYY-MM-DD" of today, UTC.
std::string TodayUtc();
// Whether `date` is a real day written YYYY-MM-DD.
bool IsValidDate(const std::string& date);
// The day after `date` ("2026-12-31" gives "2027-01-01"); `date` itself when it is no date.
std::string NextDay(const std::string& date);

}  // namespace orvane::network
