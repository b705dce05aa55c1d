#include "station/station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/dsp/frames.h"
#include "tests/support/nmea.h"

namespace orvane {
namespace {

// Everything the station tells its front end, as text, in the order told.
struct Recorder : StationListener {
    void AddLine(const std::string& line) override { events.push_back("line " + line); }
    void OnDetection(const DetectionLine& d) override {
        events.push_back("detection " + std::to_string(d.period) + " " + d.sounder);
    }
    void OnFeed(std::span<const PowerSample> feed) override {
        events.push_back("feed " + std::to_string(feed.size()));
        lastFeed = feed;
    }
    void OnStatisticsChanged() override {
        events.push_back("statistics " + station->Stats().Rows().front()[0]);
    }
    std::vector<std::string> Take() { return std::exchange(events, {}); }

    const Station* station = nullptr;
    std::vector<std::string> events;
    std::span<const PowerSample> lastFeed;
};

class StationTest : public ::testing::Test {
  protected:
    StationTest() {
        recorder.station = &station;
        station.Data().AddPeriod(300);
        station.Processor().SetTimingMode(TimingPPS);
    }

    // Seventeen seconds of pulses on the clock's seconds, block by block as the wave input
    // delivers them; the audio channel is silent.
    void Pulses() {
        std::vector<int> starts;
        for (int s = 0; s < 16; ++s) {
            starts.push_back(11025 * (s + 1) - 1);
        }
        const auto frames = test::MakeFrames(11025 * 17, nullptr, test::PulseTrain(starts, 0.8));
        const int total = static_cast<int>(frames.size() / 2);
        for (int done = 0; done < total; done += Station::kBlockFrames) {
            station.ProcessBlock(frames.data() + 2 * done,
                                 std::min(Station::kBlockFrames, total - done));
        }
    }

    void Queue(double time) {
        station.Queue().push_back(std::make_unique<ChirpDetect>(ChirpDetect{time, 0.05f}));
    }

    Recorder recorder;
    Station station{recorder, [] {
                        ChirpDB db;
                        db.LoadText("300 78 0 0 Inskip UK\n");
                        return db;
                    }()};
};

// The order the window and orvane-analyze both rely on: the lock line, then each detection's
// fields and its line, then the block's feed, then the statistics when detections came.
TEST_F(StationTest, ListenerHearsEachBlockInTheProgramsOrder) {
    station.TrustPulses();
    Pulses();
    ASSERT_TRUE(station.Processor().IsLocked());
    const std::vector<std::string> events = recorder.Take();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "line Warning: Timing out of lock!");
    const auto locked = std::find(events.begin(), events.end(), "line Timing now locked");
    ASSERT_NE(locked, events.end());
    // Every block gives its feed once, and silence no detection.
    for (const std::string& event : events) {
        EXPECT_TRUE(event.starts_with("feed ") || event.starts_with("line ")) << event;
    }
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.starts_with("feed "); }),
              (11025 * 17 + Station::kBlockFrames - 1) / Station::kBlockFrames);

    // Two sweeps of the 300 s sounder at chirptime 78 s, the second matched and named.
    const double sweep = 12 * 3600000.0 + 78000.0;
    Queue(sweep);
    Queue(sweep + 300000.0);
    EXPECT_TRUE(station.Update(2));
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{
                                   "detection 0 ",
                                   "line 12:01:18  43278.0000  50.7",
                                   "detection 300 Inskip UK",
                                   "line 12:06:18  43578.0000  50.7 300 78.0000 Inskip UK",
                                   "feed 2",
                                   "statistics 300",
                               }));
    // Nothing queued: the feed alone, and no cue for the statistics.
    EXPECT_FALSE(station.Update(0));
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"feed 0"});
}

// The feed the listener sees is the block's own, as many entries as the processor wrote.
TEST_F(StationTest, ProcessWritesTheFeedThatUpdatePasses) {
    const auto frames = test::MakeFrames(Station::kBlockFrames, nullptr, nullptr);
    const int written = station.Process(frames.data(), Station::kBlockFrames);
    EXPECT_GT(written, 0);
    EXPECT_LE(written, Station::kFeedCapacity);
    station.Update(written);
    EXPECT_EQ(recorder.lastFeed.data(), station.Feed().data());
    EXPECT_EQ(recorder.lastFeed.size(), static_cast<std::size_t>(written));
}

