/*
 * Runs the station without a window over one recording: a stereo, 16-bit, 11025 Hz sound file, or
 * raw frames on standard input when the recording is "-". Options are parsed and stop signals held
 * back first, then the recording and sounder database are opened and the HeadlessStation built;
 * its errors end the run before any audio is read. Blocks go to the station until the input ends,
 * fails or a stop comes, Finish then always runs, and the exit status is 1 after any error, read
 * failure or damaged stretch.
 */
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/sound_file.h"
#include "station/number_format.h"
#include "tools/analyze/analyze_options.h"
#include "tools/analyze/headless_station.h"
#include "tools/analyze/raw_input.h"
#include "tools/analyze/stop_signals.h"

namespace {

constexpr const char* kProgram = "orvane-analyze";
constexpr int kFailure = 1;

// On a terminal the line is cleared first, so the message does not land in the middle of the
// progress bar.
void Report(const std::string& message) {
    if (isatty(STDERR_FILENO)) {
        std::fputs("\r\033[K", stderr);  // over the progress bar, which is drawn again
    }
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

// Sounders.txt from where the option says, else the current folder, else the installed one.
bool LoadDatabase(const std::string& chosen, orvane::ChirpDB& db) {
    std::string why;
    if (!chosen.empty()) {
        if (!db.Load(chosen, &why)) {
            Report("cannot read sounder database '" + chosen + "'" +
                   (why.empty() ? std::string() : ": " + why));
            return false;
        }
        return true;
    }
    for (const std::string path : {"Sounders.txt", ORVANE_DATA_DIR "/Sounders.txt"}) {
        if (db.Load(path, &why)) {
            return true;
        }
        if (!why.empty()) {
            Report("cannot read sounder database '" + path + "': " + why);
        }
    }
    Report("no Sounders.txt here or in " ORVANE_DATA_DIR "; sounders will show as Unknown");
    return true;
}

// Reports the station's errors that have not been reported yet, as they happen, and what the
// publisher has to say.
void ReportNew(orvane::HeadlessStation& station, size_t& reported) {
    // `reported` is kept by the caller across calls, so each error is printed once however often
    // this runs.
    for (; reported < station.Errors().size(); ++reported) {
        Report(station.Errors()[reported]);
    }
    for (const std::string& notice : station.TakeNotices()) {
        Report(notice);
    }
}

// Holds a replayed recording to `factor` times real time.
class Pace {
  public:
    explicit Pace(double factor) : factor_(factor) {}
    // Sleeps until a time measured from construction, not from the last call, so oversleeps do not
    // add up: at factor 2, frame 22050 is due one second after start.
    void After(std::int64_t frames) const {
        if (factor_ > 0) {
            std::this_thread::sleep_until(
                start_ + std::chrono::duration<double>(frames / (11025.0 * factor_)));
        }
    }

  private:
    double factor_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A 40-column bar on standard error, shown only when the total is known and standard error is a
// terminal; a total of 0 (standard input) also keeps Update from dividing by zero.
class Progress {
  public:
    explicit Progress(std::int64_t total) : total_(total), shown_(total > 0 && isatty(2)) {}
    ~Progress() {
        if (shown_) {
            std::fputs("\r\033[K", stderr);
        }
    }
    void Update(std::int64_t done) {
        if (!shown_) {
            return;
        }
        // Redrawn only when the whole percentage changes: done 5512 of 11025 gives 49, and 49 * 40
        // / 100 fills 19 columns.
        const int percent = static_cast<int>(100 * done / total_);
        if (percent == last_) {
            return;
        }
        last_ = percent;
        const int filled = percent * 40 / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                     std::string(40 - filled, '.').c_str(), percent);
    }

  private:
    std::int64_t total_;
    bool shown_;
    int last_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options =
        orvane::ParseAnalyzeOptions(std::vector<std::string>(argv, argv + argc), error);
    if (!options) {
        return orvane::platform::ReportUsageError(kProgram, error);
    }
    if (options->help) {
        return orvane::platform::PrintHelp(orvane::kAnalyzeHelp);
    }
    if (options->version) {
        return orvane::platform::PrintVersion(kProgram, ORVANE_VERSION);
    }

    // A stop signal ends the run as its end would: set up before Qt starts any thread, so that
    // every thread holds the signals back. A write to a closed pipe is an error to report, not
    // a reason to die.
    const orvane::StopSignals stop;
    ::signal(SIGPIPE, SIG_IGN);
    orvane::SoundFileReader reader;
    const bool fromStdin = options->recording == "-";
    if (!fromStdin) {
        // The format is checked before whether the open succeeded, so a file whose header was read
        // but is in another format gets that message rather than the reader's error.
        const bool opened = reader.Open(options->recording);
        if (reader.HasFormat() && !reader.IsStereo16Bit11025()) {
            Report("'" + options->recording + "' is " + reader.Describe() +
                   "; a stereo, 16-bit, 11025 Hz recording is needed");
            return kFailure;
        }
        if (!opened) {
            Report(reader.Error());
            return kFailure;
        }
    }
    orvane::ChirpDB db;
    if (!LoadDatabase(options->sounders, db)) {
        return kFailure;
    }
    // Waterfall pictures use Qt's fonts, which need an application object but no display.
    std::unique_ptr<QGuiApplication> gui;
    // Only needed for waterfall pictures; the offscreen platform has to be set before the
    // application object is made.
    if (!options->waterfalls.empty()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        gui = std::make_unique<QGuiApplication>(argc, argv);
    }

    // The station checks every option and output as it is built; anything wrong is reported and
    // ends the run before any audio is read.
    orvane::HeadlessStation station(*options, std::move(db), stdout);
    size_t reported = 0;
    ReportNew(station, reported);
    if (!station.Errors().empty()) {
        return kFailure;
    }
    std::vector<std::int16_t> block(2 * orvane::HeadlessStation::kBlockFrames);
    orvane::RawInput input(stop, station);
    Progress progress(fromStdin ? 0 : reader.Frames());
    std::int64_t done = 0;
    const Pace pace(options->pace);
    bool damaged = false;
    while (!stop.StopRequested()) {
        const long frames =
            fromStdin ? input.Read(block.data(), orvane::HeadlessStation::kBlockFrames)
                      : reader.ReadFrames(block.data(), orvane::HeadlessStation::kBlockFrames);
        // The reader's error is taken before SkipDamage so the report names what was wrong; if
        // nothing could be skipped, the check below ends the loop.
        if (frames < 0 && !fromStdin) {
            // A damaged stretch is passed over; the run goes on but will say it failed.
            const std::string damage = reader.Error();
            if (const auto skipped = reader.SkipDamage()) {
                Report(damage + "; passed over " + *skipped +
                       " of the recording, taken as silence");
                damaged = true;
                continue;
            }
        }
        if (frames <= 0) {
            break;
        }
        station.ProcessBlock(block.data(), static_cast<int>(frames));
        ReportNew(station, reported);
        done += frames;
        progress.Update(done);
        pace.After(done);
    }
    // Runs after a stop signal as well, so the statistics, pictures and log footer are still
    // written.
    station.Finish();
    ReportNew(station, reported);
    if (options->broker.Enabled()) {
        // A zero wait only counts the unsent messages, so the user is told before the real wait;
        // publishWait is in seconds, 2.5 becoming 2500 ms.
        if (const long waiting = station.WaitPublished(std::chrono::milliseconds(0)); waiting > 0) {
            Report("the recording is done; waiting up to " +
                   orvane::FormatGeneral(options->publishWait, 15) + " s for the broker to take " +
                   std::to_string(waiting) + " messages");
        }
        const long left = station.WaitPublished(
            std::chrono::milliseconds(std::llround(options->publishWait * 1000)));
        ReportNew(station, reported);
        if (left > 0) {
            Report(std::to_string(left) + " messages not yet taken by the broker stay in the " +
                   "outbox for the next run");
        }
    }
    const std::string& readError = fromStdin ? input.Error() : reader.Error();
    if (!readError.empty()) {
        Report(readError);
    }
    for (const std::string& picture : station.SavedPictures()) {
        std::fprintf(stderr, "%s: waterfall saved to %s\n", kProgram, picture.c_str());
    }
    return station.Errors().empty() && readError.empty() && !damaged ? 0 : kFailure;
}
