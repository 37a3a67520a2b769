/*
 * Draws a wheel of fading spokes and turns it with a repeating timer. The running timer is itself
 * the animating state: painting reads it to choose between a fading tail and a flat half opacity,
 * and together with the hide flag it decides whether the widget shows. A tick moves the step and
 * asks for a repaint; the rest of the picture follows from the style and the current size.
 */
#include "ActivityIndicatorView.h"

#include <QPainter>
#include <QtMath>

namespace {
constexpr int SpokeCount = 12;
}

ActivityIndicatorView::ActivityIndicatorView(Style style, QWidget *parent) : QWidget(parent), m_style(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sideLength(), sideLength());
    // Integer division gives 83 ms, so a full turn of twelve ticks takes 996 ms.
    m_timer.setInterval(1000 / SpokeCount);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % SpokeCount;
        update();
    });
    // Hidden explicitly while the timer is idle, so showing the parent does not reveal the wheel
    // before startAnimating.
    setVisible(!m_hidesWhenStopped);
}

void ActivityIndicatorView::setStyle(Style style)
{
    m_style = style;
    resize(sideLength(), sideLength());
    update();
}

int ActivityIndicatorView::sideLength() const
{
    return m_style == Style::WhiteLarge ? 37 : 20;
}

void ActivityIndicatorView::startAnimating()
{
    // Starting a running QTimer restarts its interval, so repeated calls would hold back the next
    // tick.
    if (!m_timer.isActive())
        m_timer.start();
    if (m_hidesWhenStopped)
        show();
}

void ActivityIndicatorView::stopAnimating()
{
    m_timer.stop();
    if (m_hidesWhenStopped)
        hide();
    update();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    m_hidesWhenStopped = hides;
    if (hides && !isAnimating())
        hide();
}

QSize ActivityIndicatorView::sizeHint() const
{
    return {sideLength(), sideLength()};
}

void ActivityIndicatorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor base = m_style == Style::Gray ? QColor(128, 128, 128) : QColor(Qt::white);
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    QPen pen(base);
    pen.setWidthF(qMax(2.0, side / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < SpokeCount; ++i) {
        // The spoke at the current step is the brightest; the tail fades behind it.
        const int age = (m_step - i + SpokeCount) % SpokeCount;
        QColor color = base;
        // Ages run from 0 to 11, so opacity falls from 1.0 to 0.23. At step 2, spoke 2 has age 0,
        // spoke 1 age 1 (0.93) and spoke 3 age 11 (0.23).
        color.setAlphaF(isAnimating() ? 1.0 - age * 0.07 : 0.5);
        pen.setColor(color);
        painter.setPen(pen);
        // Minus 90 degrees puts spoke 0 at the top; y grows downwards, so rising indices run
        // clockwise.
        const qreal angle = qDegreesToRadians(i * 360.0 / SpokeCount - 90.0);
        const qreal c = std::cos(angle);
        const qreal s = std::sin(angle);
        // The round cap reaches half a pen width past the end point, so the line stops short by
        // that much: with side 20 it ends at 9 and the cap touches 10.
        painter.drawLine(QPointF(c * inner, s * inner), QPointF(c * (outer - pen.widthF() / 2), s * (outer - pen.widthF() / 2)));
    }
}
