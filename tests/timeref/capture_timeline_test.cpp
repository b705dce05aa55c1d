#include "timeref/capture_timeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace orvane {
namespace {

using Clock = CaptureTimeline::Clock;
constexpr int kRate = 11025;

Clock::time_point At(double seconds) {
    return Clock::time_point() + std::chrono::hours(10) +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

double ErrorMs(const CaptureTimeline& timeline, std::int64_t frame, double truthSeconds) {
    const auto captured = timeline.CapturedAt(frame);
    EXPECT_TRUE(captured);
    return std::chrono::duration<double, std::milli>(captured.value_or(At(0)) - At(truthSeconds))
        .count();
}

// Audio handed over in pieces, each a little late and some much later (a busy system): every
// frame is placed within a millisecond of its capture, from the first pieces on.
TEST(CaptureTimeline, PlacesFramesByTheTimeliestPieces) {
    const struct {
        const char* name;
        int pieceFrames;
        double lateMs;       // every piece
        double extraLateMs;  // every third piece besides
    } cases[] = {
        {"blocks from a card", 1024, 0.2, 0},
        {"a server's 300 ms pieces", 3307, 0.5, 0},
        {"blocks, a busy system", 1024, 0.3, 40},
        {"50 ms pieces, a busy system", 551, 0.1, 150},
    };
    for (const auto& c : cases) {
        CaptureTimeline timeline;
        EXPECT_FALSE(timeline.CapturedAt(0));
        std::int64_t available = 0;
        for (int piece = 0; available < 20 * kRate; ++piece) {
            available += c.pieceFrames;
            const double late = c.lateMs + (piece % 3 == 1 ? c.extraLateMs : 0);
            timeline.Arrived(At(static_cast<double>(available) / kRate + late / 1000), available);
            if (piece >= 3) {
                const std::int64_t frame = available - c.pieceFrames / 2;
                EXPECT_NEAR(ErrorMs(timeline, frame, static_cast<double>(frame) / kRate), c.lateMs,
                            1.0)
                    << c.name << ", piece " << piece;
            }
        }
    }
}

// Audio lost before it was counted puts later frames too early for a while; the window forgets
// the bounds from before the loss, so the timeline is right again two seconds on.
TEST(CaptureTimeline, RecoversFromLostAudioWithinItsWindow) {
    CaptureTimeline timeline;
    std::int64_t counted = 0;
    const auto arrive = [&](int tenths) {
        counted += kRate / 10;
        timeline.Arrived(At(tenths / 10.0), counted);
        return ErrorMs(timeline, counted, tenths / 10.0);
    };
    for (int tenths = 0; tenths < 100; ++tenths) {
        arrive(tenths);
    }
    // A second of audio never counted: the next piece seems a second older than it is.
    EXPECT_NEAR(arrive(110), -1000, 1);
    for (int tenths = 111; tenths < 140; ++tenths) {
        const double error = arrive(tenths);
        if (tenths >= 130) {
            EXPECT_NEAR(error, 0, 1) << tenths;
        }
    }
}

}  // namespace
}  // namespace orvane
