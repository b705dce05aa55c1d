#pragma once

#include <optional>
#include <span>

#include "dsp/chirp_template.h"

namespace orvane {

// A chirp's arrival to a fraction of a frame: the complex matched filter of the detector's own
// template evaluated at every frame (not every second one) in a small window, and the peak of
// its envelope interpolated.
//
// The envelope of a chirp correlated with a windowed chirp is near a Gaussian at its top, so
// a parabola through the logarithm of three powers places the peak with little bias wherever
// it falls between frames.
class ChirpArrival {
  public:
    struct Result {
        double peakFrame = 0;  // fractional index (into the samples given) of the filter peak
        double snr = 0;        // output power over the noise's, less one: the post-filter SNR
    };

    ChirpArrival();

    // `x`: the audio, with the peak expected at index `guess` +- `reach`; the ChirpTemplate::kTaps
    // samples before the window and kNoiseFrames before those must be there too. Nothing if the
    // peak lies on the window's border (the guess was wrong) or the samples do not reach.
    std::optional<Result> Locate(std::span<const float> x, int guess, int reach) const;

    // Where the sweep was at the filter peak. A chirp's matched filter lines up frequencies,
    // not times: at the peak the audio at the template's middle tap, kCentreFrames before the
    // peak frame, sounds the middle tap's frequency. The template steps its phase by the
    // frequency at the start of each step, so its tap k sounds 300 + (k - 0.5) x 100000 / 11025
    // Hz, 1642.4 Hz in the middle. That frequency is counted in cycles per nominal frame: on a
    // card running at `rate` it is rate / 11025 times as many Hz, which the sweep reaches that
    // many times 10 us per Hz after it crosses (1.5 us more at 50 ppm fast than the nominal
    // 16.4 ms). So the crossing lies kCentreFrames frames and then CentreSweepSeconds(rate)
    // before the peak.
    static constexpr double kCentreFrames = (ChirpTemplate::kTaps - 1) / 2.0;
    static double CentreSweepSeconds(double rate) {
        const double hz = 300.0 + (kCentreFrames - 0.5) * 100000.0 / 11025.0;
        return hz * (rate / 11025.0) / 100000.0;
    }

    // RMS bandwidth of the template's windowed chirp about its centre frequency, Hz.
    double RmsBandwidth() const { return rmsBandwidth_; }
    // The Cramer-Rao bound on the arrival time, seconds, for a post-filter SNR `snr`:
    // 1 / (2 pi B_rms sqrt(2 E / N0)), the filter's SNR being E / N0 of the windowed chirp.
    double TimeBound(double snr) const;
    // The arrival's expected spread, seconds: the bound above times kSpreadPerBound. The audio
    // is the whole unwindowed chirp, wider in its RMS bandwidth than the Hann-windowed
    // template, so the peak is sharper than the template's bound says: the benchmark
    // (bench/fine_timing_bench.cpp) measures 0.62 of it from E/N0 50 dB down to 15 dB.
    static constexpr double kSpreadPerBound = 0.62;
    double Spread(double snr) const { return kSpreadPerBound * TimeBound(snr); }

    static constexpr int kNoiseFrames = 256;

  private:
    ChirpTemplate template_;
    double tapEnergy_ = 0;  // sum of |c|^2
    double rmsBandwidth_ = 0;
};

}  // namespace orvane
