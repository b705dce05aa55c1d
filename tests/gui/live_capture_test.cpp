// The real capture path with nothing mocked: a synthesized recording is played into the sound
// server's default input at real-time pace, while a GPS receiver on a pty pair sends one RMC
// sentence a second, and the station captures it through PortAudio and ALSA's default device.
// Real time is slow, so the recordings are a minute or so long, with short test periods.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMetaObject>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/about_box.h"
#include "gui/detect_log_window.h"
#include "gui/main_window.h"
#include "gui/overload_dialog.h"
#include "platform/sound_file.h"
#include "platform/wave_in_portaudio.h"
#include "tests/support/nmea.h"
#include "tests/support/offscreen_application.h"
#include "tests/support/pty_pair.h"
#include "tests/support/recorded_dialogs.h"
#include "tests/support/run_program.h"
#include "tests/support/settings_file.h"
#include "tests/support/sound_server.h"
#include "tests/support/station_recording.h"
#include "tests/support/temp_dir.h"
#include "tools/synth/scenario.h"
#include "tools/synth/synthesizer.h"

namespace orvane {
namespace {

using namespace testing;

const auto* const kOffscreenApplication =
    ::testing::AddGlobalTestEnvironment(new testing::OffscreenApplication);

constexpr const char* kLost = "Warning: Some audio data were lost!";

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text = "hex:";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%s%02x", i == 0 ? "" : ",", bytes[i]);
        text += pair;
    }
    return text;
}

// A station timed by GPS on `gpsPort`, listening on 1000 kHz for the two test periods.
void WriteStation(const TempDir& dir, const std::string& gpsPort) {
    std::filesystem::create_directories(dir.File("machine"));
    std::vector<std::uint8_t> freq(8);
    const double khz = kRxKhz;
    std::memcpy(freq.data(), &khz, sizeof khz);
    testing::WriteSettings(dir, "\"Time Ref\"=dword:00000001\n\"GPS Port\"=\"" + gpsPort +
                                    "\"\n\"Rx Freq\"=" + Hex(freq) + "\n\"Sounder Periods\"=" +
                                    Hex({10, 0, 0, 0, 15, 0, 0, 0}) + "\n");
    dir.Write("Sounders.txt", kSounders);
}

// The detect log file of a station that ran `recording` through and was closed: the timing
// locked within about 20 s of the start, from then on every sweep is logged, and named once
// heard a second time; nothing was lost, and closing saved the settings.
void ExpectStationLog(const TempDir& dir, const Recording& recording) {
    const std::vector<std::string> lines = SplitLines(testing::ReadText(dir.File("detect.log")));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(lines.front().starts_with("Logging started at ")) << lines.front();
    // Ended with the program, not from the menu: the file has no closing line.
    EXPECT_FALSE(lines.back().starts_with("Logging stopped at ")) << lines.back();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Timing now locked"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), kLost), lines.end());
    ExpectSweepsLogged(recording, Detections(lines), 12, 69, 40);
    EXPECT_NE(testing::ReadText(dir.File("user/settings.reg")).find("\"Rx Freq\""),
              std::string::npos);
}

// A station with its sound server's default input and its GPS receiver, both fed by the test.
class LiveCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!source.Ready()) {
            if (testing::LiveAudioRequired()) {
                FAIL() << source.Error();
            }
            GTEST_SKIP() << source.Error();
        }
        ASSERT_TRUE(gps.Ready()) << gps.Error();
        WriteStation(dir, gps.Port());
    }

    testing::PipeSource source;
    GpsReceiver gps;
    TempDir dir;
};

// The program as a station runs it: started with its settings, capturing the default input,
// logging to a file, and closed by the system (SIGTERM) at the end.
TEST_F(LiveCapture, ProgramLogsEverySweepFromTheDefaultInput) {
    const Recording recording = Synthesize(70);

    testing::SpawnedProgram orvane(
        dir, {ORVANE_PROGRAM, "--log", dir.File("detect.log")},
        {"QT_QPA_PLATFORM=offscreen", "ORVANE_USER_CONFIG_DIR=" + dir.File("user"),
         "ORVANE_MACHINE_CONFIG_DIR=" + dir.File("machine")},
        dir.File(""));
    ASSERT_TRUE(orvane.Started());
    ASSERT_TRUE(source.WaitForRecorder(std::chrono::seconds(30))) << orvane.Err();
    ASSERT_TRUE(source.Play(recording.frames, [&](double seconds) { gps.Played(seconds); }))
        << source.Error();
    // The last buffers on their way through the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(orvane.Running()) << orvane.Err();
    orvane.Signal(SIGTERM);
    EXPECT_EQ(orvane.Wait(std::chrono::seconds(20)), 0) << orvane.Err();

    // The GPS sets the clock after seven sentences.
    ExpectStationLog(dir, recording);
    if (HasFailure()) {
        std::cout << "orvane's standard error:\n"
                  << orvane.Err() << "detect log:\n"
                  << testing::ReadText(dir.File("detect.log"));
    }
}

