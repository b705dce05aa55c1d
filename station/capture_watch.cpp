/*
 * Watches whether the capture device still delivers real audio, and brings it back when it does
 * not. BufferTaken counts all-zero buffers in silentRun_, Tick compares the device's activity
 * counter between ticks, and DeviceFailed handles errors. In Capturing, any of these can call
 * Lose, which logs, resets the timing and closes the ring into Lost. Each Tick in Lost tries
 * Reopen. In Reopened the first buffer that is not silence returns to Capturing, while silence or
 * quiet goes back to Lost through GiveUpReopened.
 */
#include "station/capture_watch.h"

#include <algorithm>
#include <utility>

#include "station/detect_log.h"

namespace orvane {

CaptureWatch::CaptureWatch(CaptureRing& ring, CaptureRingOwner& owner, Clock now)
    : ring_(ring), owner_(owner), now_(std::move(now)) {}

bool CaptureWatch::BufferTaken(const std::int16_t* frames, int frameCount) {
    // Both channels are checked, 2 × frameCount samples, and a single non-zero sample ends the
    // silent run.
    const bool silent = std::all_of(frames, frames + 2 * frameCount,
                                    [](std::int16_t sample) { return sample == 0; });
    silentRun_ = silent ? silentRun_ + 1 : 0;
    switch (state_) {
        case State::Capturing:
            // kSilentBuffers is 5 × 11025 / 1024, which is 53 buffers in a row after integer
            // division.
            if (silentRun_ >= kSilentBuffers) {
                Lose("nothing but digital silence for " + std::to_string(kTickSeconds) + " s");
                return false;
            }
            return true;
        case State::Reopened:
            if (!silent) {
                state_ = State::Capturing;
                owner_.ResetTiming();
                owner_.AddLine("Capture resumed at " + Stamp());
                return true;
            }
            if (silentRun_ >= kSilentBuffers) {
                GiveUpReopened();
                return false;
            }
            return true;
        // After a loss, or once a recording has ended, buffers are passed on without any check.
        case State::Lost:
        case State::Ended:
            return true;
    }
    return true;
}

void CaptureWatch::DeviceFailed(platform::WaveResult code) {
    // An error after Close, or while a reopened device is on trial, is not logged as a new loss.
    if (state_ == State::Capturing && ring_.IsOpen()) {
        Lose(ring_.GetErrorText(code));
    } else if (state_ == State::Reopened) {
        GiveUpReopened();
    }
}

void CaptureWatch::Tick(std::uint64_t activity) {
    // Quiet means the counter has not moved since the previous tick.
    const bool quiet = activity == lastActivity_;
    lastActivity_ = activity;
    // Judged only over a whole tick of capturing: capture started or restarted just before
    // this tick has had no time to deliver.
    const bool capturing = ring_.IsOpen() && !ring_.IsStopping();
    const bool judged = capturing && capturedAtLastTick_;
    capturedAtLastTick_ = capturing;
    switch (state_) {
        case State::Capturing:
            if (judged && quiet) {
                Lose("no sound from the device for " + std::to_string(kTickSeconds) + " s");
            }
            break;
        case State::Reopened:
            if (judged && quiet) {
                GiveUpReopened();
            }
            break;
        case State::Lost:
            // When Reopen fails, the state stays Lost and the next tick tries again.
            if (ring_.Reopen() == platform::kWaveOk) {
                state_ = State::Reopened;
                // Silence counted before the reopen does not count against the new device.
                silentRun_ = 0;
            }
            break;
        case State::Ended:
            break;
    }
}

void CaptureWatch::Lose(const std::string& why) {
    owner_.AddLine("Warning: Sound input lost at " + Stamp() + ": " + why);
    owner_.ResetTiming();
    // The ring's closing and the counter resets are shared with GiveUpReopened; only the line and
    // the timing reset belong to Lose.
    GiveUpReopened();
}

void CaptureWatch::GiveUpReopened() {
    ring_.Close();
    state_ = State::Lost;
    silentRun_ = 0;
    // So a quiet tick is judged only after a whole tick of capturing since the ring was reopened.
    capturedAtLastTick_ = false;
}

std::string CaptureWatch::Stamp() const {
    return DetectLog::StampText(now_()) + " UTC (Computer clock)";
}

}  // namespace orvane
