#pragma once

#include <cstdint>

namespace orvane::platform {

// The computer's UTC date and time, with the day of the week and the milliseconds that the
// callers mostly drop.
struct SystemTime {
    int year = 0;
    int month = 0;      // 1..12
    int dayOfWeek = 0;  // 0 = Sunday
    int day = 0;        // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

SystemTime GetSystemTimeUtc();

// Milliseconds since an arbitrary start, as a 32-bit count that wraps about every 49.7 days;
// callers compare ticks with that wrap in mind.
std::uint32_t GetTickCount();

}  // namespace orvane::platform
