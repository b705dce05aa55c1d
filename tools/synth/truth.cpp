/*
 * Turns synthesized sweeps and the synthesizer's receiver figures into ground-truth text lines.
 * Each line is appended through a helper that measures the formatted length first and then writes
 * in place.
 */
#include "tools/synth/truth.h"

#include <cmath>
#include <cstdio>

#include "dsp/clock_time.h"

namespace orvane {
namespace {

double timeOfDayMs(double seconds) {
    // std::fmod keeps the dividend's sign, so a negative time gives a negative remainder and
    // adding a day moves it into [0, kMsPerDay); for example, -1 s gives -1000 ms, which becomes
    // kMsPerDay - 1000.
    double ms = std::fmod(seconds * 1000.0, kMsPerDay);
    return ms < 0.0 ? ms + kMsPerDay : ms;
}

template <typename... Args>
void appendFormatted(std::string& out, const char* format, Args... args) {
    // A null buffer of size 0 makes snprintf only return the length it would write; an error or an
    // empty result appends nothing.
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) {
        return;
    }
    const size_t end = out.size();
    // The extra byte holds the terminating null that snprintf always writes; the second resize
    // trims it off again.
    out.resize(end + static_cast<size_t>(length) + 1);
    std::snprintf(out.data() + end, static_cast<size_t>(length) + 1, format, args...);
    out.resize(end + static_cast<size_t>(length));
}

}  // namespace

std::string FormatTruth(const std::vector<Sweep>& sweeps) {
    std::string out = "# sweep_start_ms period chirptime path delay_ms amplitude snr_db meter_db\n";
    for (const Sweep& sweep : sweeps) {
        const double startMs = timeOfDayMs(sweep.startSeconds);
        // A missed sweep gives only its comment line and no path lines.
        if (sweep.missed) {
            appendFormatted(out, "# missed %.4f %d %g\n", startMs, sweep.period, sweep.chirpTime);
            continue;
        }
        for (const SweepPath& path : sweep.paths) {
            appendFormatted(out, "%.4f %d %g %d %.4f %g %.2f %.2f\n", startMs, sweep.period,
                            sweep.chirpTime, path.path, path.delayMs, path.amplitude, path.snrDb,
                            path.meterDb);
        }
    }
    return out;
}

std::string FormatReceiverTruth(const Synthesizer& synthesizer) {
    std::string out;
    appendFormatted(out,
                    "# receiver chirp_energy %.6g rms_bandwidth_hz %.2f noise_density %.6g "
                    "noise_bandwidth_hz %g\n",
                    synthesizer.Chirp().energy, synthesizer.Chirp().rmsBandwidthHz,
                    synthesizer.NoiseDensity(), synthesizer.NoiseBandwidth());
    return out;
}

}  // namespace orvane
