#include "dsp/fine_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

namespace orvane {
namespace {

constexpr double kRate = 11025.0 * (1 + 50e-6);

// The true frame of UTC second `s`, with a little edge-to-edge noise (+-0.02 frames).
double TrueFrame(std::int64_t s) {
    return 1234.567 + kRate * static_cast<double>(s - 40000) + 0.02 * std::sin(1.7 * s);
}

struct ClockCase {
    const char* name;
    // Feeds seconds 40000 .. 40069 to the clock, each edge possibly changed; the fit holds
    // the edges of the last 64 seconds.
    std::function<void(FineClock&, std::int64_t)> edge;
    int edgesInFit;
};

// The fit gives the card's rate and places a frame in UTC to well under a microsecond: from
// clean edges, with one missing, with a spurious or damaged one among them, and after the
// seconds' count jumped (the fit restarts from the edges after the jump).
TEST(FineClock, FitsRateAndOffsetRobustly) {
    const ClockCase cases[] = {
        {"clean", [](FineClock& c, std::int64_t s) { c.AddEdge(s, TrueFrame(s)); }, 64},
        {"one missing",
         [](FineClock& c, std::int64_t s) {
             if (s != 40050) {
                 c.AddEdge(s, TrueFrame(s));
             }
         },
         64},
        {"one 3 frames late",
         [](FineClock& c, std::int64_t s) { c.AddEdge(s, TrueFrame(s) + (s == 40050 ? 3 : 0)); },
         63},
        {"seconds a second behind until 40040",
         [](FineClock& c, std::int64_t s) { c.AddEdge(s < 40040 ? s - 1 : s, TrueFrame(s)); }, 30},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        FineClock clock;
        for (std::int64_t s = 40000; s < 40070; ++s) {
            c.edge(clock, s);
        }
        ASSERT_TRUE(clock.Valid());
        EXPECT_EQ(clock.GetState().edges, c.edgesInFit);
        EXPECT_NEAR(clock.GetState().rateHz, kRate, 1e-3);
        EXPECT_LT(clock.GetState().residualUs, 2.0);
        // Half a second after the newest edge.
        const double frame = 1234.567 + kRate * 69.5;
        EXPECT_NEAR((clock.SecondsAt(frame) - 40069.5) * 1e6, 0.0, 1.0);
        EXPECT_NEAR(clock.FrameAt(40069.5), frame, 0.01);
    }
}

TEST(FineClock, IsNotValidBeforeEightEdges) {
    FineClock clock;
    for (std::int64_t s = 0; s < FineClock::kMinEdges - 1; ++s) {
        clock.AddEdge(s, kRate * static_cast<double>(s));
    }
    EXPECT_FALSE(clock.Valid());
    clock.AddEdge(FineClock::kMinEdges - 1, kRate * (FineClock::kMinEdges - 1));
    EXPECT_TRUE(clock.Valid());
}

}  // namespace
}  // namespace orvane
