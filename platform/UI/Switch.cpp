/*
 * Paints the switch and turns mouse and key input into changes of its value. Both kinds of input
 * end in toggleByUser, which flips the value and sends valueChanged, while setOn changes it
 * silently. Painting reads the value, focus and enabled state afresh, so a change of value needs
 * no more than update().
 */
#include "Switch.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

Switch::Switch(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(sizeHint());
}

// The second argument is ignored: the knob jumps to its new side at the next paint.
void Switch::setOn(bool on, bool)
{
    if (on == m_on)
        return;
    m_on = on;
    update();
}

void Switch::toggleByUser()
{
    m_on = !m_on;
    update();
    // Sent after m_on is set, so a slot that calls isOn gets the new value.
    Q_EMIT valueChanged(m_on);
}

void Switch::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
}

void Switch::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    // Letting go outside the widget drops the press without a flip, so the user can back out of a
    // click.
    if (rect().contains(event->position().toPoint()))
        toggleByUser();
}

void Switch::keyPressEvent(QKeyEvent *event)
{
    const bool pressing = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Auto-repeat is left out, or a held key would keep flipping the switch.
    if (pressing && !event->isAutoRepeat())
        toggleByUser();
    else
        QWidget::keyPressEvent(event);
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;

    QLinearGradient fill(track.topLeft(), track.bottomLeft());
    if (!isEnabled()) {
        fill.setColorAt(0, QColor(200, 200, 200));
        fill.setColorAt(1, QColor(225, 225, 225));
    } else if (m_on) {
        fill.setColorAt(0, QColor(0, 95, 205));
        fill.setColorAt(1, QColor(65, 145, 245));
    } else {
        fill.setColorAt(0, QColor(215, 215, 215));
        fill.setColorAt(1, QColor(250, 250, 250));
    }
    painter.setPen(QPen(QColor(0, 0, 0, 90), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    const qreal knobSide = track.height();
    // At 79 by 27 the track runs from 0.5 to 78.5 and the knob is 26 wide, so its left edge is at
    // 52.5 when on and 0.5 when off.
    const QRectF knob(m_on ? track.right() - knobSide : track.left(), track.top(), knobSide, knobSide);
    QLinearGradient knobFill(knob.topLeft(), knob.bottomLeft());
    knobFill.setColorAt(0, QColor(205, 205, 205));
    knobFill.setColorAt(1, QColor(252, 252, 252));
    painter.setPen(QPen(QColor(0, 0, 0, 110), 1));
    painter.setBrush(knobFill);
    painter.drawEllipse(knob);
    if (hasFocus()) {
        painter.setPen(QPen(palette().highlight().color(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
}
