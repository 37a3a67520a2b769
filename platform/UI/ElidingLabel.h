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
    // A text too long is drawn smaller first, down to this size in pixels, and cut only when it
    // still does not fit (the platform's font adjusting); 0, the default: never smaller.
    int minimumFontPixelSize() const { return m_minimumFontPixelSize; }
    void setMinimumFontPixelSize(int pixels);
    // The font the text is drawn in.
    QFont shownFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_minimumFontPixelSize = 0;
};
