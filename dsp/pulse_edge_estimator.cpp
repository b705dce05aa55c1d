#include "dsp/pulse_edge_estimator.h"

#include <cmath>

namespace orvane {
namespace {

struct Line {
    double at = 0;  // value at x = 0
    double slope = 0;
    double operator()(double x) const { return at + slope * x; }
};

// Least-squares line through v[from .. from + count), x counted from 0 at index `origin`.
Line FitLine(std::span<const float> v, int from, int count, int origin) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = from; i < from + count; ++i) {
        const double x = i - origin;
        sx += x;
        sy += v[i];
        sxx += x * x;
        sxy += x * v[i];
    }
    const double n = count;
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return {(sy - slope * sx) / n, slope};
}

}  // namespace

std::optional<double> PulseEdgeEstimator::Estimate(std::span<const float> v, int first,
                                                   float minStep) {
    if (first - kReach < 0 || first + kReach > static_cast<int>(v.size())) {
        return std::nullopt;
    }
    const Line base = FitLine(v, first - kReach, kFitFrames, first);
    const Line top = FitLine(v, first + kGuardFrames, kFitFrames, first);
    if (top.at - base.at < minStep) {
        return std::nullopt;
    }
    // The signal less the mid-line; the crossing is looked for a few frames either side of
    // `first`, as the threshold's half peak and the mid-line need not agree to a frame.
    auto less = [&](int i) { return v[i] - 0.5 * (base(i - first) + top(i - first)); };
    int at = -1;
    for (int i = first - 3; i <= first + 2; ++i) {
        if (less(i) < 0 && less(i + 1) >= 0) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        return std::nullopt;
    }
    const double d[4] = {less(at - 1), less(at), less(at + 1), less(at + 2)};
    // The Lagrange cubic through the four points (x = -1 .. 2), solved on [0, 1] by bisection.
    auto cubic = [&](double x) {
        const double a = x + 1, b = x, c = x - 1, e = x - 2;
        return d[0] * (b * c * e) / -6.0 + d[1] * (a * c * e) / 2.0 + d[2] * (a * b * e) / -2.0 +
               d[3] * (a * b * c) / 6.0;
    };
    double low = 0.0, high = 1.0;
    for (int i = 0; i < 40; ++i) {
        const double mid = 0.5 * (low + high);
        (cubic(mid) < 0 ? low : high) = mid;
    }
    return at + 0.5 * (low + high);
}

}  // namespace orvane
