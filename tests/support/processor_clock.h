#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "dsp/signal_processor.h"

namespace orvane::testing {

// A processor whose clock the GPS tests set and read as a second of the day, and a tick count
// they move by hand.
class ProcessorClockTest {
  protected:
    // Any second, brought into the day first.
    void SetClock(int secondOfDay) {
        secondOfDay = (secondOfDay % 86400 + 86400) % 86400;
        processor_.SetHours(secondOfDay / 3600);
        processor_.SetMinutes(secondOfDay / 60 % 60);
        processor_.SetSeconds(secondOfDay % 60);
    }
    int Clock() const {
        return processor_.GetHours() * 3600 + processor_.GetMinutes() * 60 +
               processor_.GetSeconds();
    }

    DetectQueue queue_;
    SignalProcessor processor_{queue_};
    std::uint32_t now_ = 0;
};

}  // namespace orvane::testing
