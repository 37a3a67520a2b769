#pragma once

#include <QLabel>

// A one-line label that cuts a text too long for its width at the end with an ellipsis, as the
// platform's labels do, instead of clipping it; text() keeps the whole text.
class ElidingLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ElidingLabel(QWidget *parent = nullptr);

    // The text as drawn.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
