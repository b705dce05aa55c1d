#include <getopt.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dsp/signal_processor.h"
#include "timeref/time_of_day.h"
#include "tools/sound_file.h"

namespace {

constexpr const char* kProgram = "orvane-analyze";
constexpr int kFailure = 1;
constexpr int kUsageError = 2;
constexpr int kBlockFrames = 1024;

constexpr const char* kHelp = R"(Usage: orvane-analyze [OPTION]... RECORDING
Run a stereo 16-bit 11025 Hz recording (WAV or FLAC) through the chirp detector, as a
station would hear it, and print each detection.

  -s, --start=HH:MM:SS[.fff]  UTC time of the first frame (default 00:00:00)
  -t, --timing=MODE           pps, tone or none (default pps)
      --falling-edge          take the PPS pulse's falling edge
  -f, --freq=KHZ              receive frequency in kHz (default 0)
  -d, --rx-delay=MS           receiver delay in ms (default 0)
  -h, --help                  display this help and exit
  -V, --version               output version information and exit
)";

// A recording carries no NMEA: its pulses are taken as coming from a valid fix.
struct RecordedFix : orvane::GpsFix {
    bool IsValid() const override { return true; }
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                 message.c_str(), kProgram);
    return kUsageError;
}

bool parseNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

// HH:MM:SS[.fff] to seconds since midnight.
bool parseStart(const std::string& text, double& seconds) {
    int h = 0, m = 0, consumed = 0;
    double s = 0;
    if (std::sscanf(text.c_str(), "%2d:%2d:%lf%n", &h, &m, &s, &consumed) != 3 ||
        consumed != static_cast<int>(text.size()) || h > 23 || m > 59 || s < 0 || s >= 60) {
        return false;
    }
    seconds = h * 3600 + m * 60 + s;
    return true;
}

std::string clockText(double ms) {
    char text[32];
    const double inSecond = std::fmod(ms, 60000.0) / 1000;
    std::snprintf(text, sizeof text, "%02d:%02d:%07.4f", orvane::HoursOf(ms), orvane::MinutesOf(ms),
                  inSecond);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    double startSeconds = 0;
    orvane::TimingMode mode = orvane::TimingPPS;
    bool falling = false;
    double rxKhz = 0;
    double rxDelay = 0;
    enum { kFallingEdge = 256 };
    const option options[] = {
        {"start", required_argument, nullptr, 's'},
        {"timing", required_argument, nullptr, 't'},
        {"falling-edge", no_argument, nullptr, kFallingEdge},
        {"freq", required_argument, nullptr, 'f'},
        {"rx-delay", required_argument, nullptr, 'd'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":s:t:f:d:hV", options, nullptr)) != -1;) {
        const std::string arg = optarg ? optarg : "";
        switch (c) {
            case 's':
                if (!parseStart(arg, startSeconds)) {
                    return usageError("invalid start time '" + arg + "' (want HH:MM:SS[.fff])");
                }
                break;
            case 't':
                if (arg == "pps") {
                    mode = orvane::TimingPPS;
                } else if (arg == "tone") {
                    mode = orvane::TimingTone;
                } else if (arg == "none") {
                    mode = orvane::TimingNone;
                } else {
                    return usageError("invalid timing '" + arg + "' (want pps, tone or none)");
                }
                break;
            case kFallingEdge:
                falling = true;
                break;
            case 'f':
                if (!parseNumber(optarg, rxKhz) || rxKhz < 0) {
                    return usageError("invalid frequency '" + arg + "'");
                }
                break;
            case 'd':
                if (!parseNumber(optarg, rxDelay)) {
                    return usageError("invalid receiver delay '" + arg + "'");
                }
                break;
            case 'h':
                std::fputs(kHelp, stdout);
                return 0;
            case 'V':
                std::printf("%s %s\n", kProgram, ORVANE_VERSION);
                return 0;
            case ':':
                return usageError(std::string("option '") + argv[optind - 1] +
                                  "' needs an argument");
            default:
                return usageError(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    if (optind + 1 != argc) {
        return usageError(optind == argc ? "no recording given" : "more than one recording given");
    }

    orvane::SoundFileReader reader;
    if (!reader.Open(argv[optind])) {
        std::fprintf(stderr, "%s: %s\n", kProgram, reader.Error().c_str());
        return kFailure;
    }
    if (!reader.IsStereo16Bit11025()) {
        std::fprintf(stderr, "%s: '%s' is %s; a stereo, 16-bit, 11025 Hz recording is needed\n",
                     kProgram, argv[optind], reader.Describe().c_str());
        return kFailure;
    }

    orvane::DetectQueue queue;
    orvane::SignalProcessor processor(queue);
    RecordedFix fix;
    processor.SetGpsFix(&fix);
    processor.SetTimingMode(mode);
    processor.SetFallingEdgePPS(falling);
    processor.SetRxFrequency(rxKhz);
    processor.SetRxDelay(rxDelay);
    // The counters take the nearest whole second; the phase starts at 0 on the first frame.
    const long whole = std::lround(startSeconds) % 86400;
    processor.SetHours(static_cast<int>(whole / 3600));
    processor.SetMinutes(static_cast<int>(whole / 60 % 60));
    processor.SetSeconds(static_cast<int>(whole % 60));

    std::printf("Receive frequency now %g kHz\n", rxKhz);
    std::vector<std::int16_t> block(2 * kBlockFrames);
    orvane::PowerSample feed[kBlockFrames / 2];
    bool wasLocked = false;
    for (long frames; (frames = reader.ReadFrames(block.data(), kBlockFrames)) > 0;) {
        int feedCount = kBlockFrames / 2;
        processor.ProcessBlock(block.data(), static_cast<int>(frames), feed, feedCount);
        if (processor.IsLocked() != wasLocked) {
            wasLocked = processor.IsLocked();
            std::printf("%s\n", wasLocked ? "Timing locked" : "Warning: Timing out of lock!");
        }
        for (; !queue.empty(); queue.pop_front()) {
            const orvane::ChirpDetect& d = *queue.front();
            double sweep = d.Time - 10 * rxKhz;
            if (sweep < 0) {
                sweep += 86400000.0;
            }
            std::printf("%s  sweep %s  level %.4f\n", clockText(d.Time).c_str(),
                        clockText(sweep).c_str(), d.Level);
        }
    }
    if (!reader.Error().empty()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, reader.Error().c_str());
        return kFailure;
    }
    return 0;
}
