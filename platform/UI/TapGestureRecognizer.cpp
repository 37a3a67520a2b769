/*
 * Counts releases towards the required number: a press drops the pending timeout, a release short
 * of the number starts it, and straying from the press point fails the gesture.
 */
#include "TapGestureRecognizer.h"

#include <QLineF>

TapGestureRecognizer::TapGestureRecognizer(QObject *target, Action action, QObject *parent)
    : GestureRecognizer(target, std::move(action), parent)
{
}

void TapGestureRecognizer::touchesBegan(const QPointF &globalPosition)
{
    cancelDelays();
    m_pressStart = globalPosition;
    if (m_touchesRequired > 1)
        setState(StateFailed);
}

void TapGestureRecognizer::touchesMoved(const QPointF &globalPosition)
{
    if (QLineF(m_pressStart, globalPosition).length() > AllowableMovement)
        setState(StateFailed);
}

void TapGestureRecognizer::touchesEnded(const QPointF &)
{
    ++m_taps;
    if (m_taps >= m_tapsRequired) {
        setState(StateRecognized);
        return;
    }
    // With two taps required, the first release waits here for the next press.
    delay(MultiTapInterval, [this] { setState(StateFailed); });
}
