#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TSlowDlg;
}

namespace orvane {

// The overload dialog, shown without blocking once capture has been stopped because processing
// kept falling a whole ring behind. Retry ends it accepted (result QDialog::Accepted, signal
// accepted()): the caller resets the timing and starts capture again. Cancel, Escape and the
// close box end it rejected, and capture stays stopped.
class TSlowDlg : public QDialog {
    Q_OBJECT

  public:
    explicit TSlowDlg(QWidget* parent = nullptr);
    ~TSlowDlg() override;

    bool RetryChosen() const { return result() == QDialog::Accepted; }

  private:
    void RetryBtnClick();
    void CancelBtnClick();

    std::unique_ptr<Ui::TSlowDlg> ui_;
};

}  // namespace orvane
