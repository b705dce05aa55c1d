/*
 * Renders a parsed Scenario as interleaved 16-bit stereo frames: sounder chirps, carriers, noise
 * and optional HF channel effects on the left, a timing signal on the right. The constructor
 * derives the sound card's frame rate from the clock error, builds whichever channel stages the
 * scenario names, lists the sweeps the recording holds, turns their audible paths into a
 * frame-ordered queue and measures their signal-to-noise ratios. Generate then walks frames
 * strictly forward, moving queued paths into sounding_ as they start and dropping them after their
 * last frame; nextFrame_, nextPath_, the noise sources and the pulse shaper all advance with it,
 * so no frame can be made twice.
 */
#include "tools/synth/synthesizer.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "platform/recording_format.h"

namespace orvane {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// A static crash: noise under an envelope that jumps at each crash and dies away with this time
// constant.
constexpr double kImpulseDecaySeconds = 0.002;
// Below this fraction of a crash's mean strength a crash has died away (-120 dB).
constexpr double kImpulseFloor = 1e-6;
// Frames made at a time through the receiver's filter.
constexpr size_t kReceiverBlock = 4096;

// The phase depends on which sweep it is, not on which sweeps came before in the recording, so
// moving the start of a scenario leaves the sweeps it still holds unchanged.
double sweepPhase(uint64_t seed, int sounder, int64_t sweepNumber) {
    // The three MixSeed rounds fold in the seed, the sounder's index and the sweep number;
    // negative sweep numbers wrap in the cast but still differ from each other.
    uint64_t bits = MixSeed(MixSeed(MixSeed(seed) ^ static_cast<uint64_t>(sounder)) ^
                            static_cast<uint64_t>(sweepNumber));
    return kTwoPi * UnitInterval(bits);
}

double fraction(double x) {
    // Reduces to [0, 1) for negatives too: -0.25 gives 0.75. Callers multiply by 2π only after
    // this, so the sine argument stays within one cycle even near 86400 s, where frequency times
    // time would lose phase precision.
    return x - std::floor(x);
}

// 1 inside the audible part of the sweep, 0 outside, with raised-cosine ramps at the edges.
double passbandGate(double tau) {
    if (tau <= kAudibleFromSeconds || tau >= kAudibleToSeconds) {
        return 0.0;
    }
    // Distance to the nearer window edge. Example: tau = 0.00325 s is 0.25 ms in, half the 0.5 ms
    // ramp, so the gate is 0.5 - 0.5 cos(π/2) = 0.5.
    double edge = std::min(tau - kAudibleFromSeconds, kAudibleToSeconds - tau);
    if (edge >= kPassbandRampSeconds) {
        return 1.0;
    }
    return 0.5 - 0.5 * std::cos(std::numbers::pi * edge / kPassbandRampSeconds);
}

int16_t toSample(double x) {
    // Limiting first keeps lround() in range whatever the scenario's amplitudes add up to.
    long value = std::lround(std::clamp(x, -2.0, 2.0) * 32768.0);
    // Full scale 1.0 becomes 32768, one past the top, and clamps to 32767, while -1.0 gives -32768
    // exactly.
    return static_cast<int16_t>(std::clamp(value, -32768L, 32767L));
}

}  // namespace

// Order matters: PlanSweeps needs frameRate_ and frameCount_, and MeasureSignalToNoise writes into
// the paths PlanSweeps made. Example: 50 ppm turns 11025 frames/s into 11025.55125, so 1800 s
// holds llround(19845992.25) = 19845992 frames.
Synthesizer::Synthesizer(const Scenario& scenario)
    : scenario_(scenario),
      frameRate_(kRecordingRate * (1.0 + scenario.clockErrorPpm * 1e-6)),
      frameCount_(std::llround(scenario.durationSeconds * frameRate_)),
      noise_(scenario.seed),
      channelNoise_(MixSeed(scenario.seed ^ 0x6866u)) {
    const HfChannel& channel = scenario.channel;
    if (channel.fading) {
        fading_ = std::make_unique<WattersonChannel>(*channel.fading, scenario.seed);
    }
    if (channel.passband) {
        filter_ = std::make_unique<PassbandFilter>(*channel.passband);
    }
    if (channel.agc) {
        agc_.emplace(*channel.agc, frameRate_);
    }
    if (channel.bandBed) {
        bed_ = std::make_unique<BandBedSource>(channel.bandBed->files, channel.bandBed->level);
    }
    // Per-frame factor that shrinks a crash's envelope by 1/e over kImpulseDecaySeconds: at about
    // 11025 frames/s that is 22.05 frames, a factor near 0.956.
    impulseDecay_ = std::exp(-1.0 / (kImpulseDecaySeconds * frameRate_));
    if (channel.impulses) {
        // The first crash gap is drawn up front; without impulses framesToImpulse_ stays 0 and
        // Impulse() is never called.
        framesToImpulse_ = ImpulseGap();
    }
    // Any channel stage sends the left channel through GenerateThroughReceiver; with none,
    // Generate makes it frame by frame.
    throughReceiver_ = fading_ || filter_ || agc_ || bed_ || channel.impulses;
    if (scenario.ppsEdge) {
        const double level = scenario.timing.kind == TimingKind::kPpsInverted
                                 ? -scenario.timing.level
                                 : scenario.timing.level;
        pulseShaper_.emplace(*scenario.ppsEdge, level, scenario.timing.pulseMs / 1000.0,
                             frameRate_);
        // The shaper is settled at the first frame's time before Generate asks it for any frame.
        pulseShaper_->Settle(FrameTime(0), frameRate_);
    }
    // With zero frames FrameTime(frameCount_ - 1) would lie before the start, so nothing is
    // planned; a very short duration can round to zero frames.
    if (frameCount_ > 0) {
        PlanSweeps();
        ScheduleSound();
    }
    MeasureSignalToNoise();
    // Antenna frames start half the filter length before frame 0, so the filter has input on both
    // sides of the first output frame; those frames lie before the start time.
    antennaFrame_ = filter_ ? -filter_->HalfLength() : 0;
}

