/*
 * Draws a still picture of a bookmark tile at any centre, scale and opacity. The constructor fills
 * a hidden tile, grabs it once, and from then on painting only stretches that pixmap. Centre and
 * scale change the widget's geometry through place, while the opacity only needs a repaint.
 */
#include "WebcamsiPadBookmarksDragTile.h"

#include <cmath>

#include <QPainter>

#include "WebcamiPadCell.h"
#include "WebcamiPadCellView.h"

WebcamsiPadBookmarksDragTile::WebcamsiPadBookmarksDragTile(const QRect &frame,
                                                           const std::shared_ptr<WebcamElement> &webcam,
                                                           bool success, QWidget *parent)
    : QWidget(parent), m_size(frame.size()), m_center(QRectF(frame).center())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_tile = new WebcamiPadCell(QRect(QPoint(0, 0), frame.size()), QString(), this);
    m_tile->hide();
    m_tile->setWebcam(webcam, true);
    m_tile->webcamCellView()->setSuccess(success);
    // The layout has to run before the grab, or the picture would show the tile as it was before
    // its webcam was laid out.
    m_tile->webcamCellView()->layoutIfNeeded();
    // One picture for the whole drag: the copy is redrawn every frame of it.
    m_picture = m_tile->grab();
    place();
}

WebcamsiPadBookmarksDragTile::~WebcamsiPadBookmarksDragTile() = default;

std::shared_ptr<WebcamElement> WebcamsiPadBookmarksDragTile::webcam() const
{
    return m_tile->getWebcam();
}

void WebcamsiPadBookmarksDragTile::setCenter(const QPointF &center)
{
    m_center = center;
    place();
}

void WebcamsiPadBookmarksDragTile::setScale(qreal scale)
{
    m_scale = scale;
    place();
}

void WebcamsiPadBookmarksDragTile::setAlpha(qreal alpha)
{
    m_alpha = alpha;
    update();
}

QRectF WebcamsiPadBookmarksDragTile::frame() const
{
    const QSizeF size = m_size * m_scale;
    // A 200 point tile at scale 1.2 around x = 300 runs from 180 to 420.
    return QRectF(m_center - QPointF(size.width() / 2, size.height() / 2), size);
}

void WebcamsiPadBookmarksDragTile::place()
{
    const QRectF scaled = frame();
    setGeometry(QRect(QPoint(int(std::floor(scaled.left())), int(std::floor(scaled.top()))),
                      QSize(int(std::ceil(scaled.width())), int(std::ceil(scaled.height())))));
    // Repainted even if the whole-number geometry stayed the same, because the fraction used in
    // paintEvent may have changed.
    update();
}

void WebcamsiPadBookmarksDragTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_alpha);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Widgets stand on whole pixels, so the lost fraction is put back here: a frame starting at
    // 180.4 in a widget at 180 is drawn from 0.4.
    painter.drawPixmap(QRectF(frame().topLeft() - QPointF(pos()), frame().size()), m_picture,
                       QRectF(m_picture.rect()));
}
