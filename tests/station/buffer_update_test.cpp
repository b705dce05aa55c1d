#include "station/buffer_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dsp/frames.h"

namespace orvane {
namespace {

struct AlwaysValid : GpsFix {
    bool IsValid() const override { return true; }
};

// A processor, the identification objects and the update between them; the processor can be
// brought into lock with a train of good pulses.
class BufferUpdateTest : public ::testing::Test {
  protected:
    BufferUpdateTest() : processor(queue), update(processor, queue, data, db) {
        data.Init();
        data.AddPeriod(300);
        db.LoadText("300 78 0 0 Inskip UK\n");
        processor.SetGpsFix(&fix);
    }

    void Lock() {
        processor.SetTimingMode(TimingPPS);
        std::vector<int> starts;
        for (int s = 0; s < 16; ++s) {
            starts.push_back(11025 * (s + 1) - 1);  // on the clock's second
        }
        const auto frames = test::MakeFrames(11025 * 17, nullptr, test::PulseTrain(starts, 0.8));
        std::vector<PowerSample> feed(512);
        for (size_t done = 0; done < frames.size() / 2; done += 1024) {
            int count = 512;
            processor.ProcessBlock(frames.data() + 2 * done,
                                   std::min<int>(1024, frames.size() / 2 - done), feed.data(),
                                   count);
        }
        ASSERT_TRUE(processor.IsLocked());
    }

    void Queue(double time, float level) {
        auto d = std::make_unique<ChirpDetect>();
        d->Time = time;
        d->Level = level;
        queue.push_back(std::move(d));
    }

    std::vector<std::string> Run(bool* any = nullptr) {
        std::vector<std::string> lines;
        const bool drained = update.Run([&](const std::string& line) { lines.push_back(line); });
        if (any != nullptr) {
            *any = drained;
        }
        return lines;
    }

    DetectQueue queue;
    AlwaysValid fix;
    SignalProcessor processor;
    ChirpData data;
    ChirpDB db;
    BufferUpdate update;
};

TEST_F(BufferUpdateTest, UnlockedLinesCarryClockSweepStartAndLevelOnly) {
    processor.SetRxFrequency(7040);
    // Thirty seconds after midnight at 7,040 kHz: the sweep began 40.4 s before midnight.
    Queue(30000.0, 0.05f);
    Queue(30000.0 + 300000.0, 0.5f);
    bool any = false;
    EXPECT_EQ(Run(&any), (std::vector<std::string>{"Warning: Timing out of lock!",
                                                   "00:00:30  86359.6000  50.7",
                                                   "00:05:30  00259.6000  60.7"}));
    EXPECT_TRUE(any);
    // Unlocked detections never reach the matcher.
    EXPECT_TRUE(data.GetHistory().empty());
    // The warning comes once; an empty queue is no cue to refresh the statistics.
    EXPECT_EQ(Run(&any), std::vector<std::string>{});
    EXPECT_FALSE(any);
    EXPECT_TRUE(queue.empty());
}

TEST_F(BufferUpdateTest, LockedDetectionsAreMatchedAndNamed) {
    EXPECT_EQ(Run(), std::vector<std::string>{"Warning: Timing out of lock!"});
    Lock();
    processor.SetRxFrequency(5000);
    // Two sweeps of the 300 s sounder at chirptime 78 s, seen at 5,000 kHz 50 s later.
    const double sweep = 12 * 3600000.0 + 78000.0;
    Queue(sweep + 50000.0, 0.05f);
    std::vector<DetectionLine> seen;
    std::vector<std::string> lines;
    update.Run([&](const std::string& l) { lines.push_back(l); },
               [&](const DetectionLine& d) { seen.push_back(d); });
    Queue(sweep + 300000.0 + 50000.4, 0.05f);
    update.Run([&](const std::string& l) { lines.push_back(l); },
               [&](const DetectionLine& d) { seen.push_back(d); });
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Timing now locked", "12:02:08  43278.0000  50.7",
                                        "12:07:08  43578.0004  50.7 300 78.0004 Inskip UK"}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].matched);
    EXPECT_TRUE(seen[1].matched);
    EXPECT_EQ(seen[1].period, 300);
    EXPECT_NEAR(seen[1].chirptime, 78000.4, 1e-6);
    EXPECT_EQ(seen[1].sounder, "Inskip UK");
}

TEST(BufferUpdateText, FrequencyLine) {
    EXPECT_EQ(BufferUpdate::FrequencyLine(0), "Receive frequency now 0.000 kHz");
    EXPECT_EQ(BufferUpdate::FrequencyLine(14070.5), "Receive frequency now 14070.500 kHz");
}

}  // namespace
}  // namespace orvane
