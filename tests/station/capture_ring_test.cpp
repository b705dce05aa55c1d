#include "station/capture_ring.h"

#include "station/capture_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using platform::kWaveErrInvalidHandle;
using platform::kWaveErrStillQueued;
using platform::kWaveOk;
using platform::WaveCallback;
using platform::WaveFormat;
using platform::WaveHeader;
using platform::WaveMessage;
using platform::WaveNotice;
using platform::WaveResult;
using platform::WHDR_DONE;
using platform::WHDR_INQUEUE;
using platform::WHDR_PREPARED;

constexpr WaveResult kDeviceError = 42;

// A sound card the test drives by hand: it fills queued buffers only when told to, and
// hands every buffer back through the ring's own callback.
class ScriptedWaveIn final : public platform::WaveIn {
  public:
    WaveResult Open(const WaveFormat& format, WaveCallback notify) override {
        if (openResult != kWaveOk) {
            return openResult;
        }
        openedWith = format;
        notify_ = std::move(notify);
        open = true;
        return kWaveOk;
    }
    WaveResult PrepareHeader(WaveHeader& header) override {
        if (!open) {
            return kWaveErrInvalidHandle;
        }
        if (&header == failPrepare) {
            return kDeviceError;
        }
        header.flags |= WHDR_PREPARED;
        return kWaveOk;
    }
    WaveResult AddBuffer(WaveHeader& header) override {
        if (!open) {
            return kWaveErrInvalidHandle;
        }
        if (&header == failAdd) {
            return kDeviceError;
        }
        header.flags = (header.flags & ~WHDR_DONE) | WHDR_INQUEUE;
        queue.push_back(&header);
        added.push_back(&header);
        return kWaveOk;
    }
    WaveResult Start() override {
        if (!open) {
            return kWaveErrInvalidHandle;
        }
        if (startResult != kWaveOk) {
            return startResult;
        }
        ++starts;
        return kWaveOk;
    }
    WaveResult Reset() override {
        ++resets;
        while (!queue.empty()) {
            HandBack(*queue.front(), 0);
        }
        return kWaveOk;
    }
    WaveResult UnprepareHeader(WaveHeader& header) override {
        ++unprepares;
        if (&header == failUnprepare) {
            return kDeviceError;
        }
        if ((header.flags & WHDR_INQUEUE) != 0) {
            return kWaveErrStillQueued;
        }
        header.flags &= ~WHDR_PREPARED;
        return kWaveOk;
    }
    WaveResult Close() override {
        if (!queue.empty()) {
            return kWaveErrStillQueued;
        }
        open = false;
        return kWaveOk;
    }
    std::string GetErrorText(WaveResult code) const override {
        return "text of " + std::to_string(code);
    }

    // The card fills up to `count` of the oldest queued buffers, each with the next piece:
    // every sample of piece n holds n.
    void Fill(int count = CaptureRing::kSlotCount) {
        for (; count > 0 && !queue.empty(); --count) {
            WaveHeader& header = *queue.front();
            auto* samples = reinterpret_cast<std::int16_t*>(header.data);
            std::fill(samples, samples + header.bufferLength / 2,
                      static_cast<std::int16_t>(pieces++));
            HandBack(header, header.bufferLength);
        }
    }

    WaveFormat openedWith;
    bool open = false;
    WaveResult openResult = kWaveOk;
    WaveResult startResult = kWaveOk;
    const WaveHeader* failPrepare = nullptr;
    const WaveHeader* failAdd = nullptr;
    const WaveHeader* failUnprepare = nullptr;
    std::deque<WaveHeader*> queue;
    std::vector<const WaveHeader*> added;
    int starts = 0;
    int resets = 0;
    int unprepares = 0;
    int pieces = 0;

  private:
    void HandBack(WaveHeader& header, std::uint32_t bytes) {
        queue.pop_front();
        header.bytesRecorded = bytes;
        header.flags = (header.flags & ~WHDR_INQUEUE) | WHDR_DONE;
        notify_(WaveNotice{WaveMessage::Data, &header});
    }

