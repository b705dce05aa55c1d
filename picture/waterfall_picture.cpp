/*
 * Draws a waterfall into a fixed-width RGB32 image. Setup sizes the image and draws the frequency
 * axis with its ticks and labels at the left. DrawColumn then fills one column per sweep from
 * firstColumn_ rightwards, and DrawHourMark marks time below the data. ScrollLeft and ClearData
 * shift or blank the data area without touching the axis. Setup must succeed before any other
 * call.
 */
#include "picture/waterfall_picture.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace orvane {

namespace {

constexpr QRgb kWhite = 0xffffffff;
constexpr QRgb kBlack = 0xff000000;

QRgb* row(QImage& image, int y) {
    return reinterpret_cast<QRgb*>(image.scanLine(y));
}

}  // namespace

bool WaterfallPicture::Setup(int sweepLength, int range, bool fineResolution) {
    // Font metrics need a running Qt GUI application.
    if (QGuiApplication::instance() == nullptr || sweepLength < 1) {
        return false;
    }
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kFontPixelSize);
    // Crisp black digits, as on the classic canvas; the picture holds nothing but greys.
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(font);
    const int textHeight = std::abs(metrics.height());
    const int rangeWidth = metrics.horizontalAdvance(QString::number(range));
    // Guards the image height against int overflow, and requires at least one data column to the
    // right of the axis.
    if (sweepLength > std::numeric_limits<int>::max() - textHeight - 5 ||
        rangeWidth + 7 >= kWidth) {
        return false;
    }
    // RGB32 is the painter's native format; the file writer stores it as 24 bits.
    QImage image(kWidth, sweepLength + textHeight + 5, QImage::Format_RGB32);
    if (image.isNull()) {
        return false;
    }
    image.fill(kWhite);

    // The members change only after every check has passed, so a failed Setup leaves the previous
    // picture as it was.
    image_ = std::move(image);
    font_ = font;
    sweepLength_ = sweepLength;
    textHeight_ = textHeight;
    const int length = sweepLength;
    const int axis = rangeWidth + 6;
    drawVertical(axis, 0, length);
    const int tickStep = fineResolution ? 4 : 10;
    for (int y = fineResolution ? length - 3 : length - 1; y >= 0; y -= tickStep) {
        // Short ticks run from rangeWidth+3 up to the axis line.
        drawHorizontal(y, rangeWidth + 3, axis);
    }
    const int labelStep = fineResolution ? 5 : 50;
    const int rowStep = fineResolution ? 20 : 50;
    // Labels are right-aligned to rangeWidth: 0, 5, 10, … every 20 rows when fine, 0, 50, 100, …
    // every 50 rows otherwise. Value 0 sits just above the bottom, and the loop stops at range or
    // the top of the image.
    for (int value = 0, top = length - 11 - textHeight / 2; value <= range && top >= 0;
         value += labelStep, top -= rowStep) {
        const QString text = QString::number(value);
        drawText(rangeWidth - metrics.horizontalAdvance(text), top, text);
        drawHorizontal(top + textHeight / 2, rangeWidth + 1, axis);
    }
    // Data starts in the column right after the axis line at rangeWidth+6.
    firstColumn_ = rangeWidth + 7;
    column_ = firstColumn_;
    return true;
}

void WaterfallPicture::DrawColumn(std::span<const QRgb> sweep) {
    // Nothing is drawn once the right edge is reached, so the caller scrolls first; a sweep of the
    // wrong length is ignored.
    if (column_ >= kWidth || static_cast<int>(sweep.size()) != sweepLength_) {
        return;
    }
    row(image_, sweepLength_)[column_] = kBlack;
    for (int i = 0; i < sweepLength_; ++i) {
        // Sweep index 0 lands on the bottom row, so higher indices appear higher up.
        row(image_, sweepLength_ - 1 - i)[column_] = sweep[i];
    }
    ++column_;
}

void WaterfallPicture::DrawHourMark(int hour) {
    if (column_ >= kWidth) {
        return;
    }
    const int axis = sweepLength_;
    // Hours not divisible by 3 get a short 3-pixel tick and no label.
    if (hour % 3 != 0) {
        drawVertical(column_, axis + 1, axis + 4);
        return;
    }
    const QString label = QString::number(hour);
    const int half = QFontMetrics(font_).horizontalAdvance(label) / 2;
    // A label is drawn only when its left half clears the first data column.
    const bool labelled = half < column_ - firstColumn_;
    // Room first: scrolling whitens from the next column on, which would take a tick already
    // drawn there with it.
    const int room = kWidth - column_;
    if (labelled && room < half + 1) {
        // For example, a half-width of 8 with 3 columns left scrolls by 6, so the label's right
        // half fits inside the image.
        ScrollLeft(half + 1 - room);
    }
    drawVertical(column_, axis + 1, axis + 6);
    if (labelled) {
        drawText(column_ - half, axis + 7, label);
    }
}

void WaterfallPicture::ScrollLeft(int n) {
    // Never scrolls past the first data column, so the axis stays put.
    n = std::min(n, column_ - firstColumn_);
    if (n <= 0) {
        return;
    }
    const auto moved = static_cast<std::size_t>(kWidth - firstColumn_ - n) * sizeof(QRgb);
    for (int y = 0; y < image_.height(); ++y) {
        QRgb* pixels = row(image_, y);
        // The ranges overlap, so memmove is required rather than memcpy.
        std::memmove(pixels + firstColumn_, pixels + firstColumn_ + n, moved);
    }
    column_ -= n;
    // The columns freed at the right, from the new column_ onwards, are blanked.
    whiten(column_);
}

void WaterfallPicture::ClearData() {
    // The time-axis row is blanked as well; DrawColumn draws it again one column at a time.
    whiten(firstColumn_);
    column_ = firstColumn_;
}

void WaterfallPicture::drawVertical(int x, int top, int end) {
    // The range is half-open, and so is the one in drawHorizontal: end itself is not drawn.
    for (int y = top; y < end; ++y) {
        row(image_, y)[x] = kBlack;
    }
}

void WaterfallPicture::drawHorizontal(int y, int left, int end) {
    std::fill(row(image_, y) + left, row(image_, y) + end, kBlack);
}

void WaterfallPicture::drawText(int left, int top, const QString& text) {
    QPainter painter(&image_);
    painter.setFont(font_);
    painter.setPen(Qt::black);
    // drawText takes a baseline, so adding the ascent makes top the top edge of the text.
    painter.drawText(left, top + QFontMetrics(font_).ascent(), text);
}

void WaterfallPicture::whiten(int left) {
    for (int y = 0; y < image_.height(); ++y) {
        std::fill(row(image_, y) + left, row(image_, y) + kWidth, kWhite);
    }
}

}  // namespace orvane
