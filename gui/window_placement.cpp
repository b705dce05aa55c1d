/*
 * Centres a window on the free area of its own screen, keeping its size, by setting its geometry.
 */
#include "gui/window_placement.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace orvane {

void CentreOnScreen(QWidget& window) {
    window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                           window.screen()->availableGeometry()));
}

}  // namespace orvane
