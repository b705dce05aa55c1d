// Any bytes from the serial line, cut into any pieces, with any NMEA offset and tick count:
// the receiver must neither crash nor leave the processor's clock outside the day.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "dsp/signal_processor.h"
#include "timeref/gps_receiver.h"

namespace {

bool clockInRange(const orvane::SignalProcessor& processor) {
    return processor.GetHours() >= 0 && processor.GetHours() <= 23 && processor.GetMinutes() >= 0 &&
           processor.GetMinutes() <= 59 && processor.GetSeconds() >= 0 &&
           processor.GetSeconds() <= 59;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both are static, so the clock state left by one input carries into the next; the queue is
    // declared first because the processor holds a reference to it.
    static orvane::DetectQueue queue;
    static orvane::SignalProcessor processor(queue);

    const std::string_view whole(reinterpret_cast<const char*>(data), size);
    // The whole input is also tried as one RMC sentence, and any second of day it reports must lie
    // in [0, 86400).
    if (const auto report = orvane::ParseRmcSentence(whole);
        report && report->secondOfDay &&
        (*report->secondOfDay < 0 || *report->secondOfDay >= 86400)) {
        __builtin_trap();
    }

    FuzzedDataProvider input(data, size);
    std::uint32_t now = input.ConsumeIntegral<std::uint32_t>();
    // The lambda captures `now` by reference, so each advance below reaches the receiver.
    orvane::ChirpGPS gps(processor, [&now] { return now; });
    gps.SetNmeaOffset(input.ConsumeIntegral<int>());
    // The counters start in range, so an out-of-range clock can only come from the receiver.
    processor.SetHours(input.ConsumeIntegralInRange(0, 23));
    processor.SetMinutes(input.ConsumeIntegralInRange(0, 59));
    processor.SetSeconds(input.ConsumeIntegralInRange(0, 59));
    while (input.remaining_bytes() > 0) {
        gps.ReceiveBytes(input.ConsumeRandomLengthString(300));
        now += input.ConsumeIntegralInRange<std::uint32_t>(0, 3000);
        gps.Poll();
        // Checked after every poll, not just at the end.
        if (!clockInRange(processor)) {
            __builtin_trap();
        }
    }
    return 0;
}
