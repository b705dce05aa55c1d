#include "dsp/chirp_template.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

ChirpTemplate::ChirpTemplate() {
    constexpr double kTwoPi = 2 * std::numbers::pi;
    // Built at the nominal rate whatever the card really runs at; phase and frequency are
    // floats stepped in double, so the table is the same on every machine.
    float phase = 0;
    float frequency = 300.0f;
    for (int k = 0; k < kTaps; ++k) {
        const auto w = static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * k / kTaps));
        re[k] = static_cast<float>(static_cast<double>(w) * std::cos(static_cast<double>(phase)));
        im[k] = static_cast<float>(static_cast<double>(w) * std::sin(static_cast<double>(phase)));
        phase = static_cast<float>(phase + kTwoPi * frequency / 11025);
        frequency = static_cast<float>(frequency + 100000.0 / 11025);
    }
    float sumRe = 0;
    float sumIm = 0;
    for (int k = 0; k < kTaps; ++k) {
        sumRe += std::fabs(re[k]);
        sumIm += std::fabs(im[k]);
    }
    normaliser = std::max(sumRe, sumIm);
    for (int k = 0; k < kTaps; ++k) {
        re[k] /= normaliser;
        im[k] /= normaliser;
    }
}

}  // namespace orvane
