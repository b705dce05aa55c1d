#include "network/detection_json.h"

#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <system_error>

#include "station/fine_time_json.h"
#include "station/number_format.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// The number the detect log shows as `text`: the value rounded to the log's digits, so that a
// reader of the JSON gets the log's numbers. nlohmann writes it in its shortest exact form
// ("43230120.5" for the log's "43230120.5000"); a value that is no number is written as null.
Json LogNumber(const std::string& text, double value) {
    double shown = value;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), shown, std::chars_format::fixed);
    return error == std::errc() && end == text.data() + text.size() ? Json(shown) : Json(value);
}

// The length of the valid UTF-8 sequence at the start of `s`, or 0 if there is none.
std::size_t Utf8Length(std::string_view s) {
    const auto lead = static_cast<unsigned char>(s[0]);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1Fu, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0Fu, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07u, lowest = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (next & 0x3Fu);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < lowest || code > 0x10FFFF || surrogate ? 0 : length;
}

}  // namespace

std::string Utf8OrLatin1(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        if (const std::size_t length = Utf8Length(bytes); length > 0) {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        } else {
            const auto latin1 = static_cast<unsigned char>(bytes[0]);
            text += static_cast<char>(0xC0 | latin1 >> 6);
            text += static_cast<char>(0x80 | (latin1 & 0x3F));
            bytes.remove_prefix(1);
        }
    }
    return text;
}

std::string DetectionJson(const DetectionLine& d) {
    Json object;
    object["time"] = Utf8OrLatin1(d.text.substr(0, 8));
    object["detect_ms"] = LogNumber(FormatFloat("0.0000", d.detectTime), d.detectTime);
    object["sweep_start_s"] =
        LogNumber(FormatFloat("0.0000", d.sweepStart * 0.001), d.sweepStart * 0.001);
    object["level"] = LogNumber(FormatGeneral(d.level, 9), d.level);
    object["level_db"] = LogNumber(FormatFloat("0.0", d.levelDb), d.levelDb);
    object["matched"] = d.matched;
    if (d.matched) {
        object["period"] = d.period;
        object["chirptime_s"] =
            LogNumber(FormatFloat("0.0000", d.chirptime * 0.001), d.chirptime * 0.001);
        object["sounder"] = Utf8OrLatin1(d.sounder);
    }
    object["line"] = Utf8OrLatin1(d.text);
    if (d.fine) {
        AddFineTimeFields(object, *d.fine);
    }
    // Every string is valid UTF-8 by now; should one not be, it is mended, never thrown for.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orvane
