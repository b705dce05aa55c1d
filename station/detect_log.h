#pragma once

#include <deque>
#include <string>

#include "platform/unique_file.h"
#include "timeref/time_of_day.h"

namespace orvane {

// The detect log without its window: the newest 200 lines for the screen, and every line copied
// to a text file while logging, framed by a header (when logging started, the receive frequency,
// the timing state) and, when stopped, a footer. File lines end in CR LF.
class DetectLog {
  public:
    static constexpr size_t kMaxLines = 200;

    // Appends `line` (no line end). While logging it also goes to the file; should that write
    // fail, logging stops and a "Warning: " line saying so is added instead.
    void AddLine(const std::string& line);
    const std::deque<std::string>& Lines() const { return lines_; }

    bool IsLogging() const { return static_cast<bool>(file_); }
    const std::string& LogPath() const { return path_; }

    // Replace: the file starts afresh; Append: the header and the lines go after what the file
    // holds, as for a station's day file that it was already writing before a restart.
    enum OpenMode { Replace, Append };

    // Starts logging to `path` and writes the header. Returns an empty string, or a message
    // naming the file and the system's reason; logging then stays off.
    std::string StartLogging(const std::string& path, const UtcStamp& now, double rxKhz,
                             bool locked, OpenMode mode = Replace);
    // Writes the footer and closes the file. Returns an empty string or what went wrong.
    std::string StopLogging(const UtcStamp& now);
    // Closes the file without a footer, as when the program ends while logging.
    void CloseLog() { file_.Close(); }

    static std::string StampText(const UtcStamp& stamp);  // "dd/mm/yyyy hh:mm:ss"

  private:
    // Writes `text` plus CR LF and flushes; on failure returns the system's reason.
    std::string WriteFileLine(const std::string& text);

    std::deque<std::string> lines_;
    platform::UniqueFile file_;
    std::string path_;
};

}  // namespace orvane
