/*
 * Writes each detection that carries fine timing as one flushed JSON line to the file opened by
 * Open. A failed write closes the file, so later writes return empty until Open is called again.
 */
#include "station/fine_time_log.h"

#include <cerrno>
#include <cstring>

#include "station/fine_time_json.h"

namespace orvane {

std::string FineTimeLog::Open(const std::string& path) {
    path_ = path;
    file_ = platform::UniqueFile::Open(path, "wb");
    return file_ ? "" : "Cannot open the fine timing log " + path + ": " + std::strerror(errno);
}

std::string FineTimeLog::Write(const DetectionLine& detection) {
    if (!file_ || !detection.fine) {
        return "";
    }
    const std::string record = FineTimeRecord(detection, *detection.fine) + '\n';
    if (std::fwrite(record.data(), 1, record.size(), file_.Get()) != record.size() ||
        std::fflush(file_.Get()) != 0) {
        // Built before Close, so errno still holds the reason from the failed write.
        const std::string error =
            "Cannot write the fine timing log " + path_ + ": " + std::strerror(errno);
        file_.Close();
        return error;
    }
    return "";
}

}  // namespace orvane
