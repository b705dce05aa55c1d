#pragma once

// The correlation kernel, written once over GCC vector types and compiled once per instruction
// set (each in its own file with its own target flags). Everything here has internal linkage so
// the copies built for different instruction sets never merge at link time.

#include <cstring>

namespace orvane {
namespace {

// Outputs i .. i + Lanes * Groups - 1, side by side in lanes; `step(j)` runs after each tap
// pair, so a caller can interleave other work with the arithmetic.
template <int Lanes, int Groups, class Step>
[[gnu::always_inline]] inline void CorrelateBlock(const float* between, const float* onFilter,
                                                  const float* taps, int i, float* powers,
                                                  Step&& step) {
    typedef float Vec __attribute__((vector_size(Lanes * sizeof(float))));
    static_assert(sizeof(Vec) == Lanes * sizeof(float));
    constexpr int kHalf = 149;
    Vec re[Groups];
    Vec im[Groups];
#pragma GCC unroll 8
    for (int g = 0; g < Groups; ++g) {
        re[g] = Vec{};
        im[g] = Vec{};
    }
    // Tap order 0, 1, ..., 297 in every lane; products and sums are separate roundings
    // (the build turns fused multiply-add contraction off).
    for (int j = 0; j < kHalf; ++j) {
        const float* t = taps + 4 * j;
        const Vec cReA = Vec{} + t[0];
        const Vec cImA = Vec{} + t[1];
        const Vec cReB = Vec{} + t[2];
        const Vec cImB = Vec{} + t[3];
#pragma GCC unroll 8
        for (int g = 0; g < Groups; ++g) {
            Vec x;
            std::memcpy(&x, between + i + j + g * Lanes, sizeof x);
            re[g] = re[g] + x * cReA;
            im[g] = im[g] + x * cImA;
        }
#pragma GCC unroll 8
        for (int g = 0; g < Groups; ++g) {
            Vec x;
            std::memcpy(&x, onFilter + i + j + g * Lanes, sizeof x);
            re[g] = re[g] + x * cReB;
            im[g] = im[g] + x * cImB;
        }
        step(j);
    }
#pragma GCC unroll 8
    for (int g = 0; g < Groups; ++g) {
        const Vec p = re[g] * re[g] + im[g] * im[g];
        std::memcpy(powers + i + g * Lanes, &p, sizeof p);
    }
}

template <int Lanes, int Groups>
void CorrelateLanes(const float* between, const float* onFilter, const float* taps, int outputs,
                    float* powers) {
    for (int i = 0; i < outputs; i += Lanes * Groups) {
        CorrelateBlock<Lanes, Groups>(between, onFilter, taps, i, powers, [](int) {});
    }
}

}  // namespace
}  // namespace orvane
