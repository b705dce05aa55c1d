/*
 * Turns the feed of timed power entries into waterfall columns. StartWaterfall builds the picture
 * and the sweep buffer in locals and stores its settings only once both exist. AddSamples then
 * waits for the entry that opens a sweep, fills the buffer and hands each full sweep to DrawSweep.
 * DrawSweep draws as many columns as the sweep's credit pays for. LevelToGrey sets the grey scale,
 * and ReadoutAt turns a pixel's red back into dB with the same greyPerDb_, so changing that factor
 * changes both the drawing and the pointer readout.
 */
#include "picture/waterfall_recorder.h"

#include "station/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "dsp/clock_time.h"
#include "dsp/signal_processor.h"

namespace orvane {

namespace {

constexpr double kHour = 3600000.0;  // ms
// Five minutes of time of day per column; DrawSweep spends column credit in these seconds.
constexpr int kColumnSeconds = 300;
constexpr double kColumnMs = kColumnSeconds * 1000.0;
constexpr double kHalfStep = 0.125;  // half the feed's quarter-millisecond grid

// Brings any time into [0, kMsPerDay); fmod keeps the sign of a negative time, so -1000 ms becomes
// kMsPerDay - 1000.
double wrapDay(double time) {
    time = std::fmod(time, kMsPerDay);
    return time < 0 ? time + kMsPerDay : time;
}

// Truncates, so a time already wrapped into the day gives 0 to 23, and 3599999 ms is still hour 0.
int hourOf(double time) {
    return static_cast<int>(time / kHour);
}

}  // namespace

bool WaterfallRecorder::StartWaterfall(double chirptime, int period, int range, bool fineResolution,
                                       std::string& error) {
    // Computed in 64 bits so that a huge range cannot overflow before the check below; range 100
    // gives 410 samples when fine and 110 when coarse.
    const std::int64_t length =
        fineResolution ? 4 * std::int64_t{range} + 10 : std::int64_t{range} + 10;
    WaterfallPicture picture;
    // A negative range is refused before Setup sees it, and the length check keeps the cast to int
    // exact.
    if (range < 0 || length > std::numeric_limits<int>::max() ||
        !picture.Setup(static_cast<int>(length), range, fineResolution)) {
        error = kSetupError;
        return false;
    }
    std::vector<QRgb> buffer;
    // An allocation failure becomes a message instead of an exception, and nothing has been stored
    // yet, so the recorder keeps its old state.
    try {
        buffer.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        error = kBufferError;
        return false;
    }

    chirptime_ = chirptime;
    period_ = period;
    range_ = range;
    fineResolution_ = fineResolution;
    // Ten samples before the chirptime, which is 2.5 ms at 0.25 ms per sample or 10 ms at 1 ms. A
    // chirptime of 5 ms with coarse steps and a 300 s period gives -5, moved to 299995 ms near the
    // end of the period.
    windowStart_ = chirptime - (fineResolution ? 2.5 : 10.0);
    if (windowStart_ < 0) {
        windowStart_ += period * 1000.0;
    }
    sweepLength_ = static_cast<int>(length);
    sweepBuffer_ = std::move(buffer);
    picture_ = std::move(picture);
    pictureChanged_ = true;
    // Any half-recorded sweep is dropped, and recording restarts at the next window.
    sweepPos_ = 0;
    decimationPhase_ = 0;
    columnCredit_ = 0;
    // The hour that is already current gets no mark on the first column.
    lastHour_ = processor_.GetHours();
    // Four steps per dB above a -63.75 dB floor, so the 255 grey steps span exactly 63.75 dB.
    greyPerDb_ = 4.0f;
    floorDb_ = -63.75f;
    return true;
}

void WaterfallRecorder::AddSamples(const PowerSample* entries, int count) {
    if (sweepLength_ == 0) {
        return;
    }
    for (int k = 0; k < count; ++k) {
        const PowerSample& entry = entries[k];
        // While waiting, every entry that does not open a sweep is skipped.
        if (sweepPos_ == 0) {
            if (!opensSweep(entry.Time)) {
                continue;
            }
            sweepStartTime_ = entry.Time;
            sweepBuffer_[0] = LevelToGrey(entry.Power);
            sweepPos_ = 1;
            decimationPhase_ = 0;
            continue;
        }
        // Counts the entries since the one that opened the sweep. Coarse keeps only the 4th, 8th
        // and so on, one per millisecond, while fine keeps every entry.
        decimationPhase_ = (decimationPhase_ + 1) % 4;
        if (!fineResolution_ && decimationPhase_ != 0) {
            continue;
        }
        sweepBuffer_[sweepPos_] = LevelToGrey(entry.Power);
        // Once the sweep is full it is drawn, and the entries after it in this batch are checked
        // against the window again.
        if (++sweepPos_ == sweepLength_) {
            DrawSweep();
            sweepPos_ = 0;
        }
    }
}

bool WaterfallRecorder::opensSweep(double time) const {
    const double periodMs = period_ * 1000.0;
    double offset = std::fmod(time, periodMs) - windowStart_;
    // Measured round the period's circle: a window start just before the end of the period has
    // its nearest entry just after the period begins again.
    if (offset >= periodMs / 2) {
        offset -= periodMs;
    } else if (offset < -periodMs / 2) {
        offset += periodMs;
    }
    // Half-open, so each entry on the grid is taken once. For example, with a window start of
    // 299999.95 ms in a 300 s period, an entry at 0.05 ms gives -299999.9, which wraps to 0.1 and
    // opens the sweep.
    return offset >= -kHalfStep && offset < kHalfStep;
}

QRgb WaterfallRecorder::LevelToGrey(float power) const {
    // No power (or no number) has no level: white.
    if (!(power > 0)) {
        return qRgb(255, 255, 255);
    }
    const double level = 10 * std::log10(static_cast<double>(power));
    // Clamped before truncating, so that any level, even an infinite one, has a grey.
    const double steps = std::clamp((level - floorDb_) * greyPerDb_ + 0.5, 0.0, 255.0);
    // For example, a power of 0.01 is -20 dB: (-20 + 63.75) x 4 + 0.5 = 175.5, truncated to 175,
    // which gives grey 80.
    const int grey = 255 - static_cast<int>(steps);
    return qRgb(grey, grey, grey);
}

void WaterfallRecorder::DrawSweep() {
    // The loop below spends 300 s per column until the credit is 0 or below, and the remainder
    // carries over. A 60 s period draws at a credit of 60 and leaves -240, so the next four sweeps
    // draw nothing.
    columnCredit_ += period_;
    // Adds 10 ms per unit of the processor's receive frequency, then wraps into the day.
    double passTime = wrapDay(sweepStartTime_ + 10 * processor_.GetRxFrequency());
    const int dataWidth = WaterfallPicture::kWidth - picture_.GetFirstColumn();
    // Columns owed, the credit divided by 300 s and rounded up: 600 s owes 2 columns and 301 s
    // also owes 2.
    const int due = columnCredit_ > 0 ? (columnCredit_ - 1) / kColumnSeconds + 1 : 0;
    if (due > dataWidth) {
        // Everything before the last area-full of columns would scroll straight out again;
        // drawing it all would stall the program for seconds at the longest periods.
        const int skipped = due - dataWidth;
        // Takes the hour of the last skipped column, so the first drawn column gets a mark only if
        // it begins a new hour.
        lastHour_ = hourOf(wrapDay(passTime + (skipped - 1) * kColumnMs));
        passTime = wrapDay(passTime + skipped * kColumnMs);
        // The credit left pays for exactly dataWidth columns.
        columnCredit_ -= skipped * kColumnSeconds;
        picture_.ClearData();
        pictureChanged_ = true;
    }
    while (columnCredit_ > 0) {
        // At the right edge, room for the column is made by scrolling one column left.
        if (picture_.GetColumn() == WaterfallPicture::kWidth) {
            picture_.ScrollLeft(1);
        }
        const int hour = hourOf(passTime);
        if (hour != lastHour_) {
            // Drawn before the column because it marks the next column, and it may scroll to fit
            // its label.
            picture_.DrawHourMark(hour);
        }
        lastHour_ = hour;
        picture_.DrawColumn(sweepBuffer_);
        pictureChanged_ = true;
        columnCredit_ -= kColumnSeconds;
        // Each further column of the same sweep is dated 300 s later.
        passTime += kColumnMs;
        if (passTime >= kMsPerDay) {
            passTime -= kMsPerDay;
        }
    }
}

WaterfallReadout WaterfallRecorder::ReadoutAt(int x, int y) const {
    // Row y holds sample L - 1 - y, the inverse of the picture's bottom-up layout; a y below the
    // sweep rows gives a negative sample and is refused.
    const int sample = sweepLength_ - 1 - y;
    const QImage& image = picture_.GetImage();
    if (sweepLength_ == 0 || sample < 0 || sample >= sweepLength_ ||
        x < picture_.GetFirstColumn() || x >= image.width()) {
        return {};
    }
    WaterfallReadout readout;
    readout.Delay =
        fineResolution_ ? FormatGeneral(sample * 0.25 - 2.5, 15) : std::to_string(sample - 10);
    // Grey steps back to dB above the floor: grey 80 gives 175 / 4 = 43.75.
    readout.Level = FormatFloat("0.00", (255 - qRed(image.pixel(x, y))) / greyPerDb_);
    return readout;
}

std::string WaterfallRecorder::GetCaption() const {
    // A chirptime of 12500 ms is shown as 12.500.
    return "Orvane - Waterfall: " + GetPeriodText() + "/" +
           FormatFloat("0.000", chirptime_ * 0.001);
}

std::string WaterfallRecorder::GetChirptimeText() const {
    return FormatFloat("0.00000", chirptime_ * 0.001);
}

std::string WaterfallRecorder::GetPeriodText() const {
    return std::to_string(period_);
}

}  // namespace orvane
