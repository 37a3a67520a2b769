/*
 * Turns the global positions of a press into a translation and a velocity. The touch handlers
 * store the origin, the last two positions and their times; the getters map the points into a view
 * only when asked, so one gesture can be read in the coordinates of several views.
 */
#include "PanGestureRecognizer.h"

#include <QElapsedTimer>
#include <QLineF>
#include <QWidget>

namespace {
double monotonicSeconds()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.nsecsElapsed() / 1e9;
}
} // namespace

PanGestureRecognizer::PanGestureRecognizer(QObject *target, Action action, QObject *parent)
    : GestureRecognizer(true, target, std::move(action), parent)
{
}

QPointF PanGestureRecognizer::mapped(const QPointF &globalPosition, QWidget *view) const
{
    QWidget *target = view ? view : this->view();
    return target ? target->mapFromGlobal(globalPosition) : globalPosition;
}

QPointF PanGestureRecognizer::translationInView(QWidget *view) const
{
    return mapped(m_current, view) - mapped(m_origin, view) + m_offset;
}

void PanGestureRecognizer::setTranslation(const QPointF &translation, QWidget *)
{
    // Counting starts afresh from here: after a reset to zero, a further move of 3 points reads as
    // 3, however far the press went before.
    m_origin = m_current;
    m_offset = translation;
}

QPointF PanGestureRecognizer::velocityInView(QWidget *view) const
{
    const double elapsed = m_currentTime - m_previousTime;
    // Samples with no time between them, as right after the press, give zero instead of a division
    // by zero.
    if (elapsed <= 0)
        return {};
    return (mapped(m_current, view) - mapped(m_previous, view)) / elapsed;
}

void PanGestureRecognizer::touchesBegan(const QPointF &globalPosition)
{
    m_origin = m_current = m_previous = globalPosition;
    m_offset = {};
    m_previousTime = m_currentTime = monotonicSeconds();
}

void PanGestureRecognizer::touchesMoved(const QPointF &globalPosition)
{
    m_previous = m_current;
    m_previousTime = m_currentTime;
    m_current = globalPosition;
    m_currentTime = monotonicSeconds();
    if (state() == StatePossible) {
        if (QLineF(m_origin, globalPosition).length() >= StartDistance)
            setState(StateBegan);
        // The move that crosses the distance reports only the beginning; StateChanged starts with
        // the next one.
        return;
    }
    setState(StateChanged);
}

void PanGestureRecognizer::touchesEnded(const QPointF &globalPosition)
{
    m_current = globalPosition;
    setState(state() == StatePossible ? StateFailed : StateEnded);
}
