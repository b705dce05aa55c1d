#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
#include "platform/wave_in_portaudio.h"
#include "platform/wave_in_replay.h"

namespace orvane {
namespace {

constexpr const char* kUsage =
    "Usage: orvane [--replay FILE [--speed N] [--quit-at-end]] [--audio-device NAME]\n"
    "              [--start HH:MM:SS[.fff]] [--log FILE]\n"
    "  --replay FILE       replay a stereo 16-bit 11025 Hz recording instead of the sound card\n"
    "  --speed N           replay N times as fast as real time\n"
    "  --quit-at-end       close when the recording ends\n"
    "  --audio-device NAME the first input device whose name contains NAME\n"
    "  --start HH:MM:SS    set the clock at start (a recording timed by tone or by nothing)\n"
    "  --log FILE          log the detections to FILE\n";

struct ProgramOptions {
    std::string replay;
    double speed = 1;
    bool quitAtEnd = false;
    std::string audioDevice;
    std::optional<int> startSecond;
    std::string logFile;
};

// "HH:MM:SS" with an optional fraction, which the clock's whole seconds cannot take.
std::optional<int> ParseClock(const std::string& text) {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d%n", &hours, &minutes, &seconds, &used) != 3 ||
        hours > 23 || minutes > 59 || seconds > 59 || hours < 0 || minutes < 0 || seconds < 0) {
        return std::nullopt;
    }
    const std::string_view rest = std::string_view(text).substr(used);
    if (!rest.empty() &&
        (rest[0] != '.' || rest.find_first_not_of("0123456789", 1) != std::string_view::npos)) {
        return std::nullopt;
    }
    return hours * 3600 + minutes * 60 + seconds;
}

std::optional<ProgramOptions> ParseArguments(int argc, char** argv, std::string& error) {
    ProgramOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        std::optional<std::string> text;
        if (arg == "--quit-at-end") {
            options.quitAtEnd = true;
            continue;
        }
        if (arg != "--replay" && arg != "--speed" && arg != "--audio-device" && arg != "--start" &&
            arg != "--log") {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        }
        if (!(text = value())) {
            return std::nullopt;
        }
        if (arg == "--replay") {
            options.replay = *text;
        } else if (arg == "--speed") {
            char* end = nullptr;
            options.speed = std::strtod(text->c_str(), &end);
            // No lockstep pace: a ring filled faster than it is emptied reads as lost audio.
            if (end == text->c_str() || *end != '\0' || !(options.speed > 0)) {
                error = "--speed needs a number above 0";
                return std::nullopt;
            }
        } else if (arg == "--audio-device") {
            options.audioDevice = *text;
        } else if (arg == "--start") {
            if (!(options.startSecond = ParseClock(*text))) {
                error = "--start needs a time HH:MM:SS";
                return std::nullopt;
            }
        } else {
            options.logFile = *text;
        }
    }
    return options;
}

// The detect log window, told which file to log to instead of asking once.
class StartupDetectForm : public TDetectForm {
  public:
    void LogTo(const std::string& path) {
        path_ = QString::fromStdString(path);
        if (auto* item = findChild<QAction*>(QStringLiteral("LogToFileItem"))) {
            item->trigger();
        }
        path_.clear();
    }

  protected:
    QString ChooseLogFile() override {
        return path_.isEmpty() ? TDetectForm::ChooseLogFile() : path_;
    }

  private:
    QString path_;
};

int Run(int argc, char** argv) {
    std::string error;
    const std::optional<ProgramOptions> options = ParseArguments(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "orvane: %s\n%s", error.c_str(), kUsage);
        return 2;
    }

    OrvaneApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    try {
        ChirpFormOptions form;
        // The data folder beside the program first, so that an installed tree that was moved
        // (or installed with another prefix) still finds its own files.
        const std::string besideProgram =
            QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/orvane"))
                .absolutePath()
                .toStdString();
        form.sounderFiles = {"Sounders.txt", besideProgram + "/Sounders.txt",
                             ORVANE_DATA_DIR "/Sounders.txt"};
        form.helpFile = std::filesystem::exists(besideProgram + "/help/index.html")
                            ? besideProgram + "/help/index.html"
                            : std::string(ORVANE_DATA_DIR "/help/index.html");
        form.startSecond = options->startSecond;
        form.quitAtEnd = options->quitAtEnd;
        if (!options->replay.empty()) {
            const platform::ReplayPace pace = platform::ReplayPace::RealTime(options->speed);
            form.makeDevice = [path = options->replay, pace] {
                return std::make_unique<platform::ReplayDevice>(path, pace);
            };
            form.trustPulses = true;
        } else {
            form.makeDevice = [name = options->audioDevice] {
                return std::make_unique<platform::PortAudioDevice>(name);
            };
        }

        // The windows in the order the program creates them, each living until it ends.
        TChirpForm chirpForm(std::move(form));
        const std::shared_ptr<ChirpFormDialogs> boxes = chirpForm.Dialogs();
        TConfigDlg configDlg(
            chirpForm.Processor(), chirpForm.GPS(),
            [&chirpForm](bool enabled) { chirpForm.EnableGpsLabel(enabled); }, boxes);
        TStatsForm statsForm(chirpForm.Stats(), chirpForm.Data(), chirpForm.Processor(), boxes);
        StartupDetectForm detectForm;
        TWFDlg wfDlg(chirpForm.Processor(), boxes);
        TPeriodDlg periodDlg(chirpForm.Data(), boxes);
        TParamForm paramForm(chirpForm.Data(), chirpForm.Processor());
        TAboutForm aboutForm;
        TSlowDlg slowDlg;
        chirpForm.AttachWindows({&configDlg, &statsForm, &detectForm, &wfDlg, &periodDlg,
                                 &paramForm, &aboutForm, &slowDlg});
        if (!options->logFile.empty()) {
            detectForm.LogTo(options->logFile);
        }
        // Closing the main window ends the program, whatever else is open.
        for (QWidget* window :
             std::initializer_list<QWidget*>{&configDlg, &statsForm, &detectForm, &wfDlg,
                                             &periodDlg, &paramForm, &aboutForm, &slowDlg}) {
            window->setAttribute(Qt::WA_QuitOnClose, false);
        }
        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::Requested, &chirpForm, &QWidget::close);
        chirpForm.show();
        app.exec();
    } catch (...) {
        OrvaneApplication::ShowCurrentError();
    }
    return 0;
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
    return orvane::Run(argc, argv);
}
