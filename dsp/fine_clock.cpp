/*
 * Fits the card's frame count against UTC seconds from timing edges. AddEdge appends an edge,
 * trims the history, refits and may restart the history. Fit runs least squares twice, the second
 * pass only over the edges the first pass's gate kept. SecondsAt and FrameAt read that line and
 * mean something only while Valid().
 */
#include "dsp/fine_clock.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvane {

void FineClock::AddEdge(std::int64_t second, double frame) {
    if (!edges_.empty() && second <= edges_.back().second) {
        Clear();  // the seconds went back or stood still: nothing before can be trusted
    }
    edges_.push_back({second, frame, true});
    // Both limits hold: at most kHistory edges, and none more than kHistory seconds older than the
    // new one.
    while (static_cast<int>(edges_.size()) > kHistory ||
           (!edges_.empty() && edges_.front().second < second - kHistory)) {
        edges_.pop_front();
    }
    Fit();
    const int n = static_cast<int>(edges_.size());
    // When the three newest edges are all gated out of a long history, only those three are kept;
    // with fewer than kMinEdges the clock then stays invalid until more edges arrive.
    if (n > kRestartAfter + kMinEdges && std::none_of(edges_.end() - kRestartAfter, edges_.end(),
                                                      [](const Edge& e) { return e.inFit; })) {
        edges_.erase(edges_.begin(), edges_.end() - kRestartAfter);
        Fit();
    }
}

// Least squares, the residuals' median, the gate, and once more over the edges inside it.
void FineClock::Fit() {
    valid_ = false;
    if (edges_.size() < 2) {
        return;
    }
    newestSecond_ = edges_.back().second;
    newestFrame_ = edges_.back().frame;
    for (Edge& e : edges_) {
        e.inFit = true;
    }
    std::vector<double> residuals;
    for (int pass = 0; pass < 2; ++pass) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const Edge& e : edges_) {
            if (!e.inFit) {
                continue;
            }
            // Both x and y are taken from the newest edge, so the sums stay small and offset_ is
            // the fitted frame there.
            const double x = static_cast<double>(e.second - newestSecond_);
            const double y = e.frame - newestFrame_;
            n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
        }
        const double det = n * sxx - sx * sx;
        if (n < 2 || det <= 0) {
            return;
        }
        rate_ = (n * sxy - sx * sy) / det;
        offset_ = (sy - rate_ * sx) / n;
        residuals.clear();
        for (const Edge& e : edges_) {
            const double x = static_cast<double>(e.second - newestSecond_);
            residuals.push_back(std::fabs(e.frame - newestFrame_ - offset_ - rate_ * x));
        }
        std::vector<double> sorted = residuals;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        // Scaling the median by 1.4826 estimates a standard deviation; a median of 0.005 frames
        // gives 0.037, so the 0.05 floor applies.
        const double gate = std::max(kGate * 1.4826 * sorted[sorted.size() / 2], kFloorFrames);
        for (size_t i = 0; i < edges_.size(); ++i) {
            edges_[i].inFit = residuals[i] <= gate;
        }
    }
    int inFit = 0;
    double squares = 0;
    for (size_t i = 0; i < edges_.size(); ++i) {
        if (edges_[i].inFit) {
            ++inFit;
            squares += residuals[i] * residuals[i];
        }
    }
    state_.edges = inFit;
    state_.rateHz = rate_;
    // The RMS residual in frames, divided by frames per second, gives seconds, then microseconds.
    state_.residualUs = inFit > 0 ? std::sqrt(squares / inFit) / rate_ * 1e6 : 0;
    valid_ = inFit >= kMinEdges && rate_ > 0;
}

double FineClock::SecondsAt(double frame) const {
    return static_cast<double>(newestSecond_) + (frame - newestFrame_ - offset_) / rate_;
}

double FineClock::FrameAt(double seconds) const {
    return newestFrame_ + offset_ + (seconds - static_cast<double>(newestSecond_)) * rate_;
}

}  // namespace orvane
