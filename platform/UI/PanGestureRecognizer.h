#pragma once

#include "GestureRecognizer.h"

// Begins when a press has moved 10 points, changes with every move and ends at the release; a
// press released before that fails. Translation and velocity are in the coordinates of a view.
class PanGestureRecognizer : public GestureRecognizer {
    Q_OBJECT

public:
    static constexpr qreal StartDistance = 10;

    explicit PanGestureRecognizer(QObject *target = nullptr, Action action = {}, QObject *parent = nullptr);

    // From where the press began (or the last setTranslation) to where it is.
    QPointF translationInView(QWidget *view) const;
    void setTranslation(const QPointF &translation, QWidget *view);
    // Points per second over the last move.
    QPointF velocityInView(QWidget *view) const;

protected:
    void touchesBegan(const QPointF &globalPosition) override;
    void touchesMoved(const QPointF &globalPosition) override;
    void touchesEnded(const QPointF &globalPosition) override;

private:
    QPointF mapped(const QPointF &globalPosition, QWidget *view) const;

    QPointF m_origin;
    QPointF m_current;
    QPointF m_offset;
    QPointF m_previous;
    double m_previousTime = 0;
    double m_currentTime = 0;
};
