/*
 * Renders scenarios with Synthesizer and checks the samples against times worked out
 * independently; chirps, noise and carriers are read from the left channel and the timing signal
 * from the right. render drains Generate chunk by chunk into separate channel vectors.
 * firstFrameAtOrAfter maps a true UTC time to a frame index, so edges and chirps are checked on
 * the exact frames a card with the scenario's clock error would sample. Sweeps and FormatTruth are
 * checked for which sweeps are kept, missed or left out, and for how they are written.
 */
#include "tools/synth/synthesizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/scenario_text.h"
#include "tools/synth/truth.h"

namespace orvane {
namespace {

// Scales a level of 1.0 to a 16-bit sample: a level of 0.8 becomes 26214.4, which rounds to 26214.
constexpr double kFullScale = 32768.0;

Scenario parseOrFail(const std::string& text) {
    return orvane::testing::ParseScenarioOrFail(text);
}

struct Recording {
    std::vector<int16_t> left;
    std::vector<int16_t> right;
};

// Generate fills interleaved frames and returns how many it wrote. The loop ends on the first call
// that returns 0, so the whole recording is read whatever the chunk size.
Recording render(Synthesizer& synthesizer, size_t chunkFrames = 4000) {
    Recording recording;
    std::vector<int16_t> chunk(2 * chunkFrames);
    while (size_t frames = synthesizer.Generate(chunk)) {
        for (size_t i = 0; i < frames; ++i) {
            recording.left.push_back(chunk[2 * i]);
            recording.right.push_back(chunk[2 * i + 1]);
        }
    }
    return recording;
}

// The first frame sampled at or after true UTC time `seconds`, as the sound card sees it.
int64_t firstFrameAtOrAfter(const Scenario& scenario, double seconds) {
    // A fast card by clockErrorPpm takes its frames that much closer together in true time: 50 ppm
    // gives 11025.55125 frames/s.
    const double rate = 11025.0 * (1.0 + scenario.clockErrorPpm * 1e-6);
    // Frame n is sampled n / rate seconds after the start, so the first frame at or after a time
    // is the ceiling. For example, start 10:00:00.300, second 10:00:01 and 0 ppm give ceil(0.7 *
    // 11025) = ceil(7717.5) = 7718.
    return static_cast<int64_t>(std::ceil((seconds - scenario.startSeconds) * rate));
}

struct FrameCountCase {
    const char* text;
    size_t frames;
};

void PrintTo(const FrameCountCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class SynthesizerFrameCount : public ::testing::TestWithParam<FrameCountCase> {};

// The expected counts are frames per second times duration, rounded to the nearest frame: 0.5 s at
// 11025 frames/s is 5512.5, listed as 5513.
TEST_P(SynthesizerFrameCount, FollowsTheCardClock) {
    Synthesizer synthesizer(parseOrFail(GetParam().text));
    // Chunks of 1000 do not divide these counts, so the short final chunk is exercised; FrameCount
    // must agree with what was rendered.
    EXPECT_EQ(render(synthesizer, 1000).left.size(), GetParam().frames);
    EXPECT_EQ(synthesizer.FrameCount(), static_cast<int64_t>(GetParam().frames));
}

// 2 s at 11025.55125 frames/s is 22051.1 frames; at 11019.4875, 22039.0.
INSTANTIATE_TEST_SUITE_P(Clocks, SynthesizerFrameCount,
                         ::testing::Values(FrameCountCase{"duration 2", 22050},
                                           FrameCountCase{"duration 2\nclock-error 50", 22051},
                                           FrameCountCase{"duration 2\nclock-error -500", 22039},
                                           FrameCountCase{"duration 0.5", 5513}));

// kSound accepts any nonzero sample; the other three require an exact value.
enum class Expect { kZero, kLevel, kMinusLevel, kSound };

// beforeSecond is the sample expected just before each UTC second and just after the pulse or
// break ends; inBreakOrPulse is expected from the second for breakOrPulseSeconds.
struct TimingEdgeCase {
    const char* line;
    double level;
    double breakOrPulseSeconds;
    Expect beforeSecond;
    Expect inBreakOrPulse;
};

void PrintTo(const TimingEdgeCase& c, std::ostream* os) {
    *os << c.line;
}

class SynthesizerTiming : public ::testing::TestWithParam<TimingEdgeCase> {};

TEST_P(SynthesizerTiming, EdgesFallOnTrueUtcSeconds) {
    const TimingEdgeCase& c = GetParam();
    // A fast card and a start between seconds put every edge at a different sub-frame offset.
    const Scenario scenario = parseOrFail(std::string("start 10:00:00.300\nduration 3.2\n") +
                                          "clock-error 50\n" + c.line);
    Synthesizer synthesizer(scenario);
    const std::vector<int16_t> right = render(synthesizer).right;
    // The checks below compare exactly, so the synthesizer must round the level to this same
    // value, e.g. 26214 for 0.8.
    const auto level = static_cast<int16_t>(std::lround(c.level * kFullScale));
    auto check = [&](int64_t frame, Expect expect) {
        SCOPED_TRACE(::testing::Message() << "frame " << frame);
        // An ASSERT inside the lambda returns only from the lambda, so an out-of-range frame is
        // reported instead of being read past the end.
        ASSERT_LT(frame, static_cast<int64_t>(right.size()));
        const int16_t sample = right[frame];
        switch (expect) {
            case Expect::kZero:
                EXPECT_EQ(sample, 0);
                break;
            case Expect::kLevel:
                EXPECT_EQ(sample, level);
                break;
            case Expect::kMinusLevel:
                EXPECT_EQ(sample, -level);
                break;
            case Expect::kSound:
                EXPECT_NE(sample, 0);
                break;
        }
    };
    // 10:00:01 is 36001 s. The 3.2 s recording from 36000.3 s ends at 36003.5 s, so all three
    // seconds and their 100 ms pulses lie inside it.
    for (double second : {36001.0, 36002.0, 36003.0}) {
        SCOPED_TRACE(::testing::Message() << "UTC second " << second);
        const int64_t edge = firstFrameAtOrAfter(scenario, second);
        const int64_t end = firstFrameAtOrAfter(scenario, second + c.breakOrPulseSeconds);
        // Four frames bracket each edge: the last before the second, the first at it, the last
        // inside the pulse or break, and the first after it.
        check(edge - 1, c.beforeSecond);
        check(edge, c.inBreakOrPulse);
        check(end - 1, c.inBreakOrPulse);
        check(end, c.beforeSecond);
    }
}

// Pulses are silent between seconds and sit at the level during the pulse, negated when inverted.
// A tone sounds between seconds and is silent for its break: 100 ms by default, or the third
// number when given.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SynthesizerTiming,
    ::testing::Values(
        TimingEdgeCase{"timing pps 0.8", 0.8, 0.100, Expect::kZero, Expect::kLevel},
        TimingEdgeCase{"timing pps 0.3 20", 0.3, 0.020, Expect::kZero, Expect::kLevel},
        TimingEdgeCase{"timing pps-inverted 0.8", 0.8, 0.100, Expect::kZero, Expect::kMinusLevel},
        TimingEdgeCase{"timing tone 0.5", 0.5, 0.100, Expect::kSound, Expect::kZero},
        TimingEdgeCase{"timing tone 0.5 1250 40", 0.5, 0.040, Expect::kSound, Expect::kZero}));

// widthUs is the pps-edge width, and pulseSeconds is the time of the falling edge after each
// second.
struct PulseEdgeCase {
    const char* lines;
    double level;  // signed
    double widthUs;
    double pulseSeconds;
};

void PrintTo(const PulseEdgeCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.lines);
}

class SynthesizerPulseEdge : public ::testing::TestWithParam<PulseEdgeCase> {};

// A DC-coupled card's band-limited pulse: every sample near an edge is the raised-cosine step
// at that frame's true time, so the step is half way exactly at the true second, between frames.
TEST_P(SynthesizerPulseEdge, StepsAreHalfWayAtTheirTrueTime) {
    const PulseEdgeCase& c = GetParam();
    const Scenario scenario = parseOrFail(std::string("start 10:00:00.300\nduration 3.2\n") +
                                          "clock-error -50\n" + c.lines);
    Synthesizer synthesizer(scenario);
    const std::vector<int16_t> right = render(synthesizer).right;
    const double width = c.widthUs * 1e-6;
    for (double second : {36001.0, 36002.0, 36003.0}) {
        for (double edge : {second, second + c.pulseSeconds}) {
            const double sign = edge == second ? 1.0 : -1.0;
            const int64_t first = firstFrameAtOrAfter(scenario, edge - width);
            // The check starts at the first frame within one width before the edge and runs over 2
            // * width * 11025 + 2 frames, covering the whole step. For 400 us, 4.41 truncates to
            // 4, so 10 frames are checked.
            for (int64_t n = first; n < first + 2 * static_cast<int64_t>(width * 11025) + 2; ++n) {
                // FrameTime gives the synthesizer's true time for the frame, so the expected value
                // depends on where that frame falls against the edge, not on its index.
                const double x = synthesizer.FrameTime(n) - edge;
                // Rising edges follow Step and falling edges its complement; with a negative
                // level, the inverted pulse's steps go the opposite way.
                const double expected =
                    sign == 1.0 ? PulseShaper::Step(x, width) : 1.0 - PulseShaper::Step(x, width);
                // A tolerance of half a count allows only the rounding to int16.
                EXPECT_NEAR(right[n], c.level * expected * kFullScale, 0.5)
                    << "frame " << n << ", " << x * 1e6 << " us from the edge";
            }
        }
    }
}

// A 900 us edge on a 20 ms pulse keeps the two steps apart, since each spans 1.8 ms.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SynthesizerPulseEdge,
    ::testing::Values(PulseEdgeCase{"timing pps 0.8\npps-edge 400", 0.8, 400, 0.1},
                      PulseEdgeCase{"timing pps-inverted 0.5 20\npps-edge 900", -0.5, 900, 0.02}));

