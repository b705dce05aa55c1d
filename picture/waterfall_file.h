#pragma once

#include <QImage>
#include <string>

namespace orvane {

// Saves a waterfall picture as a 24-bit Windows bitmap or, when the name ends in ".png" in any
// letter case, as PNG. `fileName` is the file system's own bytes (QFile::encodeName of a name
// from a dialog). An existing file is overwritten. On failure returns false with a message
// naming the file and the system's reason in `error`, for the caller to show.
bool SaveWaterfallPicture(const QImage& picture, const std::string& fileName, std::string& error);

}  // namespace orvane
