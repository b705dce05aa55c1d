/*
 * Tests the serial port layer: mapping port names to device paths, listing the ports under a
 * device folder, and the SerialPort object's open, settings, read and close behaviour. The name
 * and listing tests work on plain strings and a temporary folder of empty files. The error tests
 * open missing paths or ordinary files so that the system's own error text shows up. The remaining
 * tests run over a socat pseudo-terminal pair. The port holds the second end and a PtyWriter feeds
 * the first, so reads, line settings, exclusive opening and a vanished peer can be checked without
 * hardware.
 */
#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace orvane::platform {
namespace {

using orvane::testing::PtyWriter;
using orvane::testing::ReadUntil;
using orvane::testing::SocatPtyPair;
using orvane::testing::TempDir;

// COM1 to COM4 map to ttyS0 to ttyS3 without regard to case, so com2 gives ttyS1. From COM5 on,
// and for any other bare name, /dev/ is put in front. A path is kept as given, and an empty name
// stays empty.
TEST(SerialPortName, MapsNamesToDevices) {
    struct Case {
        const char* name;
        const char* device;
    };
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM4", "/dev/ttyS3"},
        {"com2", "/dev/ttyS1"},
        {"COM5", "/dev/COM5"},
        {"COM10", "/dev/COM10"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/pts/3", "/dev/pts/3"},
        {"./gps", "./gps"},
        {"", ""},
        {"/dev/serial/by-id/usb-u-blox-if00", "/dev/serial/by-id/usb-u-blox-if00"},
    };
    for (const Case& c : cases) {
        // The name is streamed into a failure so that the failing case can be identified.
        EXPECT_EQ(ResolveSerialPortName(c.name), c.device) << c.name;
    }
}

TEST(SerialPortList, FindsUsbAcmAndByIdDevicesButOnlyUartsThatAnswer) {
    TempDir dev;
    // ttyUSBx has no number after the prefix and ttyACM has none at all, and with tty0 and console
    // these are all left out. The USB devices come back in number order, ttyUSB2 before ttyUSB10,
    // then ACM, then the by-id entries.
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyUSBx", "tty0",
                             "console", "ttyACM"}) {
        dev.Write(name, "");
    }
    // By-id entries sit in a subfolder, which must exist before a file is written into it.
    std::filesystem::create_directories(dev.File("serial/by-id"));
    dev.Write("serial/by-id/usb-FTDI_FT232R-if00-port0", "");

    // Plain files stand in for ttyS nodes without a UART: the kernel's type query fails.
    const std::vector<std::string> expected = {dev.File("ttyUSB2"), dev.File("ttyUSB10"),
                                               dev.File("ttyACM0"),
                                               dev.File("serial/by-id/usb-FTDI_FT232R-if00-port0")};
    // dev.File("") gives the folder itself, which is the root that is scanned.
    EXPECT_EQ(ListSerialPorts(dev.File("")), expected);
}

TEST(SerialPortList, MissingFolderListsNothing) {
    // A root that does not exist yields an empty list rather than an error.
    EXPECT_TRUE(ListSerialPorts("/nonexistent/dev").empty());
}

// A failed Open leaves the port closed, with "open: " followed by the system's reason. After that,
// BytesWaiting gives -1 and Read gives 0 bytes.
TEST(SerialPort, OpenOfAMissingDeviceFailsWithTheSystemReason) {
    SerialPort port;
    EXPECT_FALSE(port.Open("/nonexistent/ttyUSB0"));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Error(), "open: No such file or directory");
    EXPECT_EQ(port.BytesWaiting(), -1);
    char buffer[4];
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0);
}

// Opening an ordinary file succeeds, but both settings calls fail because the file has no terminal
// attributes to read or set.
TEST(SerialPort, AFileThatIsNoTerminalHasNoLineSettings) {
    TempDir dir;
    SerialPort port;
    ASSERT_TRUE(port.Open(dir.Write("capture.log", "$GPRMC\r\n"))) << port.Error();
    SerialSettings settings;
    EXPECT_FALSE(port.ReadSettings(settings));
    EXPECT_EQ(port.Error(), "tcgetattr: Inappropriate ioctl for device");
    EXPECT_FALSE(port.WriteSettings(settings));
}

// Each test gets a fresh socat pair with port_ already open on its second end; the first end is
// left for a PtyWriter.
class SerialPortPty : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without socat on the PATH the test is skipped rather than failed.
        if (orvane::testing::FindOnPath("socat").empty()) {
            GTEST_SKIP() << "socat is not installed: the pty tests need it (apt-get install socat)";
        }
        ASSERT_TRUE(pair_.Started()) << pair_.Error();
        ASSERT_TRUE(port_.Open(pair_.Second())) << port_.Error();
    }

    SocatPtyPair pair_;
    SerialPort port_;
};

