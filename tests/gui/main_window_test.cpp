/*
 * Tests the main window by building it over a scripted sound device, a temporary settings folder
 * and recorded dialog boxes, then feeding it audio buffer by buffer and triggering its controls
 * and menus. The fixture creates the form and the windows it reports to, and routes the
 * application's error reporter into a list. Each test then checks the detect log lines, widget
 * captions and states, the capture ring's slot and overrun counters, and the settings file left on
 * disk. `Create` has to run before any delivery, because `device_` is set only when the form calls
 * `makeDevice`.
 */
#include <gtest/gtest.h>
#include <QtTest/QTest>

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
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
#include "gui/timing_source_dialog.h"
#include "gui/waterfall_dialog.h"
#include "platform/sound_file.h"
#include "platform/wave_error.h"
#include "platform/wave_in_replay.h"
#include "tests/support/mqtt_listener.h"
#include "tests/support/network_lab.h"
#include "tests/support/offscreen_application.h"
#include "tests/support/recorded_dialogs.h"
#include "tests/support/scripted_device.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_dir.h"
#include "tools/synth/scenario.h"
#include "tools/synth/synthesizer.h"

namespace orvane {
namespace {

using testing::ReadText;
using testing::RecordedDialogs;
using testing::ScriptedDevice;
using testing::TempDir;
using testing::WriteSettings;

const auto* const kOffscreenApplication =
    ::testing::AddGlobalTestEnvironment(new testing::OffscreenApplication);

// `static_cast` does no runtime check, so this relies on the application object being an
// OrvaneApplication.
OrvaneApplication& App() {
    return *static_cast<OrvaneApplication*>(QCoreApplication::instance());
}

// One buffer of `kWaveBufferFrames` interleaved stereo frames. Each channel is a square wave that
// is high for 10 frames and low for the next 10. Given 0 it is silence, and given 32767 it swings
// between +32767 and -32767.
std::vector<std::int16_t> Block(std::int16_t left, std::int16_t right) {
    std::vector<std::int16_t> frames(2 * platform::kWaveBufferFrames);
    // `i` indexes samples, so it steps over each left/right pair and `i / 2` is the frame number.
    for (size_t i = 0; i < frames.size(); i += 2) {
        // A full-scale square wave when a level is given, so that it clips.
        const bool high = (i / 2) % 20 < 10;
        frames[i] = high ? left : static_cast<std::int16_t>(-left);
        frames[i + 1] = high ? right : static_cast<std::int16_t>(-right);
    }
    return frames;
}

class ChirpFormTest : public ::testing::Test {
  protected:
    // The lambda captures `this`, so `TearDown` must clear the reporter again before the fixture
    // is destroyed.
    void SetUp() override {
        App().SetErrorReporter(
            [this](const QString& text) { errors.push_back(text.toStdString()); });
    }
    void TearDown() override {
        // The dialogs in `windows` were built over the form's processor, GPS and data, so they go
        // before the form.
        windows.reset();
        form.reset();
        App().SetErrorReporter(nullptr);
    }

    // Each call writes Sounders.txt again. The sounder list starts with a file that does not
    // exist, so loading has to skip it and still read the second one.
    ChirpFormOptions Options() {
        ChirpFormOptions options;
        options.folders = {dir.File("user"), dir.File("machine")};
        options.dialogs = dialogs;
        options.sounderFiles = {dir.File("missing.txt"),
                                dir.Write("Sounders.txt", "300 35 0 0 Test Sounder\n")};
        options.helpFile = dir.File("help/index.html");
        // Keeps a non-owning pointer to the device the form creates. Each `Create` replaces it
        // with the newest device.
        options.makeDevice = [this] {
            auto device = std::make_unique<ScriptedDevice>();
            device_ = device.get();
            return device;
        };
        return options;
    }

    // The main window and the windows the program creates after it.
    void Create(ChirpFormOptions options) {
        // The old dialogs are released first: assigning `form` below destroys the old form only
        // after the new one is built.
        windows.reset();
        form = std::make_unique<TChirpForm>(std::move(options));
        windows = std::make_unique<Windows>(*form, dialogs);
        form->AttachWindows({&windows->config, &windows->stats, &detect, &windows->wf,
                             &windows->periods, &windows->params, &about, &slow});
    }
    void CreateAndShow() {
        Create(Options());
        form->show();
    }

