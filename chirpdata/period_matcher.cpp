/*
 * Recognises sounders by the regular repeat of their sweep starts, in milliseconds of the day.
 * MatchDetection first compares the sweep's phase with each known entry. If none fits, it looks in
 * a short history for a sweep exactly one configured period earlier and builds a new entry through
 * AddStatEntry, which absorbs entries whose periods are multiples of the new one. Change flags set
 * there are read and cleared by the Take functions.
 */
#include "chirpdata/period_matcher.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace orvane {
namespace {

bool isTimeOfDay(double ms) {
    // Every comparison with NaN is false.
    return ms >= 0 && ms < ChirpData::kDay;  // false for NaN
}

// Bytes in the character at `at`: a whole UTF-8 sequence, or a lone byte that is not one.
std::size_t characterLength(std::string_view text, std::size_t at) {
    // Length from the lead byte. Continuation bytes and bytes of 0xF8 and above count as one: C3
    // A9 gives 2.
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xF8   ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 1;
    // A sequence cut short by the end of the text counts as one byte.
    if (at + length > text.size()) {
        return 1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return length;
}

}  // namespace

void ChirpData::Init() {
    stats_.reserve(50);
    statsChanged_ = false;
    rowsRemoved_ = false;
    GetUtcStamp(startTime_);
}

bool ChirpData::MatchDetection(double detectTime, const ChirpDetect& detection, int& period,
                               double& chirptime) {
    const double s = detection.Time;
    // A record outside the day could never age out of the history.
    if (!isTimeOfDay(s) || !isTimeOfDay(detectTime)) {
        return false;
    }
    bool matched = false;
    for (DevizEtatEntry& e : stats_) {
        // The sweep's phase within the entry's period: 300005 ms with a 300 s period gives 5 ms.
        const double c = std::fmod(s, e.period * 1000.0);
        if (std::fabs(c - e.chirptime) <= kMatchWindow) {
            // A running mean of the phase, weighted by the number of sweeps already counted.
            e.chirptime = (e.count * e.chirptime + c) / (e.count + 1);
            ++e.count;
            e.last = detectTime;
            e.changed = true;
            statsChanged_ = true;
            period = e.period;
            chirptime = c;
            matched = true;
            break;
        }
    }
    const ChirpHistRec current{detectTime, s};
    for (auto p = periods_.begin(); !matched && p != periods_.end(); ++p) {
        const double periodMs = *p * 1000.0;
        // Wraps past midnight: s = 1000 ms with a 300 s period gives a target of 1000 - 300000 +
        // kDay.
        double target = s - periodMs;
        if (target < 0) {
            target += kDay;
        }
        const auto older = std::find_if(history_.begin(), history_.end(), [&](const auto& r) {
            return std::fabs(r.sweepStart - target) <= kMatchWindow;
        });
        if (older != history_.end()) {
            period = *p;
            chirptime = std::fmod(s, periodMs);
            AddStatEntry(*p, current, *older);
            matched = true;
        }
    }
    // Only the oldest record, at the back, can go, and only when it is more than kHistorySpan old
    // measured round midnight. At most one record leaves per call.
    if (!history_.empty()) {
        double age = s - history_.back().sweepStart;
        if (age < 0) {
            age += kDay;
        }
        if (age > kHistorySpan) {
            history_.pop_back();
        }
    }
    // Added after the search, so a sweep cannot match itself.
    history_.push_front(current);
    return matched;
}

void ChirpData::AddStatEntry(int period, const ChirpHistRec& cur, const ChirpHistRec& older) {
    const double periodMs = period * 1000.0;
    const double c0 = std::fmod(cur.sweepStart, periodMs);
    DevizEtatEntry n{period, c0, older.detectTime, cur.detectTime, 1, true};
    bool merged = false;
    for (std::size_t i = 0; i < stats_.size();) {
        const DevizEtatEntry& e = stats_[i];
        const double h = std::fmod(e.chirptime, periodMs);
        // An entry is absorbed when its period is a multiple of the new one and its phase falls
        // within the window: a 600 s entry at 305000 ms has phase 5000 ms in 300 s.
        if (e.period % period != 0 || std::fabs(h - c0) > kMatchWindow) {
            ++i;
            continue;
        }
        merged = true;
        // Weighted by the counts of both.
        n.chirptime = (n.count * n.chirptime + e.count * h) / (n.count + e.count);
        n.count += e.count;
        if (IsLaterOnDay(e.first, n.first)) {
            n.first = e.first;
        }
        stats_.erase(stats_.begin() + static_cast<std::ptrdiff_t>(i));
        statsChanged_ = true;
        rowsRemoved_ = true;
        // The erase shifts the vector, so the scan starts over.
        i = 0;
    }
    if (!merged) {
        // The two sweeps may lie either side of the period's end (299,997 and 5 ms at 300 s):
        // their mean is taken round the period, 1 ms there, not half the period away.
        double c1 = std::fmod(older.sweepStart, periodMs);
        if (c1 - c0 > periodMs / 2) {
            c1 -= periodMs;
        } else if (c0 - c1 > periodMs / 2) {
            c1 += periodMs;
        }
        double mean = (c1 + c0) * 0.5;
        if (mean < 0) {
            mean += periodMs;
        } else if (mean >= periodMs) {
            mean -= periodMs;
        }
        n.chirptime = mean;
        // The new entry counts both sweeps, the current one and the older one.
        n.count = 2;
    }
    stats_.push_back(n);
    statsChanged_ = true;
}

void ChirpData::AddPeriod(int period) {
    // Non-positive periods are ignored. The set keeps each period once, in ascending order.
    if (period > 0) {
        periods_.insert(period);
    }
}

void ChirpData::RemovePeriod(int period) {
    periods_.erase(period);
}

std::vector<int> ChirpData::GetPeriods() const {
    return {periods_.begin(), periods_.end()};
}

void ChirpData::SetStationID(std::string_view text) {
    std::size_t end = 0;
    // Cuts the ID at kMaxStationID characters without splitting a valid UTF-8 sequence.
    for (std::size_t characters = 0; end < text.size() && characters < kMaxStationID;
         ++characters) {
        end += characterLength(text, end);
    }
    stationID_.assign(text.substr(0, end));
}

void ChirpData::GetStatEntry(unsigned index, DevizEtatEntry& entry) const {
    // An index out of range leaves `entry` as it was.
    if (index < stats_.size()) {
        entry = stats_[index];
    }
}

bool ChirpData::TakeStatsChanged() {
    // Returns the flag and clears it, so each change is reported once.
    return std::exchange(statsChanged_, false);
}

bool ChirpData::TakeRowsRemoved() {
    return std::exchange(rowsRemoved_, false);
}

bool ChirpData::TakeEntryChanged(unsigned index) {
    return index < stats_.size() && std::exchange(stats_[index].changed, false);
}

// Empties the entries and restarts the timestamp. The history and the periods are kept.
void ChirpData::ClearStats() {
    stats_.clear();
    statsChanged_ = false;
    rowsRemoved_ = false;
    GetUtcStamp(startTime_);
}

}  // namespace orvane
