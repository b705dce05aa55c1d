#pragma once

class QWidget;

namespace orvane {

// Moves `window` to the middle of its screen at its present size, also when it has a parent,
// over which Qt would otherwise centre it.
void CentreOnScreen(QWidget& window);

}  // namespace orvane
