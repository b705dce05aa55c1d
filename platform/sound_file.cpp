/*
 * Reads sound files through libsndfile, with its own WAV header parse as a fallback and a length
 * check, and writes the program's fixed recording format. The reader's Open parses the raw WAV
 * header first and then hands the descriptor to libsndfile; if libsndfile refuses the file, the
 * header still supplies the format for Describe. ReadFrames counts position_ so that it can notice
 * a WAV file ending before its declared length. SkipDamage reopens the file past a corrupt stretch
 * and leaves silence_ frames, which ReadFrames gives out as zeros before real data. Every writer
 * failure goes through Fail, which closes everything, so a failed writer must be opened again.
 */
#include "platform/sound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// libsndfile's messages end in a full stop and start with "System error : " or "Error : ",
// all of which read badly after "cannot open 'x': ".
std::string plainReason(std::string reason) {
    // "System error : No such file." becomes "No such file".
    for (const std::string_view prefix : {"System error : ", "Error : "}) {
        if (reason.starts_with(prefix)) {
            reason.erase(0, prefix.size());
        }
    }
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}

std::string libraryReason(SNDFILE* file) {
    // Given nullptr, sf_strerror reports the last failed open, which is how Open gets a reason
    // when sf_open_fd returns null.
    return plainReason(sf_strerror(file));
}

std::string sampleSize(int format) {
    // Only the subtype bits decide; any subtype not listed here reads as "compressed".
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

// What a WAV file's header declares, read without libsndfile, which refuses a sample rate of
// 0 and quietly shortens a data chunk that runs past the end of the file.
struct WaveHeader {
    int channels = 0;
    int bits = 0;
    std::uint32_t rate = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataBytes = 0;
};

std::optional<WaveHeader> parseWaveHeader(const unsigned char* bytes, std::size_t size) {
    // Values are read little-endian, as RIFF stores them.
    const auto u16 = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8; };
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    };
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    WaveHeader header;
    // Chunks are walked from just past the 12-byte RIFF header, each being a 4-byte id, a 4-byte
    // length and its body; the walk stops once a whole chunk header no longer fits in the bytes
    // read.
    for (std::uint64_t at = 12; at + 8 <= size;) {
        const std::uint32_t length = u32(at + 4);
        // A fmt chunk shorter than 16 bytes, or cut off by the end of the buffer, is passed over
        // and leaves channels at 0.
        if (std::memcmp(bytes + at, "fmt ", 4) == 0 && length >= 16 && at + 24 <= size) {
            header.channels = u16(at + 10);
            header.rate = u32(at + 12);
            header.bits = u16(at + 22);
        } else if (std::memcmp(bytes + at, "data", 4) == 0) {
            // A data chunk before any usable fmt chunk leaves the format unknown, so no header is
            // returned.
            if (header.channels == 0) {
                return std::nullopt;
            }
            header.dataOffset = at + 8;
            // The length as declared, even past the end of the file; Open compares it with the
            // real size.
            header.dataBytes = length;
            return header;
        }
        // Chunks are padded to even length: a 16-byte fmt chunk at 12 moves on to 36, a data chunk
        // there has its samples at 44, and a chunk of length 5 takes 14 bytes in all.
        at += 8 + std::uint64_t{length} + (length & 1);
    }
    return std::nullopt;
}

std::optional<WaveHeader> readWaveHeader(int fd) {
    std::vector<unsigned char> bytes(65536);
    // pread does not move the descriptor's offset, so libsndfile still starts at the beginning;
    // only the first 64 KiB is examined.
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
    return got > 0 ? parseWaveHeader(bytes.data(), static_cast<std::size_t>(got)) : std::nullopt;
}

int pcmFormat(int bits) {
    switch (bits) {
        case 8:
            // 8-bit WAV is unsigned; any other width, 0 included, counts as 16-bit.
            return SF_FORMAT_PCM_U8;
        case 24:
            return SF_FORMAT_PCM_24;
        case 32:
            return SF_FORMAT_PCM_32;
        default:
            return SF_FORMAT_PCM_16;
    }
}

// "00:05:29.887", a place in a recording.
std::string recordingTime(int64_t frames, int rate) {
    // Truncates to whole milliseconds: 3637005 frames at 11025 Hz is 329887 ms, printed
    // "00:05:29.887"; a rate of 0 prints all zeros.
    const int64_t ms = rate > 0 ? frames * 1000 / rate : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
}

}  // namespace

