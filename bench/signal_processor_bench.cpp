/*
 * Measures how fast SignalProcessor takes blocks of a synthesized busy-station recording, for each
 * correlator instruction set and timing mode. Recording renders the frames once and shares them.
 * ProcessBlocks feeds 1024-frame blocks in a loop to a single processor, clears the detection
 * queue after each block, and reports frames per second and multiples of real time.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "dsp/signal_processor.h"
#include "tools/synth/scenario.h"
#include "tools/synth/synthesizer.h"

namespace orvane {
namespace {

// Twenty seconds of a busy station (small enough to stay in cache, as a block just written by the
// sound driver is): two sounders, an echo, noise, a carrier and GPS pulses.
const std::vector<std::int16_t>& Recording() {
    // A static local built on the first call and shared by every benchmark. It throws if the
    // scenario does not parse.
    static const std::vector<std::int16_t> frames = [] {
        std::string error;
        const auto scenario = ParseScenario(R"(
            start 12:00:00
            duration 20
            rx-frequency 5000
            noise 0.02
            clock-error 20
            timing pps 0.7
            carrier 1200 0.05
            sounder 10 3.25 amplitude=0.3 delay=4.0 echo=6.5:0.1
            sounder 15 7.5 amplitude=0.1 delay=2.0
        )",
                                            error);
        if (!scenario) {
            throw std::runtime_error(error);
        }
        Synthesizer synth(*scenario);
        // Two int16 values per frame. Generate fills the rest of the span until it returns 0, and
        // the resize drops any part left unfilled.
        std::vector<std::int16_t> all(2 * synth.FrameCount());
        size_t done = 0;
        while (size_t n = synth.Generate(std::span(all).subspan(2 * done))) {
            done += n;
        }
        all.resize(2 * done);
        return all;
    }();
    return frames;
}

struct AlwaysValid : GpsFix {
    bool IsValid() const override { return true; }
};

void ProcessBlocks(benchmark::State& state, CorrelatorIsa isa, TimingMode mode) {
    // An instruction set this machine lacks is reported as skipped rather than run.
    if (!IsaSupported(isa)) {
        state.SkipWithError("instruction set not supported here");
        return;
    }
    const auto& frames = Recording();
    constexpr int kBlock = 1024;
    // Whole blocks only: trailing frames are never fed, and the block index wraps back to 0.
    const size_t blocks = frames.size() / 2 / kBlock;
    DetectQueue queue;
    AlwaysValid fix;
    SignalProcessor processor(queue, isa);
    processor.SetGpsFix(&fix);
    processor.SetTimingMode(mode);
    processor.SetRxFrequency(5000);
    PowerSample feed[kBlock / 2];
    size_t block = 0;
    for (auto _ : state) {
        // Reset to the buffer's capacity before each call.
        int feedCount = kBlock / 2;
        processor.ProcessBlock(frames.data() + 2 * kBlock * block, kBlock, feed, feedCount);
        benchmark::DoNotOptimize(feed);
        // Detections are dropped after each block so the queue does not grow over the iterations.
        queue.clear();
        block = block + 1 == blocks ? 0 : block + 1;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    // kIsRate divides by elapsed time, giving seconds of audio processed per second of wall time.
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock / SignalProcessor::kFrameRate,
        benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(ProcessBlocks, pps_best, BestCorrelatorIsa(), TimingPPS);
BENCHMARK_CAPTURE(ProcessBlocks, tone_best, BestCorrelatorIsa(), TimingTone);
BENCHMARK_CAPTURE(ProcessBlocks, none_best, BestCorrelatorIsa(), TimingNone);
BENCHMARK_CAPTURE(ProcessBlocks, pps_avx2, CorrelatorIsa::Avx2, TimingPPS);
BENCHMARK_CAPTURE(ProcessBlocks, pps_sse2, CorrelatorIsa::Sse2, TimingPPS);
BENCHMARK_CAPTURE(ProcessBlocks, pps_scalar, CorrelatorIsa::Scalar, TimingPPS);

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
