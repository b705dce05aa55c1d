#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// A station's message as the collector stores it: the fields every table has, and the
// message's own text.
struct CollectedMessage {
    enum class Kind { Detection, Status };
    Kind kind = Kind::Detection;
    std::string station;
    std::string key;
    std::string hour;  // "YYYY-MM-DDTHH", UTC, of the detection or status
    std::string payload;
    // Detections: what the report reads.
    bool matched = false;
    int period = 0;
    double chirptimeS = 0;
    std::string sounder;
    double levelDb = 0;
    double rxKhz = 0;
    // The path's delay, ms: the chirptime's part past the whole second, since a sounder sweeps
    // on a whole second of its period (Sounders.txt lists whole seconds).
    double pathDelayMs = 0;
};

// Checks one message from `topic` (orvane/v1/<station>/detection or .../status) against the
// rules of data/schema/orvane-v1.schema.json: at most `maxBytes`, JSON, the schema's fields
// with their types and ranges, and the payload's station the topic's. The message to store,
// or nothing with `reason` saying what is wrong in one line.
std::optional<CollectedMessage> CheckMessage(std::string_view topic, std::string_view payload,
                                             std::size_t maxBytes, std::string& reason);

}  // namespace orvane
