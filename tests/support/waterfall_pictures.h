#pragma once

#include <algorithm>
#include <initializer_list>
#include <span>
#include <vector>

#include "dsp/detection.h"

namespace orvane::testing {

constexpr float kQuiet = 1e-9f;  // -90 dB: white
constexpr float kStrong = 1.0f;  // 0 dB: black

// `count` consecutive feed entries from `start` (ms), a quarter millisecond apart, quiet but
// for a strong one at each of `strong`.
inline std::vector<PowerSample> FeedEntries(double start, int count,
                                            std::initializer_list<double> strong = {}) {
    std::vector<PowerSample> entries;
    for (int k = 0; k < count; ++k) {
        const double time = start + 0.25 * k;
        const bool marked = std::find(strong.begin(), strong.end(), time) != strong.end();
        entries.push_back({marked ? kStrong : kQuiet, time});
    }
    return entries;
}

// Hands `entries` over in blocks of 371, as the processor delivers them.
template <typename Feed>
void FeedInBlocks(const std::vector<PowerSample>& entries, Feed feed) {
    constexpr std::size_t kBlock = 371;
    for (std::size_t done = 0; done < entries.size(); done += kBlock) {
        feed(std::span<const PowerSample>(entries.data() + done,
                                          std::min(kBlock, entries.size() - done)));
    }
}

}  // namespace orvane::testing
