// A setup dialog left open and minimised keeps what the user typed when it is restored from the
// taskbar; only opening it again shows the current values afresh.
#include <gtest/gtest.h>
#include <QtTest/QTest>

#include <QDialog>
#include <QLineEdit>
#include <functional>
#include <memory>

#include "chirpdata/period_matcher.h"
#include "dsp/signal_processor.h"
#include "gui/sounder_periods_dialog.h"
#include "gui/station_parameters_dialog.h"
#include "gui/timing_source_dialog.h"
#include "tests/support/dialog_test.h"
#include "timeref/gps_receiver.h"

namespace orvane {
namespace {

using orvane::testing::Control;

// Holds what the three dialogs edit, with a known station ID and NMEA offset so each box has a
// known value on opening. Members are built in declaration order, so queue exists before processor
// and processor before gps.
struct Objects {
    Objects() {
        data.SetStationID("G4XYZ");
        gps.SetNmeaOffset(3);
        processor.SetTimingMode(TimingPPS);  // the offset box is for GPS timing only
    }
    ChirpData data;
    DetectQueue queue;
    SignalProcessor processor{queue};
    ChirpGPS gps{processor, [] { return 0u; }};
};

TEST(DialogRestoreTest, RestoringFromTheTaskbarKeepsTheTypedEditsAndReopeningRefills) {
    struct Case {
        const char* dialog;
        std::function<std::unique_ptr<QDialog>(Objects&)> make;
        const char* box;
        QString shownAtOpening;
    };
    const Case cases[] = {
        {"station parameters",
         [](Objects& o) { return std::make_unique<TParamForm>(o.data, o.processor); }, "IDBox",
         "G4XYZ"},
        {"sounder periods", [](Objects& o) { return std::make_unique<TPeriodDlg>(o.data); },
         "PeriodBox", ""},
        {"timing source",
         [](Objects& o) { return std::make_unique<TConfigDlg>(o.processor, o.gps, [](bool) {}); },
         "OffsBox", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        Objects objects;
        const std::unique_ptr<QDialog> dialog = c.make(objects);
        dialog->show();
        QLineEdit* box = Control<QLineEdit>(*dialog, c.box);
        // Opening fills the box from the objects' current values.
        EXPECT_EQ(box->text(), c.shownAtOpening);
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, "42");

        // A minimise and restore, with events processed after each, as in a taskbar round trip.
        // Refilling the boxes on this show would lose the typed "42".
        dialog->showMinimized();
        QCoreApplication::processEvents();
        dialog->showNormal();
        QCoreApplication::processEvents();
        EXPECT_EQ(box->text(), "42") << "edits lost on restoring";

        // Hiding and then showing counts as reopening, so the box must show the stored value again
        // rather than the unsaved "42".
        dialog->hide();
        dialog->show();
        EXPECT_EQ(box->text(), c.shownAtOpening) << "not refilled on opening";
    }
}

}  // namespace
}  // namespace orvane