    // The device hands the frames to its sink, and `sendPostedEvents` then runs the notices queued
    // for the window, so a check made right after sees the buffer fully handled.
    void Deliver(const std::vector<std::int16_t>& frames) {
        device_->Deliver(frames);
        QCoreApplication::sendPostedEvents();
    }

    // A recording buffer by buffer, as the sound card would deliver it.
    void DeliverInBuffers(const std::vector<std::int16_t>& recording) {
        // `block` counts samples, two per frame. The last chunk holds whatever remains and may be
        // shorter than a buffer.
        const size_t block = 2 * platform::kWaveBufferFrames;
        for (size_t at = 0; at < recording.size(); at += block) {
            Deliver(std::vector<std::int16_t>(
                recording.begin() + at,
                recording.begin() + std::min(at + block, recording.size())));
        }
    }

    void ReplayOneChirp();

    std::vector<std::string> Lines() const {
        return {detect.Log().Lines().begin(), detect.Log().Lines().end()};
    }

    template <typename T>
    T* Control(const char* name) {
        // A missing name fails the test through `EXPECT_NE`, and the caller still gets the null
        // pointer back.
        T* control = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QString Caption(const char* name) { return Control<QLabel>(name)->text(); }

    void TypeFrequency(const QString& text) {
        // Select-all followed by Backspace empties the box, so the typed text replaces the old
        // value. Enter is not pressed here.
        auto* box = Control<QLineEdit>("FreqBox");
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    }
    void PressEnter() { QTest::keyClick(Control<QLineEdit>("FreqBox"), Qt::Key_Return); }

    struct Windows {
        // The configuration window's callback ignores its flag. Every window that takes the box
        // recorder shares it with the form.
        Windows(TChirpForm& form, const std::shared_ptr<ChirpFormDialogs>& boxes)
            : config(
                  form.Processor(), form.GPS(), [](bool) {}, boxes),
              stats(form.Stats(), form.Data(), form.Processor(), boxes),
              wf(form.Processor(), boxes),
              periods(form.Data(), boxes),
              params(form.Data(), form.Processor()) {}
        TConfigDlg config;
        TStatsForm stats;
        TWFDlg wf;
        TPeriodDlg periods;
        TParamForm params;
    };

    TempDir dir;
    std::shared_ptr<RecordedDialogs> dialogs = std::make_shared<RecordedDialogs>();
    std::vector<std::string> errors;
    // These three are declared before `form`, so members are destroyed in reverse order and they
    // outlive the form they are attached to.
    TDetectForm detect;
    TAboutForm about;
    TSlowDlg slow;
    std::unique_ptr<TChirpForm> form;
    std::unique_ptr<Windows> windows;
    // Not owned: the form owns the device, and this pointer is valid only while that form exists.
    ScriptedDevice* device_ = nullptr;
};

// Two silent buffers log the lost lock only once, while the ring's next slot advances by one per
// buffer, to 2.
TEST_F(ChirpFormTest, FirstBufferWarnsOfLostLockOnce) {
    CreateAndShow();
    Deliver(Block(0, 0));
    Deliver(Block(0, 0));

    EXPECT_EQ(Lines(), (std::vector<std::string>{"Receive frequency now 0.000 kHz",
                                                 "Warning: Timing out of lock!"}));
    EXPECT_EQ(form->Ring().GetNextSlot(), 2);
    EXPECT_EQ(Control<QProgressBar>("SMeter")->value(), 0);
    EXPECT_EQ(Control<QProgressBar>("TimeSMeter")->value(), 0);
    EXPECT_EQ(Caption("PELabel"), "0.00");
    EXPECT_EQ(Caption("RateLabel"), "11025.000");
    EXPECT_EQ(Caption("GPSValLbl"), "GPS Invalid");
    EXPECT_FALSE(Control<QLabel>("LockLabel")->isEnabled());
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(ChirpFormTest, OverloadStopsCaptureUntilRetry) {
    Create(Options());
    // Flooding is set before `show()`, so capture opens with a device that refills each buffer as
    // soon as it is queued again.
    device_->flooding = true;
    form->show();
    // Each notice handled queues its buffer again, which the flood fills at once.
    for (int round = 0; round < 16 && !form->Ring().IsStopping(); ++round) {
        QCoreApplication::sendPostedEvents();
    }
    // One more pass delivers whatever the last round posted.
    QCoreApplication::sendPostedEvents();

    std::vector<std::string> expected = {"Receive frequency now 0.000 kHz",
                                         "Warning: Timing out of lock!"};
    // Capture stops at the overrun after `kMaxOverruns`, so each of the `kMaxOverruns + 1`
    // overruns logs a loss line.
    expected.insert(expected.end(), CaptureRing::kMaxOverruns + 1,
                    "Warning: Some audio data were lost!");
    EXPECT_EQ(Lines(), expected);
    EXPECT_TRUE(form->Ring().IsStopping());
    EXPECT_TRUE(slow.isVisible());

    device_->flooding = false;
    // Accepting the overload dialog restarts capture with the slot and the overrun count back at
    // 0. The following buffer is processed without adding a log line.
    slow.accept();
    EXPECT_FALSE(slow.isVisible());
    EXPECT_FALSE(form->Ring().IsStopping());
    EXPECT_EQ(form->Ring().GetNextSlot(), 0);
    EXPECT_EQ(form->Ring().GetOverrunCount(), 0);
    Deliver(Block(0, 0));
    EXPECT_EQ(form->Ring().GetNextSlot(), 1);
    EXPECT_EQ(Lines(), expected);
}

TEST_F(ChirpFormTest, ClipLightsFollowEachBuffer) {
    struct Case {
        std::int16_t left;
        std::int16_t right;
        QColor leftLight;
        QColor rightLight;
    };
    // Each buffer sets both lights again, so a silent buffer turns a red light back to white, as
    // the third case checks after the first two.
    const Case cases[] = {
        {32767, 0, Qt::red, Qt::white},
        {0, 32767, Qt::white, Qt::red},
        {0, 0, Qt::white, Qt::white},
        {32767, 32767, Qt::red, Qt::red},
    };
    CreateAndShow();
    for (const Case& c : cases) {
        Deliver(Block(c.left, c.right));
        EXPECT_EQ(Control<QWidget>("LClipLt")->palette().color(QPalette::Window), c.leftLight)
            << c.left;
        EXPECT_EQ(Control<QWidget>("RClipLt")->palette().color(QPalette::Window), c.rightLight)
            << c.right;
    }
    EXPECT_EQ(Control<QProgressBar>("TimeSMeter")->value(), 63);
}

// The sound card goes away while capturing: no box waits for a user; the detect log says when
// and why, the lock and the GPS fix go, and the card is reopened on the window's timer until
// it delivers again.
TEST_F(ChirpFormTest, ALostSoundCardIsLoggedAndReopened) {
    CreateAndShow();
    // One buffer with sound arrives before the failure, so the lock line is already logged. The
    // loss line is then the third line.
    Deliver(Block(1000, 0));
    ASSERT_EQ(device_->opens, 1);

    device_->sink->Fail(platform::kWaveErrDeviceLost);
    QCoreApplication::sendPostedEvents();
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    // The time is stamped from the computer clock, because these settings choose no GPS.
    const std::string stamp = R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d UTC \(Computer clock\))";
    EXPECT_TRUE(
        std::regex_match(lines[2], std::regex("Warning: Sound input lost at " + stamp +
                                              ": Audio input device stopped delivering sound")))
        << lines[2];
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_FALSE(form->Ring().IsOpen());
    EXPECT_TRUE(form->Watch().IsLost());
    EXPECT_FALSE(Control<QLabel>("LockLabel")->isEnabled());
    EXPECT_EQ(Caption("GPSValLbl"), "GPS Invalid");

    // A safety net for the reopening timer, not a measurement.
    const QDeadlineTimer deadline(30000);
    // The loop waits until the form's timer has opened the device a second time.
    while (device_->opens < 2 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    ASSERT_EQ(device_->opens, 2);
    EXPECT_TRUE(form->Ring().IsOpen());
    // After reopening, the ring starts again from slot 0. The first buffer then logs "Capture
    // resumed" and clears the lost state.
    EXPECT_EQ(form->Ring().GetNextSlot(), 0);
    Deliver(Block(1000, 0));
    lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[3], std::regex("Capture resumed at " + stamp))) << lines[3];
    EXPECT_FALSE(form->Watch().IsLost());
    EXPECT_EQ(form->Ring().GetNextSlot(), 1);
    EXPECT_TRUE(dialogs->messages.empty());
}

// A sound card that is not there.
class MissingDevice : public platform::WaveDevice {
  public:
    platform::WaveResult Open(const platform::WaveFormat&, platform::WaveSink&) override {
        // `Open` fails with no device, while `Start` would report success.
        return platform::kWaveErrNoDevice;
    }
    platform::WaveResult Start() override { return platform::kWaveOk; }
    void Stop() override {}
    void Close() override {}
};

TEST_F(ChirpFormTest, RunsWithoutAudioWhenTheDeviceWillNotOpen) {
    ChirpFormOptions options = Options();
    options.makeDevice = [] { return std::make_unique<MissingDevice>(); };
    Create(std::move(options));
    form->show();
    const std::string reason = platform::WaveErrorText(platform::kWaveErrNoDevice);
    // The form reports the failed open and then a failed start with an invalid handle. It does not
    // reach the device's own `Start`, which would have returned OK.
    EXPECT_EQ(dialogs->messages,
              (QStringList{
                  QString::fromStdString("waveInOpen: " + reason),
                  QString::fromStdString("waveInStart: " + platform::WaveErrorText(
                                                               platform::kWaveErrInvalidHandle))}));
    EXPECT_FALSE(form->Ring().IsOpen());
    EXPECT_EQ(Lines(), std::vector<std::string>{"Receive frequency now 0.000 kHz"});
    form->close();
    // Even without audio, closing the window writes the settings file.
    EXPECT_TRUE(std::filesystem::exists(dir.File("user/settings.reg")));
}

TEST(ChirpFormMeters, HoldWithinTheGauge) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float level;
        int signal;
        int timing;
    };
    // Both positions stay within 0..64: negative levels give 0, and levels of 1.0 or more,
    // infinity included, give 64. The signal cases fit 64 + 10·log10(level) rounded down, with
    // 1e-3 giving 64 - 30 = 34. The timing cases fit 64·level rounded down, with 0.5 giving 32.
    const Case cases[] = {
        {0.0f, 0, 0},   {1e-7f, 0, 0},  {1e-3f, 34, 0},  {0.5f, 60, 32}, {0.999f, 63, 63},
        {1.0f, 64, 64}, {1.5f, 64, 64}, {10.0f, 64, 64}, {inf, 64, 64},  {-0.2f, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TChirpForm::SignalMeterPosition(c.level), c.signal) << c.level;
        EXPECT_EQ(TChirpForm::TimingMeterPosition(c.level), c.timing) << c.level;
    }
}

