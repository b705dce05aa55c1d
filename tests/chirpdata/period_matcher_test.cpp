/*
 * Tests ChirpData's period matcher through MatchDetection, with sweep starts in ms of the day. A
 * detection matches an entry's mean chirptime, or a history record one listed period earlier,
 * within 10 ms. Entry fields, change flags, ageing of the history, merging of a multiple period,
 * refused times, the set of periods and the station ID are checked as well. The helpers put
 * detections 5 s after their sweeps and preset outputs to -1, so an untouched output shows.
 */
#include "chirpdata/period_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace orvane {
namespace {

constexpr double kDay = 86400000.0;

struct Match {
    bool matched;
    int period;
    double chirptime;
};

// Detection times lie 5 s after their sweep starts (a receiver on 500 kHz), so the two are told
// apart in the entries.
double detectTimeOf(double sweepStart) {
    // Kept inside the day, since times outside 0 up to a day are refused.
    return std::fmod(sweepStart + 5000, kDay);
}

Match detect(ChirpData& data, double sweepStart) {
    ChirpDetect detection;
    detection.Time = sweepStart;
    // The -1 in both outputs shows whether MatchDetection wrote them.
    Match m{false, -1, -1};
    m.matched = data.MatchDetection(detectTimeOf(sweepStart), detection, m.period, m.chirptime);
    return m;
}

DevizEtatEntry entry(const ChirpData& data, unsigned index) {
    DevizEtatEntry e;
    // The -1 shows whether GetStatEntry copied an entry.
    e.period = -1;
    data.GetStatEntry(index, e);
    return e;
}

// In GetHistory's order, which these tests show is newest first.
std::vector<double> historySweeps(const ChirpData& data) {
    std::vector<double> sweeps;
    for (const ChirpData::ChirpHistRec& r : data.GetHistory()) {
        sweeps.push_back(r.sweepStart);
    }
    return sweeps;
}

// Tuples compare field by field, so the stamps order as times.
std::tuple<int, int, int, int, int, int> asTuple(const UtcStamp& s) {
    return {s.year, s.month, s.day, s.hour, s.minute, s.second};
}

class ChirpDataTest : public ::testing::Test {
  protected:
    // Each test starts from an initialised matcher with no periods.
    void SetUp() override { data.Init(); }

