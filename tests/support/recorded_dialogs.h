#pragma once

#include <QFileDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "gui/main_window.h"
#include "tests/support/dialog_test.h"

namespace orvane::testing {

// The boxes, file dialogs, questions and help pages the windows would show, recorded instead
// of shown so that none waits for a user. A file dialog has its settings noted and is answered
// from the script (an empty answer is Cancel); a question is answered with `answer`.
class RecordedDialogs : public ChirpFormDialogs, public ScriptedFileAnswers {
  public:
    struct FileDialogSettings {
        QString objectName;
        QStringList filters;
        QString suffix;
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        bool confirmsOverwrite = false;
    };

    void ShowMessage(QWidget*, const QString& text) override { messages << text; }
    QString ChooseFile(QFileDialog& dialog) override {
        fileDialog = {dialog.objectName(), dialog.nameFilters(), dialog.defaultSuffix(),
                      dialog.acceptMode(), !dialog.testOption(QFileDialog::DontConfirmOverwrite)};
        return NextAnswer();
    }
    bool AskYesNo(QWidget*, const QString& text, QuestionKind) override {
        questions << text;
        return answer;
    }
    bool OpenHelp(const QUrl& page) override {
        helpPages << page;
        return helpOpens;
    }

    QStringList messages;
    FileDialogSettings fileDialog;  // the last file dialog's
    QStringList questions;
    bool answer = false;
    QList<QUrl> helpPages;
    bool helpOpens = true;
};

}  // namespace orvane::testing