TEST_F(ChirpFormTest, FrequencyEntryActsOnEnterAfterAChange) {
    struct Step {
        const char* typed;  // nullptr: Enter alone
        double frequency;
        std::vector<std::string> newLines;
        std::vector<std::string> errors;
    };
    // Enter with no change logs nothing. Invalid text keeps the last valid frequency and reports
    // an error on each Enter, including Enter alone while the bad text stays in the box.
    const Step steps[] = {
        {nullptr, 0, {}, {}},
        {"7040", 7040, {"Receive frequency now 7040.000 kHz"}, {}},
        {nullptr, 7040, {}, {}},
        {"70x40", 7040, {}, {"'70x40' is not a valid floating point value"}},
        {nullptr, 7040, {}, {"'70x40' is not a valid floating point value"}},
        {"", 7040, {}, {"'' is not a valid floating point value"}},
        {"3550.25", 3550.25, {"Receive frequency now 3550.250 kHz"}, {}},
        {nullptr, 3550.25, {}, {}},
    };
    CreateAndShow();
    for (const Step& step : steps) {
        const size_t before = Lines().size();
        errors.clear();
        if (step.typed != nullptr) {
            TypeFrequency(QString::fromLatin1(step.typed));
        }
        PressEnter();
        const std::vector<std::string> lines = Lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()), step.newLines)
            << (step.typed ? step.typed : "Enter");
        EXPECT_EQ(form->Processor().GetRxFrequency(), step.frequency);
        EXPECT_EQ(errors, step.errors);
    }
}

