/*
 * Checks the layout WaterfallPicture draws into its image. Setup(length, range, fine) makes a
 * kWidth-wide image of length + font height + 5 rows, with a delay axis left of the data area
 * whose width depends on the range label. DrawColumn fills one column at GetColumn and moves it
 * right, DrawHourMark adds ticks and labels under the time axis row, and ScrollLeft and ClearData
 * make room or start again. Label positions are measured with the picture's own font, so the tests
 * follow whatever font the platform supplies.
 */
#include "picture/waterfall_picture.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QRect>
#include <set>
#include <vector>

namespace orvane {
namespace {

constexpr int kWidth = WaterfallPicture::kWidth;

bool IsBlack(const QImage& image, int x, int y) {
    return image.pixel(x, y) == qRgb(0, 0, 0);
}

// Whether anything but white lies in `area` (clipped to the picture).
bool HasInk(const QImage& image, const QRect& area) {
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                return true;
            }
        }
    }
    return false;
}

int TextWidth(const WaterfallPicture& picture, int value) {
    return QFontMetrics(picture.GetFont()).horizontalAdvance(QString::number(value));
}

// A uniform grey column; its grey tells columns apart.
std::vector<QRgb> Column(int length, int grey) {
    return std::vector<QRgb>(length, qRgb(grey, grey, grey));
}

void DrawColumns(WaterfallPicture& picture, int count) {
    for (int i = 0; i < count; ++i) {
        // Greys stay in 10..209, never black or white, so HasInk sees every drawn column and
        // neighbouring columns differ.
        picture.DrawColumn(Column(picture.GetSweepLength(), 10 + i % 200));
    }
}

