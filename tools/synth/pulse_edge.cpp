#include "tools/synth/pulse_edge.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace orvane {
namespace {

std::optional<double> positiveNumber(std::string_view word) {
    double value = 0.0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value) ||
        value <= 0.0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<PulseEdge> ParsePulseEdge(const std::vector<std::string_view>& words,
                                        std::string& error) {
    if (words.size() < 2 || words.size() > 3) {
        error = "expected 'pps-edge WIDTH_US [droop=MS]'";
        return std::nullopt;
    }
    PulseEdge edge;
    // Wider than a tenth of a second the edges of one pulse would overlap.
    std::optional<double> width = positiveNumber(words[1]);
    if (!width || *width > 50000.0) {
        error = "the edge width must be a number of us above 0 and at most 50000, got '" +
                std::string(words[1]) + "'";
        return std::nullopt;
    }
    edge.widthUs = *width;
    if (words.size() == 3) {
        constexpr std::string_view kDroop = "droop=";
        std::optional<double> droop;
        if (words[2].starts_with(kDroop)) {
            droop = positiveNumber(words[2].substr(kDroop.size()));
        }
        if (!droop || *droop > 100000.0) {
            error = "expected droop=MS, a time constant above 0 and at most 100000 ms, got '" +
                    std::string(words[2]) + "'";
            return std::nullopt;
        }
        edge.droopMs = *droop;
    }
    return edge;
}

PulseShaper::PulseShaper(const PulseEdge& edge, double level, double pulseSeconds, double frameRate)
    : width_(edge.widthUs * 1e-6), level_(level), pulse_(pulseSeconds) {
    if (edge.droopMs > 0.0) {
        const double tau = edge.droopMs * 1e-3;
        coupling_ = tau / (tau + 1.0 / frameRate);
    }
}

double PulseShaper::Step(double x, double width) {
    if (x <= -0.5 * width) {
        return 0.0;
    }
    if (x >= 0.5 * width) {
        return 1.0;
    }
    const double v = x / width + 0.5;
    return v - std::sin(2.0 * std::numbers::pi * v) / (2.0 * std::numbers::pi);
}

// The sum over seconds k of Step(t - k) - Step(t - k - width); with edges narrower than the
// pulse and its gap only this second's two edges and the next second's rise can be partway.
double PulseShaper::Pulse(double time) const {
    const double u = time - std::floor(time);
    return level_ * (Step(u, width_) - Step(u - pulse_, width_) + Step(u - 1.0, width_));
}

void PulseShaper::Settle(double time, double frameRate) {
    if (coupling_ == 0.0) {
        return;
    }
    const double tau = -1.0 / (frameRate * std::log(coupling_));
    const auto frames = static_cast<long>(std::min(5.0 * tau, 60.0) * frameRate);
    for (long n = frames; n > 0; --n) {
        Next(time - static_cast<double>(n) / frameRate);
    }
}

double PulseShaper::Next(double time) {
    const double x = Pulse(time);
    if (coupling_ == 0.0) {
        return x;
    }
    if (!started_) {
        // The input starts at rest: its first sample is the level the coupling has settled to.
        started_ = true;
        lastInput_ = x;
        lastOutput_ = 0.0;
        return 0.0;
    }
    lastOutput_ = coupling_ * (lastOutput_ + x - lastInput_);
    lastInput_ = x;
    return lastOutput_;
}

}  // namespace orvane