// AC coupling: the top of the pulse decays with the time constant given and the fall
// undershoots by as much; the coupling has settled before the recording starts, so a recording
// starting 50 ms into a pulse starts on its drooped top.
TEST(Synthesizer, CoupledPulseDroopsWithItsTimeConstant) {
    const Scenario scenario =
        parseOrFail("start 10:00:00.050\nduration 1.2\ntiming pps 0.8\npps-edge 400 droop=20\n");
    Synthesizer synthesizer(scenario);
    const std::vector<int16_t> right = render(synthesizer).right;
    const double tau = 0.020;
    // The recording starts 50 ms into the pulse that began at 10:00:00, so the first sample is the
    // top drooped by exp(-50 / 20), about 0.082 of the level.
    EXPECT_NEAR(right[0] / (0.8 * kFullScale), std::exp(-0.050 / tau), 0.01);
    const int64_t edge = firstFrameAtOrAfter(scenario, 36001.0);
    // 11 frames is 0.998 ms at 11025 frames/s, and 452 frames is 41 ms.
    const double early = right[edge + 11];  // ~1 ms after the edge
    const double late = right[edge + 452];  // ~41 ms after
    // Samples 441 frames apart with tau = 20 ms should differ by a factor of exp(-2), about 0.135.
    EXPECT_NEAR(late / early, std::exp(-441.0 / 11025 / tau), 0.01);
    const int64_t fall = firstFrameAtOrAfter(scenario, 36001.1);
    // Sampled 1 ms either side of the fall at the default 100 ms width, the drop is the full level
    // even though the top has drooped, because the undershoot matches the droop.
    EXPECT_NEAR(right[fall + 11] - right[fall - 11], -0.8 * kFullScale, 0.05 * kFullScale);
}

