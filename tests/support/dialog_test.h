#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QSize>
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

// Whether a user sees all that the shown window holds: each named control lies within the
// control or window that holds it, and each caption fits its control in the desktop's fonts.
// A form drawn too small, or a caption grown past its place, fails here.
inline void ExpectContentsFit(QWidget& window) {
    for (QWidget* w : window.findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith("qt_") || w->isWindow() || !w->isVisibleTo(&window)) {
            continue;
        }
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
            << "lies outside " << w->parentWidget()->objectName().toStdString();
        QSize needed;
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            needed = label->wordWrap()
                         ? QSize(0, label->heightForWidth(label->contentsRect().width()))
                         : label->sizeHint();
        } else if (auto* box = qobject_cast<QGroupBox*>(w); box && !box->title().isEmpty()) {
            needed = {box->minimumSizeHint().width(), 0};
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            // The style's minimum width is no caption's need.
            needed = {button->fontMetrics().horizontalAdvance(QString(button->text()).remove('&')),
                      button->fontMetrics().height()};
        } else if (qobject_cast<QAbstractButton*>(w) != nullptr) {
            // Its box and caption side by side, on one line of text.
            needed = {w->sizeHint().width(), w->fontMetrics().height()};
        }
        EXPECT_LE(needed.width(), w->width()) << "a caption is cut off";
        EXPECT_LE(needed.height(), w->height()) << "a caption is cut off";
    }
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