    WaveCallback notify_;
};

struct ScriptedOwner final : CaptureRingOwner {
    void ShowMessage(const std::string& text) override {
        messages.push_back(text);
        if (duringMessage) {
            duringMessage();
        }
    }
    void AddLine(const std::string& line) override { lines.push_back(line); }
    void ResetTiming() override { timingResets.push_back(buffersProcessed); }
    void ShowBacklog(int maxBacklog) override { backlogs.push_back(maxBacklog); }
    void ShowSlowDialog() override { ++slowDialogs; }

    std::vector<std::string> messages;
    std::vector<std::string> lines;
    std::vector<int> timingResets;  // the number of buffers processed at each reset
    std::vector<int> backlogs;
    int slowDialogs = 0;
    int buffersProcessed = 0;
    std::function<void()> duringMessage;  // what a modal message box's loop lets happen
};

const std::string kLossLine = "Warning: Some audio data were lost!";

// The ring between a scripted card and a scripted window; Pump() handles one notice as the
// main window's BufferDone does.
class CaptureRingTest : public ::testing::Test {
  protected:
    struct Processed {
        int slot;
        int piece;
        int frames;
    };

    void OpenAndStart() {
        ASSERT_TRUE(ring.Open([this](const WaveNotice& notice) { notices.push_back(notice); }));
        ASSERT_TRUE(ring.StartCapture());
    }

    // Returns the slot processed, or -1 when the buffer was dropped.
    int Pump() {
        const WaveNotice notice = notices.front();
        notices.pop_front();
        EXPECT_EQ(notice.message, WaveMessage::Data);
        const int cur = ring.TakeBuffer(notice.header);
        if (cur < 0) {
            return cur;
        }
        processed.push_back({cur, ring.GetFrames(cur)[0], ring.GetFrameCount(cur)});
        ++owner.buffersProcessed;
        if (ring.FinishBuffer(cur)) {
            ++gpsPolls;
        }
        return cur;
    }

    void PumpAll() {
        while (!notices.empty()) {
            Pump();
        }
    }

    // Processing stalls long enough for the card to run dry before every buffer, until the
    // eighth loss stops capture.
    void Overload() {
        device.Fill();
        for (int loss = 0; loss < 8; ++loss) {
            Pump();
            device.Fill();
        }
        ASSERT_TRUE(ring.IsStopping());
    }

    std::vector<const WaveHeader*> SlotHeaders() const {
        std::vector<const WaveHeader*> headers;
        for (int slot = 0; slot < CaptureRing::kSlotCount; ++slot) {
            headers.push_back(&ring.GetHeader(slot));
        }
        return headers;
    }

    WaveHeader* Header(int slot) { return const_cast<WaveHeader*>(&ring.GetHeader(slot)); }

    std::deque<WaveNotice> notices;
    ScriptedWaveIn device;
    ScriptedOwner owner;
    CaptureRing ring{device, owner};
    std::vector<Processed> processed;
    int gpsPolls = 0;
};

TEST_F(CaptureRingTest, KeepsEveryBufferGoingRoundInOrder) {
    OpenAndStart();
    EXPECT_EQ(device.openedWith, platform::kCaptureFormat);
    EXPECT_EQ(device.added, SlotHeaders());
    EXPECT_EQ(ring.GetNextSlot(), 0);

    // A backlog of three buffers, worked off, then steady running over two laps.
    device.Fill(3);
    for (int n = 0; n < 150; ++n) {
        Pump();
        device.Fill(1);
    }
    ASSERT_EQ(processed.size(), 150u);
    for (int n = 0; n < 150; ++n) {
        EXPECT_EQ(processed[n].slot, n % 64);
        EXPECT_EQ(processed[n].piece, n);
        EXPECT_EQ(processed[n].frames, 1024);
    }
    EXPECT_EQ(ring.GetNextSlot(), 150 % 64);
    EXPECT_EQ(gpsPolls, 150);
    EXPECT_EQ(device.added.size(), 64u + 150u);
    EXPECT_EQ(owner.backlogs, std::vector<int>{3});
    EXPECT_EQ(ring.GetMaxBacklog(), 3);
    EXPECT_TRUE(owner.lines.empty());
    EXPECT_TRUE(owner.messages.empty());
    EXPECT_TRUE(owner.timingResets.empty());
}

