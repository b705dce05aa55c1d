#include "station/capture_ring.h"

#include <algorithm>
#include <string>
#include <utility>

namespace orvane {

using platform::kWaveOk;
using platform::WaveResult;

namespace {
constexpr const char* kLostLine = "Warning: Some audio data were lost!";
}  // namespace

CaptureRing::CaptureRing(platform::WaveIn& device, CaptureRingOwner& owner)
    : waveIn(device), owner_(owner) {}

CaptureRing::~CaptureRing() {
    Close();
}

bool CaptureRing::Open(platform::WaveCallback notify) {
    notify_ = std::move(notify);
    if (const WaveResult result = waveIn.Open(platform::kCaptureFormat, notify_);
        result != kWaveOk) {
        ReportWaveError("waveInOpen: ", result);
        return false;
    }
    captureOpen = true;
    return true;
}

WaveResult CaptureRing::Reopen() {
    // Buffers handed back by a Close just before would come in after the new start and be
    // taken for its own.
    if (captureOpen) {
        return platform::kWaveErrAlreadyOpen;
    }
    if (const WaveResult result = waveIn.Open(platform::kCaptureFormat, notify_);
        result != kWaveOk) {
        return result;
    }
    captureOpen = true;
    if (const WaveResult result = Begin(); result != kWaveOk) {
        Close();
        return result;
    }
    return kWaveOk;
}

bool CaptureRing::StartCapture() {
    if (const WaveResult result = Begin(); result != kWaveOk) {
        ReportWaveError("waveInStart: ", result);
        return false;
    }
    return true;
}

WaveResult CaptureRing::Begin() {
    if (const WaveResult result = waveIn.Start(); result != kWaveOk) {
        return result;
    }
    // All of this before queueing: a message box about a failing slot lets notices in, and
    // a buffer filled meanwhile must be processed and queued again, not dropped as a stopping
    // one, nor taken for lost audio because a slot not queued yet still carries the done bit
    // of its return from the last reset.
    nextSlot = 0;
    taken_ = -1;
    captureStopping = false;
    for (Slot& slot : slots) {
        slot.header.flags.store(0);
    }
    for (int slot = 0; slot < kSlotCount; ++slot) {
        QueueSlot(slot);
    }
    return kWaveOk;
}

void CaptureRing::QueueSlot(int slot) {
    platform::WaveHeader& header = slots[slot].header;
    header.data = reinterpret_cast<std::byte*>(slots[slot].frames.data());
    header.bufferLength = platform::kWaveBufferBytes;
    header.flags.store(0);
    if (const WaveResult result = waveIn.PrepareHeader(header); result != kWaveOk) {
        ReportWaveError("waveInPrepareHeader: ", result);
        return;
    }
    if (const WaveResult result = waveIn.AddBuffer(header); result != kWaveOk) {
        ReportWaveError("waveInAddBuffer: ", result);
    }
}

void CaptureRing::ReportWaveError(std::string_view text, WaveResult code) {
    owner_.ShowMessage(std::string(text) + waveIn.GetErrorText(code));
}

int CaptureRing::TakeBuffer(platform::WaveHeader* header) {
    if (!captureOpen) {
        return -1;
    }
    const int cur = SlotOf(header);
    if (cur < 0) {
        return -1;
    }
    if (const WaveResult result = waveIn.UnprepareHeader(*header); result != kWaveOk) {
        // The buffer stays out of the ring; its done bit must not read as lost audio on every
        // lap that follows.
        header->flags.fetch_and(~platform::WHDR_DONE, std::memory_order_acq_rel);
        ReportWaveError("waveInUnprepareHeader: ", result);
        return -1;
    }
    if (captureStopping) {
        return -1;
    }
    // A buffer whose processing failed (an error escaped the owner before FinishBuffer) goes
    // back into the ring, in order, before the next one is handed out.
    if (const int unfinished = std::exchange(taken_, -1); unfinished >= 0) {
        QueueSlot(unfinished);
    }
    taken_ = cur;
    nextSlot = (cur + 1) % kSlotCount;
    return cur;
}

bool CaptureRing::FinishBuffer(int cur) {
    taken_ = -1;
    if (OverrunCheck(cur)) {
        return false;
    }
    CountBacklog();
    Resynchronise(cur);
    QueueSlot(cur);
    return true;
}

void CaptureRing::AudioLost() {
    if (!captureOpen || captureStopping) {
        return;
    }
    owner_.AddLine(kLostLine);
    owner_.ResetTiming();
}

bool CaptureRing::OverrunCheck(int cur) {
    // The slot before `cur` was queued again at the end of the previous notice, so it is the
    // last in the device's queue: if it is already back, the device ran out of buffers and
    // dropped audio after its data.
    const int prev = cur == 0 ? kSlotCount - 1 : cur - 1;
    if (IsDone(prev)) {
        owner_.AddLine(kLostLine);
        resyncSlot = prev;
        if (overrunCount >= kMaxOverruns) {
            overrunCount = 0;
            StopCapture();
            resyncSlot = -1;
            owner_.ShowSlowDialog();
            return true;
        }
        ++overrunCount;
    } else if (overrunCount > 0) {
        --overrunCount;
    }
    return false;
}

void CaptureRing::CountBacklog() {
    int backlog = 0;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        backlog += IsDone(slot) ? 1 : 0;
    }
    if (backlog > maxBacklog) {
        maxBacklog = backlog;
        owner_.ShowBacklog(maxBacklog);
    }
}

void CaptureRing::Resynchronise(int cur) {
    if (cur == resyncSlot) {
        owner_.ResetTiming();
        resyncSlot = -1;
    }
}

void CaptureRing::StopCapture() {
    // Set first, so that buffers coming back from the reset are dropped however soon their
    // notices are handled.
    captureStopping = true;
    waveIn.Reset();
}

void CaptureRing::Retry() {
    owner_.ResetTiming();
    StartCapture();
}

void CaptureRing::Close() {
    if (!captureOpen) {
        return;
    }
    captureStopping = true;
    waveIn.Reset();
    waveIn.Close();
    captureOpen = false;
}

int CaptureRing::GetFrameCount(int slot) const {
    return static_cast<int>(slots[slot].header.bytesRecorded / platform::kCaptureFormat.blockAlign);
}

int CaptureRing::SlotOf(const platform::WaveHeader* header) const {
    const auto found = std::find_if(slots.begin(), slots.end(),
                                    [&](const Slot& slot) { return &slot.header == header; });
    return found == slots.end() ? -1 : static_cast<int>(found - slots.begin());
}

bool CaptureRing::IsDone(int slot) const {
    return (slots[slot].header.flags.load(std::memory_order_acquire) & platform::WHDR_DONE) != 0;
}

}  // namespace orvane