TEST_F(ChirpFormTest, DetectionIsMovedBackByTheEnteredFrequency) {
    CreateAndShow();
    TypeFrequency("7040");
    PressEnter();
    form->Queue().push_back(std::make_unique<ChirpDetect>(ChirpDetect{30000.0, 1.0f}));
    // Handling the buffer drains the detection queue into the log. The 7040 kHz entry shifts the
    // time back by 70.4 s, and the time wraps into the previous day.
    form->UpdateAfterBuffer(0);
    // 30 s after midnight less 70.4 s: 40.4 s before midnight of the day before.
    EXPECT_EQ(Lines().back(), "00:00:30  86359.6000  63.8");
    EXPECT_TRUE(form->Queue().empty());
}

TEST_F(ChirpFormTest, ClockBoxesClampAndSetTheProcessorClock) {
    struct Case {
        const char* box;
        int start;
        Qt::Key key;
        int expected;
    };
    // The boxes clamp at their ends instead of wrapping. Typing 7 after the 5 in the hour box
    // leaves 5.
    const Case cases[] = {
        {"HourBox", 23, Qt::Key_Up, 23}, {"HourBox", 22, Qt::Key_Up, 23},
        {"HourBox", 0, Qt::Key_Down, 0}, {"MinBox", 59, Qt::Key_Up, 59},
        {"MinBox", 10, Qt::Key_Down, 9}, {"SecBox", 59, Qt::Key_Up, 59},
        {"SecBox", 0, Qt::Key_Down, 0},  {"HourBox", 5, Qt::Key_7, 5},
    };
    CreateAndShow();
    SignalProcessor& processor = form->Processor();
    for (const Case& c : cases) {
        auto* box = Control<QSpinBox>(c.box);
        box->setValue(c.start);
        QTest::keyClick(box, c.key);
        EXPECT_EQ(box->value(), c.expected) << c.box << " from " << c.start;
        const std::string name = c.box;
        const int clock = name == "HourBox"  ? processor.GetHours()
                          : name == "MinBox" ? processor.GetMinutes()
                                             : processor.GetSeconds();
        EXPECT_EQ(clock, c.expected) << c.box << " from " << c.start;
    }
    // Not carried into the hours either.
    EXPECT_EQ(processor.GetHours(), 5);
}

