/*
 * Drives the sounder-period dialog through its real widgets (typing into the period box, clicking
 * buttons and list entries) and checks three things after each action: the texts in the list, the
 * periods held by the ChirpData the dialog edits, and the messages in the shared RecordedDialogs.
 * The fixture's members are built in declaration order, so data and the recorder exist before the
 * dialog is built over them. The tests cover adding periods from 300 to 1800 seconds, refusing
 * text that is out of range or is not an integer, removing the selected entry, and rebuilding the
 * list and clearing the box on each showing.
 */
#include "gui/sounder_periods_dialog.h"

#include <gtest/gtest.h>
#include <QtTest/QTest>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/dialog_test.h"
#include "tests/support/recorded_dialogs.h"

namespace orvane {
namespace {

using orvane::testing::Control;
using orvane::testing::ExpectContentsFit;
using orvane::testing::RecordedDialogs;
using orvane::testing::RecordedErrors;
using orvane::testing::TabOrder;

// The one message expected for an integer outside the range; both bounds are inclusive, as the 300
// and 1800 add cases show.
const QString kRangeMessage = "Period must be between 300 and 1800 seconds";

// The dialog over the usual periods; tests add those outside the range a user may add, as
// the settings can hold them.
class PeriodDlgTest : public ::testing::Test {
  protected:
    PeriodDlgTest() {
        // Added in ascending order, so added entries land between these: 500, for example, goes
        // between 450 and 600.
        for (int period : {300, 314, 346, 450, 600}) {
            data.AddPeriod(period);
        }
    }

    QLineEdit* PeriodBox() { return Control<QLineEdit>(dlg, "PeriodBox"); }
    QListWidget* PeriodList() { return Control<QListWidget>(dlg, "PeriodList"); }
    QPushButton* Button(const char* name) { return Control<QPushButton>(dlg, name); }
    void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }

    // Clears the box first so earlier typing cannot join the new text; with "" Add is pressed on
    // an empty box.
    void Add(const QString& text) {
        PeriodBox()->clear();
        QTest::keyClicks(PeriodBox(), text);
        Click("AddButton");
    }
    // Clicks the entry reading `text`.
    void Select(const QString& text) {
        // Exact matching keeps "300" from matching any longer text, and the assert requires
        // exactly one entry with this text.
        const QList<QListWidgetItem*> found = PeriodList()->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        // Scrolling first puts the item's rectangle inside the viewport, so a click at its centre
        // lands on the item rather than outside the visible area.
        PeriodList()->scrollToItem(found[0]);
        QTest::mouseClick(PeriodList()->viewport(), Qt::LeftButton, {},
                          PeriodList()->visualItemRect(found[0]).center());
        ASSERT_TRUE(found[0]->isSelected());
    }
    // Reads the entries from top to bottom in display order, so comparisons also check the
    // sorting.
    QStringList Listed() {
        QStringList texts;
        for (int i = 0; i < PeriodList()->count(); ++i) {
            texts << PeriodList()->item(i)->text();
        }
        return texts;
    }

