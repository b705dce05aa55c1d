#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "chirpdata/sounder_database.h"
#include "platform/unique_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tools/analyze/analyze_options.h"
#include "tools/analyze/headless_station.h"
#include "tools/synth/scenario.h"
#include "tools/synth/synthesizer.h"

namespace orvane {
namespace {

using orvane::testing::ReadText;
using orvane::testing::RunProgram;
using orvane::testing::TempDir;

Synthesizer Synthesize(const std::string& text) {
    std::string error;
    const auto scenario = ParseScenario(text, error);
    EXPECT_TRUE(scenario) << error;
    return Synthesizer(scenario.value_or(Scenario{}));
}

// Runs the headless station over the whole recording, the detect log going to `outPath`.
void Analyze(Synthesizer& synth, const AnalyzeOptions& options, const std::string& outPath) {
    platform::UniqueFile out = platform::UniqueFile::Open(outPath, "w");
    ASSERT_TRUE(out);
    HeadlessStation station(options, ChirpDB(), out.Get());
    ASSERT_TRUE(station.Errors().empty()) << station.Errors().front();
    std::vector<std::int16_t> block(2 * HeadlessStation::kBlockFrames);
    while (const size_t frames = synth.Generate(block)) {
        station.ProcessBlock(block.data(), static_cast<int>(frames));
    }
    station.Finish();
    EXPECT_TRUE(station.Errors().empty()) << station.Errors().front();
}

std::vector<nlohmann::json> Records(const std::string& path) {
    std::vector<nlohmann::json> records;
    std::istringstream lines(ReadText(path));
    for (std::string line; std::getline(lines, line);) {
        records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

struct PulseCase {
    const char* name;
    const char* timing;  // the scenario's timing and pulse-edge lines
    double clockErrorPpm;
    bool fallingEdge;
};

// A strong chirp is timed on the fine path to within 5 us of the synthesizer's truth, whichever
// way up the pulse comes and whichever way the card's clock is off; the receive frequency's
// 10 ms per kHz and the receiver delay come off as they do in the log.
TEST(FineTiming, StrongChirpWithin5usOfTheTruth) {
    const PulseCase cases[] = {
        {"rising, 50 ppm fast", "timing pps 0.7\npps-edge 400", 50, false},
        {"rising, 50 ppm slow, AC-coupled", "timing pps 0.5\npps-edge 600 droop=20", -50, false},
        {"inverted, 50 ppm fast, AC-coupled", "timing pps-inverted 0.7\npps-edge 400 droop=50", 50,
         true},
        {"inverted, 50 ppm slow", "timing pps-inverted 0.3 200\npps-edge 800", -50, true},
    };
    for (const PulseCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string text = std::string("start 06:00:00\nduration 90\nrx-frequency 7000\n") +
                                 "noise 0.001\nclock-error " + std::to_string(c.clockErrorPpm) +
                                 "\n" + c.timing + "\nsounder 10 3.2375 amplitude=0.4 delay=3.7\n";
        Synthesizer synth = Synthesize(text);
        AnalyzeOptions options;
        options.startSeconds = 6 * 3600;
        options.fallingEdge = c.fallingEdge;
        options.rxKhz = 7000;
        options.rxDelayMs = 1.25;
        options.jsonFile = dir.File("d.jsonl");
        options.fine = true;
        Analyze(synth, options, dir.File("out.txt"));

        // What the station calls the sweep start: the direct path's crossing, less the
        // frequency's shift, less the receiver's own delay (none in the recording).
        std::vector<double> truth;
        for (const Sweep& sweep : synth.Sweeps()) {
            truth.push_back(sweep.paths[0].crossingSeconds - 70.0 - 0.00125);
        }
        int timed = 0;
        for (const nlohmann::json& record : Records(dir.File("d.jsonl"))) {
            if (!record.contains("fine_sweep_start_s")) {
                continue;
            }
            ++timed;
            const double fine = record["fine_sweep_start_s"];
            double nearest = truth.front();
            for (double t : truth) {
                nearest = std::fabs(t - fine) < std::fabs(nearest - fine) ? t : nearest;
            }
            EXPECT_NEAR((fine - nearest) * 1e6, 0.0, 5.0) << record.dump();
            EXPECT_GE(record["fine_clock"]["edges"].get<int>(), 8);
            EXPECT_NEAR(record["fine_clock"]["rate_hz"].get<double>(),
                        11025.0 * (1 + c.clockErrorPpm * 1e-6), 0.01);
        }
        // The clock needs its first eight edges; every sweep after them is timed.
        EXPECT_GE(timed, 7);
    }
}

// Everything the station wrote before the fine path existed is the same byte for byte with it
// on: the detect log, the statistics, the waterfall picture, and every JSON field but the fine
// path's own, which are there.
TEST(FineTiming, LeavesEveryExistingOutputAsItWas) {
    TempDir dir;
    const std::string scenario = dir.Write("station.scenario", R"(
        start 11:58:00
        duration 700
        rx-frequency 5000
        noise 0.02
        clock-error 35
        timing pps 0.6
        pps-edge 450 droop=30
        carrier 1200 0.05
        sounder 300 78 amplitude=0.3 delay=4.0 echo=6.5:0.1
        sounder 300 212.5 amplitude=0.05 delay=2.0
    )");
    const std::string wav = dir.File("station.wav");
    const auto synth = RunProgram(dir, {ORVANE_SYNTH_PATH, scenario, wav});
    ASSERT_EQ(synth.status, 0) << synth.err;
    for (const bool fine : {false, true}) {
        const std::string sub = fine ? "fine" : "plain";
        std::filesystem::create_directory(dir.File(sub));
        std::vector<std::string> args = {ORVANE_ANALYZE_PATH,
                                         "--start",
                                         "11:58:00",
                                         "--freq",
                                         "5000",
                                         "--sounders",
                                         ORVANE_SOUNDERS_PATH,
                                         "--log",
                                         dir.File(sub + "/log.txt"),
                                         "--stats",
                                         dir.File(sub + "/stats.txt"),
                                         "--json",
                                         dir.File(sub + "/d.jsonl"),
                                         "--waterfall",
                                         "300/78:100:fine",
                                         "--waterfall-dir",
                                         dir.File(sub),
                                         wav};
        if (fine) {
            args.insert(args.begin() + 1, "--fine");
        }
        const auto run = RunProgram(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::ofstream(dir.File(sub + "/out.txt"), std::ios::binary) << run.out;
    }
    const std::string out = ReadText(dir.File("plain/out.txt"));
    ASSERT_NE(out.find("43278."), std::string::npos) << out;  // the sweep at 12:01:18 is there
    EXPECT_EQ(ReadText(dir.File("fine/out.txt")), out);
    auto stats = [&](const std::string& sub) {
        std::istringstream lines(ReadText(dir.File(sub + "/stats.txt")));
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("(computer clock UTC)") == std::string::npos) {
                kept += line + '\n';
            }
        }
        return kept;
    };
    EXPECT_EQ(stats("fine"), stats("plain"));
    // The log file's lines; its header and footer carry the computer's clock.
    auto logLines = [&](const std::string& sub) {
        const std::string log = ReadText(dir.File(sub + "/log.txt"));
        return log.substr(log.find("\r\n"), log.rfind("Logging stopped") - log.find("\r\n"));
    };
    EXPECT_EQ(logLines("fine"), logLines("plain"));
    const std::string picture = "/waterfall-300-78.000.png";
    EXPECT_TRUE(ReadText(dir.File("fine" + picture)) == ReadText(dir.File("plain" + picture)))
        << "the pictures differ";

    std::vector<nlohmann::json> plain = Records(dir.File("plain/d.jsonl"));
    std::vector<nlohmann::json> timed = Records(dir.File("fine/d.jsonl"));
    ASSERT_EQ(timed.size(), plain.size());
    int withFine = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_FALSE(plain[i].contains("fine_sweep_start_s"));
        withFine += timed[i].contains("fine_sweep_start_s") ? 1 : 0;
        for (const char* key : {"fine_sweep_start_s", "fine_sigma_us", "fine_clock"}) {
            timed[i].erase(key);
        }
        EXPECT_EQ(timed[i].dump(), plain[i].dump());
    }
    EXPECT_GE(withFine, 4);
}

}  // namespace
}  // namespace orvane
