/*
 * Turns orvane-analyze's argument list into an AnalyzeOptions. Each option is registered with
 * platform::CommandLine together with a lambda that parses its value straight into the options and
 * returns whether it was acceptable. One Parse call then runs them, and the rules that span
 * several options are checked after it. The small parsers reject any text they do not consume
 * completely, so trailing characters, empty pieces and out-of-range numbers count as a malformed
 * command line. Several lambdas store a value before judging it, but the options are only returned
 * once Parse has succeeded.
 */
#include "tools/analyze/analyze_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <utility>

#include "network/station_messages.h"
#include "platform/command_line.h"
#include "timeref/time_of_day.h"

namespace orvane {

// The usage text. The defaults it states (timing pps, the eight periods, waterfall-dir '.',
// publish-wait 60) are the initial values in AnalyzeOptions, so changing one means changing the
// other.
const char* const kAnalyzeHelp = R"(Usage: orvane-analyze [OPTION]... RECORDING
Run a stereo 16-bit 11025 Hz recording (WAV or FLAC; '-' reads raw PCM from standard input,
so 'arecord -f S16_LE -c 2 -r 11025 | orvane-analyze -' is a live station) through the chirp
detector, period matcher and sounder database, and print the detect log.

Options:
  --start HH:MM:SS[.fff]   UTC time of the first frame (default 00:00:00); 'now'
                           takes the computer's clock, for a live station
  --timing pps|tone|none   timing reference on the right channel (default pps)
  --falling-edge           take the GPS pulse on its falling edge
  --freq KHZ               receive frequency in kHz (default 0)
  --rx-delay MS            receiver delay in ms (default 0)
  --periods P,P,...        sounder periods to search for, seconds
                           (default 300,314,346,450,600,720,900,1800)
  --sounders FILE          sounder database (default Sounders.txt here, then the installed one)
  --log FILE               also write the detect log to FILE (header, lines, footer)
  --daily-log DIR          instead of --log, write the detect log to DIR/detect-YYYY-MM-DD.txt,
                           one file a UTC day (computer clock), a new one at midnight; a
                           day's file that exists is added to, not replaced
  --stats FILE             write the statistics of sounders heard to FILE at the end
  --waterfall P/C[:R[:fine]]  record a waterfall of the sounder with period P s and
                           chirptime C s over R ms (default 150) at 1 ms per pixel, or
                           0.25 with 'fine'; repeatable; saved at the end as
                           waterfall-P-C.png, a second one of the same sounder as
                           waterfall-P-C-Rms[-fine].png
  --waterfall-dir DIR      where the waterfall pictures go (default .)
  --json FILE              one JSON object per detection (JSON Lines)
  --fine                   time each detection on the fine path too (GPS pulses only):
                           once a minute of pulse edges fits the card's clock, the JSON
                           records gain fine_sweep_start_s (to the microsecond),
                           fine_sigma_us and fine_clock; nothing else changes
  --gps PORT               a GPS receiver's NMEA on PORT (/dev/ttyUSB0, COM1, ...), read
                           as it arrives and after every block: pulses count only while it
                           has a fix, and it sets the clock, comparing each sentence with
                           the clock as it stood when the sentence arrived (audio read from
                           '-' is taken as captured when it is read). Without it a
                           recording's pulses are taken as valid
  --pace FACTOR            go no faster than FACTOR times real time (a replayed station)

  --save-every SECONDS     also write the statistics and the waterfall pictures after every
                           SECONDS of audio, so that a live station stopped by a power cut
                           keeps them (3600: an hour)

Publishing to a network of stations (off unless --broker is given), JSON over MQTT as
data/schema/orvane-v1.schema.json describes, kept in an on-disk outbox until the broker
has acknowledged it:
  --broker URL             mqtts://HOST[:PORT] (TLS) or mqtt://HOST[:PORT]
  --station ID             this station's ID, the topic's level orvane/v1/ID/...
  --user NAME              broker user name (default: none)
  --password-file FILE     the user's password, the file's first line
  --cert FILE, --key FILE  a client certificate and its key (PEM) instead
  --ca-file FILE           the broker's CA certificate (default: the system's)
  --insecure               do not verify the broker's certificate (test brokers only)
  --outbox FILE            the outbox (default ~/.local/state/orvane/outbox-ID.sqlite)
  --date YYYY-MM-DD        UTC date of the first frame (default today)
  --publish-wait SECONDS   at the end, wait this long for the backlog (default 60)
  -h, --help               display this help and exit
  -V, --version            output version information and exit

