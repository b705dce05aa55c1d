#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/run_program.h"

extern char** environ;

namespace orvane::testing {

// Two pseudo-terminals joined by socat, like two serial ports with a null-modem cable between
// them: what is written to one comes out of the other. Stopping socat is pulling the cable:
// both ends hang up.
class SocatPtyPair {
  public:
    SocatPtyPair() {
        const std::string socat = FindOnPath("socat");
        if (socat.empty()) {
            error_ = "socat not found";
            return;
        }
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            error_ = "pipe failed";
            return;
        }
        errFd_ = pipeFds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        std::string args[] = {socat, "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data(),
                        args[3].data(), args[4].data(), nullptr};
        if (posix_spawn(&pid_, socat.c_str(), &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
            error_ = "cannot start socat";
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (pid_ > 0) {
            ReadNames();
        }
    }
    SocatPtyPair(const SocatPtyPair&) = delete;
    SocatPtyPair& operator=(const SocatPtyPair&) = delete;
    ~SocatPtyPair() {
        Stop();
        if (errFd_ >= 0) {
            ::close(errFd_);
        }
    }

    bool Started() const { return !second_.empty(); }
    const std::string& Error() const { return error_; }
    const std::string& First() const { return first_; }
    const std::string& Second() const { return second_; }

    // Ends socat, the one process this object started, and waits for it.
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    // socat -d -d announces each pty on a line "... N PTY is /dev/pts/7".
    void ReadNames() {
        constexpr std::string_view kAnnounced = "PTY is ";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string text;
        std::size_t lineStart = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{errFd_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) {
                continue;
            }
            char buffer[512];
            const ssize_t count = ::read(errFd_, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(count));
            for (std::size_t end; (end = text.find('\n', lineStart)) != std::string::npos;
                 lineStart = end + 1) {
                const std::string line = text.substr(lineStart, end - lineStart);
                const std::size_t at = line.find(kAnnounced);
                if (at != std::string::npos) {
                    (first_.empty() ? first_ : second_) = line.substr(at + kAnnounced.size());
                }
                if (!second_.empty()) {
                    return;
                }
            }
        }
        error_ = "socat did not announce two ptys: " + text;
    }

    pid_t pid_ = -1;
    int errFd_ = -1;
    std::string first_;
    std::string second_;
    std::string error_;
};

// The far end of a pair, written a byte at a time as a serial line delivers them.
class PtyWriter {
  public:
    explicit PtyWriter(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) {}
    PtyWriter(const PtyWriter&) = delete;
    PtyWriter& operator=(const PtyWriter&) = delete;
    ~PtyWriter() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    bool IsOpen() const { return fd_ >= 0; }
    bool Write(std::string_view bytes) {
        for (char c : bytes) {
            if (::write(fd_, &c, 1) != 1) {
                return false;
            }
        }
        return true;
    }

  private:
    int fd_;
};

// Calls `read` (which returns the bytes it took) until `expected` bytes have come, or gives up
// after a generous while; returns the bytes that came.
template <typename Read>
long ReadUntil(long expected, Read read) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    long received = 0;
    while (received < expected && std::chrono::steady_clock::now() < deadline) {
        const int count = read();
        if (count > 0) {
            received += count;
        } else {
            ::usleep(100);
        }
    }
    return received;
}

}  // namespace orvane::testing
