/*
 * Tests the waterfall dialog. The dialog checks typed chirptime, period, range and resolution,
 * makes a waterfall window for each accepted set and lists it as a period/chirptime entry. It also
 * feeds every listed window with power samples. A dialog subclass lets a test replace the window
 * factory, and UnstartableForm makes the picture set-up fail. The application's error reporter is
 * redirected into a list, so number-parsing errors are kept apart from the message boxes that
 * RecordedDialogs records. Helpers type as a user would, click or double-click entries at their
 * on-screen rectangles, and feed one sweep through the dialog.
 */
#include "gui/waterfall_dialog.h"

#include <gtest/gtest.h>
#include <QtTest/QTest>

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "dsp/signal_processor.h"
#include "gui/error_display.h"
#include "gui/waterfall_window.h"
#include "tests/support/recorded_dialogs.h"
#include "tests/support/waterfall_pictures.h"

namespace orvane {
namespace {

using testing::FeedEntries;
using testing::FeedInBlocks;
using testing::RecordedDialogs;

// Stands other windows in for the ones the dialog makes, when told to.
class ScriptedDlg : public TWFDlg {
  public:
    using TWFDlg::TWFDlg;
    // When empty, NewWaterfallForm falls back to the dialog's own factory; a test may also make it
    // throw.
    std::function<std::unique_ptr<TWFForm>()> makeForm;

  protected:
    // The single point where the dialog obtains a window, so a test can substitute a failing one
    // or observe the one made.
    std::unique_ptr<TWFForm> NewWaterfallForm() override {
        return makeForm ? makeForm() : TWFDlg::NewWaterfallForm();
    }
};

// A window whose picture cannot be made, whatever it is asked for.
class UnstartableForm : public TWFForm {
  public:
    using TWFForm::TWFForm;
    // Always passes a range of -1, which the window's own start refuses with "Error setting up
    // bitmap", so every start fails whatever the dialog asks.
    bool StartWaterfall(double chirptime, int period, int, bool fine) override {
        return TWFForm::StartWaterfall(chirptime, period, -1, fine);
    }
};

// Text for the three boxes as typed; fine picks the 0.25 ms/pixel button, otherwise the 1 ms/pixel
// one.
struct Fields {
    const char* chirptime;
    const char* period;
    const char* range;
    bool fine = false;
};

class WFDlgTest : public ::testing::Test {
  protected:
    // Each test's application errors go into errors; TearDown installs an empty reporter again so
    // later tests report normally.
    void SetUp() override {
        app_ = static_cast<OrvaneApplication*>(QCoreApplication::instance());
        app_->SetErrorReporter([this](const QString& text) { errors << text; });
        NewDialog();
    }
    void TearDown() override { app_->SetErrorReporter({}); }

    // A dialog with no waterfalls, opened.
    void NewDialog() {
        // The previous dialog is destroyed before the new one is built, so no earlier waterfall or
        // selection carries over.
        dlg_.reset();
        dlg_ = std::make_unique<ScriptedDlg>(processor, dialogs);
        dlg_->show();
    }
    ScriptedDlg& Dlg() { return *dlg_; }

