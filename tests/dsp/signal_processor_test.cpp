/*
 * Drives SignalProcessor through its block interface and checks its outward behaviour: clip flags
 * and the timing meter, setters, what the matched filter detects or rejects, that block cutting
 * and kernel choice change nothing, the feed capacity error, and defined output for absurd
 * settings. Frames come from the helpers in frames.h and go through Process, which drains the
 * detection queue only after the last block.
 */
#include "dsp/signal_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tests/dsp/frames.h"

namespace orvane {
namespace {

// What one run produced: every detection in queue order and every feed entry across all blocks.
struct Output {
    std::vector<ChirpDetect> detections;
    std::vector<PowerSample> feed;
};

// Feeds `frames` to the processor in blocks of the given lengths (repeated), collecting
// detections and feed entries.
Output Process(SignalProcessor& processor, DetectQueue& queue,
               const std::vector<std::int16_t>& frames, const std::vector<int>& lengths = {1024}) {
    Output run;
    std::vector<PowerSample> feed(ChirpCorrelator::kMaxChunk * 4);
    const int total = static_cast<int>(frames.size() / 2);
    for (int done = 0, n = 0; done < total; ++n) {
        const int count = std::min(lengths[n % lengths.size()], total - done);
        // The feed buffer is reused for each block: feedCount goes in as its capacity and comes
        // back as the number written, and only those entries are kept.
        int feedCount = static_cast<int>(feed.size());
        processor.ProcessBlock(frames.data() + 2 * done, count, feed.data(), feedCount);
        run.feed.insert(run.feed.end(), feed.begin(), feed.begin() + feedCount);
        done += count;
    }
    // Detections are collected after all blocks, so tests see their order but not which block
    // produced each one.
    while (!queue.empty()) {
        run.detections.push_back(*queue.front());
        queue.pop_front();
    }
    return run;
}

TEST(SignalProcessor, ClipFlagsTripAboveNinetyNinePointFivePercentOfFullScale) {
    struct Case {
        std::int16_t sample;
        bool clips;
    };
    // 0.995 x 32768 = 32604.16.
    const Case cases[] = {{0, false},     {32604, false}, {32605, true}, {-32604, false},
                          {-32605, true}, {-32768, true}, {32767, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        // Each sample goes once to the audio (left) channel and once to the timing (right)
        // channel, each time on a fresh processor; only the matching flag may trip.
        for (bool left : {true, false}) {
            DetectQueue queue;
            SignalProcessor processor(queue);
            const std::int16_t frame[2] = {left ? c.sample : std::int16_t{0},
                                           left ? std::int16_t{0} : c.sample};
            PowerSample feed[1];
            int feedCount = 1;
            processor.ProcessBlock(frame, 1, feed, feedCount);
            EXPECT_EQ(processor.TakeAudioClip(), left && c.clips);
            EXPECT_EQ(processor.TakeTimingClip(), !left && c.clips);
            // Taken once: the flag is cleared by reading it.
            EXPECT_FALSE(processor.TakeAudioClip());
            EXPECT_FALSE(processor.TakeTimingClip());
            if (!left) {
                // -32768 is exactly -1.0: the meter shows its magnitude.
                EXPECT_EQ(processor.GetTimingLevel(), std::abs(c.sample) / 32768.0f);
            }
        }
    }
}

TEST(SignalProcessor, TimingPeakHoldsForFiveThousandFramesThenDecays) {
    DetectQueue queue;
    SignalProcessor processor(queue);
    // One full-scale sample, then silence: the hold counts from the last rise.
    const auto loud = test::MakeFrames(1, nullptr, [](int) { return -1.0; });
    Process(processor, queue, loud);
    ASSERT_EQ(processor.GetTimingLevel(), 1.0f);

    const auto quiet = test::MakeFrames(1, nullptr, nullptr);
    float expected = 1.0f;
    // The hold counter passes 5000 on the 5001st quiet frame, the first one to decay. expected is
    // rounded to float at each step, as the stored level is, so equality is exact.
    for (int frame = 1; frame <= 5003; ++frame) {
        Process(processor, queue, quiet);
        if (frame > 5000) {
            expected = static_cast<float>(0.99995 * expected);
        }
        ASSERT_EQ(processor.GetTimingLevel(), expected) << "frame " << frame;
    }
    EXPECT_LT(expected, 1.0f);
}

TEST(SignalProcessor, EmptyBlockChangesNothing) {
    DetectQueue queue;
    SignalProcessor processor(queue);
    // 1001 frames, an odd count, leave the decimation toggle mid-pair and non-zero levels for the
    // empty block to preserve.
    const auto frames = test::MakeFrames(
        1001, [](int i) { return 0.3 * std::sin(i * 0.1); },
        [](int i) { return i % 500 < 50 ? 0.9 : 0.0; });
    Process(processor, queue, frames);
    const double phaseError = processor.GetPhaseError();
    const bool toggle = processor.GetDecimationToggle();
    const float level = processor.GetSignalLevel();
    const float timing = processor.GetTimingLevel();
    const int seconds = processor.GetSeconds();

    PowerSample feed[4];
    int feedCount = 4;
    // A null pointer with zero frames must touch no state and write no feed entry; feedCount comes
    // back as 0.
    processor.ProcessBlock(nullptr, 0, feed, feedCount);
    EXPECT_EQ(feedCount, 0);
    EXPECT_EQ(processor.GetPhaseError(), phaseError);
    EXPECT_EQ(processor.GetDecimationToggle(), toggle);
    EXPECT_EQ(processor.GetSignalLevel(), level);
    EXPECT_EQ(processor.GetTimingLevel(), timing);
    EXPECT_EQ(processor.GetSeconds(), seconds);
    EXPECT_TRUE(queue.empty());
}

TEST(SignalProcessor, SettersKeepTheirDerivedValues) {
    DetectQueue queue;
    SignalProcessor processor(queue);
    EXPECT_EQ(processor.GetTimingMode(), TimingNone);
    // The total delay is the receiver delay plus a fixed 29.94 ms, compared as float.
    EXPECT_EQ(processor.GetTotalDelay(), 29.94f);
    processor.SetRxDelay(10);
    EXPECT_EQ(processor.GetRxDelay(), 10.0);
    EXPECT_EQ(processor.GetTotalDelay(), 39.94f);
    processor.SetSampleRate(11030);
    EXPECT_EQ(processor.GetSampleRate(), 11030.0);
}

// A full-scale up-chirp in silence. Its last sample lands at frame `end`, which falls on a
// filter frame (even) or between two (odd).
TEST(SignalProcessor, FullScaleChirpIsDetectedOnceNearItsAlignedFrame) {
    struct Case {
        int end;
        float minLevel;
        float maxLevel;
    };
    // An even end falls on a filter frame and gives the fuller correlation (0.60..0.62); an odd
    // end falls between two and gives less (0.57..0.60).
    for (const Case& c : {Case{5000, 0.60f, 0.62f}, Case{5001, 0.57f, 0.60f}}) {
        SCOPED_TRACE(c.end);
        DetectQueue queue;
        SignalProcessor processor(queue);
        // The chirp occupies frames end-297 .. end; 32767/32768 keeps its peaks inside 16 bits
        // without clamping.
        const auto frames = test::MakeFrames(
            12000, [&](int i) { return 32767.0 / 32768 * test::TemplateChirp(i - (c.end - 297)); },
            nullptr);
        const Output run = Process(processor, queue, frames);
        ASSERT_EQ(run.detections.size(), 1u);
        EXPECT_GE(run.detections[0].Level, c.minLevel);
        EXPECT_LE(run.detections[0].Level, c.maxLevel);
        // Frame i is at (i + 1) x 1000/11025 ms: the clock starts at phase 0 and steps first.
        const double aligned = (c.end + 1) * 1000.0 / 11025;
        // Time comes out with the default 29.94 ms total delay removed, so it is added back; for
        // example, end 5000 aligns at 5001 x 1000/11025 = 453.6 ms, and must land within two
        // frames of that.
        EXPECT_NEAR(run.detections[0].Time + 29.94, aligned, 2 * 1000.0 / 11025);
    }
}

TEST(SignalProcessor, OtherShapesGiveAMuchSmallerOutput) {
    struct Case {
        const char* name;
        std::function<double(int)> left;
    };
    // Both occupy frames 4703..5000, the same span as an up-chirp ending at frame 5000.
    const Case cases[] = {
        {"down-chirp", [](int i) { return test::TemplateChirp(i - 4703, false); }},
        {"steady tone", [](int i) { return i >= 4703 && i < 5001 ? std::sin(i * 0.57) : 0.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetectQueue queue;
        SignalProcessor processor(queue);
        const Output run = Process(processor, queue, test::MakeFrames(12000, c.left, nullptr));
        float peak = 0;
        for (const PowerSample& s : run.feed) {
            peak = std::max(peak, s.Power);
        }
        // The feed's peak power must stay below 0.05, against about 0.6 for a matching full-scale
        // chirp.
        EXPECT_LT(peak, 0.05f);
    }
}

TEST(SignalProcessor, WhiteNoiseGivesNoDetection) {
    DetectQueue queue;
    SignalProcessor processor(queue);
    // A fixed seed gives the same 20 s of Gaussian noise, standard deviation 0.1, on every run.
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 0.1);
    const Output run = Process(processor, queue,
                               test::MakeFrames(
                                   11025 * 20, [&](int) { return noise(rng); }, nullptr));
    EXPECT_TRUE(run.detections.empty());
    // Noise power still reaches the level meter even though nothing is detected.
    EXPECT_GT(processor.GetSignalLevel(), 0.0f);
}

// Chirps, noise and a pulse train, cut into blocks of awkward lengths: the filter must still
// run on every second frame counted from construction, so everything comes out identical to
// whole blocks, and identical whichever kernel the CPU runs.
TEST(SignalProcessor, BlockLengthsAndKernelsDoNotChangeAnyResult) {
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 0.01);
    // Six seconds plus 333 frames, so the total is odd and the last block is short.
    const int total = 11025 * 6 + 333;
    std::vector<int> starts;
    // A pulse 1234 frames into each second on the timing channel, which tone mode follows.
    for (int s = 0; s < total; s += 11025) {
        starts.push_back(s + 1234);
    }
    const auto pulses = test::PulseTrain(starts, 0.8);
    // The frames are built once, so every setup sees the same random draws.
    const auto frames = test::MakeFrames(
        total,
        [&](int i) {
            return noise(rng) + 0.4 * test::TemplateChirp(i % 7000 - 3000) +
                   0.2 * test::TemplateChirp(i % 9001 - 1000);
        },
        pulses);

    struct Setup {
        const char* name;
        CorrelatorIsa isa;
        std::vector<int> lengths;
    };
    // The first setup is the baseline; the odd lengths put block edges on both halves of the
    // decimation.
    const Setup setups[] = {
        {"whole blocks, scalar", CorrelatorIsa::Scalar, {1024}},
        {"odd blocks, scalar", CorrelatorIsa::Scalar, {1, 1023, 3, 2049, 511, 7}},
        {"odd blocks, best kernel", BestCorrelatorIsa(), {5, 1025, 4096, 1, 999}},
    };
    std::vector<Output> runs;
    for (const Setup& s : setups) {
        DetectQueue queue;
        SignalProcessor processor(queue, s.isa);
        processor.SetTimingMode(TimingTone);
        processor.SetRxFrequency(3000);
        runs.push_back(Process(processor, queue, frames, s.lengths));
    }
    // The comparison needs something to compare: more than five detections.
    ASSERT_GT(runs[0].detections.size(), 5u);
    for (size_t r = 1; r < runs.size(); ++r) {
        SCOPED_TRACE(setups[r].name);
        ASSERT_EQ(runs[r].detections.size(), runs[0].detections.size());
        for (size_t i = 0; i < runs[0].detections.size(); ++i) {
            // Exact equality, not nearness: cutting the blocks differently or choosing another
            // kernel must not change any value.
            EXPECT_EQ(runs[r].detections[i].Time, runs[0].detections[i].Time);
            EXPECT_EQ(runs[r].detections[i].Level, runs[0].detections[i].Level);
        }
        ASSERT_EQ(runs[r].feed.size(), runs[0].feed.size());
        for (size_t i = 0; i < runs[0].feed.size(); ++i) {
            ASSERT_EQ(runs[r].feed[i].Time, runs[0].feed[i].Time) << i;
            ASSERT_EQ(runs[r].feed[i].Power, runs[0].feed[i].Power) << i;
        }
    }
}

TEST(SignalProcessor, FeedBeyondCapacityRaisesErrorOne) {
    struct Case {
        int frames;
        int capacity;
        bool raises;
    };
    // 1024 frames: 512 filter outputs, each 0.181 ms, so about 371 quarter-millisecond bins.
    for (const Case& c : {Case{1024, 512, false}, Case{1024, 10, true}, Case{1, 0, true}}) {
        SCOPED_TRACE(c.capacity);
        DetectQueue queue;
        SignalProcessor processor(queue);
        // One slot beyond the capacity, filled with a -7 sentinel, shows whether anything is
        // written past it.
        std::vector<PowerSample> feed(c.capacity + 1, PowerSample{-7.0f, -7.0});
        int feedCount = c.capacity;
        const auto frames = test::MakeFrames(c.frames, nullptr, nullptr);
        if (!c.raises) {
            processor.ProcessBlock(frames.data(), c.frames, feed.data(), feedCount);
            EXPECT_GT(feedCount, 300);
            EXPECT_LE(feedCount, c.capacity);
            continue;
        }
        // On overflow the call throws FeedCapacityError with code 1 after filling every slot and
        // setting feedCount to the capacity.
        try {
            processor.ProcessBlock(frames.data(), c.frames, feed.data(), feedCount);
            FAIL() << "no error";
        } catch (const FeedCapacityError& e) {
            EXPECT_EQ(e.Code(), 1);
        }
        // Every slot written, and said so; nothing past the capacity.
        EXPECT_EQ(feedCount, c.capacity);
        EXPECT_EQ(feed[c.capacity].Time, -7.0);
        // The entries written are those a large enough array would hold first.
        DetectQueue roomyQueue;
        // A second processor with room for every entry gives the sequence that the truncated
        // output must begin with.
        SignalProcessor roomy(roomyQueue);
        std::vector<PowerSample> all(c.frames);
        int allCount = c.frames;
        roomy.ProcessBlock(frames.data(), c.frames, all.data(), allCount);
        ASSERT_GT(allCount, c.capacity);
        for (int i = 0; i < c.capacity; ++i) {
            EXPECT_EQ(feed[i].Time, all[i].Time) << i;
            EXPECT_EQ(feed[i].Power, all[i].Power) << i;
        }
    }
}

// A receiver delay or frequency typed far out of range (1e300 ms, 99999999999 kHz) is taken
// as it is, and processing it is defined: feed entries stay within the day or are not made,
// and detections happen as they would (their times are no times of day, which later stages
// refuse).
TEST(SignalProcessor, DelaysAndFrequenciesFarOutOfRangeGiveDefinedResults) {
    struct Case {
        double delay;
        double kHz;
    };
    // Magnitudes far beyond a day in milliseconds, of both signs, plus a NaN delay.
    const Case cases[] = {{1e300, 5000},      {-1e300, 5000},      {1e40, 5000},
                          {0, 99999999999.0}, {0, -99999999999.0}, {std::nan(""), 5000}};
    const auto frames = test::MakeFrames(
        11025, [](int i) { return 0.5 * test::TemplateChirp(i - 3000); }, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.delay << " ms, " << c.kHz << " kHz");
        DetectQueue queue;
        SignalProcessor processor(queue);
        processor.SetRxDelay(c.delay);
        processor.SetRxFrequency(c.kHz);
        // The setter stores the value unchanged; NaN is checked with isnan because it never equals
        // itself.
        EXPECT_TRUE(processor.GetRxDelay() == c.delay ||
                    (std::isnan(c.delay) && std::isnan(processor.GetRxDelay())))
            << "taken as typed";
        std::vector<PowerSample> feed(1024);
        for (int done = 0; done < 11025; done += 1024) {
            int feedCount = static_cast<int>(feed.size());
            processor.ProcessBlock(frames.data() + 2 * done, std::min(1024, 11025 - done),
                                   feed.data(), feedCount);
            // Every entry that is emitted must lie within [0, 86400000) ms of the day.
            for (int i = 0; i < feedCount; ++i) {
                EXPECT_GE(feed[i].Time, 0.0);
                EXPECT_LT(feed[i].Time, 86400000.0);
            }
        }
        EXPECT_FALSE(queue.empty()) << "the chirp is still detected";
    }
}

}  // namespace
}  // namespace orvane
