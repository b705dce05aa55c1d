#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// One known sounder, as a line of Sounders.txt gives it.
struct ChirpDBEntry {
    int period = 0;       // repetition period, s
    float chirptime = 0;  // sweep start offset within the period, s
    std::string name;     // 1 to 38 bytes, exactly as in the file
    float aux1 = 0;       // third number of the line; kept, used by nothing
    float aux2 = 0;       // fourth number of the line; kept, used by nothing
};

// Longest line before its line end, and longest name, in bytes.
inline constexpr std::size_t kMaxLine = 80;
inline constexpr std::size_t kMaxName = 38;

// Reads the text of Sounders.txt; the entries of the accepted lines, in file order.
//
// Lines end with a line feed, optionally preceded by a carriage return. A line whose very first
// character is ';' is a comment. Any other line holds, separated by blanks or tabs (white space
// before the first item is allowed):
//   period     a decimal integer, s
//   chirptime  a decimal number, s (a sign, a fraction and an exponent allowed)
//   aux1 aux2  two more decimal numbers
//   name       the rest of the line after the white space that follows aux2, unchanged
//              (inner and trailing blanks included), 1 to kMaxName bytes
// e.g. "300 78 0 0 Inskip UK". Every number must end at white space ("300.5" or "300x" as a
// period spoils the line); "inf", "nan", hexadecimal and numbers beyond float's range are
// malformed. A line that does not hold all five items is skipped without a word, as is a line
// longer than kMaxLine bytes before its line end (kMaxLine - 1 for a last line without one);
// reading goes on with the next line. Names are bytes: no encoding is assumed.
std::vector<ChirpDBEntry> ParseSounders(std::string_view text);

}  // namespace orvane
