#include "tools/analyze/headless_station.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/station_scenario.h"
#include "tools/synth/scenario.h"
#include "tools/synth/synthesizer.h"

namespace orvane {
namespace {

using orvane::testing::ReadText;
using orvane::testing::TempDir;

UtcStamp Stamp(int day, int hour, int minute) {
    return UtcStamp{2026, 12, day, hour, minute, 0};
}

// Runs the station's recording through `station` block by block; `after` is told how many
// blocks have gone through after each one, and may stop the run by returning false.
template <typename After>
void Feed(HeadlessStation& station, After after) {
    std::string error;
    const auto scenario = ParseScenario(testing::kTwoSounderStation, error);
    ASSERT_TRUE(scenario) << error;
    Synthesizer synth(*scenario);
    std::vector<std::int16_t> block(2 * HeadlessStation::kBlockFrames);
    for (long blocks = 1;; ++blocks) {
        const size_t frames = synth.Generate(block);
        if (frames == 0) {
            return;
        }
        station.ProcessBlock(block.data(), static_cast<int>(frames));
        if (!after(blocks)) {
            return;
        }
    }
}

// The lines between a log's headers and footers, in order.
std::vector<std::string> LoggedLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = log.find("\r\n", from)) != std::string::npos; from = end + 2) {
        const std::string line = log.substr(from, end - from);
        if (line.rfind("Logging st", 0) != 0 && line.rfind("Receive frequency ", 0) != 0 &&
            line.rfind("Timing is ", 0) != 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The statistics file without the time its station was made, which the clock given to it
// does not set.
std::string WithoutStartTime(const std::string& stats) {
    const size_t start = stats.find("Start (computer clock UTC)");
    return start == std::string::npos ? stats : stats.substr(stats.find('\n', start));
}

// The detect log of a station running across UTC midnight goes into one file a day, each
// framed as a --log file is, holding together exactly the lines of one --log file; a station
// started again on a day goes on after what that day's file holds.
TEST(HeadlessStation, DailyLogHasOneFileADayFramedAsALog) {
    TempDir dir;
    AnalyzeOptions options;
    options.startSeconds = 11 * 3600 + 59 * 60;
    options.rxKhz = 7000;
    options.logFile = dir.File("one.txt");
    std::FILE* out = std::tmpfile();
    {
        HeadlessStation one(options, ChirpDB(), out, "out", [] { return Stamp(13, 23, 55); });
        Feed(one, [](long) { return true; });
        one.Finish();
        ASSERT_TRUE(one.Errors().empty()) << one.Errors().front();
    }
    const std::vector<std::string> wanted = LoggedLines(ReadText(dir.File("one.txt")));
    ASSERT_GE(wanted.size(), 4u);

    options.logFile.clear();
    options.dailyLogDir = dir.File("");
    long blocks = 0;
    // Midnight after five minutes of audio (about 12:04 on the station's clock), between the
    // two sweeps of each sounder.
    const auto clock = [&] {
        return blocks * HeadlessStation::kBlockFrames < 300 * 11025 ? Stamp(13, 23, 55)
                                                                    : Stamp(14, 0, 0);
    };
    {
        HeadlessStation daily(options, ChirpDB(), out, "out", clock);
        Feed(daily, [&](long done) {
            blocks = done;
            return true;
        });
        daily.Finish();
        ASSERT_TRUE(daily.Errors().empty()) << daily.Errors().front();
    }
    const std::string first =
        ReadText(HeadlessStation::DailyLogName(dir.File(""), Stamp(13, 0, 0)));
    const std::string second = ReadText(dir.File("detect-2026-12-14.txt"));
    EXPECT_EQ(first.rfind("Logging started at 13/12/2026 23:55:00 UTC (Computer clock)\r\n"
                          "Receive frequency 7000 kHz\r\nTiming is out of lock\r\n",
                          0),
              0u)
        << first;
    EXPECT_NE(first.find("\r\nLogging stopped at 14/12/2026 00:00:00 UTC (Computer clock)\r\n"),
              std::string::npos)
        << first;
    // The timing had locked by then, and the new day's header says so.
    EXPECT_EQ(second.rfind("Logging started at 14/12/2026 00:00:00 UTC (Computer clock)\r\n"
                           "Receive frequency 7000 kHz\r\nTiming is in lock\r\n",
                           0),
              0u)
        << second;
    std::vector<std::string> lines = LoggedLines(first);
    const std::vector<std::string> later = LoggedLines(second);
    EXPECT_GE(lines.size(), 2u);
    EXPECT_GE(later.size(), 2u);
    lines.insert(lines.end(), later.begin(), later.end());
    EXPECT_EQ(lines, wanted);

    // Started again the same day, for a minute.
    {
        HeadlessStation again(options, ChirpDB(), out, "out", [] { return Stamp(14, 1, 0); });
        Feed(again, [](long done) { return done < 60; });
        again.Finish();
    }
    const std::string both = ReadText(dir.File("detect-2026-12-14.txt"));
    EXPECT_EQ(both.rfind(second, 0), 0u);
    EXPECT_EQ(both.substr(second.size()).rfind("Logging started at 14/12/2026 01:00:00", 0), 0u)
        << both.substr(second.size());
    std::fclose(out);
}

// With --save-every the statistics and pictures are written after each stretch of audio, each
// time exactly as a run ending there writes them at its end; nothing before the first stretch.
TEST(HeadlessStation, SaveEveryWritesWhatARunEndingThereWouldWrite) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("every"));
    std::filesystem::create_directory(dir.File("ended"));
    AnalyzeOptions options;
    options.startSeconds = 11 * 3600 + 59 * 60;
    options.rxKhz = 7000;
    options.waterfalls = {{300, 78, 150, false}};
    const auto clock = [] { return Stamp(13, 12, 0); };
    const std::string picture = "/waterfall-300-78.000.png";
    std::FILE* out = std::tmpfile();

    // Saves after 120 s of audio: the fifth comes with block 6460, the first to reach 600 s.
    constexpr long kFifthSave = 6460;
    options.statsFile = dir.File("every/stats.txt");
    options.waterfallDir = dir.File("every");
    options.saveEvery = 120;
    std::string stats;
    std::string image;
    {
        HeadlessStation every(options, ChirpDB(), out, "out", clock);
        Feed(every, [&](long done) {
            if (done < 1292) {
                EXPECT_FALSE(std::filesystem::exists(options.statsFile)) << done;
                EXPECT_FALSE(std::filesystem::exists(options.waterfallDir + picture)) << done;
            }
            if (done == 1292) {
                EXPECT_TRUE(std::filesystem::exists(options.statsFile));
                EXPECT_TRUE(std::filesystem::exists(options.waterfallDir + picture));
            }
            if (done == kFifthSave) {
                stats = ReadText(options.statsFile);
                image = ReadText(options.waterfallDir + picture);
            }
            return true;
        });
        ASSERT_TRUE(every.Errors().empty()) << every.Errors().front();
    }

    options.statsFile = dir.File("ended/stats.txt");
    options.waterfallDir = dir.File("ended");
    options.saveEvery = 0;
    {
        HeadlessStation ended(options, ChirpDB(), out, "out", clock);
        Feed(ended, [&](long done) { return done < kFifthSave; });
        ended.Finish();
        ASSERT_TRUE(ended.Errors().empty()) << ended.Errors().front();
    }
    // Both sounders were matched by then.
    EXPECT_NE(stats.find("\n300  78."), std::string::npos) << stats;
    EXPECT_NE(stats.find("\n300  140."), std::string::npos) << stats;
    EXPECT_EQ(WithoutStartTime(stats), WithoutStartTime(ReadText(options.statsFile)));
    EXPECT_TRUE(image == ReadText(options.waterfallDir + picture)) << "the pictures differ";
    std::fclose(out);
}

}  // namespace
}  // namespace orvane
