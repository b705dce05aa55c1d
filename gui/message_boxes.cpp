/*
 * Shows the program's message boxes and runs its file dialogs: boxes are titled with the
 * application's display name, ChooseFile defers to RunFileDialog, and MakeTextSaveDlg only builds
 * a save dialog, which the caller runs.
 */
#include "gui/message_boxes.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

namespace orvane {

void MessageBoxes::ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QGuiApplication::applicationDisplayName(), text);
}

QString MessageBoxes::ChooseFile(QFileDialog& dialog) {
    return RunFileDialog(dialog);
}

std::unique_ptr<QFileDialog> MakeTextSaveDlg(QWidget* parent, const QString& caption) {
    auto dialog = std::make_unique<QFileDialog>(parent, caption);
    dialog->setObjectName(QStringLiteral("SaveDlg"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("Text files (*.txt)"));
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    return dialog;
}

QString RunFileDialog(QFileDialog& dialog) {
    // Cancel and an accepted dialog with no selection both give an empty text; otherwise only the
    // first selected file is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

}  // namespace orvane
