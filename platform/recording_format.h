#pragma once

namespace orvane {

// The recording format everything in Orvane works with: stereo, the chirps on the left channel
// and the timing reference on the right, 16-bit samples at 11025 frames per second.
inline constexpr int kRecordingRate = 11025;
inline constexpr int kRecordingChannels = 2;

}  // namespace orvane
