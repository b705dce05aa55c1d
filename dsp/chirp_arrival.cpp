#include "dsp/chirp_arrival.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace orvane {

ChirpArrival::ChirpArrival() {
    // The instantaneous frequency of tap k is 300 + k x 100000 / 11025 Hz; with some 73 cycles
    // of time-bandwidth the spectrum follows the window, so the taps' weights give B_rms.
    double sum = 0, mean = 0, square = 0;
    for (int k = 0; k < ChirpTemplate::kTaps; ++k) {
        const double w = static_cast<double>(template_.re[k]) * template_.re[k] +
                         static_cast<double>(template_.im[k]) * template_.im[k];
        const double f = 300.0 + k * 100000.0 / 11025.0;
        sum += w, mean += w * f, square += w * f * f;
    }
    tapEnergy_ = sum;
    mean /= sum;
    rmsBandwidth_ = std::sqrt(square / sum - mean * mean);
}

double ChirpArrival::TimeBound(double snr) const {
    return snr > 0 ? 1.0 / (2.0 * std::numbers::pi * rmsBandwidth_ * std::sqrt(2.0 * snr))
                   : std::numeric_limits<double>::infinity();
}

std::optional<ChirpArrival::Result> ChirpArrival::Locate(std::span<const float> x, int guess,
                                                         int reach) const {
    constexpr int kTaps = ChirpTemplate::kTaps;
    const int first = guess - reach;
    const int last = guess + reach;
    if (first - (kTaps - 1) - kNoiseFrames < 0 || last >= static_cast<int>(x.size())) {
        return std::nullopt;
    }
    std::vector<double> power(static_cast<size_t>(last - first + 1));
    int best = 0;
    for (int n = first; n <= last; ++n) {
        const float* s = x.data() + n - (kTaps - 1);
        double re = 0, im = 0;
        for (int k = 0; k < kTaps; ++k) {
            re += static_cast<double>(s[k]) * template_.re[k];
            im += static_cast<double>(s[k]) * template_.im[k];
        }
        power[n - first] = re * re + im * im;
        if (power[n - first] > power[best]) {
            best = n - first;
        }
    }
    if (best == 0 || best == last - first || !(power[best] > 0)) {
        return std::nullopt;
    }
    const double before = std::log(power[best - 1]);
    const double at = std::log(power[best]);
    const double after = std::log(power[best + 1]);
    const double curve = before - 2 * at + after;
    const double shift = curve < 0 ? 0.5 * (before - after) / curve : 0.0;

    // The noise from the audio before the chirp: its power through the filter is the sample
    // variance times the taps' energy.
    const int noiseFrom = first - (kTaps - 1) - kNoiseFrames;
    double squares = 0, mean = 0;
    for (int i = noiseFrom; i < noiseFrom + kNoiseFrames; ++i) {
        mean += x[i];
        squares += static_cast<double>(x[i]) * x[i];
    }
    mean /= kNoiseFrames;
    const double variance = squares / kNoiseFrames - mean * mean;
    const double noise = variance * tapEnergy_;
    // A chirp sharing the filter with the noise's power; with no noise at all (a clean
    // recording's quantization only) the SNR is only bounded by the 16-bit samples.
    const double floorNoise = tapEnergy_ * (1.0 / 12) * 0x1.0p-30;
    const double snr = power[best] / std::max(noise, floorNoise) - 1.0;
    return Result{first + best + shift, snr};
}

}  // namespace orvane
