/*
 * Shows a picture pixel for pixel and reports pointer moves in picture coordinates. SetPicture
 * sizes the widget to the picture, paintEvent copies the exposed part, and mouseMoveEvent emits
 * PointerMoved.
 */
#include "gui/waterfall_view.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace orvane {

WaterfallImage::WaterfallImage(QWidget* parent) : QWidget(parent) {
    // Tracking makes move events arrive with no button held, so the readout follows a plain hover.
    setMouseTracking(true);
    setFixedSize(0, 0);
}

void WaterfallImage::SetPicture(const QImage* picture) {
    picture_ = picture;
    setFixedSize(picture_ != nullptr ? picture_->size() : QSize(0, 0));
    update();
}

void WaterfallImage::paintEvent(QPaintEvent* event) {
    if (picture_ == nullptr || picture_->isNull()) {
        return;
    }
    QPainter painter(this);
    // The source and target rectangles are the same, so only the damaged part is copied, unscaled.
    painter.drawImage(event->rect().topLeft(), *picture_, event->rect());
}

void WaterfallImage::mouseMoveEvent(QMouseEvent* event) {
    // The pixel under the pointer, also where the desktop scales positions to fractions.
    const QPointF position = event->position();
    Q_EMIT PointerMoved(QPoint(qFloor(position.x()), qFloor(position.y())));
    QWidget::mouseMoveEvent(event);
}

}  // namespace orvane
