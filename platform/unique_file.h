#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

namespace orvane::platform {

// Owns a C stream and closes it on every way out. Close() closes at once and tells how it went:
// fclose() writes what is still buffered, so that is where a full disk shows.
class UniqueFile {
  public:
    UniqueFile() = default;
    explicit UniqueFile(std::FILE* file) : file_(file) {}
    // fopen(); empty when the file cannot be opened, with errno saying why.
    static UniqueFile Open(const std::string& path, const char* mode) {
        return UniqueFile(std::fopen(path.c_str(), mode));
    }
    UniqueFile(UniqueFile&& other) noexcept : file_(other.Release()) {}
    UniqueFile& operator=(UniqueFile&& other) noexcept {
        if (this != &other) {
            Close();
            file_ = other.Release();
        }
        return *this;
    }
    UniqueFile(const UniqueFile&) = delete;
    UniqueFile& operator=(const UniqueFile&) = delete;
    ~UniqueFile() { Close(); }

    explicit operator bool() const { return file_ != nullptr; }
    std::FILE* Get() const { return file_; }
    std::FILE* Release() { return std::exchange(file_, nullptr); }
    // 0, or the errno of a failed fclose(). Closing an empty one succeeds.
    int Close() {
        if (file_ == nullptr) {
            return 0;
        }
        return std::fclose(std::exchange(file_, nullptr)) == 0 ? 0 : errno;
    }

  private:
    std::FILE* file_ = nullptr;
};

}  // namespace orvane::platform
