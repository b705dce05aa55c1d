#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dsp/gps_fix.h"
#include "dsp/signal_processor.h"
#include "platform/serial_port.h"
#include "platform/system_clock.h"

namespace orvane {

// What an RMC sentence (recommended minimum data) tells the receiver.
struct RmcReport {
    bool fixValid = false;  // the status field is "A"
    // UTC second of the day from a time field of six digits hhmmss in range (decimals allowed
    // after them); nothing for any other time field.
    std::optional<int> secondOfDay;
};

// `sentence` is the text after '$' up to the line feed, carriage return and checksum still
// attached. A sentence counts when its type is RMC from any talker (GPRMC, GNRMC, ...) and
// its checksum, if it has one ("*hh" before the line end), is right; the status is the field
// after the time field, so "hhmmss.ss" times work. Nothing for any other sentence.
std::optional<RmcReport> ParseRmcSentence(std::string_view sentence);

// The GPS receiver's NMEA output on a serial port: whether the GPS has a fix, and which UTC
// second it is.
//
// Polled after every audio block, it reads the bytes that have arrived, builds sentences
// ('$' to line feed, at most 82 characters after the '$'; anything else is dropped) and from
// each RMC sentence takes the fix status and the time. The fix is valid from an RMC with status
// "A" until an RMC with another status, or until no RMC has come for 2 s. When the processor's
// clock differs from the GPS time (less the NMEA offset) by the same non-zero amount on six
// valid RMC sentences running, the processor's clock is put right by that many seconds; a
// single garbled sentence or a still-changing difference corrects nothing, and the processor's
// phase and lock are never touched.
//
// A sentence names the second whose pulse came shortly before it, so it is compared with the
// clock as it stood when the sentence arrived (when its '$' came). Audio reaches the processor a
// block or more after it was captured, while the sentence's bytes come at once: with the audio
// timeline known (SetAudioTime), the clock is taken back or forward to the sentence's arrival;
// without it, the clock as it stands is used. An arrival up to kArrivalLead before a second of the
// clock counts as in it: a receiver never sends a second's sentence before its pulse, while the
// timeline can only place audio by when it arrived, so a system too busy to take its audio
// promptly makes every sentence seem early by as much; a sentence read late seems late. The
// lead splits the room between the two.
//
// It registers itself as the processor's GPS fix for its lifetime, so the processor must
// outlive it.
class ChirpGPS : public GpsFix {
  public:
    // A wrapping 32-bit millisecond count.
    using TickSource = std::function<std::uint32_t()>;
    using Clock = std::chrono::steady_clock;

    static constexpr int kSentenceLimit = 82;            // characters after '$', line feed included
    static constexpr int kReadLimit = 220;               // bytes taken from the port per Poll()
    static constexpr std::uint32_t kFixLifetime = 2000;  // ms without an RMC before the fix goes
    static constexpr int kRepeatsToSet = 5;       // further sentences agreeing with the first one
    static constexpr double kArrivalLead = 0.05;  // s

    explicit ChirpGPS(SignalProcessor& processor, TickSource tick = platform::GetTickCount);
    ChirpGPS(const ChirpGPS&) = delete;
    ChirpGPS& operator=(const ChirpGPS&) = delete;
    ~ChirpGPS() override;

    // Opens and configures the named port (4800 baud, 8N1, no flow control, DTR and RTS off),
    // closing any port open before; the fix is invalid afterwards. The name is kept whether or
    // not the port opens. Returns false, with the port closed, when the device cannot be opened
    // or its settings cannot be read or written.
    bool Open(const std::string& portName);
    // The fix becomes invalid; the port, if open, is closed.
    void Close();
    bool IsOpen() const { return port_.IsOpen(); }

    // Expires the fix, then reads at most kReadLimit bytes that are already waiting and handles
    // them as arrived now; never waits. Returns the number of bytes read.
    int Poll();
    // Handles bytes as Poll() does those it reads: for recorded or generated NMEA.
    void ReceiveBytes(std::string_view bytes, Clock::time_point arrival = Clock::now());
    // When the newest frame the processor has taken was captured, on the steady clock; nothing
    // when that is not known (a recording read as fast as it goes).
    void SetAudioTime(std::optional<Clock::time_point> newestFrameCaptured) {
        audioTime_ = newestFrameCaptured;
    }
    // The device's descriptor, to learn when bytes arrive; -1 while closed.
    int PortHandle() const { return port_.Handle(); }

    bool IsValid() const override { return valid_; }
    int GetNmeaOffset() const { return nmeaOffset_; }
    // Seconds subtracted from the sentence time; any value, taken modulo a day.
    void SetNmeaOffset(int seconds) { nmeaOffset_ = seconds; }
    // The name last passed to Open() or SetPortName(), or "COM1".
    const std::string& GetPortName() const { return portName_; }
    // The port this receiver stands for while it is not opened (a replayed recording brings its
    // own timing), so that the station's port is what is reported and saved.
    void SetPortName(std::string portName) { portName_ = std::move(portName); }
    // Why the last Open() failed, "operation: reason".
    const std::string& GetPortError() const { return port_.Error(); }

  private:
    void ParseSentence(std::string_view sentence, Clock::time_point arrival);
    void CompareClock(int gpsSecondOfDay, Clock::time_point arrival);

    SignalProcessor& processor_;
    TickSource tick_;
    platform::SerialPort port_;
    std::string portName_ = "COM1";
    bool valid_ = false;
    int nmeaOffset_ = 0;
    std::uint32_t lastRmcTick_ = 0;
    std::optional<Clock::time_point> audioTime_;

    // Sentence building.
    char line_[kSentenceLimit] = {};
    int lineLength_ = 0;
    bool inSentence_ = false;  // a '$' has come and its line feed not yet
    // When the sentence's '$' came: its arrival. At 4800 baud the rest of a sentence takes a good
    // part of a tenth of a second, which says nothing of when the receiver sent it.
    Clock::time_point sentenceArrival_{};

    // The six-sentence rule.
    int lastDifference_ = 0;  // GPS time less the processor's clock, seconds, in a half day
    int repeatCount_ = 0;
};

}  // namespace orvane
