#include "station/capture_ring.h"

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

}  // namespace
}  // namespace orvane
