#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "station/detect_log.h"
#include "timeref/time_of_day.h"

class QFileDialog;
class QShowEvent;

namespace Ui {
class TDetectForm;
}

namespace orvane {

// What the log file's header records about the receiver at the moment logging starts.
struct ReceiverState {
    double rxKhz = 0;  // receive frequency, kHz
    bool locked = false;
};

// The detect log window over DetectLog: the newest 200 lines on screen, and "&Log to File..."
// to start and stop copying every new line to a text file. Lines are added whether the window
// is shown or not. A file that cannot be opened or written is reported in a message naming it
// and the system's reason; a write that fails while logging also stops logging and leaves
// DetectLog's "Warning: " line in the log.
class TDetectForm : public QMainWindow {
    Q_OBJECT

  public:
    explicit TDetectForm(QWidget* parent = nullptr);
    ~TDetectForm() override;

    // Where the header's frequency and lock state come from (the signal processor); without a
    // source the header says 0 kHz, out of lock.
    void SetReceiverState(std::function<ReceiverState()> source);

    // One line of text without a line end.
    void AddLine(const std::string& line);

    // Starts copying every new line to `path` as "&Log to File..." does with the file its
    // dialog chose (the menu item then shows a check mark); a file being logged to is ended
    // first, with its footer. Returns an empty text, or what went wrong: logging is then off,
    // and nothing is shown.
    std::string StartLogging(const std::string& path);

    const DetectLog& Log() const { return log_; }

  protected:
    // The file chosen in SaveDlg, or an empty text when the user cancels. Tests script it.
    virtual QString ChooseLogFile();
    // SaveDlg as ChooseLogFile runs it.
    std::unique_ptr<QFileDialog> MakeSaveDlg();
    // Shows `text` without waiting for the user, since AddLine runs in the per-buffer update.
    virtual void ShowMessage(const QString& text);
    // The computer's UTC clock, for the header and footer.
    virtual UtcStamp Now() const;

    void showEvent(QShowEvent* event) override;

  private:
    void LogToFileItemClick();
    void ShowLine(const std::string& line);
    void ShowNewestLine();

    std::unique_ptr<Ui::TDetectForm> ui_;
    DetectLog log_;
    std::function<ReceiverState()> receiverState_;
};

}  // namespace orvane
