#include "station/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orvane {
namespace {

std::string printfText(const char* format, int precision, double value) {
    char text[2048];
    std::snprintf(text, sizeof text, format, precision, value);
    return text;
}

// Values that make rounding interesting: exact binary ties, decimal fractions that are not ties
// in binary, carries through every digit, the extremes of the double range; and random bits.
std::vector<double> probeValues() {
    std::vector<double> values = {0.0,
                                  0.5,
                                  1.5,
                                  2.5,
                                  0.125,
                                  0.375,
                                  1.005,
                                  2.675,
                                  9.9995,
                                  999.99999,
                                  86399.99996,
                                  63.75,
                                  1e-5,
                                  0.00012345678949,
                                  123456789.5,
                                  99999999.5,
                                  std::ldexp(1.0, 70),
                                  1e300,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min()};
    std::mt19937_64 bits(20010707);
    while (values.size() < 600) {
        const double value = std::bit_cast<double>(bits());
        if (std::isfinite(value)) {
            values.push_back(value);
        }
    }
    // Everyday magnitudes: times of day in seconds, levels, frequencies.
    std::uniform_real_distribution<double> everyday(0, 100000);
    for (int i = 0; i < 400; ++i) {
        values.push_back(everyday(bits));
    }
    const std::size_t count = values.size();
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(-values[i]);
    }
    return values;
}

TEST(FormatFloat, ShowsThePatternsOfTheDisplays) {
    struct Case {
        const char* pattern;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"0.000 kHz", 7050, "7050.000 kHz"},
        {"0.000 kHz", 0, "0.000 kHz"},
        {"00':'", 5, "05:"},
        {"00':'", 123, "123:"},  // more integer digits than the pattern has are all shown
        {"00", 7, "07"},
        {"  00000.0000", 5, "  00005.0000"},
        {"  00000.0000", 86399.99996, "  86400.0000"},  // carry through every digit
        {"  00.0", 63.75, "  63.8"},                    // a tie, to the even digit
        {"  00.0", 43.6, "  43.6"},
        {" 0.0000", 12.5, " 12.5000"},
        {"0.00", 1.256, "1.26"},
        {"0000.000", 11025.0, "11025.000"},
        {"0000.000", 986.25, "0986.250"},
        {"0", 99.4, "99"},
        {"0.0", 1, "1.0"},
        {"0.00000", 12.3456, "12.34560"},
        {"0.000", 12.5, "12.500"},
        {"0.0", std::ldexp(1.0, 70), "1180591620717411303424.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFloat(c.pattern, c.value), c.expected)
            << "pattern \"" << c.pattern << "\", value " << c.value;
    }
}

TEST(FormatFloat, RoundsTheExactBinaryValueWithTiesToEven) {
    struct Case {
        const char* pattern;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"0", 0.5, "0"},
        {"0", 1.5, "2"},
        {"0", 2.5, "2"},
        {"0", 3.5, "4"},
        {"0.00", 0.125, "0.12"},
        {"0.00", 0.375, "0.38"},
        // 1.005 and 2.675 lie just below their decimal ties in binary.
        {"0.00", 1.005, "1.00"},
        {"0.00", 2.675, "2.67"},
        // 0.1 is slightly above a tenth: its exact expansion shows with enough decimals.
        {"0.000000000000000000000", 0.1, "0.100000000000000005551"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFloat(c.pattern, c.value), c.expected)
            << "pattern \"" << c.pattern << "\", value " << c.value;
    }
}

TEST(FormatFloat, PlacesTheSignBeforeTheFirstDigitAndNeverOnZero) {
    struct Case {
        const char* pattern;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"  00.0", -5.25, "  -05.2"},
        {"  00.0", -123.45, "  -123.5"},
        {"00':'", -3, "-03:"},
        {"0.0", -std::ldexp(1.0, 70), "-1180591620717411303424.0"},
        {"  00.0", -0.04, "  00.0"},  // rounds to zero: no sign
        {"  00.0", -0.0, "  00.0"},
        {"0", -0.5, "0"},
        {"0.00", -1e-300, "0.00"},
        {".00", -0.5, "-.50"},
        {"", -7, "-7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFloat(c.pattern, c.value), c.expected)
            << "pattern \"" << c.pattern << "\", value " << c.value;
    }
}

