#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dsp/chirp_arrival.h"
#include "dsp/fine_timing.h"
#include "dsp/signal_processor.h"
#include "station/station.h"
#include "tools/synth/hf_channel.h"
#include "tools/synth/scenario.h"
#include "tools/synth/synthesizer.h"

namespace orvane {
namespace {

// The audible chirp's energy in frames of full-scale-squared: 27 ms with 0.5 ms raised-cosine
// ramps, whose square averages 3/8, at half the squared amplitude.
constexpr double kChirpFrames = (0.027 - 2 * 0.0005 + 2 * 0.0005 * 0.375) * 11025;

Scenario Parse(const std::string& text) {
    std::string error;
    auto scenario = ParseScenario(text, error);
    if (!scenario) {
        throw std::runtime_error(error);
    }
    return *std::move(scenario);
}

// The recording's frames; with `keep`, the synthesizer too, for its truth.
std::vector<std::int16_t> Render(const std::string& text,
                                 std::unique_ptr<Synthesizer>* keep = nullptr) {
    auto synth = std::make_unique<Synthesizer>(Parse(text));
    std::vector<std::int16_t> all(2 * synth->FrameCount());
    size_t done = 0;
    while (size_t n = synth->Generate(std::span(all).subspan(2 * done))) {
        done += n;
    }
    all.resize(2 * done);
    if (keep != nullptr) {
        *keep = std::move(synth);
    }
    return all;
}

// RMS bandwidth of the chirp as the synthesizer sends it (unwindowed but for its 0.5 ms
// ramps, 300 to 3000 Hz): the bound for the received chirp itself, below the template's.
double SignalBandwidth() {
    double sum = 0, mean = 0, square = 0;
    for (double tau = 0.003; tau <= 0.030; tau += 1e-6) {
        const double edge = std::min(tau - 0.003, 0.030 - tau);
        const double g =
            edge >= 0.0005 ? 1.0 : 0.5 - 0.5 * std::cos(3.141592653589793 * edge / 0.0005);
        const double f = 100000.0 * tau;
        sum += g * g, mean += g * g * f, square += g * g * f * f;
    }
    mean /= sum;
    return std::sqrt(square / sum - mean * mean);
}

struct Collect : StationListener {
    void AddLine(const std::string&) override {}
    void OnDetection(const DetectionLine& d) override { detections.push_back(d); }
    std::vector<DetectionLine> detections;
};

struct Spread {
    double mean = 0;
    double sd = 0;
};

Spread Of(const std::vector<double>& x) {
    Spread s;
    if (x.empty()) {
        return s;
    }
    for (double v : x) {
        s.mean += v;
    }
    s.mean /= static_cast<double>(x.size());
    for (double v : x) {
        s.sd += (v - s.mean) * (v - s.mean);
    }
    s.sd = std::sqrt(s.sd / static_cast<double>(x.size()));
    return s;
}

// The first five minutes let the processor's clock pull in (it starts on the nominal rate) and
// are not counted, on either path.
constexpr double kCountFrom = 43200 + 300;

// The recording's detections, through a station with the fine path on and the pulses trusted.
std::vector<DetectionLine> Detect(const std::vector<std::int16_t>& frames) {
    Collect collect;
    Station station(collect);
    station.TrustPulses();
    station.SetClock(12 * 3600);
    station.Processor().SetTimingMode(TimingPPS);
    station.EnableFineTiming();
    for (size_t at = 0; at + 2 * Station::kBlockFrames <= frames.size();
         at += 2 * Station::kBlockFrames) {
        station.ProcessBlock(frames.data() + at, Station::kBlockFrames);
    }
    return std::move(collect.detections);
}

// The detection's sweep start as the log shows it (0.1 ms), in seconds.
double Logged(const DetectionLine& d) {
    return std::round(d.sweepStart * 10) / 1e4;
}

// Errors in us of the detections counted, against the truth each was matched to.
struct Errors {
    size_t detections = 0;
    std::vector<double> fine, grid, sigma;
};

// The counters both accuracy benchmarks report. `signalBandwidth` is the RMS bandwidth of the
// chirp as it reaches the card.
void Report(benchmark::State& state, size_t sweeps, const Errors& e, double enDb,
            double signalBandwidth) {
    const Spread f = Of(e.fine);
    const Spread g = Of(e.grid);
    const ChirpArrival arrival;
    const double crb = 1e6 / (2 * 3.141592653589793 * arrival.RmsBandwidth() *
                              std::sqrt(2 * std::pow(10.0, enDb / 10.0)));
    state.counters["sweeps"] = static_cast<double>(sweeps);
    state.counters["detected"] = static_cast<double>(e.detections);
    state.counters["timed"] = static_cast<double>(e.fine.size());
    state.counters["fine_bias_us"] = f.mean;
    state.counters["fine_sd_us"] = f.sd;
    state.counters["crb_us"] = crb;
    state.counters["sd_over_crb"] = f.sd / crb;
    state.counters["crb_signal_us"] = crb * arrival.RmsBandwidth() / signalBandwidth;
    state.counters["mean_sigma_us"] = Of(e.sigma).mean;
    state.counters["grid_bias_us"] = g.mean;
    state.counters["grid_sd_us"] = g.sd;
}

// Bias and spread of the fine sweep start against the synthesizer's truth, beside the log's
// 0.1 ms sweep start and the Cramer-Rao bound, for a chirp every second at E/N0 = range(1) dB
// on a card range(0) ppm off with band-limited, AC-coupled pulses.
void FineAccuracy(benchmark::State& state) {
    const double ppm = static_cast<double>(state.range(0));
    const double enDb = static_cast<double>(state.range(1));
    constexpr double kAmplitude = 0.02;
    const double noise = kAmplitude * std::sqrt(kChirpFrames / (4.0 * std::pow(10.0, enDb / 10.0)));
    const std::string text =
        "start 12:00:00\nduration 900\nclock-error " + std::to_string(ppm) + "\nnoise " +
        std::to_string(noise) + "\ntiming pps 0.6\npps-edge 450 droop=40\nseed 7\n" +
        "sounder 1 0.3721 amplitude=" + std::to_string(kAmplitude) + " delay=3.3\n";
    std::unique_ptr<Synthesizer> synth;
    const auto frames = Render(text, &synth);
    std::vector<double> truth;
    for (const Sweep& sweep : synth->Sweeps()) {
        if (sweep.paths[0].crossingSeconds >= kCountFrom) {
            truth.push_back(sweep.paths[0].crossingSeconds);
        }
    }

    Errors e;
    for (auto _ : state) {
        const std::vector<DetectionLine> detections = Detect(frames);
        e = {};
        for (const DetectionLine& d : detections) {
            const double logged = Logged(d);
            if (logged < kCountFrom - 0.01) {
                continue;
            }
            ++e.detections;
            const double t = *std::min_element(truth.begin(), truth.end(), [&](double a, double b) {
                return std::fabs(a - logged) < std::fabs(b - logged);
            });
            if (std::fabs(logged - t) > 0.002 || !d.fine) {
                continue;  // a false detection, or none on the fine path (clock not yet fitted)
            }
            e.grid.push_back((logged - t) * 1e6);
            e.fine.push_back((d.fine->sweepStartSeconds - t) * 1e6);
            e.sigma.push_back(d.fine->sigmaUs);
        }
    }
    Report(state, truth.size(), e, enDb, SignalBandwidth());
}
BENCHMARK(FineAccuracy)
    ->ArgNames({"ppm", "EN0dB"})
    ->ArgsProduct({{-50, 50}, {50, 40, 30, 25, 20, 15, 12}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The same in the Watterson "moderate" channel: two paths 1 ms apart of equal mean power, fading
// with a 0.5 Hz spread, in white noise; with range(2), through the receiver's 300 to 2700 Hz
// passband and AGC as the detection figures hear it. E/N0 = range(1) dB is the chirp's energy at
// the receiver's output, its mean over the fading and both paths, over the noise density (the
// truth's snr_db). The detector times whichever path is the stronger at the moment, so each fine
// time is set against the nearer path, and the log's time against the path nearest to it; the
// counters path0 and path1 give the shares of the fine times matched to each, paths_agree the
// share of detections whose two times went to the same path.
void FineModerate(benchmark::State& state) {
    const double ppm = static_cast<double>(state.range(0));
    const double enDb = static_cast<double>(state.range(1));
    const std::string receiver = state.range(2) != 0 ? "passband 300 2700\nagc 10 500\n" : "";
    const std::string head = "start 12:00:00\nduration 900\nclock-error " + std::to_string(ppm) +
                             "\nnoise 0.01\n" + receiver + "fading moderate\n" +
                             "timing pps 0.6\npps-edge 450 droop=40\nseed 7\n";
    const auto sounder = [&](double amplitude) {
        return head + "sounder 1 0.3721 amplitude=" + std::to_string(amplitude) + " delay=3.3\n";
    };
    // The chirp's energy through the receiver and the noise density do not depend on the
    // chirp's amplitude; a synthesizer that makes nothing gives them.
    const Synthesizer probe(Parse(sounder(1.0)));
    const double amplitude =
        std::sqrt(std::pow(10.0, enDb / 10.0) * probe.NoiseDensity() / probe.Chirp().energy);
    std::unique_ptr<Synthesizer> synth;
    const auto frames = Render(sounder(amplitude), &synth);

    // The paths' delays after the sweep's crossing, spread evenly as WattersonChannel sets them.
    const Fading fading = *FadingPreset("moderate");
    std::vector<double> delays;
    for (int i = 0; i < fading.paths; ++i) {
        delays.push_back(fading.delayMs * 1e-3 * i / (fading.paths - 1));
    }
    std::vector<double> crossings;
    double snrDb = 0;
    for (const Sweep& sweep : synth->Sweeps()) {
        if (sweep.paths[0].crossingSeconds >= kCountFrom) {
            crossings.push_back(sweep.paths[0].crossingSeconds);
            snrDb = sweep.paths[0].snrDb;
        }
    }
    // The fading path whose arrival at `crossing` lies nearest to `t`.
    const auto nearest = [&](double crossing, double t) {
        size_t best = 0;
        for (size_t i = 1; i < delays.size(); ++i) {
            if (std::fabs(crossing + delays[i] - t) < std::fabs(crossing + delays[best] - t)) {
                best = i;
            }
        }
        return best;
    };

    Errors e;
    std::vector<size_t> matched(delays.size());
    size_t agree = 0;
    for (auto _ : state) {
        const std::vector<DetectionLine> detections = Detect(frames);
        e = {};
        std::fill(matched.begin(), matched.end(), 0);
        agree = 0;
        for (const DetectionLine& d : detections) {
            const double logged = Logged(d);
            if (logged < kCountFrom - 0.01) {
                continue;
            }
            ++e.detections;
            const double c = *std::min_element(
                crossings.begin(), crossings.end(),
                [&](double a, double b) { return std::fabs(a - logged) < std::fabs(b - logged); });
            if (logged < c - 0.002 || logged > c + delays.back() + 0.002 || !d.fine) {
                continue;  // a false detection, or none on the fine path (clock not yet fitted)
            }
            const double fine = d.fine->sweepStartSeconds;
            const size_t path = nearest(c, fine);
            const size_t gridPath = nearest(c, logged);
            ++matched[path];
            agree += path == gridPath ? 1 : 0;
            e.fine.push_back((fine - c - delays[path]) * 1e6);
            e.grid.push_back((logged - c - delays[gridPath]) * 1e6);
            e.sigma.push_back(d.fine->sigmaUs);
        }
    }
    Report(state, crossings.size(), e, enDb, synth->Chirp().rmsBandwidthHz);
    const double timed = std::max<double>(1, static_cast<double>(e.fine.size()));
    for (size_t i = 0; i < matched.size(); ++i) {
        state.counters["path" + std::to_string(i)] = static_cast<double>(matched[i]) / timed;
    }
    state.counters["paths_agree"] = static_cast<double>(agree) / timed;
    state.counters["snr_db"] = snrDb;
}
BENCHMARK(FineModerate)
    ->ArgNames({"ppm", "EN0dB", "receiver"})
    ->ArgsProduct({{-50, 50}, {40, 30, 20}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The busy station of the processor's benchmark, with pulses as a card shapes them.
const std::vector<std::int16_t>& Busy() {
    static const std::vector<std::int16_t> frames = Render(R"(
        start 12:00:00
        duration 20
        rx-frequency 5000
        noise 0.02
        clock-error 20
        timing pps 0.7
        pps-edge 450 droop=40
        carrier 1200 0.05
        sounder 10 3.25 amplitude=0.3 delay=4.0 echo=6.5:0.1
        sounder 15 7.5 amplitude=0.1 delay=2.0
    )");
    return frames;
}

struct AlwaysValid : GpsFix {
    bool IsValid() const override { return true; }
};

// The per-block path as the station runs it: the processor, and with range(0) the fine path's
// block (ring, pulse edges, clock) and the arrival of every detection.
void BlockPath(benchmark::State& state) {
    const bool withFine = state.range(0) != 0;
    const auto& frames = Busy();
    constexpr int kBlock = 1024;
    const size_t blocks = frames.size() / 2 / kBlock;
    DetectQueue queue;
    AlwaysValid fix;
    SignalProcessor processor(queue);
    processor.SetGpsFix(&fix);
    processor.SetTimingMode(TimingPPS);
    FineTiming fine;
    std::vector<PowerSample> feed(kBlock);
    size_t block = 0;
    std::int64_t timed = 0;
    for (auto _ : state) {
        int feedCount = kBlock;
        const std::int16_t* data = frames.data() + 2 * kBlock * block;
        processor.ProcessBlock(data, kBlock, feed.data(), feedCount);
        if (withFine) {
            fine.Take(data, kBlock, true, false, processor.GetTimeOfDay());
            for (const auto& d : queue) {
                timed += fine.Arrival(d->Time + processor.GetTotalDelay()).has_value() ? 1 : 0;
            }
        }
        queue.clear();
        block = block + 1 == blocks ? 0 : block + 1;
    }
    const double seconds = static_cast<double>(state.iterations()) * kBlock / 11025.0;
    state.counters["x_real_time"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.counters["timed"] = static_cast<double>(timed);
}
BENCHMARK(BlockPath)->ArgName("fine")->Arg(0)->Arg(1);

// The fine path alone, on the same blocks: its share of the per-block time.
void FinePathAlone(benchmark::State& state) {
    const auto& frames = Busy();
    constexpr int kBlock = 1024;
    const size_t blocks = frames.size() / 2 / kBlock;
    FineTiming fine;
    size_t block = 0;
    double clockMs = 12 * 3600e3;
    for (auto _ : state) {
        clockMs += kBlock * 1000.0 / 11025.0;
        fine.Take(frames.data() + 2 * kBlock * block, kBlock, true, false, clockMs);
        block = block + 1 == blocks ? 0 : block + 1;
    }
    const double seconds = static_cast<double>(state.iterations()) * kBlock / 11025.0;
    state.counters["x_real_time"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(FinePathAlone);

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