TEST_F(ChirpFormTest, StartsFromTheSettings) {
    struct Case {
        std::string values;
        std::string freqText;
        QStringList messages;
        bool gpsLabelEnabled;
    };
    // A dword where `Rx Freq` expects 8 bytes of hex rejects the file: it is kept with a .damaged
    // suffix and the frequency stays 0. A GPS port that cannot be opened is reported, and the GPS
    // label stays enabled because GPS timing is chosen.
    const Case cases[] = {
        {"", "0", {}, false},
        {"\"Rx Freq\"=hex:00,00,00,00,00,80,bb,40\n", "7040", {}, false},
        {"\"Rx Freq\"=hex:00,00,00,00,00,00,f8,3f\n", "1.5", {}, false},
        {"\"Time Ref\"=dword:00000001\n\"GPS Port\"=\"/nonexistent/ttyGPS\"\n",
         "0",
         {"Error opening serial port (/nonexistent/ttyGPS)"},
         true},
        {"\"Rx Freq\"=dword:00000001\n",
         "0",
         {QString::fromStdString(
             "Error reading configuration settings: Invalid data type for 'Rx Freq'\nThe file "
             "as it was is kept as '" +
             dir.File("user/settings.reg") + ".damaged'.")},
         false},
    };
    for (const Case& c : cases) {
        dialogs->messages.clear();
        WriteSettings(dir, c.values);
        Create(Options());
        EXPECT_EQ(Control<QLineEdit>("FreqBox")->text().toStdString(), c.freqText) << c.values;
        EXPECT_EQ(dialogs->messages, c.messages) << c.values;
        EXPECT_EQ(Control<QLabel>("GPSValLbl")->isEnabled(), c.gpsLabelEnabled) << c.values;
        // The missing sounder file is skipped and the written one gives exactly one entry in each
        // case.
        EXPECT_EQ(form->DB().GetEntries().size(), 1u);
        // Windows go before the form, as in `TearDown`, so that the next `Create` starts from
        // nothing.
        windows.reset();
        form.reset();
    }
}

