/*
 * Copies incoming frames, or zeros for silence, into piece_ starting at frames_, and delivers
 * piece_ each time it fills. A remainder waits for the next Add.
 */
#include "platform/wave_pieces.h"

#include <algorithm>
#include <cstring>

namespace orvane::platform {

void WavePieces::Add(WaveSink& sink, const std::int16_t* frames, unsigned long frameCount,
                     bool lostBefore) {
    if (lostBefore) {
        frames_ = 0;
        sink.Lost();
    }
    while (frameCount > 0) {
        // With 1000 frames gathered and 100 arriving, 24 complete the piece, which is delivered,
        // and 76 start the next.
        const auto take = std::min<unsigned long>(frameCount, kWaveBufferFrames - frames_);
        std::int16_t* into = piece_.data() + 2 * frames_;
        if (frames != nullptr) {
            std::memcpy(into, frames, take * kCaptureFormat.blockAlign);
            frames += 2 * take;
        } else {
            std::memset(into, 0, take * kCaptureFormat.blockAlign);
        }
        frames_ += static_cast<int>(take);
        frameCount -= take;
        if (frames_ == kWaveBufferFrames) {
            sink.Deliver(piece_.data(), kWaveBufferFrames);
            frames_ = 0;
        }
    }
}

}  // namespace orvane::platform
