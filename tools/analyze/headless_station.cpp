/*
 * Runs a station with no window. The constructor sets the signal processor from the options, picks
 * the waterfall picture names and checks that every output can be written; only then does it start
 * the publisher, the detect log and the JSON file. The caller hands over audio with ProcessBlock,
 * which also polls the GPS, rolls a daily log over at the computer's UTC midnight and saves on a
 * grid of audio time, while the station calls back OnDetection and OnFeed. Problems are collected
 * in errors_ rather than stopping the run, and a failed output is given up while the others go on.
 * Finish writes the statistics, pictures and log footer, and WaitPublished gives the broker time
 * for the backlog.
 */
#include "tools/analyze/headless_station.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "network/detection_json.h"
#include "network/station_messages.h"
#include "picture/waterfall_file.h"
#include "platform/unique_fd.h"
#include "station/number_format.h"
#include "station/waterfall_request.h"

namespace orvane {

namespace {

// Today's name, "waterfall-300-78.000.png"; a second picture of the same sounder adds its range
// and resolution, "waterfall-300-78.000-100ms-fine.png", so that scripts reading the first one
// keep working.
std::string WaterfallFileName(const std::string& dir, const WaterfallRecorder& w,
                              const WaterfallRequest* detail) {
    // For dir '.', period text '300' and a chirptime of 78,000 ms this gives
    // './waterfall-300-78.000.png'; with a detail of range 100 and fine it gives
    // './waterfall-300-78.000-100ms-fine.png'.
    std::string name = dir + "/waterfall-" + w.GetPeriodText() + "-" +
                       FormatFloat("0.000", w.GetChirptime() * 0.001);
    if (detail != nullptr) {
        name += "-" + std::to_string(detail->range) + "ms" + (detail->fine ? "-fine" : "");
    }
    return name + ".png";
}

// Whether `path` can be written, found without changing it: an existing file is opened for
// writing but not truncated, a missing one is created and removed again. A named pipe with no
// reader yet counts as writable. An empty text, or what is wrong.
std::string CheckWritable(const std::string& what, const std::string& path) {
    // O_NONBLOCK keeps open from waiting for a reader on a named pipe, so it fails with ENXIO
    // instead, which the check below accepts. O_CREAT | O_EXCL tells a new file from an existing
    // one, and the absence of O_TRUNC leaves an existing file's contents untouched.
    constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool created = true;
    platform::UniqueFd fd(::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666));
    if (fd.Get() < 0 && errno == EEXIST) {
        created = false;
        fd = platform::UniqueFd(::open(path.c_str(), kFlags));
    }
    if (fd.Get() < 0) {
        return errno == ENXIO ? ""
                              : "Cannot write " + what + " " + path + ": " + std::strerror(errno);
    }
    fd.Close();
    // Removing the probe file keeps a refused run from leaving empty files behind.
    if (created) {
        ::unlink(path.c_str());
    }
    return "";
}

bool SameDay(const UtcStamp& a, const UtcStamp& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

}  // namespace

// The computer's UTC date and time, not the time of the audio.
UtcStamp HeadlessStation::ComputerClock() {
    UtcStamp now;
    GetUtcStamp(now);
    return now;
}

// The day's file inside dir: detect-YYYY-MM-DD.txt, with zero-padded month and day.
std::string HeadlessStation::DailyLogName(const std::string& dir, const UtcStamp& stamp) {
    char name[32];
    std::snprintf(name, sizeof name, "/detect-%04d-%02d-%02d.txt", stamp.year, stamp.month,
                  stamp.day);
    return dir + name;
}

HeadlessStation::HeadlessStation(const AnalyzeOptions& options, ChirpDB database, std::FILE* out,
                                 std::string outName, Clock clock)
    : options_(options),
      clock_(std::move(clock)),
      station_(*this, std::move(database)),
      out_(out),
      outName_(std::move(outName)) {
    SignalProcessor& processor = station_.Processor();
    processor.SetTimingMode(options.timing);
    processor.SetFallingEdgePPS(options.fallingEdge);
    processor.SetRxFrequency(options.rxKhz);
    processor.SetRxDelay(options.rxDelayMs);
    // The counters take the nearest whole second; the phase starts at 0 on the first frame.
    station_.SetClock(std::lround(options.startSeconds));
    // Without a GPS port the pulses are trusted from the start. A port that cannot be opened is an
    // error, and it refuses the run because errors_ is checked before any output opens.
    if (options.gpsPort.empty()) {
        station_.TrustPulses();
    } else if (!station_.GPS().Open(options.gpsPort)) {
        errors_.push_back("Error opening serial port (" + options.gpsPort +
                          "): " + station_.GPS().GetPortError());
    }
    if (options.fine) {
        station_.EnableFineTiming();
    }
    for (int period : options.periods) {
        station_.Data().AddPeriod(period);
    }

    std::vector<std::pair<std::string, std::string>> outputs;  // what, path
    // The day is read once here, both for the daily file's name and as the day that ProcessBlock
    // compares against to roll over.
    logDay_ = clock_();
    const std::string logFile =
        options.dailyLogDir.empty() ? options.logFile : DailyLogName(options.dailyLogDir, logDay_);
    // Each request gets its own recorder on the processor. A request that fails its check or
    // cannot start is reported and dropped, and the remaining requests go on.
    for (const WaterfallRequest& request : options.waterfalls) {
        std::string error = CheckWaterfallRequest(request);
        auto recorder = std::make_unique<WaterfallRecorder>(processor);
        if (!error.empty() || !recorder->StartWaterfall(request.chirptime * 1000, request.period,
                                                        request.range, request.fine, error)) {
            errors_.push_back(error);
            continue;
        }
        std::string name = WaterfallFileName(options.waterfallDir, *recorder, nullptr);
        // The first picture of a period and chirptime keeps the plain name and a later one adds
        // range and resolution. If that name is taken too, because the same range and resolution
        // were asked for twice, the request is refused.
        if (std::find(pictureNames_.begin(), pictureNames_.end(), name) != pictureNames_.end()) {
            name = WaterfallFileName(options.waterfallDir, *recorder, &request);
        }
        if (std::find(pictureNames_.begin(), pictureNames_.end(), name) != pictureNames_.end()) {
            errors_.push_back("The waterfall " + std::to_string(request.period) + "/" +
                              FormatGeneral(request.chirptime, 15) +
                              " would overwrite the picture of an earlier one, " + name);
            continue;
        }
        outputs.emplace_back("waterfall picture", name);
        // pictureNames_ and waterfalls_ grow together, so index i of one names the picture of the
        // other; SaveResults relies on this.
        pictureNames_.push_back(name);
        waterfalls_.push_back(std::move(recorder));
    }
    for (const auto& [what, path] : {std::pair{"log file", logFile},
                                     {"JSON file", options.jsonFile},
                                     {"statistics file", options.statsFile}}) {
        if (!path.empty()) {
            outputs.emplace_back(what, path);
        }
    }
    // A refused run leaves every file as it was.
    for (const auto& [what, path] : outputs) {
        if (std::string error = CheckWritable(what, path); !error.empty()) {
            errors_.push_back(error);
        }
    }
    // Any error so far, including a GPS port that would not open, stops the constructor before the
    // publisher, log or JSON file is opened.
    if (!errors_.empty()) {
        return;
    }
    // A publisher that cannot start refuses the run, and the reporter is only made once it has
    // started.
    if (options.broker.Enabled()) {
        publisher_ = std::make_unique<network::Publisher>(options.broker);
        if (std::string error = publisher_->Start(); !error.empty()) {
            errors_.push_back("Cannot publish to " + options.broker.url + ": " + error);
            return;
        }
        reporter_ = std::make_unique<network::NetworkReporter>(
            *publisher_, options.broker.stationId,
            options.date.empty() ? network::TodayUtc() : options.date);
    }

    if (!logFile.empty()) {
        StartLog(logFile, logDay_);
    }
    if (!options.jsonFile.empty()) {
        // The JSON file is replaced. Unlike the earlier failures, failing to open it here is
        // reported but does not stop the rest of the setup.
        json_ = platform::UniqueFile::Open(options.jsonFile, "wb");
        if (!json_) {
            errors_.push_back("Cannot open " + options.jsonFile + ": " + std::strerror(errno));
        }
    }
    // Comes after StartLog so that the frequency line lands in the log as well as on out_.
    AddLine(BufferUpdate::FrequencyLine(options.rxKhz));
}

// Each line and record is flushed as it comes, so that a reader sees it at once and a write
// error is known (and reported) at once; after one, that output is given up.
void HeadlessStation::AddLine(const std::string& line) {
    // out_ is set to null after its first failure, so its error is reported once and later lines
    // skip it.
    if (out_ != nullptr && (std::fputs(line.c_str(), out_) < 0 || std::fputc('\n', out_) < 0 ||
                            std::fflush(out_) != 0)) {
        errors_.push_back("Cannot write the detect log to " + outName_ + ": " +
                          std::strerror(errno));
        out_ = nullptr;
    }
    // IsLogging is compared before and after, so a stop is reported once, on the line that caused
    // it, and not for every later line.
    const bool logging = log_.IsLogging();
    log_.AddLine(line);
    if (logging && !log_.IsLogging()) {
        errors_.push_back(log_.Lines().back());  // the warning saying why logging stopped
    }
}

void HeadlessStation::OnDetection(const DetectionLine& detection) {
    // The reporter sees every detection whether or not a JSON file is kept.
    if (reporter_) {
        reporter_->OnDetection(detection, options_.rxKhz);
    }
    if (!json_) {
        return;
    }
    // One object per line. A failed write or flush closes the file, so later detections skip it.
    const std::string record = DetectionJson(detection) + '\n';
    if (std::fwrite(record.data(), 1, record.size(), json_.Get()) != record.size() ||
        std::fflush(json_.Get()) != 0) {
        errors_.push_back("Cannot write " + options_.jsonFile + ": " + std::strerror(errno));
        json_.Close();
    }
}

void HeadlessStation::OnFeed(std::span<const PowerSample> feed) {
    for (auto& waterfall : waterfalls_) {
        waterfall->AddSamples(feed.data(), static_cast<int>(feed.size()));
    }
}

// --log replaces its file, while a daily log is appended to, so a restart on the same day keeps
// what that day's file already holds.
void HeadlessStation::StartLog(const std::string& path, const UtcStamp& now) {
    const std::string error =
        log_.StartLogging(path, now, options_.rxKhz, station_.Processor().IsLocked(),
                          options_.dailyLogDir.empty() ? DetectLog::Replace : DetectLog::Append);
    if (!error.empty()) {
        errors_.push_back(error);
    }
}

void HeadlessStation::ProcessBlock(const std::int16_t* frames, int count) {
    station_.ProcessBlock(frames, count);
    // The GPS is polled after every block, once the station has processed it, and the reporter
    // then gets the state after both.
    if (!options_.gpsPort.empty()) {
        station_.GPS().Poll();
    }
    if (reporter_) {
        reporter_->OnBlock(network::CurrentState(station_.Processor(), options_.gpsPort.empty(),
                                                 station_.GPS().IsValid()));
    }
    // A log that stopped on a write error stays stopped: its warning says so.
    if (!options_.dailyLogDir.empty() && log_.IsLogging()) {
        // The day comes from the computer clock, not the audio, so a replayed recording rolls over
        // when the computer's date changes. The old file's footer and the new file's name both
        // take the new moment.
        if (const UtcStamp now = clock_(); !SameDay(now, logDay_)) {
            if (const std::string error = log_.StopLogging(now); !error.empty()) {
                errors_.push_back(error);
            }
            logDay_ = now;
            StartLog(DailyLogName(options_.dailyLogDir, now), now);
        }
    }
    // Saves stay on a grid of audio time, however the blocks fall.
    const long stretch = static_cast<long>(options_.saveEvery) * SignalProcessor::kFrameRate;
    framesSinceSave_ += count;
    if (stretch > 0 && framesSinceSave_ >= stretch) {
        framesSinceSave_ -= stretch;
        SaveResults(clock_(), false);
    }
}

std::vector<std::string> HeadlessStation::TakeNotices() {
    // Empty when not publishing.
    return publisher_ ? publisher_->TakeNotices() : std::vector<std::string>();
}

// Periodic saves use the same file names as the last one. Only the last records the picture names
// in saved_, so each name appears there once.
void HeadlessStation::SaveResults(const UtcStamp& now, bool last) {
    if (!options_.statsFile.empty()) {
        const SignalProcessor& p = station_.Processor();
        // The table gets the computer's time and the processor's time of day.
        const std::string error =
            station_.Stats().SaveTable(options_.statsFile, station_.Data(), now, p.GetHours(),
                                       p.GetMinutes(), p.GetSeconds(), options_.rxKhz);
        if (!error.empty()) {
            errors_.push_back(error);
        }
    }
    for (size_t i = 0; i < waterfalls_.size(); ++i) {
        std::string error;
        if (SaveWaterfallPicture(waterfalls_[i]->GetPicture().GetImage(), pictureNames_[i],
                                 error)) {
            if (last) {
                saved_.push_back(pictureNames_[i]);
            }
        } else {
            errors_.push_back(error);
        }
    }
}

// Pictures and statistics are written first, then the log's footer, then the JSON file is closed,
// and an error code from the close is reported like a write error.
void HeadlessStation::Finish() {
    const UtcStamp now = clock_();
    SaveResults(now, true);
    const std::string error = log_.StopLogging(now);
    if (!error.empty()) {
        errors_.push_back(error);
    }
    if (const int closeError = json_.Close(); closeError != 0) {
        errors_.push_back("Cannot write " + options_.jsonFile + ": " + std::strerror(closeError));
    }
}

// Waits at most `limit` for deliveries and returns the backlog still left; returns 0 when not
// publishing.
long HeadlessStation::WaitPublished(std::chrono::milliseconds limit) {
    if (!publisher_) {
        return 0;
    }
    publisher_->WaitDelivered(limit);
    return publisher_->Backlog();
}

}  // namespace orvane
