/*
 * Implements the wave input on top of a WaveDevice by serving as that device's sink. The owner's
 * thread prepares headers and appends them to a mutex-guarded singly linked queue. On each
 * delivery the device's thread pops the head, copies the frames in, stamps the arrival time, marks
 * the header done and notifies. Reset stops the device before draining the queue, so its hand-back
 * notices cannot interleave with deliveries. Close refuses while anything is queued. The sink
 * methods never touch open_ or running_.
 */
#include "platform/wave_in_driver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace orvane::platform {

WaveInDriver::WaveInDriver(std::unique_ptr<WaveDevice> device) : device_(std::move(device)) {}

// Stop comes before Close so that no delivery can still be calling into this object while it is
// destroyed.
WaveInDriver::~WaveInDriver() {
    if (open_) {
        device_->Stop();
        device_->Close();
    }
}

WaveResult WaveInDriver::Open(const WaveFormat& format, WaveCallback notify) {
    if (open_) {
        return kWaveErrAlreadyOpen;
    }
    if (!notify) {
        return kWaveErrInvalidParam;
    }
    // The whole record is compared field by field, so any other rate, channel count or sample size
    // is refused before the device is touched.
    if (format != kCaptureFormat) {
        return kWaveErrBadFormat;
    }
    // Stored before device_->Open and dropped again if that fails, so a failed Open leaves no
    // callback behind.
    notify_ = std::move(notify);
    if (const WaveResult result = device_->Open(format, *this); result != kWaveOk) {
        notify_ = nullptr;
        return result;
    }
    open_ = true;
    return kWaveOk;
}

WaveResult WaveInDriver::PrepareHeader(WaveHeader& header) {
    if (!open_) {
        return kWaveErrInvalidHandle;
    }
    if (header.data == nullptr || header.bufferLength != kWaveBufferBytes) {
        return kWaveErrInvalidParam;
    }
    // fetch_or leaves the other bits alone, so preparing a header twice does no harm.
    header.flags.fetch_or(WHDR_PREPARED);
    return kWaveOk;
}

WaveResult WaveInDriver::AddBuffer(WaveHeader& header) {
    if (!open_) {
        return kWaveErrInvalidHandle;
    }
    // The flags are read before the lock is taken; the queue walk below still catches a queued
    // header whose flags the caller cleared.
    const std::uint32_t flags = header.flags.load();
    if ((flags & WHDR_PREPARED) == 0) {
        return kWaveErrUnprepared;
    }
    if ((flags & WHDR_INQUEUE) != 0) {
        return kWaveErrStillQueued;
    }
    {
        std::lock_guard lock(mutex_);
        // The flags are the caller's to clear; a header linked twice would corrupt the queue.
        for (const WaveHeader* queued = head_; queued != nullptr; queued = queued->next) {
            if (queued == &header) {
                return kWaveErrStillQueued;
            }
        }
        header.bytesRecorded = 0;
        header.next = nullptr;
        // The done bit is cleared and the queued bit set in a single store; from the link below
        // on, the header belongs to the device.
        header.flags.store((flags & ~WHDR_DONE) | WHDR_INQUEUE);
        (tail_ != nullptr ? tail_->next : head_) = &header;
        tail_ = &header;
    }
    // Called after the lock is released: a device reacting to it may call HasQueuedBuffer, which
    // takes mutex_.
    device_->BufferAdded();
    return kWaveOk;
}

WaveResult WaveInDriver::Start() {
    if (!open_) {
        return kWaveErrInvalidHandle;
    }
    // running_ makes a second Start a no-op instead of a second device start.
    if (running_) {
        return kWaveOk;
    }
    if (const WaveResult result = device_->Start(); result != kWaveOk) {
        return result;
    }
    running_ = true;
    return kWaveOk;
}

