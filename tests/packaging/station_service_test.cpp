// The orvane-station service's start script run as systemd runs it (its own process group, the
// settings in its environment, the state folder as working folder), on live audio: a
// synthesized recording played into the sound server's default input at real-time pace, read
// by arecord, with a GPS receiver on a pty pair. Then stopped as systemd stops it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/nmea.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/sound_server.h"
#include "tests/support/temp_dir.h"
#include "tools/synth/scenario.h"
#include "tools/synth/synthesizer.h"

namespace orvane {
namespace {

using testing::ReadText;
using testing::TempDir;

constexpr int kStartSecond = 12 * 3600;

// Most of a minute with a sounder of a 10 s test period heard 10 s after its sweeps start
// (1000 kHz): the timing locks, the sweeps are heard, and from about 40 s on matched and named.
std::vector<std::int16_t> Synthesize() {
    std::string error;
    const auto scenario = ParseScenario(
        "start 12:00:00.500\nduration 55\nrx-frequency 1000\ntiming pps 0.7\nnoise 0.02\n"
        "sounder 10 3 amplitude=0.3 delay=4.2\n",
        error);
    EXPECT_TRUE(scenario) << error;
    Synthesizer synthesizer(scenario.value_or(Scenario{}));
    std::vector<std::int16_t> frames(2 * synthesizer.FrameCount());
    frames.resize(2 * synthesizer.Generate(frames));
    return frames;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// The daily log files in `dir`.
std::vector<std::string> DailyLogs(const std::string& dir) {
    std::vector<std::string> logs;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("detect-") && name.ends_with(".txt")) {
            logs.push_back(entry.path().string());
        }
    }
    return logs;
}

// SIGTERM, sent by systemd to every process of the service, ends the station as the end of its
// audio would: the statistics and the waterfall picture are written into the state folder, the
// day's log gets its footer, and the service ends successfully. Until then the detect log went
// to standard output (the journal) as it came.
TEST(StationService, StopWritesTheStatisticsAndPicturesOfALiveStation) {
    testing::PipeSource source;
    if (!source.Ready()) {
        if (testing::LiveAudioRequired()) {
            FAIL() << source.Error();
        }
        GTEST_SKIP() << source.Error();
    }
    testing::SocatPtyPair pair;
    ASSERT_TRUE(pair.Started()) << pair.Error();
    testing::PtyWriter gps(pair.First());
    ASSERT_TRUE(gps.IsOpen());

    TempDir dir;
    const std::string state = dir.File("state");
    std::filesystem::create_directory(state);
    // A station's own list in its state folder.
    dir.Write("state/Sounders.txt", "10 3 0 0 Test Ten\n");
    const char* path = std::getenv("PATH");
    testing::SpawnedProgram station(
        dir, {ORVANE_STATION_SCRIPT},
        {std::string("PATH=") + ORVANE_ANALYZE_DIR + ":" + (path != nullptr ? path : "/usr/bin"),
         "ORVANE_AUDIO_DEVICE=default", "ORVANE_GPS_PORT=" + pair.Second(),
         "ORVANE_OPTIONS=--freq 1000 --periods 10,15 --waterfall 10/3:50"},
        state, testing::SpawnedProgram::AsService);
    ASSERT_TRUE(station.Started());
    ASSERT_TRUE(source.WaitForRecorder(std::chrono::seconds(20)))
        << "arecord does not record: " << station.Err();

    const std::vector<std::int16_t> frames = Synthesize();
    int sent = 1;  // RMC of each second half a second after its pulse
    // A second at a time, so that a station that has died does not leave the test writing
    // into a source no one reads.
    constexpr std::size_t kSecond = 2 * testing::PipeSource::kRate;
    for (std::size_t at = 0; at < frames.size(); at += kSecond) {
        ASSERT_TRUE(station.Running()) << station.Err();
        const std::span<const std::int16_t> piece(frames.data() + at,
                                                  std::min(kSecond, frames.size() - at));
        const double before = static_cast<double>(at / 2) / testing::PipeSource::kRate;
        ASSERT_TRUE(source.Play(piece, [&](double seconds) {
            while (sent <= before + seconds) {
                gps.Write(testing::RmcAt(kStartSecond + sent));
                ++sent;
            }
        })) << source.Error();
    }
    // A named sweep reaches the journal once arecord has passed the audio on.
    ASSERT_TRUE(WaitFor([&] { return station.Out().find("Test Ten") != std::string::npos; },
                        std::chrono::seconds(20)))
        << station.Out() << station.Err();
    ASSERT_TRUE(station.Running()) << station.Err();

    station.SignalGroup(SIGTERM);
    EXPECT_EQ(station.Wait(std::chrono::seconds(30)), 0) << station.Err();

    EXPECT_TRUE(station.Out().starts_with("Receive frequency now 1000.000 kHz\n")) << station.Out();
    // The statistics: the sounder matched, at the time the GPS set.
    const std::string stats = ReadText(state + "/statistics.txt");
    EXPECT_NE(stats.find("End (GPS clock UTC): 12:00:"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\n10  3.0"), std::string::npos) << stats;
    const std::string picture = ReadText(state + "/waterfall-10-3.000.png");
    EXPECT_TRUE(picture.starts_with("\x89PNG")) << picture.size() << " bytes";
    const std::vector<std::string> logs = DailyLogs(state);
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = ReadText(logs.front());
    EXPECT_TRUE(log.starts_with("Logging started at ")) << log;
    EXPECT_NE(log.find("Test Ten"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nLogging stopped at "), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with(" UTC (Computer clock)\r\n")) << log;
}

}  // namespace
}  // namespace orvane
