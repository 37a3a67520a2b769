#pragma once

#include <QColor>
#include <QVariantMap>
#include <QWidget>

// A ring filled clockwise from twelve o'clock by the progress.
class JPRadialProgressView : public QWidget {
    Q_OBJECT

public:
    // Empty colour black, fill colour white, progress 0.
    explicit JPRadialProgressView(const QRect &frame = QRect(), QWidget *parent = nullptr);
    // As an interface file describes it: "emptyColor" and "fillColor" (QColor) replace the defaults
    // (a dark brown-grey and yellow) when present, "progress" (0 when absent).
    static JPRadialProgressView *fromArchive(const QVariantMap &archive, QWidget *parent = nullptr);
    QVariantMap encode() const;

    QColor emptyColor() const { return m_emptyColor; }
    void setEmptyColor(const QColor &color);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color);
    float progress() const { return m_progress; }
    void setProgress(float progress);

    // The wedge's sweep in degrees: progress × 359.9, so a full progress leaves a hair.
    qreal sweepDegrees() const { return m_progress * 359.9; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_emptyColor = Qt::black;
    QColor m_fillColor = Qt::white;
    float m_progress = 0;
};
