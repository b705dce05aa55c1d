#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsp/signal_processor.h"
#include "gui/message_boxes.h"
#include "timeref/gps_receiver.h"

class QButtonGroup;
class QShowEvent;

namespace Ui {
class TConfigDlg;
}

namespace orvane {

// "Set Timing Reference": how the processor's clock is disciplined. GPS (item 0, TimingPPS)
// takes the pulses on the right channel and the NMEA time from a serial port, opened on OK;
// the interrupted tone (item 1, TimingTone) closes the port. TimingNone selects no item, and
// OK then only hides. Shown without blocking and read afresh from the processor and ChirpGPS
// on every showing.
//
// The port box lists "COM1" to "COM4" and the serial devices found on the machine, and takes
// any other name typed into it; the current port shows even when it is not in the list.
class TConfigDlg : public QDialog {
    Q_OBJECT

  public:
    // Greys (false) or colours (true) the main window's GPS label.
    using GpsLabelSwitch = std::function<void(bool enabled)>;

    // Radio items.
    static constexpr int kGpsItem = 0;
    static constexpr int kToneItem = 1;

    // `messages` shows the boxes (real ones when empty).
    TConfigDlg(SignalProcessor& processor, ChirpGPS& gps, GpsLabelSwitch enableGpsLabel,
               std::shared_ptr<MessageBoxes> messages = nullptr, QWidget* parent = nullptr);
    ~TConfigDlg() override;

  protected:
    void showEvent(QShowEvent* event) override;
    // The serial devices present, for the port box. Tests give their own.
    virtual std::vector<std::string> ListPorts() const;

  private:
    void FormShow();
    void FillPortBox();
    void EnableGpsControls();
    void TimingGroupClick();
    void OKBtnClick();
    void CancelBtnClick();

    std::unique_ptr<Ui::TConfigDlg> ui_;
    QButtonGroup* timingGroup_;
    SignalProcessor& processor_;
    ChirpGPS& gps_;
    GpsLabelSwitch enableGpsLabel_;
    std::shared_ptr<MessageBoxes> messages_;
};

}  // namespace orvane