TEST_F(ChirpFormTest, ClosingSavesTheFrequency) {
    CreateAndShow();
    TypeFrequency("5000");
    PressEnter();
    form->close();
    EXPECT_FALSE(form->Ring().IsOpen());
    windows.reset();
    form.reset();

    // A new form over the same folders reads back the frequency the closed one saved.
    Create(Options());
    EXPECT_EQ(Control<QLineEdit>("FreqBox")->text(), "5000");
    EXPECT_EQ(form->Processor().GetRxFrequency(), 5000.0);
}

TEST_F(ChirpFormTest, CleanRegistryAsksFirst) {
    struct Case {
        bool answer;
        bool closes;
    };
    // Declining keeps the window open and saving enabled. Accepting closes the window and turns
    // saving off, so the close below cannot write `Rx Freq` back.
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        WriteSettings(dir, "\"Rx Freq\"=hex:00,00,00,00,00,80,bb,40\n");
        CreateAndShow();
        dialogs->answer = c.answer;
        dialogs->questions.clear();
        Control<QAction>("CleanRegistry1")->trigger();
        EXPECT_EQ(dialogs->questions.size(), 1);
        EXPECT_EQ(form->isVisible(), !c.closes) << c.answer;
        EXPECT_EQ(form->IsConfigSaveEnabled(), !c.closes) << c.answer;
        form->close();
        windows.reset();
        form.reset();
        EXPECT_EQ(std::filesystem::exists(dir.File("user/settings.reg")) &&
                      ReadText(dir.File("user/settings.reg")).find("Rx Freq") != std::string::npos,
                  !c.closes)
            << c.answer;
    }
}

TEST_F(ChirpFormTest, MenusShowTheirWindows) {
    CreateAndShow();
    const std::pair<const char*, QWidget*> cases[] = {
        {"Timingsource1", &windows->config},
        {"SounderPeriods1", &windows->periods},
        {"Parameters1", &windows->params},
        {"Statistics1", &windows->stats},
        {"Waterfall1", &windows->wf},
        {"DetectLog1", &detect},
        {"N1", &about},
    };
    for (const auto& [item, window] : cases) {
        EXPECT_FALSE(window->isVisible()) << item;
        Control<QAction>(item)->trigger();
        EXPECT_TRUE(window->isVisible()) << item;
    }
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_TRUE(form->isVisible());
    // Exit hides the window and closes capture.
    Control<QAction>("Exit1")->trigger();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Ring().IsOpen());
}

TEST_F(ChirpFormTest, HelpOpensTheContentsOrSaysWhyNot) {
    CreateAndShow();
    Control<QAction>("Contents1")->trigger();
    ASSERT_EQ(dialogs->helpPages.size(), 1);
    EXPECT_EQ(dialogs->helpPages[0],
              QUrl::fromLocalFile(QString::fromStdString(dir.File("help/index.html"))));
    EXPECT_TRUE(dialogs->messages.empty());

    // With `helpOpens` cleared, the recorded boxes fail to open the page, and the form reports the
    // path instead.
    dialogs->helpOpens = false;
    Control<QAction>("Contents1")->trigger();
    EXPECT_EQ(dialogs->messages, QStringList{QString::fromStdString("Cannot show the help file " +
                                                                    dir.File("help/index.html"))});
}

