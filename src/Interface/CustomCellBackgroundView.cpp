/*
 * Paints a cell background so that stacked cells look like one rounded box. The position picks the
 * shapes: fillPath() gives the area, strokePath() the straight edges, and paintEvent() adds the
 * curved outline for top and bottom cells. Setters store a value and schedule a repaint.
 */
#include "CustomCellBackgroundView.h"

#include <QPainter>

CustomCellBackgroundView::CustomCellBackgroundView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    // Leaves the area outside the rounded corners see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(frame);
}

void CustomCellBackgroundView::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void CustomCellBackgroundView::setFillColor(const QColor &color)
{
    m_fillColor = color;
    update();
}

void CustomCellBackgroundView::setPosition(int position)
{
    m_position = position;
    update();
}

// The rounded rectangle, cut by the clip of top and bottom cells so only their outer corners stay
// round, plus the straight band that joins the next cell.
QPainterPath CustomCellBackgroundView::fillPath() const
{
    const qreal w = width();
    const qreal h = height();
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, w, h), CornerRadius, CornerRadius);
    QPainterPath path;
    // For a top cell 44 high, the square band covers y 34 to 44 and the rounded shape is kept from
    // 0 to 34, so only the upper corners are round. A bottom cell mirrors this, with the band at 0
    // to 10.
    switch (m_position) {
    case Middle:
        path.addRect(0, 0, w, h);
        return path;
    case Top: {
        path.addRect(0, h - CornerRadius, w, CornerRadius);
        QPainterPath clip;
        clip.addRect(0, 0, w, h - CornerRadius);
        return path.united(rounded.intersected(clip));
    }
    case Bottom: {
        path.addRect(0, 0, w, CornerRadius);
        QPainterPath clip;
        clip.addRect(0, CornerRadius, w, h - CornerRadius);
        return path.united(rounded.intersected(clip));
    }
    default:
        return rounded;
    }
}

// Middle and bottom cells leave out their top edge, because the cell above already draws its own
// bottom edge there; adding it would double the line at each seam. For top and bottom cells the
// path holds only the straight part.
QPainterPath CustomCellBackgroundView::strokePath() const
{
    const qreal w = width();
    const qreal h = height();
    QPainterPath path;
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, w, h), CornerRadius, CornerRadius);
    switch (m_position) {
    case Middle:
        path.moveTo(0, 0);
        path.lineTo(0, h);
        path.lineTo(w, h);
        path.lineTo(w, 0);
        return path;
    case Top:
        path.moveTo(0, h - CornerRadius);
        path.lineTo(0, h);
        path.lineTo(w, h);
        path.lineTo(w, h - CornerRadius);
        return path;
    case Bottom:
        path.moveTo(0, CornerRadius);
        path.lineTo(0, 0);
        path.moveTo(w, 0);
        path.lineTo(w, CornerRadius);
        return path;
    default:
        return rounded;
    }
}

void CustomCellBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_borderColor);
    pen.setWidthF(1);
    // The fill goes first so that it does not cover the inner half of the outline.
    painter.fillPath(fillPath(), m_fillColor);
    painter.strokePath(strokePath(), pen);
    if (m_position == Top || m_position == Bottom) {
        // The rounded outline of the outer side, clipped like the fill.
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(rect()), CornerRadius, CornerRadius);
        const QRectF clip = m_position == Top ? QRectF(0, 0, width(), height() - CornerRadius)
                                              : QRectF(0, CornerRadius, width(), height() - CornerRadius);
        // The clip is set only now, since the fill and straight edges above need the full height.
        painter.setClipRect(clip);
        painter.strokePath(rounded, pen);
    }
}
