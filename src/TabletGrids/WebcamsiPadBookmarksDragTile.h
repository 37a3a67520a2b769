#pragma once

#include <memory>

#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QWidget>

class WebcamElement;
class WebcamiPadCell;

// The floating copy of a bookmark tile that follows the finger while the tile is dragged: a tile
// of its own for the webcam, drawn scaled about its centre and partly transparent. Its frame is the
// scaled tile's, so a tile of 200 points lifted to 1.2 stands 240 points wide around the same
// centre. It takes no presses: the gesture that moves it keeps the finger.
class WebcamsiPadBookmarksDragTile : public QWidget {
    Q_OBJECT

public:
    // frame: the pressed tile's frame in the parent's coordinates; success: whether the pressed
    // tile's last thumbnail came, so the copy shows the same picture or placeholder.
    WebcamsiPadBookmarksDragTile(const QRect &frame, const std::shared_ptr<WebcamElement> &webcam, bool success,
                                 QWidget *parent = nullptr);
    ~WebcamsiPadBookmarksDragTile() override;

    // The tile the copy draws (never shown itself).
    WebcamiPadCell *tile() const { return m_tile; }
    std::shared_ptr<WebcamElement> webcam() const;

    QPointF center() const { return m_center; }
    void setCenter(const QPointF &center);
    qreal scale() const { return m_scale; }
    void setScale(qreal scale);
    qreal alpha() const { return m_alpha; }
    void setAlpha(qreal alpha);
    // The scaled frame, in the parent's coordinates.
    QRectF frame() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    WebcamiPadCell *m_tile = nullptr;
    QPixmap m_picture;
    QSizeF m_size;
    QPointF m_center;
    qreal m_scale = 1.0;
    qreal m_alpha = 1.0;
};
