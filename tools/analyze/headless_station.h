#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "chirpdata/period_matcher.h"
#include "chirpdata/sounder_database.h"
#include "dsp/signal_processor.h"
#include "picture/waterfall_recorder.h"
#include "platform/unique_file.h"
#include "station/buffer_update.h"
#include "station/detect_log.h"
#include "station/statistics_table.h"
#include "timeref/gps_receiver.h"
#include "tools/analyze/analyze_options.h"

namespace orvane {

// The headless station: the processor, the per-buffer update, the matcher and the database,
// run block by block as the program runs them, with the detect log on an output stream and
// the files the options ask for.
class Station {
  public:
    static constexpr int kBlockFrames = 1024;

    // `out` receives the detect log lines. Errors in setting up (a file that cannot be opened,
    // a waterfall the dialog would refuse) are collected in Errors().
    Station(const AnalyzeOptions& options, ChirpDB database, std::FILE* out);
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // One block of interleaved stereo frames, left first; then the GPS receiver, if any, reads
    // what has arrived.
    void ProcessBlock(const std::int16_t* frames, int count);
    // Writes the statistics, the waterfall pictures and the log footer.
    void Finish();

    const std::vector<std::string>& Errors() const { return errors_; }
    const std::vector<std::string>& SavedPictures() const { return saved_; }
    const SignalProcessor& Processor() const { return processor_; }
    const StatsTable& Statistics() const { return stats_; }

  private:
    struct RecordedFix : GpsFix {
        bool IsValid() const override { return true; }
    };
    void AddLine(const std::string& line);

    const AnalyzeOptions options_;
    DetectQueue queue_;
    RecordedFix fix_;
    SignalProcessor processor_;
    ChirpData data_;
    ChirpDB database_;
    BufferUpdate update_;
    DetectLog log_;
    StatsTable stats_;
    std::vector<std::unique_ptr<WaterfallRecorder>> waterfalls_;
    std::unique_ptr<ChirpGPS> gps_;
    std::FILE* out_;
    platform::UniqueFile json_;
    PowerSample feed_[kBlockFrames / 2];
    std::vector<std::string> errors_;
    std::vector<std::string> saved_;
};

}  // namespace orvane
