#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

enum class Parity { None, Odd, Even };

// The line settings of a serial port as the program sees them.
struct SerialSettings {
    int baudRate = 0;  // bits per second; 0 when the device reports a rate without a number
    int dataBits = 8;  // 5..8
    Parity parity = Parity::None;
    int stopBits = 1;                 // 1 or 2
    bool rtsCtsFlowControl = false;   // hardware output flow control
    bool xonXoffFlowControl = false;  // software flow control, both directions
    bool dtr = false;                 // modem lines held on; a pty has none and reads them off
    bool rts = false;

    bool operator==(const SerialSettings&) const = default;
};

// The device a port name stands for: a path ("/dev/ttyUSB0", a pty) is used as given, "COM1"
// to "COM4" (any letter case) mean /dev/ttyS0 to /dev/ttyS3 so that settings brought from
// elsewhere still mean something, and any other bare name is looked for under /dev. An empty
// name stays empty, which no device answers to.
std::string ResolveSerialPortName(std::string_view name);

// Serial devices present under `devRoot`, for a port chooser: ttyUSB*, ttyACM*, everything in
// serial/by-id, then the ttyS* ports whose driver reports a UART behind them (the kernel keeps
// nodes for ports that are not fitted). Numbered names in numeric order.
std::vector<std::string> ListSerialPorts(const std::filesystem::path& devRoot = "/dev");

// A serial port polled without waiting, over POSIX termios.
//
// The port is always in binary (raw) mode: no echo, no line editing, no character
// translation, reads that return at once. Nothing here ever blocks: a read takes what is
// waiting. A device that disappears while open (a receiver unplugged, the far side of a pty
// closed) makes BytesWaiting() fail and Read() return 0; the port stays open until Close().
class SerialPort {
  public:
    SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort();

    // Opens an existing device for reading and writing, exclusively: a port another program
    // (or another SerialPort) holds fails with "device busy". Closes a port already open
    // first. Returns false and sets Error() on failure. Line settings are not touched.
    bool Open(std::string_view name);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The open device's descriptor, for waiting until bytes arrive; -1 while closed.
    int Handle() const { return fd_; }
    // The device path the last Open() used.
    const std::string& Path() const { return path_; }

    // Read and write the line settings. WriteSettings also puts the port into binary mode; a
    // device without modem lines (a pty) ignores `dtr` and `rts`.
    bool ReadSettings(SerialSettings& settings);
    bool WriteSettings(const SerialSettings& settings);

    // Received bytes waiting to be read, or -1 if the port cannot say (closed, device gone).
    int BytesWaiting();
    // Reads up to `size` waiting bytes; 0 when none wait or the device is gone.
    int Read(char* buffer, int size);

    // "operation: system's reason" of the last failure, e.g. "open: No such file or directory".
    const std::string& Error() const { return error_; }

  private:
    bool Fail(const char* operation);

    int fd_ = -1;
    std::string path_;
    std::string error_;
};

}  // namespace orvane::platform
