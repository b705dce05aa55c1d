/*
 * Models the receiver that FormatReceiverTruth and the synthesizer describe. PassbandFilter
 * designs a Kaiser-windowed band-pass FIR from the Passband edges. AgcStage is a one-pole envelope
 * follower that divides the audio by its envelope. MeasureChirp runs a unit chirp through the same
 * filter to get the energy and RMS bandwidth reported in the truth file.
 */
#include "tools/synth/receiver.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "platform/recording_format.h"

namespace orvane {
namespace {

// The filter has 2 × 120 + 1 = 241 taps.
constexpr int kHalfLength = 120;
constexpr double kKaiserBeta = 6.0;

double sinc(double x) {
    return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

}  // namespace

PassbandFilter::PassbandFilter(const Passband& passband) : half_(kHalfLength) {
    const double low = passband.lowHz / kRecordingRate;
    const double high = passband.highHz / kRecordingRate;
    const double norm = std::cyl_bessel_i(0.0, kKaiserBeta);
    for (int k = -half_; k <= half_; ++k) {
        // The ideal band-pass is the difference of two low-pass sincs with cutoffs high and low,
        // given as fractions of the rate. At k = 0 it is 2(high − low).
        const double ideal = 2.0 * high * sinc(2.0 * high * k) - 2.0 * low * sinc(2.0 * low * k);
        const double r = static_cast<double>(k) / half_;
        // r runs from −1 to 1, so the window is 1 at the centre tap and 1 / I0(6) at both ends.
        const double window = std::cyl_bessel_i(0.0, kKaiserBeta * std::sqrt(1.0 - r * r)) / norm;
        taps_.push_back(static_cast<float>(ideal * window));
    }
}

// Precondition: in.size() is at least out.size() + 2 × HalfLength(), or the inner loop reads past
// `in`.
void PassbandFilter::Filter(std::span<const float> in, std::span<float> out) const {
    std::ranges::fill(out, 0.0f);
    // Tap by tap over the whole block: every output sums on its own, so the loop vectorizes.
    for (size_t k = 0; k < taps_.size(); ++k) {
        const float tap = taps_[k];
        const float* x = in.data() + k;
        float* y = out.data();
        for (size_t n = 0; n < out.size(); ++n) {
            y[n] += tap * x[n];
        }
    }
}

// Each coefficient is 1 − exp(−1 / time constant in frames). The envelope starts at the target
// level, so the first samples pass at gain 1.
AgcStage::AgcStage(const Agc& agc, double frameRate)
    : attack_(1.0 - std::exp(-1.0 / (agc.attackMs * 1e-3 * frameRate))),
      decay_(1.0 - std::exp(-1.0 / (agc.decayMs * 1e-3 * frameRate))),
      level_(agc.level),
      envelope_(agc.level) {}

double AgcStage::Apply(double x) {
    const double magnitude = std::abs(x);
    envelope_ += (magnitude > envelope_ ? attack_ : decay_) * (magnitude - envelope_);
    // The 1e-9 floor keeps the division finite when the envelope decays towards zero in silence.
    return x * level_ / std::max(envelope_, 1e-9);
}

ChirpFigures MeasureChirp(std::span<const double> waveform, const PassbandFilter* filter) {
    std::vector<double> received(waveform.begin(), waveform.end());
    if (filter != nullptr) {
        const size_t half = static_cast<size_t>(filter->HalfLength());
        // HalfLength zeros on each side align out[n] with waveform[n] and let the filter tails
        // fall inside the padding.
        std::vector<float> in(waveform.size() + 2 * half, 0.0f);
        std::ranges::transform(waveform, in.begin() + static_cast<std::ptrdiff_t>(half),
                               [](double x) { return static_cast<float>(x); });
        std::vector<float> out(waveform.size());
        filter->Filter(in, out);
        std::ranges::copy(out, received.begin());
    }
    ChirpFigures figures;
    for (double x : received) {
        // Summing x² / rate gives amplitude² × seconds.
        figures.energy += x * x / kRecordingRate;
    }
    // The spectrum on a 1 Hz grid, its power's mean frequency and spread about it.
    double total = 0.0;
    double first = 0.0;
    double second = 0.0;
    // The DFT is evaluated by a rotating phasor at every whole Hz from 1 to below half the rate.
    // DC is left out.
    for (int f = 1; f < kRecordingRate / 2; ++f) {
        std::complex<double> s;
        const std::complex<double> step =
            std::polar(1.0, -2.0 * std::numbers::pi * f / kRecordingRate);
        std::complex<double> turn = 1.0;
        for (double x : received) {
            s += x * turn;
            turn *= step;
        }
        const double power = std::norm(s);
        total += power;
        first += power * f;
        second += power * f * f;
    }
    if (total > 0.0) {
        const double mean = first / total;
        // max() absorbs a slightly negative variance left by rounding.
        figures.rmsBandwidthHz = std::sqrt(std::max(0.0, second / total - mean * mean));
    }
    return figures;
}

}  // namespace orvane
