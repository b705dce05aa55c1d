#include "station/waterfall_request.h"

namespace orvane {

std::string CheckWaterfallRequest(const WaterfallRequest& request) {
    if (request.range < 10) {
        return "Range cannot be less than 10 ms!";
    }
    if (request.fine && request.range > 100) {
        return "Range cannot exceed 100 ms in 0.25 ms/pixel mode!";
    }
    if (!request.fine && request.range > 400) {
        return "Range cannot exceed 400 ms in 1 ms/pixel mode!";
    }
    if (request.period <= 0) {
        return "Period must be greater than zero!";
    }
    // Written so that a chirptime that is no number is refused as well.
    if (request.chirptime < 0 || !(request.chirptime < request.period)) {
        return "Chirptime must be positive and less than Period!";
    }
    return "";
}

}  // namespace orvane
