/*
 * Turns scenario text into a Scenario, one line at a time. ParseScenario cuts the text into lines,
 * drops everything from '#' on, splits the rest into blank-separated words and hands them to
 * parseLine, which dispatches on the first word to the value helpers and to ParseHfChannelLine.
 * Every helper reports a bad value by throwing LineError through fail(), so checks can sit deep
 * inside the helpers while ParseScenario alone adds the "line N: " prefix. Checks that need the
 * whole file, a pps-edge without pulses and a missing duration, run after the last line.
 */
#include "tools/synth/scenario.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/recording_format.h"

namespace orvane {
namespace {

// A WAV file cannot hold much more than 27 hours of this format, so a day is the limit.
constexpr double kMaxDurationSeconds = 86400.0;
constexpr double kNyquistHz = kRecordingRate / 2.0;
constexpr double kMaxClockErrorPpm = 10000.0;
// Sounders sweep up to 30 MHz; these limits only keep the numbers sane.
constexpr double kMaxRxKhz = 100000.0;
constexpr double kMaxDelayMs = 1000.0;

// Thrown by the helpers below and turned into "line N: ..." by ParseScenario.
struct LineError {
    std::string message;
};

[[noreturn]] void fail(std::string message) {
    throw LineError{std::move(message)};
}

std::string quoted(std::string_view word) {
    return "'" + std::string(word) + "'";
}

// Splits on spaces, tabs and carriage returns, so a line ending in "\r\n" loses its '\r', and runs
// of blanks yield no empty words. The views point into `line`, which must outlive them.
std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    constexpr std::string_view kBlanks = " \t\r";
    size_t pos = line.find_first_not_of(kBlanks);
    while (pos != std::string_view::npos) {
        size_t end = line.find_first_of(kBlanks, pos);
        // At the last word `end` is npos, which substr takes as "to the end".
        words.push_back(line.substr(pos, end == std::string_view::npos ? end : end - pos));
        pos = line.find_first_not_of(kBlanks, end);
    }
    return words;
}

// Accepts a word only if from_chars consumes all of it, so "12abc" and "" fail, as do a leading
// '+' or blank and values out of the type's range. Floating results must also be finite, which
// turns away "inf" and "nan".
template <typename T>
std::optional<T> parseWhole(std::string_view word) {
    T value{};
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) {
        return std::nullopt;
    }
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
    }
    return value;
}

// Parses `word` as a number that `fits`, or fails with "NAME must be RULE, got 'WORD'".
double number(std::string_view word, std::string_view name, std::string_view rule,
              const std::function<bool(double)>& fits) {
    // `fits` only ever sees a finite parsed value; a word that does not parse and one out of range
    // get the same message.
    std::optional<double> value = parseWhole<double>(word);
    if (!value || !fits(*value)) {
        fail(std::string(name) + " must be " + std::string(rule) + ", got " + quoted(word));
    }
    return *value;
}

double level(std::string_view word, std::string_view name) {
    return number(word, name, "a number >= 0", [](double v) { return v >= 0.0; });
}

double audioFrequency(std::string_view word, std::string_view name) {
    return number(word, name, "a frequency in Hz above 0 and below 5512.5",
                  [](double v) { return v > 0.0 && v < kNyquistHz; });
}

double delay(std::string_view word, std::string_view name) {
    return number(word, name, "a number of ms from 0 to 1000",
                  [](double v) { return v >= 0.0 && v <= kMaxDelayMs; });
}

double partOfSecond(std::string_view word, std::string_view name) {
    return number(word, name, "a number of ms above 0 and below 1000",
                  [](double v) { return v > 0.0 && v < 1000.0; });
}

// Both bounds count the keyword itself, so (2, 2) means exactly one value.
void expectWords(const std::vector<std::string_view>& words, size_t least, size_t most,
                 std::string_view usage) {
    if (words.size() < least || words.size() > most) {
        fail("expected '" + std::string(usage) + "'");
    }
}

