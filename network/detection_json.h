#pragma once

#include <string>
#include <string_view>

#include "station/buffer_update.h"

namespace orvane {

// One detection as a line of orvane-analyze's JSON Lines output (--json), without the line end:
//   {"time":"12:00:30","detect_ms":43230123.4567,"sweep_start_s":43160.1235,
//    "level":0.0123456789,"level_db":44.7,"matched":true,"period":300,
//    "chirptime_s":160.1235,"sounder":"Inskip UK","line":"12:00:30  43160.1235 ..."}
// with "period", "chirptime_s" and "sounder" only when matched, and after "line" the fine
// path's fields (station/fine_time_json.h) only when the detection carries a fine time. Numbers are
// the detect log's numbers (ms and s to 4 decimals, dB to 1, the level to 9 significant digits),
// written in their shortest exact form, so trailing zeros are left out. Text is UTF-8: bytes that
// are not (a sounder name in Latin-1) are taken as Latin-1 characters.
std::string DetectionJson(const DetectionLine& detection);

// `bytes` as valid UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF):
// valid sequences are kept, and every other byte is taken as the Latin-1 character it would be.
std::string Utf8OrLatin1(std::string_view bytes);

}  // namespace orvane
