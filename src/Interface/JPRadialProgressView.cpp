/*
 * Paints a ring in the empty colour and lays a wedge in the fill colour over it, cut to the same
 * ring. The view can be built directly or from a map of values, and encode() writes the keys that
 * fromArchive() reads, so colours and progress survive a round trip. The frame is not part of that
 * map.
 */
#include "JPRadialProgressView.h"

#include <QPainter>
#include <QPainterPath>

JPRadialProgressView::JPRadialProgressView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(frame);
}

JPRadialProgressView *JPRadialProgressView::fromArchive(const QVariantMap &archive, QWidget *parent)
{
    auto *view = new JPRadialProgressView(QRect(), parent);
    // Clicks go through to whatever lies beneath; views built with the constructor alone do not
    // get this.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->m_emptyColor = QColor::fromRgbF(0.345f, 0.275f, 0.275f, 1.0f);
    view->m_fillColor = Qt::yellow;
    const QVariant empty = archive.value(QStringLiteral("emptyColor"));
    // The validity test also catches a value that could be converted in principle but yields no
    // real colour; the default then stays.
    if (empty.canConvert<QColor>() && empty.value<QColor>().isValid())
        view->m_emptyColor = empty.value<QColor>();
    const QVariant fill = archive.value(QStringLiteral("fillColor"));
    if (fill.canConvert<QColor>() && fill.value<QColor>().isValid())
        view->m_fillColor = fill.value<QColor>();
    view->m_progress = archive.value(QStringLiteral("progress"), 0.0f).toFloat();
    return view;
}

QVariantMap JPRadialProgressView::encode() const
{
    return {{QStringLiteral("emptyColor"), m_emptyColor},
            {QStringLiteral("fillColor"), m_fillColor},
            {QStringLiteral("progress"), m_progress}};
}

void JPRadialProgressView::setEmptyColor(const QColor &color)
{
    m_emptyColor = color;
    update();
}

void JPRadialProgressView::setFillColor(const QColor &color)
{
    m_fillColor = color;
    update();
}

void JPRadialProgressView::setProgress(float progress)
{
    m_progress = progress;
    update();
}

// In a view that is not square the ring takes the shorter side, centred. The hole is cut out of the
// paths rather than cleared, since clearing would punch through the window's backing store.
void JPRadialProgressView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QRectF disc(centre.x() - side / 2, centre.y() - side / 2, side, side);
    // The hole is three quarters of the disc: a side of 100 gives a hole of 75 and a ring 12.5
    // thick.
    const qreal hole = side * 0.75;
    QPainterPath ring;
    ring.addEllipse(disc);
    QPainterPath inner;
    inner.addEllipse(QRectF(centre.x() - hole / 2, centre.y() - hole / 2, hole, hole));
    ring = ring.subtracted(inner);
    painter.fillPath(ring, m_emptyColor);
    // Zero or negative progress leaves just the empty ring.
    if (m_progress > 0) {
        QPainterPath wedge;
        wedge.moveTo(centre);
        // Qt counts angles anticlockwise from three o'clock, so 90 is twelve o'clock and the minus
        // sign turns the sweep clockwise. Progress 0.25 sweeps 89.975 degrees, ending just short
        // of three o'clock.
        wedge.arcTo(disc, 90, -sweepDegrees());
        wedge.closeSubpath();
        // The wedge reaches the centre; intersecting it with the ring keeps the hole open.
        painter.fillPath(wedge.intersected(ring), m_fillColor);
    }
}
