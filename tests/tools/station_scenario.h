#pragma once

namespace orvane::testing {

// Eleven minutes of a station hearing two sounders: the timing locks, then each is heard twice
// (about 12:02 and 12:03, then five minutes later), and the second time both are matched, the
// first named (Inskip) when the bundled Sounders.txt is read.
inline constexpr const char* kTwoSounderStation = R"(start 11:59:00
duration 660
rx-frequency 7000
noise 0.01
timing pps 0.7
sounder 300 78 amplitude=0.3 delay=4.2
sounder 300 140 amplitude=0.2 delay=11.7
)";

}  // namespace orvane::testing
