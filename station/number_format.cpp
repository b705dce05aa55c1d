/*
 * Turns doubles into text that does not depend on the locale. For a display pattern, shapeOf
 * counts its digit places. std::to_chars writes the magnitude in fixed form into a stack or heap
 * buffer, and appendFinite splits that text into integer and fraction digits. emit then walks the
 * pattern again to place the literals, the sign and the digits. A non-finite value skips the digit
 * work and gives emit only its special text; the two general forms also rest on std::to_chars.
 */
#include "station/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <memory>

namespace orvane {
namespace {

// The largest finite double has 309 integer digits.
constexpr std::size_t kMaxIntegerDigits = 309;
// Bounds the significant digits of both general forms, so their buffer of precision + 32
// characters stays bounded.
constexpr int kMaxPrecision = 1000;

// What a pattern asks for, found in one pass before any digit is placed.
struct PatternShape {
    std::size_t integerDigits = 0;  // '0's before the decimal separator
    int decimals = 0;               // '0's after it
    bool hasPoint = false;
};

PatternShape shapeOf(std::string_view pattern) {
    PatternShape shape;
    bool quoted = false;
    for (const char c : pattern) {
        // A quote toggles, so the second quote ends the literal. Every '.' sets hasPoint, but emit
        // takes only the first as the separator and copies any later one, so zeros after it still
        // count as decimals in both passes.
        if (c == '\'') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == '0') {
            if (shape.hasPoint) {
                ++shape.decimals;
            } else {
                ++shape.integerDigits;
            }
        } else if (c == '.') {
            shape.hasPoint = true;
        }
    }
    return shape;
}

// The text that takes the pattern's digit places. The integer digits are `padding` zeros
// followed by `integer`; the first `atAnchor` of them (and the sign) are shown at the anchor,
// the rest one per remaining integer '0'. `special` replaces all digits of a non-finite value.
struct Number {
    bool negative = false;
    std::size_t padding = 0;
    std::string_view integer;
    std::string_view fraction;
    std::string_view special;
    std::size_t atAnchor = 0;

    char IntegerDigit(std::size_t k) const {
        if (k < padding) {
            return '0';
        }
        return k - padding < integer.size() ? integer[k - padding] : '0';
    }
};

// The anchor is the first integer '0', else the decimal separator, else the end of the pattern.
void emit(std::string& out, std::string_view pattern, const Number& number) {
    const bool digits = number.special.empty();
    bool quoted = false;
    bool pointSeen = false;
    bool anchored = false;
    std::size_t integerAt = 0;
    std::size_t fractionAt = 0;
    // Runs once, at the anchor. It writes the sign and the first atAnchor integer digits together,
    // so digits beyond the pattern's all appear at the first integer '0'; for a non-finite value
    // it writes the special text instead.
    const auto anchor = [&] {
        anchored = true;
        if (!digits) {
            out += number.special;
            return;
        }
        if (number.negative) {
            out += '-';
        }
        for (; integerAt < number.atAnchor; ++integerAt) {
            out += number.IntegerDigit(integerAt);
        }
    };
    for (const char c : pattern) {
        if (c == '\'') {
            quoted = !quoted;
        } else if (quoted) {
            out += c;
        } else if (c == '0' && !pointSeen) {
            if (!anchored) {
                anchor();
            } else if (digits) {
                out += number.IntegerDigit(integerAt++);
            }
        } else if (c == '0') {
            if (digits) {
                out += fractionAt < number.fraction.size() ? number.fraction[fractionAt] : '0';
                ++fractionAt;
            }
        } else if (c == '.' && !pointSeen) {
            pointSeen = true;
            if (!anchored) {
                anchor();
            }
            if (digits) {
                out += '.';
            }
        } else {
            out += c;
        }
    }
    // A pattern without '0' or '.' puts the number after all its text: "kHz" with 7 gives "kHz7".
    if (!anchored) {
        anchor();
    }
}

void appendFinite(std::string& out, std::string_view pattern, const PatternShape& shape,
                  double value, char* buffer, std::size_t size) {
    // The rounding is done by to_chars with exactly the pattern's decimals; the sign is handled
    // apart. A failed conversion leaves an empty text, so only padding zeros are shown.
    const auto [end, error] = std::to_chars(buffer, buffer + size, std::fabs(value),
                                            std::chars_format::fixed, shape.decimals);
    const std::string_view text(buffer, error == std::errc() ? end - buffer : 0);
    const std::size_t point = std::min(text.find('.'), text.size());

    Number number;
    number.integer = text.substr(0, point);
    // Leading zeros go, so a zero integer part has no digits: with ".00" and 0.5 the '0' becomes
    // empty and nothing precedes the point.
    number.integer.remove_prefix(
        std::min(number.integer.find_first_not_of('0'), number.integer.size()));
    number.fraction = text.substr(std::min(point + 1, text.size()));
    // The sign needs a nonzero digit in the rounded text, so -0.004 in "0.00" gives "0.00".
    number.negative =
        std::signbit(value) && text.find_first_of("123456789") != std::string_view::npos;
    // A pattern without any digit still shows one.
    const std::size_t minimum =
        shape.integerDigits == 0 && shape.decimals == 0 ? 1 : shape.integerDigits;
    const std::size_t shown = std::max(minimum, number.integer.size());
    number.padding = shown - number.integer.size();
    // Each integer '0' after the first takes one digit, so the anchor takes the rest. "00':'" with
    // 123 gives shown 3, padding 0 and atAnchor 2: "12", then "3". With 5 it gives shown 2,
    // padding 1 and atAnchor 1: "05".
    number.atAnchor = shape.integerDigits > 0 ? shown - (shape.integerDigits - 1) : shown;
    out.reserve(out.size() + pattern.size() + shown + 1);
    emit(out, pattern, number);
}

}  // namespace

