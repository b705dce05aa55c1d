#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/recording_format.h"
#include "platform/unique_fd.h"

namespace orvane {

namespace detail {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace detail

// Reads a WAV, FLAC or any other file libsndfile understands.
class SoundFileReader {
  public:
    // Returns false if the file cannot be opened or is not a sound file; Error() then says why.
    // A WAV file whose header libsndfile refuses (a sample rate of 0) still has its format
    // told by Describe() and the accessors, so that it can be refused as the wrong format.
    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    // Whether the format is known: the file is open, or its WAV header could be read.
    bool HasFormat() const { return file_ != nullptr || headerOnly_; }
    // "cannot open 'PATH': REASON" after a failed Open() or ReadFrames(); empty otherwise.
    const std::string& Error() const { return error_; }

    // What the open file holds, e.g. "mono, 16-bit, 44100 Hz", for telling a user why a file
    // is not the one expected.
    std::string Describe() const;
    bool IsStereo16Bit11025() const;
    int Channels() const { return info_.channels; }
    int SampleRate() const { return info_.samplerate; }
    int64_t Frames() const { return info_.frames; }

    // Reads up to `frames` frames into `interleaved`, which holds frames * Channels() samples;
    // any stored format is converted to 16 bits. Returns the frames read (0 at the end of the
    // file), or -1 on a read error, which includes a WAV file that ends before the length its
    // header gives.
    long ReadFrames(int16_t* interleaved, long frames);

    // After ReadFrames() failed on a damaged stretch (a corrupt FLAC frame, after which
    // libsndfile's decoder neither reads nor seeks), moves past it: the file is opened afresh
    // and read on from the first point, a tenth of a second or so on, that decodes, the frames
    // passed over coming from ReadFrames() as silence so that later times stay right. Returns
    // what was passed over, "00:05:29.887 to 00:05:30.258" in the recording's time, or nothing
    // if nothing after the damage can be read. Error() is cleared when it goes on.
    std::optional<std::string> SkipDamage();

  private:
    std::string path_;
    std::string error_;
    bool headerOnly_ = false;
    int64_t declaredFrames_ = -1;  // what a WAV header gives, when the file is shorter
    int64_t position_ = 0;         // frames given by ReadFrames()
    int64_t silence_ = 0;          // frames of a skipped stretch still to give
    SF_INFO info_{};
    platform::UniqueFd fd_;
    std::unique_ptr<SNDFILE, detail::SndfileCloser> file_;
};

// Writes a stereo 16-bit WAV file at 11025 Hz.
class SoundFileWriter {
  public:
    // Creates or truncates `path`; returns false and sets Error() if it cannot.
    bool Open(const std::string& path);
    bool WriteFrames(const int16_t* interleaved, long frames);
    // Finishes the header and closes the file; returns false and sets Error() if the data did
    // not all reach the file. The destructor closes too, but cannot report.
    bool Close();
    const std::string& Error() const { return error_; }

  private:
    bool Fail(const std::string& reason);

    std::string path_;
    std::string error_;
    platform::UniqueFd fd_;
    std::unique_ptr<SNDFILE, detail::SndfileCloser> file_;
};

}  // namespace orvane