    ChirpData data;
    std::shared_ptr<RecordedDialogs> dialogs = std::make_shared<RecordedDialogs>();
    TPeriodDlg dlg{data, dialogs};
};

// Remove waits for a selection; Enter is OK; Tab goes from the list to the box and its
// buttons; all of it shows.
TEST_F(PeriodDlgTest, HasItsControls) {
    dlg.show();
    EXPECT_FALSE(Button("RemoveButton")->isEnabled());
    EXPECT_TRUE(Button("OKButton")->isDefault());
    EXPECT_EQ(TabOrder(dlg),
              (QStringList{"PeriodList", "PeriodBox", "AddButton", "RemoveButton", "OKButton"}));
    ExpectContentsFit(dlg);
}

TEST_F(PeriodDlgTest, EveryShowingListsChirpDataAscendingWithAnEmptyFocusedBox) {
    // Both lie outside the addable range, and the list is sorted by number: 2000 comes last, where
    // text order would put it before 300.
    data.AddPeriod(2000);
    data.AddPeriod(200);
    dlg.show();
    EXPECT_EQ(Listed(), (QStringList{"200", "300", "314", "346", "450", "600", "2000"}));
    EXPECT_TRUE(PeriodBox()->text().isEmpty());
    EXPECT_EQ(dlg.focusWidget(), PeriodBox());

    // Text left in the box when OK closes the dialog is never added (720 does not appear below),
    // and the next showing empties the box.
    QTest::keyClicks(PeriodBox(), "720");
    Click("OKButton");
    EXPECT_FALSE(dlg.isVisible());
    // Changes made while the dialog is hidden appear at the next showing, because the list is
    // rebuilt from data each time.
    data.RemovePeriod(200);
    data.AddPeriod(900);
    dlg.show();
    EXPECT_EQ(Listed(), (QStringList{"300", "314", "346", "450", "600", "900", "2000"}));
    EXPECT_TRUE(PeriodBox()->text().isEmpty());
}

TEST(PeriodDlg, AddsPeriodsFrom300To1800InTheirPlace) {
    const QStringList usual = {"300", "314", "346", "450", "600"};
    struct Case {
        const char* typed;
        QStringList listed;
        bool refused;
    };
    const Case cases[] = {
        {"500", {"300", "314", "346", "450", "500", "600"}, false},
        {"1800", {"300", "314", "346", "450", "600", "1800"}, false},
        {" 301 ", {"300", "301", "314", "346", "450", "600"}, false},
        {"+720", {"300", "314", "346", "450", "600", "720"}, false},
        {"450", usual, false},  // already there: nothing changes, nothing is said
        {"300", usual, false},
        {"299", usual, true},
        {"1801", usual, true},
        {"200", usual, true},
        {"-300", usual, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Fresh data and a fresh dialog for each case, so an entry added by one case cannot affect
        // the next.
        ChirpData data;
        for (int period : {300, 314, 346, 450, 600}) {
            data.AddPeriod(period);
        }
        auto dialogs = std::make_shared<RecordedDialogs>();
        TPeriodDlg dlg(data, dialogs);
        dlg.show();
        QTest::keyClicks(Control<QLineEdit>(dlg, "PeriodBox"), c.typed);
        QTest::mouseClick(Control<QPushButton>(dlg, "AddButton"), Qt::LeftButton);

        QStringList listed;
        auto* list = Control<QListWidget>(dlg, "PeriodList");
        for (int i = 0; i < list->count(); ++i) {
            listed << list->item(i)->text();
        }
        EXPECT_EQ(listed, c.listed);
        std::vector<int> periods;
        // The expected periods come from the expected texts, so data must hold the same numbers in
        // the same ascending order as the list.
        for (const QString& text : c.listed) {
            periods.push_back(text.toInt());
        }
        EXPECT_EQ(data.GetPeriods(), periods);
        // A refusal gives exactly one range message; an accepted or duplicate entry gives none.
        EXPECT_EQ(dialogs->messages, c.refused ? QStringList{kRangeMessage} : QStringList{});
        // Adding, whether accepted or refused, never closes the dialog.
        EXPECT_TRUE(dlg.isVisible());
    }
}

TEST_F(PeriodDlgTest, TextThatIsNoIntegerIsShownAsAConversionError) {
    // Collects conversion errors while it is in scope; it is cleared before each text so that each
    // case sees only its own errors.
    RecordedErrors errors;
    dlg.show();
    // The empty text and 99999999999 (too large for an int) fail conversion instead of getting the
    // range message.
    const char* const texts[] = {"abc", "", "500.0", "5OO", "500 s", "99999999999"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        errors.texts.clear();
        Add(text);
        EXPECT_EQ(errors.texts,
                  QStringList{QString("'%1' is not a valid integer value").arg(text)});
        EXPECT_EQ(Listed(), (QStringList{"300", "314", "346", "450", "600"}));
        EXPECT_EQ(data.GetPeriods(), (std::vector<int>{300, 314, 346, 450, 600}));
        EXPECT_TRUE(dialogs->messages.isEmpty());
        EXPECT_TRUE(dlg.isVisible());
    }
}

TEST_F(PeriodDlgTest, EnterInThePeriodBoxPressesOKWithoutAdding) {
    dlg.show();
    QTest::keyClicks(PeriodBox(), "500");
    // Return in the box goes to OK as the default button, not to Add, so 500 is never stored.
    QTest::keyClick(PeriodBox(), Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(data.GetPeriods(), (std::vector<int>{300, 314, 346, 450, 600}));
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

TEST_F(PeriodDlgTest, RemovesTheSelectedPeriodDownToNone) {
    data.AddPeriod(2000);
    dlg.show();
    Select("2000");  // from the settings, outside the range: removable all the same
    EXPECT_TRUE(Button("RemoveButton")->isEnabled());
    Click("RemoveButton");
    EXPECT_EQ(Listed(), (QStringList{"300", "314", "346", "450", "600"}));
    EXPECT_EQ(data.GetPeriods(), (std::vector<int>{300, 314, 346, 450, 600}));
    // Nothing is left selected: a second press removes nothing more.
    EXPECT_FALSE(Button("RemoveButton")->isEnabled());
    EXPECT_TRUE(PeriodList()->selectedItems().isEmpty());
    // Once gone it cannot come back from here.
    Add("2000");
    EXPECT_EQ(dialogs->messages, QStringList{kRangeMessage});
    EXPECT_EQ(data.GetPeriods(), (std::vector<int>{300, 314, 346, 450, 600}));
    // Cleared so that the final check covers only the removals below.
    dialogs->messages.clear();

    Select("346");
    Click("RemoveButton");
    EXPECT_EQ(Listed(), (QStringList{"300", "314", "450", "600"}));
    EXPECT_EQ(data.GetPeriods(), (std::vector<int>{300, 314, 450, 600}));

    // Removed out of list order, so each press must remove the selected entry rather than
    // whichever entry is at an end.
    for (const char* period : {"600", "300", "450", "314"}) {
        Select(period);
        Click("RemoveButton");
    }
    // Removal can empty both the list and data; with nothing left to select, Remove is disabled.
    EXPECT_EQ(PeriodList()->count(), 0);
    EXPECT_EQ(data.PeriodCount(), 0);
    EXPECT_FALSE(Button("RemoveButton")->isEnabled());
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

TEST_F(PeriodDlgTest, ReopenedAfterASelectionRemoveIsEnabledButRemovesNothing) {
    dlg.show();
    Select("450");
    Click("OKButton");
    // The Remove button keeps its enabled state from the earlier selection, but the rebuilt list
    // has nothing selected, so the press must change nothing.
    dlg.show();
    EXPECT_TRUE(Button("RemoveButton")->isEnabled());
    EXPECT_TRUE(PeriodList()->selectedItems().isEmpty());
    Click("RemoveButton");
    EXPECT_EQ(Listed(), (QStringList{"300", "314", "346", "450", "600"}));
    EXPECT_EQ(data.GetPeriods(), (std::vector<int>{300, 314, 346, 450, 600}));
}

}  // namespace
}  // namespace orvane
