/*
 * Tests StatsTable, which UpdateTable fills with one row per period from ChirpData. Each row holds
 * the period, the chirptime with five decimals, the first and last heard times as HH:MM, and the
 * count. TableText and SaveTable write a header with the station ID, the start and end stamps, the
 * GPS clock and the frequency, followed by the rows. SaveTable returns error text, or empty on
 * success.
 */
#include "station/statistics_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "station/detect_log.h"
#include "tests/support/temp_dir.h"

namespace orvane {
namespace {

using orvane::testing::ReadText;
using orvane::testing::TempDir;

// In the end line this prints as 04/12/2026 00:12:30.
const UtcStamp kNow{2026, 12, 4, 0, 12, 30};

// Sweeps `period` apart from sweep start `sweep` (ms of day), each detected 50 s later.
void Hear(ChirpData& data, int period, double sweep, int times = 2) {
    for (int n = 0; n < times; ++n) {
        ChirpDetect d;
        // Wraps each sweep into the day's 86400000 ms.
        d.Time = std::fmod(sweep + n * period * 1000.0, 86400000.0);
        int p = 0;
        double c = 0;
        // Each detection comes 50 s after its sweep, also wrapped; the matched period and
        // chirptime go unused.
        data.MatchDetection(std::fmod(d.Time + 50000, 86400000.0), d, p, c);
    }
}

TEST(StatsTable, RowsFollowTheEntriesAndTheFileTheRows) {
    ChirpData data;
    data.Init();
    data.AddPeriod(300);
    data.AddPeriod(900);
    data.SetStationID("G4XYZ");
    StatsTable table;
    // Heard at 23:57:08 and 00:02:08: first before midnight, last after.
    Hear(data, 300, 86400000.0 - 300000.0 + 78000.0);
    // The first sweep is at 09:05:25 and is heard at 09:06:15. The third is heard at 09:36:15.
    // Since 32400 s is a multiple of 900, the chirptime is 325.
    Hear(data, 900, 9 * 3600000.0 + 325000.0, 3);
    table.UpdateTable(data);
    ASSERT_EQ(table.Rows().size(), 2u);
    EXPECT_EQ(table.Rows()[1], (StatsTable::Row{"900", "325.00000", "09:06", "09:36", "3"}));

    TempDir dir;
    ASSERT_EQ(table.SaveTable(dir.File("stats.txt"), data, kNow, 0, 12, 31, 7.5), "");
    UtcStamp start;
    data.GetStartTime(start);
    const std::string text = ReadText(dir.File("stats.txt"));
    const std::string header = "Chirp Beacons G4XYZ Statistics\r\nStart (computer clock UTC): " +
                               DetectLog::StampText(start) + "\r\n";
    EXPECT_EQ(text, header +
                        "End (computer clock UTC): 04/12/2026 00:12:30\r\n"
                        "End (GPS clock UTC): 00:12:31\r\n"
                        "Frequency 7.5000000 kHz\r\n"
                        "300  78.00000  23:57  00:02  2\r\n"
                        "900  325.00000  09:06  09:36  3\r\n");
}

TEST(StatsTable, AnEmptyTableSavesOneRowOfBlanks) {
    ChirpData data;
    data.Init();
    StatsTable table;
    data.AddPeriod(300);
    Hear(data, 300, 3600000.0);
    table.UpdateTable(data);
    ASSERT_EQ(table.Rows().size(), 1u);
    table.ClearTable(data);
    // Clearing leaves one row of empty fields.
    ASSERT_EQ(table.Rows().size(), 1u);
    const std::string text = table.TableText(data, kNow, 1, 2, 3, 0);
    // An empty station ID leaves two spaces in the title.
    EXPECT_NE(text.find("Chirp Beacons  Statistics\r\n"), std::string::npos);
    // Five empty fields joined by two spaces give eight spaces.
    EXPECT_NE(text.find("Frequency 0.0000000 kHz\r\n        \r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 12), "\r\n        \r\n");
}

TEST(StatsTable, UnwritableFileIsReported) {
    ChirpData data;
    data.Init();
    StatsTable table;
    const std::string error = table.SaveTable("/nonexistent/stats.txt", data, kNow, 0, 0, 0, 0);
    EXPECT_NE(error.find("/nonexistent/stats.txt"), std::string::npos);
}

}  // namespace
}  // namespace orvane
