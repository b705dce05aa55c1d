/*
 * Checks WaterfallRecorder, which takes PowerSample entries from the signal processor's feed. In
 * each period it finds the sweep window that opens 10 rows before the chirptime and draws each
 * sweep as a column of greys in its WaterfallPicture. The tests build entries a quarter
 * millisecond apart, feed them in 371-entry blocks, then read pixels, TakePictureChanged, the
 * readout and the caption texts. The fixture declares the queue, processor and recorder in that
 * order because each is built from the one before. The processor's clock hour and receive
 * frequency steer the hour marks.
 */
#include "picture/waterfall_recorder.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dsp/signal_processor.h"

namespace orvane {
namespace {

constexpr int kWidth = WaterfallPicture::kWidth;
constexpr double kHourMs = 3600000.0;
constexpr float kQuiet = 1e-9f;  // -90 dB: white
constexpr float kStrong = 1.0f;  // 0 dB: black
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);

struct Mark {
    double time;  // ms
    float power = kStrong;
};

// `count` consecutive feed entries from `start`, a quarter millisecond apart, quiet but for the
// marked ones.
std::vector<PowerSample> Entries(double start, int count, std::initializer_list<Mark> marks = {}) {
    std::vector<PowerSample> entries;
    for (int k = 0; k < count; ++k) {
        PowerSample entry{kQuiet, start + 0.25 * k};
        for (const Mark& mark : marks) {
            // Marks use the same quarter values that start + 0.25 * k gives, so == finds them; a
            // time off that grid, such as -1, matches no entry.
            if (mark.time == entry.Time) {
                entry.Power = mark.power;
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

// Feeds in blocks of 371 entries, as the processor delivers them.
void Feed(WaterfallRecorder& recorder, const std::vector<PowerSample>& entries) {
    // The last block may be shorter; for example, 660 entries go in as 371 and 289, so sweeps
    // cross block boundaries.
    for (std::size_t done = 0; done < entries.size(); done += 371) {
        const auto count = std::min<std::size_t>(371, entries.size() - done);
        recorder.AddSamples(entries.data() + done, static_cast<int>(count));
    }
}

// Rows 0 to L - 1 of column x that are not white, top first.
std::vector<int> InkRows(const WaterfallRecorder& recorder, int x) {
    std::vector<int> rows;
    // Only sample rows are read; the time axis row L and the hour marks below it are left out.
    for (int y = 0; y < recorder.GetSweepLength(); ++y) {
        if (recorder.GetPicture().GetImage().pixel(x, y) != kWhite) {
            rows.push_back(y);
        }
    }
    return rows;
}

class WaterfallRecorderTest : public ::testing::Test {
  protected:
    // An ASSERT here ends only the helper; the calling test runs on after a failed start.
    void Start(WaterfallRecorder& target, double chirptime, int period, int range, bool fine) {
        std::string error;
        ASSERT_TRUE(target.StartWaterfall(chirptime, period, range, fine, error)) << error;
    }
    void Start(double chirptime, int period, int range, bool fine) {
        Start(recorder, chirptime, period, range, fine);
    }
    // Feeds one whole sweep from its window start on, and a little more.
    void FeedSweep(double windowStart, std::initializer_list<Mark> marks = {}) {
        // 4L + 20 entries cover a fine sweep of L quarter-millisecond rows and a coarse one of L
        // whole milliseconds (4L entries) with 5 ms to spare, so the sweep completes.
        Feed(recorder, Entries(windowStart, 4 * recorder.GetSweepLength() + 20, marks));
    }
    const QImage& Image() const { return recorder.GetPicture().GetImage(); }
    int First() const { return recorder.GetPicture().GetFirstColumn(); }
    int DrawnColumns() const { return recorder.GetPicture().GetColumn() - First(); }

    DetectQueue queue;
    SignalProcessor processor{queue};
    WaterfallRecorder recorder{processor};
};

TEST_F(WaterfallRecorderTest, StartSetsTheWindowAndTheSweepLength) {
    struct Case {
        double chirptime;
        int period, range;
        bool fine;
        double windowStart;
        int length;
    };
    // The window opens 10 rows before the chirptime: 10 ms coarse, 2.5 ms fine. The sweep holds
    // range + 10 rows coarse and 4 × range + 10 fine, e.g. 410. A negative start wraps by the
    // period: 5 - 10 = -5 ms becomes 300000 - 5 = 299995.
    const Case cases[] = {
        {12500, 300, 150, false, 12490, 160},
        {12500, 300, 100, true, 12497.5, 410},
        // Window starts before the period's start move to its end.
        {5, 300, 150, false, 299995, 160},
        {1, 600, 10, true, 599998.5, 50},
        {0, 300, 0, false, 299990, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chirptime << " ms, range " << c.range);
        Start(c.chirptime, c.period, c.range, c.fine);
        EXPECT_EQ(recorder.GetWindowStart(), c.windowStart);
        EXPECT_EQ(recorder.GetSweepLength(), c.length);
        EXPECT_EQ(recorder.GetPicture().GetSweepLength(), c.length);
        EXPECT_EQ(Image().height(),
                  c.length + QFontMetrics(recorder.GetPicture().GetFont()).height() + 5);
        // Each start flags the picture changed once, and taking the flag clears it.
        EXPECT_TRUE(recorder.TakePictureChanged());
        EXPECT_FALSE(recorder.TakePictureChanged());
    }
}

TEST_F(WaterfallRecorderTest, StartRefusesSizesThatCannotBeDrawnAndKeepsTheOldWaterfall) {
    const std::pair<int, bool> sizes[] = {{-1, false}, {INT_MAX, false}, {INT_MAX, true}};
    for (const auto& [range, fine] : sizes) {
        SCOPED_TRACE(testing::Message() << "range " << range << (fine ? " fine" : ""));
        WaterfallRecorder fresh(processor);
        std::string error;
        EXPECT_FALSE(fresh.StartWaterfall(12500, 300, range, fine, error));
        EXPECT_EQ(error, "Error setting up bitmap");
        Feed(fresh, Entries(12480, 1000));  // ignored, not started
        EXPECT_TRUE(fresh.GetPicture().GetImage().isNull());
        EXPECT_EQ(fresh.ReadoutAt(50, 5).Level, "");
    }
    Start(12500, 300, 150, false);
    std::string error;
    // A failed restart keeps the old window, length and caption.
    EXPECT_FALSE(recorder.StartWaterfall(4000, 600, -1, false, error));
    EXPECT_EQ(recorder.GetWindowStart(), 12490);
    EXPECT_EQ(recorder.GetSweepLength(), 160);
    EXPECT_EQ(recorder.GetCaption(), "Orvane - Waterfall: 300/12.500");
}

TEST_F(WaterfallRecorderTest, TraceIsDrawnAtTheRowOfItsDelay) {
    struct Case {
        const char* name;
        double chirptime;
        int period, range;
        bool fine;
        std::initializer_list<Mark> marks;
        std::vector<int> rows;
    };
    // Row = L - 1 - (time - window start) / ms per row. Coarse: 12537 is 47 ms after 12490, giving
    // row 159 - 47 = 112. Fine: 12503.75 is 25 rows after 12497.5, giving 409 - 25 = 384. Coarse
    // rows take every fourth entry from the opening one, so marks at quarter offsets vanish.
    const Case cases[] = {
        {"1 ms per pixel, 37 ms after the chirptime", 12500, 300, 150, false, {{12537}}, {112}},
        {"0.25 ms per pixel, 3.75 ms after it", 12500, 300, 100, true, {{12503.75}}, {384}},
        {"the entry opening the sweep is the bottom row", 12500, 300, 150, false, {{12490}}, {159}},
        {"the last sample is the top row", 12500, 300, 150, false, {{12649}}, {0}},
        {"1 ms per pixel keeps only every fourth entry",
         12500,
         300,
         150,
         false,
         {{12537.25}, {12537.5}, {12537.75}},
         {}},
        {"a grey level", 12500, 300, 150, false, {{12500, 0.001f}}, {149}},
        // The window opens 5 ms before the period ends; delay 20 ms lies in the next period.
        {"window start at the end of the period", 5, 300, 150, false, {{600025}}, {129}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.chirptime, c.period, c.range, c.fine);
        // The stored start 299995 recurs each period; the feed uses its next occurrence, 599995,
        // where 600025 lies 30 rows up: 159 - 30 = 129.
        const double windowStart =
            c.chirptime < 10 ? 600000 - 10 + c.chirptime : recorder.GetWindowStart();
        FeedSweep(windowStart, c.marks);
        ASSERT_EQ(DrawnColumns(), 1);
        EXPECT_EQ(InkRows(recorder, First()), c.rows);
        EXPECT_EQ(Image().pixel(First(), recorder.GetSweepLength()), kBlack) << "time axis";
    }
}

TEST_F(WaterfallRecorderTest, GreyFollowsTheLevel) {
    Start(12500, 300, 150, false);
    FeedSweep(12490, {{12500, 0.001f}});
    // These values show grey rising 4 steps per dB below 0 dB, so -30 dB gives 120.
    EXPECT_EQ(Image().pixel(First(), 149), qRgb(120, 120, 120));  // -30 dB: 135 steps of grey
}

TEST_F(WaterfallRecorderTest, SweepOpensAtTheOneEntryNearestTheWindowStart) {
    struct Case {
        const char* name;
        double chirptime;
        double feedFrom;
        double opening;  // entry expected to open the sweep; NaN: none
    };
    const double none = std::nan("");
    // Window starts: 12.1 gives 2.1, nearer 2 (0.1) than 2.25 (0.15); 12.15 gives 2.15, nearer
    // 2.25; 12.125 gives 2.125, equally near both, and only 2 opens, so a feed from 2.25 opens
    // nothing. 9.9 wraps to 299999.9, whose next occurrence, 599999.9, is nearest 600000.
    const Case cases[] = {
        {"on the grid", 12500, 12480, 12490},
        {"nearest entry below it", 12.1, 1, 2},
        {"nearest entry above it", 12.15, 1, 2.25},
        // A window start halfway between entries is opened by the earlier one only.
        {"half a step after it does not open", 12.125, 2.25, none},
        {"half a step before it opens", 12.125, 1, 2},
        // 0.1 ms before the period ends: the nearest entry starts the next period.
        {"across the end of the period", 9.9, 599990, 600000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.chirptime, 300, 10, false);
        const bool opens = !std::isnan(c.opening);
        // Without an opening the mark time -1 matches no entry; an opening entry is the only
        // strong one and shows on the bottom row, 19.
        Feed(recorder, Entries(c.feedFrom, 400, {{opens ? c.opening : -1}}));
        ASSERT_EQ(DrawnColumns(), opens ? 1 : 0);
        if (opens) {
            EXPECT_EQ(InkRows(recorder, First()), std::vector<int>{19});
        }
    }
}

TEST_F(WaterfallRecorderTest, RecordersCountTheirSamplesFromTheirOwnSweepStart) {
    // Window starts half a millisecond apart, both fed the same entries.
    WaterfallRecorder other(processor);
    Start(12500, 300, 150, false);
    // Its window opens at 12490.5, so its coarse rows sample 12490.5, 12491.5 and so on; 12537
    // falls between two of them and leaves no ink, though the sweep still draws a column.
    Start(other, 12500.5, 300, 150, false);
    const auto entries = Entries(12480, 800, {{12537}});
    recorder.AddSamples(entries.data(), static_cast<int>(entries.size()));
    other.AddSamples(entries.data(), static_cast<int>(entries.size()));
    EXPECT_EQ(InkRows(recorder, First()), std::vector<int>{112});
    EXPECT_EQ(InkRows(other, other.GetPicture().GetFirstColumn()), std::vector<int>{});
    EXPECT_EQ(other.GetPicture().GetColumn() - other.GetPicture().GetFirstColumn(), 1);
}

TEST_F(WaterfallRecorderTest, EachSweepDrawsOneColumnPerFiveMinutesOfItsPeriod) {
    struct Case {
        int period;
        int sweeps;
        int columns;
    };
    // Columns follow the period in 300 s steps: 300 s gives one per sweep, 600 s gives two, and 60
    // s gives one for the first sweep and one more every fifth.
    const Case cases[] = {
        {300, 3, 3},
        {600, 2, 4},
        {60, 6, 2},     // the first sweep, then every fifth
        {314, 22, 24},  // two for the first, then one, and two again for the 22nd
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period);
        Start(20000, c.period, 10, false);
        recorder.TakePictureChanged();
        int drawn = 0;
        for (int n = 1; n <= c.sweeps; ++n) {
            // Each sweep comes one period later, its window opening 19990 ms into the period; the
            // mark 10 ms in lands on row 19 - 10 = 9.
            const double windowStart = n * c.period * 1000.0 + 19990;
            FeedSweep(windowStart, {{windowStart + 10}});
            // The picture is flagged changed exactly when a sweep added columns.
            EXPECT_EQ(recorder.TakePictureChanged(), DrawnColumns() > drawn) << "sweep " << n;
            drawn = DrawnColumns();
        }
        EXPECT_EQ(drawn, c.columns);
        for (int x = First(); x < First() + drawn; ++x) {
            EXPECT_EQ(InkRows(recorder, x), std::vector<int>{9}) << "column " << x;
            // Every drawn column, repeated ones included, carries the trace and a time axis pixel,
            // and the next column stays white.
            EXPECT_EQ(Image().pixel(x, 20), kBlack) << "column " << x;
        }
        EXPECT_EQ(Image().pixel(First() + drawn, 20), kWhite);
    }
}

TEST_F(WaterfallRecorderTest, HourMarksFollowTheTimeTheSweepPassedTheReceiveFrequency) {
    enum Tick { None, Short, Long };
    struct Sweep {
        double start;  // ms since midnight; the window opens on the hour with chirptime 10 ms
        double rxKHz;
        Tick tick;
        int repeat = 1;
    };
    struct Case {
        const char* name;
        int clockHour;
        std::vector<Sweep> sweeps;
    };
    // The clock hour set before start counts as already shown, so a sweep in that hour draws no
    // mark; each later change of hour marks the first column of the new hour. With 30000 kHz the
    // hour is taken 300 s into the sweep: 8:55 + 5 min = 9:00.
    const Case cases[] = {
        {"changes of hour",
         5,
         {
             {5 * kHourMs, 0, None},  // the processor's hour when started
             {6 * kHourMs, 0, Long},  // too near the axis for its label
             {6 * kHourMs, 0, None, 8},
             {7 * kHourMs, 0, Short},
             {7 * kHourMs + 30 * 60000, 0, None},
             // 30 MHz: passed 300 s after the sweep began, on the hour.
             {8 * kHourMs + 55 * 60000, 30000, Long},
             {8 * kHourMs + 55 * 60000, 0, Short},
         }},
        {"first column in a new hour", 4, {{5 * kHourMs, 0, Short}}},
        {"first column at midnight", 23, {{0, 0, Long}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        processor.SetHours(c.clockHour);
        Start(10, 300, 10, false);
        std::vector<Tick> expected;
        for (const Sweep& sweep : c.sweeps) {
            for (int i = 0; i < sweep.repeat; ++i) {
                processor.SetRxFrequency(sweep.rxKHz);
                FeedSweep(sweep.start);
                expected.push_back(i == 0 ? sweep.tick : None);
            }
        }
        processor.SetRxFrequency(0);
        ASSERT_EQ(DrawnColumns(), static_cast<int>(expected.size()));
        const QFontMetrics metrics(recorder.GetPicture().GetFont());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const int x = First() + static_cast<int>(i);
            // Black tick rows end before row 26 (long) or 24 (short); with no mark, none of rows
            // 21 to 26 may be black.
            const int end = expected[i] == Long ? 26 : expected[i] == Short ? 24 : 21;
            for (int y = 21; y < 27; ++y) {
                EXPECT_EQ(Image().pixel(x, y) == kBlack, y < end) << "column " << i << " row " << y;
            }
        }
        // Only the 9 o'clock mark has room for its label.
        const bool labelled = c.sweeps.size() > 1;
        // The 9 o'clock mark is the 13th column: 5 h, 6 h, eight repeats, 7 h, 7:30, then 8:55.
        const int x9 = First() + 12;
        const int half = metrics.horizontalAdvance(QStringLiteral("9")) / 2;
        bool ink = false;
        bool stray = false;
        for (int y = 26; y < Image().height(); ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool inLabel = y >= 27 && x >= x9 - half && x <= x9 + half;
                // Any non-white pixel counts: inside the 9 label box it is wanted ink, anywhere
                // else it is stray.
                const bool black = Image().pixel(x, y) != kWhite;
                (inLabel && labelled ? ink : stray) |= black;
            }
        }
        EXPECT_EQ(ink, labelled);
        EXPECT_FALSE(stray);
    }
}

TEST_F(WaterfallRecorderTest, FullDataAreaScrollsOneColumnPerSweep) {
    Start(10, 300, 10, false);
    const QImage empty = Image().copy();
    const int capacity = kWidth - First();
    // Five sweeps more than the data area holds, so the first five columns have scrolled out.
    const int sweeps = capacity + 5;
    for (int n = 0; n < sweeps; ++n) {
        // The same five minutes again and again: no hour marks to make room for. The trace
        // cycles through seven rows, so columns tell sweeps apart.
        FeedSweep(300000, {{300010.0 + n % 7}});
    }
    ASSERT_EQ(recorder.GetPicture().GetColumn(), kWidth);
    for (int x = First(); x < kWidth; ++x) {
        // Column x shows sweep 5 + (x - First()), whose mark 10 + n % 7 ms in sits on row 19 - 10
        // - n % 7.
        const int n = sweeps - capacity + (x - First());
        EXPECT_EQ(InkRows(recorder, x), std::vector<int>{9 - n % 7}) << "column " << x;
    }
    // Scrolling leaves the delay axis untouched.
    EXPECT_EQ(Image().copy(0, 0, First(), 20), empty.copy(0, 0, First(), 20));
}

TEST_F(WaterfallRecorderTest, PeriodLongerThanTheDataAreaFillsItWithTheSweep) {
    for (const int period : {100000, INT_MAX}) {
        SCOPED_TRACE(testing::Message() << "period " << period);
        Start(12500, period, 10, false);
        // One sweep of a long period fills the data area with copies of its trace, the 10 ms mark
        // on row 9.
        FeedSweep(12490, {{12500}});
        // Full, but for the room an hour label may have made in the last few columns.
        const int column = recorder.GetPicture().GetColumn();
        const int widestHalf =
            QFontMetrics(recorder.GetPicture().GetFont()).horizontalAdvance("21") / 2;
        // The bound allows for the columns that half of the widest hour label, "21", could take.
        EXPECT_GE(column, kWidth - widestHalf);
        for (int x = First(); x < kWidth; ++x) {
            EXPECT_EQ(InkRows(recorder, x), x < column ? std::vector<int>{9} : std::vector<int>{})
                << "column " << x;
        }
    }
}

TEST_F(WaterfallRecorderTest, LevelToGreyRunsFromWhiteAtTheFloorToBlackAtZeroDecibels) {
    // The values fit 4 grey steps per dB below 0 dB, rounded to the nearest dB and capped at 255:
    // -63 dB gives 252, and -70 dB (1e-7) is white. Zero, negative and NaN powers are white; 0 dB
    // and above is black.
    const std::pair<float, int> cases[] = {
        {0.0f, 255},
        {-1.0f, 255},
        {std::nanf(""), 255},
        {1e-7f, 255},
        {1e-45f, 255},
        {0.001f, 120},
        {1.0f, 0},
        {1000.0f, 0},
        {INFINITY, 0},
        {std::pow(10.0f, -6.3f), 252},   // -63 dB: three steps above the floor
        {std::pow(10.0f, -3.01f), 120},  // -30.1 dB: nearer the -30 dB step than the next
    };
    for (const auto& [power, grey] : cases) {
        SCOPED_TRACE(testing::Message() << "power " << power);
        const QRgb colour = recorder.LevelToGrey(power);
        EXPECT_EQ(colour, qRgb(grey, grey, grey));
    }
}

TEST_F(WaterfallRecorderTest, ReadoutGivesDelayAndLevelOnTheDataAreaOnly) {
    enum Column { AtFirst, LeftOfFirst, AtLast, PastLast };
    struct Case {
        bool fine;
        Column column;
        int y;
        const char* delay;
        const char* level;
    };
    // Coarse range 100 gives 110 rows: row 109 is the window start at -10 ms, row 99 is delay 0
    // and row 0 is 99. Fine gives 410 quarter-millisecond rows, so row 409 is -2.5. Levels read
    // (255 - grey) / 4: the black opening entry gives 63.75, grey 120 gives 33.75 and white gives
    // 0.00.
    const Case cases[] = {
        {false, AtFirst, 109, "-10", "63.75"},
        {false, AtFirst, 99, "0", "33.75"},
        {false, AtFirst, 0, "99", "0.00"},
        {false, AtLast, 0, "99", "0.00"},  // nothing drawn there yet
        {false, LeftOfFirst, 50, "", ""},
        {false, PastLast, 50, "", ""},
        {false, AtFirst, 110, "", ""},  // the time axis
        {false, AtFirst, -1, "", ""},
        {true, AtFirst, 409, "-2.5", "63.75"},
        {true, AtFirst, 408, "-2.25", "0.00"},
        {true, AtFirst, 399, "0", "33.75"},
        {true, AtFirst, 0, "99.75", "0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.fine ? "fine" : "coarse") << " column " << c.column << " row " << c.y);
        Start(12500, 300, 100, c.fine);
        const double windowStart = recorder.GetWindowStart();
        FeedSweep(windowStart, {{windowStart}, {12500, 0.001f}});
        // Valid x runs from First() to kWidth - 1 and y from 0 to L - 1; one step outside on any
        // side gives empty texts.
        const int x = c.column == AtFirst       ? First()
                      : c.column == LeftOfFirst ? First() - 1
                      : c.column == AtLast      ? kWidth - 1
                                                : kWidth;
        const WaterfallReadout readout = recorder.ReadoutAt(x, c.y);
        EXPECT_EQ(readout.Delay, c.delay);
        EXPECT_EQ(readout.Level, c.level);
    }
}

TEST_F(WaterfallRecorderTest, CaptionAndLabelsShowPeriodAndChirptime) {
    struct Case {
        double chirptime;
        int period;
        const char* caption;
        const char* chirptimeText;
        const char* periodText;
    };
    // The caption shows the period in seconds and the chirptime in seconds to three decimals,
    // while the chirptime text uses five, so 1234.5678 ms becomes 1.235 and 1.23457.
    const Case cases[] = {
        {12500, 300, "Orvane - Waterfall: 300/12.500", "12.50000", "300"},
        {1234.5678, 1800, "Orvane - Waterfall: 1800/1.235", "1.23457", "1800"},
        {0, 60, "Orvane - Waterfall: 60/0.000", "0.00000", "60"},
    };
    for (const Case& c : cases) {
        Start(c.chirptime, c.period, 150, false);
        EXPECT_EQ(recorder.GetCaption(), c.caption);
        EXPECT_EQ(recorder.GetChirptimeText(), c.chirptimeText);
        EXPECT_EQ(recorder.GetPeriodText(), c.periodText);
    }
}

}  // namespace
}  // namespace orvane