// HH:MM:SS with an optional fraction of up to three digits.
double timeOfDay(std::string_view word) {
    // bad() calls fail(), which throws, so no code after a bad() call runs on a malformed word.
    auto bad = [&] { fail("start must be a UTC time of day HH:MM:SS[.fff], got " + quoted(word)); };
    // Length at least 8 and colons at 2 and 5 fix the HH:MM:SS layout, so the fields below may
    // read word[0..7] without further bounds checks.
    if (word.size() < 8 || word[2] != ':' || word[5] != ':') {
        bad();
    }
    auto field = [&](size_t pos, int limit) {
        std::optional<int> value = parseWhole<int>(word.substr(pos, 2));
        // from_chars accepts a leading minus for int, so a field such as "-1" would parse; the '-'
        // test refuses it. Both characters must be taken whole, and the limits keep hours below 24
        // and minutes and seconds below 60.
        if (!value || word[pos] == '-' || *value >= limit) {
            bad();
        }
        return *value;
    };
    // Example: "23:59:30" gives 23 * 3600 + 59 * 60 + 30 = 86370.
    double seconds = field(0, 24) * 3600.0 + field(3, 60) * 60.0 + field(6, 60);
    if (word.size() > 8) {
        // Anything after the seconds must be '.' and one to three digits; "23:59:30." leaves an
        // empty fraction and fails.
        std::string_view fraction = word.substr(9);
        if (word[8] != '.' || fraction.empty() || fraction.size() > 3 ||
            fraction.find_first_not_of("0123456789") != std::string_view::npos) {
            bad();
        }
        // The digits were checked above, so the dereference holds. "23:59:30.5" adds 5 / 10 and
        // "23:59:30.050" adds 50 / 1000, giving 86370.5 and 86370.05.
        seconds +=
            *parseWhole<int>(fraction) / std::pow(10.0, static_cast<double>(fraction.size()));
    }
    return seconds;
}

Timing parseTiming(const std::vector<std::string_view>& words) {
    // These bounds only make words[1] safe to read; each kind then checks its own word count.
    expectWords(words, 2, 5, "timing pps|pps-inverted|tone|none ...");
    Timing timing;
    std::string_view kind = words[1];
    if (kind == "none") {
        expectWords(words, 2, 2, "timing none");
        // none keeps every default, level 0 included.
        return timing;
    }
    if (kind == "pps" || kind == "pps-inverted") {
        expectWords(words, 3, 4, "timing " + std::string(kind) + " LEVEL [WIDTH_MS]");
        timing.kind = kind == "pps" ? TimingKind::kPps : TimingKind::kPpsInverted;
        if (words.size() > 3) {
            timing.pulseMs = partOfSecond(words[3], "the pulse width");
        }
    } else if (kind == "tone") {
        expectWords(words, 3, 5, "timing tone LEVEL [HZ [BREAK_MS]]");
        timing.kind = TimingKind::kTone;
        if (words.size() > 3) {
            timing.toneHz = audioFrequency(words[3], "the tone");
        }
        if (words.size() > 4) {
            timing.breakMs = partOfSecond(words[4], "the tone break");
        }
    } else {
        fail("unknown timing " + quoted(kind) + " (expected pps, pps-inverted, tone or none)");
    }
    // The level is read after the kind's own options, so when both a width or tone and the level
    // are bad, the option's error is the one reported.
    timing.level = level(words[2], "the timing level");
    return timing;
}

// Splits on every comma and requires a whole number >= 0 between each pair, so "1,,2", a trailing
// comma and an empty list all fail. Example: "0,3" gives {0, 3}; duplicates are kept.
std::vector<long> missList(std::string_view list) {
    std::vector<long> missed;
    size_t pos = 0;
    while (true) {
        size_t comma = list.find(',', pos);
        // At the last entry comma is npos, and npos - pos is still larger than what is left, so
        // substr takes the rest.
        std::optional<long> sweep = parseWhole<long>(list.substr(pos, comma - pos));
        if (!sweep || *sweep < 0) {
            fail("miss must list sweep numbers (0 = the first) separated by commas, got " +
                 quoted(list));
        }
        missed.push_back(*sweep);
        if (comma == std::string_view::npos) {
            return missed;
        }
        pos = comma + 1;
    }
}

