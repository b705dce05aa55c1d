#pragma once

#include <cstdint>
#include <deque>

namespace orvane {

// The card's frame count against UTC, from the timing edges of the last minute or so: a
// least-squares line frame = offset + rate x (second - newest second), refitted at each edge.
//
// An edge whose residual lies beyond kGate x the median absolute residual (and beyond
// kFloorFrames, so that clean edges are never thrown out for being a little off a tiny spread)
// is left out of the fit: a spurious edge, or one taken from a damaged pulse, cannot pull the
// line. A missing edge is only a gap. Should the newest kRestartAfter edges all be rejected, the
// card or the clock's seconds have jumped: the history is dropped and the fit starts again from
// them. Independent of the processor's clock, which stays as it is for all it feeds.
class FineClock {
  public:
    static constexpr int kHistory = 64;
    static constexpr int kMinEdges = 8;
    static constexpr double kGate = 5.0;
    static constexpr double kFloorFrames = 0.05;  // 4.5 us
    static constexpr int kRestartAfter = 3;

    struct State {
        int edges = 0;          // edges in the fit
        double rateHz = 0;      // frames per UTC second
        double residualUs = 0;  // RMS residual of the edges in the fit
    };

    // An edge at fractional frame `frame` marking UTC second `second` (counted on, not wrapped
    // at midnight).
    void AddEdge(std::int64_t second, double frame);
    void Clear() { edges_.clear(), valid_ = false; }

    bool Valid() const { return valid_; }
    const State& GetState() const { return state_; }
    // UTC seconds (on the edges' count) at a fractional frame, and the newest edge's second.
    double SecondsAt(double frame) const;
    double FrameAt(double seconds) const;
    std::int64_t NewestSecond() const { return newestSecond_; }

  private:
    struct Edge {
        std::int64_t second;
        double frame;
        bool inFit;
    };
    void Fit();

    std::deque<Edge> edges_;
    bool valid_ = false;
    State state_;
    std::int64_t newestSecond_ = 0;
    double newestFrame_ = 0;
    double offset_ = 0;  // fitted frame at newestSecond_, less newestFrame_
    double rate_ = 0;
};

}  // namespace orvane
