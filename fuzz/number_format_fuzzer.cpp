// Any pattern and any double: the formatter must not crash, and wherever the C library gives
// the answer ("0.000..." patterns, "%.*g", "%#.*g") it must agree with it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "station/number_format.h"

namespace {

std::string printfText(const char* format, int precision, double value) {
    char text[2048];
    std::snprintf(text, sizeof text, format, precision, value);
    return text;
}

// "%#.*g" by the C standard's words; glibc's own drops zeros when rounding carries into the next
// power of ten.
std::string alternateG(int precision, double value) {
    const std::string scientific = printfText("%.*e", precision - 1, value);
    const int exponent = std::atoi(scientific.c_str() + scientific.find('e') + 1);
    if (exponent >= -4 && exponent < precision) {
        return printfText("%#.*f", precision - 1 - exponent, value);
    }
    return printfText("%#.*e", precision - 1, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    double value = 0;
    if (size < sizeof value + 1) {
        return 0;
    }
    std::memcpy(&value, data, sizeof value);
    const int digits = data[sizeof value] % 64;
    const std::string_view pattern(reinterpret_cast<const char*>(data) + sizeof value + 1,
                                   size - sizeof value - 1);

    std::string appended = "x";
    orvane::AppendFloat(appended, pattern, value);
    if (appended != "x" + orvane::FormatFloat(pattern, value)) {
        __builtin_trap();
    }

    if (std::isfinite(value)) {
        const std::string plain = digits == 0 ? "0" : "0." + std::string(digits, '0');
        std::string expected = printfText("%.*f", digits, value);
        if (expected.find_first_of("123456789") == std::string::npos) {
            expected = printfText("%.*f", digits, 0.0);
        }
        if (orvane::FormatFloat(plain, value) != expected) {
            __builtin_trap();
        }
        const int precision = digits + 1;
        if (orvane::FormatGeneral(value, precision) != printfText("%.*g", precision, value) ||
            orvane::FormatGeneralAlternate(value, precision) != alternateG(precision, value)) {
            __builtin_trap();
        }
    }
    return 0;
}