// What a user meets: the clock's ranges, the meter, the debug read-outs hidden, and the
// keyboard's way round the controls.
TEST_F(ChirpFormTest, OffersTheClocksRangesAndItsTabOrder) {
    Create(Options());
    EXPECT_EQ(form->windowTitle(), "Orvane");
    EXPECT_EQ(Control<QSpinBox>("HourBox")->maximum(), 23);
    EXPECT_EQ(Control<QSpinBox>("MinBox")->maximum(), 59);
    EXPECT_EQ(Control<QSpinBox>("SecBox")->maximum(), 59);
    // The form is never shown here, so no buffer has moved the meter from its value of 32.
    EXPECT_EQ(Control<QProgressBar>("SMeter")->value(), 32);
    EXPECT_EQ(Control<QProgressBar>("SMeter")->maximum(), 64);
    EXPECT_TRUE(Control<QGroupBox>("DebugGroup")->isHidden());
    EXPECT_TRUE(Control<QLabel>("EdgesLabel")->isHidden());

    QList<QWidget*> tabOrder;
    // Follows the focus chain from `MinBox` until four tab stops are found. The expected list
    // shows that the chain wraps back to `HourBox` after `FreqBox`.
    for (QWidget* w = Control<QSpinBox>("MinBox"); tabOrder.size() < 4; w = w->nextInFocusChain()) {
        // A spin box's own line edit is part of the spin box.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(form.get()) &&
            qobject_cast<QAbstractSpinBox*>(w->parentWidget()) == nullptr) {
            tabOrder << w;
        }
    }
    EXPECT_EQ(tabOrder,
              (QList<QWidget*>{Control<QSpinBox>("MinBox"), Control<QSpinBox>("SecBox"),
                               Control<QLineEdit>("FreqBox"), Control<QSpinBox>("HourBox")}));
}

std::vector<std::int16_t> Synthesize(const std::string& scenarioText) {
    std::string error;
    // When parsing fails, the test fails but goes on with a default scenario.
    const std::optional<Scenario> scenario = ParseScenario(scenarioText, error);
    EXPECT_TRUE(scenario) << error;
    Synthesizer synthesizer(scenario.value_or(Scenario{}));
    // Sized for the frames the scenario calls for, then shrunk to the number `Generate` actually
    // wrote.
    std::vector<std::int16_t> frames(2 * synthesizer.FrameCount());
    frames.resize(2 * synthesizer.Generate(frames));
    return frames;
}

// With the settings as written: a synthesized recording of pulses that lock the clock and one
// chirp, fed to the window buffer by buffer as the sound card would.
void ChirpFormTest::ReplayOneChirp() {
    ChirpFormOptions options = Options();
    // With `trustPulses` set, the pulses are what lock the timing in this replay.
    options.trustPulses = true;
    Create(std::move(options));
    form->show();
    // The sounder line matches the single entry the fixture writes to Sounders.txt.
    DeliverInBuffers(
        Synthesize("duration 40\ntiming pps 0.5\nnoise 0.005\nsounder 300 35 amplitude=0.3\n"));
}

TEST_F(ChirpFormTest, PulsesLockTheClockAndAChirpIsLogged) {
    WriteSettings(dir, "\"Time Ref\"=dword:00000001\n");
    ReplayOneChirp();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Receive frequency now 0.000 kHz");
    EXPECT_EQ(lines[1], "Warning: Timing out of lock!");
    EXPECT_EQ(lines[2], "Timing now locked");
    // The sweep started 35 s after midnight; one sweep matches nothing, so the line ends after
    // the level.
    ASSERT_EQ(lines[3].size(), 26u) << lines[3];
    EXPECT_NEAR(std::stod(lines[3].substr(10, 10)), 35.0, 0.0005) << lines[3];
    EXPECT_TRUE(Control<QLabel>("LockLabel")->isEnabled());
    EXPECT_EQ(Caption("GPSValLbl"), "GPS Invalid");
    EXPECT_EQ(Control<QSpinBox>("SecBox")->value(), 39);
    EXPECT_TRUE(dialogs->messages.empty());
}

