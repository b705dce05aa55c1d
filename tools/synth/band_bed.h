#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// Real receiver audio for the background: recordings in any rate and channel count that
// libsndfile reads, mixed to mono, resampled to the recording rate by libsamplerate (its
// medium sinc: 97 dB, flat to 90 % of the band, a third of the best one's time), each brought
// to RMS 1 and joined; Sample() plays them over and over.
class BandBedSource {
  public:
    // Throws std::runtime_error naming the file that cannot be read or resampled.
    BandBedSource(const std::vector<std::string>& files, double level);

    double Sample(int64_t frame) const {
        const auto size = static_cast<int64_t>(samples_.size());
        const int64_t at = frame % size;
        return level_ * samples_[static_cast<size_t>(at < 0 ? at + size : at)];
    }
    // The bed at RMS 1, for measuring its power through the receiver.
    const std::vector<float>& Samples() const { return samples_; }
    double Level() const { return level_; }

  private:
    std::vector<float> samples_;
    double level_;
};

}  // namespace orvane
