/*
 * Tests the orvane-analyze tool from its command line down to its parts. The first group checks
 * option parsing (values, defaults and refusals), the Latin-1 to UTF-8 text rule and the JSON
 * detection record without running anything. The rest synthesize a recording with the synth
 * program, then run the analyzer either as a child process through RunProgram or RunningAnalyzer,
 * or in-process as a HeadlessStation fed block by block. Results are compared with the scenario,
 * or with a reference run over the same frames. The helpers after the second namespace block
 * (SynthesizeStation, AnalyzeArgs, RawFrames, WaitFor, WithoutComputerClock) serve the
 * live-station, write-error, refusal, waterfall and damaged-input tests that follow them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "network/detection_json.h"
#include "platform/unique_fd.h"
#include "station/buffer_update.h"
#include "tests/support/nmea.h"
#include "tests/support/process_limits.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/running_analyzer.h"
#include "tests/tools/station_scenario.h"
#include "timeref/time_of_day.h"
#include "tools/analyze/analyze_options.h"
#include "tools/analyze/headless_station.h"
#include "tools/synth/scenario.h"
#include "tools/synth/synthesizer.h"

namespace orvane {
namespace {

using orvane::testing::ReadText;
using orvane::testing::RunProgram;
using orvane::testing::TempDir;

// One command line carrying every option scripts pass must land in the matching fields. A bare "-"
// then shows the defaults, and "--start now" shows the start taken from the computer's clock.
TEST(AnalyzeOptions, ParsesWhatScriptsRelyOn) {
    std::string error;
    // The first element stands for the program's name, as in a real argv, so parsing starts after
    // it.
    const auto o = ParseAnalyzeOptions({"orvane-analyze",
                                        "--start",
                                        "23:59:30.250",
                                        "--timing=tone",
                                        "--falling-edge",
                                        "--freq",
                                        "7040",
                                        "--rx-delay",
                                        "-1.5",
                                        "--periods",
                                        "300,900",
                                        "--waterfall",
                                        "300/12.5",
                                        "--waterfall=900/325:100:fine",
                                        "--sounders",
                                        "s.txt",
                                        "--log",
                                        "l.txt",
                                        "--stats",
                                        "st.txt",
                                        "--json",
                                        "j.jsonl",
                                        "--waterfall-dir",
                                        "out",
                                        "rec.wav"},
                                       error);
    ASSERT_TRUE(o) << error;
    // The start is hours, minutes and seconds as seconds of the day, with the fraction kept:
    // 23*3600 + 59*60 + 30.25 = 86370.25.
    EXPECT_DOUBLE_EQ(o->startSeconds, 86370.25);
    EXPECT_EQ(o->timing, TimingTone);
    EXPECT_TRUE(o->fallingEdge);
    EXPECT_EQ(o->rxKhz, 7040);
    // A negative receiver delay is accepted and kept as given.
    EXPECT_EQ(o->rxDelayMs, -1.5);
    EXPECT_EQ(o->periods, (std::vector<int>{300, 900}));
    // Both spellings, "--waterfall X" and "--waterfall=X", add one entry each, in the order given.
    ASSERT_EQ(o->waterfalls.size(), 2u);
    EXPECT_EQ(o->waterfalls[0].period, 300);
    EXPECT_EQ(o->waterfalls[0].chirptime, 12.5);
    // "300/12.5" names no range or resolution, so it gets range 150 and the coarse mode; the
    // second request's ":100:fine" sets both.
    EXPECT_EQ(o->waterfalls[0].range, 150);
    EXPECT_FALSE(o->waterfalls[0].fine);
    EXPECT_EQ(o->waterfalls[1].range, 100);
    EXPECT_TRUE(o->waterfalls[1].fine);
    EXPECT_EQ(o->sounders, "s.txt");
    EXPECT_EQ(o->waterfallDir, "out");
    EXPECT_EQ(o->recording, "rec.wav");

    // "-" is kept as the recording's name rather than being taken as an option.
    const auto standardInput = ParseAnalyzeOptions({"orvane-analyze", "-"}, error);
    ASSERT_TRUE(standardInput);
    EXPECT_EQ(standardInput->recording, "-");
    // With no --periods the eight standard periods are used, in ascending order, and saving every
    // so often is off (0).
    EXPECT_EQ(standardInput->periods, (std::vector<int>{300, 314, 346, 450, 600, 720, 900, 1800}));
    EXPECT_EQ(standardInput->saveEvery, 0);

    // A live station's: its start taken from the computer's clock.
    UtcStamp before;
    // before and after bracket the parse, so a start taken from the clock must fall between them.
    GetUtcStamp(before);
    const auto live = ParseAnalyzeOptions(
        {"orvane-analyze", "--start", "now", "--daily-log", "logs", "--save-every", "3600", "-"},
        error);
    UtcStamp after;
    GetUtcStamp(after);
    ASSERT_TRUE(live) << error;
    EXPECT_EQ(live->dailyLogDir, "logs");
    EXPECT_EQ(live->saveEvery, 3600);
    // Seconds of the day of the stamp taken just before parsing: the parsed start may not be
    // earlier.
    EXPECT_GE(live->startSeconds, before.hour * 3600 + before.minute * 60 + before.second);
    // Up to the next second, or the midnight that came in between.
    const double latest = after.hour * 3600 + after.minute * 60 + after.second + 1;
    // The parsed start may carry a fraction of the second, so the bound is after's whole second
    // plus one. If midnight passed between the stamps, after is near 00:00:00 and latest is below
    // 2, which waives the upper bound; for example, after 00:00:00 gives latest 1.
    EXPECT_TRUE(live->startSeconds < latest || latest < 2) << live->startSeconds;
}

// Without --broker the publisher stays disabled. With it, each publishing option lands in its own
// field of broker or of the options.
TEST(AnalyzeOptions, PublishingIsOffUnlessABrokerIsGiven) {
    std::string error;
    const auto off = ParseAnalyzeOptions({"orvane-analyze", "a.wav"}, error);
    ASSERT_TRUE(off) << error;
    EXPECT_FALSE(off->broker.Enabled());
    const auto on = ParseAnalyzeOptions(
        {"orvane-analyze", "a.wav", "--broker", "mqtts://broker:8883", "--station", "G4ABC",
         "--user", "G4ABC", "--ca-file", "ca.crt", "--insecure", "--date", "2026-12-31", "--pace",
         "60", "--publish-wait", "0", "--outbox", "o.sqlite"},
        error);
    ASSERT_TRUE(on) << error;
    EXPECT_TRUE(on->broker.Enabled());
    EXPECT_EQ(on->broker.stationId, "G4ABC");
    EXPECT_EQ(on->broker.caFile, "ca.crt");
    EXPECT_EQ(on->broker.outboxPath, "o.sqlite");
    // --insecure turns peer verification off.
    EXPECT_FALSE(on->broker.verifyPeer);
    EXPECT_EQ(on->date, "2026-12-31");
    EXPECT_EQ(on->pace, 60);
    EXPECT_EQ(on->publishWait, 0);
}

// Each case is appended after the program name and must fail to parse. Its message is matched as a
// substring, so messages may carry more around it.
TEST(AnalyzeOptions, RefusesMalformedCommandLines) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Among the cases: "12:00" lacks its seconds, and "12:00:5e1" shows the seconds must be
    // written plainly, not in exponent form. "300,,900" has an empty item, "0" is not an allowed
    // period, a trailing "--log" has no value, and --broker is refused without --station. A
    // password file that cannot be read is refused at parse time.
    const Case cases[] = {
        {{}, "no recording given"},
        {{"a.wav", "b.wav"}, "more than one recording given"},
        {{"--start", "25:00:00", "a.wav"}, "invalid value '25:00:00' for --start"},
        {{"--start", "12:00", "a.wav"}, "invalid value '12:00' for --start"},
        {{"--start", "12:00:5e1", "a.wav"}, "invalid value '12:00:5e1' for --start"},
        {{"--timing", "gps", "a.wav"}, "invalid value 'gps' for --timing"},
        {{"--freq", "7e", "a.wav"}, "invalid value '7e' for --freq"},
        {{"--periods", "300,,900", "a.wav"}, "invalid value '300,,900' for --periods"},
        {{"--periods", "0", "a.wav"}, "invalid value '0' for --periods"},
        {{"--waterfall", "300", "a.wav"}, "invalid value '300' for --waterfall"},
        {{"--waterfall", "300/5:50:coarse", "a.wav"}, "invalid value '300/5:50:coarse'"},
        {{"a.wav", "--log"}, "option '--log' requires an argument"},
        {{"--save-every", "0", "a.wav"}, "invalid value '0' for --save-every"},
        {{"--save-every", "1h", "a.wav"}, "invalid value '1h' for --save-every"},
        {{"--start", "later", "a.wav"}, "invalid value 'later' for --start"},
        {{"--log", "l.txt", "--daily-log", "logs", "a.wav"},
         "--log and --daily-log cannot be given together"},
        {{"--bogus", "a.wav"}, "unrecognized option '--bogus'"},
        {{"--broker", "mqtts://b", "a.wav"}, "option '--broker' needs '--station'"},
        {{"--station", "a/b", "a.wav"}, "invalid value 'a/b' for --station"},
        {{"--date", "2026-13-45", "a.wav"}, "invalid value '2026-13-45' for --date"},
        {{"--pace", "0", "a.wav"}, "invalid value '0' for --pace"},
        {{"--password-file", "/no/such/file", "a.wav"}, "invalid value '/no/such/file'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"orvane-analyze"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string error;
        EXPECT_FALSE(ParseAnalyzeOptions(args, error));
        // The case's text need only appear somewhere in the error.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Valid UTF-8 sequences pass through unchanged. Every byte that is not part of a valid sequence is
// taken as a Latin-1 character and written as its two-byte UTF-8 form; for example, 0xE8 becomes
// C3 A8. Overlong forms, surrogates and a sequence cut off at the end are not valid, so each of
// their bytes is converted on its own.
TEST(Utf8OrLatin1, KeepsUtf8AndTakesOtherBytesAsLatin1) {
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"Inskip UK", "Inskip UK"},
        {"Gen\xc3\xa8ve", "Gen\xc3\xa8ve"},                    // UTF-8 kept
        {"\xf0\x9f\x93\xbb radio", "\xf0\x9f\x93\xbb radio"},  // four bytes kept
        {"Gen\xe8ve", "Gen\xc3\xa8ve"},                        // a Latin-1 byte
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},                      // an overlong '/'
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},          // a surrogate
        {"\xe2\x82", "\xc3\xa2\xc2\x82"},                      // cut short at the end
    };
    // The input bytes go into the failure message, so a failing case can be told from the others.
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8OrLatin1(c.bytes), c.text) << c.bytes;
    }
}

// The record holds the detect log's numbers, rounded as the log shows them, in its key order.
TEST(DetectionJson, HoldsTheLogsNumbersAndEscapesTheText) {
    // detectTime and sweepStart are in milliseconds: 43230120.5 ms is 43230.12 s, which is 12*3600
    // + 30, hence "time" 12:00:30. sweepStart comes out as seconds with four decimals
    // (43160.1205), and levelDb with one (57.73 becomes 57.7).
    DetectionLine d;
    d.detectTime = 43230120.5;
    d.sweepStart = 43160120.5;
    d.level = 0.25f;
    d.levelDb = 57.73;
    d.text = "12:00:30  43160.1205  57.7";
    // An unmatched record stops at matched false and the line: it has no period, chirptime or
    // sounder keys.
    EXPECT_EQ(DetectionJson(d),
              "{\"time\":\"12:00:30\",\"detect_ms\":43230120.5,\"sweep_start_s\":43160.1205,"
              "\"level\":0.25,\"level_db\":57.7,\"matched\":false,"
              "\"line\":\"12:00:30  43160.1205  57.7\"}");

    // A matched record puts period, chirptime_s and sounder between matched and line.
    d.matched = true;
    d.period = 300;
    // chirptime is in milliseconds and is shown in seconds with four decimals: 78004.24999 ms is
    // 78.00424999 s, which becomes 78.0042.
    d.chirptime = 78004.24999;           // shown as 78.0042, not with every digit
    d.sounder = "Z\xfcrich \"A\"\\1\n";  // a Latin-1 byte, quotes, a backslash, a control
    // The line is rebuilt from the fields, so the text checked below matches what the log would
    // print.
    d.text = BufferUpdate::FormatLine(d);
    const std::string json = DetectionJson(d);
    // In the JSON the Latin-1 0xFC becomes C3 BC, quotes and the backslash are escaped, and the
    // newline is written as \n.
    EXPECT_NE(json.find(",\"matched\":true,\"period\":300,\"chirptime_s\":78.0042,"
                        "\"sounder\":\"Z\xc3\xbcrich \\\"A\\\"\\\\1\\n\",\"line\":"),
              std::string::npos)
        << json;
    // Parsing the record back must give the sounder in UTF-8 and the line as Utf8OrLatin1 makes
    // it, so the escaping loses nothing.
    const auto parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed["sounder"], "Z\xc3\xbcrich \"A\"\\1\n");
    EXPECT_EQ(parsed["line"], Utf8OrLatin1(d.text));
}

// Two hours of a station hearing five sounders, run through the real programs. The first chirp
// comes two and a half minutes in, once the timing has locked (about a minute with a card 25 ppm
// slow), so every sweep is counted.
TEST(OrvaneAnalyze, IdentifiesEverySounderOfATwoHourRecording) {
    // The synthesizer writes the recording, then the analyzer runs over it with statistics and
    // JSON on. Both are checked against the table below.
    TempDir dir;
    struct Sounder {
        int period;
        double chirptime;  // s
        double delay;      // ms
        // heard is the count expected in the statistics row; it is lower for a sounder whose
        // scenario line has a miss list.
        int heard;         // sweeps in the recording, less those missed
        const char* name;
    };
    const Sounder sounders[] = {
        {300, 78, 4.2, 24, "Inskip UK"},    {300, 240, 11.7, 24, "Cyprus"},
        {300, 285, 27.3, 22, "Cordova AK"}, {900, 325, 9.5, 8, "Barry Research sounder"},
        {720, 410, 14.2, 10, "US Navy"},
    };
    const std::string scenario = R"(
start 09:57:30
duration 7290
rx-frequency 7000
noise 0.01
clock-error -25
timing pps 0.7
sounder 300 78 amplitude=0.3 delay=4.2
sounder 300 240 amplitude=0.2 delay=11.7
sounder 300 285 amplitude=0.15 delay=27.3 miss=4,5
sounder 900 325 amplitude=0.2 delay=9.5
sounder 720 410 amplitude=0.25 delay=14.2
)";
    const std::string wav = dir.File("station.wav");
    // RunProgram runs a program in the temporary directory and gives back its status and output;
    // the synth program takes the scenario file and the WAV to write.
    auto run = RunProgram(dir, {ORVANE_SYNTH_PATH, dir.Write("s.txt", scenario), wav});
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunProgram(dir, {ORVANE_ANALYZE_PATH, wav, "--start", "09:57:30", "--freq", "7000",
                           "--sounders", ORVANE_SOUNDERS_PATH, "--stats", dir.File("stats.txt"),
                           "--json", dir.File("d.jsonl")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The first line of standard output reports the receive frequency; 34 characters cover exactly
    // that phrase.
    EXPECT_EQ(run.out.substr(0, 34), "Receive frequency now 7000.000 kHz");

    // Statistics: each sounder once, at its chirptime plus its path delay, with every sweep.
    std::istringstream stats(ReadText(dir.File("stats.txt")));
    std::string line;
    // The statistics file starts with five header lines before its rows.
    for (int header = 0; header < 5; ++header) {
        std::getline(stats, line);
    }
    std::map<int, int> rowsOf;  // sounder index -> rows found
    int rows = 0;
    while (std::getline(stats, line)) {
        std::istringstream fields(line);
        int period = 0, count = 0;
        double chirptime = 0;
        std::string first, last;
        // Each row reads period, chirptime, first and last times, and count; a row that does not
        // parse fails the test at once.
        ASSERT_TRUE(fields >> period >> chirptime >> first >> last >> count) << line;
        ++rows;
        for (size_t i = 0; i < std::size(sounders); ++i) {
            const Sounder& s = sounders[i];
            // A sounder's row sits at its chirptime plus its path delay in seconds: 78 + 4.2/1000
            // = 78.0042. It is matched within 1 ms.
            if (period == s.period &&
                std::fabs(chirptime - (s.chirptime + s.delay / 1000)) < 0.001) {
                ++rowsOf[static_cast<int>(i)];
                EXPECT_EQ(count, s.heard) << line;
            }
        }
    }
    // Exactly five rows, and exactly one per sounder, so no sounder is split into two rows or
    // merged with another.
    EXPECT_EQ(rows, 5);
    for (size_t i = 0; i < std::size(sounders); ++i) {
        EXPECT_EQ(rowsOf[static_cast<int>(i)], 1) << sounders[i].name;
    }
    // Every matched line names its sounder.
    std::istringstream json(ReadText(dir.File("d.jsonl")));
    int named = 0;
    while (std::getline(json, line)) {
        const auto record = nlohmann::json::parse(line);
        // Only matched records name a sounder; unmatched ones are skipped.
        if (!record.at("matched").get<bool>()) {
            continue;
        }
        bool known = false;
        for (const Sounder& s : sounders) {
            // A record is known when both its period and its sounder name belong to one table
            // entry.
            known = known || (record.at("period") == s.period && record.at("sounder") == s.name);
        }
        EXPECT_TRUE(known) << line;
        ++named;
    }
    // The table's heard counts add up to 24 + 24 + 22 + 8 + 10 = 88; more than 70 must be named.
    EXPECT_GT(named, 70);
}

// --help and -V succeed with no recording given. Help must be exactly kAnalyzeHelp, and the
// version line must start with the program's name.
TEST(OrvaneAnalyze, AnswersHelpAndVersionWithoutARecording) {
    TempDir dir;
    const auto help = RunProgram(dir, {ORVANE_ANALYZE_PATH, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, kAnalyzeHelp);
    const auto version = RunProgram(dir, {ORVANE_ANALYZE_PATH, "-V"});
    EXPECT_EQ(version.status, 0);
    // rfind at position 0 returns 0 only when the output starts with the prefix.
    EXPECT_EQ(version.out.rfind("orvane-analyze (Orvane) ", 0), 0u) << version.out;
}

TEST(OrvaneAnalyze, BadInputGetsAMessageAndAFailureStatus) {
    TempDir dir;
    // A mono 44.1 kHz recording, and a good one.
    for (const auto& [name, rate, channels] :
         {std::tuple{"mono.wav", 44100, 1}, std::tuple{"stereo.wav", 11025, 2}}) {
        // Each file gets 100 silent 16-bit samples: 100 frames in the mono file, 50 in the stereo
        // one.
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(dir.File(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        const short silence[100] = {};
        sf_write_short(file, silence, 100);
        sf_close(file);
    }

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Input that cannot be used fails with status 1, a bad option with 2. The "--freq abc" case
    // also names the unusable mono file and still gets 2, so the options are checked before the
    // recording is opened.
    const Case cases[] = {
        {{dir.File("missing.wav")}, 1, "No such file or directory"},
        {{dir.File("mono.wav")}, 1, "is mono, 16-bit, 44100 Hz; a stereo, 16-bit, 11025 Hz"},
        {{"--freq", "abc", dir.File("mono.wav")}, 2, "invalid value 'abc' for --freq"},
        {{"--sounders", dir.File("none.txt"), dir.File("stereo.wav")}, 1, "cannot read"},
        {{"--log", dir.File("no/such/dir/log.txt"), dir.File("stereo.wav")},
         1,
         "no/such/dir/log.txt: No such file or directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {ORVANE_ANALYZE_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = RunProgram(dir, args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// A live station with its GPS receiver on a serial port (here a pty pair): pulses count only
// while the receiver reports a fix, so the timing locks with a fix and never without one.
TEST(OrvaneAnalyze, GpsPortGatesThePulses) {
    // 'A' is an RMC sentence reporting a valid fix, 'V' one reporting none; the station must lock
    // only with 'A'.
    for (const char status : {'A', 'V'}) {
        SCOPED_TRACE(status);
        testing::SocatPtyPair pair;
        // Without socat no pty pair can be made, so the test is skipped rather than failed.
        if (!pair.Started()) {
            GTEST_SKIP() << pair.Error();
        }
        testing::PtyWriter receiver(pair.First());
        ASSERT_TRUE(receiver.IsOpen());
        AnalyzeOptions options;
        options.gpsPort = pair.Second();
        // Noon matches the scenario's start and the times the RMC sentences carry.
        options.startSeconds = 12 * 3600;
        std::FILE* out = std::tmpfile();
        HeadlessStation station(options, ChirpDB(), out);
        ASSERT_TRUE(station.Errors().empty()) << station.Errors().front();

        std::string error;
        auto scenario = ParseScenario("start 12:00:00\nduration 25\ntiming pps 0.7\n", error);
        ASSERT_TRUE(scenario) << error;
        Synthesizer synth(*scenario);
        // One block holds kBlockFrames interleaved stereo frames, two samples each.
        std::vector<std::int16_t> block(2 * HeadlessStation::kBlockFrames);
        for (int k = 0;; ++k) {
            // Ten blocks are taken as about a second of audio, so sentence k/10 is for second
            // 12:00:00 + k/10, sent just ahead of that second's blocks.
            if (k % 10 == 0) {
                // About once a second of audio; socat needs a moment to pass it on.
                receiver.Write(testing::RmcAt(12 * 3600 + k / 10, status));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            const size_t frames = synth.Generate(block);
            // Generate returns 0 frames once the 25 s scenario is used up.
            if (frames == 0) {
                break;
            }
            station.ProcessBlock(block.data(), static_cast<int>(frames));
        }
        // The same pulses lock the timing with a fix and never without one.
        EXPECT_EQ(station.Processor().IsLocked(), status == 'A');
        std::fclose(out);
    }
}

// A port that cannot be opened is reported in Errors() as soon as the station is built, without
// processing any audio.
TEST(OrvaneAnalyze, GpsPortThatCannotBeOpenedIsReported) {
    AnalyzeOptions options;
    options.gpsPort = "/dev/no-such-gps";
    std::FILE* out = std::tmpfile();
    HeadlessStation station(options, ChirpDB(), out);
    ASSERT_FALSE(station.Errors().empty());
    EXPECT_NE(station.Errors().front().find("Error opening serial port (/dev/no-such-gps)"),
              std::string::npos);
    std::fclose(out);
}

// The waterfall dialog's checks and messages, one per refused waterfall, in the order asked.
TEST(OrvaneAnalyze, WaterfallsTheDialogWouldRefuseAreReported) {
    // Each entry is period, chirptime, range in ms and fine mode. Exactly one message comes per
    // waterfall, and the range is judged first: {0, 0, 5} gets the range message, not the period
    // one. The range limits are 10 to 100 ms in fine mode and 10 to 400 ms otherwise. A chirptime
    // equal to the period, or negative, is refused.
    AnalyzeOptions options;
    options.waterfalls = {{300, 0, 9, false},     {300, 0, 101, true}, {300, 0, 401, false},
                          {0, 0, 5, false},       {0, 0, 150, false},  {300, 300, 150, false},
                          {300, -0.5, 150, false}};
    std::FILE* out = std::tmpfile();
    HeadlessStation station(options, ChirpDB(), out);
    EXPECT_EQ(station.Errors(), (std::vector<std::string>{
                                    "Range cannot be less than 10 ms!",
                                    "Range cannot exceed 100 ms in 0.25 ms/pixel mode!",
                                    "Range cannot exceed 400 ms in 1 ms/pixel mode!",
                                    "Range cannot be less than 10 ms!",
                                    "Period must be greater than zero!",
                                    "Chirptime must be positive and less than Period!",
                                    "Chirptime must be positive and less than Period!",
                                }));
    std::fclose(out);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

using orvane::testing::ReadText;
using orvane::testing::RunProgram;
using orvane::testing::TempDir;
using platform::UniqueFd;
using testing::OpenFd;
using testing::RunningAnalyzer;

// The two-sounder station as a recording.
std::string SynthesizeStation(const TempDir& dir) {
    // EXPECT rather than ASSERT, so the path is still returned and the calling test goes on to
    // fail on the missing file.
    const std::string wav = dir.File("station.wav");
    const auto run = RunProgram(
        dir, {ORVANE_SYNTH_PATH, dir.Write("station.txt", testing::kTwoSounderStation), wav});
    EXPECT_EQ(run.status, 0) << run.err;
    return wav;
}

// The recording comes right after the program, then the start and frequency every test here shares
// and the sounder list, then the test's own options.
std::vector<std::string> AnalyzeArgs(const std::string& recording,
                                     const std::vector<std::string>& more) {
    std::vector<std::string> args = {
        ORVANE_ANALYZE_PATH, recording,           "--start", "11:59:00", "--freq", "7000",
        "--sounders",        ORVANE_SOUNDERS_PATH};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The recording's frames as raw little-endian PCM, what 'arecord -t raw' gives.
std::string RawFrames(const std::string& wav) {
    // All frames are read at once, their samples interleaved as in the file.
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << wav;
    std::vector<short> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    std::string raw;
    for (const short sample : samples) {
        // Low byte first, then high, whatever the host's order: -2 (0xFFFE) becomes FE FF.
        raw += static_cast<char>(sample & 0xff);
        raw += static_cast<char>((sample >> 8) & 0xff);
    }
    return raw;
}

// Waits up to a minute for `done`.
template <typename Condition>
bool WaitFor(Condition done) {
    // 6000 tries 10 ms apart make up the minute.
    for (int tick = 0; tick < 6000; ++tick) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The statistics file without the computer clock's times, which differ from run to run.
std::string WithoutComputerClock(const std::string& stats) {
    std::istringstream lines(stats);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        // Lines naming the computer's clock are dropped; all other lines keep their order.
        if (line.find("(computer clock UTC)") == std::string::npos) {
            kept += line + '\n';
        }
    }
    return kept;
}

// A live station (raw PCM on a pipe that stays open) stopped by the system, by Ctrl-C or by its
// terminal going away keeps all it had: the same lines, records, statistics and picture as a
// run over the same frames to their end, the log's footer, and a successful exit.
TEST(OrvaneAnalyze, StopSignalKeepsEverythingALiveStationHad) {
    // A whole run over the WAV is the reference. Each live run gets the same frames as raw PCM on
    // a pipe the test never closes, so only the signal can end it.
    TempDir dir;
    const std::string wav = SynthesizeStation(dir);
    const std::string raw = RawFrames(wav);
    std::filesystem::create_directory(dir.File("whole"));
    const auto outputs = [&](const std::string& sub) {
        return std::vector<std::string>{"--log",           dir.File(sub + "/log.txt"),
                                        "--json",          dir.File(sub + "/d.jsonl"),
                                        "--stats",         dir.File(sub + "/stats.txt"),
                                        "--waterfall",     "300/78",
                                        "--waterfall-dir", dir.File(sub)};
    };
    const auto whole = RunProgram(dir, AnalyzeArgs(wav, outputs("whole")));
    ASSERT_EQ(whole.status, 0) << whole.err;
    // size - 2 skips the trailing newline, so the search finds the newline before the last line.
    // The last line is kept with its own '\n'.
    const std::string lastLine = whole.out.substr(whole.out.rfind('\n', whole.out.size() - 2) + 1);
    ASSERT_EQ(lastLine.rfind("12:08:30", 0), 0u) << whole.out;  // the last sweep heard

    // One live run per signal, each in a directory named by the signal's number.
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        const std::string sub = std::string("live-") + std::to_string(number);
        std::filesystem::create_directory(dir.File(sub));
        int ends[2];
        // With O_CLOEXEC the analyzer does not inherit the write end, so the pipe stays open for
        // as long as the test holds it, and the analyzer never sees end of input.
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        UniqueFd audioIn(ends[0]);
        UniqueFd audioOut(ends[1]);
        const UniqueFd out = OpenFd(dir.File(sub + "/out.txt"), O_WRONLY | O_CREAT | O_TRUNC);
        const UniqueFd err = OpenFd(dir.File(sub + "/err.txt"), O_WRONLY | O_CREAT | O_TRUNC);
        RunningAnalyzer station(AnalyzeArgs("-", outputs(sub)), audioIn.Get(), out.Get(),
                                err.Get());
        // The analyzer has its own copy of the read end; the test's copy is closed.
        audioIn.Close();
        ASSERT_EQ(::write(audioOut.Get(), raw.data(), raw.size()),
                  static_cast<ssize_t>(raw.size()));
        // Every frame taken from the pipe, and the last sweep heard (the log has it at once).
        const bool heard = WaitFor([&] {
            int waiting = 0;
            return ::ioctl(audioOut.Get(), FIONREAD, &waiting) == 0 && waiting == 0 &&
                   ReadText(dir.File(sub + "/log.txt")).find(lastLine.substr(0, 30)) !=
                       std::string::npos;
        });
        ASSERT_TRUE(heard) << ReadText(dir.File(sub + "/log.txt"));
        // The signal is sent only after the last sweep is in the log, so the live run has seen
        // everything the whole run saw.
        station.Signal(number);
        EXPECT_EQ(station.Wait(), 0) << ReadText(dir.File(sub + "/err.txt"));

        EXPECT_EQ(ReadText(dir.File(sub + "/out.txt")), whole.out);
        EXPECT_EQ(ReadText(dir.File(sub + "/d.jsonl")), ReadText(dir.File("whole/d.jsonl")));
        EXPECT_EQ(WithoutComputerClock(ReadText(dir.File(sub + "/stats.txt"))),
                  WithoutComputerClock(ReadText(dir.File("whole/stats.txt"))));
        const std::string picture = "/waterfall-300-78.000.png";
        EXPECT_TRUE(ReadText(dir.File(sub + picture)) == ReadText(dir.File("whole" + picture)))
            << "the picture differs";
        const std::string log = ReadText(dir.File(sub + "/log.txt"));
        // The footer must come right after the last detection, with the log's CRLF line ending and
        // nothing between.
        EXPECT_NE(log.find(lastLine.substr(0, lastLine.size() - 1) + "\r\nLogging stopped at "),
                  std::string::npos)
            << log;
    }
}

// Every write that fails is reported with the file and the reason, and the run fails. A disk
// that fills is a file size limit on the analyzer.
TEST(OrvaneAnalyze, WriteErrorsAreReportedAndFailTheRun) {
    // Each case runs the analyzer with one output made to fail. The failure must give status 1 and
    // a message with the file and the reason.
    TempDir dir;
    const std::string wav = SynthesizeStation(dir);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* out;   // where standard output goes; empty: a pipe no one reads
        rlim_t sizeLimit;  // 0: none
        std::string message;
    };
    const Case cases[] = {
        {"a log on a disk that fills",
         {"--log", dir.File("log.txt")},
         "/dev/null",
         300,
         "Logging to " + dir.File("log.txt") + " stopped: File too large"},
        {"a picture on a disk that fills",
         {"--waterfall", "300/78", "--waterfall-dir", dir.File("")},
         "/dev/null",
         1500,
         "waterfall-300-78.000.png"},
        {"standard output on a full disk",
         {},
         "/dev/full",
         0,
         "standard output: No space left on device"},
        {"standard output to a closed pipe", {}, "", 0, "standard output: Broken pipe"},
        {"JSON on a full disk",
         {"--json", "/dev/full"},
         "/dev/null",
         0,
         "/dev/full: No space left on device"},
        {"statistics on a full disk",
         {"--stats", "/dev/full"},
         "/dev/null",
         0,
         "statistics file /dev/full: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UniqueFd in = OpenFd("/dev/null", O_RDONLY);
        UniqueFd out;
        // An empty out makes a pipe whose read end is closed at once, so writing to standard
        // output fails with a broken pipe.
        if (*c.out != '\0') {
            out = OpenFd(c.out, O_WRONLY);
        } else {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            ::close(ends[0]);
            out = UniqueFd(ends[1]);
        }
        const UniqueFd err = OpenFd(dir.File("err.txt"), O_WRONLY | O_CREAT | O_TRUNC);
        int status = -1;
        {
            // The limit is held only while the analyzer is started and is released before the test
            // touches any file itself. The child keeps the limit it was started with.
            std::optional<testing::FileSizeLimit> limit;
            if (c.sizeLimit > 0) {
                limit.emplace(c.sizeLimit);
            }
            RunningAnalyzer run(AnalyzeArgs(wav, c.args), in.Get(), out.Get(), err.Get());
            limit.reset();
            status = run.Wait();
        }
        const std::string reported = ReadText(dir.File("err.txt"));
        EXPECT_EQ(status, 1) << reported;
        EXPECT_NE(reported.find(c.message), std::string::npos) << reported;
    }
}

// A run that is refused changes no file: the log and the JSON of an earlier run are kept, and
// nothing is created.
TEST(OrvaneAnalyze, ARefusedRunLeavesEveryFileAsItWas) {
    TempDir dir;
    const std::string wav = SynthesizeStation(dir);
    const std::string files = dir.File("files");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The cases are a bad waterfall, a missing GPS port, and each output in a directory that does
    // not exist. In the last case chirptime is named with three decimals, so 78.0004 also becomes
    // 78.000 and its picture name clashes with the second's.
    const Case cases[] = {
        {{"--waterfall", "300/0:9"}, "Range cannot be less than 10 ms!"},
        {{"--gps", "/dev/no-such-gps"}, "Error opening serial port (/dev/no-such-gps)"},
        {{"--stats", files + "/no/such/stats.txt"}, "stats.txt: No such file or directory"},
        {{"--log", files + "/no/such/log.txt"}, "log.txt: No such file or directory"},
        {{"--json", files + "/no/such/d.jsonl"}, "d.jsonl: No such file or directory"},
        {{"--waterfall", "300/78", "--waterfall-dir", files + "/no/such"},
         "no/such/waterfall-300-78.000.png: No such file or directory"},
        // The third would have the first's name, and the second's with its range added.
        {{"--waterfall", "300/78", "--waterfall", "300/78:100", "--waterfall", "300/78.0004:100"},
         "would overwrite the picture of an earlier one, " + files +
             "/waterfall-300-78.000-100ms.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh directory each time, so files left by one case cannot be mistaken for another's.
        std::filesystem::remove_all(files);
        std::filesystem::create_directory(files);
        // Both files hold the same earlier text; a refused run must neither truncate nor add to
        // them.
        const std::string kept = "an earlier run's\n";
        std::ofstream(files + "/log.txt") << kept;
        std::ofstream(files + "/d.jsonl") << kept;
        std::vector<std::string> args = {
            "--log", files + "/log.txt", "--json", files + "/d.jsonl", "--waterfall-dir", files};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = RunProgram(dir, AnalyzeArgs(wav, args));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadText(files + "/log.txt"), kept);
        EXPECT_EQ(ReadText(files + "/d.jsonl"), kept);
        // Only the two seeded files may be in the directory: no picture, statistics or other file
        // was created.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files),
                                std::filesystem::directory_iterator()),
                  2);
    }
}

// Each waterfall of one sounder gets its own picture: the first keeps the name it always had,
// the others add their range and resolution. Each is the picture a run with it alone makes.
TEST(OrvaneAnalyze, EveryWaterfallOfOneSounderHasItsOwnPicture) {
    // One run asks for three waterfalls of the same sounder. Each picture is then compared with a
    // run that asks for that waterfall alone.
    TempDir dir;
    const std::string wav = SynthesizeStation(dir);
    const std::pair<const char*, const char*> waterfalls[] = {
        {"300/78", "waterfall-300-78.000.png"},
        {"300/78:100:fine", "waterfall-300-78.000-100ms-fine.png"},
        {"300/78:100", "waterfall-300-78.000-100ms.png"},
    };
    std::filesystem::create_directory(dir.File("all"));
    std::vector<std::string> args = {"--waterfall-dir", dir.File("all")};
    // Each request adds its own "--waterfall" pair, in the table's order, which decides which
    // picture keeps the plain name.
    for (const auto& [request, name] : waterfalls) {
        args.insert(args.end(), {"--waterfall", request});
    }
    const auto all = RunProgram(dir, AnalyzeArgs(wav, args));
    ASSERT_EQ(all.status, 0) << all.err;
    for (const auto& [request, name] : waterfalls) {
        SCOPED_TRACE(request);
        // Each saved picture is reported on standard error with its full path, on a line of its
        // own.
        EXPECT_NE(all.err.find("waterfall saved to " + dir.File("all") + "/" + name + "\n"),
                  std::string::npos)
            << all.err;
        const std::string alone = dir.File(std::string("alone-") + name);
        std::filesystem::create_directory(alone);
        const auto run =
            RunProgram(dir, AnalyzeArgs(wav, {"--waterfall-dir", alone, "--waterfall", request}));
        ASSERT_EQ(run.status, 0) << run.err;
        // A run with one waterfall writes it under the plain name, whatever its range and
        // resolution.
        const std::string picture = ReadText(alone + "/waterfall-300-78.000.png");
        EXPECT_FALSE(picture.empty());
        EXPECT_TRUE(ReadText(dir.File("all") + "/" + name) == picture) << "the picture differs";
    }
}

// The recording at `wav` rewritten as FLAC.
void WriteFlac(const std::string& wav, const std::string& flac) {
    SF_INFO info{};
    SNDFILE* in = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr);
    // Only the format changes; the rate and channel count read from the WAV are kept.
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(flac.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    // 4096 frames of two samples each.
    std::vector<short> block(2 * 4096);
    // sf_readf_short returns 0 once the frames are all read, which ends the copy.
    for (sf_count_t got; (got = sf_readf_short(in, block.data(), 4096)) > 0;) {
        sf_writef_short(out, block.data(), got);
    }
    sf_close(in);
    sf_close(out);
}

// Damaged or cut-short input is reported with where it went wrong, and the run fails; what can
// still be read is read, so a damaged FLAC frame halfway through loses neither the sweeps
// after it nor their times.
TEST(OrvaneAnalyze, DamagedInputIsReportedAndTheRestIsRead) {
    TempDir dir;
    const std::string wav = SynthesizeStation(dir);
    const std::string recording = ReadText(wav);

    WriteFlac(wav, dir.File("station.flac"));
    std::string flac = ReadText(dir.File("station.flac"));
    // 2000 bytes from the middle of the FLAC file are XORed with 0x5A, damaging frames there while
    // the header stays intact.
    for (size_t i = flac.size() / 2; i < flac.size() / 2 + 2000; ++i) {
        flac[i] = static_cast<char>(flac[i] ^ 0x5a);
    }
    dir.Write("damaged.flac", flac);
    // Half the bytes, with the header unchanged: the header still gives 11 minutes while the data
    // ends near 5 min 30 s.
    dir.Write("short.wav", recording.substr(0, recording.size() / 2));
    std::string zeroRate = recording.substr(0, 100000);
    // Bytes 24 to 27 of the WAV header hold the sample rate; zeroing them leaves a rate of 0.
    zeroRate.replace(24, 4, std::string(4, '\0'));  // the fmt chunk's sample rate
    dir.Write("zero-rate.wav", zeroRate);

    // The whole run is the reference for what each damaged input must still print.
    const auto whole = RunProgram(dir, AnalyzeArgs(wav, {}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    struct Case {
        std::string recording;
        std::string in;  // standard input
        std::string message;
        std::string out;  // what standard output ends with: the last detections read
    };
    // The damaged FLAC still prints through the last sweep at 12:08:30. The short WAV prints the
    // whole run's output up to the 12:07:28 line. Standard input that is a directory prints
    // nothing after the frequency line. An empty ending puts no demand on the zero-rate case's
    // output.
    const Case cases[] = {
        // The damage is about halfway, 5 min 30 s in; the last sweep is 9 min 30 s in.
        {dir.File("damaged.flac"), "/dev/null",
         "cannot read '" + dir.File("damaged.flac") +
             "': flac decoder lost sync; passed over 00:05:",
         whole.out.substr(whole.out.rfind("12:08:30"))},
        {dir.File("short.wav"), "/dev/null",
         "cannot read '" + dir.File("short.wav") +
             "': it ends at 00:05:29.999, before the 00:11:00.000 its header gives",
         whole.out.substr(0, whole.out.find("12:07:28"))},
        {"-", dir.File(""), "cannot read standard input: Is a directory", "7000.000 kHz\n"},
        {dir.File("zero-rate.wav"), "/dev/null",
         "is stereo, 16-bit, 0 Hz; a stereo, 16-bit, 11025 Hz recording is needed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recording);
        // c.in becomes standard input; for "-" it is the temporary directory itself, so reading it
        // fails.
        const UniqueFd in = OpenFd(c.in, O_RDONLY);
        const UniqueFd out = OpenFd(dir.File("out.txt"), O_WRONLY | O_CREAT | O_TRUNC);
        const UniqueFd err = OpenFd(dir.File("err.txt"), O_WRONLY | O_CREAT | O_TRUNC);
        RunningAnalyzer run(AnalyzeArgs(c.recording, {}), in.Get(), out.Get(), err.Get());
        const int status = run.Wait();
        const std::string reported = ReadText(dir.File("err.txt"));
        EXPECT_EQ(status, 1) << reported;
        EXPECT_NE(reported.find(c.message), std::string::npos) << reported;
        const std::string printed = ReadText(dir.File("out.txt"));
        // Only the end of standard output is checked: the last detections the readable part gave.
        EXPECT_TRUE(printed.ends_with(c.out)) << printed;
    }
}

}  // namespace
}  // namespace orvane