// delayMs is the receive frequency over the 100 kHz/s sweep rate, plus the path delay: 20 kHz
// takes 200 ms, and adding 3.7 ms gives 203.7.
struct ChirpCase {
    const char* text;
    // Sweep starts and the delay from sweep start to the receive frequency, worked out by hand.
    std::vector<double> sweepStarts;
    double delayMs;
};

void PrintTo(const ChirpCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class SynthesizerChirp : public ::testing::TestWithParam<ChirpCase> {};

TEST_P(SynthesizerChirp, SoundsOnlyWhileAudible) {
    const ChirpCase& c = GetParam();
    const Scenario scenario = parseOrFail(c.text);
    Synthesizer synthesizer(scenario);
    const std::vector<int16_t> left = render(synthesizer).left;

    ASSERT_EQ(synthesizer.Sweeps().size(), c.sweepStarts.size());
    size_t firstUnchecked = 0;
    for (size_t s = 0; s < c.sweepStarts.size(); ++s) {
        SCOPED_TRACE(::testing::Message() << "sweep " << s);
        // Sweep times run on past 86400 s across midnight. The second case starts at 23:59:55
        // (86395 s) and expects 86402.5 and 86412.5; the sweep at 86392.5 crossed 150 kHz at 86394
        // s, before the recording began.
        EXPECT_NEAR(synthesizer.Sweeps()[s].startSeconds, c.sweepStarts[s], 1e-9);
        const double crossing = c.sweepStarts[s] + c.delayMs / 1000.0;
        // Only the stretch from 3 ms to 30 ms after the crossing may sound. Everything before it,
        // back to where the previous sweep's check ended, must be silent.
        const int64_t first = firstFrameAtOrAfter(scenario, crossing + 0.003);
        const int64_t last = firstFrameAtOrAfter(scenario, crossing + 0.030) - 1;
        for (size_t n = firstUnchecked; n < static_cast<size_t>(first); ++n) {
            ASSERT_EQ(left[n], 0) << "frame " << n << " before the chirp";
        }
        EXPECT_NE(left[first], 0) << "frame " << first << ", the first at 3 ms";
        EXPECT_NE(left[last], 0) << "frame " << last << ", the last before 30 ms";

        // Phase runs as pi * 100 kHz/s * tau^2: 44.55 cycles from 3 ms to 30 ms.
        int signChanges = 0;
        int16_t previous = 0;
        for (int64_t n = first; n <= last; ++n) {
            // Zero samples are skipped and previous keeps the last nonzero one, so a zero between
            // two opposite signs counts as one change.
            if (left[n] != 0 && previous != 0 && (left[n] > 0) != (previous > 0)) {
                ++signChanges;
            }
            previous = left[n] != 0 ? left[n] : previous;
        }
        // 44.55 cycles cross zero about twice per cycle, about 89 times; the slack of 2 covers
        // where the window cuts a cycle.
        EXPECT_NEAR(signChanges, 89, 2);
        // The next sweep's silence check starts right after this window, so the gaps between
        // sweeps are checked as well.
        firstUnchecked = static_cast<size_t>(last) + 1;
    }
    for (size_t n = firstUnchecked; n < left.size(); ++n) {
        ASSERT_EQ(left[n], 0) << "frame " << n << " after the last chirp";
    }
}

// A 500 ppm fast card puts the second sweep 80 frames late against a true clock; the 200 ms
// of a 20 kHz receive frequency and the 3.7 ms path must both be there.
INSTANTIATE_TEST_SUITE_P(
    Sweeps, SynthesizerChirp,
    ::testing::Values(ChirpCase{"duration 20\nclock-error 500\nrx-frequency 20\n"
                                "sounder 10 4.25 amplitude=0.5 delay=3.7",
                                {4.25, 14.25},
                                203.7},
                      ChirpCase{"start 23:59:55\nduration 20\nclock-error -300\nrx-frequency 150\n"
                                "sounder 10 2.5 amplitude=0.5",
                                {86402.5, 86412.5},
                                1500.0}));

TEST(Synthesizer, GeneratesOnlySweepsHeardWholeAndLeavesOutMissedOnes) {
    // Candidates start at 1, 3, 5, 7, 9 and 11 s; the one at 1 s is heard from 1.003 s, before
    // the recording starts, and the one at 11 s until 11.030 s, after it ends at 11.025 s.
    const Scenario scenario =
        parseOrFail("start 00:00:01.010\nduration 10.015\nsounder 2 1 amplitude=0.5 miss=1\n");
    Synthesizer synthesizer(scenario);
    const std::vector<int16_t> left = render(synthesizer).left;

    std::vector<double> starts;
    std::vector<bool> missed;
    for (const Sweep& sweep : synthesizer.Sweeps()) {
        starts.push_back(sweep.startSeconds);
        // A missed sweep stays in Sweeps with its flag set, so miss numbers count the sweeps the
        // recording holds: miss=1 is the sweep at 5 s, the second of them.
        missed.push_back(sweep.missed);
    }
    EXPECT_EQ(starts, (std::vector<double>{3, 5, 7, 9}));
    EXPECT_EQ(missed, (std::vector<bool>{false, true, false, false}));

    auto soundBetween = [&](double from, double to) {
        int count = 0;
        for (int64_t n = std::max<int64_t>(0, firstFrameAtOrAfter(scenario, from));
             n < std::min<int64_t>(left.size(), firstFrameAtOrAfter(scenario, to)); ++n) {
            count += left[n] != 0;
        }
        return count;
    };
    for (double heard : {3.0, 7.0, 9.0}) {
        // 3 to 30 ms is about 298 frames, so more than 250 nonzero frames means the chirp sounds
        // through most of the window.
        EXPECT_GT(soundBetween(heard + 0.003, heard + 0.030), 250) << "sweep at " << heard;
    }
    const int everywhere = soundBetween(0, 12);
    // All sound in the recording must lie in the first 100 ms of the three heard sweeps; none may
    // come from the missed sweep or the two left out.
    EXPECT_EQ(everywhere, soundBetween(3, 3.1) + soundBetween(7, 7.1) + soundBetween(9, 9.1));

    // With no rx-frequency the delay is 0, with no noise both decibel columns are inf, and a
    // missed sweep becomes a comment line in its place.
    EXPECT_EQ(FormatTruth(synthesizer.Sweeps()),
              "# sweep_start_ms period chirptime path delay_ms amplitude snr_db meter_db\n"
              "3000.0000 2 1 0 0.0000 0.5 inf inf\n"
              "# missed 5000.0000 2 1\n"
              "7000.0000 2 1 0 0.0000 0.5 inf inf\n"
              "9000.0000 2 1 0 0.0000 0.5 inf inf\n");
}

struct TruthCase {
    const char* text;
    const char* truth;
};

void PrintTo(const TruthCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class SynthesizerTruth : public ::testing::TestWithParam<TruthCase> {};

// Each path of each sweep gets its own line, with the echo following its direct path and a delay
// equal to the crossing delay plus the path delay.
TEST_P(SynthesizerTruth, ListsPathsInTimeOrder) {
    Synthesizer synthesizer(parseOrFail(GetParam().text));
    EXPECT_EQ(FormatTruth(synthesizer.Sweeps()), GetParam().truth);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, SynthesizerTruth,
    ::testing::Values(
        // Crossings 1.5 s after the sweep starts: at 2.752 and 6.752 s for the first sounder, at
        // 2, 5 (missed) and 8 s for the second; the sweep starting at -2.75 s crosses before
        // the recording.
        TruthCase{"duration 9\nrx-frequency 150\n"
                  "sounder 4 1.25 amplitude=0.3 delay=2 echo=7:0.2\n"
                  "sounder 3 0.5 amplitude=0.1 miss=1\n",
                  "# sweep_start_ms period chirptime path delay_ms amplitude snr_db meter_db\n"
                  "500.0000 3 0.5 0 1500.0000 0.1 inf inf\n"
                  "1250.0000 4 1.25 0 1502.0000 0.3 inf inf\n"
                  "1250.0000 4 1.25 1 1507.0000 0.2 inf inf\n"
                  "# missed 3500.0000 3 0.5\n"
                  "5250.0000 4 1.25 0 1502.0000 0.3 inf inf\n"
                  "5250.0000 4 1.25 1 1507.0000 0.2 inf inf\n"
                  "6500.0000 3 0.5 0 1500.0000 0.1 inf inf\n"},
        // Sweeps are counted from the start day's midnight on into the next day; 50 s to reach
        // 5000 kHz means the first two heard started before the recording did.
        TruthCase{"start 23:59:40\nduration 120\nrx-frequency 5000\n"
                  "sounder 30 0.125 amplitude=0.25\n",
                  "# sweep_start_ms period chirptime path delay_ms amplitude snr_db meter_db\n"
                  "86340125.0000 30 0.125 0 50000.0000 0.25 inf inf\n"
                  "86370125.0000 30 0.125 0 50000.0000 0.25 inf inf\n"
                  "125.0000 30 0.125 0 50000.0000 0.25 inf inf\n"
                  "30125.0000 30 0.125 0 50000.0000 0.25 inf inf\n"},
        // A sweep from before midnight of the start day is shown at its time of day.
        TruthCase{"start 00:00:10\nduration 30\nrx-frequency 5000\n"
                  "sounder 30 0.125 amplitude=0.25\n",
                  "# sweep_start_ms period chirptime path delay_ms amplitude snr_db meter_db\n"
                  "86370125.0000 30 0.125 0 50000.0000 0.25 inf inf\n"}));

TEST(Synthesizer, OutputDoesNotDependOnChunkSize) {
    const Scenario scenario = parseOrFail(
        "duration 1.3\nnoise 0.05\ncarrier 1234.5 0.1\ntiming tone 0.5\nclock-error 30\n"
        "sounder 1 0.2 amplitude=0.3 echo=4:0.1\n");
    Synthesizer whole(scenario);
    const Recording reference = render(whole, 20000);
    // Chunks of 1 and 997 frames divide nothing evenly, so whatever the synthesizer carries from
    // one Generate call to the next must resume exactly where it stopped.
    for (size_t chunk : {1u, 997u}) {
        Synthesizer pieces(scenario);
        const Recording recording = render(pieces, chunk);
        EXPECT_EQ(recording.left, reference.left) << "chunks of " << chunk;
        EXPECT_EQ(recording.right, reference.right) << "chunks of " << chunk;
    }
}

TEST(Synthesizer, NoiseHasTheRequestedRmsAndFollowsTheSeed) {
    auto renderNoise = [](const char* seed) {
        Synthesizer synthesizer(parseOrFail(std::string("duration 2\nnoise 0.1\nseed ") + seed));
        return render(synthesizer).left;
    };
    const std::vector<int16_t> left = renderNoise("7");
    double sum = 0.0;
    double squares = 0.0;
    for (int16_t sample : left) {
        sum += sample / kFullScale;
        squares += (sample / kFullScale) * (sample / kFullScale);
    }
    const double mean = sum / left.size();
    // Over 22050 samples, the mean must stay within 0.003 of zero and the RMS within 0.003 of 0.1
    // of full scale.
    EXPECT_NEAR(mean, 0.0, 0.003);
    EXPECT_NEAR(std::sqrt(squares / left.size()), 0.1, 0.003);
    // The same seed repeats the noise sample for sample, and another seed changes it.
    EXPECT_EQ(renderNoise("7"), left);
    EXPECT_NE(renderNoise("8"), left);
}

TEST(Synthesizer, CarrierHasItsFrequencyAndClipsAtFullScale) {
    Synthesizer synthesizer(parseOrFail("duration 1\ncarrier 1500 0.25\ncarrier 50 1.5\n"));
    const std::vector<int16_t> left = render(synthesizer).left;
    // 1.5 of full scale at 50 Hz plus 0.25 exceeds the int16 range, so the peaks must sit exactly
    // at 32767 and -32768.
    EXPECT_EQ(*std::max_element(left.begin(), left.end()), 32767);
    EXPECT_EQ(*std::min_element(left.begin(), left.end()), -32768);

    Synthesizer pure(parseOrFail("duration 1\ncarrier 1500 0.25\n"));
    const std::vector<int16_t> tone = render(pure).left;
    int signChanges = 0;
    for (size_t n = 1; n < tone.size(); ++n) {
        // A zero sample counts as positive; a 1500 Hz tone over 1 s changes sign 3000 times.
        signChanges += (tone[n] >= 0) != (tone[n - 1] >= 0);
    }
    EXPECT_NEAR(signChanges, 3000, 1);
    // The peak must lie within 1% of full scale of 0.25 full scale.
    EXPECT_NEAR(*std::max_element(tone.begin(), tone.end()), 0.25 * kFullScale, 0.01 * kFullScale);
}

}  // namespace
}  // namespace orvane
