/*
 * Draws a segment's title twice, dark one pixel up and then white on top, and reports a size that
 * just holds the text.
 */
#include "ZRSegmentedLabel.h"

#include <cmath>

#include <QPainter>

ZRSegmentedLabel::ZRSegmentedLabel(const QString &title, QWidget *parent) : QLabel(title, parent)
{
    QFont font;
    font.setBold(true);
    font.setPixelSize(12);
    setFont(font);
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TranslucentBackground);
    // Mouse events go to the widget beneath, so the label does not take presses itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
}

void ZRSegmentedLabel::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

QSize ZRSegmentedLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounded up, so that a fraction of a pixel is not cut off.
    return {int(std::ceil(metrics.horizontalAdvance(text()))), int(std::ceil(metrics.height()))};
}

void ZRSegmentedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    const int flags = Qt::AlignCenter;
    painter.setPen(QColor(0, 0, 0, 220));
    painter.drawText(rect().translated(0, -1), flags, text());
    painter.setPen(Qt::white);
    painter.drawText(rect(), flags, text());
}
