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

HeadlessStation::HeadlessStation(const AnalyzeOptions& options, ChirpDB database, std::FILE* out)
    : options_(options), station_(*this, std::move(database)), out_(out) {
    SignalProcessor& processor = station_.Processor();
    processor.SetTimingMode(options.timing);
    processor.SetFallingEdgePPS(options.fallingEdge);
    processor.SetRxFrequency(options.rxKhz);
    processor.SetRxDelay(options.rxDelayMs);
    // The counters take the nearest whole second; the phase starts at 0 on the first frame.
    station_.SetClock(std::lround(options.startSeconds));
    if (options.gpsPort.empty()) {
        station_.TrustPulses();
    } else if (!station_.GPS().Open(options.gpsPort)) {
        errors_.push_back("Error opening serial port (" + options.gpsPort +
                          "): " + station_.GPS().GetPortError());
    }
    for (int period : options.periods) {
        station_.Data().AddPeriod(period);
    }

    if (!options.logFile.empty()) {
        UtcStamp now;
        GetUtcStamp(now);
        const std::string error =
            log_.StartLogging(options.logFile, now, options.rxKhz, processor.IsLocked());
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
        auto recorder = std::make_unique<WaterfallRecorder>(processor);
        if (error.empty() && recorder->StartWaterfall(request.chirptime * 1000, request.period,
                                                      request.range, request.fine, error)) {
            waterfalls_.push_back(std::move(recorder));
        } else {
            errors_.push_back(error);
        }
    }
    AddLine(BufferUpdate::FrequencyLine(options.rxKhz));
}

void HeadlessStation::AddLine(const std::string& line) {
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
    log_.AddLine(line);
}

void HeadlessStation::OnDetection(const DetectionLine& detection) {
    if (json_) {
        const std::string record = DetectionJson(detection) + '\n';
        std::fwrite(record.data(), 1, record.size(), json_.Get());
    }
}

void HeadlessStation::OnFeed(std::span<const PowerSample> feed) {
    for (auto& waterfall : waterfalls_) {
        waterfall->AddSamples(feed.data(), static_cast<int>(feed.size()));
    }
}

void HeadlessStation::ProcessBlock(const std::int16_t* frames, int count) {
    station_.ProcessBlock(frames, count);
    if (!options_.gpsPort.empty()) {
        station_.GPS().Poll();
    }
}

void HeadlessStation::Finish() {
    UtcStamp now;
    GetUtcStamp(now);
    if (!options_.statsFile.empty()) {
        const SignalProcessor& p = station_.Processor();
        const std::string error =
            station_.Stats().SaveTable(options_.statsFile, station_.Data(), now, p.GetHours(),
                                       p.GetMinutes(), p.GetSeconds(), options_.rxKhz);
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
