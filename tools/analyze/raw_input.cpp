/*
 * Fills each block from standard input however the pipe delivers it, keeping a partial frame's
 * bytes for the next call, and while it waits reads the GPS port and tells the station how many
 * frames have arrived.
 */
#include "tools/analyze/raw_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace orvane {

RawInput::RawInput(const StopSignals& stop, HeadlessStation& station)
    : stop_(stop), station_(station) {}

long RawInput::Read(std::int16_t* frames, long count) {
    // Four bytes a frame; the buffer only grows, and bytes left from the last call stay at its
    // front.
    const size_t wanted = 4 * static_cast<size_t>(count);
    bytes_.resize(std::max(bytes_.size(), wanted));
    // A port that is readable but gives nothing (its device gone) is left alone until the
    // station polls it after the next block.
    bool watchGps = station_.GpsHandle() >= 0;
    while (have_ < wanted && !stop_.StopRequested()) {
        std::array<pollfd, 2> fds{pollfd{STDIN_FILENO, POLLIN, 0},
                                  pollfd{watchGps ? station_.GpsHandle() : -1, POLLIN, 0}};
        if (!stop_.Wait(fds)) {
            break;
        }
        // A readable port that gives nothing is not watched again in this call.
        if (fds[1].revents != 0 && station_.PollGps() == 0) {
            watchGps = false;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        const ssize_t got = ::read(STDIN_FILENO, bytes_.data() + have_, wanted - have_);
        if (got == 0) {
            break;
        }
        if (got < 0 && errno != EINTR && errno != EAGAIN) {
            error_ = std::string("cannot read standard input: ") + std::strerror(errno);
            return -1;
        }
        if (got > 0) {
            have_ += static_cast<size_t>(got);
            station_.AudioArrived(std::chrono::steady_clock::now(),
                                  framesGiven_ + static_cast<std::int64_t>(have_ / 4));
        }
    }
    // With 4099 bytes and count 1024, 1024 frames go out and 3 bytes wait for the next call;
    // samples are little-endian.
    const size_t whole = std::min(have_ / 4, static_cast<size_t>(count));
    for (size_t i = 0; i < 2 * whole; ++i) {
        frames[i] = static_cast<std::int16_t>(bytes_[2 * i] | (bytes_[2 * i + 1] << 8));
    }
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(4 * whole));
    have_ -= 4 * whole;
    framesGiven_ += static_cast<std::int64_t>(whole);
    return static_cast<long>(whole);
}

}  // namespace orvane
