#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <ostream>

#include "gui/error_display.h"

// Texts in GoogleTest's failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace orvane::testing {

// File dialogs answered from a script, in order; an empty answer is Cancel.
struct ScriptedFileAnswers {
    QString NextAnswer() {
        ++dialogsRun;
        if (answers.empty()) {
            ADD_FAILURE() << "the file dialog was not expected";
            return {};
        }
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::deque<QString> answers;
    int dialogsRun = 0;
};

// What the application's error display shows while this lives, recorded instead of shown.
class RecordedErrors {
  public:
    RecordedErrors() {
        App().SetErrorReporter([this](const QString& text) { texts << text; });
    }
    RecordedErrors(const RecordedErrors&) = delete;
    RecordedErrors& operator=(const RecordedErrors&) = delete;
    ~RecordedErrors() { App().SetErrorReporter({}); }

    QStringList texts;

  private:
    static OrvaneApplication& App() {
        return *static_cast<OrvaneApplication*>(QCoreApplication::instance());
    }
};

// The child of `window` with this name, or a failure.
template <typename T>
T* Control(QWidget& window, const char* name) {
    T* control = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

// The names of the controls Tab visits, from the window's first; unnamed parts of a control
// (an editable combo box's edit) are the control's own.
inline QStringList TabOrder(QWidget& window) {
    QStringList order;
    for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && !w->objectName().isEmpty() &&
            !w->objectName().startsWith("qt_")) {
            order << w->objectName();
        }
    }
    return order;
}

}  // namespace orvane::testing
