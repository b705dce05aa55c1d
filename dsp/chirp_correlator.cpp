/*
 * Computes the matched filter's power on every second frame from two decimated phases, with a
 * kernel chosen by instruction set. The constructor checks the requested set against the CPU and
 * reorders the template's taps into the kernel's layout. For each chunk, Prepare places the new
 * samples after each phase's history, a kernel writes the powers, and Advance moves each phase's
 * newest samples to the front. Prepare and Advance must run once per chunk, in that order.
 */
#include "dsp/chirp_correlator.h"

#include <algorithm>

namespace orvane {

// The vector kernels, selected by KernelFor; each takes the same arguments as CorrelateScalar.
void CorrelateSse2(const float*, const float*, const float*, int, float*);
void CorrelateAvx2(const float*, const float*, const float*, int, float*);
void CorrelateAvx512(const float*, const float*, const float*, int, float*);

namespace {

constexpr int kHalf = ChirpCorrelator::kTaps / 2;

// One output at a time, in plain sequential order: the reference every vector kernel must
// match bit for bit, and the kernel for CPUs the others do not support.
void CorrelateScalar(const float* between, const float* onFilter, const float* taps, int outputs,
                     float* powers) {
    for (int i = 0; i < outputs; ++i) {
        float re = 0;
        float im = 0;
        for (int j = 0; j < kHalf; ++j) {
            const float* t = taps + 4 * j;
            // Terms are added in tap order, tap 2j (a between-frame) before tap 2j + 1 (a filter
            // frame), with plain float rounding at each step.
            re = re + between[i + j] * t[0];
            im = im + between[i + j] * t[1];
            re = re + onFilter[i + j] * t[2];
            im = im + onFilter[i + j] * t[3];
        }
        powers[i] = re * re + im * im;
    }
}

}  // namespace

std::string_view IsaName(CorrelatorIsa isa) {
    switch (isa) {
        case CorrelatorIsa::Scalar:
            return "scalar";
        case CorrelatorIsa::Sse2:
            return "sse2";
        case CorrelatorIsa::Avx2:
            return "avx2";
        case CorrelatorIsa::Avx512:
            return "avx512";
    }
    return "?";
}

bool IsaSupported(CorrelatorIsa isa) {
#if defined(__x86_64__) || defined(__i386__)
    switch (isa) {
        case CorrelatorIsa::Scalar:
            return true;
        case CorrelatorIsa::Sse2:
            return __builtin_cpu_supports("sse2");
        case CorrelatorIsa::Avx2:
            return __builtin_cpu_supports("avx2");
        case CorrelatorIsa::Avx512:
            return __builtin_cpu_supports("avx512f");
    }
    return false;
#else
    return isa == CorrelatorIsa::Scalar;
#endif
}

CorrelatorIsa BestCorrelatorIsa() {
    // Widest set first, so the first supported one wins.
    for (auto isa : {CorrelatorIsa::Avx512, CorrelatorIsa::Avx2, CorrelatorIsa::Sse2}) {
        if (IsaSupported(isa)) {
            return isa;
        }
    }
    return CorrelatorIsa::Scalar;
}

ChirpCorrelator::Kernel ChirpCorrelator::KernelFor(CorrelatorIsa isa) {
    switch (isa) {
        case CorrelatorIsa::Sse2:
            return CorrelateSse2;
        case CorrelatorIsa::Avx2:
            return CorrelateAvx2;
        case CorrelatorIsa::Avx512:
            return CorrelateAvx512;
        case CorrelatorIsa::Scalar:
            break;
    }
    return CorrelateScalar;
}

ChirpCorrelator::ChirpCorrelator(const ChirpTemplate& chirp, CorrelatorIsa isa)
    : isa_(IsaSupported(isa) ? isa : CorrelatorIsa::Scalar), kernel_(KernelFor(isa_)) {
    for (int j = 0; j < kHalf; ++j) {
        taps_[4 * j] = chirp.re[2 * j];
        taps_[4 * j + 1] = chirp.im[2 * j];
        taps_[4 * j + 2] = chirp.re[2 * j + 1];
        taps_[4 * j + 3] = chirp.im[2 * j + 1];
    }
}

ChirpCorrelator::Chunk ChirpCorrelator::Prepare(int count, bool firstIsFilterFrame) {
    // The first frame after a between-frame is a filter frame and vice versa.
    const int firstFilter = firstIsFilterFrame ? 0 : 1;
    // With 7 samples starting on a filter frame, outputs = 4 (frames 0, 2, 4, 6) and 3 are
    // between-frames; starting between, outputs = 3 and there are 4 between-frames.
    const int outputs = (count - firstFilter + 1) / 2;
    const int betweenCount = count - outputs;

    // New samples go after the history: kHalf - 1 filter samples and kHalf between samples.
    float* onFilter = onFilter_.data() + (kHalf - 1);
    float* between = between_.data() + kHalf;
    for (int n = 0; n < outputs; ++n) {
        onFilter[n] = input_[firstFilter + 2 * n];
    }
    for (int n = 0; n < betweenCount; ++n) {
        between[n] = input_[(1 - firstFilter) + 2 * n];
    }
    // A chunk that starts between filter frames brings the first output's newest between-frame
    // sample with it, so that output's window begins one place further on.
    return {between_.data() + firstFilter, onFilter_.data(), outputs, betweenCount};
}

void ChirpCorrelator::Advance(const Chunk& chunk) {
    // Each phase holds history plus the new samples, so copying from the new count keeps the
    // newest kHalf between samples and kHalf - 1 filter samples.
    std::copy_n(between_.begin() + chunk.betweenCount, kHalf, between_.begin());
    std::copy_n(onFilter_.begin() + chunk.outputs, kHalf - 1, onFilter_.begin());
}

}  // namespace orvane
