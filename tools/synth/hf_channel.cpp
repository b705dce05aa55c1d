/*
 * Turns the HF-channel lines of a scenario (fading, passband, agc, impulses and band-bed) into the
 * optional members of an HfChannel. ParseHfChannelLine picks one parser by the first word. Each
 * parser checks its word count with expectCount and reads every number through parseNumber, which
 * tests the value with a range predicate. Both helpers throw HfLineError, which ParseHfChannelLine
 * catches and copies into `error`, so a malformed line leaves its channel member as it was and
 * still returns true. An unknown keyword returns false, leaving the line to the caller's other
 * parsers.
 */
#include "tools/synth/hf_channel.h"

#include <charconv>
#include <cmath>
#include <functional>

#include "platform/recording_format.h"

namespace orvane {
namespace {

// Thrown by the helpers below and turned into `error` by ParseHfChannelLine.
struct HfLineError {
    // Already phrased for the user, with the rule and the offending word, so the catch only copies
    // it.
    std::string message;
};

// The whole word must be one finite number that `fits` accepts. Trailing text ("12ms"), inf, nan
// and out-of-range values all throw. For example, "agc 5 0" fails here with "the AGC decay must be
// a number of ms above 0, got '0'".
double parseNumber(std::string_view word, std::string_view name, std::string_view rule,
                   const std::function<bool(double)>& fits) {
    double value = 0.0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value) ||
        !fits(value)) {
        throw HfLineError{std::string(name) + " must be " + std::string(rule) + ", got '" +
                          std::string(word) + "'"};
    }
    return value;
}

// Inclusive bounds on the word count, with the keyword counted as the first word.
void expectCount(const std::vector<std::string_view>& words, size_t least, size_t most,
                 std::string_view usage) {
    if (words.size() < least || words.size() > most) {
        throw HfLineError{"expected '" + std::string(usage) + "'"};
    }
}

bool positive(double v) {
    return v > 0.0;
}

// A preset name must stand alone. "fading poor 3" finds the preset and then fails the two-word
// check. "fading 1.5" is no preset, so it fails the three-to-four-word check with the usage text.
Fading parseFading(const std::vector<std::string_view>& words) {
    constexpr std::string_view kUsage =
        "fading good|moderate|poor|flutter, or fading SPREAD_HZ DELAY_MS [PATHS]";
    expectCount(words, 2, 4, kUsage);
    if (std::optional<Fading> preset = FadingPreset(words[1])) {
        expectCount(words, 2, 2, kUsage);
        return *preset;
    }
    expectCount(words, 3, 4, kUsage);
    Fading fading;
    fading.spreadHz = parseNumber(words[1], "the Doppler spread", "a number of Hz above 0 to 100",
                                  [](double v) { return v > 0.0 && v <= 100.0; });
    fading.delayMs = parseNumber(words[2], "the path delay", "a number of ms from 0 to 20",
                                 [](double v) { return v >= 0.0 && v <= 20.0; });
    if (words.size() > 3) {
        // PATHS is read as a double and then checked to be whole, so "2.0" gives 2 while "2.5" is
        // rejected. Without a fourth word, the default in Fading stays.
        fading.paths = static_cast<int>(
            parseNumber(words[3], "the number of paths", "a whole number from 1 to 8",
                        [](double v) { return v >= 1.0 && v <= 8.0 && v == std::floor(v); }));
    }
    return fading;
}

Passband parsePassband(const std::vector<std::string_view>& words) {
    expectCount(words, 1, 3, "passband [LOW_HZ HIGH_HZ]");
    Passband passband;
    // A bare "passband" keeps the default edges. A single edge is rejected by the next count
    // check.
    if (words.size() == 1) {
        return passband;
    }
    expectCount(words, 3, 3, "passband [LOW_HZ HIGH_HZ]");
    passband.lowHz = parseNumber(words[1], "the passband's low edge", "a number of Hz from 50",
                                 [](double v) { return v >= 50.0 && v < kRecordingRate / 2.0; });
    // The lambda captures `passband` by reference, so it sees the low edge parsed just above. For
    // example, a low edge of 300 allows a high edge from 500 to 5300.
    passband.highHz = parseNumber(
        words[2], "the passband's high edge", "above the low edge by 200 Hz and below 5300",
        [&](double v) { return v >= passband.lowHz + 200.0 && v <= 5300.0; });
    return passband;
}

