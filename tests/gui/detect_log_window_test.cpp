/*
 * Exercises the detection log window through a subclass that answers the save dialog from a
 * script, fixes the clock and can record messages instead of showing them. Small helpers find the
 * LogToFileItem action and the DetectBox text box by object name, and start logging by queuing a
 * path and then triggering the action. Most tests compare the written file, as text, with one a
 * separate DetectLog writes from the same lines, receiver values and start and stop stamps. Shown
 * lines are read back by splitting the box's plain text on newlines, which gives one entry per
 * line only because the box does not wrap.
 */
#include "gui/detect_log_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBlock>
#include <deque>
#include <filesystem>
#include <string>

#include "tests/support/dialog_test.h"
#include "tests/support/process_limits.h"
#include "tests/support/temp_dir.h"

namespace orvane {
namespace {

using orvane::testing::ReadText;
using orvane::testing::TempDir;

// Fixed start and stop stamps. The forms return one of them from Now(), and each reference file is
// started or stopped with the same one, so their headers and footers can match.
const UtcStamp kStart{2026, 12, 3, 9, 5, 7};
const UtcStamp kStop{2026, 12, 4, 0, 0, 1};

// The file dialog answers from a script (an empty text is Cancel); the clock is fixed.
class ScriptedChoiceForm : public TDetectForm, public testing::ScriptedFileAnswers {
  public:
    using TDetectForm::MakeSaveDlg;

    // Read by Now() whenever logging starts or stops. Tests set it to kStop between the two so
    // that the footer carries a different stamp from the header.
    UtcStamp now = kStart;

  protected:
    // Stands in for the real save dialog, so no window opens. Each click that would open the
    // dialog needs an answer queued before it.
    QString ChooseLogFile() override { return NextAnswer(); }
    UtcStamp Now() const override { return now; }
};

// As above, and the messages are recorded instead of shown.
class ScriptedForm : public ScriptedChoiceForm {
  public:
    QStringList messages;

  protected:
    // With this override no QMessageBox is created. TheMessageBoxNamesTheFileWithoutBlocking uses
    // ScriptedChoiceForm instead, so it can see the real box.
    void ShowMessage(const QString& text) override { messages << text; }
};

// The action is looked up by object name on every call, so this returns null if no child has that
// name.
QAction* LogToFileItem(TDetectForm& form) {
    return form.findChild<QAction*>(QStringLiteral("LogToFileItem"));
}

// trigger() toggles a checkable action and emits its signals just as a menu click would, without
// opening the menu.
void ClickLogToFile(TDetectForm& form) {
    LogToFileItem(form)->trigger();
}

QPlainTextEdit* DetectBox(TDetectForm& form) {
    return form.findChild<QPlainTextEdit*>(QStringLiteral("DetectBox"));
}

// An empty box gives a list holding one empty string, not an empty list.
QStringList ShownLines(TDetectForm& form) {
    return DetectBox(form)->toPlainText().split(QLatin1Char('\n'));
}

// The path is queued before the click, because the click runs the dialog at once and reads its
// answer then.
void StartLogging(ScriptedChoiceForm& form, const std::string& path) {
    form.answers.push_back(QString::fromStdString(path));
    ClickLogToFile(form);
}

// The lines stand in columns under the heading, both in one monospace font; the whole
// heading shows; logging to a file is in the File menu.
TEST(DetectForm, ShowsItsLinesUnderTheHeadingAndOffersLogging) {
    ScriptedForm form;
    // The form is shown first so the layout has real geometry before the fit check.
    form.show();
    testing::ExpectContentsFit(form);
    auto* heading = form.findChild<QLabel*>(QStringLiteral("HeadingLbl"));
    ASSERT_NE(heading, nullptr);
    QPlainTextEdit* box = DetectBox(form);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::NoWrap);
    // fixedPitch is checked on the resolved font, not only on the requested family, so the columns
    // really line up.
    EXPECT_TRUE(QFontInfo(box->font()).fixedPitch());
    // The heading uses the same font so its titles stand above the matching columns of the lines.
    EXPECT_EQ(heading->font(), box->font());

