#pragma once

#include <QPoint>
#include <QWidget>

class QImage;
class QMouseEvent;
class QPaintEvent;

namespace orvane {

// Shows a picture at its real size from the widget's top-left corner, and reports where the
// pointer moves over it, in picture pixels (also with no button down).
class WaterfallImage : public QWidget {
    Q_OBJECT

  public:
    explicit WaterfallImage(QWidget* parent = nullptr);

    // The picture to show, or none. It is read at every repaint, so it must stay alive while
    // shown; call update() when it has changed. The widget takes the picture's size.
    void SetPicture(const QImage* picture);

  Q_SIGNALS:
    void PointerMoved(QPoint position);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    const QImage* picture_ = nullptr;
};

}  // namespace orvane
