#pragma once

#include <array>
#include <cstdint>

#include "platform/wave_device.h"
#include "platform/wave_in.h"

namespace orvane::platform {

// Gathers audio that a sound library hands over in any amounts into the whole pieces of
// kWaveBufferFrames frames a sink takes. Used by one delivering thread at a time.
class WavePieces {
  public:
    // Starts afresh, forgetting a part-gathered piece.
    void Reset() { frames_ = 0; }

    // `frameCount` interleaved frames, or as much silence when `frames` is null. `lostBefore`:
    // the library lost audio just before these frames. The frames gathered before the gap
    // cannot be joined to those after it, so they go with the lost audio, and the sink hears
    // of the loss before the next piece.
    void Add(WaveSink& sink, const std::int16_t* frames, unsigned long frameCount, bool lostBefore);

  private:
    std::array<std::int16_t, kWaveBufferFrames * 2> piece_{};
    int frames_ = 0;
};

}  // namespace orvane::platform
