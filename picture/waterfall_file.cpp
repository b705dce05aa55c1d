/*
 * Saves a waterfall image to a file. The image is first encoded in memory as PNG or BMP, depending
 * on the name's extension; the bytes are then written with plain POSIX calls. A failure at either
 * stage becomes a message for the caller.
 */
#include "picture/waterfall_file.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>
#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <cerrno>
#include <cstring>

#include <utility>

namespace orvane {

namespace {

bool endsWithPng(const std::string& fileName) {
    constexpr std::size_t kLength = 4;
    // Compares the last four bytes case-insensitively, so "X.PNG" qualifies; names shorter than
    // four bytes never do.
    return fileName.size() >= kLength &&
           ::strcasecmp(fileName.c_str() + fileName.size() - kLength, ".png") == 0;
}

// Writes all bytes; 0, or the system's error number of the failure (taken before the
// handle's own close can change errno).
int writeFile(const std::string& fileName, const QByteArray& bytes) {
    platform::UniqueFd file(
        ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.Get() < 0) {
        return errno;
    }
    const char* data = bytes.constData();
    auto left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        // write may store fewer bytes than asked; the loop resumes from where it stopped and
        // retries after an interrupt.
        const ssize_t written = ::write(file.Get(), data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // The result of closing the handle becomes the function's result, so an error reported at
    // close is not lost.
    return file.Close();
}

}  // namespace

bool SaveWaterfallPicture(const QImage& picture, const std::string& fileName, std::string& error) {
    const std::string prefix = "Cannot save \"" + fileName + "\": ";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Qt's bitmap writer stores any 32-bit picture as 24-bit BI_RGB.
    QImageWriter writer(&buffer, endsWithPng(fileName) ? "png" : "bmp");
    // Encoding finishes in memory before the file is opened, so a picture that cannot be encoded
    // leaves an existing file untouched.
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB32))) {
        error = prefix + writer.errorString().toStdString();
        return false;
    }
    if (const int failure = writeFile(fileName, bytes); failure != 0) {
        error = prefix + std::strerror(failure);
        return false;
    }
    return true;
}

}  // namespace orvane
