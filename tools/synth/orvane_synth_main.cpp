/*
 * Command-line entry of orvane-synth: it parses options, reads the scenario text, parses it into a
 * Scenario, builds a Synthesizer from it, and then writes the optional ground truth and the
 * recording. Each stage stops at its first failure, reports through report() and returns kFailure.
 * Band-bed file paths are rebased onto the scenario's folder before the Synthesizer receives the
 * scenario. The truth file is written before the recording, so a failed truth write leaves no
 * recording behind. The recording streams one second of interleaved frames at a time, either into
 * a sound file or as raw PCM to standard output.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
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

// Printed as it stands by --help. The scenario and truth syntax it describes is what
// ParseScenario, ParseHfChannelLine and FormatTruth handle.
constexpr const char* kHelp = R"(Usage: orvane-synth [OPTION]... SCENARIO OUTPUT.wav
Write the test recording that SCENARIO describes to OUTPUT.wav: stereo, 16-bit,
11025 frames/s, sounder chirps on the left channel, the timing reference on the right.

OUTPUT.wav '-' writes raw PCM (the same frames, no header) to standard output,
for `orvane-analyze -`.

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
The HF channel between the sounders and the sound card (each line at most once):
  fading good|moderate|poor|flutter
                            Watterson channel, ITU-R F.1487 (CCIR 520) preset: two
                            Rayleigh-fading paths, Gaussian Doppler spectra; delay
                            and two-sided spread 0.5 ms 0.1 Hz, 1 ms 0.5 Hz,
                            2 ms 1 Hz, 0.5 ms 10 Hz
  fading SPREAD_HZ DELAY_MS [PATHS]
                            the same with free values (PATHS from 1 to 8,
                            default 2, spread evenly from 0 to DELAY_MS)
  passband [LOW_HZ HIGH_HZ] the receiver's SSB filter (default 300 2700)
  agc ATTACK_MS DECAY_MS [LEVEL]
                            the receiver's AGC, holding its envelope at LEVEL
                            (default 0.3)
  impulses RATE AMPLITUDE   static crashes, RATE a second on average at random:
                            Gaussian noise under an envelope that jumps by
                            AMPLITUDE on average (exponentially distributed) and
                            dies away in 2 ms
  band-bed LEVEL FILE...    real receiver audio (any rate, resampled) at RMS
                            LEVEL, files played in turn and over again; a
                            relative FILE is taken from the scenario's folder
The fading works on the sounders' signal; the noise, carriers, crashes and band
bed join it at the antenna, and all of it passes the passband, then the AGC.
Levels and amplitudes are fractions of full scale.

Ground truth lines, after a '#' line naming the columns:
  sweep_start_ms period chirptime path delay_ms amplitude snr_db meter_db
one per path (0 direct, 1.. echoes) of each sweep heard, in time order. snr_db
is E/N0: the chirp's energy at the receiver's output (its mean over the fading)
over the one-sided power density of the noise and band bed in the passband
(crashes left out);
meter_db is the chirp's power over the noise power in the passband, the ratio a
level meter shows. A last '# receiver' line gives the chirp's energy at
amplitude 1, its RMS bandwidth, the noise density and the passband's width.
)";

using orvane::platform::UniqueFile;

// Every runtime failure goes to standard error with the program name as a prefix.
void report(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

// Reads the whole file in binary in 4096-byte chunks. Because fread returns 0 both at end of file
// and on error, ferror after the loop tells the two apart. An empty file yields an empty string,
// not an error.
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

// help and version are set through the references handed to CommandLine. truthPath stays empty
// unless -t or --truth is given.
struct SynthOptions {
    std::string scenarioPath;
    std::string outputPath;
    std::optional<std::string> truthPath;
    bool help = false;
    bool version = false;
};

// CommandLine keeps references and pointers into `options`, so the options must outlive Parse. The
// two operand slots fill scenarioPath and then outputPath, and the two messages cover too few and
// too many operands.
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

// Mode "w" truncates an existing file. If the open fails, short-circuiting skips Close, and errno
// still holds the open's failure.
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

// The chunk holds one second of interleaved frames. Generate returns how many frames it filled and
// 0 at the end, so a final short chunk writes only frames × channels samples.
bool writeRaw(orvane::Synthesizer& synthesizer, std::string& error) {
    std::vector<int16_t> chunk(static_cast<size_t>(orvane::kRecordingRate) *
                               orvane::kRecordingChannels);
    while (true) {
        const size_t frames = synthesizer.Generate(chunk);
        if (frames == 0) {
            break;
        }
        const size_t samples = frames * orvane::kRecordingChannels;
        if (std::fwrite(chunk.data(), sizeof(int16_t), samples, stdout) != samples) {
            error = std::string("cannot write to standard output: ") + std::strerror(errno);
            return false;
        }
    }
    // stdout is buffered, so a write failure on a closed pipe may surface only at this flush.
    if (std::fflush(stdout) != 0) {
        error = std::string("cannot write to standard output: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// "-" sends raw PCM with no header to standard output. Any other path is written through
// SoundFileWriter.
bool writeRecording(orvane::Synthesizer& synthesizer, const std::string& path, std::string& error) {
    if (path == "-") {
        return writeRaw(synthesizer, error);
    }
    orvane::SoundFileWriter writer;
    // If Open fails, ok is false, the loop never runs, and the writer's own message becomes
    // `error`.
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
    // Close must succeed as well, since the header and buffered frames may be written only then.
    if (ok && writer.Close()) {
        return true;
    }
    error = writer.Error();
    // A half-written recording would only mislead whoever replays it later; but the output may
    // also be a device such as /dev/null, which must stay.
    struct stat status {};
    // lstat does not follow links, so only a regular file is removed. A device or a symlink at the
    // output path stays.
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
        // Option errors go through the shared usage reporter, not report().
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
    // Joining with operator/ keeps an absolute FILE unchanged. For a scenario path "x.scn" the
    // folder is empty, and "" / "bed.wav" is just "bed.wav", relative to the working directory.
    if (scenario->channel.bandBed) {
        const std::filesystem::path folder =
            std::filesystem::path(options->scenarioPath).parent_path();
        for (std::string& file : scenario->channel.bandBed->files) {
            file = (folder / file).string();
        }
    }
    // Built with emplace inside the try, so that a std::runtime_error from its construction is
    // reported with the scenario path, while the object stays usable after the try.
    std::optional<orvane::Synthesizer> synthesizer;
    try {
        synthesizer.emplace(*scenario);
    } catch (const std::runtime_error& e) {
        report(options->scenarioPath + ": " + e.what());
        return kFailure;
    }
    // The truth is the sweep lines followed by the '# receiver' line.
    if (options->truthPath && !writeText(*options->truthPath,
                                         orvane::FormatTruth(synthesizer->Sweeps()) +
                                             orvane::FormatReceiverTruth(*synthesizer),
                                         error)) {
        report(error);
        return kFailure;
    }
    if (!writeRecording(*synthesizer, options->outputPath, error)) {
        report(error);
        return kFailure;
    }
    return 0;
}
