#include "tools/analyze/detection_json.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "station/number_format.h"

namespace orvane {
namespace {

// A JSON number written with exactly the text it was given. nlohmann writes a double as its
// shortest round-trip text ("30000.125" for the detect log's "30000.1250"), so the analyzer's
// numbers are held as their text; the serializer's float writer is specialised below to copy
// it. A plain pointer and length, since nlohmann keeps numbers in a union; the text must
// outlive the document.
struct NumberText {
    NumberText() = default;
    explicit NumberText(double) : text("0"), size(1) {}  // nlohmann's default value
    explicit NumberText(const std::string& formatted)
        : text(formatted.data()), size(formatted.size()) {}
    const char* text;
    std::size_t size;
};

using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, NumberText>;

}  // namespace
}  // namespace orvane

template <>
void nlohmann::detail::serializer<orvane::Json>::dump_float(orvane::NumberText number) {
    o->write_characters(number.text, number.size);
}

namespace orvane {
namespace {

// How nlohmann makes a Json value of a NumberText.
void to_json(Json& json, const NumberText& number) {
    json = Json(Json::value_t::number_float);
    *json.get_ptr<Json::number_float_t*>() = number;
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
    // The number texts live until the document is written.
    const std::string detectMs = FormatFloat("0.0000", d.detectTime);
    const std::string sweepStart = FormatFloat("0.0000", d.sweepStart * 0.001);
    const std::string level = FormatGeneral(d.level, 9);
    const std::string levelDb = FormatFloat("0.0", d.levelDb);
    const std::string chirptime = FormatFloat("0.0000", d.chirptime * 0.001);

    Json object;
    object["time"] = Utf8OrLatin1(d.text.substr(0, 8));
    object["detect_ms"] = NumberText(detectMs);
    object["sweep_start_s"] = NumberText(sweepStart);
    object["level"] = NumberText(level);
    object["level_db"] = NumberText(levelDb);
    object["matched"] = d.matched;
    if (d.matched) {
        object["period"] = d.period;
        object["chirptime_s"] = NumberText(chirptime);
        object["sounder"] = Utf8OrLatin1(d.sounder);
    }
    object["line"] = Utf8OrLatin1(d.text);
    // Every string is valid UTF-8 by now; should one not be, it is mended, never thrown for.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orvane