WaveResult WaveInDriver::Reset() {
    if (!open_) {
        return kWaveErrInvalidHandle;
    }
    // Stop returns only once no sink call can still come, so after it the whole queue is the
    // owner's to hand back.
    device_->Stop();
    running_ = false;
    WaveHeader* returned = nullptr;
    {
        std::lock_guard lock(mutex_);
        // The list is detached under the lock and walked outside it, so notify_ never runs with
        // mutex_ held.
        returned = std::exchange(head_, nullptr);
        tail_ = nullptr;
    }
    // The device is stopped, so these notices cannot interleave with a delivery's.
    while (returned != nullptr) {
        WaveHeader& header = *returned;
        returned = std::exchange(header.next, nullptr);
        MarkDone(header);
        notify_(WaveNotice{WaveMessage::Data, &header});
    }
    return kWaveOk;
}

WaveResult WaveInDriver::UnprepareHeader(WaveHeader& header) {
    if (!open_) {
        return kWaveErrInvalidHandle;
    }
    if ((header.flags.load() & WHDR_INQUEUE) != 0) {
        return kWaveErrStillQueued;
    }
    header.flags.fetch_and(~WHDR_PREPARED);
    return kWaveOk;
}

WaveResult WaveInDriver::Close() {
    if (!open_) {
        return kWaveErrInvalidHandle;
    }
    // A queued header would otherwise stay linked to a closed driver, with no notice ever coming
    // for it.
    if (HasQueuedBuffer()) {
        return kWaveErrStillQueued;
    }
    device_->Stop();
    device_->Close();
    open_ = false;
    running_ = false;
    notify_ = nullptr;
    return kWaveOk;
}

std::string WaveInDriver::GetErrorText(WaveResult code) const {
    return device_->Describe(code);
}

// Runs on the device's thread.
void WaveInDriver::Deliver(const std::int16_t* frames, int frameCount) {
    if (frameCount <= 0) {
        return;
    }
    WaveHeader* header = nullptr;
    {
        std::lock_guard lock(mutex_);
        header = head_;
        if (header != nullptr) {
            head_ = std::exchange(header->next, nullptr);
            if (head_ == nullptr) {
                tail_ = nullptr;
            }
        }
    }
    // With nothing queued the piece is dropped and only counted.
    if (header == nullptr) {
        droppedFrames_.fetch_add(static_cast<std::uint64_t>(frameCount));
        return;
    }
    // For example, 1024 frames times 4 bytes is 4096, exactly kWaveBufferBytes; a longer piece is
    // cut to bufferLength rather than overrun the buffer.
    const auto bytes = std::min<std::uint32_t>(
        static_cast<std::uint32_t>(frameCount) * kCaptureFormat.blockAlign, header->bufferLength);
    std::memcpy(header->data, frames, bytes);
    // bytesRecorded and arrival are written before MarkDone's release store, so a reader that sees
    // WHDR_DONE also sees them.
    header->bytesRecorded = bytes;
    header->arrival = std::chrono::steady_clock::now();
    MarkDone(*header);
    // The notice is sent outside the lock, so the owner can add buffers while this delivery is
    // still running.
    notify_(WaveNotice{WaveMessage::Data, header});
}

void WaveInDriver::Lost() {
    notify_(WaveNotice{WaveMessage::Lost});
}

void WaveInDriver::EndOfRecording() {
    notify_(WaveNotice{WaveMessage::End});
}

void WaveInDriver::Fail(WaveResult code) {
    notify_(WaveNotice{WaveMessage::Error, nullptr, code});
}

// The lock is needed because the device thread may ask while the owner is adding.
bool WaveInDriver::HasQueuedBuffer() {
    std::lock_guard lock(mutex_);
    return head_ != nullptr;
}

void WaveInDriver::MarkDone(WaveHeader& header) {
    // Only the device writes the flags of a queued buffer, so load and store cannot lose a
    // change; the release store publishes the data and bytesRecorded.
    const std::uint32_t flags = header.flags.load(std::memory_order_relaxed);
    header.flags.store((flags & ~WHDR_INQUEUE) | WHDR_DONE, std::memory_order_release);
}

}  // namespace orvane::platform
