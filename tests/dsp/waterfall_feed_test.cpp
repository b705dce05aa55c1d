#include "dsp/waterfall_feed.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

struct Step {
    double d;
    float power;
    bool entry;
    double time;     // when an entry is made
    float expected;  // its power
};

TEST(WaterfallFeed, InterpolatesToEachNewBinBoundary) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"interpolation between adjacent outputs",
         {
             // The first output has no predecessor (weight 0): it takes a zero share of it.
             {100.20, 1.0f, true, 100.0, 0.0f},
             // Bin 401 starts 0.05 ms after the previous output: 0.2 of the way, so
             // (0.52 x 1 + 0.2 x 2) / 0.72.
             {100.38, 2.0f, true, 100.25, 1.2778f},
             {100.44, 3.0f, false, 0, 0},  // same bin: nothing
         }},
        {"first output exactly on a boundary takes its own power",
         {
             {100.25, 4.0f, true, 100.25, 4.0f},
             {100.30, 1.0f, false, 0, 0},
         }},
        {"a time just before midnight wraps to the end of the day",
         {
             {-0.10, 1.0f, true, 86399999.75, 0.0f},
             {0.05, 2.0f, true, 0.0, 1.6667f},  // boundary 0.10 of the 0.15 ms between them
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaterfallFeed feed;
        for (const Step& s : c.steps) {
            PowerSample sample{-1.0f, -1.0};
            ASSERT_EQ(feed.Add(s.d, s.power, sample), s.entry) << "at d = " << s.d;
            if (s.entry) {
                EXPECT_EQ(sample.Time, s.time);
                EXPECT_NEAR(sample.Power, s.expected, 1e-4f);
            } else {
                EXPECT_EQ(sample.Time, -1.0);
            }
        }
    }
}

}  // namespace
}  // namespace orvane
