#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/sound_file.h"
#include "platform/wave_device.h"

namespace orvane::platform {

// How fast a recording is replayed.
struct ReplayPace {
    // Times real time (1 = as recorded, 8 = eight times faster); 0 = no clock at all, each
    // piece follows the last as soon as it is read.
    double speed = 1;
    // Wait for a queued buffer instead of dropping a piece: nothing is lost, and with no clock
    // the recording goes exactly as fast as the owner returns buffers.
    bool lockstep = false;

    static ReplayPace RealTime(double times = 1) { return {times, false}; }
    static ReplayPace AsFastAsReturned() { return {0, true}; }
};

// A stereo, 16-bit, 11025 Hz recording played into the wave input as a sound card would
// capture it: pieces of kWaveBufferFrames frames at the recording's pace (the last piece may
// be shorter), through the same buffers and notices, then an End notice. Reset pauses the
// recording where it is; the next Start goes on from there.
class ReplayDevice final : public WaveDevice {
  public:
    ReplayDevice(std::string path, ReplayPace pace);
    ReplayDevice(const ReplayDevice&) = delete;
    ReplayDevice& operator=(const ReplayDevice&) = delete;
    ~ReplayDevice() override;

    WaveResult Open(const WaveFormat& format, WaveSink& sink) override;
    WaveResult Start() override;
    void Stop() override;
    void Close() override;
    void BufferAdded() override;
    // Open and read failures name the file and the reason.
    std::string Describe(WaveResult code) const override;

  private:
    void Run();
    // Waits for the next piece's turn; false when asked to stop.
    bool AwaitTurn(std::chrono::steady_clock::time_point due);

    const std::string path_;
    const ReplayPace pace_;
    std::optional<SoundFileReader> reader_;
    WaveSink* sink_ = nullptr;
    std::string openError_;

    mutable std::mutex mutex_;  // guards stop_ and readError_; pairs with wake_
    std::condition_variable wake_;
    bool stop_ = false;
    std::string readError_;
    std::thread thread_;
};

}  // namespace orvane::platform