    auto* fileItem = form.findChild<QMenu*>(QStringLiteral("FileItem"));
    ASSERT_NE(fileItem, nullptr);
    EXPECT_TRUE(form.menuBar()->actions().contains(fileItem->menuAction()));
    EXPECT_TRUE(fileItem->actions().contains(LogToFileItem(form)));
    EXPECT_FALSE(LogToFileItem(form)->isChecked());

    // The dialog is only built, not run, so its settings can be checked directly.
    const auto dialog = form.MakeSaveDlg();
    EXPECT_EQ(dialog->windowTitle(), "Specify Log File Name");
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Text files (*.txt)"});
    EXPECT_EQ(dialog->defaultSuffix(), "txt");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // Overwrite confirmation stays on, so choosing an existing file asks before that file is
    // replaced.
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
}

TEST(DetectForm, ShowsTheNewest200LinesWhileTheFileGetsEveryLine) {
    TempDir dir;
    ScriptedForm form;
    form.SetReceiverState([] { return ReceiverState{7040.5, true}; });
    // This line is added before logging starts, so it reaches the box but not the file. The 201
    // lines that follow push it out of the box.
    form.AddLine("shown before logging");
    StartLogging(form, dir.File("log.txt"));
    EXPECT_TRUE(LogToFileItem(form)->isChecked());

    // The reference writes the expected file with the same frequency, lock state and stamps, so
    // the form's file must match it exactly.
    DetectLog reference;
    ASSERT_EQ(reference.StartLogging(dir.File("expected.txt"), kStart, 7040.5, true), "");
    QStringList expectedShown;
    for (int i = 1; i <= 201; ++i) {
        const std::string line = "12:02:08  43278.0000  50.7  line " + std::to_string(i);
        form.AddLine(line);
        reference.AddLine(line);
        if (i > 1) {
            expectedShown << QString::fromStdString(line);
        }
    }
    EXPECT_EQ(ShownLines(form), expectedShown);
    EXPECT_EQ(DetectBox(form)->blockCount(), 200);

    // Stopping at kStop gives the form's footer the same stamp as reference.StopLogging(kStop).
    form.now = kStop;
    ClickLogToFile(form);
    ASSERT_EQ(reference.StopLogging(kStop), "");
    EXPECT_FALSE(LogToFileItem(form)->isChecked());
    EXPECT_FALSE(form.Log().IsLogging());
    EXPECT_EQ(ReadText(dir.File("log.txt")), ReadText(dir.File("expected.txt")));
    // Only the starting click ran the dialog. The stopping click ends logging without asking for a
    // file.
    EXPECT_EQ(form.dialogsRun, 1);
    EXPECT_TRUE(form.messages.isEmpty());
}

// The newest line is in view whether the window was open while the lines came or opened after.
TEST(DetectForm, KeepsTheNewestLineInView) {
    // Two paths are covered: lines arriving while the window is visible, and all 250 arriving
    // before its first show, where the box must still end up scrolled to the bottom.
    for (const bool shownFirst : {true, false}) {
        SCOPED_TRACE(shownFirst);
        ScriptedForm form;
        if (shownFirst) {
            form.show();
        }
        for (int i = 1; i <= 250; ++i) {
            form.AddLine("line " + std::to_string(i));
        }
        form.show();
        QCoreApplication::processEvents();
        QPlainTextEdit* box = DetectBox(form);
        // This point lies just inside the viewport's bottom-left corner, so the block under it is
        // the last visible line.
        const QPoint bottomLeft(4, box->viewport()->height() - 4);
        EXPECT_EQ(box->cursorForPosition(bottomLeft).block().text(), "line 250");
    }
}

TEST(DetectForm, HeaderRecordsTheReceiverAsLoggingStartsAndEachStartReplacesTheFile) {
    struct Case {
        const char* what;
        bool withSource;
        ReceiverState state;
    };
    // Without a source, the header must match one written for a zero frequency and unlocked, which
    // is the value-initialised ReceiverState.
    const Case cases[] = {
        {"no receiver source", false, {}},
        {"locked on 7040.5 kHz", true, {7040.5, true}},
        {"unlocked on 0.123456789 kHz", true, {0.123456789, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ScriptedForm form;
        ReceiverState state{};
        if (c.withSource) {
            form.SetReceiverState([&state] { return state; });
        }
        // The callback captures state by reference, so whatever state holds when logging starts
        // goes into the header.
        state = c.state;
        const std::string path = dir.File("log.txt");
        for (int session = 1; session <= 2; ++session) {
            StartLogging(form, path);
            // The state is changed after the start. The expected file is built from c.state alone,
            // so the header must keep the values read at start.
            state = {state.rxKhz + 1, !state.locked};  // later changes leave the header alone
            form.AddLine("Timing now locked");
            ClickLogToFile(form);
            state = c.state;
        }
        // The reference holds a single session, so the second start must have replaced the file
        // rather than appended to it.
        DetectLog reference;
        ASSERT_EQ(
            reference.StartLogging(dir.File("expected.txt"), kStart, c.state.rxKhz, c.state.locked),
            "");
        reference.AddLine("Timing now locked");
        ASSERT_EQ(reference.StopLogging(kStart), "");
        EXPECT_EQ(ReadText(path), ReadText(dir.File("expected.txt")));
        EXPECT_TRUE(form.messages.isEmpty());
    }
}

// The program's --log: logging started without the dialog, and without a box, since the program
// reports a failure itself.
TEST(DetectForm, StartLoggingReturnsWhatWentWrongInsteadOfShowingIt) {
    TempDir dir;
    struct Case {
        std::string path;
        const char* reason;  // nullptr: logging starts
    };
    const Case cases[] = {
        {dir.File("log.txt"), nullptr},
        {dir.File("no/such/folder/log.txt"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ScriptedForm form;
        form.SetReceiverState([] { return ReceiverState{7040.5, true}; });
        // Called directly, so the dialog count stays 0 and a failure comes back only as text; the
        // messages list stays empty.
        const std::string error = form.StartLogging(c.path);
        EXPECT_EQ(form.Log().IsLogging(), c.reason == nullptr);
        EXPECT_EQ(LogToFileItem(form)->isChecked(), c.reason == nullptr);
        EXPECT_EQ(form.dialogsRun, 0);
        EXPECT_TRUE(form.messages.isEmpty());
        if (c.reason != nullptr) {
            // The returned error must name both the path and the system's reason.
            EXPECT_NE(error.find(c.path), std::string::npos) << error;
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(error, "");
        form.AddLine("Timing now locked");
        ClickLogToFile(form);  // the menu item stops it as it stops its own logging
        DetectLog reference;
        ASSERT_EQ(reference.StartLogging(dir.File("expected.txt"), kStart, 7040.5, true), "");
        reference.AddLine("Timing now locked");
        ASSERT_EQ(reference.StopLogging(kStart), "");
        EXPECT_EQ(ReadText(c.path), ReadText(dir.File("expected.txt")));
        EXPECT_FALSE(LogToFileItem(form)->isChecked());
    }
}

TEST(DetectForm, StartLoggingWhileLoggingEndsTheFirstFileWithItsFooter) {
    TempDir dir;
    ScriptedForm form;
    ASSERT_EQ(form.StartLogging(dir.File("first.txt")), "");
    form.AddLine("to the first");
    // The clock is moved before the second start, so the first file's footer must carry the time
    // of that second start.
    form.now = kStop;
    ASSERT_EQ(form.StartLogging(dir.File("second.txt")), "");
    form.AddLine("to the second");
    EXPECT_TRUE(LogToFileItem(form)->isChecked());

    DetectLog first;
    // Zero and unlocked, because this form has no receiver source set.
    ASSERT_EQ(first.StartLogging(dir.File("expected.txt"), kStart, 0, false), "");
    first.AddLine("to the first");
    ASSERT_EQ(first.StopLogging(kStop), "");
    EXPECT_EQ(ReadText(dir.File("first.txt")), ReadText(dir.File("expected.txt")));
    const std::string second = ReadText(dir.File("second.txt"));
    EXPECT_NE(second.find("to the second"), std::string::npos) << second;
    // The second file must hold only its own line.
    EXPECT_EQ(second.find("to the first"), std::string::npos) << second;
}

TEST(DetectForm, CancellingTheFileDialogLeavesLoggingOff) {
    TempDir dir;
    ScriptedForm form;
    form.answers.push_back(QString());
    ClickLogToFile(form);
    form.AddLine("not for any file");
    EXPECT_EQ(form.dialogsRun, 1);
    EXPECT_FALSE(LogToFileItem(form)->isChecked());
    EXPECT_FALSE(form.Log().IsLogging());
    // dir.File("") is the directory itself; that it is still empty shows that cancelling created
    // no file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("")));
    EXPECT_TRUE(form.messages.isEmpty());
    // Lines are still shown while logging is off.
    EXPECT_EQ(ShownLines(form), QStringList{"not for any file"});
}

TEST(DetectForm, FilesThatCannotBeWrittenAreReportedWithTheirReason) {
    TempDir dir;
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {dir.File("no/such/folder/log.txt"), "No such file or directory"},
        {"/dev/full", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ScriptedForm form;
        StartLogging(form, c.path);
        EXPECT_FALSE(LogToFileItem(form)->isChecked());
        EXPECT_FALSE(form.Log().IsLogging());
        ASSERT_EQ(form.messages.size(), 1);
        EXPECT_TRUE(form.messages[0].contains(QString::fromStdString(c.path)));
        EXPECT_TRUE(form.messages[0].contains(QString::fromLatin1(c.reason)));

        // A later attempt is judged by its own file only.
        StartLogging(form, dir.File("log.txt"));
        EXPECT_TRUE(LogToFileItem(form)->isChecked());
        ClickLogToFile(form);
        // Still one message: neither the successful start nor its stop adds another.
        EXPECT_EQ(form.messages.size(), 1);
    }
}

TEST(DetectForm, AWriteFailingWhileLoggingStopsLoggingWithAWarning) {
    TempDir dir;
    ScriptedForm form;
    const std::string path = dir.File("log.txt");
    StartLogging(form, path);
    form.AddLine("fits");
    {
        // The size limit is set 4 bytes past the current file, so the long line cannot be written;
        // the checks below expect "File too large". The limit holds only until the closing brace.
        const orvane::testing::FileSizeLimit limit(std::filesystem::file_size(path) + 4);
        form.AddLine("12:02:08  43278.0000  50.7  far too long for what is left of the disk");
    }
    form.AddLine("after the failure");
    EXPECT_FALSE(LogToFileItem(form)->isChecked());
    EXPECT_FALSE(form.Log().IsLogging());
    const QStringList shown = ShownLines(form);
    // The four shown lines are "fits", the long line, the warning and "after the failure", so the
    // warning is at index 2.
    ASSERT_EQ(shown.size(), 4);
    EXPECT_TRUE(shown[2].startsWith("Warning: "));
    EXPECT_TRUE(shown[2].contains(QString::fromStdString(path)));
    EXPECT_TRUE(shown[2].contains("File too large"));
    // The same warning text goes to the box and, exactly once, to ShowMessage.
    EXPECT_EQ(form.messages, QStringList{shown[2]});
    EXPECT_EQ(ReadText(path).find("after the failure"), std::string::npos);
}

TEST(DetectForm, TheMessageBoxNamesTheFileWithoutBlocking) {
    TempDir dir;
    // ScriptedChoiceForm keeps the real ShowMessage, so an actual QMessageBox child appears.
    ScriptedChoiceForm form;
    const std::string missing = dir.File("no/such/folder/log.txt");
    StartLogging(form, missing);
    auto* box = form.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    // The box is visible even though StartLogging has already returned, so it is shown without a
    // blocking exec().
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains(QString::fromStdString(missing)));
    EXPECT_TRUE(box->text().contains("No such file or directory"));
    box->close();
}

}  // namespace
}  // namespace orvane
