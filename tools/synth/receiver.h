#pragma once

#include <span>
#include <vector>

#include "tools/synth/hf_channel.h"

namespace orvane {

// The receiver's SSB filter: a linear-phase FIR band-pass (Kaiser window, about 60 dB stop-band
// rejection, 180 Hz transitions). The synthesizer runs its antenna signal HalfLength() frames
// ahead of the output, so the filter shifts nothing in time: a real receiver's filter delay is
// what the station's receiver delay setting is for, and the figures measure the detector alone.
class PassbandFilter {
  public:
    explicit PassbandFilter(const Passband& passband);

    int HalfLength() const { return half_; }
    // out[n] = sum over k of taps[k] * in[n + k]: `in` holds out.size() + 2 * HalfLength()
    // samples, in[n + HalfLength()] being the input at the time of out[n].
    void Filter(std::span<const float> in, std::span<float> out) const;

  private:
    int half_;
    std::vector<float> taps_;
};

// The receiver's AGC: an envelope that follows the rectified audio up at the attack rate and
// down at the decay rate, the gain holding it at the AGC's level.
class AgcStage {
  public:
    AgcStage(const Agc& agc, double frameRate);

    double Apply(double x);

  private:
    double attack_;
    double decay_;
    double level_;
    double envelope_;
};

// What the truth file and the figures need of the chirp as the receiver gives it: its energy at
// amplitude 1 (amplitude^2 x seconds) and its RMS bandwidth about its mean frequency.
struct ChirpFigures {
    double energy = 0.0;
    double rmsBandwidthHz = 0.0;
};

// `waveform` is one unit-amplitude chirp at the recording rate with silence around it.
ChirpFigures MeasureChirp(std::span<const double> waveform, const PassbandFilter* filter);

}  // namespace orvane
