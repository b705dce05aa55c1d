#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/wave_in.h"

namespace orvane {

// What the capture ring asks of the window that owns it.
class CaptureRingOwner {
  public:
    // A message box with this text.
    virtual void ShowMessage(const std::string& text) = 0;
    // A line for the detect log.
    virtual void AddLine(const std::string& line) = 0;
    // The processor's ResetTiming: audio was lost, so the timing recovery starts afresh.
    virtual void ResetTiming() = 0;
    // BufsLbl: the deepest backlog seen since start-up, in buffers.
    virtual void ShowBacklog(int maxBacklog) = 0;
    // TSlowDlg, shown without blocking. Its Retry calls CaptureRing::Retry; its Cancel (or
    // closing it) only closes it, and capture stays stopped.
    virtual void ShowSlowDialog() = 0;

  protected:
    ~CaptureRingOwner() = default;
};

// The 64 buffers kept queued with the wave input, and what becomes of each one that comes
// back: released, processed by the owner, checked for lost audio, queued again.
//
// Everything here runs on the owner's thread. The owner opens the ring, starts it when its
// window shows, and for each Data notice does what BufferDone does:
//
//     const int cur = ring.TakeBuffer(notice.header);
//     if (cur < 0) return;
//     process GetFrames(cur), GetFrameCount(cur) and update the displays;
//     if (ring.FinishBuffer(cur)) poll the GPS;
//
// and for each Lost notice calls AudioLost().
//
// When processing falls a whole ring behind, the device finds no buffer queued and drops
// audio; the ring sees that as the done bit of the buffer queued last. Each loss is logged,
// the timing is reset after the last buffer before the gap, and a run of losses stops
// capture and shows TSlowDlg.
class CaptureRing {
  public:
    static constexpr int kSlotCount = 64;  // 5.94 s of audio
    // Losses counted without enough clean buffers between them before the next one stops
    // capture; each clean buffer takes one off.
    static constexpr int kMaxOverruns = 7;

    CaptureRing(platform::WaveIn& device, CaptureRingOwner& owner);
    CaptureRing(const CaptureRing&) = delete;
    CaptureRing& operator=(const CaptureRing&) = delete;
    // Closes the device if it is still open, so that it never fills a slot that is gone.
    ~CaptureRing();

    // Opens the wave input for kCaptureFormat, its notices going to `notify`; on failure
    // reports "waveInOpen: " and the ring stays closed, ignoring every notice.
    bool Open(platform::WaveCallback notify);
    // Opens and starts the device afresh after Close, its notices going where Open sent them,
    // as after a start: for a device that was lost. Only while closed, and not in the same
    // turn of the event loop as Close, whose buffers must come back first. Nothing is
    // reported: the device's code comes back, kWaveOk once capturing; on failure the ring
    // stays closed.
    platform::WaveResult Reopen();
    // Starts the device and queues all 64 buffers in order; false (reported as
    // "waveInStart: ", nothing queued, flags unchanged) when the device will not start. Only
    // while no buffer is queued: when the window shows, and from Retry.
    bool StartCapture();
    // Prepares and adds one buffer; a failure is reported and leaves the buffer out.
    void QueueSlot(int slot);
    // The device's text for `code`.
    std::string GetErrorText(platform::WaveResult code) const { return waveIn.GetErrorText(code); }
    // A message box: `text` followed by the device's text for `code`.
    void ReportWaveError(std::string_view text, platform::WaveResult code);

    // A Data notice's buffer, released from the device: the slot to process, or -1 when the
    // buffer is to be dropped (ring closed, release failed, capture stopping, not a slot of
    // this ring). A slot taken before and never finished, because processing it failed, is
    // queued again first.
    int TakeBuffer(platform::WaveHeader* header);
    // After processing slot `cur`: the overrun check, the backlog count, the
    // resynchronisation and queueing `cur` again. False when the overrun check stopped
    // capture: `cur` is not queued and the owner does nothing more for this buffer.
    bool FinishBuffer(int cur);
    // A Lost notice: the sound system lost audio before it reached a buffer. Logged and the
    // timing reset at once, as for a loss of the ring's own (notices come in order, so every
    // buffer before the gap has been processed), but not counted towards TSlowDlg: this
    // program falling behind is not what it shows. Ignored while closed or stopping.
    void AudioLost();

    // Whether audio was lost after the slot queued before `cur`; true when that loss stopped
    // capture (the eighth in a row) and TSlowDlg is showing.
    bool OverrunCheck(int cur);
    // Counts the slots that are back (done) and shows a new deepest backlog.
    void CountBacklog();
    // Resets the timing once the last slot before a gap has been processed.
    void Resynchronise(int cur);

    // Takes every queued buffer back; they return as notices and are dropped. The device
    // stays open.
    void StopCapture();
    // TSlowDlg's Retry: the timing starts afresh and capture starts again.
    void Retry();
    // Stops and closes the device; notices arriving after this are ignored.
    void Close();

    // Slot `slot`'s audio: interleaved stereo frames, left first, as many as recorded.
    const std::int16_t* GetFrames(int slot) const { return slots[slot].frames.data(); }
    int GetFrameCount(int slot) const;
    const platform::WaveHeader& GetHeader(int slot) const { return slots[slot].header; }

    bool IsOpen() const { return captureOpen; }
    bool IsStopping() const { return captureStopping; }
    int GetNextSlot() const { return nextSlot; }
    int GetOverrunCount() const { return overrunCount; }
    int GetResyncSlot() const { return resyncSlot; }
    int GetMaxBacklog() const { return maxBacklog; }

  private:
    struct Slot {
        platform::WaveHeader header;
        std::array<std::int16_t, platform::kWaveBufferFrames * 2> frames{};
    };

    // The slot whose header this is, or -1.
    int SlotOf(const platform::WaveHeader* header) const;
    bool IsDone(int slot) const;
    // Starts the device and queues every slot; the device's code when it will not start.
    platform::WaveResult Begin();

    platform::WaveIn& waveIn;
    CaptureRingOwner& owner_;
    platform::WaveCallback notify_;
    std::array<Slot, kSlotCount> slots;
    int nextSlot = 0;  // the slot whose notice is expected next
    bool captureOpen = false;
    bool captureStopping = false;  // from a reset until capture starts again

    int overrunCount = 0;
    int resyncSlot = -1;  // the last slot before the latest gap, -1 for none
    int maxBacklog = 0;   // never reset
    int taken_ = -1;      // the slot handed to the owner and not yet finished, -1 for none
};

}  // namespace orvane
