#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/wave_device.h"
#include "platform/wave_pieces.h"

struct PaStreamCallbackTimeInfo;

namespace orvane::platform {

class PortAudioLibrary;

// A sound card's input through PortAudio, by way of whatever sound system is behind it (ALSA,
// PulseAudio or PipeWire through ALSA's default device, JACK). PortAudio's own callback
// thread delivers the audio, in pieces of kWaveBufferFrames frames. A card that cannot run
// at 11025 Hz is served by the sound system's rate conversion, which ALSA's default device
// provides; a named hardware device without it fails to open with "Invalid sample rate".
class PortAudioDevice final : public WaveDevice {
  public:
    // `name`: empty for the system's default input, else a part of a device's name (any
    // letter case); the first input device with two channels whose name contains it is used.
    explicit PortAudioDevice(std::string name = {});
    PortAudioDevice(const PortAudioDevice&) = delete;
    PortAudioDevice& operator=(const PortAudioDevice&) = delete;
    ~PortAudioDevice() override;

    WaveResult Open(const WaveFormat& format, WaveSink& sink) override;
    WaveResult Start() override;
    void Stop() override;
    void Close() override;
    // PortAudio's text for its codes, with the sound system's own words for a host error.
    std::string Describe(WaveResult code) const override;

    // The device actually opened, e.g. "default" or "USB Audio CODEC: - (hw:1,0)".
    const std::string& GetDeviceName() const { return deviceName_; }

  private:
    struct StreamCloser {
        void operator()(void* stream) const;
    };

    static int OnAudio(const void* input, void* output, unsigned long frameCount,
                       const PaStreamCallbackTimeInfo* timeInfo, unsigned long statusFlags,
                       void* self);
    static void OnFinished(void* self);
    WaveResult Check(int result);

    const std::string name_;
    std::string deviceName_;
    std::string hostError_;
    WaveSink* sink_ = nullptr;
    std::unique_ptr<PortAudioLibrary> library_;
    std::unique_ptr<void, StreamCloser> stream_;
    // Set while the program stops the stream, so that the end of the stream is not taken
    // for a lost device.
    std::atomic<bool> stopping_{true};

    // Only PortAudio's callback thread touches it while running.
    WavePieces pieces_;
};

// The names of the input devices PortAudio offers, in its order; empty when it offers none
// or cannot start.
std::vector<std::string> ListPortAudioInputs();

}  // namespace orvane::platform
