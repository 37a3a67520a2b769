#pragma once

#include <QToolButton>

// The button a bar draws for an item without a view of its own: its glyph or title alone, with a
// faint grey wash under it while the pointer is over it or it is held, which keeps the glyph
// readable on the light and the dark bars alike.
class PlainBarButton final : public QToolButton {
    Q_OBJECT

public:
    explicit PlainBarButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
