/*
 * Builds the band bed's samples from recordings. Each file is read and mixed down to mono, then
 * resampled to kRecordingRate. Its mean is removed and it is scaled to RMS 1, and the result is
 * appended after the files before it, in the order given. Any file that cannot be read, resampled
 * or normalised throws std::runtime_error, naming the file or carrying the reader's error.
 */
#include "tools/synth/band_bed.h"

#include <samplerate.h>

#include <cmath>
#include <stdexcept>

#include "platform/recording_format.h"
#include "platform/sound_file.h"

namespace orvane {
namespace {

// Decodes 16-bit frames 4096 at a time and averages the channels. Each sample is divided by 32768,
// so values lie in [-1, 1).
std::vector<float> readMono(const std::string& path, int& rate) {
    SoundFileReader reader;
    if (!reader.Open(path)) {
        throw std::runtime_error(reader.Error());
    }
    rate = reader.SampleRate();
    const int channels = reader.Channels();
    std::vector<int16_t> chunk(4096 * static_cast<size_t>(channels));
    std::vector<float> mono;
    long got = 0;
    while ((got = reader.ReadFrames(chunk.data(), 4096)) > 0) {
        for (long i = 0; i < got; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c) {
                sum += chunk[static_cast<size_t>(i * channels + c)] / 32768.0f;
            }
            mono.push_back(sum / static_cast<float>(channels));
        }
    }
    // A negative read count ends the loop as an error, not as the end of the file.
    if (got < 0) {
        throw std::runtime_error(reader.Error());
    }
    if (mono.empty()) {
        throw std::runtime_error("'" + path + "' holds no audio");
    }
    return mono;
}

std::vector<float> resample(const std::vector<float>& in, int rate, const std::string& path) {
    if (rate == kRecordingRate) {
        return in;
    }
    // A file at half kRecordingRate has ratio 2, so 1000 input samples give about 2000.
    const double ratio = static_cast<double>(kRecordingRate) / rate;
    // Room for the input scaled by the ratio, rounded up, plus 16 samples of headroom. It is cut
    // down to what the converter produced.
    std::vector<float> out(static_cast<size_t>(std::ceil(in.size() * ratio)) + 16);
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = static_cast<long>(in.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = ratio;
    if (const int error = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1); error != 0) {
        throw std::runtime_error("cannot resample '" + path + "': " + src_strerror(error));
    }
    out.resize(static_cast<size_t>(data.output_frames_gen));
    return out;
}

// Without its mean and at RMS 1, so that recordings made at different gains weigh the same.
void normalise(std::vector<float>& samples, const std::string& path) {
    double mean = 0.0;
    for (float x : samples) {
        mean += x;
    }
    mean /= static_cast<double>(samples.size());
    double power = 0.0;
    for (float x : samples) {
        power += (x - mean) * (x - mean);
    }
    power /= static_cast<double>(samples.size());
    // The negated test also catches NaN. A constant file has zero power once its mean is gone, and
    // is refused.
    if (!(power > 0.0)) {
        throw std::runtime_error("'" + path + "' is silent");
    }
    // Example: power 0.25 gives a scale of 2, so the samples end with RMS 1.
    const double scale = 1.0 / std::sqrt(power);
    for (float& x : samples) {
        x = static_cast<float>((x - mean) * scale);
    }
}

}  // namespace

BandBedSource::BandBedSource(const std::vector<std::string>& files, double level) : level_(level) {
    for (const std::string& path : files) {
        int rate = 0;
        const std::vector<float> recorded = readMono(path, rate);
        std::vector<float> samples = resample(recorded, rate, path);
        normalise(samples, path);
        // Each file is normalised on its own before being joined, so a loud recording does not
        // outweigh a quiet one.
        samples_.insert(samples_.end(), samples.begin(), samples.end());
    }
}

}  // namespace orvane