// Without a fix the pulses count for nothing; a replay's trusted pulses lock the timing.
TEST_F(StationTest, PulsesCountOnlyWhenTrustedOrWithAFix) {
    Pulses();
    EXPECT_FALSE(station.Processor().IsLocked());
    station.TrustPulses();
    Pulses();
    EXPECT_TRUE(station.Processor().IsLocked());
}

TEST_F(StationTest, ClockIsSetFromAnySecondBroughtIntoTheDay) {
    const struct {
        std::int64_t second;
        int hours, minutes, seconds;
    } cases[] = {
        {0, 0, 0, 0},           {43200 + 61, 12, 1, 1}, {86399, 23, 59, 59},
        {86400 + 13, 0, 0, 13}, {-1, 23, 59, 59},       {-86400 * 3 - 60, 23, 59, 0},
    };
    for (const auto& c : cases) {
        station.SetClock(c.second);
        EXPECT_EQ(station.Processor().GetHours(), c.hours) << c.second;
        EXPECT_EQ(station.Processor().GetMinutes(), c.minutes) << c.second;
        EXPECT_EQ(station.Processor().GetSeconds(), c.seconds) << c.second;
    }
}

// A live station in simulated time: pulses of UTC seconds on the timing channel, captured audio
// handed over in pieces of `latency` seconds (as a sound server with that latency does) and
// processed block by block as it arrives, and each second's RMC sentence arriving `delay` after
// its pulse. Whatever the order of a sentence and its pulse's audio, the GPS sets the clock to
// the second of the pulses, starting from a clock twelve hours off, and keeps it there.
TEST(StationGps, ClockIsSetRightWhateverTheSentenceDelayAndAudioLatency) {
    using Clock = CaptureTimeline::Clock;
    constexpr int kRate = 11025;
    constexpr int kSeconds = 30;
    constexpr int kFirstPulse = 3000;  // frame of the pulse of 12:00:00
    constexpr int kUtcStart = 12 * 3600;
    std::vector<int> pulses;
    for (int s = 0; s < kSeconds; ++s) {
        pulses.push_back(kFirstPulse + s * kRate);
    }
    const auto frames =
        test::MakeFrames(kFirstPulse + kSeconds * kRate, nullptr, test::PulseTrain(pulses, 0.8));
    const int total = static_cast<int>(frames.size() / 2);
    const Clock::time_point start = Clock::time_point() + std::chrono::hours(100);
    const auto at = [&](double seconds) {
        return start +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };

    for (const int delayMs : {0, 50, 100, 300, 900}) {
        for (const int latencyMs : {100, 200, 300}) {
            const double delay = delayMs / 1000.0;
            Recorder recorder;
            Station station(recorder);
            station.Processor().SetTimingMode(TimingPPS);
            const int piece = latencyMs * kRate / 1000;
            int available = 0;
            int taken = 0;
            int sent = 0;
            int wrongSeconds = 0;
            while (taken < total) {
                // The next piece arrives a little after its newest frame was captured, unless a
                // sentence comes first.
                const int next = std::min(total, available + piece);
                const double pieceArrives = static_cast<double>(next) / kRate + 0.002;
                const double sentenceArrives =
                    static_cast<double>(kFirstPulse + sent * kRate) / kRate + delay;
                if (sent < kSeconds && sentenceArrives <= pieceArrives) {
                    station.GPS().ReceiveBytes(testing::RmcAt(kUtcStart + sent),
                                               at(sentenceArrives));
                    ++sent;
                    continue;
                }
                available = next;
                station.AudioArrived(at(pieceArrives), available);
                while (taken < available &&
                       (available - taken >= Station::kBlockFrames || available == total)) {
                    const int count = std::min(Station::kBlockFrames, available - taken);
                    station.ProcessBlock(frames.data() + 2 * taken, count);
                    taken += count;
                    // Once set, the clock shows the second of the last pulse (away from the
                    // edges, where the pulse's detection takes a few frames).
                    const int sincePulse = (taken - kFirstPulse) % kRate;
                    if (taken > kFirstPulse + 15 * kRate && sincePulse > 200 &&
                        sincePulse < kRate - 200) {
                        const SignalProcessor& p = station.Processor();
                        const int shown =
                            p.GetHours() * 3600 + p.GetMinutes() * 60 + p.GetSeconds();
                        wrongSeconds += shown != kUtcStart + (taken - kFirstPulse) / kRate;
                    }
                }
            }
            EXPECT_EQ(wrongSeconds, 0) << "sentences " << delayMs << " ms after the pulse, audio "
                                       << latencyMs << " ms late";
        }
    }
}

}  // namespace
}  // namespace orvane
