/*
 * Shows StatsTable's rows in a bold, small-font grid and lets the user clear the table or save it
 * to a file. The constructor builds the form, wires both menu actions through Guarded, then
 * FormCreate sizes the grid and fills it once. UpdateTable has the table take in ChirpData's
 * changes, and ShowTable copies the table's rows into the grid cell by cell. The table holds all
 * the data; the grid only mirrors it. A failed save comes back as a text and is shown through
 * messages_.
 */
#include "gui/statistics_window.h"

#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QTableWidgetItem>
#include <string>
#include <utility>

#include "gui/error_display.h"
#include "gui/window_placement.h"
#include "ui_statistics_window.h"

namespace orvane {

namespace {

// Set as a pixel size, so the row height derived from it below is exact: 11 + 7 = 18 pixels.
constexpr int kFontPixelSize = 11;
// Pixel widths indexed by column: FormCreate reads one entry per heading, so this needs at least
// as many entries as StatsTable::kHeadings.
constexpr int kColumnWidths[] = {49, 80, 53, 49, 51};

}  // namespace

TStatsForm::TStatsForm(StatsTable& table, ChirpData& data, const SignalProcessor& processor,
                       std::shared_ptr<MessageBoxes> messages, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TStatsForm>()),
      table_(table),
      data_(data),
      processor_(processor),
      messages_(messages ? std::move(messages) : std::make_shared<MessageBoxes>()) {
    ui_->setupUi(this);
    CentreOnScreen(*this);
    connect(ui_->SaveAsItem, &QAction::triggered, this,
            Guarded(this, &TStatsForm::SaveAsItemClick));
    connect(ui_->ClearTable1, &QAction::triggered, this,
            Guarded(this, &TStatsForm::ClearTable1Click));
    FormCreate();
}

TStatsForm::~TStatsForm() = default;

void TStatsForm::FormCreate() {
    QTableWidget* grid = ui_->StatsGrid;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(kFontPixelSize);
    font.setBold(true);
    grid->setFont(font);
    // The heading row is as high as the data rows: the font's height and 7 pixels.
    const int rowHeight = 7 + kFontPixelSize;
    grid->verticalHeader()->setMinimumSectionSize(rowHeight);
    grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    grid->horizontalHeader()->setFixedHeight(rowHeight);
    QStringList headings;
    for (const char* heading : StatsTable::kHeadings) {
        headings << QString::fromLatin1(heading);
    }
    grid->setColumnCount(static_cast<int>(headings.size()));
    grid->setHorizontalHeaderLabels(headings);
    for (int column = 0; column < grid->columnCount(); ++column) {
        grid->setColumnWidth(column, kColumnWidths[column]);
    }
    ShowTable();
}

void TStatsForm::UpdateTable() {
    table_.UpdateTable(data_);
    ShowTable();
}

// The grid mirrors the table; only cells whose text differs are written, so a refresh after
// one entry changed touches that row only.
void TStatsForm::ShowTable() {
    QTableWidget* grid = ui_->StatsGrid;
    const std::vector<StatsTable::Row>& rows = table_.Rows();
    // Setting the row count first drops grid rows the table no longer has (all of them after a
    // clear) and adds empty rows for new entries, which the loop then fills.
    grid->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int column = 0; column < grid->columnCount(); ++column) {
            const QString text = QString::fromStdString(rows[row][column]);
            QTableWidgetItem* item = grid->item(row, column);
            // New cells are enabled and selectable but not editable, so the user cannot change
            // what the table holds.
            if (item == nullptr) {
                item = new QTableWidgetItem(text);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                grid->setItem(row, column, item);
            } else if (item->text() != text) {
                item->setText(text);
            }
        }
    }
}

void TStatsForm::SaveAsItemClick() {
    // An empty path means the user cancelled, and nothing is written.
    if (const QString path = ChooseStatsFile(); !path.isEmpty()) {
        SaveTable(path);
    }
}

void TStatsForm::SaveTable(const QString& fileName) {
    // QFile::encodeName turns the path into the local file-name encoding, and the processor
    // supplies the clock and receive frequency for the file's header.
    const std::string error = table_.SaveTable(
        QFile::encodeName(fileName).toStdString(), data_, Now(), processor_.GetHours(),
        processor_.GetMinutes(), processor_.GetSeconds(), processor_.GetRxFrequency());
    // An empty text means the file was written.
    if (!error.empty()) {
        messages_->ShowMessage(this, QString::fromStdString(error));
    }
}

void TStatsForm::ClearTable1Click() {
    // The table is cleared against ChirpData, then ShowTable shrinks the grid to match.
    table_.ClearTable(data_);
    ShowTable();
}

std::unique_ptr<QFileDialog> TStatsForm::MakeSaveDlg() {
    return MakeTextSaveDlg(this, QStringLiteral("Save Statistics Table As"));
}

QString TStatsForm::ChooseStatsFile() {
    // A fresh dialog is made for each choice and destroyed when this call returns.
    return messages_->ChooseFile(*MakeSaveDlg());
}

UtcStamp TStatsForm::Now() const {
    UtcStamp stamp;
    GetUtcStamp(stamp);
    return stamp;
}

}  // namespace orvane