TEST_F(SerialPortPty, LineSettingsWrittenAreReadBack) {
    // A pty always carries 8 data bits without parity and has no modem lines; the rest it
    // keeps as a serial line does.
    const SerialSettings cases[] = {
        {4800, 8, Parity::None, 1, false, false, false, false},
        {9600, 8, Parity::None, 2, true, false, false, false},
        {115200, 8, Parity::None, 1, false, true, false, false},
    };
    // Each case is written, read back and compared as a whole, and its baud rate identifies it on
    // failure.
    for (const SerialSettings& wanted : cases) {
        ASSERT_TRUE(port_.WriteSettings(wanted)) << port_.Error();
        SerialSettings read;
        ASSERT_TRUE(port_.ReadSettings(read)) << port_.Error();
        EXPECT_EQ(read, wanted) << wanted.baudRate;
    }
}

// Starting from the current settings, one field at a time is set to a value no line can have, so
// each refusal comes from that field alone.
TEST_F(SerialPortPty, RefusesSettingsNoLineCanHave) {
    SerialSettings settings;
    ASSERT_TRUE(port_.ReadSettings(settings));
    // The unary plus turns each captureless lambda into a plain function pointer, so the braced
    // list has one element type that auto can deduce.
    for (auto change :
         {+[](SerialSettings& s) { s.baudRate = 4801; }, +[](SerialSettings& s) { s.dataBits = 9; },
          +[](SerialSettings& s) { s.stopBits = 3; }}) {
        SerialSettings wrong = settings;
        change(wrong);
        EXPECT_FALSE(port_.WriteSettings(wrong));
        EXPECT_EQ(port_.Error(), "tcsetattr: Invalid argument");
    }
}

TEST_F(SerialPortPty, ReadsWhatWaitsAndNeverWaitsForMore) {
    ASSERT_TRUE(port_.WriteSettings({4800, 8, Parity::None, 1, false, false, false, false}));
    char buffer[16];
    // With nothing waiting, Read returns 0 at once rather than blocking.
    EXPECT_EQ(port_.BytesWaiting(), 0);
    EXPECT_EQ(port_.Read(buffer, sizeof buffer), 0);

    // Binary mode: carriage returns, line feeds and control bytes come through unchanged.
    const std::string sent("$GP\r\n\x03\x11\x00\xff", 9);
    PtyWriter writer(pair_.First());
    ASSERT_TRUE(writer.Write(sent));
    // The probe reports 9 only once all nine bytes are waiting, and 0 before that.
    ASSERT_EQ(ReadUntil(9, [&] { return port_.BytesWaiting() == 9 ? 9 : 0; }), 9);

    // Reading 4 of the 9 bytes leaves 5. Asking for 12 more then yields just those 5, so the two
    // reads rebuild the whole message, zero byte included.
    EXPECT_EQ(port_.Read(buffer, 4), 4);
    EXPECT_EQ(port_.BytesWaiting(), 5);
    EXPECT_EQ(port_.Read(buffer + 4, sizeof buffer - 4), 5);
    EXPECT_EQ(std::string(buffer, 9), sent);
    EXPECT_EQ(port_.Read(buffer, sizeof buffer), 0);
}

TEST_F(SerialPortPty, APortIsHeldByOneOpenerOnly) {
    SerialPort second;
    // While port_ holds the second end, another opener is refused as busy; once port_ is closed,
    // the same path opens.
    EXPECT_FALSE(second.Open(pair_.Second()));
    EXPECT_EQ(second.Error(), "open: Device or resource busy");
    port_.Close();
    EXPECT_TRUE(second.Open(pair_.Second())) << second.Error();
}

TEST_F(SerialPortPty, AnUnpluggedDeviceReadsAsNothingAtOnce) {
    PtyWriter writer(pair_.First());
    ASSERT_TRUE(writer.Write("$GP"));
    char buffer[8];
    // Three bytes are read first, so the port has had real data before the other end goes away.
    ASSERT_EQ(ReadUntil(3, [&] { return port_.Read(buffer, sizeof buffer); }), 3);
    pair_.Stop();

    // A read that blocked or spun would never get here; the alarm ends the test if it does.
    ::alarm(20);
    // Over 1000 rounds, BytesWaiting must stay at 0 or -1 and Read must keep returning 0.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_LE(port_.BytesWaiting(), 0);
        EXPECT_EQ(port_.Read(buffer, sizeof buffer), 0);
    }
    ::alarm(0);
    // Losing the peer does not close the port; after Close, opening the same path again fails.
    EXPECT_TRUE(port_.IsOpen());
    port_.Close();
    EXPECT_FALSE(port_.Open(pair_.Second()));
}

}  // namespace
}  // namespace orvane::platform
