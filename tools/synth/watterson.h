#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "tools/synth/gaussian_source.h"
#include "tools/synth/hf_channel.h"

namespace orvane {

// One path's complex gain in time: complex white Gaussian noise through a Gaussian filter, so
// that the gain is a Rayleigh-fading process whose power spectrum is a Gaussian of standard
// deviation spread / 2. The gain is computed at 50 samples per hertz of spread (about 11 samples
// per standard deviation of the filter's impulse response) and interpolated in between.
class FadingPath {
  public:
    FadingPath(double spreadHz, double meanPower, uint64_t seed);

    // The gain at `seconds` after the recording's start; calls must not go back in time.
    std::complex<double> At(double seconds);

  private:
    std::complex<double> NextGain();

    double rate_;
    std::vector<double> taps_;
    // The last taps_.size() noise samples, oldest first at `head_`.
    std::vector<std::complex<double>> noise_;
    size_t head_ = 0;
    GaussianSource gaussian_;
    int64_t index_ = 0;  // the gain sample `before_` stands at
    std::complex<double> before_;
    std::complex<double> after_;
};

// The Watterson model: paths of equal mean power (their total 1) at delays spread evenly from 0
// to the fading's delay, each fading on its own, applied to the analytic receiver signal.
class WattersonChannel {
  public:
    WattersonChannel(const Fading& fading, uint64_t seed);

    double MaxDelaySeconds() const { return delays_.empty() ? 0.0 : delays_.back(); }

    // The received signal at `seconds` after the start: the real part of the sum over paths of
    // gain x analytic(seconds - delay). `analytic(t)` gives the transmitted analytic signal.
    template <typename Analytic>
    double Apply(double seconds, const Analytic& analytic) {
        std::complex<double> sum;
        for (size_t i = 0; i < paths_.size(); ++i) {
            sum += paths_[i].At(seconds) * analytic(seconds - delays_[i]);
        }
        return sum.real();
    }

  private:
    std::vector<FadingPath> paths_;
    std::vector<double> delays_;
};

}  // namespace orvane
