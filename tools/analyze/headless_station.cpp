#include "tools/analyze/headless_station.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "picture/waterfall_file.h"
#include "station/number_format.h"
#include "station/waterfall_request.h"

namespace orvane {

namespace {

std::string WaterfallFileName(const AnalyzeOptions& o, const WaterfallRecorder& w) {
    return o.waterfallDir + "/waterfall-" + w.GetPeriodText() + "-" +
           FormatFloat("0.000", w.GetChirptime() * 0.001) + ".png";
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Length of a valid UTF-8 sequence starting here, 0 if there is none.
        size_t length = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        for (size_t k = 1; k < length; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                length = 0;
            }
        }
        char escaped[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || length == 0) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(text, i, length);
            i += length - 1;
        }
    }
    return out + "\"";
}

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
        json_ = std::fopen(options.jsonFile.c_str(), "wb");
        if (json_ == nullptr) {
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

Station::~Station() {
    if (json_ != nullptr) {
        std::fclose(json_);
    }
}

void Station::AddLine(const std::string& line) {
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
    log_.AddLine(line);
}

void Station::WriteJson(const DetectionLine& d) {
    std::string object = "{\"time\":" + JsonString(d.text.substr(0, 8));
    object += ",\"detect_ms\":" + FormatFloat("0.0000", d.detectTime);
    object += ",\"sweep_start_s\":" + FormatFloat("0.0000", d.sweepStart * 0.001);
    object += ",\"level\":" + FormatGeneral(d.level, 9);
    object += ",\"level_db\":" + FormatFloat("0.0", d.levelDb);
    object += ",\"matched\":";
    object += d.matched ? "true" : "false";
    if (d.matched) {
        object += ",\"period\":" + std::to_string(d.period);
        object += ",\"chirptime_s\":" + FormatFloat("0.0000", d.chirptime * 0.001);
        object += ",\"sounder\":" + JsonString(d.sounder);
    }
    object += ",\"line\":" + JsonString(d.text) + "}\n";
    std::fputs(object.c_str(), json_);
}

void Station::ProcessBlock(const std::int16_t* frames, int count) {
    int feedCount = kBlockFrames / 2;
    processor_.ProcessBlock(frames, count, feed_, feedCount);
    const bool any = update_.Run([this](const std::string& line) { AddLine(line); },
                                 [this](const DetectionLine& d) {
                                     if (json_ != nullptr) {
                                         WriteJson(d);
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
    if (json_ != nullptr && std::fclose(std::exchange(json_, nullptr)) != 0) {
        errors_.push_back("Cannot write " + options_.jsonFile + ": " + std::strerror(errno));
    }
}

}  // namespace orvane
