// A live headless station with its GPS receiver on a pty pair: the RMC sentence of each second
// comes some time after its pulse, and the audio comes through a pipe late by a sound system's
// latency, handed over in pieces of that length, in real time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/station_recording.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/running_analyzer.h"

namespace orvane {
namespace {

using namespace testing;

struct Cell {
    Cell(int delayMs, int latencyMs) : delayMs(delayMs), latencyMs(latencyMs), gps(delayMs / 1e3) {}

    int delayMs;
    int latencyMs;
    TempDir dir;
    GpsReceiver gps;
    int status = -1;
};

// Plays the recording into a station through a pipe, piece by piece at real-time pace, while
// the GPS receiver sends its sentences at their moments.
void PlayInto(Cell& cell, const Recording& recording) {
    cell.dir.Write("Sounders.txt", kSounders);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    platform::UniqueFd audioIn(ends[0]);
    platform::UniqueFd audioOut(ends[1]);
    const platform::UniqueFd out = OpenFd(cell.dir.File("out.txt"), O_WRONLY | O_CREAT | O_TRUNC);
    const platform::UniqueFd err = OpenFd(cell.dir.File("err.txt"), O_WRONLY | O_CREAT | O_TRUNC);
    // The clock starts twenty seconds wrong: only the GPS can put it right.
    RunningAnalyzer station(
        {ORVANE_ANALYZE_PATH, "-", "--gps", cell.gps.Port(), "--start", "11:59:40", "--freq",
         "1000", "--periods", "10,15", "--sounders", cell.dir.File("Sounders.txt")},
        audioIn.Get(), out.Get(), err.Get());
    audioIn.Close();

    const std::size_t total = recording.frames.size() / 2;
    const std::size_t piece = static_cast<std::size_t>(cell.latencyMs) * 11025 / 1000;
    const auto start = std::chrono::steady_clock::now();
    const auto at = [&](double seconds) {
        return start + std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6));
    };
    std::size_t written = 0;
    int sentence = 1;  // the pulse of second `sentence` is kLead before `sentence` seconds in
    while (written < total) {
        const std::size_t next = std::min(total, written + piece);
        const double pieceDue = static_cast<double>(next) / 11025;
        const double sentenceDue = sentence - kLead + cell.delayMs / 1e3;
        if (sentenceDue < pieceDue) {
            std::this_thread::sleep_until(at(sentenceDue));
            cell.gps.Played(sentenceDue);
            ++sentence;
            continue;
        }
        std::this_thread::sleep_until(at(pieceDue));
        const auto* bytes = reinterpret_cast<const char*>(recording.frames.data() + 2 * written);
        const auto size = static_cast<ssize_t>(4 * (next - written));
        ASSERT_EQ(::write(audioOut.Get(), bytes, static_cast<std::size_t>(size)), size);
        written = next;
    }
    audioOut.Close();
    cell.status = station.Wait();
}

// Whatever the order in which a sentence and its pulse's audio reach the station, the GPS sets
// the clock to its second: every sweep heard once the clock is set is logged at its time.
TEST(OrvaneAnalyzeGps, ClockIsRightWhateverTheSentenceDelayAndAudioLatency) {
    const Recording recording = Synthesize(40);
    std::vector<std::unique_ptr<Cell>> cells;
    for (const int delayMs : {0, 50, 100, 300, 900}) {
        for (const int latencyMs : {100, 200, 300}) {
            cells.push_back(std::make_unique<Cell>(delayMs, latencyMs));
            ASSERT_TRUE(cells.back()->gps.Ready()) << cells.back()->gps.Error();
        }
    }
    // Real time is slow: the cells run side by side.
    std::vector<std::thread> threads;
    for (auto& cell : cells) {
        threads.emplace_back([&cell, &recording] { PlayInto(*cell, recording); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const auto& cell : cells) {
        SCOPED_TRACE("sentences " + std::to_string(cell->delayMs) + " ms after the pulse, audio " +
                     std::to_string(cell->latencyMs) + " ms late");
        EXPECT_EQ(cell->status, 0) << ReadText(cell->dir.File("err.txt"));
        const std::string out = ReadText(cell->dir.File("out.txt"));
        ExpectSweepsLogged(recording, Detections(SplitLines(out)), 15, 40, 1000);
        if (::testing::Test::HasFailure()) {
            std::cout << out;
        }
    }
}

}  // namespace
}  // namespace orvane
