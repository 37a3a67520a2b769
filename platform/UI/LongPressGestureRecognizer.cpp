/*
 * Tells a long press from a tap or a drag by a delayed check and the distance moved.
 */
#include "LongPressGestureRecognizer.h"

#include <QLineF>

LongPressGestureRecognizer::LongPressGestureRecognizer(QObject *target, Action action, QObject *parent)
    : GestureRecognizer(true, target, std::move(action), parent)
{
}

void LongPressGestureRecognizer::touchesBegan(const QPointF &globalPosition)
{
    m_pressStart = globalPosition;
    delay(m_minimumPressDuration, [this] {
        // A release or a long move may have failed the press before the delay ran out; then it
        // must not begin.
        if (state() == StatePossible)
            setState(StateBegan);
    });
}

void LongPressGestureRecognizer::touchesMoved(const QPointF &globalPosition)
{
    if (state() == StatePossible) {
        // The distance is straight from the start: 6 across and 8 down is exactly 10 and still
        // allowed by default.
        if (QLineF(m_pressStart, globalPosition).length() > m_allowableMovement)
            setState(StateFailed);
        return;
    }
    setState(StateChanged);
}

void LongPressGestureRecognizer::touchesEnded(const QPointF &)
{
    setState(state() == StatePossible ? StateFailed : StateEnded);
}
