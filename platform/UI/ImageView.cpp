#include "ImageView.h"

#include <QPainter>

ImageView::ImageView(const QImage &image, QWidget *parent) : QWidget(parent), m_image(image)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void ImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void ImageView::setContentMode(ContentMode mode)
{
    m_contentMode = mode;
    update();
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    if (m_contentMode == ScaleToFill) {
        painter.drawImage(bounds, m_image);
        return;
    }
    QRectF target(QPointF(), m_image.deviceIndependentSize());
    target.moveTop(bounds.top() + (bounds.height() - target.height()) / 2);
    switch (m_contentMode) {
    case Left:
        target.moveLeft(bounds.left());
        break;
    case Right:
        target.moveRight(bounds.right());
        break;
    default:
        target.moveLeft(bounds.left() + (bounds.width() - target.width()) / 2);
        break;
    }
    painter.drawImage(target, m_image);
}
