#pragma once

#include <cstdint>
#include <string>

#include "platform/wave_error.h"
#include "platform/wave_in.h"

namespace orvane::platform {

// What a device's delivering thread may do with the wave input it feeds.
class WaveSink {
  public:
    // One piece of audio, at most kWaveBufferFrames interleaved frames: copied into the oldest
    // queued buffer, which is then notified; dropped when none is queued. Never waits for
    // the owner.
    virtual void Deliver(const std::int16_t* frames, int frameCount) = 0;
    // Audio was lost before the next piece: the sound system overran, as a card's input does
    // when its reader falls behind.
    virtual void Lost() = 0;
    // The recording is over (replay only).
    virtual void EndOfRecording() = 0;
    // The device stopped delivering for `code`.
    virtual void Fail(WaveResult code) = 0;
    // Whether a buffer is queued, for a device that waits for one instead of dropping audio.
    virtual bool HasQueuedBuffer() = 0;

  protected:
    ~WaveSink() = default;
};

// Where a wave input's audio comes from: a sound card, a recording. The wave input calls
// these from its owner's thread; the device calls its sink from a thread of its own, and
// only between Start and Stop.
class WaveDevice {
  public:
    virtual ~WaveDevice() = default;

    virtual WaveResult Open(const WaveFormat& format, WaveSink& sink) = 0;
    virtual WaveResult Start() = 0;
    // Returns once no call into the sink is under way or can still come; harmless when
    // stopped.
    virtual void Stop() = 0;
    virtual void Close() = 0;
    // A buffer was just queued.
    virtual void BufferAdded() {}
    // The text for a code this device returned or reported.
    virtual std::string Describe(WaveResult code) const { return WaveErrorText(code); }
};

}  // namespace orvane::platform
