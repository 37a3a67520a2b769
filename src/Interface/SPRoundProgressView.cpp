/*
 * Draws a progress value as a filled wedge over a faint disc. setProgress stores the value and
 * requests a repaint, and paintEvent works everything out again from the current size.
 */
#include "SPRoundProgressView.h"

#include <QPainter>
#include <QPainterPath>

#include "UI/Device.h"

SPRoundProgressView::SPRoundProgressView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    resize(37, 37);
}

void SPRoundProgressView::setProgress(float progress)
{
    // The limit keeps the sweep in paintEvent within one full turn.
    m_progress = qBound(0.0f, progress, 1.0f);
    update();
}

qreal SPRoundProgressView::lineWidth()
{
    // At a screen scale of 2 this is 1 logical unit, at 1 it is 2.
    return 2.0 / Device::currentDevice().screenScale();
}

void SPRoundProgressView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPen rim(Qt::white);
    rim.setWidthF(lineWidth());
    painter.setPen(rim);
    painter.setBrush(QColor(255, 255, 255, 26));
    painter.drawEllipse(bounds.adjusted(2, 2, -2, -2));

    if (m_progress <= 0)
        return;
    const QPointF centre(bounds.width() / 2, bounds.height() / 2);
    // Matches the disc's inset of 2: a width of 37 gives 16.5.
    const qreal radius = (bounds.width() - 4) / 2;
    // A progress of 0.25 sweeps -90 degrees, from twelve to three o'clock.
    QPainterPath wedge;
    wedge.moveTo(centre);
    // Qt counts angles counter-clockwise from three o'clock: start at twelve, sweep clockwise.
    wedge.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 90, -360.0 * m_progress);
    wedge.closeSubpath();
    painter.fillPath(wedge, Qt::white);
}
