#include "PlainBarButton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

PlainBarButton::PlainBarButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    // Tab reaches it; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void PlainBarButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const bool held = isDown();
    const bool hovered = isEnabled() && (option.state & QStyle::State_MouseOver);
    if (held || hovered) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 128, 128, held ? 110 : 60));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
    // The style's own raised or sunken panel is a light plate that hides a white glyph.
    option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On | QStyle::State_Raised);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}
