#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/clock_time.h"
#include "dsp/signal_processor.h"
#include "tests/dsp/frames.h"

namespace orvane {
namespace {

struct FakeFix : GpsFix {
    bool valid = true;
    bool IsValid() const override { return valid; }
};

class TimingTest : public ::testing::Test {
  protected:
    // No edge is accepted in the first 9922 frames after construction (the hold-off starts
    // counting then), so every test begins with that much silence.
    static constexpr int kSettle = 9923;

    TimingTest() : processor(queue) {
        processor.SetGpsFix(&fix);
        processor.SetTimingMode(TimingPPS);
        Feed(test::MakeFrames(kSettle, nullptr, nullptr));
    }

    void Feed(const std::vector<std::int16_t>& frames, int blockLength = 1024) {
        std::vector<PowerSample> feed(blockLength);
        const int total = static_cast<int>(frames.size() / 2);
        for (int done = 0; done < total; done += blockLength) {
            int feedCount = blockLength;
            processor.ProcessBlock(frames.data() + 2 * done, std::min(blockLength, total - done),
                                   feed.data(), feedCount);
        }
    }

    // The index of the frame on which the next edge is accepted, or -1.
    int EdgeFrame(const std::vector<std::int16_t>& frames) {
        const int before = processor.GetEdgeCount();
        PowerSample feed[1];
        for (size_t i = 0; i < frames.size() / 2; ++i) {
            int feedCount = 1;
            processor.ProcessBlock(frames.data() + 2 * i, 1, feed, feedCount);
            if (processor.GetEdgeCount() != before) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    DetectQueue queue;
    FakeFix fix;
    SignalProcessor processor;
};

// One second of timing channel with a 0.8 pulse starting at `offset`.
std::vector<std::int16_t> PulseSecond(int offset, int length = 11025, double level = 0.8) {
    return test::MakeFrames(length, nullptr, test::PulseTrain({offset}, level));
}

TEST_F(TimingTest, PulsesOnTheSecondSnapOnceThenLockAtTheFourteenthEdge) {
    // The first pulse comes 300 ms into the clock's second: snapped away, not pulled in.
    for (int edge = 1; edge <= 16; ++edge) {
        SCOPED_TRACE(edge);
        Feed(PulseSecond(edge == 1 ? 3307 : 0, edge == 1 ? 3307 + 1 : 11025));
        if (edge == 1) {
            Feed(test::MakeFrames(11025 - 1, nullptr, nullptr));
        }
        ASSERT_EQ(processor.GetEdgeCount(), edge);
        EXPECT_NEAR(processor.GetPhaseError(), 0.0, 1e-9);
        EXPECT_EQ(processor.GetLockCount(), std::min(edge, 14));
        EXPECT_EQ(processor.IsLocked(), edge >= 14);
    }
    EXPECT_NEAR(processor.GetSampleRate(), 11025.0, 1e-6);
}

TEST_F(TimingTest, EdgesWithinTheHoldOffAreIgnored) {
    struct Case {
        int gap;
        int edges;
    };
    for (const Case& c : {Case{5000, 1}, Case{9922, 1}, Case{9923, 2}}) {
        SCOPED_TRACE(c.gap);
        SignalProcessor fresh(queue);
        fresh.SetGpsFix(&fix);
        fresh.SetTimingMode(TimingPPS);
        const auto frames =
            test::MakeFrames(24000, nullptr, test::PulseTrain({10000, 10000 + c.gap}, 0.8, 50));
        std::vector<PowerSample> feed(512);
        for (int done = 0; done < 24000; done += 1000) {
            int feedCount = 512;
            fresh.ProcessBlock(frames.data() + 2 * done, 1000, feed.data(), feedCount);
        }
        EXPECT_EQ(fresh.GetEdgeCount(), c.edges);
    }
}

TEST_F(TimingTest, PolarityOptionPicksTheEdge) {
    struct Case {
        double level;
        bool falling;
        int edgeAt;  // frame index, -1 for none
    };
    // A pulse from frame 10500 to 10599 as an AC-coupled input shows it.
    const Case cases[] = {
        {0.8, false, 10500},   // positive pulse, rising: its leading edge
        {-0.8, true, 10500},   // negative pulse, inverted: its leading edge
        {0.8, true, 10600},    // positive pulse, inverted: its trailing edge
        {-0.8, false, 10600},  // negative pulse, rising: its trailing edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << (c.falling ? " falling" : " rising"));
        SignalProcessor fresh(queue);
        fresh.SetGpsFix(&fix);
        fresh.SetTimingMode(TimingPPS);
        fresh.SetFallingEdgePPS(c.falling);
        const auto frames =
            test::MakeFrames(12000, nullptr, test::AcCoupledPulse(10500, c.level, 100, 30));
        int found = -1;
        PowerSample feed[1];
        for (int i = 0; i < 12000 && found < 0; ++i) {
            int feedCount = 1;
            fresh.ProcessBlock(frames.data() + 2 * i, 1, feed, feedCount);
            if (fresh.GetEdgeCount() > 0) {
                found = i;
            }
        }
        EXPECT_EQ(found, c.edgeAt);
    }
}

TEST_F(TimingTest, WithoutAValidFixPulsesAreIgnoredAndLockIsDropped) {
    for (int edge = 0; edge < 14; ++edge) {
        Feed(PulseSecond(100));
    }
    ASSERT_TRUE(processor.IsLocked());
    fix.valid = false;
    Feed(test::MakeFrames(1, nullptr, nullptr));
    EXPECT_FALSE(processor.IsLocked());
    EXPECT_EQ(processor.GetLockCount(), 0);
    const int edges = processor.GetEdgeCount();
    Feed(PulseSecond(100));
    Feed(PulseSecond(100));
    EXPECT_EQ(processor.GetEdgeCount(), edges);
    EXPECT_FALSE(processor.IsLocked());
}

TEST_F(TimingTest, BadEdgesWalkTheLockCountDownToUnlock) {
    for (int edge = 0; edge < 14; ++edge) {
        Feed(PulseSecond(100));
    }
    ASSERT_TRUE(processor.IsLocked());
    // Pulses now 100 frames (9 ms) late each second: every edge is far outside 0.05 ms.
    Feed(test::MakeFrames(100, nullptr, nullptr));
    for (int bad = 1; bad <= 14; ++bad) {
        SCOPED_TRACE(bad);
        Feed(PulseSecond(100, 11125));
        ASSERT_GT(std::fabs(processor.GetPhaseError()), 0.0001);
        EXPECT_EQ(processor.GetLockCount(), 14 - bad);
        EXPECT_EQ(processor.IsLocked(), bad < 14);
    }
    // Out of lock the error, grown past 50 ms, is snapped away: a good edge.
    Feed(PulseSecond(100, 11125));
    EXPECT_EQ(processor.GetPhaseError(), 0.0);
    EXPECT_EQ(processor.GetLockCount(), 1);
}

TEST_F(TimingTest, ResetTimingDropsLockAndRateButKeepsTheClock) {
    for (int edge = 0; edge < 14; ++edge) {
        Feed(PulseSecond(100));
    }
    // A few pulses a frame late move the rate estimate off the nominal 11025 within lock.
    for (int edge = 0; edge < 3; ++edge) {
        Feed(PulseSecond(100, 11026));
    }
    ASSERT_TRUE(processor.IsLocked());
    ASSERT_GT(processor.GetSampleRate(), 11025.001);
    const int h = processor.GetHours(), m = processor.GetMinutes(), s = processor.GetSeconds();
    const int edges = processor.GetEdgeCount();
    const double error = processor.GetPhaseError();
    processor.ResetTiming();
    EXPECT_FALSE(processor.IsLocked());
    EXPECT_EQ(processor.GetLockCount(), 0);
    EXPECT_EQ(processor.GetSampleRate(), 11025.0);
    EXPECT_EQ(processor.GetHours(), h);
    EXPECT_EQ(processor.GetMinutes(), m);
    EXPECT_EQ(processor.GetSeconds(), s);
    EXPECT_EQ(processor.GetEdgeCount(), edges);
    EXPECT_EQ(processor.GetPhaseError(), error);
}

TEST_F(TimingTest, InterruptedToneLocksAtTheStartOfEachBreak) {
    processor.SetTimingMode(TimingTone);
    // A 1 kHz tone broken for 100 ms from frame 2000 of each second.
    const auto second = test::MakeFrames(11025, nullptr, [](int i) {
        return i >= 2000 && i < 2000 + 1103 ? 0.0
                                            : 0.5 * std::sin(2 * std::numbers::pi * i / 11.025);
    });
    for (int edge = 1; edge <= 15; ++edge) {
        SCOPED_TRACE(edge);
        const int at = EdgeFrame(second);
        // The envelope lags the break by well under a millisecond.
        EXPECT_GE(at, 2000);
        EXPECT_LE(at, 2000 + 11);
        Feed(std::vector<std::int16_t>(second.begin() + 2 * (at + 1), second.end()));
        EXPECT_EQ(processor.IsLocked(), edge >= 14);
    }
}

TEST(Clock, SecondsTickEvery11025FramesAndRollOverAtMidnight) {
    DetectQueue queue;
    SignalProcessor processor(queue);
    processor.SetHours(23);
    processor.SetMinutes(59);
    processor.SetSeconds(50);
    std::vector<PowerSample> feed(8192);
    auto run = [&](int frames) {
        const auto silence = test::MakeFrames(frames, nullptr, nullptr);
        int feedCount = static_cast<int>(feed.size());
        processor.ProcessBlock(silence.data(), frames, feed.data(), feedCount);
    };
    // Ideally the phase reaches zero on frame 11025 k - 1; rounding may move it by a frame.
    run(1);
    for (int second = 1; second <= 12; ++second) {
        SCOPED_TRACE(second);
        run(11025 - 3);
        EXPECT_EQ(processor.GetSeconds(), (50 + second - 1) % 60);
        run(3);
        EXPECT_EQ(processor.GetSeconds(), (50 + second) % 60);
    }
    EXPECT_EQ(processor.GetHours(), 0);
    EXPECT_EQ(processor.GetMinutes(), 0);
    EXPECT_EQ(processor.GetSeconds(), 2);
}

TEST(ClockTimeOfDay, CountsFromTheNearerSecondBoundary) {
    struct Case {
        int h, m, s;
        double phase;
        double ms;
    };
    const Case cases[] = {
        {1, 2, 3, 0.5, 3723250.0},
        {1, 2, 3, -0.5, 3723750.0},
        {0, 0, 0, 0.0, 0.0},
        {12, 0, 0, -1.0, 43200500.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClockTimeOfDay(c.h, c.m, c.s, c.phase), c.ms);
    }
    // Just before the tick at midnight the time stays inside the day.
    const double last = ClockTimeOfDay(23, 59, 59, -1e-9);
    EXPECT_LT(last, 86400000.0);
    EXPECT_GT(last, 86399999.0);
}

}  // namespace
}  // namespace orvane