Synthesizer::~Synthesizer() = default;

double Synthesizer::NoiseBandwidth() const {
    // The passband's width, or without one the whole half band, 5512.5 Hz at 11025 frames/s.
    if (scenario_.channel.passband) {
        return scenario_.channel.passband->highHz - scenario_.channel.passband->lowHz;
    }
    return kRecordingRate / 2.0;
}

void Synthesizer::MeasureSignalToNoise() {
    // One unit-amplitude chirp with silence around it.
    std::vector<double> waveform;
    // 0.04 s is 441 frames at the nominal rate, covering the 3 to 30 ms audible window with
    // silence on either side.
    for (int n = 0; n < static_cast<int>(0.04 * kRecordingRate); ++n) {
        const double tau = static_cast<double>(n) / kRecordingRate;
        waveform.push_back(passbandGate(tau) *
                           std::sin(std::numbers::pi * kSweepRateHzPerSecond * tau * tau));
    }
    chirp_ = MeasureChirp(waveform, filter_.get());
    // White noise of RMS s spreads s^2 over the half band; the band bed's density is its power
    // through the passband (the default one without a passband line) over the passband's width.
    noiseDensity_ = scenario_.noiseRms * scenario_.noiseRms / (kRecordingRate / 2.0);
    if (bed_) {
        const Passband passband = scenario_.channel.passband.value_or(Passband{});
        const PassbandFilter filter(passband);
        const std::vector<float>& bed = bed_->Samples();
        // At most the bed's first 60 s are measured; the filter output is shorter by twice the
        // half length, so a bed no longer than that adds nothing to the density.
        const size_t length = std::min<size_t>(bed.size(), 60 * kRecordingRate);
        const size_t reach = 2 * static_cast<size_t>(filter.HalfLength());
        if (length > reach) {
            std::vector<float> out(length - reach);
            filter.Filter(std::span(bed.data(), length), out);
            double power = 0.0;
            for (float x : out) {
                power += static_cast<double>(x) * x;
            }
            power /= static_cast<double>(out.size());
            // The filtered mean power, scaled by the bed's level squared and spread over the
            // passband's width.
            noiseDensity_ +=
                bed_->Level() * bed_->Level() * power / (passband.highHz - passband.lowHz);
        }
    }
    const double noisePower = noiseDensity_ * NoiseBandwidth();
    for (Sweep& sweep : sweeps_) {
        for (SweepPath& path : sweep.paths) {
            const double a2 = path.amplitude * path.amplitude;
            if (noiseDensity_ > 0.0) {
                path.snrDb = 10.0 * std::log10(a2 * chirp_.energy / noiseDensity_);
                // a2 / 2 is the mean power of a sine of amplitude a, compared here with the noise
                // power across NoiseBandwidth().
                path.meterDb = 10.0 * std::log10(a2 / 2.0 / noisePower);
            } else {
                // Without any noise both ratios are set to +infinity instead of dividing by zero.
                path.snrDb = path.meterDb = std::numeric_limits<double>::infinity();
            }
        }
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
        // floor and ceil widen the candidate range by up to one sweep each side; the test below
        // keeps only sweeps whose direct path is heard inside the recording. Example: start 0,
        // period 300, chirptime 0, 7000 kHz gives floor(-70.003 / 300) = -1, whose crossing at
        // -230 s is skipped.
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
            // heard counts only kept sweeps, so miss=0 names the first sweep in this recording,
            // not sweep number 0 of the day. A missed sweep keeps its place in Sweeps() and its
            // phase.
            sweep.missed = std::ranges::find(sounder.missed, heard++) != sounder.missed.end();
            sweep.phase = sweepPhase(scenario_.seed, s, number);
            sweep.paths.push_back(SweepPath{0, directDelayMs, sounder.amplitude, crossing});
            for (size_t e = 0; e < sounder.echoes.size(); ++e) {
                // An echo's delay replaces the sounder's delay= rather than adding to it; only the
                // direct path was checked against the recording bounds, so an echo may run past
                // either end.
                const double delayMs = scenario_.rxFrequencyKhz * 10.0 + sounder.echoes[e].delayMs;
                sweep.paths.push_back(SweepPath{static_cast<int>(e + 1), delayMs,
                                                sounder.echoes[e].amplitude,
                                                sweep.startSeconds + delayMs / 1000.0});
            }
            sweeps_.push_back(std::move(sweep));
        }
    }
    // stable_sort keeps sweeps with equal start times in sounder order.
    std::ranges::stable_sort(sweeps_, {}, &Sweep::startSeconds);
}

