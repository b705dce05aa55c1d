#include "tools/analyze/analyze_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orvane {

const char* const kAnalyzeHelp = R"(Usage: orvane-analyze [OPTION]... RECORDING
Run a stereo 16-bit 11025 Hz recording (WAV or FLAC; '-' reads raw PCM from standard input,
so 'arecord -f S16_LE -c 2 -r 11025 | orvane-analyze -' is a live station) through the chirp
detector, period matcher and sounder database, and print the detect log.

  --start HH:MM:SS[.fff]   UTC time of the first frame (default 00:00:00)
  --timing pps|tone|none   timing reference on the right channel (default pps)
  --falling-edge           take the GPS pulse on its falling edge
  --freq KHZ               receive frequency in kHz (default 0)
  --rx-delay MS            receiver delay in ms (default 0)
  --periods P,P,...        sounder periods to search for, seconds
                           (default 300,314,346,450,600,720,900,1800)
  --sounders FILE          sounder database (default Sounders.txt here, then the installed one)
  --log FILE               also write the detect log to FILE (header, lines, footer)
  --stats FILE             write the statistics of sounders heard to FILE at the end
  --waterfall P/C[:R[:fine]]  record a waterfall of the sounder with period P s and
                           chirptime C s over R ms (default 150) at 1 ms per pixel, or
                           0.25 with 'fine'; repeatable; saved at the end
  --waterfall-dir DIR      where the waterfall pictures go (default .)
  --json FILE              one JSON object per detection (JSON Lines)
  --gps PORT               a GPS receiver's NMEA on PORT (/dev/ttyUSB0, COM1, ...), polled
                           after every block as the program does: pulses count only while
                           it has a fix, and it sets the clock. Without it a recording's
                           pulses are taken as valid
  -h, --help               display this help and exit
  -V, --version            output version information and exit
)";

namespace {

bool ParseDouble(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value);
}

bool ParseInt(const std::string& text, int& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    return !text.empty() && ec == std::errc() && end == last;
}

// HH:MM:SS[.fff] to seconds since midnight.
bool ParseStart(const std::string& text, double& seconds) {
    if (text.size() < 8 || text[2] != ':' || text[5] != ':') {
        return false;
    }
    int h = 0;
    int m = 0;
    double s = 0;
    if (!ParseInt(text.substr(0, 2), h) || !ParseInt(text.substr(3, 2), m) ||
        !ParseDouble(text.substr(6), s) || text[6] < '0' || text[6] > '9' || h > 23 || m > 59 ||
        h < 0 || m < 0 || s < 0 || s >= 60) {
        return false;
    }
    seconds = h * 3600.0 + m * 60.0 + s;
    return true;
}

bool ParsePeriods(const std::string& text, std::vector<int>& periods) {
    periods.clear();
    size_t from = 0;
    while (from <= text.size()) {
        const size_t comma = std::min(text.find(',', from), text.size());
        int period = 0;
        if (!ParseInt(text.substr(from, comma - from), period) || period <= 0) {
            return false;
        }
        periods.push_back(period);
        from = comma + 1;
    }
    return true;
}

bool ParseWaterfall(const std::string& text, WaterfallRequest& request) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    const size_t colon = text.find(':', slash);
    const std::string chirptime =
        text.substr(slash + 1, colon == std::string::npos ? std::string::npos : colon - slash - 1);
    if (!ParseInt(text.substr(0, slash), request.period) ||
        !ParseDouble(chirptime, request.chirptime)) {
        return false;
    }
    if (colon == std::string::npos) {
        return true;
    }
    const std::string rest = text.substr(colon + 1);
    const size_t second = rest.find(':');
    if (!ParseInt(rest.substr(0, second), request.range)) {
        return false;
    }
    if (second == std::string::npos) {
        return true;
    }
    request.fine = rest.substr(second + 1) == "fine";
    return request.fine;
}

}  // namespace

std::optional<AnalyzeOptions> ParseAnalyzeOptions(const std::vector<std::string>& args,
                                                  std::string& error) {
    AnalyzeOptions options;
    std::vector<std::string> positional;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool hasValue = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasValue = true;
        }
        auto take = [&]() -> bool {
            if (hasValue) {
                return true;
            }
            if (i + 1 >= args.size()) {
                error = "option '" + arg + "' needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        auto invalid = [&](const std::string& want) {
            error = "invalid value '" + value + "' for " + arg + " (" + want + ")";
            return std::nullopt;
        };
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "-V" || arg == "--version") {
            options.version = true;
        } else if (arg == "--falling-edge") {
            options.fallingEdge = true;
        } else if (arg == "--start") {
            if (!take())
                return std::nullopt;
            if (!ParseStart(value, options.startSeconds))
                return invalid("HH:MM:SS[.fff]");
        } else if (arg == "--timing") {
            if (!take())
                return std::nullopt;
            if (value == "pps") {
                options.timing = TimingPPS;
            } else if (value == "tone") {
                options.timing = TimingTone;
            } else if (value == "none") {
                options.timing = TimingNone;
            } else {
                return invalid("pps, tone or none");
            }
        } else if (arg == "--freq") {
            if (!take())
                return std::nullopt;
            if (!ParseDouble(value, options.rxKhz) || options.rxKhz < 0 || options.rxKhz > 1e6) {
                return invalid("kHz, 0 to 1000000");
            }
        } else if (arg == "--rx-delay") {
            if (!take())
                return std::nullopt;
            if (!ParseDouble(value, options.rxDelayMs) || std::fabs(options.rxDelayMs) > 1e6) {
                return invalid("ms");
            }
        } else if (arg == "--periods") {
            if (!take())
                return std::nullopt;
            if (!ParsePeriods(value, options.periods))
                return invalid("positive whole seconds, comma separated");
        } else if (arg == "--waterfall") {
            if (!take())
                return std::nullopt;
            WaterfallRequest request;
            if (!ParseWaterfall(value, request))
                return invalid("PERIOD/CHIRPTIME[:RANGE[:fine]]");
            options.waterfalls.push_back(request);
        } else if (arg == "--sounders" || arg == "--log" || arg == "--stats" ||
                   arg == "--waterfall-dir" || arg == "--json" || arg == "--gps") {
            if (!take())
                return std::nullopt;
            if (value.empty())
                return invalid("a name");
            std::string& target = arg == "--sounders"        ? options.sounders
                                  : arg == "--log"           ? options.logFile
                                  : arg == "--stats"         ? options.statsFile
                                  : arg == "--waterfall-dir" ? options.waterfallDir
                                  : arg == "--json"          ? options.jsonFile
                                                             : options.gpsPort;
            target = value;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        } else {
            positional.push_back(arg);
        }
    }
    if (options.help || options.version) {
        return options;
    }
    if (positional.size() != 1) {
        error = positional.empty() ? "no recording given" : "more than one recording given";
        return std::nullopt;
    }
    options.recording = positional[0];
    return options;
}

}  // namespace orvane
