// The orvane program as a user starts it from a terminal: what it answers without opening a
// window, and how it ends when it cannot start.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound_file.h"
#include "tests/support/run_program.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_dir.h"
#include "tools/synth/scenario.h"
#include "tools/synth/synthesizer.h"

namespace orvane {
namespace {

using testing::TempDir;

struct Case {
    std::vector<std::string> args;  // "{}" stands for the test's folder
    int status;
    std::string out;  // what standard output starts with
    std::string err;  // what standard error holds
};

// Help, version and command-line errors are answered before the application object exists, so
// a display that cannot be reached must not matter.
const std::vector<std::string> kNoDisplay = {"QT_QPA_PLATFORM=xcb", "DISPLAY=", "WAYLAND_DISPLAY="};

class OrvaneProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        SoundFileWriter writer;
        const std::vector<std::int16_t> silence(2 * 11025);
        ASSERT_TRUE(writer.Open(dir.File("second.wav"))) << writer.Error();
        ASSERT_TRUE(writer.WriteFrames(silence.data(), 11025));
        ASSERT_TRUE(writer.Close()) << writer.Error();
        dir.Write("not-audio.wav", "text, not a recording\n");
        dir.Write("Sounders.txt", "");
    }

    std::string Expand(std::string text) const {
        for (size_t at; (at = text.find("{}")) != std::string::npos;) {
            text.replace(at, 2, dir.File(""));
        }
        return text;
    }

    void Expect(const Case& c, const std::vector<std::string>& env) {
        std::vector<std::string> argv = {ORVANE_PROGRAM};
        for (const std::string& arg : c.args) {
            argv.push_back(Expand(arg));
        }
        testing::SpawnedProgram orvane(dir, argv, env, dir.File(""));
        ASSERT_TRUE(orvane.Started());
        // A safety net against a program left waiting, not a measurement.
        EXPECT_EQ(orvane.Wait(std::chrono::seconds(30)), c.status) << orvane.Err();
        EXPECT_EQ(orvane.Out().rfind(c.out, 0), 0u) << orvane.Out();
        if (c.err.empty()) {
            EXPECT_EQ(orvane.Err(), "");
        } else {
            EXPECT_NE(orvane.Err().find(Expand(c.err)), std::string::npos) << orvane.Err();
        }
    }

    TempDir dir;
};