// The same station and recording through --replay, as fast as it goes. The clock is set to the
// nearest whole second of --start: a fraction rounded down would put every line a second early.
TEST(OrvaneReplay, ProgramLogsEverySweepOfTheRecording) {
    TempDir dir;
    WriteStation(dir, "/dev/ttyUSB0");
    const Recording recording = Synthesize(70);
    SoundFileWriter writer;
    ASSERT_TRUE(writer.Open(dir.File("station.wav"))) << writer.Error();
    ASSERT_TRUE(writer.WriteFrames(recording.frames.data(),
                                   static_cast<long>(recording.frames.size() / 2)));
    ASSERT_TRUE(writer.Close()) << writer.Error();

    testing::SpawnedProgram orvane(
        dir,
        {ORVANE_PROGRAM, "--replay", dir.File("station.wav"), "--speed", "20", "--quit-at-end",
         "--start", "11:59:59.5", "--log", dir.File("detect.log")},
        {"QT_QPA_PLATFORM=offscreen", "ORVANE_USER_CONFIG_DIR=" + dir.File("user"),
         "ORVANE_MACHINE_CONFIG_DIR=" + dir.File("machine")},
        dir.File(""));
    ASSERT_TRUE(orvane.Started());
    // A safety net against a replay that never ends, not a measurement.
    EXPECT_EQ(orvane.Wait(std::chrono::seconds(60)), 0) << orvane.Err();
    ExpectStationLog(dir, recording);
}

// The main window capturing the system's default input through PortAudio, shown, with the
// windows it reports to; its boxes are recorded, not shown.
struct LiveStation {
    explicit LiveStation(const TempDir& dir) : form(Options(dir, dialogs)) {
        form.AttachWindows({.detectForm = &detect, .aboutForm = &about, .slowDlg = &slow});
        form.show();
    }
    static ChirpFormOptions Options(const TempDir& dir,
                                    std::shared_ptr<testing::RecordedDialogs> dialogs) {
        ChirpFormOptions options;
        options.folders = {dir.File("user"), dir.File("machine")};
        options.sounderFiles = {dir.File("Sounders.txt")};
        options.makeDevice = [] { return std::make_unique<platform::PortAudioDevice>(); };
        options.dialogs = std::move(dialogs);
        return options;
    }
    std::vector<std::string> Lines() const {
        return {detect.Log().Lines().begin(), detect.Log().Lines().end()};
    }

    std::shared_ptr<testing::RecordedDialogs> dialogs =
        std::make_shared<testing::RecordedDialogs>();
    TDetectForm detect;
    TAboutForm about;
    TSlowDlg slow;
    TChirpForm form;
};

// The window's thread stalls for longer than the 64 buffers last: the audio of the stall's
// last seconds is lost, once, and said so; capture goes on, the timing locks again, the GPS
// sets the clock again, and every sweep outside the gap is logged at its true time.
TEST_F(LiveCapture, StalledWindowLosesAudioOnceAndResynchronises) {
    const Recording recording = Synthesize(90);

    LiveStation station(dir);
    TChirpForm& form = station.form;
    ASSERT_TRUE(source.WaitForRecorder(std::chrono::seconds(30)));

    constexpr double kStallAt = 30;
    // About 2.5 s of audio are lost (what the 64 buffers cannot hold), leaving the clock half a
    // second off the pulses, so that it snaps back onto them: within 50 ms it would be pulled
    // in over minutes instead.
    constexpr auto kStall = std::chrono::milliseconds(8400);
    std::atomic<bool> played{false};
    std::thread player([&] {
        bool stalled = false;
        source.Play(recording.frames, [&](double seconds) {
            gps.Played(seconds);
            if (!stalled && seconds >= kStallAt) {
                stalled = true;
                QMetaObject::invokeMethod(
                    &form, [kStall] { std::this_thread::sleep_for(kStall); }, Qt::QueuedConnection);
            }
        });
        played = true;
    });
    while (!played) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    player.join();
    const QDeadlineTimer drained(500);
    while (!drained.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const float load = form.GetProcessingLoad();
    const double lostSeconds =
        static_cast<double>(form.GetDroppedFrames()) / testing::PipeSource::kRate;
    const bool capturing = form.Ring().IsOpen() && !form.Ring().IsStopping();
    form.close();

    // What kStall was chosen for.
    EXPECT_GT(std::fabs(std::remainder(lostSeconds, 1.0)), 0.1) << lostSeconds;
    std::cout << "processing load while capturing: " << load << " %\n"
              << "audio lost in the stall: " << lostSeconds << " s\n";
    const std::vector<std::string> lines = station.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kLost), 1);
    EXPECT_TRUE(capturing);
    EXPECT_FALSE(station.slow.isVisible());
    EXPECT_TRUE(station.dialogs->messages.empty());
    const std::vector<LogLine> logged = Detections(lines);
    ExpectSweepsLogged(recording, logged, 12, kStallAt, 1000);
    // The GPS sets the clock again within seconds and the pulses lock the timing within about
    // 15 s of the stall's end; a sweep is named again once heard twice while locked.
    const double resumedAt = kStallAt + std::chrono::duration<double>(kStall).count();
    ExpectSweepsLogged(recording, logged, resumedAt + 15, 89, resumedAt + 30);
}

