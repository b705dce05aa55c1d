// The processor against the plain one-frame-at-a-time reference, bit for bit, on synthesized
// station audio in every timing mode, whichever kernel runs and however the blocks are cut.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dsp/signal_processor.h"
#include "tests/dsp/reference_processor.h"
#include "tools/synth/scenario.h"
#include "tools/synth/synthesizer.h"

namespace orvane {
namespace {

// A fix whose validity the test flips mid-run; processor and reference read the same object, so
// both see each change.
struct SwitchableFix : GpsFix {
    bool valid = true;
    bool IsValid() const override { return valid; }
};

// Parses the scenario, failing the test on a parse error, and fills the frames by calling Generate
// until it returns 0, each call writing after the frames already made.
std::vector<std::int16_t> Synthesize(const std::string& text) {
    std::string error;
    const auto scenario = ParseScenario(text, error);
    EXPECT_TRUE(scenario) << error;
    Synthesizer synth(*scenario);
    std::vector<std::int16_t> frames(2 * synth.FrameCount());
    size_t done = 0;
    while (const size_t n = synth.Generate(std::span(frames).subspan(2 * done))) {
        done += n;
    }
    return frames;
}

// Compares bit patterns, so 0.0 and -0.0 differ and a NaN matches only the same NaN: bit-identical
// is the promise being checked.
bool Same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool Same(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ReferenceProcessor, ProcessorMatchesThePlainReadingBitForBit) {
    struct Case {
        const char* name;
        TimingMode mode;
        bool falling;
        const char* timing;
    };
    // The "none" case still feeds pulses, which the processor must ignore with edge detection off.
    const Case cases[] = {
        {"pps", TimingPPS, false, "timing pps 0.7"},
        {"pps inverted", TimingPPS, true, "timing pps-inverted 0.6 50"},
        {"tone", TimingTone, false, "timing tone 0.5 1000 100"},
        {"none", TimingNone, false, "timing pps 0.7"},
    };
    // The cycling lengths include odd ones, so blocks begin on filter and non-filter frames alike.
    const std::vector<int> lengths = {1024, 1, 333, 2048, 1023, 7, 4096, 512};
    for (const Case& c : cases) {
        // Starting at 23:59:40 and running for 50 s crosses midnight, which exercises the hour
        // wrap and the day wrap of feed and detection times.
        const auto frames = Synthesize(std::string(R"(
start 23:59:40
duration 50
rx-frequency 3000
noise 0.02
clock-error 40
carrier 1500 0.05
sounder 10 3.5 amplitude=0.3 delay=4 echo=7:0.1
sounder 15 7.25 amplitude=0.05 delay=9
)") + c.timing + "\n");
        // Each case runs on the scalar kernel and on the best kernel the CPU offers, each against
        // a fresh reference.
        for (CorrelatorIsa isa : {CorrelatorIsa::Scalar, BestCorrelatorIsa()}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::string(IsaName(isa)));
            SwitchableFix fix;
            DetectQueue queue;
            SignalProcessor processor(queue, isa);
            test::ReferenceProcessor reference;
            processor.SetGpsFix(&fix);
            reference.fix = &fix;
            processor.SetTimingMode(c.mode);
            reference.mode = c.mode;
            processor.SetFallingEdgePPS(c.falling);
            reference.fallingEdge = c.falling;
            processor.SetRxFrequency(3000);
            reference.rxFrequency = 3000;
            processor.SetRxDelay(1.25);
            // The reference holds the total delay directly: the processor's fixed 29.94 ms plus
            // the receiver delay, rounded to float.
            reference.totalDelay = static_cast<float>(29.94 + 1.25);
            processor.SetHours(23);
            reference.hours = 23;
            processor.SetMinutes(59);
            reference.minutes = 59;
            processor.SetSeconds(40);
            reference.seconds = 40;

            std::vector<PowerSample> feed(4096);
            std::vector<PowerSample> expected;
            size_t detections = 0;
            const int total = static_cast<int>(frames.size() / 2);
            // Both process the same block; after each block, every output and every piece of clock
            // state must match exactly.
            for (int done = 0, n = 0; done < total; ++n) {
                const int count = std::min(lengths[n % lengths.size()], total - done);
                // The receiver loses its fix for a while.
                fix.valid = done < 11025 * 30 || done > 11025 * 35;
                // feedCount goes in as the buffer's capacity and comes back as the number of
                // entries written.
                int feedCount = static_cast<int>(feed.size());
                processor.ProcessBlock(frames.data() + 2 * done, count, feed.data(), feedCount);
                expected.clear();
                reference.ProcessBlock(frames.data() + 2 * done, count, expected);
                done += count;

                ASSERT_EQ(feedCount, static_cast<int>(expected.size())) << "frame " << done;
                for (int i = 0; i < feedCount; ++i) {
                    ASSERT_TRUE(Same(feed[i].Power, expected[i].Power) &&
                                Same(feed[i].Time, expected[i].Time))
                        << "frame " << done << " entry " << i;
                }
                // Detections leave the queue in order and must match the reference's list one for
                // one, with none extra.
                for (; !queue.empty(); queue.pop_front(), ++detections) {
                    ASSERT_LT(detections, reference.detections.size());
                    EXPECT_TRUE(Same(queue.front()->Time, reference.detections[detections].Time));
                    EXPECT_TRUE(Same(queue.front()->Level, reference.detections[detections].Level));
                }
                ASSERT_EQ(detections, reference.detections.size()) << "frame " << done;
                ASSERT_TRUE(Same(processor.GetPhaseError(), reference.phaseError));
                ASSERT_TRUE(Same(processor.GetSampleRate(), reference.rate));
                ASSERT_TRUE(Same(processor.GetSignalLevel(), reference.signalLevel));
                ASSERT_TRUE(Same(processor.GetTimingLevel(), reference.timingPeakLevel));
                ASSERT_EQ(processor.GetEdgeCount(), reference.edgeCount);
                ASSERT_EQ(processor.IsLocked(), reference.locked);
                ASSERT_EQ(processor.GetLockCount(), reference.lockCount);
                ASSERT_EQ(processor.GetSeconds(), reference.seconds);
                ASSERT_EQ(processor.GetHours(), reference.hours);
                // Taking a clip flag clears the processor's copy, so the reference's flags are
                // cleared the same way and each block is compared on its own.
                ASSERT_EQ(processor.TakeAudioClip(), reference.audioClip);
                ASSERT_EQ(processor.TakeTimingClip(), reference.timingClip);
                reference.audioClip = false;
                reference.timingClip = false;
            }
            // Guards against a run that matches only because nothing happened.
            EXPECT_GT(detections, 5u);
            if (c.mode != TimingNone) {
                EXPECT_GT(reference.edgeCount, 20);
            }
        }
    }
}

}  // namespace
}  // namespace orvane
