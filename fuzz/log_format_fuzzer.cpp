// Any values in a detect-log line and a statistics row: formatting must never crash, and a
// detection inside the day always starts with its "hh:mm:ss" clock and the sweep start's
// seconds of the day.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "station/buffer_update.h"
#include "station/statistics_table.h"

namespace {

template <typename T>
T Take(const std::uint8_t*& data, std::size_t& size) {
    T value{};
    const std::size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvane::DetectionLine d;
    d.detectTime = Take<double>(data, size);
    d.sweepStart = Take<double>(data, size);
    d.levelDb = Take<double>(data, size);
    // Any byte: a bool loaded from a byte other than 0 or 1 is undefined.
    d.matched = (Take<std::uint8_t>(data, size) & 1) != 0;
    d.period = Take<int>(data, size);
    d.chirptime = Take<double>(data, size);
    d.sounder.assign(reinterpret_cast<const char*>(data), size);
    const std::string line = orvane::BufferUpdate::FormatLine(d);
    const bool inDay = d.detectTime >= 0 && d.detectTime < 86400000.0 && d.sweepStart >= 0 &&
                       d.sweepStart < 86400000.0 && std::isfinite(d.levelDb);
    if (inDay && (line.size() < 20 || line[2] != ':' || line[5] != ':' ||
                  line.compare(8, 2, "  ") != 0 || line[15] != '.')) {
        __builtin_trap();
    }

    orvane::DevizEtatEntry e;
    e.period = d.period;
    e.chirptime = d.chirptime;
    e.first = d.detectTime;
    e.last = d.sweepStart;
    e.count = d.period;
    const orvane::StatsTable::Row row = orvane::StatsTable::RowFor(e);
    if (row[0] != std::to_string(e.period)) {
        __builtin_trap();
    }
    return 0;
}
