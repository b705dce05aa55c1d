/*
 * Tests the timing-source dialog by driving its controls with simulated clicks and keys, then
 * checking the processor, GPS receiver, label callback and recorded message boxes. The fixture
 * builds a processor, a receiver and a label. The dialog's callback counts each switch and sets
 * the label's enabled state. A dialog subclass replaces the machine's device scan with a list the
 * test fills. Each test shows the dialog, which reads the current settings, and leaves it through
 * OK, Enter, Cancel, Escape or the close box. Cases that open a serial port use a socat pty pair
 * and are skipped when it did not start.
 */
#include "gui/timing_source_dialog.h"

#include <gtest/gtest.h>
#include <QtTest/QTest>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "tests/support/dialog_test.h"
#include "tests/support/offscreen_application.h"
#include "tests/support/pty_pair.h"
#include "tests/support/recorded_dialogs.h"
#include "tests/support/temp_dir.h"

namespace orvane {
namespace {

using orvane::testing::Control;
using orvane::testing::ExpectContentsFit;
using orvane::testing::PtyWriter;
using orvane::testing::ReadUntil;
using orvane::testing::RecordedDialogs;
using orvane::testing::RecordedErrors;
using orvane::testing::SocatPtyPair;
using orvane::testing::TabOrder;
using orvane::testing::TempDir;

// gtest takes the environment and sets it up before the first test; the pointer is kept only so
// the registration runs during static initialisation.
const auto* const kOffscreenApplication =
    ::testing::AddGlobalTestEnvironment(new testing::OffscreenApplication);

// The one message box text expected when OK with GPS chosen cannot open the typed port.
const QString kPortFailure = "Couldn't initialise serial port";
// Object names of the controls inside the GPS group; they are expected to be enabled exactly when
// the GPS item is checked.
const char* const kGpsControls[] = {"PortLbl", "PortBox", "OffsLbl", "OffsBox", "PPSBox"};
// A valid fix, time 12:34:56.
const char* const kRmc = "$GPRMC,123456,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W\r\n";

// The serial devices the machine would offer.
class ListedPortsDlg : public TConfigDlg {
  public:
    using TConfigDlg::TConfigDlg;
    // Returned as is by ListPorts, so each test decides which devices the port box offers after
    // the COM names.
    std::vector<std::string> ports;

  protected:
    // Replaces the machine scan; the list is read again at every showing, which is how the
    // unplugged-device case sees a shorter list.
    std::vector<std::string> ListPorts() const override { return ports; }
};

// The dialog over a processor and GPS receiver as the main window holds them, with a GPS label
// standing in for the main window's, and a pty pair for a receiver on a serial port.
class ConfigDlgTest : public ::testing::Test {
  protected:
    // Tone timing, a disabled label and an NMEA offset of 3 are the baseline, so tests can tell
    // the dialog's writes from untouched settings, e.g. an OK with no timing must leave the offset
    // at 3.
    ConfigDlgTest() {
        label.setEnabled(false);
        processor.SetTimingMode(TimingTone);
        gps.SetNmeaOffset(3);
    }

