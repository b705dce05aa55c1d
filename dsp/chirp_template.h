#pragma once

#include <array>

namespace orvane {

// The complex matched-filter template: a Hann-windowed linear chirp from 300 Hz rising at
// 100 kHz/s (9.0703 Hz per sample at 11025 samples/s) over 298 samples (27.03 ms), the tone a
// receiver hears while a sounder's sweep crosses its frequency. Both parts are divided by the
// larger of their absolute sums (about 94.84), so a full-scale matched chirp gives a power of
// about 0.62.
struct ChirpTemplate {
    static constexpr int kTaps = 298;

    ChirpTemplate();

    std::array<float, kTaps> re{};  // in-phase coefficients, oldest sample first
    std::array<float, kTaps> im{};  // quadrature coefficients
    float normaliser = 0;
};

}  // namespace orvane