Agc parseAgc(const std::vector<std::string_view>& words) {
    expectCount(words, 3, 4, "agc ATTACK_MS DECAY_MS [LEVEL]");
    Agc agc;
    // Zero is refused because AgcStage divides by these times when it derives its coefficients.
    agc.attackMs = parseNumber(words[1], "the AGC attack", "a number of ms above 0", positive);
    agc.decayMs = parseNumber(words[2], "the AGC decay", "a number of ms above 0", positive);
    if (words.size() > 3) {
        agc.level = parseNumber(words[3], "the AGC level", "a number above 0 and at most 1",
                                [](double v) { return v > 0.0 && v <= 1.0; });
    }
    return agc;
}

Impulses parseImpulses(const std::vector<std::string_view>& words) {
    expectCount(words, 3, 3, "impulses RATE AMPLITUDE");
    Impulses impulses;
    impulses.ratePerSecond =
        parseNumber(words[1], "the impulse rate", "a number per second above 0 to 1000",
                    [](double v) { return v > 0.0 && v <= 1000.0; });
    impulses.amplitude = parseNumber(words[2], "the impulse amplitude", "a number >= 0",
                                     [](double v) { return v >= 0.0; });
    return impulses;
}

// At least one file is required. The words are copied as written, and main later joins each one to
// the scenario's folder.
BandBed parseBandBed(const std::vector<std::string_view>& words) {
    if (words.size() < 3) {
        throw HfLineError{"expected 'band-bed LEVEL FILE...'"};
    }
    BandBed bed;
    bed.level = parseNumber(words[1], "the band bed level", "a number >= 0",
                            [](double v) { return v >= 0.0; });
    for (size_t i = 2; i < words.size(); ++i) {
        bed.files.emplace_back(words[i]);
    }
    return bed;
}

}  // namespace

std::optional<Fading> FadingPreset(std::string_view name) {
    // ITU-R F.1487 / CCIR Rec. 520: differential delay and two-sided frequency spread.
    if (name == "good") {
        // Fields in order: two-sided spread in Hz, delay of the last path in ms, number of paths.
        return Fading{0.1, 0.5, 2};
    }
    if (name == "moderate") {
        return Fading{0.5, 1.0, 2};
    }
    if (name == "poor") {
        return Fading{1.0, 2.0, 2};
    }
    if (name == "flutter") {
        return Fading{10.0, 0.5, 2};
    }
    return std::nullopt;
}

bool ParseHfChannelLine(const std::vector<std::string_view>& words, HfChannel& channel,
                        std::string& error) {
    // at() throws std::out_of_range on an empty word list, outside the try, so callers must pass
    // at least the keyword.
    const std::string_view keyword = words.at(0);
    try {
        if (keyword == "fading") {
            // Assignment replaces anything an earlier line of the same keyword set.
            channel.fading = parseFading(words);
        } else if (keyword == "passband") {
            channel.passband = parsePassband(words);
        } else if (keyword == "agc") {
            channel.agc = parseAgc(words);
        } else if (keyword == "impulses") {
            channel.impulses = parseImpulses(words);
        } else if (keyword == "band-bed") {
            channel.bandBed = parseBandBed(words);
        } else {
            return false;
        }
    } catch (const HfLineError& e) {
        // The return value stays true on error, so callers must test `error`, which is set only
        // here and never cleared on success.
        error = e.message;
    }
    return true;
}

}  // namespace orvane
