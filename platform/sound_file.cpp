#include "platform/sound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace orvane {

namespace {

// libsndfile's messages end in a full stop and wrap the system's reason in "System error : ",
// both of which read badly after "cannot open 'x': ".
std::string plainReason(std::string reason) {
    constexpr std::string_view kSystemError = "System error : ";
    if (reason.starts_with(kSystemError)) {
        reason.erase(0, kSystemError.size());
    }
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}

std::string libraryReason(SNDFILE* file) {
    return plainReason(sf_strerror(file));
}

std::string sampleSize(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return "8-bit";
        case SF_FORMAT_PCM_16:
            return "16-bit";
        case SF_FORMAT_PCM_24:
            return "24-bit";
        case SF_FORMAT_PCM_32:
            return "32-bit";
        case SF_FORMAT_FLOAT:
            return "32-bit float";
        case SF_FORMAT_DOUBLE:
            return "64-bit float";
        default:
            return "compressed";
    }
}

}  // namespace

bool SoundFileReader::Open(const std::string& path) {
    file_.reset();
    fd_ = platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    path_ = path;
    info_ = SF_INFO{};
    error_.clear();
    auto fail = [&](const std::string& reason) {
        error_ = "cannot open '" + path + "': " + reason;
        fd_.Close();
        return false;
    };
    if (fd_.Get() < 0) {
        return fail(std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(fd_.Get(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return fail(std::strerror(EISDIR));
    }
    file_.reset(sf_open_fd(fd_.Get(), SFM_READ, &info_, SF_FALSE));
    if (!file_) {
        return fail(libraryReason(nullptr));
    }
    return true;
}

std::string SoundFileReader::Describe() const {
    if (!file_) {
        return "no file";
    }
    std::string channels = info_.channels == 1   ? "mono"
                           : info_.channels == 2 ? "stereo"
                                                 : std::to_string(info_.channels) + " channels";
    return channels + ", " + sampleSize(info_.format) + ", " + std::to_string(info_.samplerate) +
           " Hz";
}

bool SoundFileReader::IsStereo16Bit11025() const {
    return file_ && info_.channels == kRecordingChannels && info_.samplerate == kRecordingRate &&
           (info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
}

long SoundFileReader::ReadFrames(int16_t* interleaved, long frames) {
    if (!file_) {
        error_ = "no sound file is open";
        return -1;
    }
    sf_count_t got = sf_readf_short(file_.get(), interleaved, frames);
    if (got < frames && sf_error(file_.get()) != SF_ERR_NO_ERROR) {
        error_ = "cannot read '" + path_ + "': " + libraryReason(file_.get());
        return -1;
    }
    return static_cast<long>(got);
}

bool SoundFileWriter::Open(const std::string& path) {
    file_.reset();
    fd_ = platform::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    path_ = path;
    error_.clear();
    if (fd_.Get() < 0) {
        return Fail(std::strerror(errno));
    }
    SF_INFO info{};
    info.samplerate = kRecordingRate;
    info.channels = kRecordingChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_.reset(sf_open_fd(fd_.Get(), SFM_WRITE, &info, SF_FALSE));
    if (!file_) {
        return Fail(libraryReason(nullptr));
    }
    return true;
}

bool SoundFileWriter::WriteFrames(const int16_t* interleaved, long frames) {
    if (!file_) {
        return Fail("the file is not open");
    }
    if (sf_writef_short(file_.get(), interleaved, frames) != frames) {
        return Fail(libraryReason(file_.get()));
    }
    return true;
}

bool SoundFileWriter::Close() {
    if (!file_) {
        return error_.empty();
    }
    // sf_close() rewrites the header with the final length; its result is the last chance to
    // learn that the disk filled up.
    int closeError = sf_close(file_.release());
    if (closeError != SF_ERR_NO_ERROR) {
        return Fail(plainReason(sf_error_number(closeError)));
    }
    if (int error = fd_.Close(); error != 0) {
        return Fail(std::strerror(error));
    }
    return true;
}

bool SoundFileWriter::Fail(const std::string& reason) {
    error_ = "cannot write '" + path_ + "': " + reason;
    file_.reset();
    fd_.Close();
    return false;
}

}  // namespace orvane
