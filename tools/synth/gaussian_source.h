#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace orvane {

// A uniform number in [0, 1) from the top 53 bits.
inline double UnitInterval(uint64_t bits) {
    return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

// Unit normal numbers by Box-Muller on a seeded generator rather than std::normal_distribution,
// whose sequence differs between standard libraries: the same scenario gives the same file
// anywhere.
class GaussianSource {
  public:
    explicit GaussianSource(uint64_t seed) : source_(seed) {}

    double Next() {
        if (spareReady_) {
            spareReady_ = false;
            return spare_;
        }
        const double radius = std::sqrt(-2.0 * std::log(1.0 - Uniform()));
        const double angle = 2.0 * std::numbers::pi * Uniform();
        spare_ = radius * std::sin(angle);
        spareReady_ = true;
        return radius * std::cos(angle);
    }

    double Uniform() { return UnitInterval(source_()); }

  private:
    std::mt19937_64 source_;
    bool spareReady_ = false;
    double spare_ = 0.0;
};

// Spreads a seed's bits (SplitMix64's finaliser), for seeds derived from one another.
inline uint64_t MixSeed(uint64_t x) {
    x += 0x9e3779b97f4a7c15u;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

}  // namespace orvane
