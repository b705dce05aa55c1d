#pragma once

namespace orvane {

// One row of the statistics table: a sounder heard, counted by the period matcher.
struct DevizEtatEntry {
    int period = 0;        // s
    double chirptime = 0;  // ms, running mean of the counted chirptimes, in [0, period x 1000)
    double first = 0;      // ms of day, detection time of the earliest detection counted
    double last = 0;       // ms of day, detection time of the latest detection counted
    int count = 0;         // detections counted, 2 or more from the entry's creation on
    bool changed = false;  // created or updated since the statistics window last showed it
};

}  // namespace orvane
