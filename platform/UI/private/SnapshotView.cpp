/*
 * Paints the stored pixmap stretched to the widget's rectangle at an opacity clamped to 0 to 1,
 * repainting on each change and letting mouse events through.
 */
#include "SnapshotView.h"

#include <QPainter>

SnapshotView::SnapshotView(const QPixmap &pixmap, QWidget *parent)
    : QWidget(parent)
    , m_pixmap(pixmap)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SnapshotView::setOpacity(qreal opacity)
{
    m_opacity = qBound<qreal>(0, opacity, 1);
    update();
}

void SnapshotView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.drawPixmap(rect(), m_pixmap);
}
