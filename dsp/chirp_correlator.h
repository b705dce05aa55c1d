#pragma once

#include <array>
#include <string_view>

#include "dsp/chirp_template.h"

namespace orvane {

// Instruction sets the correlation kernel is built for; the best one the CPU has is chosen at
// run time, so one binary runs on any x86-64. Every kernel gives bit-identical results.
enum class CorrelatorIsa { Scalar, Sse2, Avx2, Avx512 };

std::string_view IsaName(CorrelatorIsa isa);
CorrelatorIsa BestCorrelatorIsa();
bool IsaSupported(CorrelatorIsa isa);

// The matched filter over the audio channel, evaluated on every second frame.
//
// For an output at frame F the delay line holds samples x_0 (frame F-297, the oldest) to
// x_297 (frame F), and re = sum x_k * re[k], im = sum x_k * im[k] are float sums taken in
// tap order from k = 0, each product and partial sum rounded to float; the output is
// p = re*re + im*im. Several outputs are computed side by side in SIMD lanes, each lane
// keeping exactly that order, so the result does not depend on the kernel.
//
// The delay line is kept as its two decimated phases: the samples of filter frames and the
// samples of the frames between them. Tap k of the output at frame F reads frame F - 297 + k,
// so the odd taps read filter frames and the even taps the frames between; output i of a chunk
// then reads both phases at index i + k/2, which makes every tap a contiguous vector load.
class ChirpCorrelator {
  public:
    static constexpr int kTaps = ChirpTemplate::kTaps;
    static constexpr int kMaxChunk = 1024;  // frames per Run
    static constexpr int kMaxOutputs = kMaxChunk / 2;

    explicit ChirpCorrelator(const ChirpTemplate& chirp, CorrelatorIsa isa = BestCorrelatorIsa());

    // Where the caller writes up to kMaxChunk converted samples before Run.
    float* Input() { return input_.data(); }

    // Takes `count` samples from Input(); `firstIsFilterFrame` tells whether the first of them
    // falls on a filter frame. Writes one power per filter frame, in order, to `powers`
    // (room for kMaxOutputs) and returns how many.
    int Run(int count, bool firstIsFilterFrame, float* powers) {
        const Chunk chunk = Prepare(count, firstIsFilterFrame);
        kernel_(chunk.between, chunk.onFilter, taps_.data(), chunk.outputs, powers);
        Advance(chunk);
        return chunk.outputs;
    }

    // Run in three steps, for a caller that computes the outputs itself (interleaving the
    // kernel with other work): Prepare takes the samples in, then output i reads
    // between[i + j] and onFilter[i + j] with taps[4j .. 4j + 3] for j = 0..148 (re and im
    // of tap 2j, then of tap 2j + 1), and Advance keeps the history for the next chunk.
    struct Chunk {
        const float* between;
        const float* onFilter;
        int outputs;
        int betweenCount;
    };
    Chunk Prepare(int count, bool firstIsFilterFrame);
    void Advance(const Chunk& chunk);
    const float* Taps() const { return taps_.data(); }

    CorrelatorIsa Isa() const { return isa_; }

  private:
    static constexpr int kHalf = kTaps / 2;  // taps per phase: 149
    // Room for the history, a full chunk and the lanes of the last, partly used group.
    static constexpr int kPhaseSize = kHalf + kMaxOutputs + 64;

    using Kernel = void (*)(const float* between, const float* onFilter, const float* taps,
                            int outputs, float* powers);
    static Kernel KernelFor(CorrelatorIsa isa);

    CorrelatorIsa isa_;
    Kernel kernel_;
    // Coefficients in the order the kernel reads them: for each j = 0..148 the real and
    // imaginary parts of tap 2j (a frame between), then those of tap 2j + 1 (a filter frame).
    alignas(64) std::array<float, 2 * kTaps> taps_{};
    // Each phase starts with its history: the last kHalf samples of the frames between, the
    // last kHalf - 1 of the filter frames (the filter frame's own sample is always new).
    alignas(64) std::array<float, kPhaseSize> between_{};
    alignas(64) std::array<float, kPhaseSize> onFilter_{};
    std::array<float, kMaxChunk> input_{};
};

}  // namespace orvane
