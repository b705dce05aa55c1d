#include <gtest/gtest.h>
#include <QtTest/QTest>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <functional>
#include <memory>

#include "gui/about_box.h"
#include "gui/error_display.h"
#include "gui/overload_dialog.h"
#include "tests/support/dialog_test.h"
#include "tests/support/offscreen_application.h"

namespace orvane {
namespace {

const auto* const kOffscreenApplication =
    ::testing::AddGlobalTestEnvironment(new testing::OffscreenApplication);

using testing::Control;

QString Text(QWidget& window, const char* name) {
    if (auto* label = window.findChild<QLabel*>(QString::fromLatin1(name))) {
        return label->text();
    }
    return Control<QPushButton>(window, name)->text();
}

TEST(SlowDlg, ShowsTheOverloadWarning) {
    TSlowDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "Orvane Warning");
    EXPECT_EQ(dlg.minimumSize(), QSize(373, 156));
    EXPECT_EQ(dlg.maximumSize(), QSize(373, 156));
    EXPECT_EQ(Text(dlg, "Label1"), "Warning!");
    EXPECT_EQ(Text(dlg, "Label2"),
              "Either your computer is busy, or it is too slow to run Orvane.");
    EXPECT_EQ(Text(dlg, "Label3"), "Audio processing has been stopped");
    EXPECT_EQ(Text(dlg, "Label4"), "Click \"Retry\" to start again, or \"Cancel\" to stop.");
    EXPECT_EQ(Text(dlg, "RetryBtn"), "&Retry");
    EXPECT_EQ(Text(dlg, "CancelBtn"), "&Cancel");

    QList<QWidget*> tabOrder;
    for (QWidget* w = dlg.nextInFocusChain(); w != &dlg; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus) {
            tabOrder << w;
        }
    }
    EXPECT_EQ(tabOrder, (QList<QWidget*>{Control<QPushButton>(dlg, "RetryBtn"),
                                         Control<QPushButton>(dlg, "CancelBtn")}));
}

TEST(SlowDlg, RetryAcceptsWhileCancelEscapeAndCloseReject) {
    struct Case {
        const char* how;
        std::function<void(TSlowDlg&)> act;
        bool retry;
    };
    const Case cases[] = {
        {"Retry button",
         [](TSlowDlg& dlg) {
             QTest::mouseClick(Control<QPushButton>(dlg, "RetryBtn"), Qt::LeftButton);
         },
         true},
        {"Cancel button",
         [](TSlowDlg& dlg) {
             QTest::mouseClick(Control<QPushButton>(dlg, "CancelBtn"), Qt::LeftButton);
         },
         false},
        {"Escape key", [](TSlowDlg& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); }, false},
        {"close box", [](TSlowDlg& dlg) { dlg.close(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TSlowDlg dlg;
        QSignalSpy accepted(&dlg, &QDialog::accepted);
        QSignalSpy rejected(&dlg, &QDialog::rejected);
        dlg.show();
        c.act(dlg);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.RetryChosen(), c.retry);
        EXPECT_EQ(accepted.count(), c.retry ? 1 : 0);
        EXPECT_EQ(rejected.count(), c.retry ? 0 : 1);
    }
}

TEST(AboutForm, ShowsTheVersionLineOnEveryShow) {
    TAboutForm form;
    EXPECT_EQ(form.windowTitle(), "About Orvane...");
    EXPECT_EQ(form.minimumSize(), QSize(333, 139));
    EXPECT_EQ(form.maximumSize(), QSize(333, 139));
    EXPECT_EQ(Text(form, "Label1"), "Orvane");
    EXPECT_FALSE(Text(form, "Label4").isEmpty());
    EXPECT_FALSE(Text(form, "Label5").isEmpty());
    const QString expected = "Version 1.0, 07 July 2001";
    for (int show = 1; show <= 2; ++show) {
        SCOPED_TRACE(show);
        form.show();
        EXPECT_EQ(Text(form, "Label2"), expected);
        QTest::keyClick(&form, Qt::Key_Return);  // OKButton is the default button
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    form.show();
    QTest::mouseClick(Control<QPushButton>(form, "OKButton"), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace orvane
