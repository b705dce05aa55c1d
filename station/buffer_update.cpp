/*
 * Turns the processor's lock state and the queued chirp detections into detect-log lines. Run
 * first reports any change of lock against wasLocked_. It then drains the queue in order: each
 * detection is moved back to its sweep start, matched against the period data only while locked,
 * and formatted by FormatLine. onDetection sees each filled DetectionLine before addLine gets its
 * text.
 */
#include "station/buffer_update.h"

#include <cmath>

#include "dsp/clock_time.h"
#include "station/number_format.h"
#include "timeref/time_of_day.h"

namespace orvane {

std::string BufferUpdate::FrequencyLine(double rxKhz) {
    return "Receive frequency now " + FormatFloat("0.000 kHz", rxKhz);
}

std::string BufferUpdate::FormatLine(const DetectionLine& d) {
    std::string line;
    line.reserve(96);
    AppendFloat(line, "00':'", HoursOf(d.detectTime));
    AppendFloat(line, "00':'", MinutesOf(d.detectTime));
    AppendFloat(line, "00", SecondsOf(d.detectTime));
    // Milliseconds of the day become seconds, with four decimals.
    AppendFloat(line, "  00000.0000", d.sweepStart * 0.001);
    AppendFloat(line, "  00.0", d.levelDb);
    if (d.matched) {
        line += ' ';
        line += std::to_string(d.period);
        AppendFloat(line, " 0.0000", d.chirptime * 0.001);
        line += ' ';
        line += d.sounder;
    }
    return line;
}

bool BufferUpdate::Run(const std::function<void(const std::string&)>& addLine,
                       const std::function<void(const DetectionLine&)>& onDetection) {
    const bool locked = processor_.IsLocked();
    if (locked && !wasLocked_) {
        addLine("Timing now locked");
    } else if (!locked && wasLocked_) {
        addLine("Warning: Timing out of lock!");
    }
    wasLocked_ = locked;

    bool any = false;
    while (!queue_.empty()) {
        any = true;
        std::unique_ptr<ChirpDetect> detect = std::move(queue_.front());
        queue_.pop_front();
        DetectionLine d;
        d.detectTime = detect->Time;
        // A sweep reaches f kHz 10 f ms after it starts (100 kHz per second).
        double sweepStart = d.detectTime - 10 * processor_.GetRxFrequency();
        // A detection at 50 ms of day heard at 10000 kHz gives 50 − 100000 = −99950 ms. Adding
        // kMsPerDay moves it into the previous day.
        if (sweepStart < 0) {
            sweepStart += kMsPerDay;
        }
        // The queued detection itself is rewritten to the sweep start before MatchDetection sees
        // it.
        detect->Time = sweepStart;
        d.sweepStart = sweepStart;
        d.level = detect->Level;
        // A level of 1 reads as 63.75 dB, and a level of 10 as 73.75 dB.
        d.levelDb = 10 * std::log10(static_cast<double>(detect->Level)) + 63.75;
        if (locked && data_.MatchDetection(d.detectTime, *detect, d.period, d.chirptime)) {
            d.matched = true;
            // The chirptime goes to the lookup in seconds, as a float.
            d.sounder = db_.Lookup(d.period, static_cast<float>(d.chirptime * 0.001));
        }
        d.text = FormatLine(d);
        if (onDetection) {
            onDetection(d);
        }
        addLine(d.text);
    }
    return any;
}

}  // namespace orvane