// Lines of `lines` from the first that starts with `prefix` on; empty when none does.
std::vector<std::string> FromFirst(const std::vector<std::string>& lines,
                                   const std::string& prefix) {
    const auto first = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with(prefix);
    });
    return {first, lines.end()};
}

// The sound server loses the station's input mid-run, as when a USB sound card is unplugged, and
// gets it back a little later. No box waits for a user: the detect log says when the input went
// and why, the lock and the GPS fix go, the station keeps reopening the device, says when
// capture resumes, and from then on logs every sweep at its true time again.
TEST_F(LiveCapture, LostInputIsLoggedReopenedAndResumed) {
    const Recording recording = Synthesize(85);
    constexpr double kLostAt = 25;
    const auto split = recording.frames.begin() + 2 * static_cast<long>(kLostAt * 11025);

    LiveStation station(dir);
    TChirpForm& form = station.form;
    const auto lines = [&] { return station.Lines(); };
    // Plays `frames` into the source, `offset` seconds into the recording, while the window
    // handles what it hears.
    const auto play = [&](std::span<const std::int16_t> frames, double offset) {
        std::atomic<bool> played{false};
        bool ok = false;
        std::thread player([&] {
            ok = source.Play(frames, [&](double seconds) { gps.Played(offset + seconds); });
            played = true;
        });
        while (!played) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        player.join();
        return ok;
    };
    // Handles events until `done` holds, or for at most `limit` (a safety net, not a
    // measurement).
    const auto waitFor = [&](const std::function<bool()>& done, int limitMs) {
        const QDeadlineTimer deadline(limitMs);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return done();
    };
    ASSERT_TRUE(source.WaitForRecorder(std::chrono::seconds(30)));
    ASSERT_TRUE(play({recording.frames.begin(), split}, 0)) << source.Error();
    // The last buffers on their way through the server.
    waitFor([] { return false; }, 500);
    ASSERT_TRUE(form.Processor().IsLocked());

    source.Unload();
    const std::string lostPrefix = "Warning: Sound input lost at ";
    ASSERT_TRUE(waitFor([&] { return !FromFirst(lines(), lostPrefix).empty(); }, 30000))
        << "no line says the input was lost";
    const std::vector<std::string> lost = FromFirst(lines(), lostPrefix);
    std::cout << "when the source is unloaded: " << lost.front() << "\n";
    // Silence may have cost the lock before the input was found lost: the lock line then
    // came first.
    const std::vector<std::string> now = lines();
    const auto lastLockLine = std::find_if(now.rbegin(), now.rend(), [](const std::string& line) {
        return line == "Timing now locked" || line == "Warning: Timing out of lock!";
    });
    ASSERT_NE(lastLockLine, now.rend());
    EXPECT_EQ(*lastLockLine, "Warning: Timing out of lock!");
    EXPECT_FALSE(form.Processor().IsLocked());
    EXPECT_TRUE(waitFor([&] { return !form.GPS().IsValid(); }, 10000));
    const auto* gpsLabel = form.findChild<QLabel*>(QStringLiteral("GPSValLbl"));
    ASSERT_NE(gpsLabel, nullptr);
    EXPECT_TRUE(waitFor([&] { return gpsLabel->text() == "GPS Invalid"; }, 5000));
    EXPECT_FALSE(form.findChild<QLabel*>(QStringLiteral("LockLabel"))->isEnabled());
    // The station keeps trying for as long as the source stays away.
    waitFor([] { return false; }, 2 * CaptureWatch::kTickSeconds * 1000);
    EXPECT_TRUE(form.Watch().IsLost());
    EXPECT_EQ(FromFirst(lines(), "Capture resumed at ").size(), 0u);

    ASSERT_TRUE(source.Load()) << source.Error();
    // The window's timer reopens the device meanwhile.
    ASSERT_TRUE(waitFor([&] { return source.WaitForRecorder(std::chrono::seconds(2)); }, 30000));
    ASSERT_TRUE(play({split, recording.frames.end()}, kLostAt)) << source.Error();
    waitFor([] { return false; }, 500);
    const bool capturing = form.Ring().IsOpen() && !form.Ring().IsStopping();
    form.close();

    const std::vector<std::string> all = lines();
    const std::vector<std::string> resumed = FromFirst(all, "Capture resumed at ");
    ASSERT_FALSE(resumed.empty()) << "no line says capture resumed";
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [&](const std::string& line) { return line.starts_with(lostPrefix); }),
              1);
    EXPECT_TRUE(capturing);
    EXPECT_FALSE(station.slow.isVisible());
    EXPECT_TRUE(station.dialogs->messages.empty())
        << station.dialogs->messages.join('\n').toStdString();
    const std::vector<LogLine> logged = Detections(all);
    ExpectSweepsLogged(recording, logged, 12, kLostAt - 1, 1000);
    // Capture resumes within a tick of the source coming back; the GPS sets the clock and the
    // pulses lock the timing within about 15 s of that, as after a start.
    ExpectSweepsLogged(recording, Detections(resumed), kLostAt + 20, 84, kLostAt + 35);
    if (HasFailure()) {
        for (const std::string& line : all) {
            std::cout << line << "\n";
        }
    }
}

