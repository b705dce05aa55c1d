#pragma once

#include <cstddef>
#include <string>

namespace orvane::platform {

enum class FileRead {
    kRead,     // `text` holds the whole file
    kMissing,  // no such file
    kRefused,  // `why` says why: not a regular file, too large, or the system's reason
};

// Reads a whole regular file of at most `maxBytes`. Anything else is refused without waiting:
// a FIFO or a device given as a data file must never hang the program.
FileRead ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& text,
                         std::string& why);

}  // namespace orvane::platform