void AppendFloat(std::string& out, std::string_view pattern, double value) {
    const PatternShape shape = shapeOf(pattern);
    if (!std::isfinite(value)) {
        Number number;
        number.special = std::isnan(value) ? "NAN" : (std::signbit(value) ? "-INF" : "INF");
        emit(out, pattern, number);
        return;
    }
    // Room for the largest integer part, the point and every decimal; up to 201 decimals fit the
    // 512-byte stack buffer, more use the heap.
    const std::size_t needed = kMaxIntegerDigits + 2 + static_cast<std::size_t>(shape.decimals);
    char local[512];
    if (needed <= sizeof local) {
        appendFinite(out, pattern, shape, value, local, sizeof local);
    } else {
        const std::unique_ptr<char[]> heap(new char[needed]);
        appendFinite(out, pattern, shape, value, heap.get(), needed);
    }
}

std::string FormatFloat(std::string_view pattern, double value) {
    std::string out;
    AppendFloat(out, pattern, value);
    return out;
}

std::string FormatGeneral(double value, int precision) {
    precision = std::clamp(precision, 1, kMaxPrecision);
    std::string out(static_cast<std::size_t>(precision) + 32, '\0');
    const auto [end, error] = std::to_chars(out.data(), out.data() + out.size(), value,
                                            std::chars_format::general, precision);
    out.resize(error == std::errc() ? end - out.data() : 0);
    return out;
}

std::string FormatGeneralAlternate(double value, int precision) {
    if (!std::isfinite(value)) {
        return FormatGeneral(value, precision);
    }
    precision = std::clamp(precision, 1, kMaxPrecision);
    std::string out(static_cast<std::size_t>(precision) + 32, '\0');
    char* const first = out.data();
    char* const last = first + out.size();
    // The C rule: the exponent X that "%.(P-1)e" shows decides; fixed notation with P - 1 - X
    // decimals when -4 <= X < P, else that exponent form itself.
    const std::to_chars_result scientific =
        std::to_chars(first, last, value, std::chars_format::scientific, precision - 1);
    if (scientific.ec != std::errc()) {
        return {};
    }
    const std::string_view text(first, scientific.ptr - first);
    const std::size_t e = text.find('e');
    const char* exponentAt = text.data() + e + 1;
    // std::from_chars accepts no leading '+', so it is stepped over; a '-' is read with the
    // number.
    if (*exponentAt == '+') {
        ++exponentAt;
    }
    int exponent = 0;
    std::from_chars(exponentAt, text.data() + text.size(), exponent);
    std::size_t length = text.size();
    std::size_t mantissaEnd = e;
    // The fixed form overwrites the same buffer: 7.5 at 8 has X = 0 and gives "7.5000000", while
    // 123456789 at 8 has X = 8 and keeps "1.2345679e+08". mantissaEnd is the end in fixed form,
    // else the 'e'.
    if (exponent >= -4 && exponent < precision) {
        const std::to_chars_result fixed =
            std::to_chars(first, last, value, std::chars_format::fixed, precision - 1 - exponent);
        length = fixed.ptr - first;
        mantissaEnd = length;
    }
    out.resize(length);
    // Only a one-digit mantissa has no point: at precision 1, 8 gives "8." and 8e9 gives "8.e+09".
    if (out.find('.') == std::string::npos) {
        out.insert(mantissaEnd, 1, '.');
    }
    return out;
}

}  // namespace orvane
