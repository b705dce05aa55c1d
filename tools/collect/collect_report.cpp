/*
 * Turns the store's matched detections into a report: one grouped query, two columns reshaped,
 * then either CSV with a header line or a table padded to each column's widest cell.
 */
#include "tools/collect/collect_report.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "station/number_format.h"

namespace orvane {
namespace {

constexpr const char* kQuery =
    "SELECT station, hour, sounder, period, count(*), avg(path_delay_ms) FROM detections"
    " WHERE matched = 1 GROUP BY station, hour, sounder, period"
    " ORDER BY station, hour, sounder, period";

constexpr std::array<const char*, 6> kHeads = {"station",  "hour_utc",   "sounder",
                                               "period_s", "detections", "mean_delay_ms"};

// A CSV field, quoted when it has to be.
std::string Csv(const std::string& text) {
    // A field with a comma, quote or newline is quoted with its quotes doubled: a"b becomes
    // "a""b".
    if (text.find_first_of(",\"\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

}  // namespace

std::string CollectReport(MessageStore& store, bool csv, std::string& error) {
    MessageStore::Rows rows = store.Select(kQuery);
    // An empty result with no store error is a report of headers only.
    if (rows.empty() && !store.Error().empty()) {
        error = store.Error();
        return "";
    }
    for (auto& row : rows) {
        // The hour column keeps its first ten characters and the two from position 11, then ":00";
        // the mean delay is rewritten with the pattern "0.00".
        row[1] = row[1].substr(0, 10) + " " + row[1].substr(11, 2) + ":00";
        row[5] = FormatFloat("0.00", std::strtod(row[5].c_str(), nullptr));
    }
    std::string text;
    if (csv) {
        for (std::size_t c = 0; c < kHeads.size(); ++c) {
            text += std::string(c > 0 ? "," : "") + kHeads[c];
        }
        text += '\n';
        for (const auto& row : rows) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                text += (c > 0 ? "," : "") + Csv(row[c]);
            }
            text += '\n';
        }
        return text;
    }
    // Each width starts at its header's length and grows to the widest cell in that column.
    std::array<std::size_t, kHeads.size()> widths{};
    for (std::size_t c = 0; c < kHeads.size(); ++c) {
        widths[c] = std::string(kHeads[c]).size();
        for (const auto& row : rows) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    auto line = [&](auto cell) {
        std::string out;
        for (std::size_t c = 0; c < kHeads.size(); ++c) {
            std::string value = cell(c);
            // Padding brings each cell to its column's width; cells are parted by two spaces, and
            // trailing spaces are trimmed below.
            const std::string pad(widths[c] - value.size(), ' ');
            // Numbers to the right, text to the left.
            out += (c >= 3 ? pad + value : value + pad) + (c + 1 < kHeads.size() ? "  " : "");
        }
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
        return out + '\n';
    };
    text += line([&](std::size_t c) { return std::string(kHeads[c]); });
    for (const auto& row : rows) {
        text += line([&](std::size_t c) { return row[c]; });
    }
    return text;
}

}  // namespace orvane
