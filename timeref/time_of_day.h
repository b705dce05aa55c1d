#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

class SignalProcessor;

// Times of day are doubles holding milliseconds since UTC midnight, 0 <= t < 86,400,000.

// Whole hours, minutes of the hour and seconds of the minute; fractions are dropped. Defined
// for any value: NaN gives 0, a count beyond int's range the nearest end of it.
int HoursOf(double ms);
int MinutesOf(double ms);
int SecondsOf(double ms);

// Whether b lies later than a on the 24-hour circle: at most half a day after it, going
// through midnight if need be. Equal times are not later.
bool IsLaterOnDay(double a, double b);

// "HH:MM:SS" with an optional fraction ".fff" (one or more digits) as seconds since midnight,
// which is how the programs' --start options take the time. Two digits each, hours 0-23,
// minutes and seconds 0-59; digits only, so no sign, blank, exponent or hexadecimal number gets
// through. Nothing for any other text.
std::optional<double> ParseSecondsOfDay(std::string_view text);
// Sets the processor's hours, minutes and seconds to `second`, a second of the day; any other
// whole second is first brought into the day (-1 is 23:59:59). The phase is left alone.
void SetClockToSecond(SignalProcessor& processor, std::int64_t second);

// The computer's own UTC date and time (not the GPS time).
struct UtcStamp {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

void GetUtcStamp(UtcStamp& stamp);

}  // namespace orvane
