// The windows at work on a station: a synthesized recording replayed through the capture path
// (the wave input's driver thread, the capture ring, the main window's buffer handling), with
// a waterfall opened from its dialog as a user would, and the statistics window saving its
// table at the end.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gui/about_box.h"
#include "gui/detect_log_window.h"
#include "gui/main_window.h"
#include "gui/overload_dialog.h"
#include "gui/sounder_periods_dialog.h"
#include "gui/station_parameters_dialog.h"
#include "gui/statistics_window.h"
#include "gui/timing_source_dialog.h"
#include "gui/waterfall_dialog.h"
#include "gui/waterfall_window.h"
#include "platform/sound_file.h"
#include "platform/wave_in_replay.h"
#include "tests/support/dialog_test.h"
#include "tests/support/offscreen_application.h"
#include "tests/support/recorded_dialogs.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_dir.h"
#include "tools/synth/scenario.h"
#include "tools/synth/synthesizer.h"

namespace orvane {
namespace {

using testing::Control;
using testing::TempDir;

const auto* const kOffscreenApplication =
    ::testing::AddGlobalTestEnvironment(new testing::OffscreenApplication);

// Three sounders at 300 s over 22 minutes around noon, on 5000 kHz.
constexpr const char* kScenario =
    "start 11:58:00\nduration 1320\nrx-frequency 5000\ntiming pps 0.7\nnoise 0.02\n"
    "sounder 300 78 amplitude=0.3 delay=4.2\n"
    "sounder 300 235 amplitude=0.1 delay=11.6\n"
    "sounder 300 245 amplitude=0.12 delay=21.5\n";

std::string WriteRecording(const TempDir& dir) {
    std::string error;
    const std::optional<Scenario> scenario = ParseScenario(kScenario, error);
    EXPECT_TRUE(scenario) << error;
    Synthesizer synthesizer(scenario.value_or(Scenario{}));
    const std::string path = dir.File("station.wav");
    SoundFileWriter writer;
    EXPECT_TRUE(writer.Open(path)) << writer.Error();
    std::vector<std::int16_t> block(2 * 65536);
    while (const size_t frames = synthesizer.Generate(block)) {
        EXPECT_TRUE(writer.WriteFrames(block.data(), static_cast<long>(frames)));
    }
    EXPECT_TRUE(writer.Close()) << writer.Error();
    return path;
}

class StationWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        recording = WriteRecording(dir);
        // Timed by the recording's pulses, which a replay takes as coming with a GPS fix.
        testing::WriteSettings(dir, "\"Time Ref\"=dword:00000001\n");
        ChirpFormOptions options;
        options.folders = {dir.File("user"), dir.File("machine")};
        options.dialogs = boxes;
        options.sounderFiles = {dir.Write("Sounders.txt",
                                          "300 78 0 0 Inskip UK\n"
                                          "300 235 0 0 Cyprus\n"
                                          "300 245 0 0 Cyprus\n")};
        options.trustPulses = true;
        options.startSecond = 11 * 3600 + 58 * 60;
        options.quitAtEnd = true;
        // Faster than real time, never faster than the window takes the buffers back.
        options.makeDevice = [this] {
            return std::make_unique<platform::ReplayDevice>(recording,
                                                            platform::ReplayPace::RealTime(100));
        };
        form = std::make_unique<TChirpForm>(std::move(options));
        config = std::make_unique<TConfigDlg>(
            form->Processor(), form->GPS(), [](bool) {}, boxes);
        stats = std::make_unique<TStatsForm>(form->Stats(), form->Data(), form->Processor(), boxes);
        wfDlg = std::make_unique<TWFDlg>(form->Processor(), boxes);
        periods = std::make_unique<TPeriodDlg>(form->Data(), boxes);
        params = std::make_unique<TParamForm>(form->Data(), form->Processor());
        form->AttachWindows({config.get(), stats.get(), &detect, wfDlg.get(), periods.get(),
                             params.get(), &about, &slow});
    }
    void TearDown() override {
        wfDlg.reset();
        form.reset();
    }

    void Trigger(QWidget& window, const char* action) {
        Control<QAction>(window, action)->trigger();
    }