TEST_F(CaptureRingTest, SevenLossesInARowKeepCapturingAndTheEighthStops) {
    OpenAndStart();
    device.Fill();
    for (int loss = 1; loss <= 7; ++loss) {
        Pump();
        device.Fill();
        EXPECT_EQ(ring.GetOverrunCount(), loss);
    }
    EXPECT_EQ(owner.lines, std::vector<std::string>(7, kLossLine));
    EXPECT_FALSE(ring.IsStopping());
    EXPECT_EQ(ring.GetResyncSlot(), 5);  // the slot before the seventh one processed
    EXPECT_EQ(owner.slowDialogs, 0);

    Pump();
    EXPECT_EQ(owner.lines, std::vector<std::string>(8, kLossLine));
    EXPECT_EQ(owner.slowDialogs, 1);
    EXPECT_TRUE(ring.IsStopping());
    EXPECT_EQ(device.resets, 1);
    EXPECT_EQ(ring.GetOverrunCount(), 0);
    EXPECT_EQ(ring.GetResyncSlot(), -1);
    EXPECT_EQ(gpsPolls, 7);               // not after the stopping buffer
    EXPECT_EQ(device.added.size(), 71u);  // the stopping buffer is not queued again
    EXPECT_EQ(ring.GetMaxBacklog(), 64);

    // Everything the reset handed back is released and dropped.
    const int unpreparesBefore = device.unprepares;
    PumpAll();
    EXPECT_EQ(processed.size(), 8u);
    EXPECT_EQ(device.unprepares - unpreparesBefore, 63);
    for (const WaveHeader* header : SlotHeaders()) {
        EXPECT_EQ(header->flags & (WHDR_PREPARED | WHDR_INQUEUE), 0u);
    }
    EXPECT_EQ(owner.lines.size(), 8u);
    EXPECT_TRUE(owner.timingResets.empty());
}

TEST_F(CaptureRingTest, OneCleanBufferAfterEachLossNeverStops) {
    OpenAndStart();
    device.Fill();
    for (int n = 0; n < 200; ++n) {
        Pump();
        if (n % 2 == 1) {
            device.Fill();
        }
        EXPECT_LE(ring.GetOverrunCount(), 1);
    }
    EXPECT_FALSE(ring.IsStopping());
    EXPECT_EQ(owner.slowDialogs, 0);
    EXPECT_EQ(owner.lines, std::vector<std::string>(100, kLossLine));
    EXPECT_EQ(gpsPolls, 200);
}

TEST_F(CaptureRingTest, LossAtSlotZeroResetsTimingAfterSlot63) {
    OpenAndStart();
    device.Fill();
    ASSERT_EQ(Pump(), 0);
    EXPECT_EQ(owner.lines, std::vector<std::string>{kLossLine});
    EXPECT_EQ(ring.GetResyncSlot(), 63);

    // Slots 1 to 63 hold the audio from before the gap; the reset follows the last of them,
    // before slot 0's fresh audio.
    for (int slot = 1; slot <= 63; ++slot) {
        ASSERT_EQ(Pump(), slot);
        EXPECT_EQ(owner.timingResets.empty(), slot < 63);
    }
    EXPECT_EQ(owner.timingResets, std::vector<int>{64});
    EXPECT_EQ(ring.GetResyncSlot(), -1);
    EXPECT_EQ(owner.lines.size(), 1u);
}

