#pragma once

#include <QMainWindow>
#include <QPoint>
#include <memory>
#include <span>

#include "dsp/detection.h"
#include "gui/message_boxes.h"
#include "picture/waterfall_recorder.h"

class QFileDialog;

namespace Ui {
class TWFForm;
}

namespace orvane {

class SignalProcessor;

// A waterfall window over WaterfallRecorder: the picture at its real size, the delay and level
// under the pointer, and "Save As..." to keep the picture as a bitmap (PNG when the file name
// ends in ".png"). Its close box only hides it: it goes on recording and drawing, and is shown
// again by its dialog. It never ends the program.
class TWFForm : public QMainWindow {
    Q_OBJECT

  public:
    // `processor` gives the hour when the waterfall starts and the receive frequency when a
    // sweep is drawn; it must outlive the window. The boxes go through `dialogs`, or are real
    // ones when none is given.
    explicit TWFForm(const SignalProcessor& processor,
                     std::shared_ptr<MessageBoxes> dialogs = nullptr, QWidget* parent = nullptr);
    ~TWFForm() override;

    // Once, before the window is shown: `chirptime` in ms within the period, `period` in s,
    // `range` in ms; fine: 0.25 ms per pixel, else 1. Sizes the window to the new picture and
    // centres it. False after showing why the picture could not be made. Virtual so that a
    // window which fails to start can stand in.
    virtual bool StartWaterfall(double chirptime, int period, int range, bool fineResolution);

    // One block's feed entries, shown or not; the picture is repainted when a sweep was drawn.
    void AddSamples(std::span<const PowerSample> entries);

    const WaterfallRecorder& Recorder() const { return recorder_; }

  private:
    void WaterfallMouseMove(QPoint position);
    void SaveAsItemClick();
    std::unique_ptr<QFileDialog> MakeSaveDlg();

    std::unique_ptr<Ui::TWFForm> ui_;
    std::shared_ptr<MessageBoxes> dialogs_;
    WaterfallRecorder recorder_;
};

}  // namespace orvane
