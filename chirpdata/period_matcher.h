#pragma once

#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chirpdata/statistics_entry.h"
#include "dsp/clock_time.h"
#include "dsp/detection.h"
#include "timeref/time_of_day.h"

namespace orvane {

// Turns time-stamped detections into sounder identifications.
//
// A sounder sweeps at a fixed period of whole seconds, always at the same offset in it, its
// chirptime: the remainder of the sweep start (ms of day) divided by period x 1000. Taken from
// the time of day, it is measured from the current UTC midnight, so for a period that does not
// divide the day it moves at midnight.
//
// MatchDetection counts a detection for the first statistics entry whose mean chirptime lies
// within 10 ms of the detection's (a plain difference, no wrap at the period's end), or else
// finds in a 30-minute history the newest detection exactly one configured period earlier,
// within 10 ms, trying the smallest period first; that creates an entry, which absorbs every
// entry of a multiple of its period with the same chirptime (a sounder first seen across a
// missed sweep). A new entry's chirptime is the mean of its two sweeps' chirptimes, taken round the
// period's end (299,997 and 5 ms at 300 s give 1 ms). Also keeps the set of periods to search for,
// the station ID and when the statistics began. One object for the whole run, used on the GUI
// thread only.
class ChirpData {
  public:
    struct ChirpHistRec {
        double detectTime = 0;  // ms of day
        double sweepStart = 0;  // ms of day
    };

    static constexpr double kMatchWindow = 10.0;       // ms either side, inclusive
    static constexpr double kHistorySpan = 1800000.0;  // ms a record is kept, at least
    static constexpr double kDay = kMsPerDay;
    static constexpr std::size_t kMaxStationID = 19;  // characters

    // Reserves room for 50 entries, clears the change flags and takes the start time from the
    // computer's UTC clock.
    void Init();

    // Matches a detection: `detectTime` as the detector reported it, `detection.Time` already
    // moved back to the sweep start (ms of day). On a match returns true with the period (s)
    // and this detection's own chirptime (ms); otherwise returns false and leaves both alone.
    // Either way the detection joins the history, and the oldest record leaves it if it is
    // more than 30 minutes older: one record per call. Times outside the day [0, 86,400,000)
    // (NaN included) are refused: false, and the history is not touched.
    bool MatchDetection(double detectTime, const ChirpDetect& detection, int& period,
                        double& chirptime);

    // The periods to search for, s. Periods of 0 or below are never added. The set only steers
    // the history search: entries of a removed period go on counting.
    void AddPeriod(int period);
    void RemovePeriod(int period);
    int PeriodCount() const { return static_cast<int>(periods_.size()); }
    std::vector<int> GetPeriods() const;  // ascending

    // A text longer than 19 characters is cut to its first 19; a character is a UTF-8
    // sequence (a byte that is not valid UTF-8 counts as one), never split.
    void SetStationID(std::string_view text);
    const std::string& GetStationID() const { return stationID_; }

    // The statistics table, in creation order (an entry that absorbed others comes last).
    int StatCount() const { return static_cast<int>(stats_.size()); }
    // Copies entry `index` to `entry`; does nothing when there is no such entry.
    void GetStatEntry(unsigned index, DevizEtatEntry& entry) const;
    // Take-and-clear: some entry was created, updated or removed; some entry was removed;
    // entry `index` was created or updated (false when there is no such entry).
    bool TakeStatsChanged();
    bool TakeRowsRemoved();
    bool TakeEntryChanged(unsigned index);
    void GetStartTime(UtcStamp& stamp) const { stamp = startTime_; }
    // Empties the table, clears the flags and restarts the start time; history and periods stay.
    void ClearStats();

    // Newest first; for inspection.
    const std::deque<ChirpHistRec>& GetHistory() const { return history_; }

  private:
    void AddStatEntry(int period, const ChirpHistRec& cur, const ChirpHistRec& older);

    std::deque<ChirpHistRec> history_;  // newest at the front
    std::set<int> periods_;
    std::vector<DevizEtatEntry> stats_;
    bool statsChanged_ = false;
    bool rowsRemoved_ = false;
    UtcStamp startTime_;
    std::string stationID_;
};

}  // namespace orvane
