#pragma once

#include "GestureRecognizer.h"

// Begins once a press has been held for the minimum duration without moving more than 10 points,
// changes while it moves and ends at the release. A press released or moved away earlier fails.
class LongPressGestureRecognizer : public GestureRecognizer {
    Q_OBJECT

public:
    explicit LongPressGestureRecognizer(QObject *target = nullptr, Action action = {}, QObject *parent = nullptr);

    // Seconds; 0.5 unless set.
    double minimumPressDuration() const { return m_minimumPressDuration; }
    void setMinimumPressDuration(double seconds) { m_minimumPressDuration = qMax(0.0, seconds); }
    qreal allowableMovement() const { return m_allowableMovement; }
    void setAllowableMovement(qreal points) { m_allowableMovement = points; }

protected:
    void touchesBegan(const QPointF &globalPosition) override;
    void touchesMoved(const QPointF &globalPosition) override;
    void touchesEnded(const QPointF &globalPosition) override;

private:
    double m_minimumPressDuration = 0.5;
    qreal m_allowableMovement = 10;
    QPointF m_pressStart;
};
