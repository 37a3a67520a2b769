/*
 * Draws a pin, a grey needle under a shaded round head, and can let it fall into place from above
 * the map. The constructor fixes the size and the offsets, setPinColor picks the head's colour for
 * the next paint, and didMoveToMap starts the drop if it was turned on before that call.
 */
#include "PinAnnotationView.h"

#include <QPainter>
#include <QRadialGradient>

#include "UI/Animator.h"

namespace {

constexpr int kWidth = 20;
constexpr int kHeight = 36;
constexpr qreal kHeadRadius = 7;

// Red is also the answer for a value outside the enum, since it falls through to the last return.
QColor headColor(PinAnnotationView::PinColor color)
{
    switch (color) {
    case PinAnnotationView::PinColorGreen: return {0x2e, 0xa8, 0x3c};
    case PinAnnotationView::PinColorPurple: return {0x8e, 0x44, 0xc4};
    case PinAnnotationView::PinColorRed: break;
    }
    return {0xd9, 0x2b, 0x26};
}

} // namespace

PinAnnotationView::PinAnnotationView(std::shared_ptr<Annotation> annotation, const QString &reuseIdentifier,
                                     QWidget *parent)
    : AnnotationView(std::move(annotation), reuseIdentifier, parent)
{
    resize(kWidth, kHeight);
    // The needle's tip, at the bottom centre, stands on the point.
    setCenterOffset(QPointF(0, -kHeight / 2.0));
    setCalloutOffset(QPointF(0, 2));
}

void PinAnnotationView::setPinColor(PinColor color)
{
    m_pinColor = color;
    update();
}

void PinAnnotationView::didMoveToMap()
{
    if (!m_animatesDrop)
        return;
    // From above the map's top edge down to the point.
    const qreal fall = parentWidget() ? pos().y() + height() - placementShift().y() : 200;
    // Taking the present shift out of pos() measures the fall from the resting place: a pin
    // resting at y 100 falls 100 + 36 = 136 points, so it starts at y -36, just out of sight.
    setPlacementShift(QPointF(0, -fall));
    Animator::drive(
        this, DropSeconds, [this, fall](qreal progress) { setPlacementShift(QPointF(0, -fall * (1 - progress))); },
        [this] { setPlacementShift({}); }, QEasingCurve::InQuad);
}

void PinAnnotationView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF head(kWidth / 2.0, kHeadRadius + 1);
    // Needle.
    painter.setPen(QPen(QColor(0x6d, 0x6d, 0x6d), 1.6, Qt::SolidLine, Qt::RoundCap));
    // Drawn before the head, which covers its upper end. Stopping 1 short of the bottom leaves
    // room for the round cap.
    painter.drawLine(head, QPointF(kWidth / 2.0, kHeight - 1));
    // Head, lit from the upper left.
    const QColor color = headColor(m_pinColor);
    QRadialGradient shade(head - QPointF(2.5, 2.5), kHeadRadius * 1.4);
    shade.setColorAt(0, color.lighter(170));
    shade.setColorAt(0.45, color);
    shade.setColorAt(1, color.darker(150));
    painter.setPen(QPen(color.darker(180), 0.8));
    painter.setBrush(shade);
    painter.drawEllipse(head, kHeadRadius, kHeadRadius);
}
