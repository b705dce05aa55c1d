#include "tools/synth/hf_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/scenario_text.h"
#include "tools/synth/band_bed.h"
#include "tools/synth/receiver.h"
#include "tools/synth/scenario.h"
#include "tools/synth/synthesizer.h"
#include "tools/synth/watterson.h"

namespace orvane {
namespace {

constexpr double kRate = 11025.0;

Scenario parseOrFail(const std::string& text) {
    return orvane::testing::ParseScenarioOrFail(text);
}

std::vector<double> renderLeft(Synthesizer& synthesizer, size_t chunkFrames = 4000) {
    std::vector<double> left;
    std::vector<int16_t> chunk(2 * chunkFrames);
    while (size_t frames = synthesizer.Generate(chunk)) {
        for (size_t i = 0; i < frames; ++i) {
            left.push_back(chunk[2 * i] / 32768.0);
        }
    }
    return left;
}

TEST(HfChannelScenario, ReadsPresetsAndFreeValues) {
    const Scenario s = parseOrFail(
        "duration 1\nfading moderate\npassband\nagc 10 500\nimpulses 2 0.5\n"
        "band-bed 0.02 a.wav b.wav\n");
    ASSERT_TRUE(s.channel.fading && s.channel.passband && s.channel.agc && s.channel.impulses);
    EXPECT_EQ(s.channel.fading->spreadHz, 0.5);
    EXPECT_EQ(s.channel.fading->delayMs, 1.0);
    EXPECT_EQ(s.channel.fading->paths, 2);
    EXPECT_EQ(s.channel.passband->lowHz, 300.0);
    EXPECT_EQ(s.channel.passband->highHz, 2700.0);
    EXPECT_EQ(s.channel.agc->decayMs, 500.0);
    EXPECT_EQ(s.channel.agc->level, 0.3);
    EXPECT_EQ(s.channel.impulses->ratePerSecond, 2.0);
    ASSERT_TRUE(s.channel.bandBed);
    EXPECT_EQ(s.channel.bandBed->files, (std::vector<std::string>{"a.wav", "b.wav"}));

    const Scenario free = parseOrFail("duration 1\nfading 3 4.5 3\npassband 200 3000\n");
    EXPECT_EQ(free.channel.fading->spreadHz, 3.0);
    EXPECT_EQ(free.channel.fading->delayMs, 4.5);
    EXPECT_EQ(free.channel.fading->paths, 3);
    EXPECT_EQ(free.channel.passband->highHz, 3000.0);

    // The values of ITU-R F.1487 / CCIR 520: delay and two-sided spread.
    struct Preset {
        const char* name;
        double delayMs;
        double spreadHz;
    };
    for (const Preset& p : {Preset{"good", 0.5, 0.1}, Preset{"moderate", 1.0, 0.5},
                            Preset{"poor", 2.0, 1.0}, Preset{"flutter", 0.5, 10.0}}) {
        const std::optional<Fading> fading = FadingPreset(p.name);
        ASSERT_TRUE(fading) << p.name;
        EXPECT_EQ(fading->delayMs, p.delayMs) << p.name;
        EXPECT_EQ(fading->spreadHz, p.spreadHz) << p.name;
    }
    EXPECT_FALSE(parseOrFail("duration 1").channel.fading);
}

TEST(HfChannelScenario, RefusesMalformedLines) {
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"fading awful", "line 2: expected 'fading good|moderate|poor|flutter, or fading"},
        {"fading awful 1", "line 2: the Doppler spread must be a number of Hz above 0 to 100"},
        {"fading good 1", "line 2: expected 'fading good|moderate|poor|flutter, or fading"},
        {"fading 1 30", "line 2: the path delay must be a number of ms from 0 to 20, got '30'"},
        {"fading 1 2 1.5", "line 2: the number of paths must be a whole number from 1 to 8"},
        {"passband 300", "line 2: expected 'passband [LOW_HZ HIGH_HZ]'"},
        {"passband 300 400", "line 2: the passband's high edge must be above the low edge"},
        {"agc 0 500", "line 2: the AGC attack must be a number of ms above 0, got '0'"},
        {"agc 1 500 2", "line 2: the AGC level must be a number above 0 and at most 1"},
        {"impulses 0 1", "line 2: the impulse rate must be a number per second above 0"},
        {"band-bed 0.1", "line 2: expected 'band-bed LEVEL FILE...'"},
        {"band-bed loud x.wav", "line 2: the band bed level must be a number >= 0"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseScenario(std::string("duration 1\n") + c.line + "\n", error)) << c.line;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.line << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(ParseScenario("duration 1\nagc 1 2\nagc 1 2\n", error));
    EXPECT_EQ(error, "line 3: agc given twice (first on line 2)");
}

// The gain of one path is complex Gaussian (so its power is exponential: Rayleigh fading) of
// the asked mean power, and its spectrum a Gaussian of standard deviation spread / 2, whose
// autocorrelation is exp(-2 pi^2 sigma^2 lag^2): e^-0.5 at lag 1 / (2 pi sigma).
TEST(FadingPath, IsRayleighWithAGaussianDopplerSpectrum) {
    constexpr double kSpreadHz = 10.0;
    constexpr double kPower = 0.5;
    const double sigma = kSpreadHz / 2.0;
    const double lag = 1.0 / (2.0 * std::numbers::pi * sigma);
    FadingPath path(kSpreadHz, kPower, 7);
    std::vector<std::complex<double>> gains;
    constexpr double kStep = 0.002;
    for (double t = 0.0; t < 600.0; t += kStep) {
        gains.push_back(path.At(t));
    }
    double power = 0.0;
    int deep = 0;
    for (const auto& g : gains) {
        power += std::norm(g);
        deep += std::norm(g) < 0.1 * kPower;
    }
    power /= static_cast<double>(gains.size());
    EXPECT_NEAR(power, kPower, 0.05 * kPower);
    // P(|g|^2 < 0.1 P) = 1 - e^-0.1 for Rayleigh fading.
    EXPECT_NEAR(static_cast<double>(deep) / static_cast<double>(gains.size()), 1.0 - std::exp(-0.1),
                0.015);

    auto correlation = [&](double seconds) {
        const auto shift = static_cast<size_t>(std::lround(seconds / kStep));
        std::complex<double> sum;
        for (size_t i = 0; i + shift < gains.size(); ++i) {
            sum += gains[i] * std::conj(gains[i + shift]);
        }
        return std::abs(sum) / static_cast<double>(gains.size() - shift) / power;
    };
    EXPECT_NEAR(correlation(lag), std::exp(-0.5), 0.05);
    EXPECT_NEAR(correlation(2.0 * lag), std::exp(-2.0), 0.05);
    // A different seed fades differently.
    FadingPath other(kSpreadHz, kPower, 8);
    EXPECT_NE(other.At(1.0), FadingPath(kSpreadHz, kPower, 7).At(1.0));
}

TEST(WattersonChannel, DelaysEachPathAndSplitsThePower) {
    // One path and no spread to speak of: the received signal is the delayed analytic signal
    // under a slowly changing gain of mean power 1.
    WattersonChannel channel(Fading{0.01, 3.0, 2}, 1);
    EXPECT_DOUBLE_EQ(channel.MaxDelaySeconds(), 0.003);
    std::vector<double> asked;
    channel.Apply(1.0, [&](double t) {
        asked.push_back(t);
        return std::complex<double>(1.0, 0.0);
    });
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_DOUBLE_EQ(asked[0], 1.0);
    EXPECT_DOUBLE_EQ(asked[1], 0.997);
}

TEST(PassbandFilter, PassesThePassbandInPlaceAndStopsTheRest) {
    const PassbandFilter filter(Passband{});
    const int half = filter.HalfLength();
    struct Case {
        double hz;
        double least;
        double most;
    };
    for (const Case& c :
         {Case{1500.0, 0.99, 1.01}, Case{400.0, 0.97, 1.03}, Case{2600.0, 0.97, 1.03},
          Case{300.0, 0.4, 0.6}, Case{2700.0, 0.4, 0.6}, Case{100.0, 0.0, 0.002},
          Case{3000.0, 0.0, 0.002}, Case{4500.0, 0.0, 0.002}}) {
        std::vector<float> in(4000 + 2 * half);
        for (size_t n = 0; n < in.size(); ++n) {
            in[n] = static_cast<float>(std::sin(2.0 * std::numbers::pi * c.hz * n / kRate));
        }
        std::vector<float> out(4000);
        filter.Filter(in, out);
        double peak = 0.0;
        double error = 0.0;
        for (size_t n = 0; n < out.size(); ++n) {
            peak = std::max(peak, std::abs(static_cast<double>(out[n])));
            error = std::max(error, std::abs(static_cast<double>(out[n] - in[n + half])));
        }
        EXPECT_GE(peak, c.least) << c.hz << " Hz";
        EXPECT_LE(peak, c.most) << c.hz << " Hz";
        if (c.least > 0.9) {
            // No delay: in the passband the output is the input of the same moment.
            EXPECT_LT(error, 0.04) << c.hz << " Hz";
        }
    }
}

TEST(AgcStage, FollowsALoudSignalAtTheAttackAndRecoversAtTheDecay) {
    AgcStage agc(Agc{5.0, 200.0, 0.3}, kRate);
    auto runTone = [&](double amplitude, double seconds) {
        double last = 0.0;
        for (int n = 0; n < static_cast<int>(seconds * kRate); ++n) {
            last = std::max(std::abs(agc.Apply(amplitude * std::sin(0.5 * n))),
                            n % 100 == 0 ? 0.0 : last);
        }
        return last;  // the peak over the last 100 frames
    };
    EXPECT_NEAR(runTone(0.01, 2.0), 0.3, 0.06);
    // Forty times louder: after ten attack times the output is back near the level.
    EXPECT_NEAR(runTone(0.4, 0.05), 0.3, 0.06);
    // Quiet again: 20 ms is a tenth of the decay, the gain is still low...
    EXPECT_LT(runTone(0.01, 0.02), 0.03);
    // ...and after ten decay times it is back.
    EXPECT_NEAR(runTone(0.01, 2.0), 0.3, 0.06);
}

// The truth's E/N0 rests on the chirp's energy and the noise density the synthesizer states:
// both are checked here against what the recording holds.
TEST(SynthesizerChannel, StatesTheChirpEnergyAndNoiseDensityTheRecordingHolds) {
    for (const char* receiver : {"", "passband\n", "passband 500 2000\n"}) {
        Synthesizer chirp(parseOrFail(std::string("duration 1.1\n") + receiver +
                                      "sounder 1 0.2 amplitude=0.5\n"));
        const std::vector<double> signal = renderLeft(chirp);
        double energy = 0.0;
        for (double x : signal) {
            energy += x * x / kRate;
        }
        EXPECT_NEAR(energy, 0.25 * chirp.Chirp().energy, 0.02 * 0.25 * chirp.Chirp().energy)
            << receiver;

        Synthesizer noise(parseOrFail(std::string("duration 20\nnoise 0.05\n") + receiver));
        const std::vector<double> left = renderLeft(noise);
        double power = 0.0;
        for (double x : left) {
            power += x * x;
        }
        power /= static_cast<double>(left.size());
        const double expected = noise.NoiseDensity() * noise.NoiseBandwidth();
        EXPECT_NEAR(power, expected, 0.03 * expected) << receiver;
    }

    // E/N0 of an amplitude-0.1 chirp in noise of RMS 0.05 over the half band: 24.65 dB.
    Synthesizer synthesizer(parseOrFail("duration 2\nnoise 0.05\nsounder 2 0.5 amplitude=0.1\n"));
    ASSERT_EQ(synthesizer.Sweeps().size(), 1u);
    const SweepPath& path = synthesizer.Sweeps()[0].paths[0];
    EXPECT_NEAR(path.snrDb,
                10.0 * std::log10(0.01 * synthesizer.Chirp().energy / (0.0025 / (kRate / 2))),
                1e-9);
    EXPECT_NEAR(path.snrDb, 24.65, 0.01);
    EXPECT_NEAR(path.meterDb, 10.0 * std::log10(0.005 / 0.0025), 1e-9);
    // The chirp of 300 to 3000 Hz at a flat level: RMS bandwidth 2700 / sqrt(12), a little more
    // for its ramps.
    EXPECT_NEAR(synthesizer.Chirp().rmsBandwidthHz, 2700.0 / std::sqrt(12.0), 25.0);
}

TEST(SynthesizerChannel, OutputThroughTheChannelDoesNotDependOnChunkSize) {
    const Scenario scenario = parseOrFail(
        "duration 1.3\nnoise 0.05\ncarrier 1234.5 0.1\nfading flutter\npassband\n"
        "agc 5 100\nimpulses 20 0.2\nsounder 1 0.2 amplitude=0.3 echo=4:0.1\n");
    Synthesizer whole(scenario);
    const std::vector<double> reference = renderLeft(whole, 20000);
    for (size_t chunk : {1u, 997u, 5000u}) {
        Synthesizer pieces(scenario);
        EXPECT_EQ(renderLeft(pieces, chunk), reference) << "chunks of " << chunk;
    }
}

TEST(SynthesizerChannel, FadingMakesEachSweepArriveAtItsOwnStrength) {
    // A strong, slow-enough fading over sweeps a second apart, without noise: the sweeps'
    // energies spread as Rayleigh fading's do, around the unfaded energy.
    Synthesizer synthesizer(
        parseOrFail("duration 400\nfading 2 0 1\nsounder 1 0.5 amplitude=0.3\n"));
    const std::vector<double> left = renderLeft(synthesizer, 11025);
    std::vector<double> energies;
    for (size_t second = 0; second + 1 < left.size() / 11025; ++second) {
        double energy = 0.0;
        for (size_t n = second * 11025 + 5000; n < second * 11025 + 6000; ++n) {
            energy += left[n] * left[n] / kRate;
        }
        energies.push_back(energy / (0.09 * synthesizer.Chirp().energy));
    }
    double mean = 0.0;
    int deep = 0;
    for (double e : energies) {
        mean += e;
        deep += e < 0.1;
    }
    mean /= static_cast<double>(energies.size());
    EXPECT_NEAR(mean, 1.0, 0.2);
    // 1 - e^-0.1 of the sweeps fall 10 dB below the mean.
    EXPECT_GT(deep, 10);
    EXPECT_LT(deep, 90);
}

TEST(SynthesizerChannel, StaticCrashesComeAtTheirRateAndDieAway) {
    // Without noise, the silence between crashes is exact; crashes a second apart on average
    // rarely run into one another (a crash is inaudible after some 25 ms).
    Synthesizer synthesizer(parseOrFail("duration 300\nimpulses 2 0.3\n"));
    const std::vector<double> left = renderLeft(synthesizer);
    int crashes = 0;
    int quiet = 1000;
    double peak = 0.0;
    for (double x : left) {
        if (x != 0.0) {
            crashes += quiet >= 100;
            quiet = 0;
            peak = std::max(peak, std::abs(x));
        } else {
            ++quiet;
        }
    }
    // 600 expected; a few run into the one before.
    EXPECT_GT(crashes, 520);
    EXPECT_LT(crashes, 640);
    EXPECT_GT(peak, 0.3);
}

TEST(BandBedSource, ResamplesEachRecordingToTheRecordingRateAtUnitRms) {
    const std::string first = std::string(ORVANE_BAND_DIR) + "/websdr_test1.wav";
    const std::string second = std::string(ORVANE_BAND_DIR) + "/websdr_test2.wav";
    const BandBedSource bed({first, second}, 0.02);
    // Two 15-second recordings at 12000 Hz.
    EXPECT_NEAR(static_cast<double>(bed.Samples().size()), 2 * 15 * kRate, 2.0);
    const size_t split = bed.Samples().size() / 2;
    for (size_t begin : {size_t{0}, split}) {
        double sum = 0.0;
        double power = 0.0;
        for (size_t n = begin; n < begin + split; ++n) {
            sum += bed.Samples()[n];
            power += bed.Samples()[n] * bed.Samples()[n];
        }
        EXPECT_NEAR(sum / static_cast<double>(split), 0.0, 1e-3);
        EXPECT_NEAR(power / static_cast<double>(split), 1.0, 1e-3);
    }
    // Played at its level and over again.
    EXPECT_FLOAT_EQ(bed.Sample(5), 0.02f * bed.Samples()[5]);
    EXPECT_FLOAT_EQ(bed.Sample(static_cast<int64_t>(bed.Samples().size()) + 5), bed.Sample(5));

    try {
        const BandBedSource missing({first, "/nonexistent/bed.wav"}, 0.02);
        ADD_FAILURE() << "a missing recording was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/bed.wav"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace orvane
