/*
 * Tests the sound file wrapper built on libsndfile. SoundFileWriter writes stereo 16-bit frames,
 * and SoundFileReader opens, describes and reads them back. Files written directly through
 * libsndfile in other layouts check that the reader's description follows the file's real layout.
 * They also check that the reader reports each of those layouts as not being stereo, 16-bit, 11025
 * Hz. The error tests require messages that carry the path and the system's reason, including for
 * a full device.
 */
#include "platform/sound_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace orvane {
namespace {

using orvane::testing::TempDir;

TEST(SoundFile, WrittenFramesReadBackUnchanged) {
    TempDir dir;
    const std::string path = dir.File("round.wav");
    std::vector<int16_t> frames;
    // Frames are interleaved pairs: 3000 frames take 6000 samples. The left channel steps by 23
    // from -32768 and the right steps down by 7 from 32767.
    for (int n = 0; n < 3000; ++n) {
        frames.push_back(static_cast<int16_t>(n * 23 - 32768));
        frames.push_back(static_cast<int16_t>(32767 - n * 7));
    }
    SoundFileWriter writer;
    ASSERT_TRUE(writer.Open(path)) << writer.Error();
    // Two writes, as a chunked producer does them.
    ASSERT_TRUE(writer.WriteFrames(frames.data(), 1000)) << writer.Error();
    // The second write starts at sample 2000, which is frame 1000, because each frame holds two
    // samples. Together the writes cover frames 0 to 2999.
    ASSERT_TRUE(writer.WriteFrames(frames.data() + 2000, 2000)) << writer.Error();
    ASSERT_TRUE(writer.Close()) << writer.Error();

    SoundFileReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    EXPECT_TRUE(reader.IsStereo16Bit11025());
    EXPECT_EQ(reader.Describe(), "stereo, 16-bit, 11025 Hz");
    EXPECT_EQ(reader.Frames(), 3000);
    // The spare 100 samples give the over-long request room. Asking for 1050 frames at sample 4000
    // (frame 2000) yields only the 1000 that remain, and a further read yields 0.
    std::vector<int16_t> back(frames.size() + 100);
    EXPECT_EQ(reader.ReadFrames(back.data(), 2000), 2000);
    EXPECT_EQ(reader.ReadFrames(back.data() + 4000, 1050), 1000);
    EXPECT_EQ(reader.ReadFrames(back.data() + 6000, 10), 0);
    // The buffer is trimmed back to the written length so the whole sequence can be compared.
    back.resize(frames.size());
    EXPECT_EQ(back, std::vector<int16_t>(frames.begin(), frames.end()));
}

// One file layout to write, and the description the reader should give for it.
struct FormatCase {
    int format;
    int channels;
    int rate;
    const char* description;
};

// gtest calls PrintTo when it names a parameter, so a failing case is shown by its description.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.description;
}

class SoundFileFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SoundFileFormat, DescribesWhatTheFileHolds) {
    const FormatCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("other");
    {
        SF_INFO info{};
        info.format = c.format;
        info.channels = c.channels;
        info.samplerate = c.rate;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        // The buffer holds channels times 100 shorts because samples are interleaved per frame.
        std::vector<short> silence(100 * c.channels);
        sf_writef_short(file, silence.data(), 100);
        // Closing here completes the file before the reader opens it.
        sf_close(file);
    }
    SoundFileReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    EXPECT_EQ(reader.Describe(), c.description);
    // The FLAC case matches on channels and rate but not on depth, and the 48000 Hz case matches
    // on channels and depth only; each must still be rejected.
    EXPECT_FALSE(reader.IsStereo16Bit11025());
}

INSTANTIATE_TEST_SUITE_P(
    Files, SoundFileFormat,
    ::testing::Values(
        FormatCase{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, "mono, 16-bit, 44100 Hz"},
        FormatCase{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, "stereo, 16-bit, 48000 Hz"},
        FormatCase{SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 11025, "stereo, 24-bit, 11025 Hz"},
        FormatCase{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4, 8000, "4 channels, 32-bit float, 8000 Hz"}));

// Messages take the form "cannot open 'path': reason". For a file that is not audio the reason
// text is not fixed, so only the prefix and a reason longer than five characters are checked.
TEST(SoundFile, OpenErrorsNameTheFileAndTheReason) {
    TempDir dir;
    const std::string missing = dir.File("missing.wav");
    const std::string text = dir.Write("notes.wav", "these are not samples\n");
    SoundFileReader reader;

    EXPECT_FALSE(reader.Open(missing));
    EXPECT_EQ(reader.Error(), "cannot open '" + missing + "': No such file or directory");
    EXPECT_FALSE(reader.Open(dir.File("")));
    EXPECT_EQ(reader.Error(), "cannot open '" + dir.File("") + "': Is a directory");
    EXPECT_FALSE(reader.Open(text));
    // rfind from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(reader.Error().rfind("cannot open '" + text + "': ", 0), 0u) << reader.Error();
    EXPECT_GT(reader.Error().size(), ("cannot open '" + text + "': ").size() + 5);
    EXPECT_FALSE(reader.IsOpen());
    // A reader whose Open failed returns -1 from ReadFrames.
    EXPECT_EQ(reader.ReadFrames(nullptr, 1), -1);

    SoundFileWriter writer;
    const std::string nowhere = dir.File("no/such/dir.wav");
    EXPECT_FALSE(writer.Open(nowhere));
    EXPECT_EQ(writer.Error(), "cannot write '" + nowhere + "': No such file or directory");
    // A writer that failed to open refuses even a zero-frame write.
    EXPECT_FALSE(writer.WriteFrames(nullptr, 0));
}

// /dev/full opens but refuses writes. The chain stops at the first false, and the same reason must
// appear whichever of WriteFrames or Close fails.
TEST(SoundFile, WriterReportsAFullDisk) {
    struct stat status {};
    // The test is skipped where /dev/full is missing or is not a character device.
    if (::stat("/dev/full", &status) != 0 || !S_ISCHR(status.st_mode)) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const std::vector<int16_t> frames(2 * 4096, 1000);
    SoundFileWriter writer;
    const bool written =
        writer.Open("/dev/full") && writer.WriteFrames(frames.data(), 4096) && writer.Close();
    EXPECT_FALSE(written);
    EXPECT_EQ(writer.Error(), "cannot write '/dev/full': No space left on device");
}

}  // namespace
}  // namespace orvane
