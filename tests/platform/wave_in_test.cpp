/*
 * Tests the wave input layer. WaveInDriver keeps the open, prepare, add, start, reset, unprepare
 * and close rules for caller-owned buffers, and hands each filled buffer back as a notice through
 * a callback. Behind the driver sits a device that feeds audio into a WaveSink. ScriptedDevice
 * lets a test drive that sink by hand, ReplayDevice plays a recording file at a chosen pace on its
 * own thread, and PortAudioDevice captures from a real input when one exists. WavePieces cuts
 * incoming frames into buffer-sized pieces, and WaveErrorText turns result codes into text.
 * Notices collect in a NoticeQueue and buffers come from a Buffers set, so tests can check which
 * header came back, in what order, and with what flags and frames.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/wave_error.h"
#include "platform/wave_in_driver.h"
#include "platform/wave_in_portaudio.h"
#include "platform/wave_in_replay.h"
#include "platform/wave_pieces.h"
#include "tests/support/scripted_device.h"
#include "tests/support/wave_in_support.h"

namespace orvane::platform {
namespace {

using orvane::testing::Buffers;
using orvane::testing::NoticeQueue;
using orvane::testing::Recorded;
using orvane::testing::Requeue;
using orvane::testing::ScriptedDevice;
using orvane::testing::TempDir;
using orvane::testing::TestFrames;
using orvane::testing::WriteRecording;

// The rules are checked in call order. Before Open, every call fails as an invalid handle. Open
// refuses a mono format or a null callback before reaching the device, which is why its opens
// count stays 0.
TEST(WaveInDriver, EnforcesTheBufferRules) {
    auto owned = std::make_unique<ScriptedDevice>();
    ScriptedDevice& device = *owned;
    Buffers buffers(1);
    NoticeQueue notices;
    WaveInDriver wave(std::move(owned));
    // The header points at slot 0's frames and claims exactly one buffer's worth of bytes.
    WaveHeader& header = buffers.slots[0].header;
    header.data = reinterpret_cast<std::byte*>(buffers.slots[0].frames.data());
    header.bufferLength = kWaveBufferBytes;

    const std::vector<std::pair<const char*, std::function<WaveResult()>>> whileClosed = {
        {"prepare", [&] { return wave.PrepareHeader(header); }},
        {"add", [&] { return wave.AddBuffer(header); }},
        {"start", [&] { return wave.Start(); }},
        {"reset", [&] { return wave.Reset(); }},
        {"unprepare", [&] { return wave.UnprepareHeader(header); }},
        {"close", [&] { return wave.Close(); }},
    };
    for (const auto& [name, call] : whileClosed) {
        EXPECT_EQ(call(), kWaveErrInvalidHandle) << name;
    }

    WaveFormat mono = kCaptureFormat;
    mono.channels = 1;
    EXPECT_EQ(wave.Open(mono, notices.Callback()), kWaveErrBadFormat);
    EXPECT_EQ(wave.Open(kCaptureFormat, nullptr), kWaveErrInvalidParam);
    EXPECT_EQ(device.opens, 0);
    ASSERT_EQ(wave.Open(kCaptureFormat, notices.Callback()), kWaveOk);
    // A second Open on an open driver is refused.
    EXPECT_EQ(wave.Open(kCaptureFormat, notices.Callback()), kWaveErrAlreadyOpen);

    // A default header and one that is 4 bytes short are both refused, so only full-sized buffers
    // are prepared.
    WaveHeader empty;
    EXPECT_EQ(wave.PrepareHeader(empty), kWaveErrInvalidParam);
    header.bufferLength = kWaveBufferBytes - 4;
    EXPECT_EQ(wave.PrepareHeader(header), kWaveErrInvalidParam);
    header.bufferLength = kWaveBufferBytes;

    // Adding before preparing fails. After prepare and add, the header carries both the prepared
    // and in-queue flags.
    EXPECT_EQ(wave.AddBuffer(header), kWaveErrUnprepared);
    ASSERT_EQ(wave.PrepareHeader(header), kWaveOk);
    ASSERT_EQ(wave.AddBuffer(header), kWaveOk);
    EXPECT_EQ(header.flags, WHDR_PREPARED | WHDR_INQUEUE);
    EXPECT_EQ(wave.AddBuffer(header), kWaveErrStillQueued);
    header.flags = WHDR_PREPARED;  // cleared by a careless owner: still not linked twice
    // Adding is refused even with the in-queue flag cleared, so the check does not rest on that
    // flag alone.
    EXPECT_EQ(wave.AddBuffer(header), kWaveErrStillQueued);
    header.flags = WHDR_PREPARED | WHDR_INQUEUE;
    // While the header is still queued, neither unprepare nor Close is allowed.
    EXPECT_EQ(wave.UnprepareHeader(header), kWaveErrStillQueued);
    EXPECT_EQ(wave.Close(), kWaveErrStillQueued);

    // Reset hands the unfilled buffer back; then it can be released and the device closed.
    ASSERT_EQ(wave.Reset(), kWaveOk);
    // Reset returned the one queued header as Data with no bytes recorded and done in place of
    // in-queue. Unpreparing then clears the prepared flag and leaves done.
    const std::vector<WaveNotice> back = notices.TakeAll();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].message, WaveMessage::Data);
    EXPECT_EQ(back[0].header, &header);
    EXPECT_EQ(header.flags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(header.bytesRecorded, 0u);
    EXPECT_EQ(wave.UnprepareHeader(header), kWaveOk);
    EXPECT_EQ(header.flags, WHDR_DONE);
    // Close reaches the device once, and after it the driver refuses calls again as not open.
    EXPECT_EQ(wave.Close(), kWaveOk);
    EXPECT_EQ(device.closes, 1);
    EXPECT_EQ(wave.Start(), kWaveErrInvalidHandle);
}

// Three buffers are queued and four pieces delivered. Buffers 0, 1 and 2 fill in order, each
// holding exactly what was delivered, whether a full buffer or the short 100-frame piece. The
// fourth piece, 1000 frames, finds no buffer and is counted as dropped.
TEST(WaveInDriver, FillsTheOldestQueuedBufferAndDropsWhenNoneIsQueued) {
    auto owned = std::make_unique<ScriptedDevice>();
    ScriptedDevice& device = *owned;
    Buffers buffers(3);
    NoticeQueue notices;
    WaveInDriver wave(std::move(owned));
    ASSERT_EQ(wave.Open(kCaptureFormat, notices.Callback()), kWaveOk);
    buffers.QueueAll(wave);
    EXPECT_EQ(device.buffersAdded, 3);
    ASSERT_EQ(wave.Start(), kWaveOk);
    EXPECT_TRUE(device.running);

    const std::vector<std::int16_t> frames = TestFrames(4 * kWaveBufferFrames);
    const std::array<int, 4> sizes = {kWaveBufferFrames, 100, kWaveBufferFrames, 1000};
    int offset = 0;
    for (int size : sizes) {
        // Frame offset k starts at sample 2k because frames are interleaved pairs.
        device.sink->Deliver(frames.data() + 2 * offset, size);
        offset += size;
    }

    const std::vector<WaveNotice> back = notices.TakeAll();
    ASSERT_EQ(back.size(), 3u);
    offset = 0;
    for (int index = 0; index < 3; ++index) {
        const WaveHeader& header = buffers.slots[index].header;
        EXPECT_EQ(back[index].message, WaveMessage::Data);
        EXPECT_EQ(back[index].header, &header);
        EXPECT_EQ(header.flags, WHDR_PREPARED | WHDR_DONE);
        EXPECT_EQ(Recorded(header),
                  std::vector<std::int16_t>(frames.begin() + 2 * offset,
                                            frames.begin() + 2 * (offset + sizes[index])));
        offset += sizes[index];
    }
    EXPECT_EQ(wave.GetDroppedFrames(), 1000u);

    // Reset with nothing queued stops the device and hands nothing back.
    EXPECT_EQ(wave.Reset(), kWaveOk);
    EXPECT_FALSE(device.running);
    EXPECT_TRUE(notices.TakeAll().empty());
}

// A device code the driver does not know is passed back unchanged, and GetErrorText uses the
// device's own words for it. The driver's own codes keep the driver's text, and an errno value
// such as EBUSY gets the system text.
TEST(WaveInDriver, PassesOnTheDevicesFailuresInItsOwnWords) {
    auto owned = std::make_unique<ScriptedDevice>();
    ScriptedDevice& device = *owned;
    NoticeQueue notices;
    WaveInDriver wave(std::move(owned));

    device.ownWords[7] = "the card's own words";
    device.openResult = 7;
    EXPECT_EQ(wave.Open(kCaptureFormat, notices.Callback()), 7);
    EXPECT_EQ(wave.GetErrorText(7), "the card's own words");
    EXPECT_EQ(wave.GetErrorText(kWaveErrInvalidHandle), "Wave input device not open");
    device.openResult = kWaveOk;
    ASSERT_EQ(wave.Open(kCaptureFormat, notices.Callback()), kWaveOk);

    device.startResult = EBUSY;
    EXPECT_EQ(wave.Start(), EBUSY);
    EXPECT_EQ(wave.GetErrorText(EBUSY), "Device or resource busy");
    device.startResult = kWaveOk;
    // A second Start on a running driver succeeds without starting the device again, so starts
    // stays 1.
    EXPECT_EQ(wave.Start(), kWaveOk);
    EXPECT_EQ(wave.Start(), kWaveOk);
    EXPECT_EQ(device.starts, 1);

    // Each sink event becomes one notice, in the order given: loss, an error carrying its code,
    // then end.
    device.sink->Lost();
    device.sink->Fail(kWaveErrDeviceLost);
    device.sink->EndOfRecording();
    const std::vector<WaveNotice> told = notices.TakeAll();
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].message, WaveMessage::Lost);
    EXPECT_EQ(told[1].message, WaveMessage::Error);
    EXPECT_EQ(told[1].error, kWaveErrDeviceLost);
    EXPECT_EQ(told[2].message, WaveMessage::End);
}

// What a sink is given: each piece's frames, and an empty entry for each loss.
class PieceSink final : public WaveSink {
  public:
    // Two samples are copied per frame, and each loss adds an empty entry, so losses keep their
    // place among the pieces.
    void Deliver(const std::int16_t* frames, int frameCount) override {
        told.emplace_back(frames, frames + 2 * frameCount);
    }
    void Lost() override { told.emplace_back(); }
    void EndOfRecording() override {}
    void Fail(WaveResult) override {}
    // The sink always reports a queued buffer, so every whole piece is delivered.
    bool HasQueuedBuffer() override { return true; }

    std::vector<std::vector<std::int16_t>> told;
};

// The expected output puts kWaveBufferFrames at 1024. Frames 0 to 1023 form the first piece and
// leave 76 over, which the 948 silent frames complete with zeros. The loss flag on the 2048-frame
// add throws away the started 500-frame piece and records a loss. The 2048 frames then form two
// whole pieces.
TEST(WavePieces, GathersWholePiecesAndDropsTheStartedOneWhenAudioWasLost) {
    const std::vector<std::int16_t> frames = TestFrames(5000);
    const auto span = [&](int from, int to) {
        return std::vector<std::int16_t>(frames.begin() + 2 * from, frames.begin() + 2 * to);
    };
    PieceSink sink;
    WavePieces pieces;
    pieces.Add(sink, frames.data(), 1000, false);
    pieces.Add(sink, frames.data() + 2 * 1000, 100, false);
    // No input from the library: silence.
    pieces.Add(sink, nullptr, 948, false);
    // Audio lost before frame 1600: frames 1100 to 1599 cannot be joined to what follows.
    pieces.Add(sink, frames.data() + 2 * 1100, 500, false);
    pieces.Add(sink, frames.data() + 2 * 1600, 2048, true);
    // A new start forgets a started piece.
    pieces.Add(sink, frames.data(), 10, false);
    // Reset discards the 10 started frames, so the last piece is frames 3648 to 4671 alone.
    pieces.Reset();
    pieces.Add(sink, frames.data() + 2 * 3648, kWaveBufferFrames, false);

    // The second piece is frames 1024 to 1099 followed by zeros up to a full buffer.
    std::vector<std::int16_t> partSilent = span(1024, 1100);
    partSilent.resize(2 * kWaveBufferFrames, 0);
    const std::vector<std::vector<std::int16_t>> expected = {
        span(0, 1024), partSilent, {}, span(1600, 2624), span(2624, 3648), span(3648, 4672)};
    ASSERT_EQ(sink.told.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sink.told[i], expected[i]) << i;
    }
}

// Each code from kWaveErrorBase to kWaveErrDeviceLost needs its own text, not the fallback, and no
// two codes may share a text. A code outside that range gets the fallback with its number: the
// expected text puts kWaveErrorBase + 999 at 66535, so the base is 65536.
TEST(WaveErrorText, ExplainsEveryKindOfCode) {
    EXPECT_EQ(WaveErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(WaveErrorText(kWaveErrorBase + 999), "Unknown wave input error 66535");
    std::map<std::string, WaveResult> seen;
    for (WaveResult code = kWaveErrorBase; code <= kWaveErrDeviceLost; ++code) {
        const std::string text = WaveErrorText(code);
        EXPECT_FALSE(text.starts_with("Unknown")) << code;
        EXPECT_TRUE(seen.emplace(text, code).second) << text << " twice";
    }
}

struct ReplayCase {
    const char* name;
    ReplayPace pace;
    int buffers;  // when fewer than the pieces, each is queued again as it comes back
};

class ReplayDelivery : public ::testing::TestWithParam<ReplayCase> {};

// The recording holds three buffers plus 500 frames, giving four pieces with the last one short.
// Each Data notice's frames are appended and its header is queued again at once, until End. With N
// buffers, piece k must come back in buffer k mod N; with 2 buffers that is 0, 1, 0, 1. Nothing
// may be dropped.
TEST_P(ReplayDelivery, DeliversEveryFrameInOrderThenEnds) {
    const ReplayCase& replay = GetParam();
    TempDir dir;
    const std::vector<std::int16_t> frames = TestFrames(3 * kWaveBufferFrames + 500);
    auto owned = std::make_unique<ReplayDevice>(WriteRecording(dir, frames), replay.pace);
    Buffers buffers(replay.buffers);
    NoticeQueue notices;
    WaveInDriver wave(std::move(owned));
    ASSERT_EQ(wave.Open(kCaptureFormat, notices.Callback()), kWaveOk);
    buffers.QueueAll(wave);
    ASSERT_EQ(wave.Start(), kWaveOk);

    std::vector<std::int16_t> replayed;
    std::vector<int> order;
    for (;;) {
        const std::optional<WaveNotice> notice = notices.Next();
        ASSERT_TRUE(notice.has_value());
        if (notice->message == WaveMessage::End) {
            break;
        }
        ASSERT_EQ(notice->message, WaveMessage::Data);
        EXPECT_NE(notice->header->flags & WHDR_DONE, 0u);
        const std::vector<std::int16_t> piece = Recorded(*notice->header);
        replayed.insert(replayed.end(), piece.begin(), piece.end());
        order.push_back(buffers.IndexOf(notice->header));
        Requeue(wave, buffers, notice->header);
    }
    EXPECT_EQ(replayed, frames);
    std::vector<int> expectedOrder;
    for (int piece = 0; piece < 4; ++piece) {
        expectedOrder.push_back(piece % replay.buffers);
    }
    EXPECT_EQ(order, expectedOrder);
    EXPECT_EQ(wave.GetDroppedFrames(), 0u);

    EXPECT_EQ(wave.Reset(), kWaveOk);
    // After End every buffer is queued again, so Reset must hand back all of them.
    EXPECT_EQ(notices.TakeAll().size(), static_cast<size_t>(replay.buffers));
}

// The last lambda gives each instance its case name as the test name.
INSTANTIATE_TEST_SUITE_P(
    Paces, ReplayDelivery,
    ::testing::Values(ReplayCase{"AsFastAsReturned", ReplayPace::AsFastAsReturned(), 2},
                      ReplayCase{"FiftyTimesRealTime", ReplayPace::RealTime(50), 8},
                      ReplayCase{"Unpaced", ReplayPace{0, false}, 8},
                      ReplayCase{"PacedInLockstep", ReplayPace{50, true}, 1}),
    [](const ::testing::TestParamInfo<ReplayCase>& info) { return info.param.name; });

// The replay is unpaced, with one buffer that never comes back. The first buffer's worth arrives,
// the other 4 × kWaveBufferFrames frames are counted as dropped, and End still arrives.
TEST(Replay, DropsAudioWhileNoBufferIsQueuedAndNeverWaitsForTheOwner) {
    TempDir dir;
    const std::vector<std::int16_t> frames = TestFrames(5 * kWaveBufferFrames);
    Buffers buffers(1);
    NoticeQueue notices;
    WaveInDriver wave(std::make_unique<ReplayDevice>(WriteRecording(dir, frames), ReplayPace{0}));
    ASSERT_EQ(wave.Open(kCaptureFormat, notices.Callback()), kWaveOk);
    buffers.QueueAll(wave);
    ASSERT_EQ(wave.Start(), kWaveOk);

    // The one buffer never comes back to the device, and the recording still runs to its end.
    const std::optional<WaveNotice> first = notices.Next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->message, WaveMessage::Data);
    EXPECT_EQ(Recorded(*first->header),
              std::vector<std::int16_t>(frames.begin(), frames.begin() + 2 * kWaveBufferFrames));
    const std::optional<WaveNotice> end = notices.Next();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->message, WaveMessage::End);
    EXPECT_EQ(wave.GetDroppedFrames(), 4u * kWaveBufferFrames);
}

// A sink that tells when the device has looked for a buffer, and has one only when told.
class WaitingSink final : public WaveSink {
  public:
    // Frames are counted under the lock and any Await is woken.
    void Deliver(const std::int16_t*, int frameCount) override {
        std::lock_guard lock(mutex_);
        delivered_ += frameCount;
        changed_.notify_all();
    }
    void Lost() override {}
    void EndOfRecording() override {}
    void Fail(WaveResult) override {}
    // Each call counts as a look and wakes a waiter. The answer stays false until MakeAvailable.
    bool HasQueuedBuffer() override {
        std::lock_guard lock(mutex_);
        ++looks_;
        changed_.notify_all();
        return available_;
    }

    void MakeAvailable() {
        std::lock_guard lock(mutex_);
        available_ = true;
    }
    // Waits (with the same safety net as NoticeQueue) until `done` holds.
    bool Await(const std::function<bool(int looks, int delivered)>& done) {
        std::unique_lock lock(mutex_);
        // With a predicate, wait_for returns false once 30 seconds pass without done holding, so a
        // stuck device fails the test instead of hanging it.
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return done(looks_, delivered_); });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // The number of HasQueuedBuffer calls so far.
    int looks_ = 0;
    // The total frames delivered so far.
    int delivered_ = 0;
    bool available_ = false;
};

// The ReplayDevice is driven directly with the sink, with no driver in between, on a recording one
// buffer long.
TEST(Replay, InLockstepAWaitingDeviceWakesForAnAddedBuffer) {
    TempDir dir;
    WaitingSink sink;
    ReplayDevice device(WriteRecording(dir, TestFrames(kWaveBufferFrames)),
                        ReplayPace::AsFastAsReturned());
    ASSERT_EQ(device.Open(kCaptureFormat, sink), kWaveOk);
    ASSERT_EQ(device.Start(), kWaveOk);

    // Once the device has looked and found nothing, it is waiting: only the added buffer's
    // wake-up can bring it on.
    ASSERT_TRUE(sink.Await([](int looks, int) { return looks > 0; }));
    // The sink is made available before the wake-up, so the device finds a buffer when it looks
    // again.
    sink.MakeAvailable();
    device.BufferAdded();
    EXPECT_TRUE(sink.Await([](int, int delivered) { return delivered == kWaveBufferFrames; }));
    device.Close();
}

// With one buffer, the first piece comes back, and Reset then returns nothing because no buffer is
// queued. After requeueing and Start, the next piece is frames kWaveBufferFrames to 2 ×
// kWaveBufferFrames, so Reset kept the position.
TEST(Replay, ResetPausesTheRecordingAndStartGoesOnFromThere) {
    TempDir dir;
    const std::vector<std::int16_t> frames = TestFrames(3 * kWaveBufferFrames);
    Buffers buffers(1);
    NoticeQueue notices;
    WaveInDriver wave(std::make_unique<ReplayDevice>(WriteRecording(dir, frames),
                                                     ReplayPace::AsFastAsReturned()));
    ASSERT_EQ(wave.Open(kCaptureFormat, notices.Callback()), kWaveOk);
    buffers.QueueAll(wave);
    ASSERT_EQ(wave.Start(), kWaveOk);
    const std::optional<WaveNotice> first = notices.Next();
    ASSERT_TRUE(first.has_value());

    ASSERT_EQ(wave.Reset(), kWaveOk);
    EXPECT_TRUE(notices.TakeAll().empty());
    Requeue(wave, buffers, first->header);
    ASSERT_EQ(wave.Start(), kWaveOk);
    const std::optional<WaveNotice> second = notices.Next();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(Recorded(*second->header),
              std::vector<std::int16_t>(frames.begin() + 2 * kWaveBufferFrames,
                                        frames.begin() + 4 * kWaveBufferFrames));
}

// A 44100 Hz mono file is written directly with libsndfile to trigger the format refusal. A
// missing file or a directory gives no-recording with the system reason, and the wrong format
// gives bad-format naming both layouts.
TEST(Replay, OpeningNamesTheFileAndWhatIsWrongWithIt) {
    TempDir dir;
    const std::string mono = dir.File("mono.wav");
    {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(mono.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        const std::array<std::int16_t, 4> samples{1, 2, 3, 4};
        // samples.size() is 4 here, which makes 4 mono frames.
        sf_writef_short(file, samples.data(), samples.size());
        sf_close(file);
    }
    struct Case {
        std::string path;
        WaveResult result;
        std::string text;
    };
    const std::vector<Case> cases = {
        {dir.File("missing.wav"), kWaveErrNoRecording,
         "cannot open '" + dir.File("missing.wav") + "': No such file or directory"},
        {dir.File(""), kWaveErrNoRecording, "cannot open '" + dir.File("") + "': Is a directory"},
        {mono, kWaveErrBadFormat,
         "'" + mono +
             "' is mono, 16-bit, 44100 Hz; a stereo, 16-bit, 11025 Hz recording is needed"},
    };
    for (const Case& c : cases) {
        NoticeQueue notices;
        WaveInDriver wave(std::make_unique<ReplayDevice>(c.path, ReplayPace{}));
        const WaveResult result = wave.Open(kCaptureFormat, notices.Callback());
        EXPECT_EQ(result, c.result) << c.path;
        EXPECT_EQ(wave.GetErrorText(result), c.text);
        // After a failed Open, the driver stays closed.
        EXPECT_EQ(wave.Start(), kWaveErrInvalidHandle) << c.path;
    }
}

// Each state a replay can be left in, reached on a recording long enough not to end by
// itself (except where ending is the point).
struct ShutdownCase {
    const char* name;
    ReplayPace pace;
    // The number of buffers queued before reach runs.
    int queued;
    // Brings the freshly opened driver into the named state.
    std::function<void(WaveIn&, NoticeQueue&)> reach;
};

const std::vector<ShutdownCase>& ShutdownCases() {
    // The list is built once as a function-local static and shared by both shutdown tests.
    // WaitingForABuffer queues none under returned-buffer pacing, and Ended reads notices until
    // End. AlreadyReset resets once before the test's own Reset.
    static const std::vector<ShutdownCase> cases = {
        {"OpenNeverStarted", ReplayPace::RealTime(), 2, [](WaveIn&, NoticeQueue&) {}},
        {"WaitingForItsClock", ReplayPace::RealTime(), 2,
         [](WaveIn& wave, NoticeQueue&) { ASSERT_EQ(wave.Start(), kWaveOk); }},
        {"WaitingForABuffer", ReplayPace::AsFastAsReturned(), 0,
         [](WaveIn& wave, NoticeQueue&) { ASSERT_EQ(wave.Start(), kWaveOk); }},
        {"DeliveringFlatOut", ReplayPace{0, false}, 3,
         [](WaveIn& wave, NoticeQueue&) { ASSERT_EQ(wave.Start(), kWaveOk); }},
        {"Ended", ReplayPace{0, false}, 2,
         [](WaveIn& wave, NoticeQueue& notices) {
             ASSERT_EQ(wave.Start(), kWaveOk);
             for (;;) {
                 const std::optional<WaveNotice> notice = notices.Next();
                 ASSERT_TRUE(notice.has_value());
                 if (notice->message == WaveMessage::End) {
                     break;
                 }
             }
         }},
        {"AlreadyReset", ReplayPace::RealTime(), 2,
         [](WaveIn& wave, NoticeQueue&) {
             ASSERT_EQ(wave.Start(), kWaveOk);
             ASSERT_EQ(wave.Reset(), kWaveOk);
         }},
    };
    return cases;
}

// In every state, one Reset must return each queued buffer exactly once as Data with done set,
// counted over every notice Seen reports, including any taken while reaching the state. Every
// header must then unprepare, and Close must succeed.
TEST(Replay, ResetAndCloseFromAnyStateHandEveryBufferBackOnce) {
    TempDir dir;
    const std::string path = WriteRecording(dir, TestFrames(200 * kWaveBufferFrames));
    for (const ShutdownCase& c : ShutdownCases()) {
        SCOPED_TRACE(c.name);
        Buffers buffers(c.queued);
        NoticeQueue notices;
        WaveInDriver wave(std::make_unique<ReplayDevice>(path, c.pace));
        ASSERT_EQ(wave.Open(kCaptureFormat, notices.Callback()), kWaveOk);
        buffers.QueueAll(wave);
        c.reach(wave, notices);

        EXPECT_EQ(wave.Reset(), kWaveOk);
        std::map<const WaveHeader*, int> back;
        for (const WaveNotice& notice : notices.Seen()) {
            if (notice.message == WaveMessage::Data) {
                EXPECT_NE(notice.header->flags & WHDR_DONE, 0u);
                ++back[notice.header];
            }
        }
        for (const Buffers::Slot& slot : buffers.slots) {
            EXPECT_EQ(back[&slot.header], 1);
            // slot.header is const in this loop, so the cast lets UnprepareHeader take it.
            EXPECT_EQ(wave.UnprepareHeader(const_cast<WaveHeader&>(slot.header)), kWaveOk);
        }
        EXPECT_EQ(wave.Close(), kWaveOk);
    }
}

// The driver is destroyed without Reset or Close. The inner block makes sure its destructor has
// returned before the notices are counted.
TEST(Replay, DestroyingTheWaveInStopsItInAnyState) {
    TempDir dir;
    const std::string path = WriteRecording(dir, TestFrames(200 * kWaveBufferFrames));
    for (const ShutdownCase& c : ShutdownCases()) {
        SCOPED_TRACE(c.name);
        NoticeQueue notices;
        Buffers buffers(c.queued);
        {
            WaveInDriver wave(std::make_unique<ReplayDevice>(path, c.pace));
            ASSERT_EQ(wave.Open(kCaptureFormat, notices.Callback()), kWaveOk);
            buffers.QueueAll(wave);
            c.reach(wave, notices);
        }
        // At most each buffer once and the end; the destructor returned, so the device's
        // thread is gone.
        EXPECT_LE(notices.Seen().size(), static_cast<size_t>(c.queued) + 1);
    }
}

// No input matches the name, so Open fails with no-device, the text quotes the name, and the
// driver stays closed.
TEST(PortAudio, UnknownDeviceNameFailsNamingIt) {
    NoticeQueue notices;
    WaveInDriver wave(std::make_unique<PortAudioDevice>("no such input 1f3a"));
    const WaveResult result = wave.Open(kCaptureFormat, notices.Callback());
    EXPECT_EQ(result, kWaveErrNoDevice);
    EXPECT_EQ(wave.GetErrorText(result), "No audio input device named like 'no such input 1f3a'");
    EXPECT_EQ(wave.Start(), kWaveErrInvalidHandle);
}

// PortAudio's negative codes, the no-device code and errno values each get text from their own
// source.
TEST(PortAudio, TextsForItsOwnCodesAreItsOwn) {
    const PortAudioDevice device;
    EXPECT_EQ(device.Describe(-9997), "Invalid sample rate");  // paInvalidSampleRate
    EXPECT_EQ(device.Describe(kWaveErrNoDevice), "No default audio input device");
    EXPECT_EQ(device.Describe(EACCES), "Permission denied");
}

// Capture runs only if a default input opens. If none opens, the error text must be real and the
// test is skipped, unless ORVANE_REQUIRE_CAPTURE is set, in which case it fails.
TEST(PortAudio, DefaultInputCapturesOrSaysWhyNot) {
    auto owned = std::make_unique<PortAudioDevice>();
    const PortAudioDevice& device = *owned;
    Buffers buffers(4);
    NoticeQueue notices;
    WaveInDriver wave(std::move(owned));
    const WaveResult opened = wave.Open(kCaptureFormat, notices.Callback());
    if (opened != kWaveOk) {
        const std::string text = wave.GetErrorText(opened);
        EXPECT_FALSE(text.empty());
        EXPECT_FALSE(text.starts_with("Unknown")) << text;
        EXPECT_EQ(wave.Start(), kWaveErrInvalidHandle);
        if (std::getenv("ORVANE_REQUIRE_CAPTURE") != nullptr) {
            FAIL() << "waveInOpen: " << text;
        }
        GTEST_SKIP() << "no audio input on this machine (waveInOpen: " << text
                     << "); capturing is not tried";
    }
    EXPECT_FALSE(device.GetDeviceName().empty());
    buffers.QueueAll(wave);
    ASSERT_EQ(wave.Start(), kWaveOk);
    // Ten pieces must cycle through the four buffers in order, each filled completely, and each is
    // queued again as soon as it returns.
    for (int piece = 0; piece < 10; ++piece) {
        const std::optional<WaveNotice> notice = notices.Next();
        ASSERT_TRUE(notice.has_value());
        ASSERT_EQ(notice->message, WaveMessage::Data);
        EXPECT_EQ(buffers.IndexOf(notice->header), piece % 4);
        EXPECT_EQ(notice->header->bytesRecorded, kWaveBufferBytes);
        Requeue(wave, buffers, notice->header);
    }

    // Reset must hand back each of the four buffers exactly once, after which all can be
    // unprepared.
    ASSERT_EQ(wave.Reset(), kWaveOk);
    std::map<const WaveHeader*, int> back;
    for (const WaveNotice& notice : notices.TakeAll()) {
        ASSERT_EQ(notice.message, WaveMessage::Data);
        ++back[notice.header];
    }
    for (Buffers::Slot& slot : buffers.slots) {
        EXPECT_EQ(back[&slot.header], 1);
        EXPECT_EQ(wave.UnprepareHeader(slot.header), kWaveOk);
    }
    EXPECT_EQ(wave.Close(), kWaveOk);
}

TEST(PortAudio, ANamedInputIsFoundByAnyPartOfItsName) {
    const std::vector<std::string> inputs = ListPortAudioInputs();
    if (inputs.empty()) {
        GTEST_SKIP() << "no audio input on this machine to look for by name";
    }
    // The first three characters of the first listed input are upper-cased, so finding the device
    // needs matching that ignores case.
    std::string part = inputs.front().substr(0, 3);
    for (char& c : part) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    auto owned = std::make_unique<PortAudioDevice>(part);
    const PortAudioDevice& device = *owned;
    NoticeQueue notices;
    WaveInDriver wave(std::move(owned));
    const WaveResult opened = wave.Open(kCaptureFormat, notices.Callback());
    if (opened != kWaveOk) {
        // Found, but the device would not open for this format.
        EXPECT_NE(opened, kWaveErrNoDevice) << wave.GetErrorText(opened);
        return;
    }
    // The opened device's name must begin with the same three characters as the listed one.
    EXPECT_EQ(device.GetDeviceName().substr(0, 3), inputs.front().substr(0, 3));
}

}  // namespace
}  // namespace orvane::platform
