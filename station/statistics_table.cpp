/*
 * Keeps the statistics grid's cell texts in step with ChirpData by taking its change flags, and
 * builds the statistics file from them with CR LF line ends. RowFor turns one entry into a row.
 * TableText puts a heading of station, start and end stamps, GPS clock and frequency before the
 * rows.
 */
#include "station/statistics_table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/unique_file.h"
#include "station/detect_log.h"
#include "station/number_format.h"

namespace orvane {

namespace {

std::string HourMinute(double ms) {
    std::string text;
    // Two-digit hours with a colon, then two-digit minutes: 9 and 5 give "09:05".
    AppendFloat(text, "00':'", HoursOf(ms));
    AppendFloat(text, "00", MinutesOf(ms));
    return text;
}

}  // namespace

StatsTable::Row StatsTable::RowFor(const DevizEtatEntry& e) {
    // The chirptime is held in ms and shown in seconds with five decimals: 78002 gives "78.00200".
    return {std::to_string(e.period), FormatFloat("0.00000", e.chirptime * 0.001),
            HourMinute(e.first), HourMinute(e.last), std::to_string(e.count)};
}

void StatsTable::UpdateTable(ChirpData& data) {
    if (!data.TakeStatsChanged()) {
        return;
    }
    // The grid keeps at least its one empty data row.
    rows_.resize(std::max(data.StatCount(), 1));
    // After a merge any index may hold another entry, so every row is rewritten; the short-circuit
    // then leaves the per-entry flags untaken.
    const bool rewriteAll = data.TakeRowsRemoved();
    for (int i = 0; i < data.StatCount(); ++i) {
        if (rewriteAll || data.TakeEntryChanged(static_cast<unsigned>(i))) {
            DevizEtatEntry entry;
            data.GetStatEntry(static_cast<unsigned>(i), entry);
            rows_[i] = RowFor(entry);
        }
    }
}

void StatsTable::ClearTable(ChirpData& data) {
    data.ClearStats();
    rows_.assign(1, Row{});
}

std::string StatsTable::TableText(const ChirpData& data, const UtcStamp& now, int hours,
                                  int minutes, int seconds, double rxKhz) const {
    UtcStamp start;
    data.GetStartTime(start);
    char clock[32];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", hours, minutes, seconds);
    std::string text = "Chirp Beacons " + data.GetStationID() + " Statistics\r\n";
    text += "Start (computer clock UTC): " + DetectLog::StampText(start) + "\r\n";
    text += "End (computer clock UTC): " + DetectLog::StampText(now) + "\r\n";
    text += "End (GPS clock UTC): " + std::string(clock) + "\r\n";
    // Eight significant digits with trailing zeros kept: 7.5 gives "7.5000000".
    text += "Frequency " + FormatGeneralAlternate(rxKhz, 8) + " kHz\r\n";
    for (const Row& row : rows_) {
        text += row[0] + "  " + row[1] + "  " + row[2] + "  " + row[3] + "  " + row[4] + "\r\n";
    }
    return text;
}

std::string StatsTable::SaveTable(const std::string& path, const ChirpData& data,
                                  const UtcStamp& now, int hours, int minutes, int seconds,
                                  double rxKhz) const {
    // Binary mode writes the CR LF endings unchanged.
    platform::UniqueFile file = platform::UniqueFile::Open(path, "wb");
    if (!file) {
        return "Cannot write statistics file " + path + ": " + std::strerror(errno);
    }
    const std::string text = TableText(data, now, hours, minutes, seconds, rxKhz);
    // Cleared so a stale errno is not reported; a failure that sets none reports "write error".
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), file.Get()) == text.size();
    // Buffered bytes may only be written at close, so its result is checked too.
    const bool closed = file.Close() == 0;
    if (!written || !closed) {
        return "Cannot write statistics file " + path + ": " +
               (errno != 0 ? std::strerror(errno) : "write error");
    }
    return "";
}

}  // namespace orvane
