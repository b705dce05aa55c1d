#include "gui/statistics_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "station/detect_log.h"
#include "tests/support/dialog_test.h"
#include "tests/support/recorded_dialogs.h"
#include "tests/support/temp_dir.h"

namespace orvane {
namespace {

using orvane::testing::Control;
using orvane::testing::ReadText;
using orvane::testing::RecordedDialogs;
using orvane::testing::TempDir;

using GridRow = std::vector<QString>;

const UtcStamp kNow{2026, 12, 4, 0, 12, 30};
constexpr double kHour = 3600000.0;

// The file dialog answers from a script (an empty text is Cancel); the clock is fixed.
class ScriptedStatsForm : public TStatsForm, public testing::ScriptedFileAnswers {
  public:
    using TStatsForm::MakeSaveDlg;
    using TStatsForm::TStatsForm;

  protected:
    QString ChooseStatsFile() override { return NextAnswer(); }
    UtcStamp Now() const override { return kNow; }
};

class StatsFormTest : public ::testing::Test {
  protected:
    StatsFormTest() {
        data.Init();
        data.SetStationID("G4XYZ");
        processor.SetRxFrequency(7.5);
        processor.SetHours(0);
        processor.SetMinutes(12);
        processor.SetSeconds(31);
    }

    // One sweep at `sweep` ms of day, detected 50 s later.
    void Hear(double sweep) {
        ChirpDetect d;
        d.Time = std::fmod(sweep, 86400000.0);
        int period = 0;
        double chirptime = 0;
        data.MatchDetection(std::fmod(d.Time + 50000, 86400000.0), d, period, chirptime);
    }
    // Sweeps `period` apart from `sweep`.
    void Hear(int period, double sweep, int times = 2) {
        for (int n = 0; n < times; ++n) {
            Hear(sweep + n * period * 1000.0);
        }
    }

    QTableWidget* Grid() { return Control<QTableWidget>(form, "StatsGrid"); }
    std::vector<GridRow> Rows() {
        std::vector<GridRow> rows;
        for (int row = 0; row < Grid()->rowCount(); ++row) {
            GridRow cells;
            for (int column = 0; column < Grid()->columnCount(); ++column) {
                const QTableWidgetItem* item = Grid()->item(row, column);
                cells.push_back(item != nullptr ? item->text() : QString());
            }
            rows.push_back(cells);
        }
        return rows;
    }
    void Trigger(const char* action) { Control<QAction>(form, action)->trigger(); }
    std::string Header() {
        UtcStamp start;
        data.GetStartTime(start);
        return "Chirp Beacons G4XYZ Statistics\r\n"
               "Start (computer clock UTC): " +
               DetectLog::StampText(start) +
               "\r\n"
               "End (computer clock UTC): 04/12/2026 00:12:30\r\n"
               "End (GPS clock UTC): 00:12:31\r\n"
               "Frequency 7.5000000 kHz\r\n";
    }

    ChirpData data;
    DetectQueue queue;
    SignalProcessor processor{queue};
    StatsTable table;
    std::shared_ptr<RecordedDialogs> dialogs = std::make_shared<RecordedDialogs>();
    ScriptedStatsForm form{table, data, processor, dialogs};
};

const std::vector<GridRow> kEmptyGrid = {{"", "", "", "", ""}};

// The grid cannot be edited and has no row numbers; its menus hold their items; the save
// dialog asks for a text file.
TEST_F(StatsFormTest, HasItsGridMenusAndSaveDialog) {
    EXPECT_FALSE(form.isVisible());
    QTableWidget* grid = Grid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->columnCount(), 5);
    EXPECT_FALSE(grid->verticalHeader()->isVisible());
    EXPECT_EQ(Rows(), kEmptyGrid);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);

    EXPECT_EQ(form.menuBar()->actions(),
              (QList<QAction*>{Control<QMenu>(form, "FileItem")->menuAction(),
                               Control<QMenu>(form, "Edit1")->menuAction()}));
    EXPECT_EQ(Control<QMenu>(form, "FileItem")->actions(),
              QList<QAction*>{Control<QAction>(form, "SaveAsItem")});
    EXPECT_EQ(Control<QMenu>(form, "Edit1")->actions(),
              QList<QAction*>{Control<QAction>(form, "ClearTable1")});

    const auto dialog = form.MakeSaveDlg();
    EXPECT_EQ(dialog->windowTitle(), "Save Statistics Table As");
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Text files (*.txt)"});
    EXPECT_EQ(dialog->defaultSuffix(), "txt");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
}

// The widest row (the longest period, the longest chirptime) and every heading can be read
// whole, with all five columns side by side in the window.
TEST_F(StatsFormTest, ShowsTheWidestRowWhole) {
    data.AddPeriod(1800);
    Hear(1800, 23 * kHour + 1799999.0);
    form.UpdateTable();
    ASSERT_EQ(Rows(), (std::vector<GridRow>{{"1800", "1799.99900", "23:30", "00:00", "2"}}));
    form.show();
    testing::ExpectContentsFit(form);
    QTableWidget* grid = Grid();
    const QAbstractItemView* view = grid;  // where the table's own measure is public
    int allColumns = 0;
    for (int column = 0; column < grid->columnCount(); ++column) {
        SCOPED_TRACE(column);
        EXPECT_LE(view->sizeHintForColumn(column), grid->columnWidth(column));
        EXPECT_LE(grid->horizontalHeader()->sectionSizeHint(column), grid->columnWidth(column));
        allColumns += grid->columnWidth(column);
    }
    EXPECT_LE(allColumns, grid->viewport()->width());
}

