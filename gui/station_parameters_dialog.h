#pragma once

#include <QDialog>
#include <memory>

#include "chirpdata/period_matcher.h"
#include "dsp/signal_processor.h"

class QShowEvent;

namespace Ui {
class TParamForm;
}

namespace orvane {

// "Set Parameters": the station ID (ChirpData, cut to 19 characters there) and the receiver
// delay in ms (SignalProcessor). Refilled from both on every showing; OK applies the ID, then
// the delay, and hides; Cancel, Escape and the close box hide without applying. A delay that
// is no number is shown by the application's error display and keeps the dialog open, with
// the ID already applied.
class TParamForm : public QDialog {
    Q_OBJECT

  public:
    TParamForm(ChirpData& data, SignalProcessor& processor, QWidget* parent = nullptr);
    ~TParamForm() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    void OKButtonClick();
    void CancelButtonClick();

    std::unique_ptr<Ui::TParamForm> ui_;
    ChirpData& data_;
    SignalProcessor& processor_;
};

}  // namespace orvane