TEST(WaterfallPicture, DelayAxisHasTicksEveryStepAndLabelsWhereTheyFit) {
    struct Case {
        const char* name;
        int length;
        int range;
        bool fine;
        int firstMajor, majorStep, majorCount;  // labelled rows, from delay 0 upwards
        int firstMinor, minorStep;
    };
    // In all three cases delay 0 sits at row length - 11, with 10 rows for negative delays below
    // it. Fine pictures use four rows per millisecond, so range 100 gives 410 rows, a label every
    // 20 rows and a minor tick every 4, the lowest at 407 (delay -2).
    const Case cases[] = {
        // Delay 0 is row 149; the label 150 would start above row 0.
        {"range 150 at 1 ms per pixel", 160, 150, false, 149, 50, 3, 159, 10},
        // Labels 0 to 95, one per 5 ms; minor ticks every millisecond.
        {"range 100 at 0.25 ms per pixel", 410, 100, true, 399, 20, 20, 407, 4},
        // The 100 ms row (2) is inside the picture, but its label would not be.
        {"range 103: a label that would start above row 0", 113, 103, false, 102, 50, 2, 112, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaterfallPicture picture;
        ASSERT_TRUE(picture.Setup(c.length, c.range, c.fine));
        const QImage& image = picture.GetImage();
        const int h = QFontMetrics(picture.GetFont()).height();
        const int w = TextWidth(picture, c.range);
        EXPECT_EQ(image.width(), kWidth);
        EXPECT_EQ(image.height(), c.length + h + 5);
        // The axis line is at x = w + 6, so data starts one column to its right.
        EXPECT_EQ(picture.GetFirstColumn(), w + 7);
        EXPECT_EQ(picture.GetColumn(), w + 7);

        std::set<int> major;
        for (int i = 0; i < c.majorCount; ++i) {
            major.insert(c.firstMajor - i * c.majorStep);
        }
        std::vector<QRect> labels;
        for (int row : major) {
            labels.emplace_back(0, row - h / 2, w, h);
        }
        for (int y = 0; y < c.length; ++y) {
            // For rows below firstMinor the remainder is negative and non-zero, so no tick is
            // expected there.
            const bool minor = (c.firstMinor - y) % c.minorStep == 0;
            // Tick reach tells the kinds apart: minor ticks reach x = w + 3, major ticks x = w +
            // 1, and the axis line is at w + 6.
            EXPECT_TRUE(IsBlack(image, w + 6, y)) << "axis line, row " << y;
            EXPECT_EQ(IsBlack(image, w + 3, y), minor) << "minor tick, row " << y;
            EXPECT_EQ(IsBlack(image, w + 1, y), major.count(y) == 1) << "major tick, row " << y;
            bool inLabel = false;
            for (const QRect& label : labels) {
                inLabel = inLabel || label.contains(0, y);
            }
            if (!inLabel) {
                // Outside the label boxes the label strip must be white, so a label at a wrong
                // row, or one the fitting rule should drop, shows up.
                EXPECT_FALSE(HasInk(image, QRect(0, y, w, 1))) << "stray text, row " << y;
            }
        }
        for (const QRect& label : labels) {
            EXPECT_TRUE(HasInk(image, label)) << "no label at row " << label.top() + h / 2;
        }
        // Nothing drawn yet under the axis or right of it.
        EXPECT_FALSE(HasInk(image, QRect(w + 6, c.length, kWidth, h + 5)));
        EXPECT_FALSE(HasInk(image, QRect(w + 7, 0, kWidth, c.length)));
    }
}

TEST(WaterfallPicture, ColumnsFillTheDataAreaOverATimeAxisPixel) {
    WaterfallPicture picture;
    ASSERT_TRUE(picture.Setup(20, 10, false));
    // Sample 0 is black and the last sample grey, which shows the column is drawn bottom up:
    // sample i lands on row length - 1 - i.
    std::vector<QRgb> sweep(20, qRgb(255, 255, 255));
    sweep[0] = qRgb(0, 0, 0);
    sweep[19] = qRgb(120, 120, 120);
    picture.DrawColumn(sweep);
    const QImage& image = picture.GetImage();
    const int x = picture.GetFirstColumn();
    EXPECT_EQ(picture.GetColumn(), x + 1);
    EXPECT_TRUE(IsBlack(image, x, 19));  // the earliest sample at the bottom
    EXPECT_EQ(image.pixel(x, 0), qRgb(120, 120, 120));
    EXPECT_FALSE(HasInk(image, QRect(x, 1, 1, 18)));
    // Row length is the time axis, blackened under each drawn column.
    EXPECT_TRUE(IsBlack(image, x, 20));
    EXPECT_FALSE(HasInk(image, QRect(x, 21, 1, image.height())));
}

TEST(WaterfallPicture, ScrollLeftMovesTheDataAreaAndKeepsTheDelayAxis) {
    WaterfallPicture picture;
    ASSERT_TRUE(picture.Setup(20, 10, false));
    const int first = picture.GetFirstColumn();
    DrawColumns(picture, kWidth - first);
    ASSERT_EQ(picture.GetColumn(), kWidth);
    const QImage before = picture.GetImage().copy();

    // The delay axis columns stay put, the data moves three columns left, and the freed columns at
    // the right turn white.
    picture.ScrollLeft(3);
    const QImage& after = picture.GetImage();
    EXPECT_EQ(picture.GetColumn(), kWidth - 3);
    EXPECT_EQ(after.copy(0, 0, first, after.height()), before.copy(0, 0, first, after.height()));
    EXPECT_EQ(after.copy(first, 0, kWidth - 3 - first, after.height()),
              before.copy(first + 3, 0, kWidth - 3 - first, after.height()));
    EXPECT_FALSE(HasInk(after, QRect(kWidth - 3, 0, 3, after.height())));

    picture.DrawColumn(Column(20, 77));
    // `after` refers to the live image, so it shows the column drawn at the new position kWidth -
    // 3.
    EXPECT_EQ(after.pixel(kWidth - 3, 5), qRgb(77, 77, 77));
}

TEST(WaterfallPicture, HourMarksTickAndLabelWhereTheLabelClearsTheAxis) {
    enum Tick { Short = 4, Long = 6 };  // first row below the tick, counted from the time axis
    struct Case {
        const char* name;
        int hour;
        int clearance;  // columns before the mark, beyond half the label's width
        Tick tick;
        bool label;
    };
    const Case cases[] = {
        {"hours not divisible by 3 get a short tick only", 7, 5, Short, false},
        {"hours divisible by 3 get a long tick and a label", 9, 5, Long, true},
        {"midnight is labelled 0", 0, 5, Long, true},
        {"a label whose half would reach the axis is left out", 9, 0, Long, false},
        {"one column more and it is drawn", 9, 1, Long, true},
        {"a two-digit label needs more room", 21, 0, Long, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaterfallPicture picture;
        ASSERT_TRUE(picture.Setup(20, 10, false));
        const int labelWidth = TextWidth(picture, c.hour);
        const int half = labelWidth / 2;
        // Drawing half + clearance columns puts the mark at x, so its centred label would start
        // clearance columns right of the first data column; with 0 it is dropped, with 1 it is
        // drawn.
        DrawColumns(picture, half + c.clearance);
        const int x = picture.GetColumn();
        picture.DrawHourMark(c.hour);
        const QImage& image = picture.GetImage();
        ASSERT_EQ(picture.GetColumn(), x) << "no scrolling away from the right edge";
        // Rows from 21 lie below the time axis row 20; a short tick blackens rows 21 to 23, a long
        // one rows 21 to 25.
        for (int y = 21; y < 27; ++y) {
            EXPECT_EQ(IsBlack(image, x, y), y < 20 + c.tick) << "tick, row " << y;
        }
        const QRect label(x - half, 27, labelWidth, image.height());
        EXPECT_EQ(HasInk(image, label), c.label);
        // From row 26 down nothing lies outside the label box, so the label is centred on x and no
        // other text appears.
        EXPECT_FALSE(HasInk(image, QRect(0, 26, x - half, image.height())));
        EXPECT_FALSE(HasInk(image, QRect(x - half + labelWidth, 26, kWidth, image.height())));
    }
}

TEST(WaterfallPicture, LabelAtTheRightEdgeScrollsTheDataAreaToFit) {
    WaterfallPicture picture;
    ASSERT_TRUE(picture.Setup(20, 10, false));
    const int first = picture.GetFirstColumn();
    DrawColumns(picture, kWidth - 1 - first);
    const QImage before = picture.GetImage().copy();
    const int labelWidth = TextWidth(picture, 9);
    const int half = labelWidth / 2;

    // One column of room; the label needs half + 1.
    picture.DrawHourMark(9);
    const QImage& image = picture.GetImage();
    // The data scrolls left by half, so the mark lands half columns left of the last column and
    // the label's right half fits.
    const int x = kWidth - 1 - half;
    EXPECT_EQ(picture.GetColumn(), x);
    // The data rows moved left by half and kept their order.
    EXPECT_EQ(image.copy(first, 0, x - first, 20), before.copy(first + half, 0, x - first, 20));
    // Row 25 is the last row of a long tick, so hour 9 got one.
    EXPECT_TRUE(IsBlack(image, x, 25));
    EXPECT_TRUE(HasInk(image, QRect(x - half, 27, labelWidth, image.height())));
    EXPECT_FALSE(HasInk(image, QRect(x + 1, 0, kWidth, 27)));
}

TEST(WaterfallPicture, ClearDataStartsAgainAtTheFirstColumn) {
    WaterfallPicture picture;
    ASSERT_TRUE(picture.Setup(20, 10, false));
    const QImage empty = picture.GetImage().copy();
    DrawColumns(picture, 40);
    picture.DrawHourMark(9);
    picture.ClearData();
    EXPECT_EQ(picture.GetColumn(), picture.GetFirstColumn());
    // ClearData also removes the time axis pixels and the hour mark, returning the image to its
    // state right after Setup.
    EXPECT_EQ(picture.GetImage(), empty);
}

TEST(WaterfallPicture, SetupRefusesWhatCannotBeAPicture) {
    WaterfallPicture picture;
    EXPECT_FALSE(picture.Setup(0, 10, false));
    // A length near INT_MAX is refused, just as zero is.
    EXPECT_FALSE(picture.Setup(2147483647, 10, false));
    ASSERT_TRUE(picture.Setup(20, 10, false));
    const QImage kept = picture.GetImage().copy();
    // A failed Setup leaves the previous image and sweep length in place.
    EXPECT_FALSE(picture.Setup(-5, 10, false));
    EXPECT_EQ(picture.GetImage(), kept);
    EXPECT_EQ(picture.GetSweepLength(), 20);
}

}  // namespace
}  // namespace orvane
