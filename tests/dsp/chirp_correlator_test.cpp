#include "dsp/chirp_correlator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/chirp_template.h"

namespace orvane {
namespace {

TEST(ChirpTemplate, NormalisedByTheLargerAbsoluteSum) {
    const ChirpTemplate chirp;
    EXPECT_NEAR(chirp.normaliser, 94.84, 0.01);
    float sumRe = 0;
    float sumIm = 0;
    for (int k = 0; k < ChirpTemplate::kTaps; ++k) {
        sumRe += std::fabs(chirp.re[k]);
        sumIm += std::fabs(chirp.im[k]);
    }
    EXPECT_NEAR(std::max(sumRe, sumIm), 1.0f, 1e-5f);
    // Hann over 298 points: zero at the first tap only.
    EXPECT_EQ(chirp.re[0], 0.0f);
    EXPECT_EQ(chirp.im[0], 0.0f);
    EXPECT_NE(chirp.re[297], 0.0f);
}

// The output at frame F straight from the definition: a circular delay line of 298 samples,
// each product and partial sum rounded to float, in tap order from the oldest sample.
std::vector<float> DirectPowers(const ChirpTemplate& chirp, const std::vector<float>& audio) {
    std::vector<float> line(298, 0.0f);
    std::vector<float> powers;
    int write = 0;
    bool toggle = false;
    for (float a : audio) {
        line[write] = a;
        write = (write + 1) % 298;
        toggle = !toggle;
        if (!toggle) {
            continue;
        }
        float re = 0;
        float im = 0;
        for (int k = 0; k < 298; ++k) {
            const float x = line[(write + k) % 298];
            const float pr = x * chirp.re[k];
            const float pi = x * chirp.im[k];
            re = re + pr;
            im = im + pi;
        }
        const float rr = re * re;
        const float ii = im * im;
        powers.push_back(rr + ii);
    }
    return powers;
}

TEST(ChirpCorrelator, EveryKernelMatchesTheDirectSumBitForBitAcrossChunks) {
    const ChirpTemplate chirp;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<float> audio(9000);
    for (float& a : audio) {
        a = sample(rng) / 32768.0f;
    }
    const std::vector<float> expected = DirectPowers(chirp, audio);

    // Chunk lengths of both parities, single frames and full chunks, so outputs start on
    // either phase and the history is carried every way.
    const std::vector<int> lengths = {1, 1024, 7, 2, 1023, 333, 1, 1, 512, 1000, 64, 65, 1024};
    for (CorrelatorIsa isa :
         {CorrelatorIsa::Scalar, CorrelatorIsa::Sse2, CorrelatorIsa::Avx2, CorrelatorIsa::Avx512}) {
        if (!IsaSupported(isa)) {
            continue;
        }
        SCOPED_TRACE(std::string(IsaName(isa)));
        ChirpCorrelator correlator(chirp, isa);
        ASSERT_EQ(correlator.Isa(), isa);
        std::vector<float> got;
        std::vector<float> powers(ChirpCorrelator::kMaxOutputs);
        size_t done = 0;
        bool filterFrame = true;
        for (size_t n = 0; done < audio.size(); ++n) {
            const int count = std::min<int>(lengths[n % lengths.size()], audio.size() - done);
            std::memcpy(correlator.Input(), audio.data() + done, count * sizeof(float));
            const int outputs = correlator.Run(count, filterFrame, powers.data());
            got.insert(got.end(), powers.begin(), powers.begin() + outputs);
            done += count;
            filterFrame = (count % 2 == 0) == filterFrame;
        }
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(std::memcmp(&got[i], &expected[i], sizeof(float)), 0)
                << "output " << i << ": " << got[i] << " vs " << expected[i];
        }
    }
}

}  // namespace
}  // namespace orvane
