#pragma once

#include "AnnotationView.h"

// A drawn pin whose needle stands on the annotation's point; it can drop onto the map from above
// when the map puts it there.
class PinAnnotationView : public AnnotationView {
    Q_OBJECT

public:
    enum PinColor { PinColorRed = 0, PinColorGreen = 1, PinColorPurple = 2 };
    static constexpr double DropSeconds = 0.3;

    explicit PinAnnotationView(std::shared_ptr<Annotation> annotation = nullptr,
                               const QString &reuseIdentifier = QString(), QWidget *parent = nullptr);

    PinColor pinColor() const { return m_pinColor; }
    void setPinColor(PinColor color);
    bool animatesDrop() const { return m_animatesDrop; }
    void setAnimatesDrop(bool animates) { m_animatesDrop = animates; }

    void didMoveToMap() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PinColor m_pinColor = PinColorRed;
    bool m_animatesDrop = false;
};
