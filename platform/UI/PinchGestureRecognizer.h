#pragma once

#include "GestureRecognizer.h"

// The pinch of a touchpad (the system's zoom gestures): begins with the first zoom step, changes
// with each and ends with the gesture. scale starts at 1 and multiplies every step in. A press of
// the mouse (one finger) never pinches.
class PinchGestureRecognizer : public GestureRecognizer {
    Q_OBJECT

public:
    explicit PinchGestureRecognizer(QObject *target = nullptr, Action action = {}, QObject *parent = nullptr);

    qreal scale() const { return m_scale; }
    void setScale(qreal scale) { m_scale = scale; }
    // Scale per second over the last step.
    qreal velocity() const { return m_velocity; }

protected:
    void touchesBegan(const QPointF &) override {}
    void touchesMoved(const QPointF &) override {}
    void touchesEnded(const QPointF &) override;
    void nativeGesture(QNativeGestureEvent *event) override;
    void reset() override;

private:
    qreal m_scale = 1;
    qreal m_velocity = 0;
    quint64 m_lastTimestamp = 0;
};
