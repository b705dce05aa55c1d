#pragma once

#include <optional>
#include <span>

namespace orvane {

// Where a band-limited timing edge crosses half its step, to a fraction of a frame.
//
// `v` holds the pulse the right way up (rising) and `first` is the index of the first sample at
// or above half the step, as a threshold test finds it. The level before the edge and the top
// after it are each fitted with a straight line over kFitFrames frames, kGuardFrames clear of
// the edge (so a coupling droop is followed, not averaged), and the crossing of the mid-line is
// solved on the cubic through the four samples around it: the anti-alias filter leaves the edge
// smooth, and a cubic follows its curvature where a straight line would pull the crossing
// towards the nearer frame. Needs kGuardFrames + kFitFrames samples on each side of `first`.
class PulseEdgeEstimator {
  public:
    static constexpr int kGuardFrames = 12;  // 1.1 ms: edges up to ~2 ms wide
    static constexpr int kFitFrames = 32;
    static constexpr int kReach = kGuardFrames + kFitFrames;  // samples needed either side

    // The fractional index of the crossing, or nothing when the samples show no clean step
    // (a step below `minStep`, or no crossing of the mid-line within 3 frames of `first`).
    static std::optional<double> Estimate(std::span<const float> v, int first, float minStep);
};

}  // namespace orvane
