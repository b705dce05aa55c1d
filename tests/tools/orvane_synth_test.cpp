/*
 * Runs the orvane-synth program as a separate process and checks its output against the in-process
 * ParseScenario and Synthesizer given the same scenario text, so the tool must add nothing of its
 * own to the samples or the truth. The success tests compare a WAV file, a truth file and raw
 * standard output sample for sample. A parameterized suite checks each failure's exit status and
 * standard-error message: status 1 when a scenario or file cannot be read or written, and status 2
 * when the command line cannot be used.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sound_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tools/synth/synthesizer.h"
#include "tools/synth/truth.h"

namespace orvane {
namespace {

using orvane::testing::ReadText;
using orvane::testing::RunProgram;
using orvane::testing::RunResult;
using orvane::testing::TempDir;

// Puts ORVANE_SYNTH_PATH in front of the arguments as argv[0], runs the program in the temporary
// directory and returns its status and captured streams.
RunResult runSynth(const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ORVANE_SYNTH_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(dir, argv);
}

TEST(OrvaneSynth, WritesTheRecordingAndTruthTheSynthesizerMakes) {
    TempDir dir;
    const std::string text =
        "start 07:59:58.5\nduration 5.5\nrx-frequency 10\nclock-error 20\nnoise 0.01\n"
        "timing pps 0.7\nsounder 2 1 amplitude=0.4 echo=6:0.1\n";
    const std::string scenarioPath = dir.Write("test.scenario", text);
    const std::string wavPath = dir.File("out.wav");
    const std::string truthPath = dir.File("truth.txt");

    const RunResult run = runSynth(dir, {scenarioPath, wavPath, "--truth", truthPath});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    std::string error;
    Synthesizer synthesizer(*ParseScenario(text, error));
    // Frames are interleaved left and right, so the buffer holds two samples per frame, and one
    // Generate call over the whole buffer must produce every frame.
    std::vector<int16_t> expected(2 * synthesizer.FrameCount());
    ASSERT_EQ(synthesizer.Generate(expected), static_cast<size_t>(synthesizer.FrameCount()));

    SoundFileReader reader;
    ASSERT_TRUE(reader.Open(wavPath)) << reader.Error();
    EXPECT_TRUE(reader.IsStereo16Bit11025()) << reader.Describe();
    // One spare frame of room and a request for FrameCount + 1 frames make an over-long file show
    // up as a count mismatch instead of being cut off; the spare frame is dropped before the
    // comparison.
    std::vector<int16_t> samples(expected.size() + 2);
    EXPECT_EQ(reader.ReadFrames(samples.data(), synthesizer.FrameCount() + 1),
              synthesizer.FrameCount());
    samples.resize(expected.size());
    EXPECT_EQ(samples, expected);

    // Sweeps at 07:59:59, 08:00:01 and 08:00:03, each with its echo.
    const std::string truth = ReadText(truthPath);
    // The truth file is the sweep list followed by the receiver lines, in that order, exactly as
    // the in-process formatters produce them.
    EXPECT_EQ(truth, FormatTruth(synthesizer.Sweeps()) + FormatReceiverTruth(synthesizer));
    // At the 100 kHz/s sweep rate, a 10 kHz receive frequency is a 100 ms delay. The 6 ms echo
    // makes path 1 at 106 ms with its own amplitude of 0.1, and 08:00:01 is 28801 s after
    // midnight, written in ms.
    EXPECT_NE(truth.find("\n28801000.0000 2 1 1 106.0000 0.1 "), std::string::npos) << truth;
    // The direct path of the last sweep is path 0, with a 100 ms delay and the sounder's amplitude
    // of 0.4.
    EXPECT_NE(truth.find("\n28803000.0000 2 1 0 100.0000 0.4 "), std::string::npos) << truth;
}

// name labels the test instance. message is searched for as a substring of standard error, so it
// may be only the start of a longer text.
struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class OrvaneSynthFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OrvaneSynthFailure, ExitsWithStatusAndMessage) {
    TempDir dir;
    dir.Write("good.scenario", "duration 0.1\n");
    dir.Write("bad.scenario", "duration 10\nsounderr 300 78 amplitude=0.3\n");
    // A relative recording is looked for beside the scenario.
    dir.Write("bed.scenario", "duration 1\nband-bed 0.1 missing.wav\n");
    // "{}" in arguments and message stands for the temporary directory.
    auto expand = [&](std::string s) {
        // Each occurrence is replaced with dir.File(""), the directory's path as the tool is given
        // it, and the search restarts after every replacement.
        for (size_t at; (at = s.find("{}")) != std::string::npos;) {
            s.replace(at, 2, dir.File(""));
        }
        return s;
    };
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) {
        args.push_back(expand(arg));
    }
    const RunResult run = runSynth(dir, args);
    EXPECT_EQ(run.status, GetParam().status);
    // Only containment is checked, so MissingOperand passes as long as the text begins the usage
    // hint.
    EXPECT_NE(run.err.find(expand(GetParam().message)), std::string::npos) << run.err;
    // A failing run must write nothing to standard output.
    EXPECT_EQ(run.out, "");
}

// UnwritableTruth uses the --truth=FILE form ahead of the operands, while the success test passes
// --truth FILE after them, so both spellings and both positions are exercised.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrvaneSynthFailure,
    ::testing::Values(
        FailureCase{"BadScenario",
                    {"{}bad.scenario", "{}out.wav"},
                    1,
                    "orvane-synth: {}bad.scenario: line 2: unknown keyword 'sounderr'\n"},
        FailureCase{"MissingScenario",
                    {"{}missing.scenario", "{}out.wav"},
                    1,
                    "orvane-synth: cannot read '{}missing.scenario': No such file or directory\n"},
        FailureCase{"UnwritableRecording",
                    {"{}good.scenario", "{}no/dir/out.wav"},
                    1,
                    "orvane-synth: cannot write '{}no/dir/out.wav': No such file or directory\n"},
        FailureCase{"UnwritableTruth",
                    {"--truth={}no/dir/truth.txt", "{}good.scenario", "{}out.wav"},
                    1,
                    "orvane-synth: cannot write '{}no/dir/truth.txt': No such file or directory\n"},
        FailureCase{"MissingBandBed",
                    {"{}bed.scenario", "{}out.wav"},
                    1,
                    "orvane-synth: {}bed.scenario: cannot open '{}missing.wav'"},
        FailureCase{"MissingOperand",
                    {"{}good.scenario"},
                    2,
                    "orvane-synth: missing operand\nTry 'orvane-synth --help'"},
        FailureCase{"UnknownOption",
                    {"--colour", "{}good.scenario", "{}out.wav"},
                    2,
                    "orvane-synth: unrecognized option '--colour'\n"},
        FailureCase{"TruthWithoutFile",
                    {"{}good.scenario", "{}out.wav", "--truth"},
                    2,
                    "orvane-synth: option '--truth' requires an argument\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// An output of "-" sends headerless frames to standard output. The byte count must be exactly two
// bytes per sample, and the bytes must equal the in-process samples in the host's layout.
TEST(OrvaneSynth, WritesRawFramesToStandardOutput) {
    TempDir dir;
    const std::string text =
        "duration 2\nnoise 0.01\npassband\nfading poor\ntiming pps 0.5\n"
        "sounder 1 0.25 amplitude=0.2\n";
    const RunResult run = runSynth(dir, {dir.Write("raw.scenario", text), "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string error;
    Synthesizer synthesizer(*ParseScenario(text, error));
    std::vector<int16_t> expected(2 * synthesizer.FrameCount());
    ASSERT_EQ(synthesizer.Generate(expected), static_cast<size_t>(synthesizer.FrameCount()));
    ASSERT_EQ(run.out.size(), expected.size() * sizeof(int16_t));
    EXPECT_EQ(std::memcmp(run.out.data(), expected.data(), run.out.size()), 0);
}

TEST(OrvaneSynth, AnswersHelpAndVersion) {
    TempDir dir;
    const RunResult help = runSynth(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can only match at the very start, so this checks that the output
    // begins with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: orvane-synth [OPTION]... SCENARIO OUTPUT.wav\n", 0), 0u);
    const RunResult version = runSynth(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("orvane-synth (Orvane) ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace orvane
