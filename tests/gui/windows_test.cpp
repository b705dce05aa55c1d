/*
 * Tests two dialogs, the overload warning TSlowDlg and the about box TAboutForm. Each test builds
 * the dialog, shows it, finds its controls by object name through Control, and drives them with
 * QTest mouse and key clicks. It then checks visibility, the dialog result and the accepted and
 * rejected signals. The offscreen application is registered as a global gtest environment, so it
 * is set up before the first test runs.
 */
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

// AddGlobalTestEnvironment takes ownership of the environment during static initialisation; the
// returned pointer is kept only so that the call is made.
const auto* const kOffscreenApplication =
    ::testing::AddGlobalTestEnvironment(new testing::OffscreenApplication);

using testing::Control;
using testing::ExpectContentsFit;
using testing::TabOrder;

// Tab goes from Retry to Cancel, and the whole warning can be read.
TEST(SlowDlg, ShowsTheOverloadWarning) {
    TSlowDlg dlg;
    dlg.show();
    // TabOrder lists the object names in focus order, so no other control may take focus between
    // or around the two buttons.
    EXPECT_EQ(TabOrder(dlg), (QStringList{"RetryBtn", "CancelBtn"}));
    ExpectContentsFit(dlg);
}

TEST(SlowDlg, RetryAcceptsWhileCancelEscapeAndCloseReject) {
    // Each case is an action that should close the dialog; retry says whether it must count as
    // accepted (RetryChosen true, one accepted signal) or as rejected.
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
    // A fresh dialog and fresh spies for each case, so signal counts and RetryChosen from one case
    // never carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TSlowDlg dlg;
        // The spies are attached before show and the action, or the signal fired on closing would
        // not be counted.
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

// The version line is set on every showing; the box fits it, and Enter closes the box.
TEST(AboutForm, ShowsTheVersionLineOnEveryShow) {
    TAboutForm form;
    const QString expected = "Version 1.0, 07 July 2001";
    for (int show = 1; show <= 2; ++show) {
        SCOPED_TRACE(show);
        form.show();
        EXPECT_EQ(Control<QLabel>(form, "Label2")->text(), expected);
        ExpectContentsFit(form);
        QTest::keyClick(&form, Qt::Key_Return);  // OKButton is the default button
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    // After the two Enter rounds, the form is shown once more and closed by a mouse click on
    // OKButton instead.
    form.show();
    QTest::mouseClick(Control<QPushButton>(form, "OKButton"), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace orvane