TEST_F(CaptureRingTest, AudioLostInTheSoundSystemIsLoggedAndResetsTheTimingAtOnce) {
    OpenAndStart();
    device.Fill(2);
    PumpAll();
    // Each loss is said and followed by a reset before the next buffer; however many come,
    // they are not the program's overload.
    for (int loss = 1; loss <= 9; ++loss) {
        ring.AudioLost();
        device.Fill(1);
        PumpAll();
    }
    EXPECT_EQ(owner.lines, std::vector<std::string>(9, kLossLine));
    EXPECT_EQ(owner.timingResets, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(ring.GetOverrunCount(), 0);
    EXPECT_EQ(owner.slowDialogs, 0);
    EXPECT_EQ(processed.size(), 11u);

    // Nothing is said while capture is stopped or closed.
    ring.StopCapture();
    ring.AudioLost();
    ring.Close();
    ring.AudioLost();
    EXPECT_EQ(owner.lines.size(), 9u);
    EXPECT_EQ(owner.timingResets.size(), 9u);
}

TEST_F(CaptureRingTest, RetryRestartsFromSlotZeroAndKeepsTheDeepestBacklog) {
    OpenAndStart();
    Overload();
    PumpAll();
    device.added.clear();

    ring.Retry();
    EXPECT_EQ(owner.timingResets, std::vector<int>{8});
    EXPECT_EQ(device.starts, 2);
    EXPECT_EQ(device.added, SlotHeaders());
    EXPECT_EQ(ring.GetNextSlot(), 0);
    EXPECT_EQ(ring.GetOverrunCount(), 0);
    EXPECT_EQ(ring.GetResyncSlot(), -1);
    EXPECT_EQ(ring.GetMaxBacklog(), 64);
    EXPECT_FALSE(ring.IsStopping());

    device.Fill(1);
    EXPECT_EQ(Pump(), 0);
    EXPECT_EQ(owner.lines.size(), 8u);
    EXPECT_EQ(owner.backlogs, std::vector<int>{64});
}

TEST_F(CaptureRingTest, RetryThatCannotStartLeavesCaptureStopped) {
    OpenAndStart();
    Overload();
    PumpAll();
    device.added.clear();
    device.startResult = kDeviceError;

    ring.Retry();
    EXPECT_EQ(owner.messages, std::vector<std::string>{"waveInStart: text of 42"});
    EXPECT_TRUE(ring.IsStopping());
    EXPECT_TRUE(device.added.empty());
}

TEST_F(CaptureRingTest, BuffersReturnedByCloseAreIgnored) {
    OpenAndStart();
    device.Fill(3);
    ring.Close();
    EXPECT_FALSE(ring.IsOpen());
    EXPECT_FALSE(device.open);
    EXPECT_EQ(notices.size(), 64u);

    PumpAll();
    EXPECT_TRUE(processed.empty());
    EXPECT_EQ(device.unprepares, 0);
}

TEST(CaptureRing, ClosesTheDeviceWhenDestroyed) {
    std::deque<WaveNotice> notices;
    ScriptedWaveIn device;
    ScriptedOwner owner;
    {
        CaptureRing ring(device, owner);
        ASSERT_TRUE(ring.Open([&](const WaveNotice& notice) { notices.push_back(notice); }));
        ASSERT_TRUE(ring.StartCapture());
    }
    EXPECT_EQ(device.resets, 1);
    EXPECT_FALSE(device.open);
    EXPECT_EQ(notices.size(), 64u);
}

TEST_F(CaptureRingTest, WithoutAnOpenDeviceEveryNoticeIsIgnored) {
    device.openResult = kDeviceError;
    EXPECT_FALSE(ring.Open([this](const WaveNotice& notice) { notices.push_back(notice); }));
    EXPECT_FALSE(ring.IsOpen());
    EXPECT_FALSE(ring.StartCapture());
    EXPECT_EQ(owner.messages,
              (std::vector<std::string>{
                  "waveInOpen: text of 42",
                  "waveInStart: text of " + std::to_string(kWaveErrInvalidHandle)}));
    EXPECT_TRUE(device.added.empty());

    notices.push_back(WaveNotice{WaveMessage::Data, Header(0)});
    EXPECT_EQ(Pump(), -1);
    EXPECT_EQ(device.unprepares, 0);
}

TEST_F(CaptureRingTest, ASlotThatCannotBePreparedIsLeftOutWithoutFalseLosses) {
    device.failPrepare = Header(5);
    OpenAndStart();
    EXPECT_EQ(owner.messages, std::vector<std::string>{"waveInPrepareHeader: text of 42"});
    EXPECT_EQ(device.added.size(), 63u);

    // The ring runs with one buffer fewer; every buffer that does come back is processed
    // as the slot it is.
    device.Fill(2);
    for (int n = 0; n < 130; ++n) {
        Pump();
        device.Fill(1);
    }
    for (const Processed& buffer : processed) {
        EXPECT_NE(buffer.slot, 5);
        EXPECT_EQ(buffer.piece, &buffer - processed.data());
    }
    EXPECT_EQ(processed[5].slot, 6);
    EXPECT_TRUE(owner.lines.empty());
    EXPECT_EQ(owner.messages.size(), 1u);
}

TEST_F(CaptureRingTest, ASlotThatCannotBeAddedStaysPreparedButUnqueued) {
    device.failAdd = Header(9);
    OpenAndStart();
    EXPECT_EQ(owner.messages, std::vector<std::string>{"waveInAddBuffer: text of 42"});
    EXPECT_EQ(device.added.size(), 63u);
    EXPECT_NE(ring.GetHeader(9).flags & WHDR_PREPARED, 0u);
    EXPECT_EQ(ring.GetHeader(9).flags & WHDR_INQUEUE, 0u);
}

TEST_F(CaptureRingTest, ABufferThatCannotBeReleasedIsNeitherProcessedNorQueued) {
    OpenAndStart();
    device.failUnprepare = Header(0);
    device.Fill(2);
    EXPECT_EQ(Pump(), -1);
    EXPECT_EQ(owner.messages, std::vector<std::string>{"waveInUnprepareHeader: text of 42"});
    EXPECT_EQ(Pump(), 1);
    EXPECT_EQ(device.added.size(), 65u);
    EXPECT_EQ(device.added.back(), &ring.GetHeader(1));
    // Laps later, the slot left out is no sign of lost audio.
    for (int n = 0; n < 3 * CaptureRing::kSlotCount; ++n) {
        device.Fill(1);
        Pump();
    }
    EXPECT_TRUE(owner.lines.empty()) << owner.lines.front();
    EXPECT_EQ(owner.messages.size(), 1u);
}

// An error escaping the processing of a buffer skips FinishBuffer: the slot still goes back
// into the ring, and no loss is logged for it, then or on any later lap.
TEST_F(CaptureRingTest, ABufferWhoseProcessingFailedReturnsToTheRing) {
    OpenAndStart();
    device.Fill(1);
    const WaveNotice failed = notices.front();
    notices.pop_front();
    ASSERT_EQ(ring.TakeBuffer(failed.header), 0);  // and no FinishBuffer
    for (int n = 0; n < 3 * CaptureRing::kSlotCount; ++n) {
        device.Fill(1);
        Pump();
    }
    EXPECT_TRUE(owner.lines.empty()) << owner.lines.front();
    EXPECT_EQ(device.queue.size(), static_cast<size_t>(CaptureRing::kSlotCount));
    const auto usedAgain = std::count_if(processed.begin(), processed.end(),
                                         [](const Processed& p) { return p.slot == 0; });
    EXPECT_EQ(usedAgain, 3);
}

TEST_F(CaptureRingTest, BuffersFilledWhileARetryMessageIsOpenAreProcessed) {
    OpenAndStart();
    Overload();
    PumpAll();
    const size_t processedBefore = processed.size();

    // The box about slot 3 lets notices in, as a modal message loop does; the card has
    // already filled slots 0 to 2.
    device.failPrepare = Header(3);
    owner.duringMessage = [this] {
        owner.duringMessage = nullptr;
        device.Fill();
        PumpAll();
    };
    ring.Retry();
    ASSERT_EQ(processed.size(), processedBefore + 3);
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(processed[processedBefore + slot].slot, slot);
    }
    EXPECT_EQ(device.queue.size(), 63u);  // 0 to 2 again, 4 to 63
    EXPECT_FALSE(ring.IsStopping());
    EXPECT_EQ(owner.lines.size(), 8u);  // no loss taken from the reset's leftovers
}