Echo echo(std::string_view value) {
    // Splits at the first colon: "5:0.2" gives a delay of 5 ms and amplitude 0.2, while a second
    // colon lands in the amplitude and fails its parse.
    size_t colon = value.find(':');
    if (colon == std::string_view::npos) {
        fail("echo must be DELAY_MS:AMPLITUDE, got " + quoted(value));
    }
    return Echo{delay(value.substr(0, colon), "the echo delay"),
                level(value.substr(colon + 1), "the echo amplitude")};
}

Sounder parseSounder(const std::vector<std::string_view>& words) {
    constexpr std::string_view kUsage =
        "sounder PERIOD CHIRPTIME amplitude=A [delay=MS] [echo=MS:A]... [miss=N,...]";
    // Only a lower bound: any number of options may follow the period and chirptime.
    if (words.size() < 3) {
        fail("expected '" + std::string(kUsage) + "'");
    }
    Sounder sounder;
    std::optional<int> period = parseWhole<int>(words[1]);
    // Example: "300" passes; "0", "86401" and "300.0" fail, the last because the int parse stops
    // at '.'.
    if (!period || *period < 1 || *period > 86400) {
        fail("the period must be a whole number of seconds from 1 to 86400, got " +
             quoted(words[1]));
    }
    sounder.period = *period;
    // The chirptime must fall inside one period: with period 300, 0 and 12.5 pass but 300 does
    // not.
    sounder.chirpTime = number(words[2], "the chirptime",
                               "at least 0 and less than the period " + std::to_string(*period),
                               [&](double v) { return v >= 0.0 && v < *period; });

    std::map<std::string_view, bool> seen;
    for (size_t i = 3; i < words.size(); ++i) {
        // A word without '=' is refused as an unknown option, as is any name outside the four
        // below.
        size_t equals = words[i].find('=');
        std::string_view name = words[i].substr(0, equals);
        std::string_view value =
            equals == std::string_view::npos ? std::string_view() : words[i].substr(equals + 1);
        if (equals == std::string_view::npos ||
            (name != "amplitude" && name != "delay" && name != "echo" && name != "miss")) {
            fail("unknown sounder option " + quoted(words[i]));
        }
        // std::exchange returns the old flag while setting it, so a second amplitude, delay or
        // miss fails; echo may repeat and each one appends a path.
        if (name != "echo" && std::exchange(seen[name], true)) {
            fail(std::string(name) + " given twice");
        }
        if (name == "amplitude") {
            sounder.amplitude = level(value, "amplitude");
        } else if (name == "delay") {
            sounder.delayMs = delay(value, "delay");
        } else if (name == "echo") {
            sounder.echoes.push_back(echo(value));
        } else {
            sounder.missed = missList(value);
        }
    }
    // std::map compares views by content, so the literal finds the entry made from the input's
    // "amplitude".
    if (!seen["amplitude"]) {
        fail("sounder needs amplitude=A");
    }
    return sounder;
}