bool SoundFileReader::Open(const std::string& path) {
    // All state is reset before anything can fail, so a failed Open keeps nothing from the
    // previous file.
    file_.reset();
    fd_ = platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    path_ = path;
    info_ = SF_INFO{};
    error_.clear();
    headerOnly_ = false;
    declaredFrames_ = -1;
    position_ = silence_ = 0;
    auto fail = [&](const std::string& reason) {
        error_ = "cannot open '" + path + "': " + reason;
        fd_.Close();
        return false;
    };
    if (fd_.Get() < 0) {
        return fail(std::strerror(errno));
    }
    struct stat status {};
    // A directory can be opened read-only, so it is refused here with the usual message.
    if (::fstat(fd_.Get(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return fail(std::strerror(EISDIR));
    }
    // Read first: libsndfile closes the descriptor when it refuses a file.
    const std::optional<WaveHeader> header = readWaveHeader(fd_.Get());
    file_.reset(sf_open_fd(fd_.Get(), SFM_READ, &info_, SF_FALSE));
    if (!file_) {
        const std::string reason = libraryReason(nullptr);
        // The format comes from the raw header, so HasFormat and Describe report it even though
        // Open returns false.
        if (header) {
            headerOnly_ = true;
            info_.channels = header->channels;
            info_.samplerate = static_cast<int>(header->rate);
            info_.format = SF_FORMAT_WAV | pcmFormat(header->bits);
        }
        return fail(reason);
    }
    // Writers that cannot know the length (a pipe) leave 0 or about 4 GB in the header.
    const int frameBytes = header ? header->channels * header->bits / 8 : 0;
    // Set only when the length is plausible (neither 0 nor near 4 GB) and runs past the real end
    // of the file: stereo 16-bit is 4 bytes a frame, so 400000 declared bytes gives 100000 frames.
    // Otherwise it stays -1 and ReadFrames never reports a short file.
    if (header && frameBytes > 0 && header->dataBytes > 0 && header->dataBytes < 0x7FFF0000 &&
        header->dataOffset + header->dataBytes > static_cast<std::uint64_t>(status.st_size)) {
        declaredFrames_ = static_cast<int64_t>(header->dataBytes / frameBytes);
    }
    return true;
}

std::string SoundFileReader::Describe() const {
    if (!HasFormat()) {
        return "no file";
    }
    std::string channels = info_.channels == 1   ? "mono"
                           : info_.channels == 2 ? "stereo"
                                                 : std::to_string(info_.channels) + " channels";
    return channels + ", " + sampleSize(info_.format) + ", " + std::to_string(info_.samplerate) +
           " Hz";
}

bool SoundFileReader::IsStereo16Bit11025() const {
    return HasFormat() && info_.channels == kRecordingChannels &&
           info_.samplerate == kRecordingRate &&
           (info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
}

long SoundFileReader::ReadFrames(int16_t* interleaved, long frames) {
    if (!file_) {
        error_ = "no sound file is open";
        return -1;
    }
    if (silence_ > 0) {
        // Frames owed by SkipDamage come out as zeros before any decoded data, at most `frames`
        // per call, and they count toward position_.
        const long quiet = static_cast<long>(std::min<int64_t>(silence_, frames));
        std::fill_n(interleaved, quiet * info_.channels, 0);
        silence_ -= quiet;
        position_ += quiet;
        return quiet;
    }
    sf_count_t got = sf_readf_short(file_.get(), interleaved, frames);
    // A short read is an error only when libsndfile says so; otherwise it is the end of the data.
    if (got < frames && sf_error(file_.get()) != SF_ERR_NO_ERROR) {
        error_ = "cannot read '" + path_ + "': " + libraryReason(file_.get());
        return -1;
    }
    position_ += got;
    // Only at what libsndfile takes to be the end is position_ compared with the header's length;
    // a declaredFrames_ of -1 never triggers this.
    if (got == 0 && position_ < declaredFrames_) {
        error_ = "cannot read '" + path_ + "': it ends at " +
                 recordingTime(position_, info_.samplerate) + ", before the " +
                 recordingTime(declaredFrames_, info_.samplerate) + " its header gives";
        return -1;
    }
    return static_cast<long>(got);
}

std::optional<std::string> SoundFileReader::SkipDamage() {
    // A tenth of a second or so: finer than a FLAC frame, coarse enough to get past a long
    // damaged stretch in few tries.
    constexpr int64_t kStep = 1024;
    if (!file_ || !info_.seekable) {
        return std::nullopt;
    }
    std::vector<int16_t> probe(static_cast<size_t>(info_.channels));
    // Points 1024 frames apart are tried, up to the frame count the first open found.
    for (int64_t next = position_ + kStep; next < info_.frames; next += kStep) {
        // The old handle does not own the descriptor, so closing it leaves fd_ open for the fresh
        // open.
        file_.reset();
        SF_INFO info{};
        // The fresh open must parse the header from the start of the file.
        if (::lseek(fd_.Get(), 0, SEEK_SET) != 0) {
            return std::nullopt;
        }
        file_.reset(sf_open_fd(fd_.Get(), SFM_READ, &info, SF_FALSE));
        if (!file_) {
            return std::nullopt;
        }
        // A point counts only if it can be reached, one frame decodes there without error, and the
        // position can be put back, so that the next ReadFrames starts exactly there.
        if (sf_seek(file_.get(), next, SEEK_SET) == next &&
            sf_readf_short(file_.get(), probe.data(), 1) == 1 &&
            sf_error(file_.get()) == SF_ERR_NO_ERROR &&
            sf_seek(file_.get(), next, SEEK_SET) == next) {
            // Stuck at frame 3637005 with a good point at 3641101, this gives 4096 frames of
            // silence, so later times stay right.
            silence_ = next - position_;
            error_.clear();
            return recordingTime(position_, info_.samplerate) + " to " +
                   recordingTime(next, info_.samplerate);
        }
    }
    return std::nullopt;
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
    // With SF_FALSE, libsndfile leaves fd_ open, and fd_ is closed separately so that its own
    // error can be reported.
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
        // A repeated Close returns whether the writer finished without error.
        return error_.empty();
    }
    // sf_close() rewrites the header with the final length; its result is the last chance to
    // learn that the disk filled up.
    int closeError = sf_close(file_.release());
    if (closeError != SF_ERR_NO_ERROR) {
        return Fail(plainReason(sf_error_number(closeError)));
    }
    // A nonzero result is taken as an errno value.
    if (int error = fd_.Close(); error != 0) {
        return Fail(std::strerror(error));
    }
    return true;
}

bool SoundFileWriter::Fail(const std::string& reason) {
    error_ = "cannot write '" + path_ + "': " + reason;
    // Dropping file_ closes the libsndfile handle through its deleter before the descriptor is
    // closed.
    file_.reset();
    fd_.Close();
    return false;
}

}  // namespace orvane