SIGTERM, SIGINT (Ctrl-C) or SIGHUP ends the run as the end of the recording would: the
statistics, the pictures and the log's footer are written. Nothing is written if an option
or an output is refused. Exit status: 0 when all went well, 1 on any error (an output that
could not be written, a damaged or cut-short recording, whose readable part is still
analyzed), 2 for a malformed command line.
)";

namespace {

// Seconds since UTC midnight by the computer's clock, to the millisecond.
double ComputerSecondsOfDay() {
    // Unix time counts every day as exactly 86,400 seconds, so the remainder is the second of the
    // UTC day, and the nanoseconds are cut to whole milliseconds. For tv_sec 1,000,000,000 and
    // tv_nsec 123,456,789 that gives 6,400 + 0.123 = 6,400.123 s, which is 01:46:40.123.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec % 86400) +
           static_cast<double>(now.tv_nsec / 1000000) / 1000;
}

// On its own, strtod would read an empty text as 0 and stop silently at trailing junk, so both are
// refused here. isfinite turns away the 'inf' and 'nan' spellings and an overflow to infinity.
// `value` is written even when false is returned.
bool ParseDouble(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value);
}

// from_chars takes an optional '-' but no '+' or blank, and it fails rather than wraps on a number
// beyond int. end == last refuses trailing text such as '12s'.
bool ParseInt(const std::string& text, int& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    return !text.empty() && ec == std::errc() && end == last;
}

// Splits on commas and parses each piece as a whole positive int. The loop runs while `from` is at
// most the size, so an empty text, a doubled comma or a trailing comma yields an empty piece and
// fails. '300,600' gives 300 then 600 (from becomes 8, past size 7), while '300,' fails on its
// empty second piece. Clearing first makes a repeated --periods replace the list; duplicates are
// kept.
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

// Tracing '300/78.5:100:fine': the slash is at 3 and the colon at 8, so period is '300' and
// chirptime '78.5'. The rest, '100:fine', gives range 100 and, since its tail is exactly 'fine',
// sets fine. Without a colon, range and fine keep WaterfallRequest's defaults. The colon is sought
// only after the slash, so a colon before it lands in the period text and fails ParseInt.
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
    // Any third part other than exactly 'fine', an empty one included, refuses the whole value.
    request.fine = rest.substr(second + 1) == "fine";
    return request.fine;
}

// False when the file cannot be opened, is empty or starts with an empty line; getline drops the
// line's newline.
bool ReadFirstLine(const std::string& path, std::string& line) {
    std::ifstream in(path);
    return static_cast<bool>(std::getline(in, line)) && !line.empty();
}

// The publishing options and --pace. Like the file options below, the plain string settings take
// any non-empty text as given, with no further check made here.
void AddNetworkOptions(platform::CommandLine& line, AnalyzeOptions& options) {
    network::BrokerSettings& broker = options.broker;
    for (const auto& [names, target] : {std::pair{"--broker", &broker.url},
                                        {"--user", &broker.user},
                                        {"--cert", &broker.certFile},
                                        {"--key", &broker.keyFile},
                                        {"--ca-file", &broker.caFile},
                                        {"--outbox", &broker.outboxPath}}) {
        std::string* const into = target;
        line.AddValue(names, "a name", [into](const std::string& value) {
            *into = value;
            return !value.empty();
        });
    }
    line.AddValue("--station", "1 to 19 characters, none of / + #", [&](const std::string& value) {
        broker.stationId = value;
        return network::IsValidStationId(value);
    });
    line.AddValue("--password-file", "a readable file",
                  [&](const std::string& value) { return ReadFirstLine(value, broker.password); });
    // Only the form is checked, by network::IsValidDate; without --date the station's reporter
    // takes today's UTC date.
    line.AddValue("--date", "YYYY-MM-DD", [&](const std::string& value) {
        options.date = value;
        return network::IsValidDate(value);
    });
    line.AddValue("--publish-wait", "seconds, 0 or more", [&](const std::string& value) {
        return ParseDouble(value, options.publishWait) && options.publishWait >= 0;
    });
    // 0 stays the unset default, which means full speed, so an explicit factor must be above it.
    line.AddValue("--pace", "a factor above 0", [&](const std::string& value) {
        return ParseDouble(value, options.pace) && options.pace > 0;
    });
    line.AddFlag("--insecure", options.insecure);
}

}  // namespace