TEST(FormatFloat, ReadsLiteralsQuotesAndUnusualPatterns) {
    struct Case {
        const char* pattern;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"0'x'0", 123, "12x3"},         // extra digits go to the first integer place
        {"'0.'0.0", 3.14159, "0.3.1"},  // quoted digits and points are text
        {"0'abc", 1, "1abc"},           // an unclosed quote runs to the end
        {"0''0", 5, "05"},              // an empty quote shows nothing
        {"0.0.0", 1.25, "1.2.5"},       // only the first point separates
        {".00", 0.5, ".50"},            // no integer digit asked for, none shown for zero
        {".00", 12.5, "12.50"},
        {"0.", 2.5, "2."},
        {"", 2.5, "2"},  // no digit in the pattern: one at least, at the end
        {"Level", 0, "Level0"},
        {"  00.0", std::numeric_limits<double>::infinity(), "  INF"},
        {"  00.0", -std::numeric_limits<double>::infinity(), "  -INF"},
        {"0.000 kHz", std::nan(""), "NAN kHz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFloat(c.pattern, c.value), c.expected)
            << "pattern \"" << c.pattern << "\", value " << c.value;
    }
}

TEST(FormatFloat, AgreesWithPrintfForAnyValueAndNumberOfDecimals) {
    for (const int decimals : {0, 1, 2, 3, 4, 5, 8, 17, 25, 40, 400}) {
        const std::string pattern = decimals == 0 ? "0" : "0." + std::string(decimals, '0');
        for (const double value : probeValues()) {
            std::string expected = printfText("%.*f", decimals, value);
            if (expected.find_first_of("123456789") == std::string::npos) {
                expected = printfText("%.*f", decimals, 0.0);  // rounds to zero: no sign
            }
            ASSERT_EQ(FormatFloat(pattern, value), expected)
                << decimals << " decimals of " << std::hexfloat << value;
        }
    }
}

TEST(FormatFloat, AppendsToWhatIsThere) {
    std::string line = "12:";
    AppendFloat(line, "00", 5);
    AppendFloat(line, "  00000.0000", 43505.25);
    EXPECT_EQ(line, "12:05  43505.2500");
}

TEST(FormatFloat, IgnoresTheProcessLocale) {
    const char* const comma[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    const char* found = nullptr;
    for (const char* name : comma) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            found = name;
            break;
        }
    }
    if (found == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    const std::string pattern = FormatFloat("0.000", 7.5);
    const std::string general = FormatGeneral(7.5, 8);
    const std::string alternate = FormatGeneralAlternate(7.5, 8);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(pattern, "7.500");
    EXPECT_EQ(general, "7.5");
    EXPECT_EQ(alternate, "7.5000000");
}

TEST(FormatGeneral, WritesTheCLibrarysGConversion) {
    struct Case {
        double value;
        int precision;
        const char* plain;      // "%.*g"
        const char* alternate;  // "%#.*g"
    };
    const Case cases[] = {
        {7.5, 8, "7.5", "7.5000000"},
        {7, 8, "7", "7.0000000"},
        {0, 8, "0", "0.0000000"},
        {0.123456789, 8, "0.12345679", "0.12345679"},
        {14235.5, 8, "14235.5", "14235.500"},
        {123456789, 8, "1.2345679e+08", "1.2345679e+08"},
        {99999999.5, 8, "1e+08", "1.0000000e+08"},  // the rounding decides the exponent
        {0.0001, 8, "0.0001", "0.00010000000"},
        {0.00001, 8, "1e-05", "1.0000000e-05"},
        {-2.5, 1, "-2", "-2."},
        {5, 1, "5", "5."},
        {50, 1, "5e+01", "5.e+01"},
        {4.0005, 15, "4.0005", "4.00050000000000"},
        {std::numeric_limits<double>::infinity(), 8, "inf", "inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatGeneral(c.value, c.precision), c.plain) << c.value;
        EXPECT_EQ(FormatGeneralAlternate(c.value, c.precision), c.alternate) << c.value;
    }
}

// "%#.*g" by the C standard's own words, from printf's e and f conversions. glibc's "%#g" itself
// drops the zeros when rounding carries into the next power of ten ("1.e+08" for 99999999.5 at
// precision 8, where the standard asks for "1.0000000e+08").
std::string alternateG(int precision, double value) {
    const std::string scientific = printfText("%.*e", precision - 1, value);
    const int exponent = std::stoi(scientific.substr(scientific.find('e') + 1));
    if (exponent >= -4 && exponent < precision) {
        return printfText("%#.*f", precision - 1 - exponent, value);
    }
    return printfText("%#.*e", precision - 1, value);
}

TEST(FormatGeneral, AgreesWithPrintfForAnyValueAndPrecision) {
    for (const int precision : {1, 2, 8, 15, 17, 30}) {
        for (const double value : probeValues()) {
            ASSERT_EQ(FormatGeneral(value, precision), printfText("%.*g", precision, value))
                << "precision " << precision << ", " << std::hexfloat << value;
            ASSERT_EQ(FormatGeneralAlternate(value, precision), alternateG(precision, value))
                << "precision " << precision << ", " << std::hexfloat << value;
        }
    }
}

}  // namespace
}  // namespace orvane
