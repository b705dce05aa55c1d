#pragma once

#include <QFont>
#include <QImage>
#include <QRgb>
#include <span>

namespace orvane {

// The waterfall's picture: a 300-pixel-wide image with the delay axis on the left, one column
// of grey pixels per drawn sweep to the right of it, and the time axis with its hour marks
// underneath.
//
// With L samples per sweep, h the text height of the label font and w the width of the range's
// decimal text, the picture is L + h + 5 rows high:
// - rows 0 to L - 1 hold the sweeps, sample i of a sweep in row L - 1 - i (earliest at the
//   bottom); columns w + 7 (the first column) to 299;
// - column w + 6 is the delay axis line, with ticks to its left and the delay labels, right
//   aligned at x = w, left of those;
// - row L is the time axis (black under every drawn column), hour ticks hang below it in rows
//   L + 1 to L + 5 and hour labels start at row L + 7.
// Delay 0 is sample 10, row L - 11.
//
// Labels are drawn in the desktop's sans font at 11 pixels, the size of the classic canvas
// default; fonts need a QGuiApplication (the offscreen platform will do).
class WaterfallPicture {
  public:
    static constexpr int kWidth = 300;
    static constexpr int kFontPixelSize = 11;

    // Makes a new white picture for sweeps of `sweepLength` samples and draws the delay axis:
    // its line, a minor tick every millisecond (0.25 ms per pixel) or every 10 ms (1 ms per
    // pixel), and a label with a major tick every 5 or 50 ms from delay 0 up to `range`, as far
    // as a label fits below the top edge. The next column to draw is the first one.
    // False if the picture cannot be made (no GUI application, too large, out of memory); the
    // previous picture is then kept.
    bool Setup(int sweepLength, int range, bool fineResolution);

    // Draws one sweep (`GetSweepLength()` colours, earliest first) at the next column with a
    // black time-axis pixel under it, and moves on. The caller makes room first (ScrollLeft).
    void DrawColumn(std::span<const QRgb> sweep);

    // Marks the change to `hour` at the next column: a short tick, or for hours divisible by 3
    // a long tick and the hour centred under it. The label is left out if half of it would
    // reach the delay axis; if it would stick out on the right, the data area first scrolls
    // left to make room, and tick and label go to where the next column then is. Needs the
    // next column inside the picture.
    void DrawHourMark(int hour);

    // Moves the data area (all rows, right of the delay axis) n columns left, whitening what
    // comes free on the right; the next column moves with it.
    void ScrollLeft(int n);

    // Whitens the whole data area, time axis included, and starts again at the first column.
    void ClearData();

    const QImage& GetImage() const { return image_; }
    const QFont& GetFont() const { return font_; }
    int GetSweepLength() const { return sweepLength_; }
    int GetFirstColumn() const { return firstColumn_; }
    int GetColumn() const { return column_; }  // x of the next column to draw

  private:
    void drawVertical(int x, int top, int end);     // rows top to end - 1
    void drawHorizontal(int y, int left, int end);  // columns left to end - 1
    void drawText(int left, int top, const QString& text);
    void whiten(int left);  // columns left to the right edge, all rows

    QImage image_;
    QFont font_;
    int sweepLength_ = 0;
    int textHeight_ = 0;
    int firstColumn_ = 0;
    int column_ = 0;
};

}  // namespace orvane
