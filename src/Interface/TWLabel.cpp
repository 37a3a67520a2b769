/*
 * Paints the label's text by hand: textRect measures the text and places its block inside the
 * insets, and paintEvent draws into that block.
 */
#include "TWLabel.h"

#include <QPainter>

TWLabel::TWLabel(const QRect &frame, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setGeometry(frame);
}

void TWLabel::setVerticalTextAlignment(int alignment)
{
    m_verticalTextAlignment = alignment;
    update();
}

void TWLabel::setTextInsets(const QMargins &insets)
{
    m_textInsets = insets;
    update();
}

QRect TWLabel::textRect() const
{
    const QRect reduced = rect().marginsRemoved(m_textInsets);
    // Centring needs no measuring, because paintEvent centres the text vertically in whatever
    // rectangle it gets.
    if (m_verticalTextAlignment != Top && m_verticalTextAlignment != Bottom)
        return reduced;
    const int flags = wordWrap() ? Qt::TextWordWrap : 0;
    const QFontMetrics metrics(font());
    int textHeight = metrics.boundingRect(QRect(0, 0, reduced.width(), reduced.height()), flags, text()).height();
    // Capped so that a bottom-aligned block cannot start above the inset area when the text is too
    // tall.
    textHeight = qMin(textHeight, reduced.height());
    QRect result(reduced.x(), reduced.y(), reduced.width(), textHeight);
    // With the area at y 5 and 40 high, text 12 high starts at 5 + 40 - 12 = 33.
    if (m_verticalTextAlignment == Bottom)
        result.moveTop(reduced.y() + reduced.height() - textHeight);
    return result;
}

void TWLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    const int flags = int(horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignVCenter
                      | (wordWrap() ? Qt::TextWordWrap : 0);
    painter.setClipRect(rect().marginsRemoved(m_textInsets));
    painter.drawText(textRect(), flags, text());
}
