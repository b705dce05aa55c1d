#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>

#include "chirpdata/period_matcher.h"
#include "dsp/signal_processor.h"
#include "gui/message_boxes.h"
#include "station/statistics_table.h"
#include "timeref/time_of_day.h"

class QFileDialog;

namespace Ui {
class TStatsForm;
}

namespace orvane {

// The "Sounder Statistics" window: StatsTable's rows in a grid under the headings, "&Clear
// Table" and "Save &As". Created hidden, only shown and hidden afterwards; the grid is kept
// current whether the window is shown or not. A statistics file that cannot be written is
// reported in a message naming it and the system's reason.
class TStatsForm : public QMainWindow {
    Q_OBJECT

  public:
    // `processor` gives the clock and receive frequency for the file's header; `messages`
    // shows the boxes (real ones when empty).
    TStatsForm(StatsTable& table, ChirpData& data, const SignalProcessor& processor,
               std::shared_ptr<MessageBoxes> messages = nullptr, QWidget* parent = nullptr);
    ~TStatsForm() override;

    // Brings the table up to date with ChirpData's changes, then the grid with the table.
    // Cheap when nothing changed.
    void UpdateTable();
    // The grid shows the table as it is: after every buffer in which detections were handled,
    // once the station has brought the table up to date.
    void ShowTable();
    // Writes the statistics file as the grid shows it, replacing `fileName`.
    void SaveTable(const QString& fileName);

  protected:
    // The file chosen in SaveDlg, or an empty text when the user cancels. Tests script it.
    virtual QString ChooseStatsFile();
    // SaveDlg as ChooseStatsFile runs it.
    std::unique_ptr<QFileDialog> MakeSaveDlg();
    // The computer's UTC clock, for the file's end time.
    virtual UtcStamp Now() const;

  private:
    void FormCreate();
    void SaveAsItemClick();
    void ClearTable1Click();

    std::unique_ptr<Ui::TStatsForm> ui_;
    StatsTable& table_;
    ChirpData& data_;
    const SignalProcessor& processor_;
    std::shared_ptr<MessageBoxes> messages_;
};

}  // namespace orvane
