/*
 * Checks SaveWaterfallPicture, which writes a QImage to a path and fills an error string on
 * failure. Picture() draws a small waterfall through WaterfallPicture so that real pixels are
 * saved. Each case reads the file back, checks the PNG signature or the BMP header fields, and
 * compares the decoded pixels with the drawn ones. Failing saves must name the path and the errno
 * text.
 */
#include "picture/waterfall_file.h"

#include <gtest/gtest.h>

#include <QString>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/waterfall_picture.h"
#include "tests/support/temp_dir.h"

namespace orvane {
namespace {

using testing::ReadText;
using testing::TempDir;

// A small waterfall with greys, a time axis and an hour label.
QImage Picture() {
    WaterfallPicture picture;
    EXPECT_TRUE(picture.Setup(20, 10, false));
    std::vector<QRgb> sweep(20);
    for (int n = 0; n < 40; ++n) {
        for (int i = 0; i < 20; ++i) {
            // Greys wrap at 256; for example, column 12, sample 19 gives (240 + 19) % 256 = 3, so
            // the picture holds many different values.
            const int grey = (n * 20 + i) % 256;
            sweep[i] = qRgb(grey, grey, grey);
        }
        if (n == 30) {
            picture.DrawHourMark(6);
        }
        picture.DrawColumn(sweep);
    }
    return picture.GetImage();
}

// Builds the value from its last byte down, shifting eight bits per byte: bytes 36 00 00 00 give
// 0x36 = 54. at() throws if the field runs past the end.
std::uint32_t LittleEndian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    }
    return value;
}

TEST(WaterfallFile, SavesA24BitBitmapOrPngThatReadsBackUnchanged) {
    struct Case {
        const char* name;
        bool png;
    };
    // The last extension alone picks the format, compared without case, so waterfall.png.bmp is a
    // bitmap and a name with no extension is one too.
    const Case cases[] = {
        {"waterfall.bmp", false}, {"waterfall", false},    {"waterfall.png.bmp", false},
        {"waterfall.png", true},  {"Waterfall.PnG", true}, {"existing.bmp", false},
    };
    const TempDir dir;
    // A longer file in the way must not leave a tail behind.
    dir.Write("existing.bmp", std::string(200000, 'x'));
    const QImage picture = Picture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        std::string error;
        ASSERT_TRUE(SaveWaterfallPicture(picture, path, error)) << error;
        EXPECT_EQ(error, "");
        const std::string bytes = ReadText(path);
        ASSERT_GT(bytes.size(), 54u);
        if (c.png) {
            EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
        } else {
            EXPECT_EQ(bytes.substr(0, 2), "BM");
            // A size field equal to the file length also shows that the 200000-byte file was cut
            // down to the new length.
            EXPECT_EQ(LittleEndian(bytes, 2, 4), bytes.size()) << "file size field";
            EXPECT_EQ(LittleEndian(bytes, 28, 2), 24u) << "bits per pixel";
            EXPECT_EQ(LittleEndian(bytes, 30, 4), 0u) << "uncompressed";
        }
        const QImage read(QString::fromStdString(path));
        ASSERT_FALSE(read.isNull());
        EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), picture);
    }
}

// A missing parent directory gives ENOENT, and the path dir.File("") fails with EISDIR.
TEST(WaterfallFile, UnwritableFileIsReportedWithItsNameAndTheReason) {
    const TempDir dir;
    struct Case {
        std::string path;
        int reason;
    };
    const Case cases[] = {
        {dir.File("missing/waterfall.bmp"), ENOENT},
        {dir.File(""), EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(SaveWaterfallPicture(Picture(), c.path, error));
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(std::strerror(c.reason)), std::string::npos) << error;
    }
    // A failed save must not create the missing parent directory.
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

}  // namespace
}  // namespace orvane
