#pragma once

#include <QDialog>
#include <memory>
#include <span>
#include <vector>

#include "dsp/detection.h"
#include "gui/message_boxes.h"

class QShowEvent;

namespace Ui {
class TWFDlg;
}

namespace orvane {

class SignalProcessor;
class TWFForm;

// Where waterfall windows are started, listed and closed, and the relay that hands each
// block's feed entries to them. It owns every window it starts; the list is the only record of
// them, and a window is fed exactly while it is listed. Closing one here destroys it.
//
// OK reads the chirptime, the period and the range in that order (text that is no number
// raises ConversionError, shown by the application), then refuses a waterfall that
// CheckWaterfallRequest refuses, with its message; either way the dialog stays open with the
// fields as typed. A window that starts is listed as "300/12.500" and shown; then the dialog
// hides, also when the window could not start.
class TWFDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr const char* kCreateError =
        "Can't start a new waterfall.\nProbably out of memory.";

    // `processor` is read by every waterfall window and must outlive this dialog. The boxes go
    // through `dialogs`, or are real ones when none is given; the windows use the same.
    explicit TWFDlg(const SignalProcessor& processor,
                    std::shared_ptr<MessageBoxes> dialogs = nullptr, QWidget* parent = nullptr);
    ~TWFDlg() override;

    // One block's feed entries to every listed window, in list order. Once per block, after
    // the block's detections have been handled.
    void FeedWaterfalls(std::span<const PowerSample> feed);

    // The listed windows, in list order.
    std::vector<TWFForm*> Waterfalls() const;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape and the close box do what Cancel does.
    void reject() override;
    // A new, hidden waterfall window; throws std::bad_alloc when there is no memory for one.
    // Virtual so that tests can stand other windows in.
    virtual std::unique_ptr<TWFForm> NewWaterfallForm();

  private:
    void FormShow();
    void NewOKBtnClick();
    void CancelBtnClick();
    void WFListClick();
    void WFListDblClick();
    void CloseBtnClick();

    std::unique_ptr<Ui::TWFDlg> ui_;
    const SignalProcessor& processor_;
    std::shared_ptr<MessageBoxes> dialogs_;
};

}  // namespace orvane
