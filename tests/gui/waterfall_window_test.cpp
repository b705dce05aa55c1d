/*
 * Tests the waterfall window on its own: starting it, feeding it samples, reading the pixel under
 * the pointer, showing it on screen and saving its picture. Each test builds a window over a fresh
 * processor, with message boxes and file dialogs recorded by RecordedDialogs. Start asserts that a
 * start with period 300 succeeded without a message. FeedSweep feeds entries from the recorder's
 * window start, with a strong entry at the chirptime. Pictures are compared after conversion to
 * RGB32, so format differences between the recorder's image, a screen grab and a file read back do
 * not count.
 */
#include "gui/waterfall_window.h"

#include <gtest/gtest.h>
#include <QtTest/QTest>

#include <QAction>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "dsp/signal_processor.h"
#include "gui/waterfall_view.h"
#include "tests/support/offscreen_application.h"
#include "tests/support/recorded_dialogs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/waterfall_pictures.h"

namespace orvane {
namespace {

using testing::FeedEntries;
using testing::FeedInBlocks;
using testing::ReadText;
using testing::RecordedDialogs;
using testing::TempDir;

// One application object for the whole test program.
const auto* const kOffscreenApplication =
    ::testing::AddGlobalTestEnvironment(new testing::OffscreenApplication);

// Every test starts at 12.5 s, which the title shows as 12.500 and the chirptime label as
// 12.50000.
constexpr double kChirptime = 12500;  // ms

QImage Rgb(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

class WFFormTest : public ::testing::Test {
  protected:
    std::unique_ptr<TWFForm> NewForm() { return std::make_unique<TWFForm>(processor, dialogs); }

    void Start(TWFForm& form, int range, bool fine) {
        ASSERT_TRUE(form.StartWaterfall(kChirptime, 300, range, fine));
        ASSERT_TRUE(dialogs->messages.isEmpty());
    }

    // One whole sweep, strong at the chirptime only: black at delay 0, white elsewhere.
    static void FeedSweep(TWFForm& form) {
        const WaterfallRecorder& recorder = form.Recorder();
        FeedInBlocks(FeedEntries(recorder.GetWindowStart(), 4 * recorder.GetSweepLength() + 20,
                                 {kChirptime}),
                     [&form](std::span<const PowerSample> block) { form.AddSamples(block); });
    }

    template <typename T>
    static T* Control(QWidget& form, const char* name) {
        T* control = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    static QString Text(QWidget& form, const char* name) {
        return Control<QLabel>(form, name)->text();
    }
    static const QImage& Picture(const TWFForm& form) {
        return form.Recorder().GetPicture().GetImage();
    }

    DetectQueue queue;
    SignalProcessor processor{queue};
    std::shared_ptr<RecordedDialogs> dialogs = std::make_shared<RecordedDialogs>();
};

// It can be minimised but not maximised, and closing it leaves the program running. Started,
// it names its sounder and sizes itself to the picture, the status panel under it; each
// caption shows whole, before its value.
TEST_F(WFFormTest, ShowsItsLabelsAndSizesItselfToThePicture) {
    const auto form = NewForm();
    EXPECT_FALSE(form->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(Control<QMenu>(*form, "FileItem")
                    ->actions()
                    .contains(Control<QAction>(*form, "SaveAsItem")));

    Start(*form, 150, false);
    form->show();
    EXPECT_EQ(form->windowTitle(), "Orvane - Waterfall: 300/12.500");
    EXPECT_EQ(Text(*form, "CTLbl"), "12.50000");
    EXPECT_EQ(Text(*form, "PerLbl"), "300");
    const QSize picture = Picture(*form).size();
    // The picture is as wide as the period, 300 here.
    ASSERT_EQ(picture.width(), 300);
    EXPECT_EQ(Control<WaterfallImage>(*form, "Waterfall")->geometry(), QRect(QPoint(), picture));
    const QFrame* panel = Control<QFrame>(*form, "StatusPanel");
    EXPECT_EQ(panel->geometry(), QRect(0, picture.height(), 300, panel->height()));
    EXPECT_EQ(form->centralWidget()->size(), QSize(300, picture.height() + panel->height()));
    // Equal minimum and maximum sizes keep the window from being resized.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());  // a fixed border
    testing::ExpectContentsFit(*form);
    // Each value label must begin to the right of its caption's right edge, so no caption is
    // overlapped.
    const std::pair<const char*, const char*> pairs[] = {{"DelayLbl", "TimeLbl"},
                                                         {"LevCapLbl", "LevLbl"},
                                                         {"CTCapLbl", "CTLbl"},
                                                         {"PerCapLbl", "PerLbl"}};
    for (const auto& [caption, value] : pairs) {
        SCOPED_TRACE(caption);
        EXPECT_GT(Control<QLabel>(*form, value)->x(),
                  Control<QLabel>(*form, caption)->geometry().right());
    }
}

TEST_F(WFFormTest, PointerReadsDelayAndLevelOfThePixelUnderIt) {
    enum Column { DataStart, DelayAxis };
    struct Case {
        const char* what;
        bool fine;
        Column column;
        int row;
        const char* delay;
        const char* level;
    };
    // Range 100: 110 rows at 1 ms per pixel (delay 0 in row 99), 410 at 0.25 ms (row 399).
    const Case cases[] = {
        {"black pixel at delay 0", false, DataStart, 99, "0", "63.75"},
        {"white pixel", false, DataStart, 50, "49", "0.00"},
        {"earliest sample", false, DataStart, 109, "-10", "0.00"},
        {"time axis", false, DataStart, 110, "", ""},
        {"delay axis", false, DelayAxis, 50, "", ""},
        {"fine black pixel", true, DataStart, 399, "0", "63.75"},
        {"fine white pixel", true, DataStart, 398, "0.25", "0.00"},
        {"fine earliest sample", true, DataStart, 409, "-2.5", "0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto form = NewForm();
        Start(*form, 100, c.fine);
        FeedSweep(*form);
        form->show();
        const int first = form->Recorder().GetPicture().GetFirstColumn();
        // The DelayAxis case points one column left of the first data column, where nothing is
        // read and both labels clear.
        QTest::mouseMove(Control<WaterfallImage>(*form, "Waterfall"),
                         QPoint(c.column == DataStart ? first : first - 1, c.row));
        // Worked through: coarse row 109 is ten rows below delay 0 at 1 ms each, so -10; fine row
        // 409 is the same ten rows at 0.25 ms, so -2.5; fine row 398 is one row above delay 0, so
        // 0.25.
        EXPECT_EQ(Text(*form, "TimeLbl"), c.delay);
        EXPECT_EQ(Text(*form, "LevLbl"), c.level);
    }
}

TEST_F(WFFormTest, ScreenShowsEachSweepAsItIsDrawn) {
    const auto form = NewForm();
    Start(*form, 100, false);
    form->show();
    // The grab is meaningful only once the window has been exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* waterfall = Control<WaterfallImage>(*form, "Waterfall");
    const auto onScreen = [&] {
        // Pending repaints run first, so the grab shows what has been drawn so far.
        QCoreApplication::processEvents();
        const QPoint at = waterfall->mapTo(form.get(), QPoint());
        return Rgb(
            form->screen()
                ->grabWindow(form->winId(), at.x(), at.y(), waterfall->width(), waterfall->height())
                .toImage());
    };
    const QImage before = onScreen();
    // Before any samples, the screen matches the empty picture.
    EXPECT_EQ(before, Rgb(Picture(*form)));

    FeedSweep(*form);
    const int first = form->Recorder().GetPicture().GetFirstColumn();
    ASSERT_EQ(Picture(*form).pixel(first, 99), qRgb(0, 0, 0));
    const QImage after = onScreen();
    // The sweep changes what is on screen, and the screen then matches the recorder's picture.
    EXPECT_NE(after, before);
    EXPECT_EQ(after, Rgb(Picture(*form)));
}

TEST_F(WFFormTest, SaveAsWritesTheWholePictureAsBitmapOrPng) {
    struct Case {
        const char* name;
        const char* magic;
    };
    // The format follows the last suffix, in either case: ".PNG" writes PNG, while
    // "waterfall.png.bmp" writes a bitmap. BMP files start with "BM" and PNG files with the PNG
    // signature.
    const Case cases[] = {
        {"waterfall.bmp", "BM"},
        {"waterfall.PNG", "\x89PNG"},
        {"waterfall.png.bmp", "BM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // An existing file at the path shows that the save replaces it.
        const std::string path = dir.Write(c.name, "an older file, to be replaced");
        const auto form = NewForm();
        Start(*form, 100, false);
        FeedSweep(*form);
        // The queued answer is what the recorded save dialog returns as the chosen path.
        dialogs->answers.push_back(QString::fromStdString(path));
        Control<QAction>(*form, "SaveAsItem")->trigger();

        EXPECT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join('\n').toStdString();
        EXPECT_EQ(dialogs->fileDialog.objectName, "SaveDlg");
        EXPECT_EQ(dialogs->fileDialog.filters, QStringList{"Bitmap Files (*.bmp)"});
        EXPECT_EQ(dialogs->fileDialog.suffix, "bmp");
        EXPECT_EQ(dialogs->fileDialog.mode, QFileDialog::AcceptSave);
        EXPECT_TRUE(dialogs->fileDialog.confirmsOverwrite);

        const std::string bytes = ReadText(path);
        ASSERT_TRUE(bytes.starts_with(c.magic));
        if (bytes.starts_with("BM")) {
            ASSERT_GT(bytes.size(), 30u);
            // The BMP info header keeps bits per pixel as a little-endian 16-bit value at bytes 28
            // and 29; 24 means three bytes per pixel with no alpha.
            const auto bitsPerPixel =
                static_cast<std::uint8_t>(bytes[28]) | static_cast<std::uint8_t>(bytes[29]) << 8;
            EXPECT_EQ(bitsPerPixel, 24);
        }
        const QImage saved(QString::fromStdString(path));
        ASSERT_FALSE(saved.isNull());
        EXPECT_EQ(Rgb(saved), Rgb(Picture(*form)));
        const int first = form->Recorder().GetPicture().GetFirstColumn();
        // The saved file keeps the black pixel at delay 0 and the white one just above it.
        EXPECT_EQ(saved.pixel(first, 99), qRgb(0, 0, 0));
        EXPECT_EQ(saved.pixel(first, 98), qRgb(255, 255, 255));
    }
}

TEST_F(WFFormTest, CancelledSaveWritesNothingAndAFailedOneIsReported) {
    TempDir dir;
    const auto form = NewForm();
    Start(*form, 150, false);
    // An empty answer is the cancelled dialog's result; nothing may appear in the directory.
    dialogs->answers.push_back(QString());
    Control<QAction>(*form, "SaveAsItem")->trigger();
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("")));
    EXPECT_TRUE(dialogs->messages.isEmpty());

    // The parent directory does not exist, so the write fails, and the report carries the path and
    // the system's error text.
    const std::string path = dir.File("missing/waterfall.bmp");
    dialogs->answers.push_back(QString::fromStdString(path));
    Control<QAction>(*form, "SaveAsItem")->trigger();
    EXPECT_EQ(dialogs->messages, QStringList{QString::fromStdString(
                                     "Cannot save \"" + path + "\": No such file or directory")});
}

TEST_F(WFFormTest, PictureThatCannotBeMadeIsReportedAndLeavesTheWindowUnstarted) {
    const auto form = NewForm();
    // A range of -1 is refused; the window keeps its bare title and an empty chirptime label.
    EXPECT_FALSE(form->StartWaterfall(kChirptime, 300, -1, false));
    EXPECT_EQ(dialogs->messages, QStringList{"Error setting up bitmap"});
    EXPECT_EQ(form->windowTitle(), "Orvane - Waterfall");
    EXPECT_EQ(Text(*form, "CTLbl"), "");
    // Samples sent to an unstarted window are ignored, and its picture stays null.
    form->AddSamples(FeedEntries(12490, 1000));  // ignored, not started
    EXPECT_TRUE(Picture(*form).isNull());
}

}  // namespace
}  // namespace orvane
