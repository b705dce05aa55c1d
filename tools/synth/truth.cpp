#include "tools/synth/truth.h"

#include <cmath>
#include <cstdio>

#include "dsp/clock_time.h"

namespace orvane {
namespace {

double timeOfDayMs(double seconds) {
    double ms = std::fmod(seconds * 1000.0, kMsPerDay);
    return ms < 0.0 ? ms + kMsPerDay : ms;
}

template <typename... Args>
void appendFormatted(std::string& out, const char* format, Args... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) {
        return;
    }
    const size_t end = out.size();
    out.resize(end + static_cast<size_t>(length) + 1);
    std::snprintf(out.data() + end, static_cast<size_t>(length) + 1, format, args...);
    out.resize(end + static_cast<size_t>(length));
}

}  // namespace

std::string FormatTruth(const std::vector<Sweep>& sweeps) {
    std::string out = "# sweep_start_ms period chirptime path delay_ms amplitude\n";
    for (const Sweep& sweep : sweeps) {
        const double startMs = timeOfDayMs(sweep.startSeconds);
        if (sweep.missed) {
            appendFormatted(out, "# missed %.4f %d %g\n", startMs, sweep.period, sweep.chirpTime);
            continue;
        }
        for (const SweepPath& path : sweep.paths) {
            appendFormatted(out, "%.4f %d %g %d %.4f %g\n", startMs, sweep.period, sweep.chirpTime,
                            path.path, path.delayMs, path.amplitude);
        }
    }
    return out;
}

}  // namespace orvane