    // A missing name fails the test but still returns null, which the caller then dereferences.
    template <typename T>
    T* Control(const char* name) {
        T* control = dlg_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QLineEdit* Box(const char* name) { return Control<QLineEdit>(name); }
    QListWidget* List() { return Control<QListWidget>("WFList"); }
    QPushButton* CloseBtn() { return Control<QPushButton>("CloseBtn"); }

    // Types over each box's text and picks the resolution, as a user would.
    void Type(const Fields& fields) {
        const std::pair<const char*, const char*> boxes[] = {
            {"CTBox", fields.chirptime}, {"PeriodBox", fields.period}, {"RangeBox", fields.range}};
        for (const auto& [name, text] : boxes) {
            // Ctrl+A and Delete clear the box through key events, so each box ends up holding
            // exactly the given text.
            QTest::keyClick(Box(name), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(Box(name), Qt::Key_Delete);
            QTest::keyClicks(Box(name), QString::fromLatin1(text));
        }
        auto* button = Control<QRadioButton>(fields.fine ? "FineBtn" : "CoarseBtn");
        // Clicks 8 px from the left at half height, a point inside the radio button near its left
        // edge.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    // Types the fields and presses Enter in the range box.
    void Enter(const Fields& fields) {
        Type(fields);
        // Return in the range box reaches the default NewOKBtn, the same path as clicking it.
        QTest::keyClick(Box("RangeBox"), Qt::Key_Return);
    }
    // Opens the dialog and starts a waterfall with the OK button.
    void Create(const Fields& fields) {
        Dlg().show();
        Type(fields);
        QTest::mouseClick(Control<QPushButton>("NewOKBtn"), Qt::LeftButton);
        // These assertions end only this helper, not the calling test; they check that the dialog
        // accepted silently and hid.
        ASSERT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
        ASSERT_FALSE(Dlg().isVisible());
    }
    QStringList Entries() {
        QStringList texts;
        for (int row = 0; row < List()->count(); ++row) {
            texts << List()->item(row)->text();
        }
        return texts;
    }
    void ClickList(QPoint at) { QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, at); }
    // The entry's centre in viewport coordinates, which is where ClickList and DoubleClickList
    // deliver their events.
    QPoint EntryAt(int row) { return List()->visualItemRect(List()->item(row)).center(); }
    // What the desktop delivers for a double click; QTest's own sends the second press only.
    void DoubleClickList(QPoint at) {
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(List()->viewport(), Qt::LeftButton, {}, at);
    }
    // One sweep of waterfalls at 12.5 s, strong at their delay 0, through the dialog's feed.
    void FeedSweep() {
        // Starts 20 before the 12500 chirptime, with 12500 marked strong; FeedInBlocks splits the
        // entries into blocks, each of which is passed to FeedWaterfalls.
        FeedInBlocks(FeedEntries(12480, 4 * 420, {12500}),
                     [this](std::span<const PowerSample> block) { Dlg().FeedWaterfalls(block); });
    }
    // Columns drawn so far past the first: 1 after one sweep at period 300, 2 at period 600, as
    // the tests below expect.
    static int DrawnColumns(const TWFForm& form) {
        const WaterfallPicture& picture = form.Recorder().GetPicture();
        return picture.GetColumn() - picture.GetFirstColumn();
    }
    const QStringList& messages() const { return dialogs->messages; }

    DetectQueue queue;
    SignalProcessor processor{queue};
    std::shared_ptr<RecordedDialogs> dialogs = std::make_shared<RecordedDialogs>();
    QStringList errors;  // what the application showed

  private:
    OrvaneApplication* app_ = nullptr;
    std::unique_ptr<ScriptedDlg> dlg_;
};

// Closing it leaves the program running; Enter is OK; Close waits for a waterfall to be
// picked; Tab goes through the new waterfall's fields before the list; all of it shows.
TEST_F(WFDlgTest, HasItsControlsInTheirTabOrder) {
    EXPECT_FALSE(Dlg().testAttribute(Qt::WA_QuitOnClose));
    EXPECT_TRUE(Control<QPushButton>("NewOKBtn")->isDefault());
    EXPECT_FALSE(CloseBtn()->isEnabled());
    EXPECT_EQ(testing::TabOrder(Dlg()),
              (QStringList{"CTBox", "RangeBox", "CoarseBtn", "FineBtn", "NewOKBtn", "PeriodBox",
                           "CancelBtn", "WFList", "CloseBtn"}));
    testing::ExpectContentsFit(Dlg());
}

TEST_F(WFDlgTest, EachOpeningOffersTheDefaultsAndCancelEscapeAndCloseBoxHide) {
    struct Case {
        const char* how;
        std::function<void()> leave;
    };
    // Each case leaves with fields typed but never confirmed and an entry selected.
    const Case cases[] = {
        {"Cancel button",
         [this] { QTest::mouseClick(Control<QPushButton>("CancelBtn"), Qt::LeftButton); }},
        {"Escape key", [this] { QTest::keyClick(Box("CTBox"), Qt::Key_Escape); }},
        {"close box", [this] { Dlg().close(); }},
    };
    // One waterfall exists, so each reopening shows its entry.
    Create({"12.5", "300", "150"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Dlg().show();
        // Each opening resets the boxes: chirptime 0, range 150, period 300, coarse checked and
        // Close disabled, even after the previous pass typed 7, 600, 20 and fine.
        EXPECT_EQ(Box("CTBox")->text(), "0");
        EXPECT_EQ(Box("RangeBox")->text(), "150");
        EXPECT_EQ(Box("PeriodBox")->text(), "300");
        EXPECT_TRUE(Control<QRadioButton>("CoarseBtn")->isChecked());
        EXPECT_FALSE(CloseBtn()->isEnabled());
        EXPECT_EQ(Entries(), QStringList{"300/12.500"});

        // Typed but never confirmed, so leaving must not make a second waterfall.
        Type({"7", "600", "20", true});
        ClickList(EntryAt(0));
        EXPECT_TRUE(CloseBtn()->isEnabled());
        c.leave();
        EXPECT_FALSE(Dlg().isVisible());
        EXPECT_EQ(Entries(), QStringList{"300/12.500"});
        // The window made by Create stays visible however the dialog is left.
        EXPECT_TRUE(Dlg().Waterfalls().front()->isVisible());
    }
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(WFDlgTest, RefusesWithTheFirstFailedCheckAndStaysOpenWithTheFieldsAsTyped) {
    struct Case {
        Fields fields;
        const char* refusal;  // nullptr: a waterfall starts
        const char* entry;
    };
    const char* const kRangeLow = "Range cannot be less than 10 ms!";
    const char* const kFineHigh = "Range cannot exceed 100 ms in 0.25 ms/pixel mode!";
    const char* const kCoarseHigh = "Range cannot exceed 400 ms in 1 ms/pixel mode!";
    const char* const kPeriod = "Period must be greater than zero!";
    const char* const kChirptime = "Chirptime must be positive and less than Period!";
    // Limits traced by the cases: range 9 is refused, 10 accepted. Fine allows up to 100 and
    // coarse up to 400. Period must be above 0. Chirptime must lie from 0 up to below the period:
    // 300 against period 300 is refused, while 299.9995 is accepted and listed as 300.000 after
    // rounding to three decimals. Range is checked before period, and period before chirptime.
    const Case cases[] = {
        {{"0", "300", "9"}, kRangeLow, nullptr},
        {{"0", "300", "9", true}, kRangeLow, nullptr},
        {{"0", "300", "10"}, nullptr, "300/0.000"},
        {{"0", "300", "100", true}, nullptr, "300/0.000"},
        {{"0", "300", "101", true}, kFineHigh, nullptr},
        {{"0", "300", "401", true}, kFineHigh, nullptr},
        {{"0", "300", "400"}, nullptr, "300/0.000"},
        {{"0", "300", "401"}, kCoarseHigh, nullptr},
        {{"0", "0", "150"}, kPeriod, nullptr},
        {{"0", "-300", "150"}, kPeriod, nullptr},
        {{"300", "300", "150"}, kChirptime, nullptr},
        {{"-0.001", "300", "150"}, kChirptime, nullptr},
        {{"299.9995", "300", "150"}, nullptr, "300/300.000"},
        {{"12.5", "300", "150"}, nullptr, "300/12.500"},
        {{"1234.5678", "1800", "150", true}, kFineHigh, nullptr},
        {{"1234.5678", "1800", "100", true}, nullptr, "1800/1234.568"},
        // The range is checked first, then the period.
        {{"0", "0", "5"}, kRangeLow, nullptr},
        {{"-1", "0", "5"}, kRangeLow, nullptr},
        {{"-1", "0", "150"}, kPeriod, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.fields.chirptime << " s, period " << c.fields.period << ", range "
                     << c.fields.range << (c.fields.fine ? " fine" : ""));
        // A fresh dialog per case keeps an earlier waterfall out of Entries.
        NewDialog();
        dialogs->messages.clear();
        Enter(c.fields);
        // Every text here parses, so only the dialog's own checks may speak; the application's
        // reporter must stay silent.
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        if (c.refusal != nullptr) {
            EXPECT_EQ(messages(), QStringList{c.refusal});
            EXPECT_TRUE(Dlg().isVisible());
            // A refused entry leaves every box and the resolution exactly as typed.
            EXPECT_EQ(Box("CTBox")->text(), c.fields.chirptime);
            EXPECT_EQ(Box("PeriodBox")->text(), c.fields.period);
            EXPECT_EQ(Box("RangeBox")->text(), c.fields.range);
            EXPECT_EQ(Control<QRadioButton>("FineBtn")->isChecked(), c.fields.fine);
            EXPECT_TRUE(Entries().isEmpty());
        } else {
            EXPECT_TRUE(messages().isEmpty());
            EXPECT_FALSE(Dlg().isVisible());
            ASSERT_EQ(Entries(), QStringList{c.entry});
            const TWFForm& form = *Dlg().Waterfalls().front();
            EXPECT_TRUE(form.isVisible());
            EXPECT_EQ(form.Recorder().GetPeriod(), std::stoi(c.fields.period));
            EXPECT_EQ(form.Recorder().GetRange(), std::stoi(c.fields.range));
            EXPECT_EQ(form.Recorder().IsFineResolution(), c.fields.fine);
            // The recorder keeps the chirptime in ms, e.g. 12.5 typed becomes 12500.
            EXPECT_DOUBLE_EQ(form.Recorder().GetChirptime(), std::stod(c.fields.chirptime) * 1000);
        }
    }
}

TEST_F(WFDlgTest, TextThatIsNoNumberIsShownByTheApplicationInTheOrderTheBoxesAreRead) {
    struct Case {
        Fields fields;
        const char* error;
    };
    // Only the first unparsable box is reported, so the boxes are read chirptime, period, range:
    // "abc" is reported, not "x". A comma is not taken as a decimal point. With "300.0" the period
    // error wins over range 5, which the range check would refuse, so parsing comes before any
    // range check.
    const Case cases[] = {
        {{"abc", "x", "y"}, "'abc' is not a valid floating point value"},
        {{"12,5", "300", "150"}, "'12,5' is not a valid floating point value"},
        {{"", "300", "150"}, "'' is not a valid floating point value"},
        {{"12.5", "300.0", "5"}, "'300.0' is not a valid integer value"},
        {{"12.5", "300", "1e2"}, "'1e2' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        NewDialog();
        errors.clear();
        Enter(c.fields);
        // Exactly one error per case.
        EXPECT_EQ(errors, QStringList{c.error});
        EXPECT_TRUE(messages().isEmpty());
        EXPECT_TRUE(Dlg().isVisible());
        EXPECT_TRUE(Entries().isEmpty());
        EXPECT_EQ(Box("CTBox")->text(), c.fields.chirptime);
    }
}

TEST_F(WFDlgTest, EveryListedWindowIsFedUntilItIsClosed) {
    Create({"12.5", "300", "150"});
    Create({"12.5", "300", "100", true});
    Create({"12.5", "300", "150"});
    EXPECT_EQ(Entries(), (QStringList{"300/12.500", "300/12.500", "300/12.500"}));
    const std::vector<TWFForm*> windows = Dlg().Waterfalls();
    ASSERT_EQ(windows.size(), 3u);
    // Windows with identical fields are still separate windows.
    EXPECT_NE(windows[0], windows[2]);

    FeedSweep();
    for (const TWFForm* window : windows) {
        EXPECT_EQ(DrawnColumns(*window), 1);
        const WaterfallPicture& picture = window->Recorder().GetPicture();
        const int delayZero = picture.GetSweepLength() - 11;
        // The strong entry at the chirptime must paint black at delay 0 in the first drawn column
        // of every window, fine and coarse alike.
        EXPECT_EQ(picture.GetImage().pixel(picture.GetFirstColumn(), delayZero), qRgb(0, 0, 0));
    }

    Dlg().show();
    // Selecting the middle entry then Close removes exactly that window; the others keep their
    // order.
    ClickList(EntryAt(1));
    QTest::mouseClick(CloseBtn(), Qt::LeftButton);
    EXPECT_EQ(Dlg().Waterfalls(), (std::vector<TWFForm*>{windows[0], windows[2]}));
    EXPECT_EQ(Entries(), (QStringList{"300/12.500", "300/12.500"}));
    FeedSweep();
    // Each remaining window gains one column from the second sweep, making two.
    EXPECT_EQ(DrawnColumns(*windows[0]), 2);
    EXPECT_EQ(DrawnColumns(*windows[2]), 2);
}

TEST_F(WFDlgTest, CloseRemovesTheSelectedWaterfallAndDestroysItsWindow) {
    // A click in an empty list enables Close, which then has nothing to close.
    ClickList(QPoint(10, 10));
    EXPECT_TRUE(CloseBtn()->isEnabled());
    QTest::mouseClick(CloseBtn(), Qt::LeftButton);
    EXPECT_TRUE(Entries().isEmpty());

    Create({"12.5", "300", "150"});
    Create({"100", "600", "150"});
    // QPointer becomes null when the window is deleted, so the test can see that Close destroyed
    // it without holding a dangling pointer.
    const QPointer<TWFForm> first = Dlg().Waterfalls().front();
    Dlg().show();
    EXPECT_FALSE(CloseBtn()->isEnabled());
    ClickList(EntryAt(0));
    EXPECT_TRUE(CloseBtn()->isEnabled());
    QTest::mouseClick(CloseBtn(), Qt::LeftButton);
    EXPECT_EQ(Entries(), QStringList{"600/100.000"});
    EXPECT_TRUE(first.isNull());
    // A second click, or a double click, closes nothing more.
    QTest::mouseClick(CloseBtn(), Qt::LeftButton);
    QTest::mouseDClick(CloseBtn(), Qt::LeftButton);
    EXPECT_EQ(Entries(), QStringList{"600/100.000"});
    // After the close no entry is selected, so Close is disabled again.
    EXPECT_FALSE(CloseBtn()->isEnabled());
    EXPECT_TRUE(List()->selectedItems().isEmpty());
    EXPECT_TRUE(Dlg().isVisible());
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(WFDlgTest, DoubleClickShowsAHiddenWaterfallWithWhatWasDrawnMeanwhile) {
    Create({"12.5", "300", "150"});
    Create({"12.5", "600", "150"});
    const std::vector<TWFForm*> windows = Dlg().Waterfalls();
    for (TWFForm* window : windows) {
        EXPECT_TRUE(window->close());  // the window's own close box
        EXPECT_FALSE(window->isVisible());
    }
    FeedSweep();
    EXPECT_EQ(DrawnColumns(*windows[0]), 1);
    EXPECT_EQ(DrawnColumns(*windows[1]), 2);  // a 600 s period draws two columns a sweep

    Dlg().show();
    // With nothing selected, the double click on empty space below the entries must show neither
    // window.
    List()->clearSelection();
    DoubleClickList(QPoint(10, List()->viewport()->height() - 5));  // below the entries
    EXPECT_FALSE(windows[0]->isVisible());
    EXPECT_FALSE(windows[1]->isVisible());
    DoubleClickList(EntryAt(1));
    EXPECT_FALSE(windows[0]->isVisible());
    EXPECT_TRUE(windows[1]->isVisible());
    // Showing neither clears nor redraws the picture; the two columns drawn while hidden remain.
    EXPECT_EQ(DrawnColumns(*windows[1]), 2);
    // Closing windows with their own close box and showing them again leaves the list unchanged.
    EXPECT_EQ(Dlg().Waterfalls(), windows);
}

TEST_F(WFDlgTest, WindowThatCannotBeMadeOrStartedIsNeitherListedNorShown) {
    // A factory that throws bad_alloc yields the out-of-memory message, and the dialog stays open
    // with nothing listed.
    Dlg().makeForm = []() -> std::unique_ptr<TWFForm> { throw std::bad_alloc(); };
    Enter({"12.5", "300", "150"});
    EXPECT_EQ(messages(), QStringList{"Can't start a new waterfall.\nProbably out of memory."});
    EXPECT_TRUE(Dlg().isVisible());
    EXPECT_TRUE(Entries().isEmpty());

    dialogs->messages.clear();
    QPointer<TWFForm> made;
    // The window is tracked through a QPointer so its deletion after the failed start can be
    // checked.
    Dlg().makeForm = [this, &made]() -> std::unique_ptr<TWFForm> {
        auto form = std::make_unique<UnstartableForm>(processor, dialogs);
        made = form.get();
        return form;
    };
    Enter({"12.5", "300", "150"});
    EXPECT_EQ(messages(), QStringList{"Error setting up bitmap"});
    // Unlike the allocation failure, a failed start hides the dialog, and the made window is
    // destroyed rather than listed.
    EXPECT_FALSE(Dlg().isVisible());
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_TRUE(made.isNull());
    EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
}  // namespace orvane
