#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvane::platform {

// The PCM format record a wave input is opened with.
struct WaveFormat {
    std::uint16_t formatTag = 0;  // kWaveFormatPcm
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;   // frames per second
    std::uint32_t avgBytesPerSec = 0;  // samplesPerSec * blockAlign
    std::uint16_t blockAlign = 0;      // bytes per frame
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;  // extra format bytes, none for PCM

    bool operator==(const WaveFormat&) const = default;
};

inline constexpr std::uint16_t kWaveFormatPcm = 1;

// The one format the wave input delivers: stereo 16-bit little-endian frames, left sample first,
// at 11025 frames per second. A sound card that cannot run at 11025 Hz is served by the sound
// system's own rate conversion; nothing here resamples.
inline constexpr WaveFormat kCaptureFormat{kWaveFormatPcm, 2, 11025, 44100, 4, 16, 0};

// Audio arrives in pieces of this many frames, one piece per buffer (92.9 ms at 11025 Hz).
inline constexpr int kWaveBufferFrames = 1024;
inline constexpr std::uint32_t kWaveBufferBytes = kWaveBufferFrames * 4;

// Header flags. WHDR_DONE is set by the device when it hands a buffer back (filled, or
// returned unfilled by Reset), and cleared when the buffer is added again.
inline constexpr std::uint32_t WHDR_DONE = 0x01;
inline constexpr std::uint32_t WHDR_PREPARED = 0x02;
inline constexpr std::uint32_t WHDR_INQUEUE = 0x10;

// One buffer as the program and the device share it. The program sets `data`,
// `bufferLength` and clears `flags` before preparing it; the device writes `bytesRecorded`
// and then sets WHDR_DONE, so a reader that sees the done bit (an acquire load) also sees the
// bytes. While a buffer is queued only the device touches it, except that anyone may read
// `flags`.
struct WaveHeader {
    std::byte* data = nullptr;
    std::uint32_t bufferLength = 0;  // bytes; kWaveBufferBytes
    std::uint32_t bytesRecorded = 0;
    // When the device handed the audio over, written with `bytesRecorded`: its newest frame was
    // captured then at the latest.
    std::chrono::steady_clock::time_point arrival{};
    std::uintptr_t user = 0;
    std::atomic<std::uint32_t> flags{0};
    WaveHeader* next = nullptr;  // the device's queue link
};

// kWaveOk or an error code. Negative codes are the audio library's, 1 to 4095 the system's
// errno values, and from kWaveErrorBase on the wave input's own. GetErrorText explains any.
using WaveResult = int;
inline constexpr WaveResult kWaveOk = 0;

enum : WaveResult {
    kWaveErrorBase = 0x10000,
    kWaveErrInvalidHandle = kWaveErrorBase,  // the device is not open
    kWaveErrAlreadyOpen,
    kWaveErrInvalidParam,  // no callback, or a header without data or of the wrong length
    kWaveErrBadFormat,
    kWaveErrUnprepared,   // AddBuffer before PrepareHeader
    kWaveErrStillQueued,  // the buffer (or, for Close, some buffer) is still queued
    kWaveErrNoDevice,     // no input device answers to the name asked for
    kWaveErrNoRecording,  // the recording to replay cannot be opened
    kWaveErrReadFailed,   // reading the recording failed part way
    kWaveErrDeviceLost,   // the device stopped delivering audio on its own
};

enum class WaveMessage {
    Data,   // `header` is back: filled, or returned unfilled by Reset (then bytesRecorded is 0)
    Lost,   // audio was lost after the last Data notice: the sound system overran
    End,    // a replayed recording has ended; nothing more comes until the next Start
    Error,  // the device stopped delivering; `error` says why (show it as "operation: " + text)
};

struct WaveNotice {
    WaveMessage message = WaveMessage::Data;
    WaveHeader* header = nullptr;
    WaveResult error = kWaveOk;
};

// Runs on the device's own thread, or on the thread calling Reset, never two at once. It
// must only pass the notice on to the owner's thread (post an event, push to a queue) and
// return: the device does not wait for the owner, and calling back into the WaveIn from here
// is not allowed.
using WaveCallback = std::function<void(const WaveNotice&)>;

// The platform's waveform-audio input, as the capture ring uses it. Every call but
// GetErrorText comes from one thread, the owner's.
//
// The owner queues buffers (prepare, then add); once started, the device fills the oldest
// queued buffer with each piece of audio, sets its done bit and notifies. With no buffer
// queued the device drops the piece: the audio is lost, which the owner sees as the done bit
// of its most recently queued buffer. Buffers come back in the order they were added. A
// header and its data stay the owner's memory but must be left alone from AddBuffer until
// they come back.
class WaveIn {
  public:
    virtual ~WaveIn() = default;

    // Opens the device for `format`; notices go to `notify`. No audio flows before Start.
    virtual WaveResult Open(const WaveFormat& format, WaveCallback notify) = 0;
    virtual WaveResult PrepareHeader(WaveHeader& header) = 0;
    // Queues a prepared buffer; clears its done bit.
    virtual WaveResult AddBuffer(WaveHeader& header) = 0;
    // Begins capturing into queued buffers; harmless while capturing.
    virtual WaveResult Start() = 0;
    // Stops capturing and hands back every queued buffer, in order, each with a Data notice
    // and its done bit set. The device stays open and can be started again.
    virtual WaveResult Reset() = 0;
    // Releases a buffer that is back; fails while it is queued.
    virtual WaveResult UnprepareHeader(WaveHeader& header) = 0;
    // Fails with kWaveErrStillQueued while buffers are queued (Reset first); the device is
    // stopped and closed otherwise.
    virtual WaveResult Close() = 0;
    // The system's text for a code, for a message such as "waveInOpen: " + text.
    virtual std::string GetErrorText(WaveResult code) const = 0;
};

}  // namespace orvane::platform
