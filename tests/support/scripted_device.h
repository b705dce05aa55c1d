#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/wave_device.h"
#include "platform/wave_error.h"
#include "platform/wave_in.h"

namespace orvane::testing {

// A sound card the test drives from its own thread: it delivers exactly the audio the test
// hands it, fails where told to, and counts what its wave input asked of it.
class ScriptedDevice final : public platform::WaveDevice {
  public:
    platform::WaveResult Open(const platform::WaveFormat&, platform::WaveSink& into) override {
        if (openResult != platform::kWaveOk) {
            return openResult;
        }
        sink = &into;
        ++opens;
        return platform::kWaveOk;
    }
    platform::WaveResult Start() override {
        if (startResult != platform::kWaveOk) {
            return startResult;
        }
        ++starts;
        running = true;
        return platform::kWaveOk;
    }
    void Stop() override { running = false; }
    void Close() override {
        ++closes;
        sink = nullptr;
    }
    // While flooding, every buffer is filled with silence the moment it is queued: a device
    // always a whole ring ahead of its reader.
    void BufferAdded() override {
        ++buffersAdded;
        if (flooding && running) {
            const std::vector<std::int16_t> silence(2 * platform::kWaveBufferFrames);
            sink->Deliver(silence.data(), platform::kWaveBufferFrames);
        }
    }
    std::string Describe(platform::WaveResult code) const override {
        const auto words = ownWords.find(code);
        return words != ownWords.end() ? words->second : platform::WaveErrorText(code);
    }

    // Interleaved stereo frames, at most a buffer's worth.
    void Deliver(const std::vector<std::int16_t>& frames) {
        ASSERT_NE(sink, nullptr) << "the device is not open";
        sink->Deliver(frames.data(), static_cast<int>(frames.size() / 2));
    }

    platform::WaveSink* sink = nullptr;
    platform::WaveResult openResult = platform::kWaveOk;
    platform::WaveResult startResult = platform::kWaveOk;
    std::map<platform::WaveResult, std::string> ownWords;  // texts for codes of its own
    bool flooding = false;
    bool running = false;
    int opens = 0;
    int starts = 0;
    int closes = 0;
    int buffersAdded = 0;
};

}  // namespace orvane::testing
