/*
 * Drives Linux serial devices through termios and ioctls: it turns port names into device paths,
 * lists the ports present, and wraps one non-blocking, exclusively locked descriptor in
 * SerialPort. Open resolves the name, then opens and locks the device. ReadSettings and
 * WriteSettings translate between SerialSettings and termios flags plus modem lines, both using
 * the one baud-rate table, while BytesWaiting and Read poll without waiting. Each failing method
 * records "operation: reason" through Fail from errno as it stands, so errno must still hold the
 * failing call's value when Fail runs.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace orvane::platform {

namespace {

struct BaudRate {
    int rate;
    speed_t code;
};

// ReadSettings searches this table from speed code to rate, and WriteSettings from rate to code,
// so a rate missing here can be neither read back nor set.
constexpr BaudRate kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {3000000, B3000000}, {4000000, B4000000},
};

// Modem-line ioctls fail this way on devices without modem lines, such as a pty.
bool hasNoModemLines(int error) {
    return error == ENOTTY || error == EINVAL;
}

// A device without modem lines counts as success, so callers fail only on real errors; on false,
// errno still holds the ioctl's error.
bool setModemLine(int fd, int line, bool on) {
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) {
        return true;
    }
    return hasNoModemLines(errno);
}

// Empty text is not digits, so a bare prefix such as "ttyUSB" with no number is not listed.
bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "ttyUSB10" after "ttyUSB9": names compared with their trailing numbers as numbers.
bool naturalLess(const std::string& a, const std::string& b) {
    // Splits off the trailing run of digits; a name without digits gets an empty number.
    auto split = [](const std::string& s) {
        std::size_t digits = s.size();
        while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9') {
            --digits;
        }
        return std::pair{std::string_view(s).substr(0, digits), std::string_view(s).substr(digits)};
    };
    auto [prefixA, numberA] = split(a);
    auto [prefixB, numberB] = split(b);
    if (prefixA != prefixB) {
        return prefixA < prefixB;
    }
    // With equal prefixes a shorter number sorts first: "ttyUSB9" against "ttyUSB10" has lengths 1
    // and 2, so 9 comes first, while "ttyUSB10" against "ttyUSB11" falls through to plain text
    // order.
    if (numberA.size() != numberB.size()) {
        return numberA.size() < numberB.size();
    }
    return numberA < numberB;
}

// Entries of `dir` named `prefix` followed by a number, or every entry for an empty prefix.
std::vector<std::string> listDevices(const std::filesystem::path& dir, std::string_view prefix) {
    std::vector<std::string> names;
    // With the error_code overload, a missing or unreadable directory, such as an absent
    // serial/by-id, gives an empty list instead of throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        // With prefix "ttyS", "ttyS12" is kept but "ttySAC0" is not, since "AC0" is not all
        // digits.
        if (prefix.empty() ||
            (name.starts_with(prefix) && isDigits(std::string_view(name).substr(prefix.size())))) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end(), naturalLess);
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        paths.push_back((dir / name).string());
    }
    return paths;
}

// Whether a ttyS node has a UART behind it: the kernel reports type PORT_UNKNOWN for the
// nodes it keeps for ports that are not fitted.
bool hasUart(const std::string& path) {
    // Non-blocking so that the open does not wait for carrier; a node that cannot be opened, or
    // whose TIOCGSERIAL fails, counts as not fitted.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    serial_struct info{};
    const bool fitted = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return fitted;
}

}  // namespace

std::string ResolveSerialPortName(std::string_view name) {
    // Anything holding a slash, relative paths included, is taken as a path: "./pty" stays as
    // given.
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return std::string(name);
    }
    if (name.size() == 4 && (name[0] == 'C' || name[0] == 'c') &&
        (name[1] == 'O' || name[1] == 'o') && (name[2] == 'M' || name[2] == 'm') &&
        name[3] >= '1' && name[3] <= '4') {
        // The digit moves down one character, so "com3" gives "/dev/ttyS2"; "COM5" fails the range
        // test and becomes "/dev/COM5".
        return "/dev/ttyS" + std::string(1, static_cast<char>(name[3] - 1));
    }
    return "/dev/" + std::string(name);
}

std::vector<std::string> ListSerialPorts(const std::filesystem::path& devRoot) {
    // Groups are appended in a fixed order, each sorted only within itself.
    std::vector<std::string> ports = listDevices(devRoot, "ttyUSB");
    for (const std::string& port : listDevices(devRoot, "ttyACM")) {
        ports.push_back(port);
    }
    for (const std::string& port : listDevices(devRoot / "serial" / "by-id", "")) {
        ports.push_back(port);
    }
    for (const std::string& port : listDevices(devRoot, "ttyS")) {
        if (hasUart(port)) {
            ports.push_back(port);
        }
    }
    return ports;
}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::Open(std::string_view name) {
    // Closing first means a reopen never leaks the earlier descriptor; path_ is set even when the
    // open fails, so Path() names the device that was tried.
    Close();
    error_.clear();
    path_ = ResolveSerialPortName(name);
    // Non-blocking, so that neither opening (waiting for carrier) nor reading ever waits.
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        return Fail("open");
    }
    // The lock keeps out every program that locks (root too); TIOCEXCL keeps out later opens
    // by ordinary users whether they lock or not, where the device supports it.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // flock reports a held lock as EWOULDBLOCK; turning that into EBUSY makes Error() describe
        // a busy device.
        if (errno == EWOULDBLOCK) {
            errno = EBUSY;
        }
        // Fail runs before Close so that the message uses flock's errno, not whatever close leaves
        // behind.
        Fail("open");
        Close();
        return false;
    }
    ::ioctl(fd_, TIOCEXCL);
    return true;
}

void SerialPort::Close() {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
}

bool SerialPort::ReadSettings(SerialSettings& settings) {
    termios tio{};
    // Without an open descriptor, errno is set by hand so that Fail still has a reason to report.
    if (fd_ < 0) {
        errno = EBADF;
        return Fail("tcgetattr");
    }
    if (::tcgetattr(fd_, &tio) != 0) {
        return Fail("tcgetattr");
    }
    const speed_t code = ::cfgetospeed(&tio);
    // Stays 0 when the output speed is not in the table; the input speed is not consulted.
    settings.baudRate = 0;
    for (const BaudRate& baud : kBaudRates) {
        if (baud.code == code) {
            settings.baudRate = baud.rate;
        }
    }
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            settings.dataBits = 5;
            break;
        case CS6:
            settings.dataBits = 6;
            break;
        case CS7:
            settings.dataBits = 7;
            break;
        default:
            settings.dataBits = 8;
            break;
    }
    settings.parity = (tio.c_cflag & PARENB) == 0   ? Parity::None
                      : (tio.c_cflag & PARODD) != 0 ? Parity::Odd
                                                    : Parity::Even;
    settings.stopBits = (tio.c_cflag & CSTOPB) != 0 ? 2 : 1;
    settings.rtsCtsFlowControl = (tio.c_cflag & CRTSCTS) != 0;
    // True if either direction of software flow control is on, so a port with only IXOFF still
    // reads as enabled.
    settings.xonXoffFlowControl = (tio.c_iflag & (IXON | IXOFF)) != 0;
    int lines = 0;
    if (::ioctl(fd_, TIOCMGET, &lines) != 0) {
        if (!hasNoModemLines(errno)) {
            return Fail("TIOCMGET");
        }
        // A pty has no modem lines; they read as off instead of failing.
        lines = 0;
    }
    settings.dtr = (lines & TIOCM_DTR) != 0;
    settings.rts = (lines & TIOCM_RTS) != 0;
    return true;
}

bool SerialPort::WriteSettings(const SerialSettings& settings) {
    termios tio{};
    if (fd_ < 0) {
        errno = EBADF;
        return Fail("tcsetattr");
    }
    if (::tcgetattr(fd_, &tio) != 0) {
        return Fail("tcgetattr");
    }
    // All arguments are checked before the termios state changes, so an invalid request leaves the
    // port as it was.
    const BaudRate* baud =
        std::find_if(std::begin(kBaudRates), std::end(kBaudRates),
                     [&](const BaudRate& b) { return b.rate == settings.baudRate; });
    if (baud == std::end(kBaudRates) || settings.dataBits < 5 || settings.dataBits > 8 ||
        (settings.stopBits != 1 && settings.stopBits != 2)) {
        errno = EINVAL;
        return Fail("tcsetattr");
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // VMIN 0 with VTIME 0 makes read() return at once with whatever is waiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, baud->code);
    ::cfsetospeed(&tio, baud->code);
    constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The index is in range because dataBits was checked to be 5..8: 7 data bits picks kSizes[2],
    // CS7.
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | kSizes[settings.dataBits - 5];
    // These flags are cleared first because tcgetattr's earlier values are kept; only the
    // requested ones are set back.
    tio.c_cflag &= ~(PARENB | PARODD | CSTOPB | CRTSCTS);
    if (settings.parity != Parity::None) {
        tio.c_cflag |= PARENB | (settings.parity == Parity::Odd ? PARODD : 0);
    }
    if (settings.stopBits == 2) {
        tio.c_cflag |= CSTOPB;
    }
    if (settings.rtsCtsFlowControl) {
        tio.c_cflag |= CRTSCTS;
    }
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (settings.xonXoffFlowControl) {
        tio.c_iflag |= IXON | IXOFF;
    }
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) {
        return Fail("tcsetattr");
    }
    // The modem lines are set after tcsetattr, so if either of them fails, the new line settings
    // are already in force.
    if (!setModemLine(fd_, TIOCM_DTR, settings.dtr) ||
        !setModemLine(fd_, TIOCM_RTS, settings.rts)) {
        return Fail("TIOCMSET");
    }
    return true;
}

int SerialPort::BytesWaiting() {
    int waiting = 0;
    // FIONREAD fails once the device is gone, which is how callers learn that a receiver was
    // unplugged.
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &waiting) != 0) {
        return -1;
    }
    return waiting;
}

int SerialPort::Read(char* buffer, int size) {
    if (fd_ < 0 || size <= 0) {
        return 0;
    }
    ssize_t count;
    // A read interrupted by a signal is retried instead of being taken as no data.
    do {
        count = ::read(fd_, buffer, static_cast<std::size_t>(size));
    } while (count < 0 && errno == EINTR);
    // Nothing waiting (EAGAIN), or the device is gone (EIO, or 0 as end of file).
    return count > 0 ? static_cast<int>(count) : 0;
}

bool SerialPort::Fail(const char* operation) {
    error_ = std::string(operation) + ": " + std::strerror(errno);
    return false;
}

}  // namespace orvane::platform
