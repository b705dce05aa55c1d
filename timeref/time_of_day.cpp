#include "timeref/time_of_day.h"

#include <cmath>

#include "dsp/clock_time.h"
#include "dsp/signal_processor.h"
#include "platform/system_clock.h"

namespace orvane {

namespace {
constexpr double kHour = 3600000.0;
constexpr double kMinute = 60000.0;
}  // namespace

int HoursOf(double ms) {
    return static_cast<int>(std::floor(ms / kHour));
}

int MinutesOf(double ms) {
    return static_cast<int>(std::floor(std::fmod(ms, kHour) / kMinute));
}

int SecondsOf(double ms) {
    return static_cast<int>(std::floor(std::fmod(ms, kMinute) / 1000));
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
