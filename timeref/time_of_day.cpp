#include "timeref/time_of_day.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "dsp/clock_time.h"
#include "dsp/signal_processor.h"
#include "platform/system_clock.h"

namespace orvane {

namespace {
constexpr double kHour = 3600000.0;
constexpr double kMinute = 60000.0;
}  // namespace

// A whole number of units as an int for any double: converting NaN or a value beyond int's
// range is undefined, and such times reach here from a delay or frequency typed far out of
// range. NaN gives 0; beyond the range gives its nearest end.
int wholeUnits(double units) {
    if (std::isnan(units)) {
        return 0;
    }
    if (units >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (units <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(units);
}

int HoursOf(double ms) {
    return wholeUnits(std::floor(ms / kHour));
}

int MinutesOf(double ms) {
    return wholeUnits(std::floor(std::fmod(ms, kHour) / kMinute));
}

int SecondsOf(double ms) {
    return wholeUnits(std::floor(std::fmod(ms, kMinute) / 1000));
}

bool IsLaterOnDay(double a, double b) {
    double d = b - a;
    if (d < -kMsPerDay / 2) {
        d += kMsPerDay;
    } else if (d > kMsPerDay / 2) {
        d -= kMsPerDay;
    }
    return d > 0;
}

std::optional<double> ParseSecondsOfDay(std::string_view text) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // The two-digit number at `at`, or -1.
    const auto field = [&](size_t at) {
        return isDigit(text[at]) && isDigit(text[at + 1])
                   ? (text[at] - '0') * 10 + text[at + 1] - '0'
                   : -1;
    };
    if (text.size() < 8 || text[2] != ':' || text[5] != ':') {
        return std::nullopt;
    }
    const int hours = field(0);
    const int minutes = field(3);
    const int wholeSeconds = field(6);
    const std::string_view fraction = text.substr(8);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || wholeSeconds < 0 ||
        wholeSeconds > 59 ||
        (!fraction.empty() && (fraction.size() < 2 || fraction[0] != '.' ||
                               !std::ranges::all_of(fraction.substr(1), isDigit)))) {
        return std::nullopt;
    }
    // Digits and one point are left, which from_chars reads correctly rounded.
    double seconds = wholeSeconds;
    std::from_chars(text.data() + 6, text.data() + text.size(), seconds, std::chars_format::fixed);
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

void SetClockToSecond(SignalProcessor& processor, std::int64_t second) {
    const auto inDay =
        static_cast<int>((second % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay);
    processor.SetHours(inDay / 3600);
    processor.SetMinutes(inDay / 60 % 60);
    processor.SetSeconds(inDay % 60);
}

void GetUtcStamp(UtcStamp& stamp) {
    const platform::SystemTime now = platform::GetSystemTimeUtc();
    stamp = {now.year, now.month, now.day, now.hour, now.minute, now.second};
}

}  // namespace orvane
