#pragma once

#include <array>
#include <string>
#include <vector>

#include "chirpdata/period_matcher.h"
#include "timeref/time_of_day.h"

namespace orvane {

// The statistics table without its window: the cell texts of the grid, one row per statistics
// entry of ChirpData (row 0, the headings, is not held here), refreshed from ChirpData's change
// flags, and the statistics file.
class StatsTable {
  public:
    using Row = std::array<std::string, 5>;  // Period, Chirptime, First, Last, Count
    static constexpr std::array<const char*, 5> kHeadings = {"Period", "Chirptime", "First", "Last",
                                                             "Count"};

    StatsTable() : rows_(1) {}

    // Does nothing unless ChirpData changed. After a merge (rows removed) every row is
    // rewritten, otherwise only the rows of created or updated entries.
    void UpdateTable(ChirpData& data);
    // Clears ChirpData's statistics and leaves one empty row.
    void ClearTable(ChirpData& data);

    // The data rows, as the grid shows them; an empty table shows one empty row.
    const std::vector<Row>& Rows() const { return rows_; }
    static Row RowFor(const DevizEtatEntry& entry);

    // Writes the statistics file, replacing `path`; lines end in CR LF. `clock` is the
    // processor's hours, minutes and seconds. Returns an empty string, or a message naming the
    // file and the system's reason.
    std::string SaveTable(const std::string& path, const ChirpData& data, const UtcStamp& now,
                          int hours, int minutes, int seconds, double rxKhz) const;
    std::string TableText(const ChirpData& data, const UtcStamp& now, int hours, int minutes,
                          int seconds, double rxKhz) const;

  private:
    std::vector<Row> rows_;
};

}  // namespace orvane
