/*
 * Builds a scale and its speed from native zoom events; the release of a press only serves to fail
 * a recognizer that has not begun.
 */
#include "PinchGestureRecognizer.h"

#include <QNativeGestureEvent>

PinchGestureRecognizer::PinchGestureRecognizer(QObject *target, Action action, QObject *parent)
    : GestureRecognizer(true, target, std::move(action), parent)
{
}

void PinchGestureRecognizer::touchesEnded(const QPointF &)
{
    if (state() == StatePossible)
        setState(StateFailed);
}

void PinchGestureRecognizer::reset()
{
    m_scale = 1;
    m_velocity = 0;
    m_lastTimestamp = 0;
}

void PinchGestureRecognizer::nativeGesture(QNativeGestureEvent *event)
{
    const bool active = state() == StateBegan || state() == StateChanged;
    if (event->gestureType() == Qt::ZoomNativeGesture && (active || state() == StatePossible)) {
        const qreal factor = 1 + event->value();
        // A stored timestamp of 0 means no earlier step, so the first step has no velocity. Later,
        // a value of 0.1 at scale 2 gives 2.2, and 20 ms since the last step make that 0.2 * 1000
        // / 20 = 10 per second.
        const quint64 elapsedMs = m_lastTimestamp ? event->timestamp() - m_lastTimestamp : 0;
        m_velocity = elapsedMs > 0 ? (m_scale * factor - m_scale) * 1000.0 / elapsedMs : 0;
        m_lastTimestamp = event->timestamp();
        m_scale *= factor;
        setState(active ? StateChanged : StateBegan);
    } else if (event->gestureType() == Qt::EndNativeGesture && active) {
        setState(StateEnded);
    }
}
