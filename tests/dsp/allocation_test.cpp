// The processor runs on the audio path around the clock: apart from the detection records it
// hands over, a block must not allocate. Counts every operator new in this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "dsp/signal_processor.h"
#include "tests/dsp/frames.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace orvane {
namespace {

struct AlwaysValid : GpsFix {
    bool IsValid() const override { return true; }
};

TEST(SignalProcessorMemory, BlocksAllocateOnlyTheirDetections) {
    DetectQueue queue;
    AlwaysValid fix;
    SignalProcessor processor(queue);
    processor.SetGpsFix(&fix);
    processor.SetTimingMode(TimingPPS);
    // Noise, pulses and one chirp every 3 s over 20 s.
    std::vector<int> pulses;
    for (int s = 1; s < 20; ++s) {
        pulses.push_back(11025 * s);
    }
    const auto frames = test::MakeFrames(
        11025 * 20,
        [](int i) {
            return 0.01 * std::sin(i * 1.3) + 0.5 * test::TemplateChirp(i % 33075 - 20000);
        },
        test::PulseTrain(pulses, 0.7));
    PowerSample feed[512];
    long detections = 0;
    const long before = allocations;
    for (size_t done = 0; done + 1024 <= frames.size() / 2; done += 1024) {
        int count = 512;
        const size_t queued = queue.size();
        processor.ProcessBlock(frames.data() + 2 * done, 1024, feed, count);
        detections += static_cast<long>(queue.size() - queued);
    }
    const long during = allocations - before;
    ASSERT_GT(detections, 3);
    // One record each, and the queue's own storage as it grows.
    EXPECT_LE(during, 2 * detections);
}

}  // namespace
}  // namespace orvane
