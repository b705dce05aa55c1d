#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/wave_device.h"
#include "platform/wave_in.h"

namespace orvane::platform {

// The wave input over a device: keeps the queue of added buffers, fills the oldest with each
// piece the device delivers, sets its done bit and notifies; drops pieces while nothing is
// queued.
//
// The delivering thread holds the queue's lock only to take a buffer, the owner only to add
// or take back buffers; the copy and the notice happen outside it, so the device never waits
// for the owner to process anything.
class WaveInDriver final : public WaveIn, private WaveSink {
  public:
    explicit WaveInDriver(std::unique_ptr<WaveDevice> device);
    WaveInDriver(const WaveInDriver&) = delete;
    WaveInDriver& operator=(const WaveInDriver&) = delete;
    // Stops and closes the device; buffers still queued are simply forgotten, unnotified.
    ~WaveInDriver() override;

    // Accepts only kCaptureFormat and a callback.
    WaveResult Open(const WaveFormat& format, WaveCallback notify) override;
    // Needs `data` and a `bufferLength` of kWaveBufferBytes.
    WaveResult PrepareHeader(WaveHeader& header) override;
    WaveResult AddBuffer(WaveHeader& header) override;
    WaveResult Start() override;
    WaveResult Reset() override;
    WaveResult UnprepareHeader(WaveHeader& header) override;
    WaveResult Close() override;
    std::string GetErrorText(WaveResult code) const override;

    // Frames the device delivered while no buffer was queued, since construction.
    std::uint64_t GetDroppedFrames() const { return droppedFrames_.load(); }

  private:
    void Deliver(const std::int16_t* frames, int frameCount) override;
    void Lost() override;
    void EndOfRecording() override;
    void Fail(WaveResult code) override;
    bool HasQueuedBuffer() override;

    // Hands the header back: clears the queued bit and sets the done bit, publishing what
    // was written into it.
    static void MarkDone(WaveHeader& header);

    std::unique_ptr<WaveDevice> device_;
    WaveCallback notify_;
    bool open_ = false;
    bool running_ = false;

    std::mutex mutex_;  // guards the queue
    WaveHeader* head_ = nullptr;
    WaveHeader* tail_ = nullptr;

    std::atomic<std::uint64_t> droppedFrames_{0};
};

}  // namespace orvane::platform