    ChirpData data;
};

TEST_F(ChirpDataTest, FirstDetectionOnlyJoinsTheHistory) {
    data.AddPeriod(300);
    const Match m = detect(data, 1000000);
    EXPECT_FALSE(m.matched);
    EXPECT_EQ(m.period, -1);  // outputs untouched
    EXPECT_EQ(m.chirptime, -1);
    EXPECT_EQ(data.StatCount(), 0);
    EXPECT_FALSE(data.TakeStatsChanged());
    ASSERT_EQ(data.GetHistory().size(), 1u);
    EXPECT_EQ(data.GetHistory().front().sweepStart, 1000000);
    EXPECT_EQ(data.GetHistory().front().detectTime, 1005000);
}

TEST_F(ChirpDataTest, TwoSweepsOnePeriodApartMakeAnEntryThatCountsTheThird) {
    data.AddPeriod(300);
    detect(data, 40278000);
    // This comes 300,004 ms after the first sweep, 4 ms off one period, so the history matches it.
    // Its chirptime is 40,578,004 mod 300,000 = 78,004, and the entry's mean is (78,000 + 78,004)
    // / 2 = 78,002.
    const Match second = detect(data, 40578004);
    ASSERT_TRUE(second.matched);
    EXPECT_EQ(second.period, 300);
    EXPECT_EQ(second.chirptime, 78004);  // its own chirptime, not the mean
    ASSERT_EQ(data.StatCount(), 1);
    DevizEtatEntry e = entry(data, 0);
    EXPECT_EQ(e.period, 300);
    EXPECT_EQ(e.count, 2);
    EXPECT_EQ(e.chirptime, 78002);
    // first and last are detection times, not sweep starts.
    EXPECT_EQ(e.first, 40283000);
    EXPECT_EQ(e.last, 40583004);
    EXPECT_TRUE(e.changed);
    EXPECT_TRUE(data.TakeStatsChanged());
    // Each Take call clears the flag it reports.
    EXPECT_FALSE(data.TakeStatsChanged());
    EXPECT_TRUE(data.TakeEntryChanged(0));
    EXPECT_FALSE(data.TakeEntryChanged(0));
    EXPECT_FALSE(data.TakeRowsRemoved());

    // 77,999 is 3 ms from the mean 78,002, so the entry itself counts it.
    const Match third = detect(data, 40877999);
    ASSERT_TRUE(third.matched);
    EXPECT_EQ(third.period, 300);
    EXPECT_EQ(third.chirptime, 77999);
    ASSERT_EQ(data.StatCount(), 1);
    e = entry(data, 0);
    EXPECT_EQ(e.count, 3);
    EXPECT_DOUBLE_EQ(e.chirptime, (2 * 78002.0 + 77999) / 3);
    EXPECT_EQ(e.first, 40283000);
    EXPECT_EQ(e.last, 40882999);
    EXPECT_TRUE(data.TakeStatsChanged());
    EXPECT_TRUE(data.TakeEntryChanged(0));
    EXPECT_EQ(data.GetHistory().size(), 3u);
}

TEST_F(ChirpDataTest, TenMillisecondsMatchAndNoMore) {
    struct Case {
        double offset;  // ms from the exact position
        bool matched;
    };
    // The window includes exactly 10 ms on either side.
    const Case cases[] = {{10.0, true}, {-10.0, true}, {10.001, false}, {-10.001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        {
            // From the history: one period after an earlier detection.
            ChirpData fresh;
            fresh.Init();
            fresh.AddPeriod(300);
            detect(fresh, 1000000);
            EXPECT_EQ(detect(fresh, 1300000 + c.offset).matched, c.matched);
            EXPECT_EQ(fresh.StatCount(), c.matched ? 1 : 0);
        }
        {
            // From an entry's mean, with the history search ruled out by removing the period.
            ChirpData fresh;
            fresh.Init();
            fresh.AddPeriod(300);
            detect(fresh, 1000000);
            detect(fresh, 1300000);
            // Without periods the history is not searched, so only the entry's mean chirptime of
            // 100,000 is compared.
            fresh.RemovePeriod(300);
            EXPECT_EQ(detect(fresh, 1600000 + c.offset).matched, c.matched);
            EXPECT_EQ(entry(fresh, 0).count, c.matched ? 3 : 2);
        }
    }
}

TEST_F(ChirpDataTest, MatchesAcrossMidnight) {
    data.AddPeriod(300);
    detect(data, 86340000);                // 23:59:00
    const Match m = detect(data, 240000);  // 00:04:00
    ASSERT_TRUE(m.matched);
    EXPECT_EQ(m.period, 300);
    // (86,340,000 + 300,000) mod a day is 240,000, so the gap is taken round midnight; both
    // chirptimes are 240,000 mod 300,000.
    EXPECT_EQ(m.chirptime, 240000);
    const DevizEtatEntry e = entry(data, 0);
    EXPECT_EQ(e.chirptime, 240000);
    EXPECT_EQ(e.first, 86345000);
    EXPECT_EQ(e.last, 245000);
}

TEST_F(ChirpDataTest, SmallestFittingPeriodAndThenNewestRecordWin) {
    // Records made before the periods exist, so they do not match each other.
    detect(data, 10000000);      // 600 s before
    detect(data, 10300000 - 8);  // 300 s before, 8 ms early
    detect(data, 10300000 + 5);  // 300 s before, 5 ms late: the newest
    data.AddPeriod(600);
    data.AddPeriod(300);
    // This sweep is 600 s after the first record and 300 s after the other two, 8 ms and 5 ms off.
    // The 300 s period is the smaller, and of its two fits the newest record is taken.
    const Match m = detect(data, 10600000);
    ASSERT_TRUE(m.matched);
    EXPECT_EQ(m.period, 300);
    const DevizEtatEntry e = entry(data, 0);
    EXPECT_EQ(e.first, detectTimeOf(10300005));
    // The two chirptimes, 10,300,005 and 10,600,000 mod 300,000, are 100,005 and 100,000.
    EXPECT_EQ(e.chirptime, (100005 + 100000) * 0.5);
}

TEST_F(ChirpDataTest, AMissedSweepMakesAMultipleThatTheTruePeriodAbsorbs) {
    data.AddPeriod(300);
    data.AddPeriod(600);
    detect(data, 36078000);  // the sweep at +300 s is missed
    // This comes 600,003 ms after the first sweep, so 300 s does not fit and 600 s does; the
    // chirptimes mod 600,000 are 78,000 and 78,003.
    const Match second = detect(data, 36678003);
    ASSERT_TRUE(second.matched);
    EXPECT_EQ(second.period, 600);
    ASSERT_EQ(data.StatCount(), 1);
    EXPECT_EQ(entry(data, 0).period, 600);
    EXPECT_EQ(entry(data, 0).count, 2);
    EXPECT_EQ(entry(data, 0).chirptime, 78001.5);
    data.TakeStatsChanged();

    // 300,000 ms from the 600 s entry's mean, so only the history finds it.
    const Match third = detect(data, 36978001);
    ASSERT_TRUE(third.matched);
    EXPECT_EQ(third.period, 300);
    // 2 ms from the record 300 s before; 36,978,001 mod 300,000 is 78,001.
    EXPECT_EQ(third.chirptime, 78001);
    ASSERT_EQ(data.StatCount(), 1);
    const DevizEtatEntry e = entry(data, 0);
    EXPECT_EQ(e.period, 300);
    // The 600 s entry is merged into the new 300 s one. The counts add, the means are weighed by
    // count, and first is the older entry's.
    EXPECT_EQ(e.count, 3);
    EXPECT_NEAR(e.chirptime, (78001 + 2 * 78001.5) / 3, 1e-9);
    EXPECT_EQ(e.first, detectTimeOf(36078000));
    EXPECT_EQ(e.last, detectTimeOf(36978001));
    EXPECT_TRUE(data.TakeRowsRemoved());
    EXPECT_FALSE(data.TakeRowsRemoved());
    EXPECT_TRUE(data.TakeStatsChanged());
}

TEST_F(ChirpDataTest, ChirptimesNearThePeriodsEndAreNotWrappedButAveragedRoundIt) {
    data.AddPeriod(300);
    detect(data, 300005);
    detect(data, 600005);
    ASSERT_EQ(entry(data, 0).chirptime, 5);
    // 299,997 ms is 8 ms before the entry's 5 ms round the period, but the entry compares
    // plainly: the history makes a second entry of 300 s from the sweeps at 5 and 299,997 ms,
    // whose mean is 1 ms (not 150,001).
    const Match m = detect(data, 899997);
    ASSERT_TRUE(m.matched);
    EXPECT_EQ(m.chirptime, 299997);
    ASSERT_EQ(data.StatCount(), 2);
    EXPECT_EQ(entry(data, 0).count, 2);
    EXPECT_EQ(entry(data, 1).period, 300);
    EXPECT_EQ(entry(data, 1).count, 2);
    EXPECT_EQ(entry(data, 1).chirptime, 1);
    EXPECT_FALSE(data.TakeRowsRemoved());
}

TEST_F(ChirpDataTest, AgesOutOneRecordPerCallOldestFirst) {
    // No periods are added, so only ageing changes the history; 30 minutes is 1,800,000 ms.
    detect(data, 1000000);
    detect(data, 1000500);
    detect(data, 2800000);  // the oldest is exactly 30 minutes old: it stays
    EXPECT_EQ(historySweeps(data), (std::vector<double>{2800000, 1000500, 1000000}));
    detect(data, 2800600);  // both older records are stale now; only the oldest goes
    EXPECT_EQ(historySweeps(data), (std::vector<double>{2800600, 2800000, 1000500}));
    detect(data, 2800700);
    EXPECT_EQ(historySweeps(data), (std::vector<double>{2800700, 2800600, 2800000}));
}

TEST_F(ChirpDataTest, AgesThroughMidnight) {
    // Ages are taken round midnight: 1,000,000 + 86,400,000 - 86,000,000 = 1,400,000.
    detect(data, 86000000);
    detect(data, 1000000);  // 1,400,000 ms later: kept
    EXPECT_EQ(data.GetHistory().size(), 2u);
    detect(data, 1500000);  // 1,900,000 ms later: the oldest goes
    EXPECT_EQ(historySweeps(data), (std::vector<double>{1500000, 1000000}));
}

TEST_F(ChirpDataTest, WithoutPeriodsEntriesKeepCountingButNoneIsMade) {
    data.AddPeriod(300);
    detect(data, 1000000);
    detect(data, 1300000);
    data.RemovePeriod(300);
    EXPECT_EQ(data.PeriodCount(), 0);

    EXPECT_TRUE(detect(data, 1600000).matched);  // the entry counts it
    EXPECT_EQ(entry(data, 0).count, 3);
    // Its chirptime of 200,000 is far from the entry's 100,000, so it only joins the history.
    detect(data, 1700000);
    EXPECT_FALSE(detect(data, 2000000).matched);  // one period apart, but none is searched
    EXPECT_EQ(data.StatCount(), 1);
    // Every detection joins the history, matched or not.
    EXPECT_EQ(data.GetHistory().size(), 5u);
}

TEST_F(ChirpDataTest, ClearingKeepsTheHistoryAndRestartsTheTable) {
    data.AddPeriod(300);
    detect(data, 1000000);
    detect(data, 1300000);
    UtcStamp before;
    GetUtcStamp(before);
    data.ClearStats();
    UtcStamp after;
    GetUtcStamp(after);
    UtcStamp start;
    data.GetStartTime(start);
    // ClearStats itself takes the new start time.
    EXPECT_GE(asTuple(start), asTuple(before));
    EXPECT_LE(asTuple(start), asTuple(after));
    EXPECT_EQ(data.StatCount(), 0);
    EXPECT_FALSE(data.TakeStatsChanged());
    EXPECT_FALSE(data.TakeRowsRemoved());

    // One period after a detection made before the clear: an entry at once.
    ASSERT_TRUE(detect(data, 1600000).matched);
    EXPECT_EQ(data.StatCount(), 1);
    EXPECT_EQ(entry(data, 0).count, 2);
    // The new entry starts from the history record made before the clear.
    EXPECT_EQ(entry(data, 0).first, detectTimeOf(1300000));
}

TEST_F(ChirpDataTest, IndexesBeyondTheTableAreIgnored) {
    data.AddPeriod(300);
    detect(data, 1000000);
    detect(data, 1300000);
    EXPECT_EQ(entry(data, 1).period, -1);  // not copied
    EXPECT_FALSE(data.TakeEntryChanged(1));
    EXPECT_TRUE(data.TakeEntryChanged(0));
}

TEST_F(ChirpDataTest, TimesOutsideTheDayAreRefused) {
    data.AddPeriod(300);
    detect(data, 1000000);
    // Each of NaN, below zero, exactly a day and far beyond is refused, whether given as the sweep
    // time or as the detection time.
    for (const double bad : {std::nan(""), -1.0, kDay, 1e300}) {
        SCOPED_TRACE(bad);
        ChirpDetect detection;
        detection.Time = bad;
        int period = -1;
        double chirptime = -1;
        EXPECT_FALSE(data.MatchDetection(1000000, detection, period, chirptime));
        detection.Time = 1300000;
        EXPECT_FALSE(data.MatchDetection(bad, detection, period, chirptime));
        EXPECT_EQ(period, -1);
    }
    // Refused detections leave the history and the outputs alone, and later ones still match.
    EXPECT_EQ(data.GetHistory().size(), 1u);
    EXPECT_TRUE(detect(data, 1300000).matched);
}

TEST_F(ChirpDataTest, KeepsTheSetOfPeriods) {
    // Duplicates, zero and negatives are ignored, and the set is kept ascending.
    for (const int p : {900, 300, 600, 300, 0, -300}) {
        data.AddPeriod(p);
    }
    EXPECT_EQ(data.PeriodCount(), 3);
    EXPECT_EQ(data.GetPeriods(), (std::vector<int>{300, 600, 900}));
    data.RemovePeriod(600);
    // Removing a period that is not in the set changes nothing.
    data.RemovePeriod(450);
    EXPECT_EQ(data.GetPeriods(), (std::vector<int>{300, 900}));
}

TEST_F(ChirpDataTest, CutsTheStationIdToNineteenWholeCharacters) {
    struct Case {
        std::string text;
        std::string stored;
    };
    const std::string nineteen = "DL1ABC Schwarzwald1";
    // The cut keeps at most nineteen whole characters. A two-byte nineteenth character stays, one
    // past it goes, a three-byte nineteenth stays, and bytes that are no UTF-8 count one each.
    const Case cases[] = {
        {"", ""},
        {"G4XYZ", "G4XYZ"},
        {nineteen, nineteen},
        {nineteen + "X", nineteen},
        {std::string(18, 'a') + "\xC3\xA9", std::string(18, 'a') + "\xC3\xA9"},  // e acute
        {std::string(18, 'a') + "\xE2\x82\xAC" + "b", std::string(18, 'a') + "\xE2\x82\xAC"},
        {std::string(19, 'a') + "\xC3\xA9", std::string(19, 'a')},
        {std::string(25, '\xFF'), std::string(19, '\xFF')},  // bytes that are no UTF-8
    };
    for (const Case& c : cases) {
        data.SetStationID(c.text);
        EXPECT_EQ(data.GetStationID(), c.stored) << c.text;
    }
}

TEST(ChirpData, StartsEmptyAndInitTakesTheStartTime) {
    ChirpData data;
    // Before Init a matcher has no entries, no periods and no station ID.
    EXPECT_EQ(data.StatCount(), 0);
    EXPECT_EQ(data.PeriodCount(), 0);
    EXPECT_EQ(data.GetStationID(), "");
    UtcStamp before;
    GetUtcStamp(before);
    data.Init();
    UtcStamp after;
    GetUtcStamp(after);
    UtcStamp start;
    data.GetStartTime(start);
    EXPECT_GE(asTuple(start), asTuple(before));
    EXPECT_LE(asTuple(start), asTuple(after));
}

TEST(ChirpData, AStationHearingTwoSoundersForTwoHours) {
    ChirpData data;
    data.Init();
    // With eight periods listed, each sounder must still be matched to its own period.
    for (const int p : {300, 314, 346, 450, 600, 720, 900, 1800}) {
        data.AddPeriod(p);
    }
    // Sweeps of a 300 s sounder at 78 s and a 900 s one at 325 s from 11:00, with a little
    // timing jitter; the 300 s sounder's third sweep is not heard.
    struct Sweep {
        double start;
        int period;
    };
    std::vector<Sweep> sweeps;
    const double hour11 = 11 * 3600000.0;
    for (int k = 0; k < 24; ++k) {
        if (k != 2) {
            // The jitter is -0.4, 0 and +0.4 ms in turn. Skipping k = 2 leaves a 600 s gap, which
            // the 300 s entry bridges by its mean, so that sweep still reports 300.
            sweeps.push_back({hour11 + k * 300000.0 + 78000 + (k % 3 - 1) * 0.4, 300});
        }
    }
    for (int k = 0; k < 8; ++k) {
        sweeps.push_back({hour11 + k * 900000.0 + 325000 + (k % 2) * 0.3, 900});
    }
    // Sorted so the detections arrive in time order, with the two sounders interleaved.
    std::sort(sweeps.begin(), sweeps.end(),
              [](const Sweep& a, const Sweep& b) { return a.start < b.start; });
    int matched300 = 0;
    int matched900 = 0;
    for (const Sweep& s : sweeps) {
        const Match m = detect(data, s.start);
        if (m.matched) {
            EXPECT_EQ(m.period, s.period) << "sweep at " << s.start;
            ++(s.period == 300 ? matched300 : matched900);
        }
    }
    EXPECT_EQ(matched300, 22);  // all but the first of the 23 heard
    EXPECT_EQ(matched900, 7);
    ASSERT_EQ(data.StatCount(), 2);
    // The 300 s entry is index 0, made at its second sweep at 11:06:18, before the 900 s entry at
    // 11:20:25.
    const DevizEtatEntry a = entry(data, 0);
    const DevizEtatEntry b = entry(data, 1);
    EXPECT_EQ(a.period, 300);
    EXPECT_EQ(a.count, 23);
    EXPECT_NEAR(a.chirptime, 78000, 0.4);
    EXPECT_EQ(a.first, detectTimeOf(sweeps.front().start));
    EXPECT_EQ(b.period, 900);
    EXPECT_EQ(b.count, 8);
    EXPECT_NEAR(b.chirptime, 325000, 0.3);
}

}  // namespace
}  // namespace orvane
