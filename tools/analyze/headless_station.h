#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "chirpdata/sounder_database.h"
#include "network/network_reporter.h"
#include "network/publisher.h"
#include "picture/waterfall_recorder.h"
#include "platform/unique_file.h"
#include "station/detect_log.h"
#include "station/station.h"
#include "tools/analyze/analyze_options.h"

namespace orvane {

// The station without a window: the program's Station, set up from the options and run block by
// block, with the detect log on an output stream and the files the options ask for.
class HeadlessStation : private StationListener {
  public:
    static constexpr int kBlockFrames = Station::kBlockFrames;
    // The computer's UTC clock: the log's header and footer, the day of a daily log file, the
    // statistics file's times.
    using Clock = std::function<UtcStamp()>;
    static UtcStamp ComputerClock();

    // `out` (named `outName` in messages) receives the detect log lines. Every option and every
    // output is checked before any file is touched; what is wrong (a file that cannot be
    // written, a waterfall the dialog would refuse, two waterfalls with one picture name) is
    // collected in Errors(), and then no file is changed. Errors while running (a write that
    // fails) are added to Errors() as they happen.
    HeadlessStation(const AnalyzeOptions& options, ChirpDB database, std::FILE* out,
                    std::string outName = "standard output", Clock clock = ComputerClock);
    HeadlessStation(const HeadlessStation&) = delete;
    HeadlessStation& operator=(const HeadlessStation&) = delete;

    // One block of interleaved stereo frames, left first; then the GPS receiver, if any, reads
    // what has arrived. A daily log moves to the next day's file once the clock's date has
    // changed; the statistics and pictures are saved when --save-every's stretch of audio is
    // complete.
    void ProcessBlock(const std::int16_t* frames, int count);
    // Audio up to frame `frames` of the input had arrived by `arrival` (a live input only).
    void AudioArrived(std::chrono::steady_clock::time_point arrival, std::int64_t frames) {
        station_.AudioArrived(arrival, frames);
    }
    // The GPS port's descriptor, -1 without one; reading what waits on it, as after a block.
    int GpsHandle() const { return station_.GPS().PortHandle(); }
    int PollGps() { return station_.GPS().Poll(); }
    // Writes the statistics, the waterfall pictures and the log footer.
    void Finish();

    // What the publisher has to say since the last call (the broker away, the backlog sent).
    std::vector<std::string> TakeNotices();
    // Waits up to `limit` for the broker to take every message; returns how many are left in
    // the outbox for the next run.
    long WaitPublished(std::chrono::milliseconds limit);
    // The daily log file of the day `stamp` falls on, "DIR/detect-2026-12-13.txt".
    static std::string DailyLogName(const std::string& dir, const UtcStamp& stamp);

    const std::vector<std::string>& Errors() const { return errors_; }
    const std::vector<std::string>& SavedPictures() const { return saved_; }
    const SignalProcessor& Processor() const { return station_.Processor(); }
    const StatsTable& Statistics() const { return station_.Stats(); }

  private:
    void AddLine(const std::string& line) override;
    void OnDetection(const DetectionLine& detection) override;
    void OnFeed(std::span<const PowerSample> feed) override;
    // Writes the statistics and the pictures; the last time, SavedPictures() learns which.
    void SaveResults(const UtcStamp& now, bool last);
    // Starts logging to `path` (a daily log is added to, the --log file replaced).
    void StartLog(const std::string& path, const UtcStamp& now);

    const AnalyzeOptions options_;
    const Clock clock_;
    Station station_;
    DetectLog log_;
    std::vector<std::unique_ptr<WaterfallRecorder>> waterfalls_;
    std::vector<std::string> pictureNames_;  // one for each of waterfalls_
    std::FILE* out_;                         // null after a write error
    std::string outName_;
    platform::UniqueFile json_;
    std::vector<std::string> errors_;
    std::vector<std::string> saved_;
    std::unique_ptr<network::Publisher> publisher_;  // when publishing
    std::unique_ptr<network::NetworkReporter> reporter_;
    UtcStamp logDay_;           // the day of the daily log file being written
    long framesSinceSave_ = 0;  // audio since the statistics and pictures were last saved
};

}  // namespace orvane
