#include "dsp/chirp_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace orvane {
namespace {

constexpr float kDelay = 29.94f;

struct Output {
    float power;
    double time;
};

// Feeds outputs one per 0.2 ms from `start`, returning the indices that reported.
std::vector<int> Feed(ChirpDetector& detector, const std::vector<float>& powers,
                      double start = 1000.0, float delay = kDelay) {
    std::vector<int> reported;
    for (size_t i = 0; i < powers.size(); ++i) {
        if (detector.Add(powers[i], start + 0.2 * i, delay)) {
            reported.push_back(static_cast<int>(i));
        }
    }
    return reported;
}

// A window's worth of quiet floor, then a pulse of the given shape.
std::vector<float> Burst(const std::vector<float>& shape, int floorBefore = 176,
                         int floorAfter = 176, float floor = 1e-3f) {
    std::vector<float> powers(floorBefore, floor);
    powers.insert(powers.end(), shape.begin(), shape.end());
    powers.insert(powers.end(), floorAfter, floor);
    return powers;
}

TEST(ChirpDetector, SilenceNeverTestsAndReportsNothing) {
    ChirpDetector detector;
    EXPECT_TRUE(Feed(detector, std::vector<float>(1000, 0.0f)).empty());
}

TEST(ChirpDetector, PeakIsReportedOnceAtItsPowerWeightedCentroid) {
    ChirpDetector detector;
    // Reported when the peak reaches the centre of the window, 88 outputs after it arrived.
    const auto powers = Burst({0.2f, 1.0f, 0.6f});
    const auto reported = Feed(detector, powers);
    ASSERT_EQ(reported.size(), 1u);
    const ChirpDetect& d = detector.Last();
    EXPECT_FLOAT_EQ(d.Level, 1.0f);
    const double peakTime = 1000.0 + 0.2 * 177;
    const double before = 0.2f;
    const double after = 0.6f;
    const double centroid =
        ((peakTime - 0.2) * before + peakTime * 1.0 + (peakTime + 0.2) * after) /
        (before + 1.0 + after);
    EXPECT_DOUBLE_EQ(d.Time, centroid - kDelay);
}

TEST(ChirpDetector, LatchHoldsUntilTheCentreFallsBackAndRisesAgain) {
    struct Case {
        const char* name;
        std::vector<float> shape;
        size_t reports;
    };
    std::vector<float> twoPeaks(120, 1e-3f);
    twoPeaks.front() = 1.0f;
    twoPeaks.back() = 1.0f;
    const Case cases[] = {
        // Eight equal outputs keep the centre above 15 x the mean for eight outputs: one report.
        {"burst", std::vector<float>(8, 1.0f), 1},
        // Peaks further apart than half the window: the centre drops between them.
        {"two peaks", twoPeaks, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChirpDetector detector;
        EXPECT_EQ(Feed(detector, Burst(c.shape)).size(), c.reports);
    }
}

// Windows in which the maximum is the oldest or the newest entry when the centre qualifies;
// its neighbours carry power, so a centroid would move the time.
TEST(ChirpDetector, MaximumAtTheWindowEdgesStandsAtItsOwnTime) {
    struct Case {
        const char* name;
        std::vector<float> powers;
        int maxAt;
        int reportAt;
    };
    std::vector<float> oldest(264, 0.0f);
    // Thirty early outputs keep the mean high while the maximum passes the centre.
    std::fill(oldest.begin(), oldest.begin() + 30, 1.0f);
    oldest[88] = 2.0f;
    oldest[89] = 1.5f;
    oldest[176] = 1.0f;  // the centre once the maximum is the oldest entry
    std::vector<float> newest(188, 0.0f);
    newest[100] = 1.0f;  // the centre when the maximum arrives
    newest[186] = 1.5f;
    newest[187] = 2.0f;
    for (const Case& c : {Case{"oldest", oldest, 88, 263}, Case{"newest", newest, 187, 187}}) {
        SCOPED_TRACE(c.name);
        ChirpDetector detector;
        const auto reported = Feed(detector, c.powers);
        ASSERT_EQ(reported, std::vector<int>{c.reportAt});
        EXPECT_EQ(detector.Last().Level, 2.0f);
        EXPECT_DOUBLE_EQ(detector.Last().Time, 1000.0 + 0.2 * c.maxAt - kDelay);
    }
}

TEST(ChirpDetector, SameMaximumIsNeverReportedTwice) {
    std::vector<float> powers(200, 0.0f);
    powers[100] = 5.0f;  // reported when it is the centre
    // The centre after it is empty, which clears the latch; the next one qualifies again while
    // the same maximum is still in the window.
    powers[102] = 1.0f;
    ChirpDetector detector;
    EXPECT_EQ(Feed(detector, powers), std::vector<int>{187});
    EXPECT_DOUBLE_EQ(detector.Last().Time, 1000.0 + 0.2 * 100 - kDelay);
}

TEST(ChirpDetector, TimesJustAfterMidnightWrapToTheEndOfTheDay) {
    ChirpDetector detector;
    // Peak at 10 ms after midnight: less the 29.94 ms delay it lies just before midnight.
    const auto reported = Feed(detector, Burst({1.0f}, 176, 100), 10.0 - 0.2 * 176);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NEAR(detector.Last().Time, ChirpDetector::kMidnight + 10.0 - kDelay, 1e-6);
}

}  // namespace
}  // namespace orvane