// The window stays hidden throughout: the grid is kept current all the same.
TEST_F(StatsFormTest, ShowsEachSounderAndRewritesOnlyTheRowsThatChanged) {
    data.AddPeriod(300);
    data.AddPeriod(900);
    form.UpdateTable();
    EXPECT_EQ(Rows(), kEmptyGrid);

    // Heard at 23:57:08 and 00:02:08, first before midnight and last after; then at 09:06.
    Hear(300, 86400000.0 - 300000.0 + 78000.0);
    Hear(900, 9 * kHour + 325000.0, 3);
    form.UpdateTable();
    EXPECT_EQ(Rows(), (std::vector<GridRow>{{"300", "78.00000", "23:57", "00:02", "2"},
                                            {"900", "325.00000", "09:06", "09:36", "3"}}));

    // One more sweep of the first sounder rewrites its row and leaves the other alone.
    QSignalSpy changed(Grid(), &QTableWidget::itemChanged);
    Hear(86400000.0 - 300000.0 + 78000.0 + 600000.0 + 3.0);
    form.UpdateTable();
    EXPECT_EQ(Rows(), (std::vector<GridRow>{{"300", "78.00100", "23:57", "00:07", "3"},
                                            {"900", "325.00000", "09:06", "09:36", "3"}}));
    ASSERT_FALSE(changed.isEmpty());
    for (const QList<QVariant>& signal : changed) {
        EXPECT_EQ(signal.at(0).value<QTableWidgetItem*>()->row(), 0);
    }

    // Nothing new: nothing is touched.
    changed.clear();
    form.UpdateTable();
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_FALSE(form.isVisible());
}

TEST_F(StatsFormTest, AMergeShrinksTheGridAndRewritesEveryRow) {
    data.AddPeriod(450);
    data.AddPeriod(600);
    data.AddPeriod(900);
    // 900 s at 50 s from 10:00:50, 450 s at 10 s from 10:30:10, 600 s at 50 s from 11:10:50:
    // chirptimes that agree modulo 300 s for the 900 s and 600 s sounders.
    Hear(900, 36050000.0);
    Hear(450, 37810000.0);
    Hear(600, 40250000.0);
    form.UpdateTable();
    ASSERT_EQ(Rows(), (std::vector<GridRow>{{"900", "50.00000", "10:01", "10:16", "2"},
                                            {"450", "10.00000", "10:31", "10:38", "2"},
                                            {"600", "50.00000", "11:11", "11:21", "2"}}));

    // With 300 s searched for too, a sweep 300 s after the last one shows both to be one
    // 300 s sounder: its entry takes theirs in and comes last.
    data.AddPeriod(300);
    Hear(40850000.0 + 300000.0);
    form.UpdateTable();
    EXPECT_EQ(Rows(), (std::vector<GridRow>{{"450", "10.00000", "10:31", "10:38", "2"},
                                            {"300", "50.00000", "10:01", "11:26", "5"}}));
}

TEST_F(StatsFormTest, SaveAsWritesTheGridAsShownReplacingTheFile) {
    TempDir dir;
    const std::string path = dir.Write("stats.txt", std::string(4000, 'x'));
    data.AddPeriod(300);
    data.AddPeriod(900);
    Hear(300, 86400000.0 - 300000.0 + 78000.0);
    Hear(900, 9 * kHour + 325000.0, 3);
    form.UpdateTable();
    // Heard since, but not yet in the grid: the file shows what the window shows.
    Hear(300, 12 * kHour);

    form.answers.push_back(QString::fromStdString(path));
    Trigger("SaveAsItem");
    EXPECT_EQ(form.dialogsRun, 1);
    EXPECT_EQ(ReadText(path), Header() +
                                  "300  78.00000  23:57  00:02  2\r\n"
                                  "900  325.00000  09:06  09:36  3\r\n");
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

TEST_F(StatsFormTest, CancellingTheSaveDialogWritesNothing) {
    TempDir dir;
    form.answers.push_back(QString());
    Trigger("SaveAsItem");
    EXPECT_EQ(form.dialogsRun, 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("")));
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

TEST_F(StatsFormTest, ClearTableLeavesOneEmptyRowWhichSavesAsBlanks) {
    data.AddPeriod(300);
    Hear(300, 10 * kHour);
    Hear(300, 11 * kHour + 100000.0);
    form.UpdateTable();
    ASSERT_EQ(Rows().size(), 2u);

    Trigger("ClearTable1");
    EXPECT_EQ(data.StatCount(), 0);
    EXPECT_EQ(Rows(), kEmptyGrid);
    EXPECT_EQ(Grid()->horizontalHeaderItem(4)->text(), "Count");
    form.UpdateTable();
    EXPECT_EQ(Rows(), kEmptyGrid);

    TempDir dir;
    form.answers.push_back(QString::fromStdString(dir.File("stats.txt")));
    Trigger("SaveAsItem");
    EXPECT_EQ(ReadText(dir.File("stats.txt")), Header() + "        \r\n");

    // The sounder heard again after the clearing is a new row.
    Hear(300, 12 * kHour + 100000.0);
    form.UpdateTable();
    EXPECT_EQ(Rows(), (std::vector<GridRow>{{"300", "100.00000", "12:02", "12:07", "2"}}));
}

TEST_F(StatsFormTest, AFileThatCannotBeWrittenIsReportedWithItsReason) {
    TempDir dir;
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {dir.File("no/such/folder/stats.txt"), "No such file or directory"},
        {"/dev/full", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        dialogs->messages.clear();
        form.answers.push_back(QString::fromStdString(c.path));
        Trigger("SaveAsItem");
        ASSERT_EQ(dialogs->messages.size(), 1);
        EXPECT_TRUE(dialogs->messages[0].contains(QString::fromStdString(c.path)));
        EXPECT_TRUE(dialogs->messages[0].contains(QString::fromLatin1(c.reason)));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("no")));
}

}  // namespace
}  // namespace orvane
