/*
 * Loads the table of known sounders and names a sounder by its period and chirptime. Load reads
 * the file under a size limit and passes the text to LoadText, which replaces the table with the
 * parsed entries. Lookup then scans the table in file order.
 */
#include "chirpdata/sounder_database.h"

#include <cmath>

#include "platform/text_file.h"

namespace orvane {

bool ChirpDB::Load(const std::string& path, std::string* why) {
    // The table is emptied first, so a failed read leaves it empty rather than stale.
    entries_.clear();
    std::string text;
    std::string reason;
    const platform::FileRead read = platform::ReadRegularFile(path, kMaxFileBytes, text, reason);
    if (why != nullptr) {
        *why = reason;
    }
    if (read != platform::FileRead::kRead) {
        return false;
    }
    LoadText(text);
    return true;
}

void ChirpDB::LoadText(std::string_view text) {
    entries_ = ParseSounders(text);
}

std::string ChirpDB::Lookup(int period, float chirptime) const {
    // This check runs before the scan, so a 720 s line in the file is never consulted.
    if (period == kNavyPeriod) {
        return "US Navy";
    }
    const int half = period / 2;
    for (const ChirpDBEntry& entry : entries_) {
        if (entry.period != period) {
            continue;
        }
        float d = chirptime - entry.chirptime;
        // The difference is folded by one period when it passes half of it: at 900 s, 0.3 against
        // 899.5 gives -899.2, which becomes 0.8.
        if (d < -half) {
            d += period;
        } else if (d > half) {
            d -= period;
        }
        if (std::fabs(d) <= kTolerance) {
            return entry.name;
        }
    }
    return "Unknown";
}

}  // namespace orvane
