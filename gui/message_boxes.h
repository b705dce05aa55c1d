#pragma once

#include <QString>
#include <memory>

class QFileDialog;
class QWidget;

namespace orvane {

// The message boxes and file dialogs the windows show. Tests replace it so that no box waits
// for a user; the main window's ChirpFormDialogs adds its own questions to it.
class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    // A message box with an OK button over `parent`; returns when the user has closed it.
    virtual void ShowMessage(QWidget* parent, const QString& text);
    // Runs a file dialog set up by its window; the chosen file, or an empty text on Cancel.
    virtual QString ChooseFile(QFileDialog& dialog);
};

// A save dialog for a text file ("Text files (*.txt)", ".txt" added when no suffix is typed,
// asking before it replaces a file), named SaveDlg for the tests.
std::unique_ptr<QFileDialog> MakeTextSaveDlg(QWidget* parent, const QString& caption);
// Runs a file dialog: the chosen file, or an empty text on Cancel.
QString RunFileDialog(QFileDialog& dialog);

}  // namespace orvane
