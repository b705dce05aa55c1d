// Any bytes as Sounders.txt: the parser must neither crash nor accept what the format refuses,
// and every entry it accepts must be found again by its own period and chirptime.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "chirpdata/sounder_database.h"
#include "chirpdata/sounders_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    orvane::ChirpDB db;
    db.LoadText(text);
    for (const orvane::ChirpDBEntry& e : db.GetEntries()) {
        const std::string_view name = e.name;
        if (name.empty() || name.size() > orvane::kMaxName || name.find('\n') != name.npos ||
            name.front() == ' ' || name.front() == '\t') {
            __builtin_trap();
        }
        if (e.period <= 0) {
            continue;  // the lookup's wrap round the period means nothing there
        }
        const std::string found = db.Lookup(e.period, e.chirptime);
        bool known = e.period == orvane::ChirpDB::kNavyPeriod && found == "US Navy";
        for (const orvane::ChirpDBEntry& other : db.GetEntries()) {
            known = known || (other.period == e.period && other.name == found);
        }
        if (!known) {
            __builtin_trap();
        }
    }
    return 0;
}