    void Click(QWidget* control) { QTest::mouseClick(control, Qt::LeftButton); }
    void Click(const char* name) { Click(Control<QWidget>(dlg, name)); }
    QComboBox* PortBox() { return Control<QComboBox>(dlg, "PortBox"); }
    QLineEdit* OffsBox() { return Control<QLineEdit>(dlg, "OffsBox"); }
    // The edit text is cleared first so the combo ends up holding exactly the typed name, never
    // the shown one with text appended.
    void TypePort(const std::string& name) {
        PortBox()->clearEditText();
        QTest::keyClicks(PortBox(), QString::fromStdString(name));
    }
    // Select-all plus Delete empties the box through key events, so the box counts as edited by
    // the user, which decides whether OK takes the offset.
    void TypeOffset(const QString& text) {
        OffsBox()->selectAll();
        QTest::keyClick(OffsBox(), Qt::Key_Delete);
        QTest::keyClicks(OffsBox(), text);
    }
    // Every control is checked and each mismatch is reported by name; the result is false if any
    // differs, so a single EXPECT_TRUE still shows which controls were wrong.
    bool GpsControlsEnabled(bool enabled) {
        bool all = true;
        for (const char* name : kGpsControls) {
            if (Control<QWidget>(dlg, name)->isEnabled() != enabled) {
                ADD_FAILURE() << name << " is not " << (enabled ? "enabled" : "disabled");
                all = false;
            }
        }
        return all;
    }
    // Collects the items in combo order so the whole list can be compared at once.
    QStringList PortItems() {
        QStringList items;
        for (int i = 0; i < PortBox()->count(); ++i) {
            items << PortBox()->itemText(i);
        }
        return items;
    }
    // Whether sentences written to the far end of the pair reach the receiver.
    bool HearsThePair() {
        // The sentence goes into the first end; the receiver is expected to be open on the second
        // end.
        PtyWriter writer(pair.First());
        const std::string bytes = kRmc;
        // True only if the write succeeded, polling delivered exactly the sentence's byte count,
        // and the receiver then reports a valid position.
        return writer.Write(bytes) &&
               ReadUntil(static_cast<long>(bytes.size()), [&] { return gps.Poll(); }) ==
                   static_cast<long>(bytes.size()) &&
               gps.IsValid();
    }

