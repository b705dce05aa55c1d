/*
 * Keeps the on-screen detect log and its file copy: AddLine trims the list and passes each line to
 * WriteFileLine while a file is open, and StartLogging and StopLogging frame a session with header
 * and footer through that same writer. A failed write closes the file, which ends logging.
 */
#include "station/detect_log.h"

#include <cerrno>
#include <cstring>

#include "station/number_format.h"

namespace orvane {

std::string DetectLog::StampText(const UtcStamp& s) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", s.day, s.month, s.year,
                  s.hour, s.minute, s.second);
    return text;
}

std::string DetectLog::WriteFileLine(const std::string& text) {
    // Cleared first so that a failure which sets no errno reports "write error" rather than some
    // older, unrelated reason.
    errno = 0;
    // By length: a line is bytes, and a sounder name holding a NUL must not cut it short.
    if (std::fwrite(text.data(), 1, text.size(), file_.Get()) != text.size() ||
        std::fputs("\r\n", file_.Get()) < 0 || std::fflush(file_.Get()) != 0) {
        return errno != 0 ? std::strerror(errno) : "write error";
    }
    return "";
}

void DetectLog::AddLine(const std::string& line) {
    if (lines_.size() == kMaxLines) {
        lines_.pop_front();
    }
    lines_.push_back(line);
    if (!file_) {
        return;
    }
    const std::string reason = WriteFileLine(line);
    if (!reason.empty()) {
        // Closed before the warning is added, so the nested AddLine finds no file and returns
        // after storing the warning instead of trying the broken file again.
        file_.Close();
        AddLine("Warning: Logging to " + path_ + " stopped: " + reason);
    }
}

std::string DetectLog::StartLogging(const std::string& path, const UtcStamp& now, double rxKhz,
                                    bool locked, OpenMode mode) {
    file_.Close();
    path_ = path;
    file_ = platform::UniqueFile::Open(path, mode == Append ? "ab" : "wb");
    if (!file_) {
        return "Cannot open log file " + path + ": " + std::strerror(errno);
    }
    for (const std::string& header :
         {"Logging started at " + StampText(now) + " UTC (Computer clock)",
          "Receive frequency " + FormatGeneral(rxKhz, 8) + " kHz",
          std::string("Timing is ") + (locked ? "in lock" : "out of lock")}) {
        const std::string reason = WriteFileLine(header);
        if (!reason.empty()) {
            // Closed so that a header which cannot be written leaves logging off, as IsLogging
            // then reports.
            file_.Close();
            return "Cannot write log file " + path + ": " + reason;
        }
    }
    return "";
}

std::string DetectLog::StopLogging(const UtcStamp& now) {
    if (!file_) {
        return "";
    }
    std::string reason =
        WriteFileLine("Logging stopped at " + StampText(now) + " UTC (Computer clock)");
    // A footer write error takes precedence over a close error.
    if (const int error = file_.Close(); error != 0 && reason.empty()) {
        reason = std::strerror(error);
    }
    return reason.empty() ? "" : "Cannot write log file " + path_ + ": " + reason;
}

}  // namespace orvane
