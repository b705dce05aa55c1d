#include "chirpdata/sounders_file.h"

#include <charconv>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvane {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

void skipBlanks(std::string_view& rest) {
    std::size_t n = 0;
    while (n < rest.size() && isBlank(rest[n])) {
        ++n;
    }
    rest.remove_prefix(n);
}

// Reads one number of type T at the start of `rest` (after white space) and the position after
// it. The number must start with a sign, a digit or (for a fraction) a point, and end at white
// space.
template <typename T>
std::optional<T> readNumber(std::string_view& rest) {
    skipBlanks(rest);
    const char* first = rest.data();
    const char* const last = rest.data() + rest.size();
    const bool plus = first != last && *first == '+';
    const char* body = first + (first != last && (*first == '+' || *first == '-'));
    if (body == last || !(isDigit(*body) || (!std::is_integral_v<T> && *body == '.'))) {
        return std::nullopt;
    }
    T value{};
    const auto [end, error] = std::from_chars(first + plus, last, value);
    if (error != std::errc() || end == last || !isBlank(*end)) {
        return std::nullopt;
    }
    rest.remove_prefix(end - first);
    return value;
}

std::optional<ChirpDBEntry> parseLine(std::string_view line) {
    const std::optional<int> period = readNumber<int>(line);
    if (!period) {
        return std::nullopt;
    }
    const std::optional<float> chirptime = readNumber<float>(line);
    if (!chirptime) {
        return std::nullopt;
    }
    const std::optional<float> aux1 = readNumber<float>(line);
    if (!aux1) {
        return std::nullopt;
    }
    const std::optional<float> aux2 = readNumber<float>(line);
    if (!aux2) {
        return std::nullopt;
    }
    skipBlanks(line);
    if (line.empty() || line.size() > kMaxName) {
        return std::nullopt;
    }
    return ChirpDBEntry{*period, *chirptime, std::string(line), *aux1, *aux2};
}

}  // namespace

std::vector<ChirpDBEntry> ParseSounders(std::string_view text) {
    std::vector<ChirpDBEntry> entries;
    entries.reserve(20);
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        const bool ended = feed != std::string_view::npos;
        std::string_view line = text.substr(0, feed);
        text.remove_prefix(ended ? feed + 1 : text.size());
        // A carriage return before the line feed belongs to the line end; so does one left at
        // the very end of the file by a line end cut short.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() > (ended ? kMaxLine : kMaxLine - 1) || line.empty() || line[0] == ';') {
            continue;
        }
        if (std::optional<ChirpDBEntry> entry = parseLine(line)) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

}  // namespace orvane
