#pragma once

#include <QLabel>
#include <QMargins>

// A label that puts its text at the top or the bottom of its frame, inside insets.
class TWLabel : public QLabel {
    Q_OBJECT

public:
    enum VerticalTextAlignment { Centred = 0, Top = 1, Bottom = 2 };

    // Starts top-aligned without insets.
    explicit TWLabel(const QRect &frame = QRect(), QWidget *parent = nullptr);

    int verticalTextAlignment() const { return m_verticalTextAlignment; }
    void setVerticalTextAlignment(int alignment);
    QMargins textInsets() const { return m_textInsets; }
    void setTextInsets(const QMargins &insets);

    // Where the text is drawn.
    QRect textRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_verticalTextAlignment = Top;
    QMargins m_textInsets;
};