// The ring with its watch, fed as the main window feeds them: each buffer the ring hands out
// goes through the watch before it is processed, and the watch's ticks count what the card
// delivered.
class CaptureWatchTest : public CaptureRingTest {
  public:
    static constexpr const char* kStamp = "13/12/2026 09:05:07 UTC (Computer clock)";

    // The card delivers `count` buffers, each silent (every sample 0) or not, and the window
    // handles them.
    void Hear(int count, bool silent) {
        for (int n = 0; n < count; ++n) {
            if (silent) {
                device.pieces = 0;
            } else if (device.pieces == 0) {
                device.pieces = 1;
            }
            device.Fill(1);
            ++activity;
            while (!notices.empty()) {
                PumpWatched();
            }
        }
    }

    void PumpWatched() {
        const WaveNotice notice = notices.front();
        notices.pop_front();
        const int cur = ring.TakeBuffer(notice.header);
        if (cur < 0 || !watch.BufferTaken(ring.GetFrames(cur), ring.GetFrameCount(cur))) {
            return;
        }
        processed.push_back({cur, ring.GetFrames(cur)[0], ring.GetFrameCount(cur)});
        ++owner.buffersProcessed;
        ring.FinishBuffer(cur);
    }

    // The window's timer; the buffers a Close handed back come in before it fires again.
    void Tick() {
        watch.Tick(activity);
        PumpAll();
    }

