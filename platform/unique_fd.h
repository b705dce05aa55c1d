#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orvane::platform {

// Owns a POSIX file descriptor and closes it on every way out. Close() closes at once and
// tells how it went, since closing is where some file systems report a lost write.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = other.Release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Close(); }

    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    // 0, or the errno of a failed close().
    int Close() {
        if (fd_ < 0) {
            return 0;
        }
        return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
    }

  private:
    int fd_ = -1;
};

}  // namespace orvane::platform
