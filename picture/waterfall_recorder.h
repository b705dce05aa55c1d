#pragma once

#include <QRgb>
#include <string>
#include <utility>
#include <vector>

#include "dsp/detection.h"
#include "picture/waterfall_picture.h"

namespace orvane {

class SignalProcessor;

// What the waterfall window shows under the pointer; both texts are empty off the data area.
struct WaterfallReadout {
    std::string Delay;  // ms after the chirptime
    std::string Level;  // dB above the white floor: "0.00" for white, "63.75" for black
};

// Follows one sounder, given by its period and chirptime: each time its sweep is due, records
// the feed's power over a span of delay around the chirptime and draws it as one column of the
// picture, darker for stronger, five minutes of time of day per column.
//
// A sweep holds L samples: range + 10 one millisecond apart (every fourth feed entry), or
// 4 x range + 10 a quarter millisecond apart (every entry), counted from the entry that opened
// it. Ten samples lie before the chirptime, so sample i is at i - 10 ms or i x 0.25 - 2.5 ms of
// delay. A sweep opens at the feed entry nearest to the window start (2.5 or 10 ms before the
// chirptime within the period), from half a step before it up to, but not including, half a
// step after it; so every window start has exactly one entry per period that opens it, also
// when it lies less than half a step before the end of the period.
//
// Each drawn sweep earns `period` seconds of credit and draws a column per 300 s of it: a
// period of 600 s draws every sweep twice, one of 60 s only every fifth sweep. A column is
// dated by the moment its sweep passed the receive frequency (sweep start + 10 ms per kHz),
// plus 300 s for each further column of the same sweep; a new hour of day gets a mark under
// the column. When the data area is full the picture scrolls left one column at a time. A
// sweep owing more columns than the data area holds (a period of more than about 23 hours)
// draws only the last area-full of them, on a cleared area.
//
// Reads `GetHours` (at the start) and `GetRxFrequency` (when drawing) from the processor. The
// picture's fonts need a QGuiApplication (the offscreen platform will do); without one
// StartWaterfall fails.
class WaterfallRecorder {
  public:
    static constexpr const char* kSetupError = "Error setting up bitmap";
    static constexpr const char* kBufferError = "Error allocating sweep buffer";

    explicit WaterfallRecorder(const SignalProcessor& processor) : processor_(processor) {}
    WaterfallRecorder(const WaterfallRecorder&) = delete;
    WaterfallRecorder& operator=(const WaterfallRecorder&) = delete;

    // `chirptime` in ms within the period, `period` in s (> 0), `range` in ms of delay shown
    // above the chirptime; fine: 0.25 ms per pixel, else 1 ms. Sets up a new picture and waits
    // for the next sweep. On failure returns false with the message to show in `error`, and
    // leaves the recorder as it was (a recorder never started ignores the feed).
    bool StartWaterfall(double chirptime, int period, int range, bool fineResolution,
                        std::string& error);

    // Records `count` feed entries in order; draws each sweep once it is complete. A sweep
    // may span any number of calls.
    void AddSamples(const PowerSample* entries, int count);

    // Grey for a linear power: white at -63.75 dB and below (and for 0), black at 0 dB and
    // above, one step per 0.25 dB, rounded to the nearest step.
    QRgb LevelToGrey(float power) const;

    // Delay and level of the picture's pixel (x, y).
    WaterfallReadout ReadoutAt(int x, int y) const;

    // "Orvane - Waterfall: 300/12.500": the period and the chirptime in seconds.
    std::string GetCaption() const;
    std::string GetChirptimeText() const;  // in seconds, "12.50000"
    std::string GetPeriodText() const;     // "300"

    const WaterfallPicture& GetPicture() const { return picture_; }
    // Whether the picture changed since the last call.
    bool TakePictureChanged() { return std::exchange(pictureChanged_, false); }

    double GetChirptime() const { return chirptime_; }
    int GetPeriod() const { return period_; }
    int GetRange() const { return range_; }
    bool IsFineResolution() const { return fineResolution_; }
    double GetWindowStart() const { return windowStart_; }
    int GetSweepLength() const { return sweepLength_; }

  private:
    bool opensSweep(double time) const;
    void DrawSweep();

    const SignalProcessor& processor_;
    WaterfallPicture picture_;
    bool pictureChanged_ = false;

    double chirptime_ = 0;  // ms
    int period_ = 0;        // s
    int range_ = 0;         // ms
    bool fineResolution_ = false;
    double windowStart_ = 0;  // ms within the period
    int sweepLength_ = 0;     // 0 until started
    std::vector<QRgb> sweepBuffer_;
    int sweepPos_ = 0;  // samples recorded; 0 while waiting for the window start
    int decimationPhase_ = 0;
    double sweepStartTime_ = 0;  // ms since UTC midnight of the entry that opened the sweep
    int columnCredit_ = 0;       // s; never above one period, drawing leaves it at 0 or below
    int lastHour_ = 0;
    float greyPerDb_ = 4.0f;
    float floorDb_ = -63.75f;
};

}  // namespace orvane