    // Capturing over two whole ticks, so that the next tick judges the device.
    void CaptureSteadily() {
        OpenAndStart();
        for (int tick = 0; tick < 2; ++tick) {
            Hear(3, false);
            Tick();
        }
        ASSERT_EQ(watch.GetState(), CaptureWatch::State::Capturing);
        ASSERT_TRUE(owner.lines.empty());
    }

    std::uint64_t activity = 0;
    CaptureWatch watch{ring, owner, [] { return UtcStamp{2026, 12, 13, 9, 5, 7}; }};
};

// A way for the input to give nothing, and what the watch then says of it.
struct Silencing {
    const char* name;
    std::function<void(CaptureWatchTest&)> act;
    std::string why;
};

const Silencing kSilencings[] = {
    {"DeviceError", [](CaptureWatchTest& t) { t.watch.DeviceFailed(kDeviceError); }, "text of 42"},
    // The tick sees the count it saw last time: the device handed in nothing in between.
    {"NoBufferForATick", [](CaptureWatchTest& t) { t.Tick(); }, "no sound from the device for 5 s"},
    {"DigitalSilence", [](CaptureWatchTest& t) { t.Hear(CaptureWatch::kSilentBuffers, true); },
     "nothing but digital silence for 5 s"},
};

class CaptureWatchLoss : public CaptureWatchTest,
                         public ::testing::WithParamInterface<Silencing> {};