void Synthesizer::ScheduleSound() {
    const double firstTime = FrameTime(0);
    for (const Sweep& sweep : sweeps_) {
        // Missed sweeps stay listed but add nothing to the audio.
        if (sweep.missed) {
            continue;
        }
        for (const SweepPath& path : sweep.paths) {
            // One frame of slack each side; the gate itself decides which frames sound.
            auto frameAt = [&](double time) { return (time - firstTime) * frameRate_; };
            const auto first = static_cast<int64_t>(
                std::max(0.0, std::floor(frameAt(path.crossingSeconds + kAudibleFromSeconds))));
            // The fading's maximum delay lengthens each path's last frame, keeping it in sounding_
            // that much longer when fading is on.
            const double fadingDelay = fading_ ? fading_->MaxDelaySeconds() : 0.0;
            const auto last = static_cast<int64_t>(std::min(
                static_cast<double>(frameCount_ - 1),
                std::ceil(frameAt(path.crossingSeconds + kAudibleToSeconds + fadingDelay))));
            // A path whose clamped range is empty lies wholly outside the recording and is
            // dropped.
            if (first <= last) {
                paths_.push_back(
                    ActivePath{first, last, path.crossingSeconds, path.amplitude, sweep.phase});
            }
        }
    }
    // Sorted so Generate and Antenna can start paths with a single forward-moving index.
    std::ranges::stable_sort(paths_, {}, &ActivePath::firstFrame);
}

size_t Synthesizer::Generate(std::span<int16_t> interleaved) {
    // Limited both by the whole frames the span can hold and by the frames left, so once
    // nextFrame_ reaches frameCount_ this is 0; a trailing partial frame of the span is left
    // untouched.
    const auto frames = static_cast<size_t>(std::min<int64_t>(
        static_cast<int64_t>(interleaved.size() / kRecordingChannels), frameCount_ - nextFrame_));
    if (throughReceiver_) {
        for (size_t done = 0; done < frames;) {
            // Blocks of at most 4096 frames bound the antenna and filtered buffers whatever span
            // size the caller passes.
            const size_t block = std::min(kReceiverBlock, frames - done);
            GenerateThroughReceiver(interleaved.subspan(done * kRecordingChannels), block);
            done += block;
        }
        return frames;
    }
    for (size_t i = 0; i < frames; ++i, ++nextFrame_) {
        // paths_ is sorted by firstFrame, so this loop stops at the first path not yet due.
        while (nextPath_ < paths_.size() && paths_[nextPath_].firstFrame <= nextFrame_) {
            sounding_.push_back(paths_[nextPath_++]);
        }
        const double time = FrameTime(nextFrame_);
        interleaved[kRecordingChannels * i] = toSample(Left(time, nextFrame_));
        interleaved[kRecordingChannels * i + 1] = toSample(TimingSample(time));
    }
    return frames;
}

void Synthesizer::GenerateThroughReceiver(std::span<int16_t> interleaved, size_t frames) {
    const int64_t half = filter_ ? filter_->HalfLength() : 0;
    // antenna_ holds the antenna frames from nextFrame_ - half on.
    while (antennaFrame_ < nextFrame_ + static_cast<int64_t>(frames) + half) {
        antenna_.push_back(static_cast<float>(Antenna(antennaFrame_++)));
    }
    filtered_.resize(frames);
    if (filter_) {
        filter_->Filter(antenna_, filtered_);
    } else {
        std::copy_n(antenna_.begin(), frames, filtered_.begin());
    }
    // Dropping the first `frames` samples leaves the buffer starting at the next block's
    // nextFrame_ - h, keeping the 2h overlap.
    antenna_.erase(antenna_.begin(), antenna_.begin() + static_cast<std::ptrdiff_t>(frames));
    for (size_t i = 0; i < frames; ++i, ++nextFrame_) {
        // The AGC is fed each output frame once, in order.
        const double x = agc_ ? agc_->Apply(filtered_[i]) : filtered_[i];
        interleaved[kRecordingChannels * i] = toSample(x);
        // The right channel bypasses the receiver and follows nextFrame_, not the antenna frame
        // running ahead.
        interleaved[kRecordingChannels * i + 1] = toSample(TimingSample(FrameTime(nextFrame_)));
    }
}

