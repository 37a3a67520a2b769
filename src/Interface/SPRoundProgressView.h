#pragma once

#include <QWidget>

// Download progress as a pie: a faint white disc with a white rim, filled clockwise from twelve
// o'clock by the progress.
class SPRoundProgressView : public QWidget {
    Q_OBJECT

public:
    explicit SPRoundProgressView(QWidget *parent = nullptr);

    float progress() const { return m_progress; }
    // Kept between 0 and 1.
    void setProgress(float progress);

    // Two device pixels on any screen.
    static qreal lineWidth();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_progress = 0;
};
