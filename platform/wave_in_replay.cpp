/*
 * Replays a recording file into a wave sink from a thread of its own, paced like a sound card.
 * Open checks the file and its format and keeps the sink. Start launches Run, which waits in
 * AwaitTurn for each piece's due time and, in lockstep, for a queued buffer. It then reads up to
 * kWaveBufferFrames frames and delivers them, ending with EndOfRecording or Fail. Stop and
 * BufferAdded wake that wait through the shared mutex and condition variable, and readError_
 * passes from the thread to Describe under the same mutex.
 */
#include "platform/wave_in_replay.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

namespace orvane::platform {

ReplayDevice::ReplayDevice(std::string path, ReplayPace pace)
    : path_(std::move(path)), pace_{pace.speed > 0 ? pace.speed : 0, pace.lockstep} {}

ReplayDevice::~ReplayDevice() {
    Stop();
}

WaveResult ReplayDevice::Open(const WaveFormat& format, WaveSink& sink) {
    openError_.clear();
    // Any reader from an earlier Open is destroyed here, and a new one opens the file.
    reader_.emplace();
    if (!reader_->Open(path_)) {
        openError_ = reader_->Error();
        reader_.reset();
        return kWaveErrNoRecording;
    }
    if (format != kCaptureFormat || !reader_->IsStereo16Bit11025()) {
        openError_ = "'" + path_ + "' is " + reader_->Describe() +
                     "; a stereo, 16-bit, 11025 Hz recording is needed";
        reader_.reset();
        return kWaveErrBadFormat;
    }
    sink_ = &sink;
    return kWaveOk;
}

WaveResult ReplayDevice::Start() {
    // While a thread is still running, a second one is not started.
    if (thread_.joinable()) {
        return kWaveOk;
    }
    {
        std::lock_guard lock(mutex_);
        // Cleared under the lock, so that a Start after a Stop lets the new thread run.
        stop_ = false;
    }
    try {
        thread_ = std::thread(&ReplayDevice::Run, this);
    } catch (const std::system_error& error) {
        // When the thread cannot be created, the system error's value is returned as the wave
        // result.
        return error.code().value();
    }
    return kWaveOk;
}

void ReplayDevice::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ReplayDevice::Close() {
    // Stop joins the thread before the reader and sink are dropped, since Run uses both.
    Stop();
    reader_.reset();
    sink_ = nullptr;
}

void ReplayDevice::BufferAdded() {
    // Taking the lock orders this notice after a waiting thread's look at the queue, so the
    // wake-up cannot fall between its look and its wait.
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

std::string ReplayDevice::Describe(WaveResult code) const {
    if ((code == kWaveErrNoRecording || code == kWaveErrBadFormat) && !openError_.empty()) {
        return openError_;
    }
    if (code == kWaveErrReadFailed) {
        std::lock_guard lock(mutex_);
        if (!readError_.empty()) {
            return readError_;
        }
    }
    return WaveErrorText(code);
}

bool ReplayDevice::AwaitTurn(std::chrono::steady_clock::time_point due) {
    std::unique_lock lock(mutex_);
    // With a clock, the wait returns true only when stop_ was set before `due`. With speed 0 the
    // clock wait is skipped.
    if (pace_.speed > 0 && wake_.wait_until(lock, due, [&] { return stop_; })) {
        return false;
    }
    if (pace_.lockstep) {
        // In lockstep a piece waits until the sink has a buffer queued, so none is dropped.
        // BufferAdded's notify ends this wait.
        wake_.wait(lock, [&] { return stop_ || sink_->HasQueuedBuffer(); });
    }
    return !stop_;
}

void ReplayDevice::Run() {
    using Clock = std::chrono::steady_clock;
    // Each piece is due when a sound card would have finished capturing it; counting from
    // the start keeps rounding from adding up over a long recording.
    const std::chrono::duration<double> piece(
        pace_.speed > 0 ? kWaveBufferFrames / (kCaptureFormat.samplesPerSec * pace_.speed) : 0);
    const Clock::time_point start = Clock::now();
    std::array<std::int16_t, kWaveBufferFrames * 2> frames{};
    for (long count = 1;; ++count) {
        // Piece `count` is due at start plus count times piece. At speed 1 a piece is 1024 / 11025
        // ≈ 0.0929 s, so the tenth is due about 0.929 s after start. At speed 0 every piece is due
        // at once.
        const auto due = start + std::chrono::duration_cast<Clock::duration>(piece * count);
        if (!AwaitTurn(due)) {
            return;
        }
        // A negative count is a read failure and zero is the end of the file. A short last piece
        // is delivered as it is.
        const long got = reader_->ReadFrames(frames.data(), kWaveBufferFrames);
        if (got < 0) {
            {
                std::lock_guard lock(mutex_);
                // Stored under the lock because Describe reads it from another thread.
                readError_ = reader_->Error();
            }
            sink_->Fail(kWaveErrReadFailed);
            return;
        }
        if (got == 0) {
            sink_->EndOfRecording();
            return;
        }
        sink_->Deliver(frames.data(), static_cast<int>(got));
    }
}

}  // namespace orvane::platform
