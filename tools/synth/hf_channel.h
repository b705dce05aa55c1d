#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// What lies between a sounder and the sound card beyond plain white noise: the ionosphere's
// fading paths, the receiver's SSB passband and AGC, static crashes and real band noise.
// Everything here is off unless a scenario line asks for it, so older scenarios make the very
// same recordings.
//
//   fading good|moderate|poor|flutter     a Watterson channel from the ITU-R F.1487 (CCIR 520)
//                                        presets: two paths of equal mean power
//   fading SPREAD_HZ DELAY_MS [PATHS]    free values: PATHS (default 2) paths spread evenly
//                                        from 0 to DELAY_MS
//   passband [LOW_HZ HIGH_HZ]            the receiver's SSB filter (default 300 2700)
//   agc ATTACK_MS DECAY_MS [LEVEL]       the receiver's AGC holding its envelope at LEVEL
//                                        (default 0.3)
//   impulses RATE AMPLITUDE              static crashes, RATE a second on average, each
//                                        an envelope jump of AMPLITUDE on average
//   band-bed LEVEL FILE...               real receiver audio mixed in at RMS LEVEL, the files
//                                        played in turn and over again

struct Fading {
    // Two-sided Doppler spread: twice the standard deviation of each path's Gaussian spectrum.
    double spreadHz = 0.0;
    // Delay of the last path after the first.
    double delayMs = 0.0;
    int paths = 2;
};

struct Passband {
    double lowHz = 300.0;
    double highHz = 2700.0;
};

struct Agc {
    double attackMs = 0.0;
    double decayMs = 0.0;
    double level = 0.3;
};

struct Impulses {
    double ratePerSecond = 0.0;
    double amplitude = 0.0;
};

struct BandBed {
    double level = 0.0;
    std::vector<std::string> files;
};

struct HfChannel {
    std::optional<Fading> fading;
    std::optional<Passband> passband;
    std::optional<Agc> agc;
    std::optional<Impulses> impulses;
    std::optional<BandBed> bandBed;
};

// The named presets (two paths each).
std::optional<Fading> FadingPreset(std::string_view name);

// Handles the scenario line `words` if its keyword is one of the above: returns true, with
// `error` set when the line is malformed. Returns false for any other keyword.
bool ParseHfChannelLine(const std::vector<std::string_view>& words, HfChannel& channel,
                        std::string& error);

}  // namespace orvane