// The rules that span options are checked after Parse, so they see every value whatever the order
// of the command line.
std::optional<AnalyzeOptions> ParseAnalyzeOptions(const std::vector<std::string>& args,
                                                  std::string& error) {
    AnalyzeOptions options;
    platform::CommandLine line(options.help, options.version);
    // 'now' is read while this value is parsed, before any audio, so for a live station the start
    // is the moment the command line is handled. On a bad time, value_or keeps the previous start
    // and false refuses the option.
    line.AddValue("--start", "HH:MM:SS[.fff] or now", [&](const std::string& value) {
        const std::optional<double> seconds = value == "now"
                                                  ? std::optional<double>(ComputerSecondsOfDay())
                                                  : ParseSecondsOfDay(value);
        options.startSeconds = seconds.value_or(options.startSeconds);
        return seconds.has_value();
    });
    // An exact, case-sensitive match against the three names; anything else is refused.
    line.AddValue("--timing", "pps, tone or none", [&](const std::string& value) {
        for (const auto& [name, mode] :
             {std::pair{"pps", TimingPPS}, {"tone", TimingTone}, {"none", TimingNone}}) {
            if (value == name) {
                options.timing = mode;
                return true;
            }
        }
        return false;
    });
    line.AddFlag("--falling-edge", options.fallingEdge);
    line.AddFlag("--fine", options.fine);
    line.AddValue("--freq", "kHz, 0 to 1000000", [&](const std::string& value) {
        return ParseDouble(value, options.rxKhz) && options.rxKhz >= 0 && options.rxKhz <= 1e6;
    });
    // The delay may be negative; only its size is bounded, to a million ms.
    line.AddValue("--rx-delay", "ms", [&](const std::string& value) {
        return ParseDouble(value, options.rxDelayMs) && std::fabs(options.rxDelayMs) <= 1e6;
    });
    line.AddValue("--periods", "positive whole seconds, comma separated",
                  [&](const std::string& value) { return ParsePeriods(value, options.periods); });
    line.AddValue("--save-every", "whole seconds, 1 or more", [&](const std::string& value) {
        return ParseInt(value, options.saveEvery) && options.saveEvery > 0;
    });
    // Parsed into a fresh request so that a refused value adds nothing; each accepted --waterfall
    // appends one more.
    line.AddValue("--waterfall", "PERIOD/CHIRPTIME[:RANGE[:fine]]", [&](const std::string& value) {
        WaterfallRequest request;
        if (!ParseWaterfall(value, request)) {
            return false;
        }
        options.waterfalls.push_back(request);
        return true;
    });
    // Input and output paths. Each takes any non-empty text; whether the outputs can be written is
    // tested when the HeadlessStation is built.
    for (const auto& [names, target] : {std::pair{"--sounders", &options.sounders},
                                        {"--log", &options.logFile},
                                        {"--daily-log", &options.dailyLogDir},
                                        {"--stats", &options.statsFile},
                                        {"--waterfall-dir", &options.waterfallDir},
                                        {"--json", &options.jsonFile},
                                        {"--gps", &options.gpsPort}}) {
        // A copy to capture: some compilers still refuse a structured binding there.
        std::string* const into = target;
        line.AddValue(names, "a name", [into](const std::string& value) {
            *into = value;
            return !value.empty();
        });
    }
    AddNetworkOptions(line, options);
    // Exactly one operand, the recording or '-'; the two messages are the errors for none and for
    // more than one.
    line.SetOperands({&options.recording}, "no recording given", "more than one recording given");
    if (!line.Parse(args, error)) {
        return std::nullopt;
    }
    // Set after Parse so that --insecure works wherever it stands on the line.
    options.broker.verifyPeer = !options.insecure;
    // --broker needs --station, except that --help and --version are let through so that asking
    // for them never fails on this rule.
    if (options.broker.Enabled() && options.broker.stationId.empty() && !options.help &&
        !options.version) {
        error = "option '--broker' needs '--station'";
        return std::nullopt;
    }
    // The two log options are exclusive, because the station writes its detect log to one place
    // only.
    if (!options.logFile.empty() && !options.dailyLogDir.empty()) {
        error = "--log and --daily-log cannot be given together";
        return std::nullopt;
    }
    return options;
}

}  // namespace orvane
