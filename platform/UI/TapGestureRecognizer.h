#pragma once

#include "GestureRecognizer.h"

// Recognizes a number of taps, each a press released within 10 points of where it began, a tap
// following the one before within 0.35 s; it fails when the next tap is late.
class TapGestureRecognizer : public GestureRecognizer {
    Q_OBJECT

public:
    static constexpr double MultiTapInterval = 0.35;
    static constexpr qreal AllowableMovement = 10;

    explicit TapGestureRecognizer(QObject *target = nullptr, Action action = {}, QObject *parent = nullptr);

    int numberOfTapsRequired() const { return m_tapsRequired; }
    void setNumberOfTapsRequired(int taps) { m_tapsRequired = qMax(1, taps); }
    // A mouse is one finger: more than one never recognizes.
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int touches) { m_touchesRequired = qMax(1, touches); }

protected:
    void touchesBegan(const QPointF &globalPosition) override;
    void touchesMoved(const QPointF &globalPosition) override;
    void touchesEnded(const QPointF &globalPosition) override;
    void reset() override { m_taps = 0; }

private:
    int m_tapsRequired = 1;
    int m_touchesRequired = 1;
    int m_taps = 0;
    QPointF m_pressStart;
};