TEST_F(OrvaneProgram, AnswersHelpVersionAndMalformedCommandLinesWithoutADisplay) {
    const Case cases[] = {
        {{"--help"}, 0, "Usage: orvane [OPTION]...\n", ""},
        {{"-h"}, 0, "Usage: orvane ", ""},
        {{"--version"}, 0, "orvane (Orvane) 1.", ""},
        {{"-V"}, 0, "orvane (Orvane) 1.", ""},
        {{"--bogus"},
         2,
         "",
         "orvane: unrecognized option '--bogus'\nTry 'orvane --help' for more information.\n"},
        {{"--replay"}, 2, "", "orvane: option '--replay' requires an argument\n"},
        {{"--start", "12:00:5e1"},
         2,
         "",
         "orvane: invalid value '12:00:5e1' for --start (HH:MM:SS[.fff])\n"},
        {{"--start=24:00:00"}, 2, "", "invalid value '24:00:00' for --start"},
        {{"--speed", "0"}, 2, "", "orvane: invalid value '0' for --speed (a number above 0)\n"},
        {{"--speed", "fast"}, 2, "", "invalid value 'fast' for --speed"},
        {{"recording.wav"}, 2, "", "orvane: extra operand 'recording.wav'\n"},
        {{"--replay", "{}missing.wav"},
         1,
         "",
         "orvane: cannot open '{}missing.wav': No such file or directory\n"},
        {{"--replay", "{}not-audio.wav", "--quit-at-end"},
         1,
         "",
         "orvane: cannot open '{}not-audio.wav'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        Expect(c, kNoDisplay);
    }
}

TEST_F(OrvaneProgram, EndsWithAFailureWhenItCannotLogWhereItWasTold) {
    Expect({{"--replay", "{}second.wav", "--quit-at-end", "--log", "{}no/such/folder/log.txt"},
            1,
            "",
            "orvane: Cannot open log file {}no/such/folder/log.txt: No such file or directory\n"},
           {"QT_QPA_PLATFORM=offscreen", "ORVANE_USER_CONFIG_DIR=" + dir.File("user"),
            "ORVANE_MACHINE_CONFIG_DIR=" + dir.File("machine")});
}

TEST_F(OrvaneProgram, EndsWithAFailureWhenItCannotWriteItsFineLog) {
    Expect({{"--replay", "{}second.wav", "--quit-at-end", "--fine-log", "{}no/such/folder/f.jsonl"},
            1,
            "",
            "orvane: Cannot open the fine timing log {}no/such/folder/f.jsonl: No such file or "
            "directory\n"},
           {"QT_QPA_PLATFORM=offscreen", "ORVANE_USER_CONFIG_DIR=" + dir.File("user"),
            "ORVANE_MACHINE_CONFIG_DIR=" + dir.File("machine")});
}

// With --fine-log the program logs each detection's fine time beside its detect log: the sweep
// start to the microsecond, within 5 us of the truth for a clean chirp.
TEST_F(OrvaneProgram, LogsFineTimesBesideTheDetectLog) {
    std::string error;
    const auto scenario = ParseScenario(R"(
        start 12:00:00
        duration 45
        clock-error -30
        noise 0.001
        timing pps 0.6
        pps-edge 450 droop=40
        sounder 10 4.125 amplitude=0.4 delay=2.9
    )",
                                        error);
    ASSERT_TRUE(scenario) << error;
    Synthesizer synth(*scenario);
    std::vector<std::int16_t> frames(2 * synth.FrameCount());
    ASSERT_EQ(synth.Generate(frames), static_cast<size_t>(synth.FrameCount()));
    SoundFileWriter writer;
    ASSERT_TRUE(writer.Open(dir.File("station.wav"))) << writer.Error();
    ASSERT_TRUE(writer.WriteFrames(frames.data(), synth.FrameCount()));
    ASSERT_TRUE(writer.Close()) << writer.Error();
    testing::WriteSettings(dir, "\"Time Ref\"=dword:00000001\n");

    testing::SpawnedProgram orvane(
        dir,
        {ORVANE_PROGRAM, "--replay", dir.File("station.wav"), "--speed", "20", "--quit-at-end",
         "--start", "12:00:00", "--log", dir.File("log.txt"), "--fine-log", dir.File("f.jsonl")},
        {"QT_QPA_PLATFORM=offscreen", "ORVANE_USER_CONFIG_DIR=" + dir.File("user"),
         "ORVANE_MACHINE_CONFIG_DIR=" + dir.File("machine")},
        dir.File(""));
    ASSERT_TRUE(orvane.Started());
    // A safety net against a program left waiting, not a measurement.
    ASSERT_EQ(orvane.Wait(std::chrono::seconds(60)), 0) << orvane.Err();

    std::istringstream records(testing::ReadText(dir.File("f.jsonl")));
    int timed = 0;
    for (std::string line; std::getline(records, line); ++timed) {
        const nlohmann::json record = nlohmann::json::parse(line);
        const double fine = record["fine_sweep_start_s"];
        const double truth = 43200 + 4.125 + 0.0029 + 10 * std::round((fine - 43204.1279) / 10);
        EXPECT_NEAR((fine - truth) * 1e6, 0.0, 5.0) << line;
        EXPECT_NE(testing::ReadText(dir.File("log.txt")).find(record["time"].get<std::string>()),
                  std::string::npos);
    }
    // The clock needs eight pulses: the sweeps at 14, 24, 34 and 44 s are timed.
    EXPECT_EQ(timed, 4) << testing::ReadText(dir.File("f.jsonl"));
}

// Stopped by the system while its settings cannot be saved: the program tries once, says why on
// standard error instead of in a box that would wait for nobody, and ends with a failure.
TEST_F(OrvaneProgram, ATerminationSignalEndsItEvenWhenTheSettingsCannotBeSaved) {
    testing::SpawnedProgram orvane(
        dir, {ORVANE_PROGRAM, "--replay", dir.File("second.wav"), "--log", dir.File("log.txt")},
        {"QT_QPA_PLATFORM=offscreen", "ORVANE_USER_CONFIG_DIR=" + dir.File("user"),
         "ORVANE_MACHINE_CONFIG_DIR=" + dir.File("machine")},
        dir.File(""));
    ASSERT_TRUE(orvane.Started());
    // The window is up once its first line has reached the log.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (testing::ReadText(dir.File("log.txt")).find("Receive frequency now") ==
               std::string::npos &&
           orvane.Running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The settings folder gone while it runs (a file where it was): the save at close fails.
    std::filesystem::remove_all(dir.File("user"));
    dir.Write("user", "");
    ASSERT_TRUE(orvane.Running()) << orvane.Err();
    orvane.Signal(SIGTERM);
    // A safety net against a program left waiting, not a measurement.
    EXPECT_EQ(orvane.Wait(std::chrono::seconds(30)), 1);
    EXPECT_NE(orvane.Err().find("orvane: Error writing configuration: Orvane couldn't create it's "
                                "registry key\n"),
              std::string::npos)
        << orvane.Err();
}

}  // namespace
}  // namespace orvane
