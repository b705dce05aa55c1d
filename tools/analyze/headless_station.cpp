#include "tools/analyze/headless_station.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "picture/waterfall_file.h"
#include "station/number_format.h"
#include "station/waterfall_request.h"
#include "tools/analyze/detection_json.h"

namespace orvane {

namespace {

std::string WaterfallFileName(const AnalyzeOptions& o, const WaterfallRecorder& w) {
    return o.waterfallDir + "/waterfall-" + w.GetPeriodText() + "-" +
           FormatFloat("0.000", w.GetChirptime() * 0.001) + ".png";
}

}  // namespace

Station::Station(const AnalyzeOptions& options, ChirpDB database, std::FILE* out)
    : options_(options),
      processor_(queue_),
      database_(std::move(database)),
      update_(processor_, queue_, data_, database_),
      out_(out) {
    processor_.SetGpsFix(&fix_);
    processor_.SetTimingMode(options.timing);
    processor_.SetFallingEdgePPS(options.fallingEdge);
    processor_.SetRxFrequency(options.rxKhz);
    processor_.SetRxDelay(options.rxDelayMs);
    // The counters take the nearest whole second; the phase starts at 0 on the first frame.
    const long whole = std::lround(options.startSeconds) % 86400;
    processor_.SetHours(static_cast<int>(whole / 3600));
    processor_.SetMinutes(static_cast<int>(whole / 60 % 60));
    processor_.SetSeconds(static_cast<int>(whole % 60));
    if (!options.gpsPort.empty()) {
        gps_ = std::make_unique<ChirpGPS>(processor_);
        if (!gps_->Open(options.gpsPort)) {
            errors_.push_back("Error opening serial port (" + options.gpsPort +
                              "): " + gps_->GetPortError());
        }
    }
    data_.Init();
    for (int period : options.periods) {
        data_.AddPeriod(period);
    }

    if (!options.logFile.empty()) {
        UtcStamp now;
        GetUtcStamp(now);
        const std::string error =
            log_.StartLogging(options.logFile, now, options.rxKhz, processor_.IsLocked());
        if (!error.empty()) {
            errors_.push_back(error);
        }
    }
    if (!options.jsonFile.empty()) {
        json_ = platform::UniqueFile::Open(options.jsonFile, "wb");
        if (!json_) {
            errors_.push_back("Cannot open " + options.jsonFile + ": " + std::strerror(errno));
        }
    }
    for (const WaterfallRequest& request : options.waterfalls) {
        std::string error = CheckWaterfallRequest(request);
        auto recorder = std::make_unique<WaterfallRecorder>(processor_);
        if (error.empty() && recorder->StartWaterfall(request.chirptime * 1000, request.period,
                                                      request.range, request.fine, error)) {
            waterfalls_.push_back(std::move(recorder));
        } else {
            errors_.push_back(error);
        }
    }
    AddLine(BufferUpdate::FrequencyLine(options.rxKhz));
}

void Station::AddLine(const std::string& line) {
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
    log_.AddLine(line);
}

void Station::ProcessBlock(const std::int16_t* frames, int count) {
    int feedCount = kBlockFrames / 2;
    processor_.ProcessBlock(frames, count, feed_, feedCount);
    const bool any = update_.Run([this](const std::string& line) { AddLine(line); },
                                 [this](const DetectionLine& d) {
                                     if (json_) {
                                         const std::string record = DetectionJson(d) + '\n';
                                         std::fwrite(record.data(), 1, record.size(), json_.Get());
                                     }
                                 });
    for (auto& waterfall : waterfalls_) {
        waterfall->AddSamples(feed_, feedCount);
    }
    if (any) {
        stats_.UpdateTable(data_);
    }
    if (gps_) {
        gps_->Poll();
    }
}

void Station::Finish() {
    UtcStamp now;
    GetUtcStamp(now);
    if (!options_.statsFile.empty()) {
        const std::string error =
            stats_.SaveTable(options_.statsFile, data_, now, processor_.GetHours(),
                             processor_.GetMinutes(), processor_.GetSeconds(), options_.rxKhz);
        if (!error.empty()) {
            errors_.push_back(error);
        }
    }
    for (const auto& waterfall : waterfalls_) {
        std::string error;
        const std::string name = WaterfallFileName(options_, *waterfall);
        if (SaveWaterfallPicture(waterfall->GetPicture().GetImage(), name, error)) {
            saved_.push_back(name);
        } else {
            errors_.push_back(error);
        }
    }
    const std::string error = log_.StopLogging(now);
    if (!error.empty()) {
        errors_.push_back(error);
    }
    if (const int closeError = json_.Close(); closeError != 0) {
        errors_.push_back("Cannot write " + options_.jsonFile + ": " + std::strerror(closeError));
    }
}

}  // namespace orvane
