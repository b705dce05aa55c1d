/*
 * Builds the JSON texts of the station's detection and status messages, and provides the UTC date
 * helpers their keys rely on. Fields are written with nlohmann's ordered_json, so they appear in
 * the order they are assigned. Dates go through one parser, so only real calendar days in
 * YYYY-MM-DD form are accepted.
 */
#include "network/station_messages.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "network/detection_json.h"
#include "station/number_format.h"

namespace orvane::network {
namespace {

using Json = nlohmann::ordered_json;

std::string TimeOfDay(int h, int m, int s) {
    char text[16];
    // Zero-pads each part, so 7, 5, 3 gives "07:05:03".
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
    return text;
}

std::string Dump(const Json& object) {
    // Compact output. Text that is not valid UTF-8 is replaced rather than making dump throw.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string DateText(std::chrono::year_month_day day) {
    char text[16];
    // For example, 2026, March, 9 gives "2026-03-09".
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

}  // namespace

StationState CurrentState(const SignalProcessor& p, bool pulsesTrusted, bool gpsValid) {
    return {.hours = p.GetHours(),
            .minutes = p.GetMinutes(),
            .seconds = p.GetSeconds(),
            .locked = p.IsLocked(),
            .sampleRate = p.GetSampleRate(),
            .gps = pulsesTrusted ? "trusted"
                   : gpsValid    ? "valid"
                                 : "invalid",
            .signalLevel = p.GetSignalLevel(),
            .rxKhz = p.GetRxFrequency()};
}

std::string DetectionMessage(const DetectionLine& detection, const std::string& station,
                             const std::string& date, double rxKhz) {
    const Json fields = Json::parse(DetectionJson(detection));
    Json message;
    message["schema"] = "orvane/v1";
    message["type"] = "detection";
    message["station"] = Utf8OrLatin1(station);
    // The key depends only on the date and the detector's time, so resending the same detection
    // yields the same key.
    message["key"] = date + "T" + FormatFloat("0.0000", detection.detectTime);
    message["date"] = date;
    message["rx_khz"] = rxKhz;
    // Detection fields follow the envelope; one with the same name as an envelope field replaces
    // that value in place.
    for (const auto& [name, value] : fields.items()) {
        message[name] = value;
    }
    return Dump(message);
}

std::string StatusMessage(const StationState& state, const std::string& station,
                          const std::string& date) {
    Json message;
    message["schema"] = "orvane/v1";
    message["type"] = "status";
    message["station"] = Utf8OrLatin1(station);
    const std::string time = TimeOfDay(state.hours, state.minutes, state.seconds);
    message["key"] = date + "T" + time;
    message["date"] = date;
    message["time"] = time;
    message["locked"] = state.locked;
    message["sample_rate"] = state.sampleRate;
    message["gps"] = state.gps;
    message["signal_level"] = state.signalLevel;
    message["rx_khz"] = state.rxKhz;
    return Dump(message);
}

std::string TodayUtc() {
    // system_clock counts UTC, so flooring to whole days yields the UTC calendar date.
    const auto now = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    return DateText(std::chrono::year_month_day(now));
}

namespace {

std::optional<std::chrono::year_month_day> ParseDate(const std::string& date) {
    int y = 0;
    unsigned m = 0, d = 0;
    int length = 0;
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' ||
        std::sscanf(date.c_str(), "%4d-%2u-%2u%n", &y, &m, &d, &length) != 3 || length != 10) {
        return std::nullopt;
    }
    const std::chrono::year_month_day day{std::chrono::year{y}, std::chrono::month{m},
                                          std::chrono::day{d}};
    // ok() rejects days that do not exist, such as "2026-02-30".
    return day.ok() ? std::optional(day) : std::nullopt;
}

}  // namespace

bool IsValidDate(const std::string& date) {
    return ParseDate(date).has_value();
}

std::string NextDay(const std::string& date) {
    const auto day = ParseDate(date);
    if (!day) {
        return date;
    }
    // Adding a day through sys_days handles month and year ends; "2028-02-28" gives "2028-02-29".
    return DateText(
        std::chrono::year_month_day(std::chrono::sys_days(*day) + std::chrono::days(1)));
}

}  // namespace orvane::network
