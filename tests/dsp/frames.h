#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace orvane::test {

// Interleaved stereo frames built sample by sample; values are in full-scale units (1.0 is
// 32768) and are clamped into 16 bits.
inline std::vector<std::int16_t> MakeFrames(int count, const std::function<double(int)>& left,
                                            const std::function<double(int)>& right) {
    std::vector<std::int16_t> frames(2 * static_cast<size_t>(count));
    auto quantise = [](double v) {
        return static_cast<std::int16_t>(std::clamp(std::lround(v * 32768), -32768L, 32767L));
    };
    for (int i = 0; i < count; ++i) {
        frames[2 * i] = quantise(left ? left(i) : 0.0);
        frames[2 * i + 1] = quantise(right ? right(i) : 0.0);
    }
    return frames;
}

// The chirp the matched filter is built for, unwindowed: 298 samples from 300 Hz rising by
// 100000/11025 Hz per sample, phase stepped as the template steps it. `up` false gives the
// same sweep downwards.
inline double TemplateChirp(int k, bool up = true) {
    if (k < 0 || k >= 298) {
        return 0;
    }
    const int n = up ? k : 297 - k;
    double phase = 0;
    double frequency = 300;
    for (int i = 0; i < n; ++i) {
        phase += 2 * std::numbers::pi * frequency / 11025;
        frequency += 100000.0 / 11025;
    }
    return std::cos(phase);
}

// A pulse per second on the timing channel: `level` for `width` frames from each start.
inline std::function<double(int)> PulseTrain(std::vector<int> starts, double level,
                                             int width = 1000) {
    return [starts = std::move(starts), level, width](int i) {
        for (int s : starts) {
            if (i >= s && i < s + width) {
                return level;
            }
        }
        return 0.0;
    };
}

// A rectangular pulse through a sound card's AC-coupled input (a one-pole high-pass with time
// constant `tau` frames): a spike of `level` at the leading edge and one of the opposite sign
// at the trailing edge.
inline std::function<double(int)> AcCoupledPulse(int start, double level, int width, double tau) {
    return [=](int i) {
        if (i < start) {
            return 0.0;
        }
        const double lead = level * std::exp(-(i - start) / tau);
        return i < start + width ? lead : lead - level * std::exp(-(i - start - width) / tau);
    };
}

}  // namespace orvane::test