    // Waits for the recording's end, which closes the main window.
    void RunToTheEnd() {
        const QDeadlineTimer deadline(300000);  // a safety net, not a measurement
        while (form->isVisible() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
        ASSERT_FALSE(form->isVisible()) << "the recording did not end";
    }

    TempDir dir;
    std::string recording;
    std::shared_ptr<testing::RecordedDialogs> boxes = std::make_shared<testing::RecordedDialogs>();
    TDetectForm detect;
    TAboutForm about;
    TSlowDlg slow;
    std::unique_ptr<TChirpForm> form;
    std::unique_ptr<TConfigDlg> config;
    std::unique_ptr<TStatsForm> stats;
    std::unique_ptr<TWFDlg> wfDlg;
    std::unique_ptr<TPeriodDlg> periods;
    std::unique_ptr<TParamForm> params;
};

TEST_F(StationWindows, WaterfallShowsTheSounderAtItsDelayAndStatisticsListEverySounder) {
    form->show();
    // The receive frequency, typed into its box.
    auto* freqBox = Control<QLineEdit>(*form, "FreqBox");
    freqBox->selectAll();
    QTest::keyClicks(freqBox, QStringLiteral("5000"));
    QTest::keyClick(freqBox, Qt::Key_Return);
    // Window > Waterfall..., a waterfall on Inskip (78 s into each 300 s), 50 ms, 0.25 ms/pixel.
    Trigger(*form, "Waterfall1");
    ASSERT_TRUE(wfDlg->isVisible());
    for (const auto& [name, text] :
         {std::pair{"CTBox", "78"}, std::pair{"PeriodBox", "300"}, std::pair{"RangeBox", "50"}}) {
        auto* box = Control<QLineEdit>(*wfDlg, name);
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(text));
    }
    QTest::mouseClick(Control<QWidget>(*wfDlg, "FineBtn"), Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseClick(Control<QPushButton>(*wfDlg, "NewOKBtn"), Qt::LeftButton);
    ASSERT_EQ(wfDlg->Waterfalls().size(), 1u);
    TWFForm& waterfall = *wfDlg->Waterfalls().front();

    RunToTheEnd();
    ASSERT_TRUE(boxes->messages.empty()) << boxes->messages.front().toStdString();
    EXPECT_EQ(form->Ring().GetOverrunCount(), 0);

    // File > Save As... in the waterfall, read back: each of the sweeps heard while locked is
    // a dark pixel at 4.2 ms in its column, and nothing else in that column is as dark.
    const QString picturePath = QString::fromStdString(dir.File("inskip.bmp"));
    boxes->answers.push_back(picturePath);
    Trigger(waterfall, "SaveAsItem");
    const QImage picture(picturePath);
    ASSERT_FALSE(picture.isNull());
    const WaterfallRecorder& recorder = waterfall.Recorder();
    int traced = 0;
    for (int x = 0; x < picture.width(); ++x) {
        int darkest = -1;
        int darkestGrey = 256;
        for (int y = 0; y < picture.height(); ++y) {
            if (recorder.ReadoutAt(x, y).Delay.empty()) {
                continue;
            }
            const int grey = qGray(picture.pixel(x, y));
            if (grey < darkestGrey) {
                darkestGrey = grey;
                darkest = y;
            }
        }
        if (darkest < 0 || darkestGrey > 64) {
            continue;
        }
        ++traced;
        EXPECT_NEAR(std::stod(recorder.ReadoutAt(x, darkest).Delay), 4.2, 0.25) << "column " << x;
    }
    EXPECT_GE(traced, 3);

    // Window > Statistics, File > Save As...: a row for each sounder with its period, its
    // chirptime plus path delay, and every sweep heard: in the 22 minutes from 11:58:00 the
    // sweeps starting at 78 s into each period are heard from 12:02:08 on (4), the others from
    // 11:59:45 on (5).
    Trigger(*form, "Statistics1");
    EXPECT_TRUE(stats->isVisible());
    const std::string tablePath = dir.File("statistics.txt");
    boxes->answers.push_back(QString::fromStdString(tablePath));
    Trigger(*stats, "SaveAsItem");
    struct Row {
        int period;
        double chirptime;
        int count;
    };
    std::vector<Row> rows;
    std::istringstream table(testing::ReadText(tablePath));
    for (std::string line; std::getline(table, line);) {
        std::istringstream in(line);
        Row row{};
        std::string first;
        std::string last;
        if (in >> row.period >> row.chirptime >> first >> last >> row.count) {
            rows.push_back(row);
        }
    }
    const Row expected[] = {{300, 78.0042, 4}, {300, 235.0116, 5}, {300, 245.0215, 5}};
    ASSERT_EQ(rows.size(), std::size(expected));
    for (const Row& want : expected) {
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& row) {
            return row.period == want.period && std::fabs(row.chirptime - want.chirptime) < 0.001;
        });
        ASSERT_NE(found, rows.end()) << want.chirptime;
        EXPECT_EQ(found->count, want.count) << want.chirptime;
    }
    EXPECT_TRUE(boxes->messages.empty());
}

}  // namespace
}  // namespace orvane
