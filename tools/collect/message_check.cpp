/*
 * Checks a station's MQTT message before it is stored. CheckMessage reads the station and kind
 * from the topic, parses the payload as JSON, and runs that kind's table of rules over its
 * properties. For a detection it then checks the rules that span several properties, and on
 * success copies the fields each table needs into a CollectedMessage. The rule tables are built
 * once, on first use, from small check makers. Each check returns an empty text on a pass, or the
 * words that follow the property's name in the reason.
 */
#include "tools/collect/message_check.h"

#include <cmath>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <utility>
#include <vector>

namespace orvane {
namespace {

using Json = nlohmann::json;

// One property's rule: its name, whether it must be there, and the check of its value (an
// empty text when it passes).
struct Rule {
    const char* name;
    bool required;
    std::function<std::string(const Json&)> check;
};

// Accepts any JSON number x with lowest <= x < below, integers included since they read as double.
// The upper bound is exclusive, so Number(0, 86400) refuses 86400.
std::function<std::string(const Json&)> Number(double lowest, double below) {
    return [=](const Json& v) -> std::string {
        if (!v.is_number()) {
            return "is not a number";
        }
        const double x = v.get<double>();
        return x >= lowest && x < below ? "" : "is out of range";
    };
}

std::function<std::string(const Json&)> Text(std::size_t minLength, std::size_t maxLength,
                                             const char* pattern = nullptr) {
    // Compiled once, with the rules.
    const auto form = pattern != nullptr ? std::make_shared<const std::regex>(pattern) : nullptr;
    return [=](const Json& v) -> std::string {
        if (!v.is_string()) {
            return "is not a string";
        }
        const auto& s = v.get_ref<const std::string&>();
        // Length in characters, as the schema counts it: every byte but continuation bytes.
        std::size_t length = 0;
        // Example: "é" is the bytes 0xC3 0xA9, and 0xA9 & 0xC0 is 0x80, so only the lead byte
        // counts and the length is 1.
        for (const char c : s) {
            length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }
        if (length < minLength || length > maxLength) {
            return "has the wrong length";
        }
        // regex_match must match the whole text, so a station like "a/b" fails "[^/+#]+". A rule
        // without a pattern checks only the length.
        return form == nullptr || std::regex_match(s, *form) ? "" : "is not in the expected form";
    };
}

std::function<std::string(const Json&)> Constant(const char* value) {
    return [=](const Json& v) -> std::string {
        // A number or any other non-string gets the same reason as a wrong string.
        return v.is_string() && v.get_ref<const std::string&>() == value
                   ? ""
                   : "is not \"" + std::string(value) + "\"";
    };
}

std::string Boolean(const Json& v) {
    return v.is_boolean() ? "" : "is not true or false";
}

std::string Period(const Json& v) {
    // Must be a JSON integer of at least 1; 30.0 is a float in JSON and is refused.
    return v.is_number_integer() && v.get<long long>() >= 1 ? ""
                                                            : "is not a whole number of seconds";
}

std::string Gps(const Json& v) {
    return v.is_string() && (v == "valid" || v == "invalid" || v == "trusted")
               ? ""
               : "is not valid, invalid or trusted";
}

// With HUGE_VAL as `below`, any finite number passes, so Number(0, kInfinity) only asks for a
// number not below zero.
constexpr double kInfinity = HUGE_VAL;
constexpr const char* kStationPattern = "[^/+#]+";
constexpr const char* kDatePattern = "[0-9]{4}-[0-9]{2}-[0-9]{2}";
constexpr const char* kTimePattern = "([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]";

// Both kinds must carry these seven properties. The rx_khz bound of 1e6 + 1e-9 lets exactly 1e6
// through while the range stays half-open.
std::vector<Rule> CommonRules(const char* type) {
    return {
        {"schema", true, Constant("orvane/v1")},         {"type", true, Constant(type)},
        {"station", true, Text(1, 19, kStationPattern)}, {"key", true, Text(1, 64)},
        {"date", true, Text(10, 10, kDatePattern)},      {"time", true, Text(8, 8, kTimePattern)},
        {"rx_khz", true, Number(0, 1e6 + 1e-9)}};
}

const std::vector<Rule>& DetectionRules() {
    // A function-local static, built on the first call, so the patterns of its Text rules are
    // compiled once for the program's life.
    static const std::vector<Rule> rules = [] {
        std::vector<Rule> r = CommonRules("detection");
        r.push_back({"detect_ms", true, Number(0, 86400000)});
        r.push_back({"sweep_start_s", true, Number(0, 86400)});
        r.push_back({"level", true, Number(0, kInfinity)});
        r.push_back({"level_db", true, Number(-kInfinity, kInfinity)});
        r.push_back({"matched", true, Boolean});
        // The optional match fields are only checked here for type and range when present; whether
        // they must be there is CheckDetection's rule.
        r.push_back({"period", false, Period});
        r.push_back({"chirptime_s", false, Number(0, kInfinity)});
        r.push_back({"sounder", false, Text(0, 200)});
        r.push_back({"line", true, Text(0, 400)});
        r.push_back({"fine_sweep_start_s", false, Number(0, 86400)});
        r.push_back({"fine_sigma_us", false, Number(0, kInfinity)});
        return r;
    }();
    return rules;
}

const std::vector<Rule>& StatusRules() {
    static const std::vector<Rule> rules = [] {
        std::vector<Rule> r = CommonRules("status");
        r.push_back({"locked", true, Boolean});
        r.push_back({"sample_rate", true, Number(0, kInfinity)});
        r.push_back({"gps", true, Gps});
        r.push_back({"signal_level", true, Number(0, kInfinity)});
        return r;
    }();
    return rules;
}

// Stops at the first failure in table order, so a reason names one property. A missing optional
// property is skipped, not checked.
std::string CheckRules(const Json& message, const std::vector<Rule>& rules) {
    for (const Rule& rule : rules) {
        const auto field = message.find(rule.name);
        if (field == message.end()) {
            if (rule.required) {
                return std::string("no \"") + rule.name + "\"";
            }
            continue;
        }
        if (std::string why = rule.check(*field); !why.empty()) {
            return std::string("\"") + rule.name + "\" " + why;
        }
    }
    return "";
}

// The detection's own rules beyond each field's: the match fields together, and only when
// matched; a fine time with its uncertainty.
std::string CheckDetection(const Json& m) {
    // Each contains() adds 0 or 1, so matchFields runs from 0 to 3. This runs only after
    // CheckRules passed, so "matched" is there and is a boolean.
    const int matchFields =
        m.contains("period") + m.contains("chirptime_s") + m.contains("sounder");
    // Example: matched false with only "period" gives 1, not 0, and is refused; matched true with
    // all three gives 3 and passes.
    if (m["matched"].get<bool>() ? matchFields != 3 : matchFields != 0) {
        return "\"period\", \"chirptime_s\" and \"sounder\" must come with \"matched\": true, and "
               "only then";
    }
    if (m.contains("fine_sweep_start_s") && !m.contains("fine_sigma_us")) {
        return "\"fine_sweep_start_s\" without \"fine_sigma_us\"";
    }
    return "";
}

}  // namespace

std::optional<CollectedMessage> CheckMessage(std::string_view topic, std::string_view payload,
                                             std::size_t maxBytes, std::string& reason) {
    // Size is checked before anything is parsed, so an oversized payload costs no JSON work.
    if (payload.size() > maxBytes) {
        reason = "oversized: " + std::to_string(payload.size()) + " bytes, at most " +
                 std::to_string(maxBytes);
        return std::nullopt;
    }
    // orvane/v1/<station>/detection or .../status
    constexpr std::string_view kPrefix = "orvane/v1/";
    // For "orvane/v1/ST1/status", kPrefix.size() is 10 and the last slash is at 13, so station is
    // "ST1" and kind is "status". For "orvane/v1/status" the last slash is at 9, not past the
    // prefix, so station is empty and the topic is refused.
    const std::size_t slash = topic.rfind('/');
    const std::string_view station = topic.starts_with(kPrefix) && slash > kPrefix.size()
                                         ? topic.substr(kPrefix.size(), slash - kPrefix.size())
                                         : std::string_view();
    const std::string_view kind = topic.substr(slash + 1);
    // A deeper topic such as orvane/v1/a/b/status leaves "a/b" as station, and the slash refuses
    // it here.
    if (station.empty() || station.find_first_of("/+#") != std::string_view::npos ||
        (kind != "detection" && kind != "status")) {
        reason = "not a station's topic";
        return std::nullopt;
    }
    // With exceptions off, a parse error (bytes that are not UTF-8 included) gives a discarded
    // value instead of throwing.
    const Json message = Json::parse(payload, nullptr, false);
    if (message.is_discarded()) {
        reason = "malformed: not JSON (or not UTF-8)";
        return std::nullopt;
    }
    if (!message.is_object()) {
        reason = "malformed: not a JSON object";
        return std::nullopt;
    }
    CollectedMessage m;
    m.kind =
        kind == "detection" ? CollectedMessage::Kind::Detection : CollectedMessage::Kind::Status;
    const bool detection = m.kind == CollectedMessage::Kind::Detection;
    reason = CheckRules(message, detection ? DetectionRules() : StatusRules());
    if (reason.empty() && detection) {
        reason = CheckDetection(message);
    }
    // The prefix "invalid: " is added once here, to the reason from either CheckRules or
    // CheckDetection.
    if (!reason.empty()) {
        reason = "invalid: " + reason;
        return std::nullopt;
    }
    m.station = message["station"].get<std::string>();
    // Compared only after the rules passed, so "station" is a string of the allowed form. A
    // payload naming another station than its topic is refused.
    if (m.station != station) {
        reason = "wrong station: \"" + m.station + "\" on the topic of " + std::string(station);
        return std::nullopt;
    }
    m.key = message["key"].get<std::string>();
    // Example: time "07:45:12" gives "07", joined to the date with a "T". The time rule makes the
    // first two characters the hour.
    m.hour =
        message["date"].get<std::string>() + "T" + message["time"].get<std::string>().substr(0, 2);
    // The payload is kept as received, not serialised again, so the stored message is byte for
    // byte what came in.
    m.payload = payload;
    m.rxKhz = message["rx_khz"].get<double>();
    if (detection) {
        m.levelDb = message["level_db"].get<double>();
        m.matched = message["matched"].get<bool>();
        if (m.matched) {
            // Read only when matched, where CheckDetection made all three present and the Period
            // rule made period an integer of at least 1.
            m.period = message["period"].get<int>();
            m.chirptimeS = message["chirptime_s"].get<double>();
            m.sounder = message["sounder"].get<std::string>();
            // std::round goes to the nearest whole second, so the delay lies within ±500 ms.
            // Chirptime 12.034 gives about 34 ms; 12.6 rounds to 13 and gives -400 ms.
            const double fraction = m.chirptimeS - std::round(m.chirptimeS);
            m.pathDelayMs = fraction * 1000;
        }
    }
    return m;
}

}  // namespace orvane
