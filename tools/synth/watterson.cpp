/*
 * Makes each path's complex fading gain by filtering Gaussian noise through a scaled Gaussian FIR
 * kept on a ring buffer. The gain is sampled at a fixed rate per hertz of spread, and At
 * interpolates linearly between neighbouring samples.
 */
#include "tools/synth/watterson.h"

#include <cmath>
#include <numbers>

namespace orvane {
namespace {

constexpr double kGainSamplesPerSpreadHz = 50.0;
// The filter's impulse response is cut at this many of its standard deviations.
constexpr double kTapSpan = 4.0;

}  // namespace

FadingPath::FadingPath(double spreadHz, double meanPower, uint64_t seed)
    : rate_(kGainSamplesPerSpreadHz * spreadHz), gaussian_(MixSeed(seed)) {
    // h(t) = exp(-t^2 / 2s^2) has |H(f)|^2 = exp(-f^2 / 2 sigma^2) with sigma = 1 / (2 sqrt(2) pi
    // s).
    const double sigmaHz = spreadHz / 2.0;
    // Filter's standard deviation in gain samples; it does not depend on the spread, since rate_
    // grows with it: 50 / (2·√2·π·0.5) ≈ 11.25 samples, so half = ceil(45.02) = 46 and there are
    // 93 taps.
    const double sSamples = rate_ / (2.0 * std::numbers::sqrt2 * std::numbers::pi * sigmaHz);
    const int half = static_cast<int>(std::ceil(kTapSpan * sSamples));
    double energy = 0.0;
    for (int k = -half; k <= half; ++k) {
        const double tap = std::exp(-0.5 * k * k / (sSamples * sSamples));
        taps_.push_back(tap);
        energy += tap * tap;
    }
    // Unit-power complex noise in, `meanPower` out.
    const double scale = std::sqrt(meanPower / energy);
    for (double& tap : taps_) {
        tap *= scale;
    }
    noise_.resize(taps_.size());
    for (auto& n : noise_) {
        // Halving each part's variance gives the complex sample unit power in total.
        n = {gaussian_.Next() * std::numbers::sqrt2 / 2.0,
             gaussian_.Next() * std::numbers::sqrt2 / 2.0};
    }
    before_ = NextGain();
    after_ = NextGain();
}

std::complex<double> FadingPath::NextGain() {
    // The oldest sample is overwritten with the newest, and advancing head_ makes it point at the
    // new oldest again.
    noise_[head_] = {gaussian_.Next() * std::numbers::sqrt2 / 2.0,
                     gaussian_.Next() * std::numbers::sqrt2 / 2.0};
    head_ = head_ + 1 == noise_.size() ? 0 : head_ + 1;
    std::complex<double> gain;
    for (size_t k = 0; k < taps_.size(); ++k) {
        const size_t at = head_ + k < noise_.size() ? head_ + k : head_ + k - noise_.size();
        gain += taps_[k] * noise_[at];
    }
    return gain;
}

std::complex<double> FadingPath::At(double seconds) {
    const double position = std::max(0.0, seconds * rate_);
    // Steps whole gain samples until position lies in [index_, index_ + 1); an earlier time is
    // never rewound.
    while (position >= static_cast<double>(index_ + 1)) {
        before_ = after_;
        after_ = NextGain();
        ++index_;
    }
    const double weight = position - static_cast<double>(index_);
    return before_ + (after_ - before_) * weight;
}

WattersonChannel::WattersonChannel(const Fading& fading, uint64_t seed) {
    for (int i = 0; i < fading.paths; ++i) {
        paths_.emplace_back(fading.spreadHz, 1.0 / fading.paths, MixSeed(seed ^ MixSeed(i + 1)));
        // Example: 3 paths with a 2 ms delay give delays of 0, 1 and 2 ms.
        delays_.push_back(fading.paths == 1 ? 0.0 : fading.delayMs * 1e-3 * i / (fading.paths - 1));
    }
}

}  // namespace orvane
