#include "chirpdata/sounder_database.h"

#include <cmath>
#include <cstdio>

#include "platform/unique_file.h"

namespace orvane {

bool ChirpDB::Load(const std::string& path) {
    entries_.clear();
    const platform::UniqueFile file = platform::UniqueFile::Open(path, "rb");
    if (!file) {
        return false;
    }
    std::string text;
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file.Get())) > 0) {
        text.append(block, got);
    }
    // A folder, or a read error part way: as if there were no file.
    if (std::ferror(file.Get())) {
        return false;
    }
    LoadText(text);
    return true;
}

void ChirpDB::LoadText(std::string_view text) {
    entries_ = ParseSounders(text);
}

std::string ChirpDB::Lookup(int period, float chirptime) const {
    if (period == kNavyPeriod) {
        return "US Navy";
    }
    const int half = period / 2;
    for (const ChirpDBEntry& entry : entries_) {
        if (entry.period != period) {
            continue;
        }
        float d = chirptime - entry.chirptime;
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
