#include "dsp/pulse_edge_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tools/synth/pulse_edge.h"

namespace orvane {
namespace {

struct EdgeCase {
    double widthUs;
    double droopMs;  // 0: DC-coupled
    double toleranceFrames;
};

// The half-step crossing of a band-limited edge, wherever it falls between two frames, as the
// synthesizer's card shapes it, DC- or AC-coupled: within a hundredth of a frame (0.9 us).
TEST(PulseEdgeEstimator, FindsTheEdgeBetweenFrames) {
    const EdgeCase cases[] = {
        {400, 0, 0.01}, {900, 0, 0.01}, {1500, 0, 0.01}, {400, 40, 0.01}, {600, 20, 0.01}};
    constexpr double kRate = 11025.0;
    for (const EdgeCase& c : cases) {
        for (double offset : {0.0, 0.125, 0.25, 0.5, 0.75, 0.9}) {
            SCOPED_TRACE(::testing::Message() << c.widthUs << " us, droop " << c.droopMs
                                              << " ms, edge " << offset << " frame after 200");
            PulseShaper shaper({c.widthUs, c.droopMs}, 0.6, 0.1, kRate);
            // Frame n at second (n - 200 - offset) / rate: the edge (second 0) at 200 + offset.
            auto time = [&](int n) { return (n - 200 - offset) / kRate; };
            shaper.Settle(time(0), kRate);
            std::vector<float> v;
            for (int n = 0; n < 400; ++n) {
                v.push_back(static_cast<float>(shaper.Next(time(n))));
            }
            int first = 0;
            while (v[first] < 0.3f) {
                ++first;
            }
            const auto found = PulseEdgeEstimator::Estimate(v, first, 0.02f);
            ASSERT_TRUE(found);
            EXPECT_NEAR(*found, 200 + offset, c.toleranceFrames);
        }
    }
}

// No step, or one too small, gives nothing rather than a time.
TEST(PulseEdgeEstimator, RefusesWhatIsNoStep) {
    std::vector<float> flat(200, 0.1f);
    EXPECT_FALSE(PulseEdgeEstimator::Estimate(flat, 100, 0.02f));
    std::vector<float> small(200, 0.0f);
    for (int n = 100; n < 200; ++n) {
        small[n] = 0.01f;
    }
    EXPECT_FALSE(PulseEdgeEstimator::Estimate(small, 100, 0.02f));
    EXPECT_FALSE(PulseEdgeEstimator::Estimate(small, 10, 0.0f));  // too near the start
}

}  // namespace
}  // namespace orvane
