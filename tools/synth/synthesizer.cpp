#include "tools/synth/synthesizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/recording_format.h"

namespace orvane {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

uint64_t splitMix(uint64_t x) {
    x += 0x9e3779b97f4a7c15u;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

// A uniform number in [0, 1) from the top 53 bits.
double unitInterval(uint64_t bits) {
    return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

// The phase depends on which sweep it is, not on which sweeps came before in the recording, so
// moving the start of a scenario leaves the sweeps it still holds unchanged.
double sweepPhase(uint64_t seed, int sounder, int64_t sweepNumber) {
    uint64_t bits = splitMix(splitMix(splitMix(seed) ^ static_cast<uint64_t>(sounder)) ^
                             static_cast<uint64_t>(sweepNumber));
    return kTwoPi * unitInterval(bits);
}

double fraction(double x) {
    return x - std::floor(x);
}

// 1 inside the audible part of the sweep, 0 outside, with raised-cosine ramps at the edges.
double passbandGate(double tau) {
    if (tau <= kAudibleFromSeconds || tau >= kAudibleToSeconds) {
        return 0.0;
    }
    double edge = std::min(tau - kAudibleFromSeconds, kAudibleToSeconds - tau);
    if (edge >= kPassbandRampSeconds) {
        return 1.0;
    }
    return 0.5 - 0.5 * std::cos(std::numbers::pi * edge / kPassbandRampSeconds);
}

int16_t toSample(double x) {
    // Limiting first keeps lround() in range whatever the scenario's amplitudes add up to.
    long value = std::lround(std::clamp(x, -2.0, 2.0) * 32768.0);
    return static_cast<int16_t>(std::clamp(value, -32768L, 32767L));
}

}  // namespace

Synthesizer::Synthesizer(const Scenario& scenario)
    : scenario_(scenario),
      frameRate_(kRecordingRate * (1.0 + scenario.clockErrorPpm * 1e-6)),
      frameCount_(std::llround(scenario.durationSeconds * frameRate_)),
      noiseSource_(scenario.seed) {
    if (scenario.ppsEdge) {
        const double level = scenario.timing.kind == TimingKind::kPpsInverted
                                 ? -scenario.timing.level
                                 : scenario.timing.level;
        pulseShaper_.emplace(*scenario.ppsEdge, level, scenario.timing.pulseMs / 1000.0,
                             frameRate_);
        pulseShaper_->Settle(FrameTime(0), frameRate_);
    }
    if (frameCount_ > 0) {
        PlanSweeps();
        ScheduleSound();
    }
}

double Synthesizer::FrameTime(int64_t frame) const {
    return scenario_.startSeconds + static_cast<double>(frame) / frameRate_;
}

void Synthesizer::PlanSweeps() {
    const double firstTime = FrameTime(0);
    const double lastTime = FrameTime(frameCount_ - 1);
    for (int s = 0; s < static_cast<int>(scenario_.sounders.size()); ++s) {
        const Sounder& sounder = scenario_.sounders[s];
        // The sweep reaches the receive frequency 10 ms per kHz after it starts.
        const double directDelayMs = scenario_.rxFrequencyKhz * 10.0 + sounder.delayMs;
        const double offset = sounder.chirpTime + directDelayMs / 1000.0;
        const auto firstNumber = static_cast<int64_t>(
            std::floor((firstTime - kAudibleFromSeconds - offset) / sounder.period));
        const auto lastNumber = static_cast<int64_t>(
            std::ceil((lastTime - kAudibleToSeconds - offset) / sounder.period));
        long heard = 0;
        for (int64_t number = firstNumber; number <= lastNumber; ++number) {
            Sweep sweep;
            sweep.sounder = s;
            sweep.period = sounder.period;
            sweep.chirpTime = sounder.chirpTime;
            sweep.startSeconds = static_cast<double>(number * sounder.period) + sounder.chirpTime;
            const double crossing = sweep.startSeconds + directDelayMs / 1000.0;
            if (crossing + kAudibleFromSeconds < firstTime ||
                crossing + kAudibleToSeconds > lastTime) {
                continue;
            }
            sweep.missed = std::ranges::find(sounder.missed, heard++) != sounder.missed.end();
            sweep.phase = sweepPhase(scenario_.seed, s, number);
            sweep.paths.push_back(SweepPath{0, directDelayMs, sounder.amplitude, crossing});
            for (size_t e = 0; e < sounder.echoes.size(); ++e) {
                const double delayMs = scenario_.rxFrequencyKhz * 10.0 + sounder.echoes[e].delayMs;
                sweep.paths.push_back(SweepPath{static_cast<int>(e + 1), delayMs,
                                                sounder.echoes[e].amplitude,
                                                sweep.startSeconds + delayMs / 1000.0});
            }
            sweeps_.push_back(std::move(sweep));
        }
    }
    std::ranges::stable_sort(sweeps_, {}, &Sweep::startSeconds);
}

void Synthesizer::ScheduleSound() {
    const double firstTime = FrameTime(0);
    for (const Sweep& sweep : sweeps_) {
        if (sweep.missed) {
            continue;
        }
        for (const SweepPath& path : sweep.paths) {
            // One frame of slack each side; the gate itself decides which frames sound.
            auto frameAt = [&](double time) { return (time - firstTime) * frameRate_; };
            const auto first = static_cast<int64_t>(
                std::max(0.0, std::floor(frameAt(path.crossingSeconds + kAudibleFromSeconds))));
            const auto last = static_cast<int64_t>(
                std::min(static_cast<double>(frameCount_ - 1),
                         std::ceil(frameAt(path.crossingSeconds + kAudibleToSeconds))));
            if (first <= last) {
                paths_.push_back(
                    ActivePath{first, last, path.crossingSeconds, path.amplitude, sweep.phase});
            }
        }
    }
    std::ranges::stable_sort(paths_, {}, &ActivePath::firstFrame);
}

size_t Synthesizer::Generate(std::span<int16_t> interleaved) {
    const auto frames = static_cast<size_t>(std::min<int64_t>(
        static_cast<int64_t>(interleaved.size() / kRecordingChannels), frameCount_ - nextFrame_));
    for (size_t i = 0; i < frames; ++i, ++nextFrame_) {
        while (nextPath_ < paths_.size() && paths_[nextPath_].firstFrame <= nextFrame_) {
            sounding_.push_back(paths_[nextPath_++]);
        }
        const double time = FrameTime(nextFrame_);
        interleaved[kRecordingChannels * i] = toSample(Left(time, nextFrame_));
        interleaved[kRecordingChannels * i + 1] =
            toSample(pulseShaper_ ? pulseShaper_->Next(time) : Right(time));
    }
    return frames;
}

double Synthesizer::Left(double time, int64_t frame) {
    double x = scenario_.noiseRms > 0.0 ? scenario_.noiseRms * Noise() : 0.0;
    for (const Carrier& carrier : scenario_.carriers) {
        x += carrier.amplitude * std::sin(kTwoPi * fraction(carrier.frequencyHz * time));
    }
    for (const ActivePath& path : sounding_) {
        const double tau = time - path.crossingSeconds;
        // Audio frequency kSweepRate * tau, so the phase is pi * kSweepRate * tau^2.
        x += path.amplitude * passbandGate(tau) *
             std::sin(std::numbers::pi * kSweepRateHzPerSecond * tau * tau + path.phase);
    }
    std::erase_if(sounding_, [frame](const ActivePath& path) { return path.lastFrame <= frame; });
    return x;
}

double Synthesizer::Right(double time) const {
    const Timing& timing = scenario_.timing;
    const double intoSecond = fraction(time);
    switch (timing.kind) {
        case TimingKind::kPps:
            return intoSecond < timing.pulseMs / 1000.0 ? timing.level : 0.0;
        case TimingKind::kPpsInverted:
            return intoSecond < timing.pulseMs / 1000.0 ? -timing.level : 0.0;
        case TimingKind::kTone:
            if (intoSecond < timing.breakMs / 1000.0) {
                return 0.0;
            }
            return timing.level * std::sin(kTwoPi * fraction(timing.toneHz * time));
        case TimingKind::kNone:
            break;
    }
    return 0.0;
}

// Box-Muller on the scenario's own generator rather than std::normal_distribution, whose
// sequence differs between standard libraries: the same scenario gives the same file anywhere.
double Synthesizer::Noise() {
    if (spareNoiseReady_) {
        spareNoiseReady_ = false;
        return spareNoise_;
    }
    const double radius = std::sqrt(-2.0 * std::log(1.0 - unitInterval(noiseSource_())));
    const double angle = kTwoPi * unitInterval(noiseSource_());
    spareNoise_ = radius * std::sin(angle);
    spareNoiseReady_ = true;
    return radius * std::cos(angle);
}

}  // namespace orvane
