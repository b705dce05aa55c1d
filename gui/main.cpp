/*
 * Starts the program. It parses the command line and answers help, version and usage errors before
 * any Qt application object exists, and refuses a recording the replay device cannot open. Only
 * then does it build the application and the main window, with a factory for its audio device. It
 * creates the other windows in a fixed order, hands them to the main window and starts any logs
 * named on the command line. After that it runs the event loop until the main window closes, and
 * turns a close requested by a signal, with its text reported, into a failing exit status.
 */
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/about_box.h"
#include "gui/detect_log_window.h"
#include "gui/error_display.h"
#include "gui/main_window.h"
#include "gui/overload_dialog.h"
#include "gui/sounder_periods_dialog.h"
#include "gui/station_parameters_dialog.h"
#include "gui/statistics_window.h"
#include "gui/termination_signals.h"
#include "gui/timing_source_dialog.h"
#include "gui/waterfall_dialog.h"
#include "platform/command_line.h"
#include "platform/wave_device.h"
#include "platform/wave_in.h"
#include "platform/wave_in_portaudio.h"
#include "platform/wave_in_replay.h"
#include "timeref/time_of_day.h"

namespace orvane {
namespace {

// Prefix of every message written to standard error, and the name given to the usage and version
// helpers.
constexpr const char* kProgram = "orvane";
// Exit status for every failure decided here; a non-zero status from the event loop is passed
// through unchanged.
constexpr int kFailure = 1;

constexpr const char* kHelp =
    "Usage: orvane [OPTION]...\n"
    "Monitor ionospheric chirp sounders heard on an HF receiver, from the sound card or a\n"
    "recording.\n"
    "\n"
    "Options:\n"
    "  --replay FILE        replay a stereo 16-bit 11025 Hz recording instead of the sound card\n"
    "  --speed N            replay N times as fast as real time\n"
    "  --quit-at-end        close when the recording ends\n"
    "  --audio-device NAME  the first input device whose name contains NAME\n"
    "  --start HH:MM:SS     set the clock at start (a recording timed by tone or by nothing)\n"
    "  --log FILE           log the detections to FILE\n"
    "  --fine-log FILE      time the detections on the fine path too (GPS pulses), and log\n"
    "                       those times to the microsecond to FILE, one JSON object a line\n"
    "  -h, --help           display this help and exit\n"
    "  -V, --version        output version information and exit\n";

// Defaults stand when an option is absent: real-time replay (speed 1), the sound card, and an
// empty startSecond, which leaves the clock unset.
struct ProgramOptions {
    std::string replay;
    double speed = 1;
    bool quitAtEnd = false;
    std::string audioDevice;
    std::optional<int> startSecond;
    std::string logFile;
    std::string fineLogFile;
    bool help = false;
    bool version = false;
};

// Each value callback stores its text and returns whether the value is acceptable. When Parse
// fails, `error` holds its text and the result is empty.
std::optional<ProgramOptions> ParseArguments(const std::vector<std::string>& args,
                                             std::string& error) {
    ProgramOptions options;
    platform::CommandLine line(options.help, options.version);
    line.AddValue("--replay", "a file", [&](const std::string& value) {
        options.replay = value;
        return true;
    });
    // No lockstep pace: a ring filled faster than it is emptied reads as lost audio.
    line.AddValue("--speed", "a number above 0", [&](const std::string& value) {
        // strtod reports where it stopped. For "2.5" it stops at the end and 2.5 is taken; for
        // "2x" it stops at 'x' and the value is refused; for "" nothing is consumed and the value
        // is refused.
        char* end = nullptr;
        options.speed = std::strtod(value.c_str(), &end);
        // "0" and negative speeds are refused here as well. A NaN also fails `> 0`.
        return end != value.c_str() && *end == '\0' && options.speed > 0;
    });
    line.AddFlag("--quit-at-end", options.quitAtEnd);
    line.AddValue("--audio-device", "a name", [&](const std::string& value) {
        options.audioDevice = value;
        return true;
    });
    line.AddValue("--start", "HH:MM:SS[.fff]", [&](const std::string& value) {
        const std::optional<double> seconds = ParseSecondsOfDay(value);
        // The clock takes whole seconds: the nearest, as orvane-analyze takes it (the station
        // brings 86400 round to midnight).
        if (seconds) {
            // lround rounds halves away from zero, so "12:00:00.5" gives 43200.5 seconds and
            // becomes 43201.
            options.startSecond = static_cast<int>(std::lround(*seconds));
        }
        // On a bad time, startSecond stays empty and the option is refused.
        return seconds.has_value();
    });
    line.AddValue("--log", "a file", [&](const std::string& value) {
        options.logFile = value;
        return true;
    });
    line.AddValue("--fine-log", "a file", [&](const std::string& value) {
        options.fineLogFile = value;
        return true;
    });
    if (!line.Parse(args, error)) {
        return std::nullopt;
    }
    return options;
}

// The replay's own check of the recording, made before any window opens: a recording it cannot
// play ends the program instead of leaving it waiting for audio that never comes. An empty text
// when it can play it.
std::string CheckReplay(const std::string& path) {
    // Discards all audio, because only Open's result matters here. Being declared before the
    // device, it is destroyed after it.
    struct NoSink final : platform::WaveSink {
        void Deliver(const std::int16_t*, int) override {}
        void Lost() override {}
        void EndOfRecording() override {}
        void Fail(platform::WaveResult) override {}
        bool HasQueuedBuffer() override { return false; }
    } sink;
    // The pace has no bearing on whether the file opens, so the plain real-time pace is used.
    platform::ReplayDevice device(path, platform::ReplayPace::RealTime());
    const platform::WaveResult result = device.Open(platform::kCaptureFormat, sink);
    const std::string error = result == platform::kWaveOk ? "" : device.Describe(result);
    // Closed at once: the device that actually plays the recording is made later, through
    // form.makeDevice.
    device.Close();
    return error;
}

void Report(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

int Run(int argc, char** argv) {
    // All of this before the application object, which needs a display.
    std::string error;
    const std::optional<ProgramOptions> options =
        ParseArguments(std::vector<std::string>(argv, argv + argc), error);
    if (!options) {
        // An option error ends the program through the usage helper, before any window or display
        // is needed.
        return platform::ReportUsageError(kProgram, error);
    }
    if (options->help) {
        return platform::PrintHelp(kHelp);
    }
    if (options->version) {
        return platform::PrintVersion(kProgram, ORVANE_VERSION);
    }
    // The recording is checked only when --replay was given.
    if (!options->replay.empty()) {
        if (const std::string replayError = CheckReplay(options->replay); !replayError.empty()) {
            Report(replayError);
            return kFailure;
        }
    }

    // argc is passed by reference, because QApplication keeps a reference to it.
    OrvaneApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // An exception while building the windows or while running the loop ends here: it is reported,
    // and the exit status is kFailure.
    try {
        ChirpFormOptions form;
        // The data folder beside the program first, so that an installed tree that was moved
        // (or installed with another prefix) still finds its own files.
        const std::string besideProgram =
            QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/orvane"))
                .absolutePath()
                .toStdString();
        // Tried in this order, and FormCreate stops at the first that loads: the working folder
        // first, then the data folder beside the program, then the built-in data folder.
        form.sounderFiles = {"Sounders.txt", besideProgram + "/Sounders.txt",
                             ORVANE_DATA_DIR "/Sounders.txt"};
        // Only the copy beside the program is checked for existence; otherwise the built-in path
        // is used whether it exists or not.
        form.helpFile = std::filesystem::exists(besideProgram + "/help/index.html")
                            ? besideProgram + "/help/index.html"
                            : std::string(ORVANE_DATA_DIR "/help/index.html");
        form.startSecond = options->startSecond;
        form.quitAtEnd = options->quitAtEnd;
        if (!options->replay.empty()) {
            const platform::ReplayPace pace = platform::ReplayPace::RealTime(options->speed);
            // Captures the path and pace by value. FormCreate calls this factory to get the device
            // it captures from.
            form.makeDevice = [path = options->replay, pace] {
                return std::make_unique<platform::ReplayDevice>(path, pace);
            };
            // With a recording, FormCreate opens no serial port and does no audio watching, and
            // tells the station to trust the pulses.
            form.trustPulses = true;
        } else {
            form.makeDevice = [name = options->audioDevice] {
                return std::make_unique<platform::PortAudioDevice>(name);
            };
        }

        // The windows in the order the program creates them, each living until it ends.
        TChirpForm chirpForm(std::move(form));
        // One dialogs object shared by every window, so their boxes can be replaced together.
        const std::shared_ptr<ChirpFormDialogs> boxes = chirpForm.Dialogs();
        // The timing dialog reaches back into the main window only through this callback, which
        // greys or enables its GPS label.
        TConfigDlg configDlg(
            chirpForm.Processor(), chirpForm.GPS(),
            [&chirpForm](bool enabled) { chirpForm.EnableGpsLabel(enabled); }, boxes);
        TStatsForm statsForm(chirpForm.Stats(), chirpForm.Data(), chirpForm.Processor(), boxes);
        TDetectForm detectForm;
        TWFDlg wfDlg(chirpForm.Processor(), boxes);
        TPeriodDlg periodDlg(chirpForm.Data(), boxes);
        TParamForm paramForm(chirpForm.Data(), chirpForm.Processor());
        TAboutForm aboutForm;
        TSlowDlg slowDlg;
        // The main window keeps these pointers and uses them for menu items, detections, the
        // waterfall feed and statistics.
        chirpForm.AttachWindows({&configDlg, &statsForm, &detectForm, &wfDlg, &periodDlg,
                                 &paramForm, &aboutForm, &slowDlg});
        if (!options->logFile.empty()) {
            // Started before the window is shown: a log file that cannot be opened ends the
            // program with its reason, and no window opens.
            if (const std::string logError = detectForm.StartLogging(options->logFile);
                !logError.empty()) {
                Report(logError);
                return kFailure;
            }
        }
        if (!options->fineLogFile.empty()) {
            // Also turns on fine timing, so it must run before audio flows; StartFineLog does
            // both.
            if (const std::string fineError = chirpForm.StartFineLog(options->fineLogFile);
                !fineError.empty()) {
                Report(fineError);
                return kFailure;
            }
        }
        // Closing the main window ends the program, whatever else is open.
        for (QWidget* window :
             std::initializer_list<QWidget*>{&configDlg, &statsForm, &detectForm, &wfDlg,
                                             &periodDlg, &paramForm, &aboutForm, &slowDlg}) {
            window->setAttribute(Qt::WA_QuitOnClose, false);
        }
        TerminationSignals termination;
        // A termination signal closes the main window as Exit would, and open message boxes are
        // reported instead of waiting for someone to answer them.
        QObject::connect(&termination, &TerminationSignals::Requested, &chirpForm,
                         &TChirpForm::CloseOnRequest);
        chirpForm.show();
        // Returns once the main window has closed, whatever other windows are still open.
        const int status = app.exec();
        // Stopped by a signal with the settings unsaved: a failure, said on standard error.
        return status == 0 && chirpForm.ReportedOnRequest() ? kFailure : status;
    } catch (const std::exception& e) {
        Report(e.what());
        // The text reaches standard error and a message box too; ShowCurrentError reads the
        // exception being handled, so it only works inside a catch block.
        OrvaneApplication::ShowCurrentError();
    } catch (...) {
        OrvaneApplication::ShowCurrentError();
    }
    // Reached only after one of the catch blocks above.
    return kFailure;
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
    return orvane::Run(argc, argv);
}
