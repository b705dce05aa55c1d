#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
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
    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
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
    // file), or -1 on a read error.
    long ReadFrames(int16_t* interleaved, long frames);

  private:
    std::string path_;
    std::string error_;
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