// With publishing on in the settings, each detection and the station's state go to the
// broker, and the status bar says how it goes; the detect log is as without.
TEST_F(ChirpFormTest, PublishesDetectionsAndStatusWhenTheSettingsSaySo) {
    orvane::testing::TestBroker broker(ORVANE_NETWORK_DATA);
    // The station publishes as G4XYZ, and a separate collector account listens on a shared
    // subscription covering every station and topic.
    ASSERT_TRUE(broker.AddUser("G4XYZ", "pw") && broker.AddUser("collector", "pwc") &&
                broker.Start())
        << broker.Error();
    network::BrokerSettings reader;
    reader.url = broker.Url();
    reader.user = "collector";
    reader.password = "pwc";
    reader.caFile = broker.CaFile();
    orvane::testing::MqttListener listener(reader, "$share/c/orvane/v1/+/+");
    ASSERT_TRUE(listener.WaitSubscribed()) << listener.Error();
    std::filesystem::create_directories(dir.File("user"));
    // Written directly so that it can carry the Network section that `WriteSettings` does not
    // write.
    dir.Write("user/settings.reg",
              "Orvane Registry Version 1.00\n\n[\\Software\\Veltrand\\Orvane\\1.0]\n"
              "\"Station Name\"=\"G4XYZ\"\n\"Time Ref\"=dword:00000001\n\n"
              "[\\Software\\Veltrand\\Orvane\\1.0\\Network]\n\"Publish\"=dword:00000001\n"
              "\"Broker URL\"=\"" +
                  broker.Url() +
                  "\"\n\"Password\"=\"pw\"\n"
                  "\"CA File\"=\"" +
                  broker.CaFile() + "\"\n; End\n");
    ReplayOneChirp();
    ASSERT_EQ(Lines().size(), 4u);
    // A status for the minute the clock started in, and the detection.
    ASSERT_TRUE(listener.WaitHeard(2, std::chrono::seconds(20)));
    const auto heard = listener.Heard();
    EXPECT_EQ(heard[0].first, "orvane/v1/G4XYZ/status");
    EXPECT_EQ(heard[1].first, "orvane/v1/G4XYZ/detection");
    EXPECT_EQ(nlohmann::json::parse(heard[1].second)["line"], Lines()[3]);
    const QDeadlineTimer deadline(5000);
    auto* label = form->findChild<QStatusBar*>()->findChild<QLabel*>();
    // The status bar takes a moment to catch up with delivery, so the label is polled for up to 5
    // s.
    while (label->text() != "Network: all delivered" && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    EXPECT_EQ(label->text(), "Network: all delivered");
}

// A synthesized recording replayed through the sound card's path, at the pace the window takes
// the buffers back. Shorter than the ring, so that the replay never finds all buffers back at
// once, which the ring would take for lost audio.
TEST_F(ChirpFormTest, ReplayedRecordingEndsTheRun) {
    SoundFileWriter writer;
    const std::string path = dir.File("recording.wav");
    // At 11025 frames a second, 3 s is 33075 frames, which gives 32 full buffers of 1024 and a
    // short one of 307.
    const std::vector<std::int16_t> recording = Synthesize("duration 3\nnoise 0.01\n");
    ASSERT_TRUE(writer.Open(path)) << writer.Error();
    ASSERT_TRUE(writer.WriteFrames(recording.data(), static_cast<long>(recording.size() / 2)));
    ASSERT_TRUE(writer.Close()) << writer.Error();

    // A GPS-timed station: the replay never opens its port, and must not forget it.
    WriteSettings(dir, "\"Time Ref\"=dword:00000001\n\"GPS Port\"=\"/dev/ttyUSB7\"\n");
    ChirpFormOptions options = Options();
    // This device reads the WAV file and delivers the next buffer as soon as the window returns
    // one.
    options.makeDevice = [path] {
        return std::make_unique<platform::ReplayDevice>(path,
                                                        platform::ReplayPace::AsFastAsReturned());
    };
    options.trustPulses = true;  // as the program replays
    // `quitAtEnd` closes the window when the file runs out, and the loop below waits for that.
    options.quitAtEnd = true;
    Create(std::move(options));
    form->show();
    // A safety net against a replay that never ends, not a measurement.
    const QDeadlineTimer deadline(60000);
    while (form->isVisible() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    ASSERT_FALSE(form->isVisible()) << "the recording did not end";

    EXPECT_EQ(Lines(), (std::vector<std::string>{"Receive frequency now 0.000 kHz",
                                                 "Warning: Timing out of lock!"}));
    // Every buffer was processed, the short last one included.
    const size_t buffers = (recording.size() / 2 + 1023) / 1024;
    EXPECT_EQ(form->Ring().GetNextSlot(), static_cast<int>(buffers));
    EXPECT_FALSE(form->Ring().IsOpen());
    EXPECT_TRUE(dialogs->messages.empty());
    // The replay never opens the GPS port, yet closing must still save it as it was.
    EXPECT_NE(ReadText(dir.File("user/settings.reg")).find("\"GPS Port\"=\"/dev/ttyUSB7\""),
              std::string::npos);
}

}  // namespace
}  // namespace orvane
