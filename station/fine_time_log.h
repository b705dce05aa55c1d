#pragma once

#include <string>

#include "platform/unique_file.h"
#include "station/buffer_update.h"

namespace orvane {

// The program's fine timing log: one JSON Lines record (FineTimeRecord) per detection that the
// fine path timed, beside the detect log and never in it. Each record is flushed as it is
// written, so a reader sees it at once and a write error is known at once.
class FineTimeLog {
  public:
    // Creates or empties the file; what went wrong, or an empty text.
    std::string Open(const std::string& path);
    bool IsOpen() const { return static_cast<bool>(file_); }
    // Writes the detection's record if it carries a fine time. After a write error the log is
    // closed and the error's text returned; otherwise an empty text.
    std::string Write(const DetectionLine& detection);

  private:
    platform::UniqueFile file_;
    std::string path_;
};

}  // namespace orvane
