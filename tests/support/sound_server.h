#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace orvane::testing {

// The live capture tests need the sound server scripts/test starts (scripts/sound-server):
// without one they skip, unless ORVANE_LIVE_AUDIO=required says one must be there.
inline bool LiveAudioRequired() {
    const char* value = std::getenv("ORVANE_LIVE_AUDIO");
    return value != nullptr && std::string(value) == "required";
}

// A capture source of the running PulseAudio server that plays what the test writes into a
// FIFO, made the server's default source, so that a program capturing from the system's
// default input hears the test's recording bit for bit. The source keeps no time of its own:
// Play writes at the pace of real audio.
class PipeSource {
  public:
    static constexpr int kRate = 11025;

    // `name` is the source's name in the server; a source that is not made the default input is
    // reached by a client started with PULSE_SOURCE=name.
    explicit PipeSource(std::string name = "orvane_test_capture", bool makeDefault = true)
        : name_(std::move(name)),
          makeDefault_(makeDefault),
          fifo_(dir_.File("capture.fifo")),
          pactl_(FindOnPath("pactl")) {
        if (pactl_.empty()) {
            error_ = "pactl not found";
            return;
        }
        Load();
    }
    PipeSource(const PipeSource&) = delete;
    PipeSource& operator=(const PipeSource&) = delete;
    ~PipeSource() { Unload(); }

    // Loads the source into the server, makes it the default input if asked and opens its FIFO;
    // again after Unload, as when a sound card comes back. False, with Error() saying why, when any
    // of that fails.
    bool Load() {
        // A FIFO left from another run would bring its stale audio along.
        ::unlink(fifo_.c_str());
        const RunResult loaded =
            Pactl({"load-module", "module-pipe-source", "source_name=" + name_, "file=" + fifo_,
                   "format=s16le", "rate=11025", "channels=2"});
        if (loaded.status != 0) {
            error_ = "no sound server to load a pipe source into: " + loaded.err;
            return false;
        }
        module_ = loaded.out.substr(0, loaded.out.find('\n'));
        if (makeDefault_ && Pactl({"set-default-source", name_}).status != 0) {
            error_ = "cannot make the pipe source the default input";
            return false;
        }
        fd_ = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = "cannot open " + fifo_;
            return false;
        }
        return true;
    }

    // Removes the source from the server, as when a sound card is unplugged.
    void Unload() {
        if (!module_.empty()) {
            Pactl({"unload-module", module_});
            module_.clear();
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        ::unlink(fifo_.c_str());
    }

    bool Ready() const { return fd_ >= 0; }
    const std::string& Name() const { return name_; }
    const std::string& Error() const { return error_; }

    // Waits until a program records from this source (not merely from the server: a client
    // of an earlier test may still be leaving), so that nothing written is played to nobody.
    // The recording stream must have lasted half a second: PortAudio's device scan opens the
    // default input for a moment first, and audio written then would go to that stream and be
    // missing from the start of the real one.
    bool WaitForRecorder(std::chrono::seconds limit) const {
        const std::string index = SourceIndex();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string recorder;
        auto recorderSeen = std::chrono::steady_clock::now();
        while (!index.empty() && std::chrono::steady_clock::now() < deadline) {
            const std::string now = RecorderOf(index);
            if (now != recorder) {
                recorder = now;
                recorderSeen = std::chrono::steady_clock::now();
            } else if (!recorder.empty() && std::chrono::steady_clock::now() - recorderSeen >=
                                                std::chrono::milliseconds(500)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Writes interleaved stereo frames at real-time pace, in pieces of 256 frames; after each
    // piece `written` learns how many seconds of audio the source has been given.
    bool Play(std::span<const std::int16_t> frames,
              const std::function<void(double seconds)>& written) {
        constexpr std::size_t kPiece = 256;
        const auto start = std::chrono::steady_clock::now();
        const std::size_t total = frames.size() / 2;
        for (std::size_t at = 0; at < total; at += kPiece) {
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(static_cast<std::int64_t>(at) * 1000000 / kRate));
            const std::size_t count = std::min(kPiece, total - at);
            const auto* bytes = reinterpret_cast<const char*>(frames.data() + 2 * at);
            std::size_t left = count * 4;
            while (left > 0) {
                const ssize_t done = ::write(fd_, bytes, left);
                if (done < 0 && errno == EINTR) {
                    continue;
                }
                if (done <= 0) {
                    error_ = "writing the FIFO failed";
                    return false;
                }
                bytes += done;
                left -= static_cast<std::size_t>(done);
            }
            written(static_cast<double>(at + count) / kRate);
        }
        return true;
    }

  private:
    // The index of a stream recording from source `index`, or nothing.
    std::string RecorderOf(const std::string& index) const {
        // "output-index source-index client driver format", one line per recording stream.
        std::istringstream outputs(Pactl({"list", "short", "source-outputs"}).out);
        for (std::string output, source; outputs >> output >> source;) {
            if (source == index) {
                return output;
            }
            outputs.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        return {};
    }

    // The server's index of this source, from "index name module format state" lines.
    std::string SourceIndex() const {
        std::istringstream sources(Pactl({"list", "short", "sources"}).out);
        for (std::string index, name; sources >> index >> name;) {
            if (name == name_) {
                return index;
            }
            sources.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        return {};
    }

    RunResult Pactl(std::vector<std::string> args) const {
        args.insert(args.begin(), pactl_);
        return RunProgram(dir_, std::move(args));
    }

    std::string name_;
    bool makeDefault_;
    TempDir dir_;  // the FIFO and pactl's output
    std::string fifo_;
    std::string pactl_;
    std::string module_;
    std::string error_;
    int fd_ = -1;
};

}  // namespace orvane::testing
