#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sound_file.h"
#include "platform/wave_in.h"
#include "tests/support/temp_dir.h"

namespace orvane::testing {

// Notices as the owner's thread receives them.
class NoticeQueue {
  public:
    platform::WaveCallback Callback() {
        return [this](const platform::WaveNotice& notice) {
            {
                std::lock_guard lock(mutex_);
                notices_.push_back(notice);
                seen_.push_back(notice);
            }
            arrived_.notify_all();
        };
    }

    // The next notice; a failure after a long wait so that a broken device cannot hang the
    // run (the wait is a safety net, not a measurement).
    std::optional<platform::WaveNotice> Next() {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return !notices_.empty(); })) {
            ADD_FAILURE() << "no notice arrived";
            return std::nullopt;
        }
        platform::WaveNotice notice = notices_.front();
        notices_.pop_front();
        return notice;
    }

    std::vector<platform::WaveNotice> TakeAll() {
        std::lock_guard lock(mutex_);
        std::vector<platform::WaveNotice> all(notices_.begin(), notices_.end());
        notices_.clear();
        return all;
    }

    // Every notice ever passed on, taken or not.
    std::vector<platform::WaveNotice> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<platform::WaveNotice> notices_;
    std::vector<platform::WaveNotice> seen_;
};

// Buffers as the capture ring keeps them.
struct Buffers {
    explicit Buffers(int count) : slots(count) {}

    platform::WaveResult Queue(platform::WaveIn& wave, int index) {
        Slot& slot = slots[index];
        slot.header.data = reinterpret_cast<std::byte*>(slot.frames.data());
        slot.header.bufferLength = platform::kWaveBufferBytes;
        slot.header.flags = 0;
        const platform::WaveResult prepared = wave.PrepareHeader(slot.header);
        return prepared != platform::kWaveOk ? prepared : wave.AddBuffer(slot.header);
    }

    void QueueAll(platform::WaveIn& wave) {
        for (int index = 0; index < static_cast<int>(slots.size()); ++index) {
            ASSERT_EQ(Queue(wave, index), platform::kWaveOk);
        }
    }

    int IndexOf(const platform::WaveHeader* header) const {
        for (int index = 0; index < static_cast<int>(slots.size()); ++index) {
            if (&slots[index].header == header) {
                return index;
            }
        }
        return -1;
    }

    struct Slot {
        platform::WaveHeader header;
        std::array<std::int16_t, platform::kWaveBufferFrames * 2> frames{};
    };
    std::vector<Slot> slots;
};

// Interleaved frames that differ in every sample, so that a lost, repeated or misplaced
// piece shows.
inline std::vector<std::int16_t> TestFrames(int frameCount) {
    std::vector<std::int16_t> samples(2 * frameCount);
    for (int frame = 0; frame < frameCount; ++frame) {
        samples[2 * frame] = static_cast<std::int16_t>(frame * 31 + 5);
        samples[2 * frame + 1] = static_cast<std::int16_t>(-frame);
    }
    return samples;
}

inline std::string WriteRecording(const TempDir& dir, const std::vector<std::int16_t>& samples) {
    const std::string path = dir.File("recording.wav");
    SoundFileWriter writer;
    EXPECT_TRUE(writer.Open(path)) << writer.Error();
    EXPECT_TRUE(writer.WriteFrames(samples.data(), static_cast<long>(samples.size() / 2)));
    EXPECT_TRUE(writer.Close()) << writer.Error();
    return path;
}

inline std::vector<std::int16_t> Recorded(const platform::WaveHeader& header) {
    const auto* samples = reinterpret_cast<const std::int16_t*>(header.data);
    return std::vector<std::int16_t>(samples, samples + header.bytesRecorded / 2);
}

// Hands a buffer that is back to the device again, as the capture ring does.
inline void Requeue(platform::WaveIn& wave, Buffers& buffers, platform::WaveHeader* header) {
    ASSERT_EQ(wave.UnprepareHeader(*header), platform::kWaveOk);
    ASSERT_EQ(buffers.Queue(wave, buffers.IndexOf(header)), platform::kWaveOk);
}

}  // namespace orvane::testing
