/*
 * Drives a PortAudio input stream as a WaveDevice. Open takes a library hold, picks an input by
 * name fragment or the default, and opens a 16-bit stream at the format's rate with
 * kWaveBufferFrames frames per callback. PortAudio's callback thread hands each callback's frames
 * and overflow flag to pieces_ together with the sink. A stream that finishes while stopping_ is
 * clear is reported to the sink as a lost device. Close stops the stream, closes it, then releases
 * the library hold.
 */
#include "platform/wave_in_portaudio.h"

#include <portaudio.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

namespace orvane::platform {

// One use of the PortAudio library: PortAudio counts its initialisations, so every device
// and every listing holds its own.
class PortAudioLibrary {
  public:
    // The result of Pa_Initialize is kept so that only a successful initialisation is balanced by
    // Pa_Terminate.
    PortAudioLibrary() : result_(Pa_Initialize()) {}
    PortAudioLibrary(const PortAudioLibrary&) = delete;
    PortAudioLibrary& operator=(const PortAudioLibrary&) = delete;
    ~PortAudioLibrary() {
        if (result_ == paNoError) {
            Pa_Terminate();
        }
    }
    PaError Result() const { return result_; }

  private:
    PaError result_;
};

namespace {

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

// An empty name takes PortAudio's default input without a channel check. Otherwise the first
// device, in PortAudio's order, with at least `channels` inputs and a name containing `name` wins;
// for example "usb" matches "USB Audio CODEC".
PaDeviceIndex findInput(const std::string& name, int channels) {
    if (name.empty()) {
        return Pa_GetDefaultInputDevice();
    }
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex device = 0; device < count; ++device) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        if (info != nullptr && info->maxInputChannels >= channels &&
            containsIgnoringCase(info->name, name)) {
            return device;
        }
    }
    return paNoDevice;
}

}  // namespace

void PortAudioDevice::StreamCloser::operator()(void* stream) const {
    Pa_CloseStream(stream);
}

PortAudioDevice::PortAudioDevice(std::string name) : name_(std::move(name)) {}

PortAudioDevice::~PortAudioDevice() {
    Close();
}

WaveResult PortAudioDevice::Open(const WaveFormat& format, WaveSink& sink) {
    // Closing first means that reopening drops any earlier stream and library hold.
    Close();
    library_ = std::make_unique<PortAudioLibrary>();
    if (const PaError result = library_->Result(); result != paNoError) {
        library_.reset();
        return Check(result);
    }
    const PaDeviceIndex device = findInput(name_, format.channels);
    // The default input can itself be paNoDevice when the system offers no input.
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (info == nullptr) {
        library_.reset();
        return kWaveErrNoDevice;
    }
    PaStreamParameters input{};
    input.device = device;
    input.channelCount = format.channels;
    // paInt16 matches the 16-bit interleaved frames that the sink's Deliver takes.
    input.sampleFormat = paInt16;
    // The program never needs the sound soon, only whole: the long latency is the safe one.
    input.suggestedLatency = info->defaultHighInputLatency;
    // Set before the stream exists because its callback reads sink_ through `this`; cleared with
    // the library hold if opening fails.
    sink_ = &sink;
    PaStream* stream = nullptr;
    const PaError result =
        Pa_OpenStream(&stream, &input, nullptr, format.samplesPerSec, kWaveBufferFrames,
                      paClipOff | paDitherOff, &PortAudioDevice::OnAudio, this);
    if (result != paNoError) {
        sink_ = nullptr;
        library_.reset();
        return Check(result);
    }
    // stream_ now owns the stream and closes it through StreamCloser when reset.
    stream_.reset(stream);
    // Without this callback, an end of the stream that Stop did not cause would go unnoticed.
    Pa_SetStreamFinishedCallback(stream, &PortAudioDevice::OnFinished);
    deviceName_ = info->name;
    return kWaveOk;
}

WaveResult PortAudioDevice::Start() {
    if (!stream_) {
        return kWaveErrInvalidHandle;
    }
    // pieces_ is reset and stopping_ cleared while no callback runs, so the first callback starts
    // from a fresh state.
    pieces_.Reset();
    stopping_ = false;
    const PaError result = Pa_StartStream(stream_.get());
    if (result != paNoError) {
        // A failed start is put back to stopping, so it cannot later be reported as a lost device.
        stopping_ = true;
    }
    return Check(result);
}

void PortAudioDevice::Stop() {
    if (!stream_) {
        return;
    }
    stopping_ = true;
    // Aborted, not stopped: a capture stream has nothing to play out, and stopping waits for
    // the audio thread, which waits for audio that a silent source (a sound server's source
    // with no data flowing) may not deliver for minutes.
    if (Pa_IsStreamStopped(stream_.get()) != 1) {
        // Pa_IsStreamStopped returns 1 only when the stream is stopped, so a 0 or an error code
        // both lead to an abort.
        Pa_AbortStream(stream_.get());
    }
}

void PortAudioDevice::Close() {
    Stop();
    // The stream is closed before the library hold goes, because Pa_Terminate may run when
    // library_ is reset.
    stream_.reset();
    library_.reset();
    sink_ = nullptr;
}

std::string PortAudioDevice::Describe(WaveResult code) const {
    if (code == kWaveErrNoDevice) {
        return name_.empty() ? "No default audio input device"
                             : "No audio input device named like '" + name_ + "'";
    }
    if (code < 0) {
        std::string text = Pa_GetErrorText(code);
        // The host error's words are the ones Check saved when the error happened, not whatever
        // PortAudio holds now.
        if (code == paUnanticipatedHostError && !hostError_.empty()) {
            text += ": " + hostError_;
        }
        return text;
    }
    return WaveErrorText(code);
}

// Results from Open and Start pass through here, so a host error's text is captured while it is
// still PortAudio's last one.
WaveResult PortAudioDevice::Check(int result) {
    if (result == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        hostError_ = info != nullptr && info->errorText != nullptr ? info->errorText : "";
    }
    return result;
}

// Runs on PortAudio's callback thread; returning paContinue keeps the stream running until Stop
// aborts it.
int PortAudioDevice::OnAudio(const void* input, void*, unsigned long frameCount,
                             const PaStreamCallbackTimeInfo*, unsigned long statusFlags,
                             void* self) {
    auto& device = *static_cast<PortAudioDevice*>(self);
    device.pieces_.Add(*device.sink_, static_cast<const std::int16_t*>(input), frameCount,
                       (statusFlags & paInputOverflow) != 0);
    return paContinue;
}

void PortAudioDevice::OnFinished(void* self) {
    auto& device = *static_cast<PortAudioDevice*>(self);
    // stopping_ tells an end caused by Stop or Close apart from a stream that ended on its own.
    if (!device.stopping_) {
        device.sink_->Fail(kWaveErrDeviceLost);
    }
}

// Takes its own short library hold, independent of any open device, and lists every device with at
// least one input channel.
std::vector<std::string> ListPortAudioInputs() {
    PortAudioLibrary library;
    std::vector<std::string> names;
    if (library.Result() != paNoError) {
        return names;
    }
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex device = 0; device < count; ++device) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        if (info != nullptr && info->maxInputChannels > 0) {
            names.push_back(info->name);
        }
    }
    return names;
}

}  // namespace orvane::platform
