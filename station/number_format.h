#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Numbers shown in windows and written to files.
//
// A display pattern is text in which, outside single quotes:
//   '0'  is a digit always shown; those before the decimal separator are the integer digits,
//        those after it the decimals;
//   '.'  (the first one) is the decimal separator, shown where it stands;
//   '\'' starts and ends literal text; the quotes themselves are not shown;
//   any other character is copied as it is ("0.000 kHz", "00':'", "  00000.0000").
//
// The value is rounded to as many decimals as the pattern shows, exactly as the C library's
// printf rounds: from the exact binary value, ties to even (0.125 in "0.00" gives "0.12").
// Integer digits beyond the pattern's are all shown, at its first integer digit ("00':'" with
// 123 gives "123:"); with no integer digit in the pattern the integer part is shown only when
// it is not zero (".00" with 0.5 gives ".50"), and a pattern without any digit shows at least
// one. A negative value gets its minus sign right before its first digit, after any literal
// text that leads ("  00.0" with -5.25 gives "  -05.2"); a value that rounds to zero shows no
// sign. Infinities and NaNs show "INF", "-INF" or "NAN" in place of the number, between the
// pattern's leading and trailing literal text.
//
// The result never depends on the process's locale (Qt sets LC_NUMERIC from the desktop).
std::string FormatFloat(std::string_view pattern, double value);

// Appends what FormatFloat gives to `out`; building a line piece by piece then allocates at
// most as the line grows.
void AppendFloat(std::string& out, std::string_view pattern, double value);

// The C library's "%.*g": `precision` significant digits (below 1 counts as 1, above 1000 as
// 1000), trailing zeros and a trailing decimal point dropped, exponent notation when the decimal
// exponent is below -4 or not below the precision. FormatGeneral(7.5, 8) is "7.5",
// FormatGeneral(0.123456789, 8) "0.12345679"; with precision 15 it is the shortest text of up
// to 15 significant digits ("0" for zero).
std::string FormatGeneral(double value, int precision);

// The C library's "%#.*g": as FormatGeneral, but trailing zeros and the decimal point are kept.
// FormatGeneralAlternate(7.5, 8) is "7.5000000", of 0 "0.0000000".
std::string FormatGeneralAlternate(double value, int precision);

}  // namespace orvane