void parseLine(const std::vector<std::string_view>& words, Scenario& scenario) {
    // parseLine is reached only with at least one word; `single` demands exactly one value after
    // the keyword.
    std::string_view keyword = words[0];
    auto single = [&](std::string_view usage) { expectWords(words, 2, 2, usage); };
    if (keyword == "start") {
        single("start HH:MM:SS[.fff]");
        scenario.startSeconds = timeOfDay(words[1]);
    } else if (keyword == "duration") {
        single("duration SECONDS");
        scenario.durationSeconds =
            number(words[1], "duration", "a number of seconds above 0 and at most 86400",
                   [](double v) { return v > 0.0 && v <= kMaxDurationSeconds; });
    } else if (keyword == "rx-frequency") {
        single("rx-frequency KHZ");
        scenario.rxFrequencyKhz =
            number(words[1], "rx-frequency", "a number of kHz from 0 to 100000",
                   [](double v) { return v >= 0.0 && v <= kMaxRxKhz; });
    } else if (keyword == "noise") {
        single("noise RMS");
        scenario.noiseRms = level(words[1], "noise");
    } else if (keyword == "clock-error") {
        single("clock-error PPM");
        scenario.clockErrorPpm =
            number(words[1], "clock-error", "a number of ppm from -10000 to 10000",
                   [](double v) { return std::abs(v) <= kMaxClockErrorPpm; });
    } else if (keyword == "seed") {
        single("seed NUMBER");
        // The unsigned parse refuses a minus sign and anything above 2^64 - 1.
        std::optional<uint64_t> seed = parseWhole<uint64_t>(words[1]);
        if (!seed) {
            fail("seed must be a whole number >= 0, got " + quoted(words[1]));
        }
        scenario.seed = *seed;
    } else if (keyword == "timing") {
        scenario.timing = parseTiming(words);
    } else if (keyword == "pps-edge") {
        std::string error;
        // ParsePulseEdge gets the whole word list and writes its own message; an empty result
        // means the line is bad.
        scenario.ppsEdge = ParsePulseEdge(words, error);
        if (!scenario.ppsEdge) {
            fail(error);
        }
    } else if (keyword == "carrier") {
        expectWords(words, 3, 3, "carrier HZ AMPLITUDE");
        scenario.carriers.push_back(
            Carrier{audioFrequency(words[1], "the carrier"), level(words[2], "amplitude")});
    } else if (keyword == "sounder") {
        scenario.sounders.push_back(parseSounder(words));
    } else if (std::string error; ParseHfChannelLine(words, scenario.channel, error)) {
        if (!error.empty()) {
            fail(error);
        }
    } else {
        fail("unknown keyword " + quoted(keyword));
    }
}

}  // namespace

// Stops at the first bad line, so at most one error is reported; `error` is written only when
// nothing is returned.
std::optional<Scenario> ParseScenario(std::string_view text, std::string& error) {
    Scenario scenario;
    // Keywords that may appear once, and the line they appeared on.
    std::map<std::string_view, int> firstLine;
    int lineNumber = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without '\n' still counts, and a text ending in '\n' yields no extra empty
        // line because pos then equals the size.
        std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        ++lineNumber;

        // Cutting at '#' before splitting lets a comment end the line even when glued to a word,
        // as in "noise 0.01#x".
        std::vector<std::string_view> words = splitWords(line.substr(0, line.find('#')));
        if (words.empty()) {
            continue;
        }
        try {
            // Every keyword but carrier and sounder may appear once, unknown and HF channel ones
            // included; the map keeps the first line number, which the pps-edge check below
            // reuses.
            if (words[0] != "carrier" && words[0] != "sounder") {
                auto [it, first] = firstLine.emplace(words[0], lineNumber);
                if (!first) {
                    fail(std::string(words[0]) + " given twice (first on line " +
                         std::to_string(it->second) + ")");
                }
            }
            parseLine(words, scenario);
        } catch (const LineError& e) {
            error = "line " + std::to_string(lineNumber) + ": " + e.message;
            return std::nullopt;
        }
    }
    // This check waits for the end because the timing line may come after the pps-edge line.
    const bool pulses = scenario.timing.kind == TimingKind::kPps ||
                        scenario.timing.kind == TimingKind::kPpsInverted;
    if (scenario.ppsEdge && !pulses) {
        error = "line " + std::to_string(firstLine["pps-edge"]) +
                ": pps-edge shapes pulses: it needs 'timing pps' or 'timing pps-inverted'";
        return std::nullopt;
    }
    // duration has no usable default (0 s), so leaving it out is an error, while every other
    // keyword keeps its default.
    if (!firstLine.contains("duration")) {
        error = "no 'duration SECONDS' line: the length of the recording is required";
        return std::nullopt;
    }
    return scenario;
}

}  // namespace orvane
