/*
 * Reads two system clocks: the realtime clock as UTC calendar fields with milliseconds, and the
 * monotonic clock as a wrapping 32-bit millisecond tick.
 */
#include "platform/system_clock.h"

#include <ctime>

namespace orvane::platform {

SystemTime GetSystemTimeUtc() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    SystemTime time;
    // tm counts years from 1900 and months from 0, so both are shifted to calendar values.
    time.year = parts.tm_year + 1900;
    time.month = parts.tm_mon + 1;
    time.dayOfWeek = parts.tm_wday;
    time.day = parts.tm_mday;
    time.hour = parts.tm_hour;
    time.minute = parts.tm_min;
    time.second = parts.tm_sec;
    time.milliseconds = static_cast<int>(now.tv_nsec / 1000000);
    return time;
}

std::uint32_t GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
    // Keeps only the low 32 bits, so 4294967296 ms comes back as 0.
    return static_cast<std::uint32_t>(ms);
}

}  // namespace orvane::platform
