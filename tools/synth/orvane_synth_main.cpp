#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/recording_format.h"
#include "platform/sound_file.h"
#include "platform/unique_file.h"
#include "tools/synth/scenario.h"
#include "tools/synth/synthesizer.h"
#include "tools/synth/truth.h"

namespace {

constexpr const char* kProgram = "orvane-synth";
constexpr int kFailure = 1;

constexpr const char* kHelp = R"(Usage: orvane-synth [OPTION]... SCENARIO OUTPUT.wav
Write the test recording that SCENARIO describes to OUTPUT.wav: stereo, 16-bit,
11025 frames/s, sounder chirps on the left channel, the timing reference on the right.

  -t, --truth=FILE   also write the ground truth to FILE
  -h, --help         display this help and exit
  -V, --version      output version information and exit

Scenario lines ('#' starts a comment, blank lines are ignored):
  start HH:MM:SS[.fff]      UTC time of day of the first frame (default 00:00:00)
  duration SECONDS          length of the recording (required)
  rx-frequency KHZ          frequency the receiver is tuned to (default 0)
  noise RMS                 white Gaussian noise on the left channel (default 0)
  clock-error PPM           sound-card clock error (default 0)
  seed NUMBER               noise and chirp phases (default 1)
  timing pps LEVEL [WIDTH_MS]             pulse rising at each UTC second
  timing pps-inverted LEVEL [WIDTH_MS]    the same pulse, negative
  timing tone LEVEL [HZ [BREAK_MS]]       tone with a break starting at each second
  timing none                             silent right channel (default)
  pps-edge WIDTH_US [droop=MS]   pulses as a sound card shapes them: each edge a
                            raised-cosine step WIDTH_US wide, half way up at its
                            true time between frames (360 and more keep it below
                            5.5 kHz); droop: AC coupling, a high-pass with that
                            time constant. Without it, steps at whole frames.
  carrier HZ AMPLITUDE      steady sine on the left channel (repeatable)
  sounder PERIOD CHIRPTIME amplitude=A [delay=MS] [echo=MS:A]... [miss=N,...]
                            a sounder (repeatable); miss counts from 0, the first
                            sweep heard in the recording
Levels and amplitudes are fractions of full scale.

Ground truth lines, after a '#' line naming the columns:
  sweep_start_ms period chirptime path delay_ms amplitude
one per path (0 direct, 1.. echoes) of each sweep heard, in time order.
)";

using orvane::platform::UniqueFile;

void report(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

std::optional<std::string> readText(const std::string& path, std::string& error) {
    UniqueFile file = UniqueFile::Open(path, "rb");
    if (!file) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.Get())) > 0) {
        text.append(buffer, got);
    }
    if (std::ferror(file.Get())) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    return text;
}

struct SynthOptions {
    std::string scenarioPath;
    std::string outputPath;
    std::optional<std::string> truthPath;
    bool help = false;
    bool version = false;
};

std::optional<SynthOptions> parseOptions(const std::vector<std::string>& args, std::string& error) {
    SynthOptions options;
    orvane::platform::CommandLine line(options.help, options.version);
    line.AddValue("-t,--truth", "a file", [&](const std::string& value) {
        options.truthPath = value;
        return true;
    });
    line.SetOperands({&options.scenarioPath, &options.outputPath}, "missing operand",
                     "too many operands");
    if (!line.Parse(args, error)) {
        return std::nullopt;
    }
    return options;
}

bool writeText(const std::string& path, const std::string& text, std::string& error) {
    UniqueFile file = UniqueFile::Open(path, "w");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file.Get()) == text.size();
    // fclose() flushes, so its result counts as much as fwrite()'s.
    if (!written || file.Close() != 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool writeRecording(orvane::Synthesizer& synthesizer, const std::string& path, std::string& error) {
    orvane::SoundFileWriter writer;
    bool ok = writer.Open(path);
    // One second at a time.
    std::vector<int16_t> chunk(static_cast<size_t>(orvane::kRecordingRate) *
                               orvane::kRecordingChannels);
    while (ok) {
        size_t frames = synthesizer.Generate(chunk);
        if (frames == 0) {
            break;
        }
        ok = writer.WriteFrames(chunk.data(), static_cast<long>(frames));
    }
    if (ok && writer.Close()) {
        return true;
    }
    error = writer.Error();
    // A half-written recording would only mislead whoever replays it later; but the output may
    // also be a device such as /dev/null, which must stay.
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        ::unlink(path.c_str());
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string error;
    const std::optional<SynthOptions> options =
        parseOptions(std::vector<std::string>(argv, argv + argc), error);
    if (!options) {
        return orvane::platform::ReportUsageError(kProgram, error);
    }
    if (options->help) {
        return orvane::platform::PrintHelp(kHelp);
    }
    if (options->version) {
        return orvane::platform::PrintVersion(kProgram, ORVANE_VERSION);
    }
    std::optional<std::string> text = readText(options->scenarioPath, error);
    if (!text) {
        report(error);
        return kFailure;
    }
    std::optional<orvane::Scenario> scenario = orvane::ParseScenario(*text, error);
    if (!scenario) {
        report(options->scenarioPath + ": " + error);
        return kFailure;
    }
    orvane::Synthesizer synthesizer(*scenario);
    if (options->truthPath &&
        !writeText(*options->truthPath, orvane::FormatTruth(synthesizer.Sweeps()), error)) {
        report(error);
        return kFailure;
    }
    if (!writeRecording(synthesizer, options->outputPath, error)) {
        report(error);
        return kFailure;
    }
    return 0;
}