// However the input goes, the station says so once, with the time and why, starts its timing
// afresh and keeps trying to reopen the device; the first sound after that is said, and
// capture carries on as after a start.
TEST_P(CaptureWatchLoss, IsSaidThenReopenedUntilSoundComesBack) {
    CaptureSteadily();
    const int before = owner.buffersProcessed;
    GetParam().act(*this);
    PumpAll();
    EXPECT_EQ(owner.lines, std::vector<std::string>{std::string("Warning: Sound input lost at ") +
                                                    kStamp + ": " + GetParam().why});
    EXPECT_EQ(owner.timingResets, std::vector<int>{owner.buffersProcessed});
    EXPECT_EQ(watch.GetState(), CaptureWatch::State::Lost);
    EXPECT_TRUE(watch.IsLost());
    EXPECT_FALSE(ring.IsOpen());
    EXPECT_FALSE(device.open);
    // The buffer that completed the silence is not processed.
    EXPECT_LT(owner.buffersProcessed - before, CaptureWatch::kSilentBuffers);

    // The device stays away for two ticks, then opens again.
    device.openResult = kDeviceError;
    Tick();
    Tick();
    EXPECT_EQ(watch.GetState(), CaptureWatch::State::Lost);
    EXPECT_FALSE(ring.IsOpen());
    device.openResult = kWaveOk;
    device.added.clear();
    Tick();
    EXPECT_EQ(watch.GetState(), CaptureWatch::State::Reopened);
    EXPECT_TRUE(ring.IsOpen());
    EXPECT_FALSE(ring.IsStopping());
    EXPECT_EQ(device.added, SlotHeaders());
    EXPECT_EQ(ring.GetNextSlot(), 0);
    EXPECT_EQ(owner.lines.size(), 1u);
    EXPECT_TRUE(owner.messages.empty());

    // Silence is not sound yet; the first buffer that is resumes.
    Hear(2, true);
    EXPECT_TRUE(watch.IsLost());
    const int resumedAt = owner.buffersProcessed;
    Hear(2, false);
    EXPECT_EQ(watch.GetState(), CaptureWatch::State::Capturing);
    EXPECT_FALSE(watch.IsLost());
    ASSERT_EQ(owner.lines.size(), 2u);
    EXPECT_EQ(owner.lines[1], std::string("Capture resumed at ") + kStamp);
    EXPECT_EQ(owner.timingResets.back(), resumedAt);
    EXPECT_EQ(ring.GetNextSlot(), 4);
    EXPECT_TRUE(owner.messages.empty());
}

// A device that opens again but still gives nothing (a sound server's stand-in source, a card
// that fails at once) is closed again without another line, and tried again on the next tick.
TEST_P(CaptureWatchLoss, AReopenedDeviceThatStillGivesNothingIsClosedQuietly) {
    CaptureSteadily();
    watch.DeviceFailed(kDeviceError);
    PumpAll();
    Tick();
    ASSERT_EQ(watch.GetState(), CaptureWatch::State::Reopened);
    // A reopened device is judged quiet only over a whole tick after the one that opened it.
    Hear(1, true);
    Tick();

    GetParam().act(*this);
    PumpAll();
    EXPECT_EQ(watch.GetState(), CaptureWatch::State::Lost);
    EXPECT_FALSE(ring.IsOpen());
    EXPECT_EQ(owner.lines.size(), 1u);
    EXPECT_EQ(owner.timingResets.size(), 1u);

    Tick();
    EXPECT_EQ(watch.GetState(), CaptureWatch::State::Reopened);
    Hear(1, false);
    EXPECT_EQ(watch.GetState(), CaptureWatch::State::Capturing);
    EXPECT_EQ(owner.lines.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Ways, CaptureWatchLoss, ::testing::ValuesIn(kSilencings),
                         [](const ::testing::TestParamInfo<Silencing>& info) {
                             return std::string(info.param.name);
                         });

// Only a whole tick of capturing without a buffer is a quiet device: not capture that has just
// started, nor capture stopped by an overload, nor a recording that has ended; and nothing
// after the end of a recording is a loss.
TEST_F(CaptureWatchTest, QuietIsJudgedOnlyOverAWholeTickOfCapturing) {
    OpenAndStart();
    Tick();
    Hear(1, false);
    EXPECT_EQ(watch.GetState(), CaptureWatch::State::Capturing);

    Overload();
    PumpAll();
    Tick();
    Tick();
    EXPECT_EQ(watch.GetState(), CaptureWatch::State::Capturing);
    ring.Retry();
    Tick();
    EXPECT_EQ(watch.GetState(), CaptureWatch::State::Capturing);

    watch.RecordingEnded();
    Tick();
    Tick();
    watch.DeviceFailed(kDeviceError);
    Hear(CaptureWatch::kSilentBuffers, true);
    EXPECT_EQ(watch.GetState(), CaptureWatch::State::Ended);
    EXPECT_TRUE(ring.IsOpen());
    EXPECT_EQ(owner.lines, std::vector<std::string>(8, kLossLine));
}

}  // namespace
}  // namespace orvane
