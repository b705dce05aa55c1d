#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// How a sound card shapes a GPS pulse: its anti-alias low-pass turns each edge into a smooth step
// whose middle lies at the edge's true time, wherever that falls between two frames, and an
// AC-coupled input lets the top of the pulse droop back towards zero.
//
//   pps-edge WIDTH_US [droop=MS]
//
// Each edge is a raised-cosine step WIDTH_US wide (its slope a Hann pulse, so the step is
// band-limited to about 2 / WIDTH: 360 us and more keep it below 5.5 kHz at 11025 frames/s),
// half way up at the true time. `droop` adds a one-pole high-pass with that time constant.
struct PulseEdge {
    double widthUs = 0.0;
    double droopMs = 0.0;  // 0: DC-coupled
};

// The words of a "pps-edge" line (the keyword first); nothing, with `error` set, if malformed.
std::optional<PulseEdge> ParsePulseEdge(const std::vector<std::string_view>& words,
                                        std::string& error);

// The pulse as such a card delivers it, frame after frame. Pulses rise at every whole second
// of `time` and fall `pulseSeconds` later; `level` is signed (negative for an inverted pulse).
class PulseShaper {
  public:
    PulseShaper(const PulseEdge& edge, double level, double pulseSeconds, double frameRate);

    // The sample at true time `time`; called once per frame in frame order.
    double Next(double time);
    // Runs the coupling over the frames before `time`, five time constants (a minute at most),
    // so that a recording starts with it settled to the pulse train, as a card long in use is.
    void Settle(double time, double frameRate);

    // 0 below -width/2, 1 above width/2, a raised-cosine step in between: half way at 0.
    static double Step(double x, double width);

  private:
    double Pulse(double time) const;

    double width_;
    double level_;
    double pulse_;
    // The high-pass: y[n] = a (y[n-1] + x[n] - x[n-1]), a = tau / (tau + 1 / rate).
    double coupling_ = 0.0;
    bool started_ = false;
    double lastInput_ = 0.0;
    double lastOutput_ = 0.0;
};

}  // namespace orvane