    // Declared first, so it is built before and destroyed after the receiver that may hold its
    // second end open.
    SocatPtyPair pair;
    DetectQueue queue;
    // Members are built in declaration order, so the queue exists before the processor is given
    // it.
    SignalProcessor processor{queue};
    // The clock the receiver reads through the lambda below; these tests never advance it.
    std::uint32_t now = 0;
    ChirpGPS gps{processor, [this] { return now; }};
    QLabel label{"GPS Invalid"};
    // Counts every callback call, so a cancelled or failed OK can be shown not to touch the label
    // at all, not merely to leave it as it was.
    int labelSwitches = 0;
    std::shared_ptr<RecordedDialogs> dialogs = std::make_shared<RecordedDialogs>();
    // Declared last, so the processor, receiver, label, counter and recorder it refers to already
    // exist.
    ListedPortsDlg dlg{processor, gps,
                       [this](bool enabled) {
                           ++labelSwitches;
                           label.setEnabled(enabled);
                       },
                       dialogs};
};

// The cases that open a serial port need the pty pair; the others run without socat.
class ConfigDlgPtyTest : public ConfigDlgTest {
  protected:
    void SetUp() override {
        if (!pair.Started()) {
            GTEST_SKIP() << pair.Error();
        }
    }
};

// The GPS settings stand together in their group; a port name can be typed as well as
// picked; Enter is OK; every caption fits in the desktop's fonts.
TEST_F(ConfigDlgTest, HasItsControlsWhereTheyBelong) {
    dlg.show();
    for (const char* name : kGpsControls) {
        EXPECT_EQ(Control<QWidget>(dlg, name)->parentWidget()->objectName(), "GPSGroup") << name;
    }
    EXPECT_TRUE(PortBox()->isEditable());
    EXPECT_TRUE(Control<QPushButton>(dlg, "OKBtn")->isDefault());
    EXPECT_EQ(TabOrder(dlg), (QStringList{"OKBtn", "CancelBtn", "GPSItem", "ToneItem", "PortBox",
                                          "OffsBox", "PPSBox"}));
    ExpectContentsFit(dlg);
}

TEST_F(ConfigDlgTest, EveryShowingReadsTheProcessorAndTheReceiver) {
    struct Case {
        const char* what;
        TimingMode mode;
        bool gpsItem;
        bool toneItem;
        bool falling;
        int offset;
    };
    // Each case sets the processor and receiver before showing. The Cancel at the end of each pass
    // closes the dialog, so the next show reads the settings afresh.
    const Case cases[] = {
        {"GPS", TimingPPS, true, false, true, -2},
        {"tone", TimingTone, false, true, false, 0},
        {"no timing", TimingNone, false, false, true, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        processor.SetTimingMode(c.mode);
        processor.SetFallingEdgePPS(c.falling);
        gps.SetNmeaOffset(c.offset);
        dlg.show();
        EXPECT_EQ(Control<QRadioButton>(dlg, "GPSItem")->isChecked(), c.gpsItem);
        EXPECT_EQ(Control<QRadioButton>(dlg, "ToneItem")->isChecked(), c.toneItem);
        EXPECT_TRUE(GpsControlsEnabled(c.gpsItem));
        // The group itself stays enabled in every mode; only its controls follow the GPS item.
        EXPECT_TRUE(Control<QGroupBox>(dlg, "GPSGroup")->isEnabled());
        EXPECT_EQ(OffsBox()->text(), QString::number(c.offset));
        // Filling the box on show must not count as an edit, or every OK would override the
        // receiver's offset.
        EXPECT_FALSE(OffsBox()->isModified());
        EXPECT_EQ(Control<QCheckBox>(dlg, "PPSBox")->isChecked(), c.falling);
        Click("CancelBtn");
    }
}

TEST_F(ConfigDlgPtyTest, ThePortBoxOffersTheWrittenNamesAndTheDevicesFound) {
    dlg.ports = {"/dev/ttyUSB0", "/dev/ttyACM1", "/dev/serial/by-id/usb-u-blox_GNSS-if00",
                 "/dev/ttyS1", "/dev/ttyS4"};
    // The four COM names always lead, followed by the listed devices in their listed order;
    // /dev/ttyS1 is returned by ListPorts but is not expected among the items.
    const QStringList offered = {"COM1",
                                 "COM2",
                                 "COM3",
                                 "COM4",
                                 "/dev/ttyUSB0",
                                 "/dev/ttyACM1",
                                 "/dev/serial/by-id/usb-u-blox_GNSS-if00",
                                 "/dev/ttyS4"};
    struct Case {
        std::string port;
        int index;
    };
    // The index is the position in offered, e.g. /dev/ttyS4 is item 7 after four COM names and
    // three devices; -1 means the name shows only as edit text.
    const Case cases[] = {
        {"COM3", 2},
        {"/dev/ttyACM1", 5},
        {"/dev/ttyS4", 7},
        {pair.Second(), -1},  // a port not in the list shows as typed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        // The expected text equals c.port in every case, including names that are not devices
        // here, so the dialog must show the receiver's recorded port name whether or not the open
        // succeeded.
        gps.Open(c.port);
        dlg.show();
        EXPECT_EQ(PortItems(), offered);
        EXPECT_EQ(PortBox()->currentIndex(), c.index);
        EXPECT_EQ(PortBox()->currentText().toStdString(), c.port);
        Click("CancelBtn");
    }
    // A device unplugged since is no longer offered.
    dlg.ports = {"/dev/ttyUSB0"};
    dlg.show();
    EXPECT_EQ(PortItems(), (QStringList{"COM1", "COM2", "COM3", "COM4", "/dev/ttyUSB0"}));
}

TEST_F(ConfigDlgTest, TheGpsControlsFollowTheChosenMethod) {
    dlg.show();
    EXPECT_TRUE(GpsControlsEnabled(false));
    // Clicking a radio item only changes which controls are enabled; settings are applied on OK.
    Click("GPSItem");
    EXPECT_TRUE(GpsControlsEnabled(true));
    Click("ToneItem");
    EXPECT_TRUE(GpsControlsEnabled(false));
    EXPECT_EQ(processor.GetTimingMode(), TimingTone);  // nothing applies before OK
}

TEST_F(ConfigDlgTest, WithNoTimingOKOnlyHides) {
    processor.SetTimingMode(TimingNone);
    processor.SetFallingEdgePPS(false);
    dlg.show();
    // Return reaches the default OK button; with neither method checked, OK only hides the dialog.
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(processor.GetTimingMode(), TimingNone);
    EXPECT_FALSE(processor.GetFallingEdgePPS());
    EXPECT_FALSE(gps.IsOpen());
    EXPECT_EQ(gps.GetPortName(), "COM1");
    EXPECT_EQ(gps.GetNmeaOffset(), 3);
    EXPECT_EQ(labelSwitches, 0);
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

TEST_F(ConfigDlgPtyTest, OKWithGpsOpensThePortAndColoursTheLabel) {
    struct Case {
        const char* how;
        std::function<void()> choosePort;
        std::function<void()> pressOK;
    };
    // Two ways of choosing the same port and confirming; Enter pressed inside the offset box still
    // reaches the default button.
    const Case cases[] = {
        {"typed, OK clicked", [this] { TypePort(pair.Second()); }, [this] { Click("OKBtn"); }},
        {"picked from the list, Enter pressed",
         [this] {
             PortBox()->setCurrentIndex(PortBox()->findText(QString::fromStdString(pair.Second())));
         },
         [this] { QTest::keyClick(OffsBox(), Qt::Key_Return); }},
    };
    // Listing the second end lets the picked case find it with findText; the typed case does not
    // use the list.
    dlg.ports = {pair.Second()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Reset on every pass, since the previous pass leaves the port open, PPS timing set,
        // falling edge on and the label enabled.
        gps.Close();
        processor.SetTimingMode(TimingTone);
        processor.SetFallingEdgePPS(false);
        label.setEnabled(false);
        dlg.show();
        Click("GPSItem");
        c.choosePort();
        // Turns falling-edge PPS from false to true.
        Click("PPSBox");
        c.pressOK();

        EXPECT_FALSE(dlg.isVisible());
        EXPECT_TRUE(dialogs->messages.isEmpty());
        EXPECT_TRUE(gps.IsOpen());
        EXPECT_EQ(gps.GetPortName(), pair.Second());
        EXPECT_EQ(processor.GetTimingMode(), TimingPPS);
        EXPECT_TRUE(processor.GetFallingEdgePPS());
        EXPECT_TRUE(label.isEnabled());
        // The offset box was never edited, so the receiver keeps its 3.
        EXPECT_EQ(gps.GetNmeaOffset(), 3);
        // The opened port must actually deliver data, not merely report itself open.
        EXPECT_TRUE(HearsThePair());
    }
}

TEST_F(ConfigDlgPtyTest, APortThatCannotOpenIsReportedAndTheModeStays) {
    TempDir dir;
    platform::SerialPort holder;  // another program holding the port
    ASSERT_TRUE(holder.Open(pair.First())) << holder.Error();
    // Three names that are each expected to fail: a path absent from an empty temporary directory,
    // an empty name, and the first end that holder keeps open.
    const std::string ports[] = {dir.File("no-such-port"), "", pair.First()};
    for (const std::string& port : ports) {
        SCOPED_TRACE(port);
        dialogs->messages.clear();
        // Restored each pass because the previous pass stored 5.
        gps.SetNmeaOffset(3);
        dlg.show();
        Click("GPSItem");
        TypePort(port);
        TypeOffset("5");
        Click("PPSBox");
        Click("OKBtn");

        // A failed open leaves the dialog showing with the tone mode, falling edge off, the port
        // closed and the label untouched.
        EXPECT_EQ(dialogs->messages, QStringList{kPortFailure});
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(processor.GetTimingMode(), TimingTone);
        EXPECT_FALSE(processor.GetFallingEdgePPS());
        EXPECT_FALSE(gps.IsOpen());
        EXPECT_FALSE(label.isEnabled());
        EXPECT_EQ(labelSwitches, 0);
        EXPECT_EQ(gps.GetNmeaOffset(), 5);  // stored before the port was tried
        // Closes the dialog so the next pass starts from a fresh showing.
        Click("CancelBtn");
    }
}

TEST_F(ConfigDlgPtyTest, TheOffsetIsTakenOnlyWhenEdited) {
    RecordedErrors errors;
    struct Case {
        const char* typed;  // nothing: left as shown
        int offset;
        bool opened;
    };
    // Worked through: unedited keeps the 7 set later behind the dialog; "3" still overrides that
    // 7, because editing decides, not a changed value; " 18 " is accepted despite its spaces;
    // "2.5" and "" are refused, leave 7, and open nothing.
    const Case cases[] = {
        {nullptr, 7, true}, {"-2", -2, true},  {" 18 ", 18, true},
        {"3", 3, true},     {"2.5", 7, false}, {"", 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed != nullptr ? c.typed : "(unedited)");
        // The error list and the switch count are per case, so each case is judged on its own
        // reports.
        errors.texts.clear();
        labelSwitches = 0;
        gps.Close();
        processor.SetTimingMode(TimingTone);
        gps.SetNmeaOffset(3);
        dlg.show();
        Click("GPSItem");
        TypePort(pair.Second());
        if (c.typed != nullptr) {
            TypeOffset(c.typed);
        }
        // Changed behind the dialog's back: only an edited box overrides it.
        gps.SetNmeaOffset(7);
        Click("OKBtn");

        EXPECT_EQ(gps.GetNmeaOffset(), c.offset);
        EXPECT_EQ(gps.IsOpen(), c.opened);
        EXPECT_EQ(dlg.isVisible(), !c.opened);
        if (c.opened) {
            EXPECT_TRUE(errors.texts.isEmpty());
            EXPECT_EQ(processor.GetTimingMode(), TimingPPS);
        } else {
            // A refused offset goes through the application's error reporter, while the dialog's
            // own message recorder stays empty in every case.
            EXPECT_EQ(errors.texts,
                      QStringList{QString("'%1' is not a valid integer value").arg(c.typed)});
            EXPECT_EQ(processor.GetTimingMode(), TimingTone);
            EXPECT_EQ(labelSwitches, 0);
            Click("CancelBtn");
        }
        EXPECT_TRUE(dialogs->messages.isEmpty());
    }
}

TEST_F(ConfigDlgPtyTest, OKWithTheToneClosesThePortAndGreysTheLabel) {
    processor.SetTimingMode(TimingPPS);
    processor.SetFallingEdgePPS(false);
    label.setEnabled(true);
    ASSERT_TRUE(gps.Open(pair.Second())) << gps.GetPortError();
    // The port is proved live before OK, so its closed, invalid state afterwards comes from the
    // dialog.
    ASSERT_TRUE(HearsThePair());

    dlg.show();
    EXPECT_TRUE(GpsControlsEnabled(true));
    // The box is ticked before switching to tone; with tone chosen it must not reach the
    // processor.
    Click("PPSBox");
    Click("ToneItem");
    EXPECT_TRUE(GpsControlsEnabled(false));
    Click("OKBtn");

    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(gps.IsOpen());
    EXPECT_FALSE(gps.IsValid());
    EXPECT_FALSE(label.isEnabled());
    EXPECT_EQ(processor.GetTimingMode(), TimingTone);
    EXPECT_FALSE(processor.GetFallingEdgePPS());  // the box counts only with GPS
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

TEST_F(ConfigDlgPtyTest, CancelEscapeAndTheCloseBoxChangeNothing) {
    const std::function<void()> ways[] = {
        [this] { Click("CancelBtn"); },
        [this] { QTest::keyClick(&dlg, Qt::Key_Escape); },
        [this] { dlg.close(); },
    };
    processor.SetTimingMode(TimingPPS);
    ASSERT_TRUE(gps.Open(pair.Second())) << gps.GetPortError();
    for (const auto& way : ways) {
        dlg.show();
        // Toggling the method and editing every field leaves each kind of change pending, so any
        // of them leaking past leaving would show below.
        Click("ToneItem");
        Click("GPSItem");
        // A different port from the one open, so applying it would show in the port name.
        TypePort("COM2");
        TypeOffset("9");
        Click("PPSBox");
        way();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(processor.GetTimingMode(), TimingPPS);
        EXPECT_FALSE(processor.GetFallingEdgePPS());
        EXPECT_TRUE(gps.IsOpen());
        EXPECT_EQ(gps.GetPortName(), pair.Second());
        EXPECT_EQ(gps.GetNmeaOffset(), 3);
        EXPECT_EQ(labelSwitches, 0);
    }
}

}  // namespace
}  // namespace orvane
