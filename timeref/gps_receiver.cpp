/*
 * Turns NMEA bytes from a serial port or a caller into a fix flag and clock corrections for the
 * processor. Poll expires the fix by tick count and reads waiting bytes. ReceiveBytes assembles
 * '$'-to-line-feed sentences stamped with their '$' arrival. ParseSentence records each RMC's tick
 * and status, then passes valid times to CompareClock, which sets the clock once one signed
 * difference repeats.
 */
#include "timeref/gps_receiver.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dsp/clock_time.h"
#include "timeref/time_of_day.h"

namespace orvane {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

// Two digits at `at` as a number.
int twoDigits(std::string_view text, std::size_t at) {
    // Callers check that both characters are digits first; "07" gives 0*10 + 7 = 7.
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// hhmmss with optional decimals after the seconds; nothing unless all of it is well formed.
std::optional<int> secondOfDay(std::string_view field) {
    if (field.size() < 6 || !std::all_of(field.begin(), field.begin() + 6, isDigit)) {
        return std::nullopt;
    }
    if (field.size() > 6 &&
        (field[6] != '.' || !std::all_of(field.begin() + 7, field.end(), isDigit))) {
        return std::nullopt;
    }
    const int hours = twoDigits(field, 0);
    const int minutes = twoDigits(field, 2);
    const int seconds = twoDigits(field, 4);
    if (hours > 23 || minutes > 59 || seconds > 59) {
        return std::nullopt;
    }
    // Decimals are checked but dropped: "123456.78" gives 12*3600 + 34*60 + 56 = 45296.
    return hours * 3600 + minutes * 60 + seconds;
}

// The next comma-separated field of `rest`, which is left behind it.
std::string_view nextField(std::string_view& rest) {
    const std::size_t comma = rest.find(',');
    const std::string_view field = rest.substr(0, comma);
    // With no comma the whole rest is the field and rest empties, so every later field reads as
    // empty.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    return field;
}

// x modulo m in [0, m).
std::int64_t wrap(std::int64_t x, std::int64_t m) {
    // C++ % keeps the sign of x, hence the second + m: wrap(-5, 86400) is 86395.
    return ((x % m) + m) % m;
}

}  // namespace

std::optional<RmcReport> ParseRmcSentence(std::string_view sentence) {
    if (sentence.ends_with('\r')) {
        sentence.remove_suffix(1);
    }
    const std::size_t star = sentence.find('*');
    if (star != std::string_view::npos) {
        const std::string_view sum = sentence.substr(star + 1);
        // Anything after '*' other than exactly two hex digits rejects the sentence.
        if (sum.size() != 2 || hexDigit(sum[0]) < 0 || hexDigit(sum[1]) < 0) {
            return std::nullopt;
        }
        int check = 0;
        // The checksum is the XOR of every character before '*'; the '$' never reaches here.
        for (char c : sentence.substr(0, star)) {
            check ^= static_cast<unsigned char>(c);
        }
        if (check != hexDigit(sum[0]) * 16 + hexDigit(sum[1])) {
            return std::nullopt;
        }
        sentence = sentence.substr(0, star);
    }
    std::string_view rest = sentence;
    const std::string_view type = nextField(rest);
    // Two uppercase talker letters then RMC: "GNRMC" passes, while "GPGGA" and "gprmc" fail.
    if (type.size() != 5 || !isUpper(type[0]) || !isUpper(type[1]) || type.substr(2) != "RMC") {
        return std::nullopt;
    }
    const std::string_view time = nextField(rest);
    const std::string_view status = nextField(rest);
    RmcReport report;
    // A missing status field reads as empty, so the fix is invalid.
    report.fixValid = status == "A";
    report.secondOfDay = secondOfDay(time);
    return report;
}

ChirpGPS::ChirpGPS(SignalProcessor& processor, TickSource tick)
    : processor_(processor), tick_(std::move(tick)) {
    processor_.SetGpsFix(this);
}

ChirpGPS::~ChirpGPS() {
    processor_.SetGpsFix(nullptr);
}

bool ChirpGPS::Open(const std::string& portName) {
    port_.Close();
    valid_ = false;
    portName_ = portName;
    // Half a sentence from the last device must not be finished by the next one.
    inSentence_ = false;
    lineLength_ = 0;
    platform::SerialSettings settings;
    if (!port_.Open(portName) || !port_.ReadSettings(settings)) {
        port_.Close();
        return false;
    }
    settings.baudRate = 4800;
    settings.dataBits = 8;
    settings.parity = platform::Parity::None;
    settings.stopBits = 1;
    settings.rtsCtsFlowControl = false;
    settings.xonXoffFlowControl = false;
    settings.dtr = false;
    settings.rts = false;
    if (!port_.WriteSettings(settings)) {
        port_.Close();
        return false;
    }
    return true;
}

void ChirpGPS::Close() {
    valid_ = false;
    port_.Close();
}

int ChirpGPS::Poll() {
    if (valid_) {
        const std::uint32_t now = tick_();
        // After a wrap the elapsed time is not computed; the last RMC is counted from now instead,
        // so expiry waits a further kFixLifetime.
        if (now < lastRmcTick_) {
            lastRmcTick_ = now;  // the count wrapped
        } else if (now - lastRmcTick_ >= kFixLifetime) {
            valid_ = false;
        }
    }
    if (!port_.IsOpen()) {
        return 0;
    }
    const int waiting = port_.BytesWaiting();
    if (waiting <= 0) {
        return 0;
    }
    char buffer[kReadLimit];
    const int count = port_.Read(buffer, std::min(waiting, kReadLimit));
    ReceiveBytes(std::string_view(buffer, static_cast<std::size_t>(count)), Clock::now());
    return count;
}

void ChirpGPS::ReceiveBytes(std::string_view bytes, Clock::time_point arrival) {
    for (char c : bytes) {
        if (c == '$') {
            inSentence_ = true;
            lineLength_ = 0;
            sentenceArrival_ = arrival;
            continue;
        }
        if (!inSentence_) {
            continue;  // between a line feed and the next '$'
        }
        // The index stays in bounds: '$' resets it, and reaching kSentenceLimit stops writing
        // until the next '$'.
        line_[lineLength_++] = c;
        if (c == '\n') {
            inSentence_ = false;
            // lineLength_ - 1 drops the line feed; a carriage return stays for ParseRmcSentence to
            // strip.
            ParseSentence(std::string_view(line_, static_cast<std::size_t>(lineLength_ - 1)),
                          sentenceArrival_);
        } else if (lineLength_ == kSentenceLimit) {
            // 81 characters and a line feed fit; an 82nd character that is not a line feed loses
            // the sentence.
            inSentence_ = false;  // too long for NMEA: dropped
        }
    }
}

void ChirpGPS::ParseSentence(std::string_view sentence, Clock::time_point arrival) {
    const std::optional<RmcReport> report = ParseRmcSentence(sentence);
    if (!report) {
        return;
    }
    // Any RMC restarts the lifetime, so another status ends the fix at once and only silence is
    // left for Poll to expire.
    lastRmcTick_ = tick_();
    valid_ = report->fixValid;
    // A valid fix with an unreadable time still counts, but no comparison is made.
    if (valid_ && report->secondOfDay) {
        CompareClock(*report->secondOfDay, arrival);
    }
}

void ChirpGPS::CompareClock(int gpsSecondOfDay, Clock::time_point arrival) {
    const auto gps =
        static_cast<int>(wrap(std::int64_t{gpsSecondOfDay} - nmeaOffset_, kSecondsPerDay));
    const std::int64_t clock = std::int64_t{processor_.GetHours()} * 3600 +
                               std::int64_t{processor_.GetMinutes()} * 60 + processor_.GetSeconds();
    // The second the clock showed at the arrival, as many seconds from the one it shows now as
    // the arrival is from the newest frame taken.
    std::int64_t shown = clock;
    if (audioTime_) {
        const double ahead = std::chrono::duration<double>(arrival - *audioTime_).count();
        const double now = processor_.GetTimeOfDay() / 1000;
        // Example: time of day 100.90 s, arrival 0.08 s after the newest frame: floor(100.90 +
        // 0.08 + 0.05) - floor(100.90) = 1, so the sentence is compared with one second past the
        // clock.
        shown = clock + static_cast<std::int64_t>(std::floor(now + ahead + kArrivalLead)) -
                static_cast<std::int64_t>(std::floor(now));
    }
    // On the 24-hour circle, so that midnight between two sentences changes nothing.
    const auto difference = static_cast<int>(
        wrap(gps - shown + kSecondsPerDay / 2, kSecondsPerDay) - kSecondsPerDay / 2);
    // The first sighting of a difference counts zero, so kRepeatsToSet more equal ones, six
    // sentences in all, set the clock.
    if (difference != lastDifference_ || difference == 0) {
        lastDifference_ = difference;
        repeatCount_ = 0;
        return;
    }
    if (++repeatCount_ == kRepeatsToSet) {
        SetClockToSecond(processor_, clock + difference);
        repeatCount_ = 0;
    }
}

}  // namespace orvane