// The program with its GPS receiver sending each sentence some time after its pulse, and the
// sound server holding the audio back by its latency (the capture stream's, which
// PULSE_LATENCY_MSEC sets): the GPS sets the clock right in every case, so every sweep heard
// once it is set is logged at its time. Real time is slow: the cases run five side by side, each
// program capturing its own source.
TEST(LiveCaptureGps, ClockIsRightWhateverTheSentenceDelayAndAudioLatency) {
    struct Cell {
        Cell(int delayMs, int latencyMs)
            : delayMs(delayMs),
              latencyMs(latencyMs),
              source("orvane_gps_" + std::to_string(delayMs) + "_" + std::to_string(latencyMs),
                     false),
              gps(delayMs / 1e3) {}

        int delayMs;
        int latencyMs;
        PipeSource source;
        GpsReceiver gps;
        TempDir dir;
        int status = -1;
        std::string err;
    };
    std::vector<std::unique_ptr<Cell>> cells;
    for (const int latencyMs : {100, 200, 300}) {
        for (const int delayMs : {0, 50, 100, 300, 900}) {
            cells.push_back(std::make_unique<Cell>(delayMs, latencyMs));
            if (!cells.back()->source.Ready()) {
                if (LiveAudioRequired()) {
                    FAIL() << cells.back()->source.Error();
                }
                GTEST_SKIP() << cells.back()->source.Error();
            }
            ASSERT_TRUE(cells.back()->gps.Ready()) << cells.back()->gps.Error();
        }
    }
    const Recording recording = Synthesize(40);
    const auto run = [&recording](Cell& cell) {
        WriteStation(cell.dir, cell.gps.Port());
        SpawnedProgram orvane(
            cell.dir, {ORVANE_PROGRAM, "--log", cell.dir.File("detect.log")},
            {"QT_QPA_PLATFORM=offscreen", "ORVANE_USER_CONFIG_DIR=" + cell.dir.File("user"),
             "ORVANE_MACHINE_CONFIG_DIR=" + cell.dir.File("machine"),
             "PULSE_SOURCE=" + cell.source.Name(),
             "PULSE_LATENCY_MSEC=" + std::to_string(cell.latencyMs)},
            cell.dir.File(""));
        if (!orvane.Started() || !cell.source.WaitForRecorder(std::chrono::seconds(90)) ||
            !cell.source.Play(recording.frames,
                              [&cell](double seconds) { cell.gps.Played(seconds); })) {
            cell.err = "not started or not capturing: " + cell.source.Error() + orvane.Err();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500 + cell.latencyMs));
        orvane.Signal(SIGTERM);
        cell.status = orvane.Wait(std::chrono::seconds(30));
        cell.err = orvane.Err();
    };
    // Five stations at a time: a machine running fifteen would no longer take its audio promptly,
    // which no station's clock can be asked to see through.
    for (std::size_t first = 0; first < cells.size(); first += 5) {
        std::vector<std::thread> threads;
        for (std::size_t i = first; i < first + 5; ++i) {
            threads.emplace_back(run, std::ref(*cells[i]));
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    for (const auto& cell : cells) {
        SCOPED_TRACE("sentences " + std::to_string(cell->delayMs) + " ms after the pulse, audio " +
                     std::to_string(cell->latencyMs) + " ms late");
        EXPECT_EQ(cell->status, 0) << cell->err;
        const std::string log = ReadText(cell->dir.File("detect.log"));
        ExpectSweepsLogged(recording, Detections(SplitLines(log)), 15, 40, 1000);
        if (::testing::Test::HasFailure()) {
            std::cout << log;
        }
    }
}

}  // namespace
}  // namespace orvane
