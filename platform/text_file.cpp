/*
 * Reads a whole regular file into a string under a size cap without blocking on a FIFO or device.
 * It opens the file non-blocking, checks the opened descriptor's type and size with fstat, then
 * reads it in 4096-byte blocks until end of file. `text` ends empty on every outcome but kRead.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace orvane::platform {

FileRead ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& text,
                         std::string& why) {
    text.clear();
    why.clear();
    const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
    // Not blocking: opening a FIFO would otherwise wait for a writer.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        if (errno == ENOENT) {
            return FileRead::kMissing;
        }
        why = std::strerror(errno);
        return FileRead::kRefused;
    }
    struct stat status {};
    // fstat on the open descriptor, not stat on the path, so the checks apply to the very file
    // being read.
    if (::fstat(file.Get(), &status) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        why = "not a regular file";
    } else if (static_cast<std::size_t>(status.st_size) > maxBytes) {
        why = tooLarge;
    }
    if (!why.empty()) {
        return FileRead::kRefused;
    }
    char block[4096];
    while (true) {
        const ssize_t got = ::read(file.Get(), block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            why = std::strerror(errno);
            break;
        }
        if (got == 0) {
            return FileRead::kRead;
        }
        text.append(block, static_cast<std::size_t>(got));
        // st_size was only a snapshot, so a file that grows past maxBytes during the read is
        // refused, not cut short.
        if (text.size() > maxBytes) {  // grown while being read
            why = tooLarge;
            break;
        }
    }
    // Reached only after a read error or the size limit, so partly read text is discarded.
    text.clear();
    return FileRead::kRefused;
}

}  // namespace orvane::platform
