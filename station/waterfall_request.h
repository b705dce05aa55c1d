#pragma once

#include <string>

namespace orvane {

// A waterfall to start: the sounder's period and chirptime, the span of delay shown and the
// resolution. The defaults are what the waterfall dialog offers when it opens.
struct WaterfallRequest {
    int period = 300;      // s
    double chirptime = 0;  // s within the period
    int range = 150;       // ms of delay above the chirptime
    bool fine = false;     // 0.25 ms per pixel instead of 1
};

// The checks a waterfall must pass before it is started, in the order the user is told about
// them: the range first, then the period, then the chirptime. The message of the first that
// fails, or an empty text. Both the waterfall dialog and orvane-analyze refuse with these.
std::string CheckWaterfallRequest(const WaterfallRequest& request);

}  // namespace orvane