double Synthesizer::Antenna(int64_t frame) {
    // Antenna runs up to h frames ahead of the output, so here paths start and end by antenna
    // frame.
    while (nextPath_ < paths_.size() && paths_[nextPath_].firstFrame <= frame) {
        sounding_.push_back(paths_[nextPath_++]);
    }
    double x = Left(FrameTime(frame), frame);
    if (scenario_.channel.impulses) {
        x += Impulse();
    }
    if (bed_) {
        x += bed_->Sample(frame);
    }
    return x;
}

int64_t Synthesizer::ImpulseGap() {
    // Example: 5 crashes a second at 11025 frames/s gives a mean gap of 2205 frames.
    const double meanFrames = frameRate_ / scenario_.channel.impulses->ratePerSecond;
    // -log(1 - u) of a uniform draw u is exponential with mean 1; rounding and the minimum of 1
    // keep a gap from being 0 frames.
    return std::max<int64_t>(1,
                             std::llround(-std::log(1.0 - channelNoise_.Uniform()) * meanFrames));
}

double Synthesizer::Impulse() {
    const Impulses& impulses = *scenario_.channel.impulses;
    // The decay runs before a new crash is added, so a crash's first frame carries its full
    // strength.
    impulseEnvelope_ *= impulseDecay_;
    if (--framesToImpulse_ <= 0) {
        // Crash strengths spread over a wide range, as real static's do; the gaps between
        // crashes are exponential, as a Poisson process's are.
        impulseEnvelope_ += impulses.amplitude * -std::log(1.0 - channelNoise_.Uniform());
        framesToImpulse_ = ImpulseGap();
    }
    // Once the envelope falls below the floor it is zeroed and no noise is drawn for that frame.
    if (impulseEnvelope_ < kImpulseFloor * impulses.amplitude) {
        impulseEnvelope_ = 0.0;
        return 0.0;
    }
    return impulseEnvelope_ * channelNoise_.Next();
}

double Synthesizer::Left(double time, int64_t frame) {
    // noise_ is drawn from only when noise is on.
    double x = scenario_.noiseRms > 0.0 ? scenario_.noiseRms * noise_.Next() : 0.0;
    for (const Carrier& carrier : scenario_.carriers) {
        x += carrier.amplitude * std::sin(kTwoPi * fraction(carrier.frequencyHz * time));
    }
    x = AddSounders(time, x);
    // A path is dropped only after the frame equal to its lastFrame has been summed in.
    std::erase_if(sounding_, [frame](const ActivePath& path) { return path.lastFrame <= frame; });
    return x;
}

double Synthesizer::AddSounders(double time, double x) {
    if (!fading_) {
        for (const ActivePath& path : sounding_) {
            const double tau = time - path.crossingSeconds;
            // Audio frequency kSweepRate * tau, so the phase is pi * kSweepRate * tau^2.
            x += path.amplitude * passbandGate(tau) *
                 std::sin(std::numbers::pi * kSweepRateHzPerSecond * tau * tau + path.phase);
        }
        return x;
    }
    // The analytic signal whose real part is the sine above: sin(p) - j cos(p).
    const auto analytic = [this](double t) {
        std::complex<double> sum;
        for (const ActivePath& path : sounding_) {
            const double tau = t - path.crossingSeconds;
            const double phase = std::numbers::pi * kSweepRateHzPerSecond * tau * tau + path.phase;
            sum += path.amplitude * passbandGate(tau) *
                   std::complex<double>(std::sin(phase), -std::cos(phase));
        }
        return sum;
    };
    // Subtracting FrameTime(0) hands the fading time since the first frame; the callback adds it
    // back so analytic works in UTC seconds like the paths' crossings.
    return x + fading_->Apply(time - FrameTime(0),
                              [&](double since) { return analytic(since + FrameTime(0)); });
}

double Synthesizer::TimingSample(double time) {
    // Both Generate routes call this once per output frame and in order, as the shaper needs.
    return pulseShaper_ ? pulseShaper_->Next(time) : Right(time);
}

double Synthesizer::Right(double time) const {
    const Timing& timing = scenario_.timing;
    // Time is true UTC, so pulses and tone breaks start on true seconds and drift against frame
    // boundaries with the clock error. Example: a 100 ms pulse at 12.05 s gives 0.05 < 0.1, so the
    // pulse level.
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

}  // namespace orvane
