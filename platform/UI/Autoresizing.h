#pragma once

#include <QFlags>
#include <QObject>
#include <QRect>

class QWidget;

// Autoresizing of a view inside its parent, as the screens' frames expect it: when the parent's
// size changes, the flexible parts of the view's frame (margins, width, height) take the change,
// shared in proportion to their sizes. A view without a mask keeps its frame.
class Autoresizing final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Autoresizing)

public:
    // The platform's values.
    enum Flag {
        None = 0,
        FlexibleLeftMargin = 1 << 0,
        FlexibleWidth = 1 << 1,
        FlexibleRightMargin = 1 << 2,
        FlexibleTopMargin = 1 << 3,
        FlexibleHeight = 1 << 4,
        FlexibleBottomMargin = 1 << 5,
        FlexibleSize = FlexibleWidth | FlexibleHeight,
        FlexibleAll = FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin | FlexibleTopMargin | FlexibleHeight
                      | FlexibleBottomMargin,
    };
    Q_DECLARE_FLAGS(Mask, Flag)

    // The view follows its parent from now on, also after it moves to another parent.
    static void setAutoresizingMask(QWidget *view, Mask mask);
    static Mask autoresizingMask(const QWidget *view);

    // The frame a view with this mask takes when its parent goes from one size to the other.
    static QRect resizedFrame(const QRect &frame, Mask mask, const QSize &oldSize, const QSize &newSize);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Autoresizing() = default;
    static Autoresizing &instance();
    void watchParent(QWidget *parent);
    void parentResized(QWidget *parent);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Autoresizing::Mask)
