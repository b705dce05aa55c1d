#pragma once

#include <functional>
#include <optional>
#include <string>

#include "chirpdata/period_matcher.h"
#include "chirpdata/sounder_database.h"
#include "dsp/detection.h"
#include "dsp/fine_clock.h"
#include "dsp/signal_processor.h"

namespace orvane {

// A detection on the fine path, beside the log's time (never in the line).
struct FineTime {
    double sweepStartSeconds = 0;  // UTC seconds of the day, corrected as the log's sweep start
    double sigmaUs = 0;
    FineClock::State clock;
};

// One detection as its detect-log line shows it.
struct DetectionLine {
    double detectTime = 0;  // ms of day, as the detector reported it
    double sweepStart = 0;  // ms of day, moved back 10 ms per kHz of receive frequency
    float level = 0;        // linear matched-filter power
    double levelDb = 0;     // 10 log10(level) + 63.75
    bool matched = false;   // only while the timing is locked
    int period = 0;         // s, when matched
    double chirptime = 0;   // ms, when matched
    std::string sounder;    // the database's description, when matched
    std::string text;       // the line itself
    // Only with the fine path on and its clock valid (Station::EnableFineTiming).
    std::optional<FineTime> fine;
};

// The window-free half of the main window's work after each captured block, shared with the
// headless analyzer: a line when the timing lock is gained or lost, then every queued detection
// in order, moved back to its sweep start, matched and named while locked, and turned into a
// detect-log line. Lines go to `addLine`; `onDetection` (if set) sees each detection's fields.
class BufferUpdate {
  public:
    BufferUpdate(SignalProcessor& processor, DetectQueue& queue, ChirpData& data, ChirpDB& db)
        : processor_(processor), queue_(queue), data_(data), db_(db) {}

    // Returns whether any detection was drained, the cue for the statistics to refresh.
    bool Run(const std::function<void(const std::string&)>& addLine,
             const std::function<void(const DetectionLine&)>& onDetection = nullptr);

    // The line layout: "hh:mm:ss" of the detection, the sweep start's seconds of the day, the
    // level in dB, and when matched the period, chirptime (s) and sounder.
    static std::string FormatLine(const DetectionLine& detection);

    // The start-up line, and the one after the receive frequency changes.
    static std::string FrequencyLine(double rxKhz);

  private:
    SignalProcessor& processor_;
    DetectQueue& queue_;
    ChirpData& data_;
    ChirpDB& db_;
    // The first block processed without lock logs the warning.
    bool wasLocked_ = true;
};

}  // namespace orvane
