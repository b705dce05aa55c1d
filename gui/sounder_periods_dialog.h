#pragma once

#include <QDialog>
#include <memory>

#include "chirpdata/period_matcher.h"
#include "gui/message_boxes.h"

class QShowEvent;

namespace Ui {
class TPeriodDlg;
}

namespace orvane {

// "Sounder Periods": the periods ChirpData searches for, ascending. Every addition and removal
// takes effect in ChirpData at once; OK (or Enter, or the close box) only hides the dialog.
// Shown without blocking; the list is rebuilt from ChirpData on every showing.
class TPeriodDlg : public QDialog {
    Q_OBJECT

  public:
    // Periods a user may add, s; others from the settings are listed and can be removed.
    static constexpr int kLowestPeriod = 300;
    static constexpr int kHighestPeriod = 1800;

    // `messages` shows the boxes (real ones when empty).
    explicit TPeriodDlg(ChirpData& data, std::shared_ptr<MessageBoxes> messages = nullptr,
                        QWidget* parent = nullptr);
    ~TPeriodDlg() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    void AddButtonClick();
    void RemoveButtonClick();
    void PeriodListClick();
    void OKButtonClick();

    std::unique_ptr<Ui::TPeriodDlg> ui_;
    ChirpData& data_;
    std::shared_ptr<MessageBoxes> messages_;
};

}  // namespace orvane
