#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/wave_in.h"
#include "station/capture_ring.h"
#include "timeref/time_of_day.h"

namespace orvane {

// Keeps an unattended station capturing when its sound input goes away: a USB card unplugged,
// a sound server restarted or its source removed. The input counts as lost when the device
// reports an error, when it hands in nothing between two ticks, or when it delivers nothing
// but digital silence for kSilentBuffers buffers (a sound server moves a stream whose source
// went away to another source, on a desktop often an idle sink's monitor, which gives zeros).
//
// A loss adds "Warning: Sound input lost at <computer's UTC time> UTC (Computer clock):
// <why>", resets the timing and closes the ring. Each tick after that reopens the device;
// once reopened, the first buffer that is not silence adds "Capture resumed at ..." and
// starts the timing afresh. A reopened device that again stays silent or quiet is closed
// until the next tick, without another line.
//
// Runs on the owner's thread, like the ring. The owner calls BufferTaken for each buffer the
// ring hands out, DeviceFailed for each Error notice, RecordingEnded for an End notice, and
// Tick from a timer every kTickSeconds.
class CaptureWatch {
  public:
    using Clock = std::function<UtcStamp()>;

    static constexpr int kTickSeconds = 5;
    // kTickSeconds of 1024-frame buffers. A converter's input always carries some noise, so
    // this much digital silence on both channels means the samples come from no converter.
    static constexpr int kSilentBuffers = kTickSeconds * 11025 / platform::kWaveBufferFrames;

    enum class State {
        Capturing,  // the device delivers, or capture was never started or was stopped
        Lost,       // the ring is closed until the next tick reopens it
        Reopened,   // capturing again, waiting for a buffer that is not silence
        Ended,      // a replayed recording is over: nothing more comes, and that is no loss
    };

    // `owner` receives the lines and the timing resets; `now` is the computer's clock.
    CaptureWatch(CaptureRing& ring, CaptureRingOwner& owner, Clock now);

    // A buffer the ring handed out, before it is processed. False when the watch closed the
    // ring because of it: the buffer is then neither processed nor finished.
    bool BufferTaken(const std::int16_t* frames, int frameCount);
    // The device stopped delivering for `code`.
    void DeviceFailed(platform::WaveResult code);
    void RecordingEnded() { state_ = State::Ended; }
    // `activity` grows with every piece of audio the device hands in, whether a buffer took
    // it or not, counted on the device's thread: a window too busy to handle its notices is
    // not a quiet device.
    void Tick(std::uint64_t activity);

    State GetState() const { return state_; }
    // Lost or reopened and still silent: the station hears nothing.
    bool IsLost() const { return state_ == State::Lost || state_ == State::Reopened; }

  private:
    void Lose(const std::string& why);
    // Back to Lost without a line: the reopened device is no better.
    void GiveUpReopened();
    std::string Stamp() const;

    CaptureRing& ring_;
    CaptureRingOwner& owner_;
    Clock now_;
    State state_ = State::Capturing;
    int silentRun_ = 0;  // buffers of digital silence in a row
    std::uint64_t lastActivity_ = 0;
    bool capturedAtLastTick_ = false;
};

}  // namespace orvane
