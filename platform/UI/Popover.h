#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include "DelegatePointer.h"
#include "ViewController.h"

class BarButtonItem;
class Popover;
class QWidget;

// What a popover asks and tells when the user taps outside it; both calls are optional. A popover
// dismissed in code tells nothing.
class PopoverDelegate {
public:
    virtual ~PopoverDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(Popover *) { return true; }
    virtual void popoverControllerDidDismissPopover(Popover *) {}
};

// A framed box with an arrow that shows a screen over the window, pointing at a rectangle of a view
// or at a bar item. It neither dims nor blocks the window: a press outside it dismisses it (and is
// swallowed) unless it falls on one of the passthrough views or on a layer raised over the popover
// (an alert); presented from a bar item, the item's bar passes through, so its other items still
// work. Esc closes it as a tap outside would. The popover never owns its content screen; the content appears and disappears with it (the
// end calls on a later turn of the event loop). Presenting again while shown moves it.
class Popover : public QObject {
    Q_OBJECT

public:
    enum ArrowDirection {
        ArrowDirectionUnknown = 0,
        ArrowDirectionUp = 1,
        ArrowDirectionDown = 2,
        ArrowDirectionLeft = 4,
        ArrowDirectionRight = 8,
        ArrowDirectionAny = 15,
    };
    Q_DECLARE_FLAGS(ArrowDirections, ArrowDirection)

    explicit Popover(ViewController *contentViewController, QObject *parent = nullptr);
    ~Popover() override;

    ViewController *contentViewController() const { return m_content; }
    void setContentViewController(ViewController *controller, bool animated = false);

    // The size of the content area: the one set here, else the content screen's
    // contentSizeForViewInPopover (for a navigation controller its top screen's, plus its bar),
    // else 320 by 480. Shrunk to what the window holds.
    QSize popoverContentSize() const;
    void setPopoverContentSize(const QSize &size, bool animated = false);

    PopoverDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(PopoverDelegate *delegate) { m_delegate = delegate; }
    QList<QWidget *> passthroughViews() const;
    void setPassthroughViews(const QList<QWidget *> &views);

    void presentFromRect(const QRect &rect, QWidget *view, ArrowDirections permitted, bool animated);
    void presentFromBarButtonItem(BarButtonItem *item, ArrowDirections permitted, bool animated);
    void dismissPopoverAnimated(bool animated);

    bool isPopoverVisible() const { return !m_frame.isNull(); }
    // Unknown while not shown.
    ArrowDirection popoverArrowDirection() const { return m_arrowDirection; }
    // The frame while shown, arrow included (tests look inside).
    QWidget *popoverWidget() const { return m_frame; }
    // Where the arrow's tip touches the anchor, in the frame's coordinates.
    QPoint arrowTip() const { return m_arrowTip; }

    static QList<Popover *> visiblePopovers();

    static constexpr int BorderWidth = 8;
    static constexpr int ArrowHeight = 13;
    static constexpr int ArrowBase = 26;
    static constexpr int ScreenMargin = 10;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void present(ArrowDirections permitted);
    void place();
    void placeContent();
    QRect anchorInHost() const;
    void paintFrame();
    void dismissByUser();
    bool isFrontPopover() const;
    // A press on a layer raised over the popover (an alert shown from it) belongs to that layer.
    bool isOnLayerAbove(const QPoint &global) const;
    // The end of the content's appearance call, on a later turn of the event loop.
    static void finishAppearance(ViewController *content, ViewController::AppearanceState from);

    QPointer<ViewController> m_content;
    QSize m_contentSize;
    DelegatePointer<PopoverDelegate> m_delegate;
    QList<QPointer<QWidget>> m_passthrough;
    QList<QPointer<QWidget>> m_itemBars;

    // The anchor: a rectangle of a view, or a bar item.
    QRect m_anchorRect;
    QPointer<QWidget> m_anchorView;
    QPointer<BarButtonItem> m_anchorItem;
    ArrowDirections m_permitted = ArrowDirectionAny;

    QPointer<QWidget> m_host;
    QPointer<QWidget> m_frame;
    QRect m_boxRect; // in the frame
    ArrowDirection m_arrowDirection = ArrowDirectionUnknown;
    QPoint m_arrowTip;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Popover::ArrowDirections)
