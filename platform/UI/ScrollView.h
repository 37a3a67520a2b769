#pragma once

#include <functional>

#include <QEasingCurve>
#include <QMarginsF>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QScrollBar;
class QVariantAnimation;
class ScrollView;

// What a scroll view tells about its movement. A screen implements the calls it needs; every call
// has an empty default. The view never owns its delegate.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;

    virtual void scrollViewDidScroll(ScrollView *) {}
    // A drag, or the first wheel, key or scroll-bar movement after a rest.
    virtual void scrollViewWillBeginDragging(ScrollView *) {}
    // The movement ended; willDecelerate tells that the content still moves on and
    // scrollViewDidEndDecelerating follows when it rests.
    virtual void scrollViewDidEndDragging(ScrollView *, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView *) {}
    virtual void scrollViewDidEndDecelerating(ScrollView *) {}
    // An animated setContentOffset, scrollRectToVisible or zoom came to its end.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView *) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView *) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView *) {}

    // The view that zooming scales; none means no zoom.
    virtual QWidget *viewForZoomingInScrollView(ScrollView *) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView *, QWidget * /*view*/) {}
    virtual void scrollViewDidZoom(ScrollView *) {}
    virtual void scrollViewDidEndZooming(ScrollView *, QWidget * /*view*/, qreal /*scale*/) {}
};

// A view that shows a larger content through its bounds. Widgets placed in contentView() are in
// content coordinates and move with the content offset; widgets made children of the scroll view
// itself stay where they are (bars that follow the content place themselves on
// scrollViewDidScroll). Positions are in points (Qt's logical pixels).
//
// The user moves the content by dragging with the mouse or a finger (with momentum on release),
// by the wheel, the keys (arrows, Page Up/Down, Home/End) and the scroll bars; each movement ends
// with scrollViewDidEndDecelerating once the content rests, the wheel, keys and bars after a short
// rest. With paging the content rests on multiples of the bounds size. Zoom needs a delegate that
// names the view to zoom: the view is resized to its own size times the zoom scale (it draws
// itself to fill its rectangle) and the content size follows; Ctrl+wheel and pinching zoom it.
// A subclass may place the zoomed view itself in layoutContent (centred while it is smaller than
// the bounds): zooming reads its place after that layout.
class ScrollView : public QWidget {
    Q_OBJECT

public:
    // Per millisecond; how quickly the content slows after a flick.
    static constexpr qreal DecelerationRateNormal = 0.998;
    static constexpr qreal DecelerationRateFast = 0.99;
    // How long the wheel, keys and scroll bars must rest before the movement counts as ended.
    static constexpr int RestMilliseconds = 250;
    // A widget with this property set to true keeps its drags (a reorder handle): pressing it
    // never scrolls.
    static constexpr const char *HandlesOwnDragsProperty = "dederuHandlesOwnDrags";

    explicit ScrollView(QWidget *parent = nullptr);
    ~ScrollView() override;

    ScrollViewDelegate *delegate() const;
    void setDelegate(ScrollViewDelegate *delegate);

    // Holds the scrolled widgets; its origin is the content's origin.
    QWidget *contentView() const { return m_contentView; }

    QSizeF contentSize() const { return m_contentSize; }
    void setContentSize(const QSizeF &size);
    QPointF contentOffset() const { return m_contentOffset; }
    // Any offset is taken, even outside the content; the user's movements stay within it.
    void setContentOffset(const QPointF &offset, bool animated = false);
    // Extra room around the content: negative offsets down to -top, and beyond the end.
    QMarginsF contentInset() const { return m_contentInset; }
    void setContentInset(const QMarginsF &inset);
    // The visible rectangle in content coordinates.
    QRectF bounds() const;
    // Scrolls the least so that the rectangle (content coordinates) is visible.
    void scrollRectToVisible(const QRectF &rect, bool animated);
    // The offsets the user's movements reach.
    QPointF minimumContentOffset() const;
    QPointF maximumContentOffset() const;

    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    bool isPagingEnabled() const { return m_pagingEnabled; }
    void setPagingEnabled(bool enabled) { m_pagingEnabled = enabled; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool bounce) { m_alwaysBounceVertical = bounce; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool bounce) { m_alwaysBounceHorizontal = bounce; }
    qreal decelerationRate() const { return m_decelerationRate; }
    void setDecelerationRate(qreal rate) { m_decelerationRate = rate; }
    bool showsVerticalScrollIndicator() const { return m_showsVerticalIndicator; }
    void setShowsVerticalScrollIndicator(bool shows);
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontalIndicator; }
    void setShowsHorizontalScrollIndicator(bool shows);
    // Shown while the content moves and while the mouse is over the view.
    QScrollBar *verticalScrollBar() const { return m_verticalBar; }
    QScrollBar *horizontalScrollBar() const { return m_horizontalBar; }

    // The finger or mouse is down on the content.
    bool isTracking() const { return m_tracking; }
    // The user moves the content (a drag, or wheel, keys or bars until they rest).
    bool isDragging() const { return m_dragging; }
    // The content moves on after the user let go.
    bool isDecelerating() const { return m_decelerating; }

    // The status-bar tap scrolls this view to its top when it is the only one of its window that
    // allows it.
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool scrolls) { m_scrollsToTop = scrolls; }
    // Scrolls, animated, to the top (offset -inset top) unless the delegate refuses, and tells the
    // delegate scrollViewDidScrollToTop when it arrived. Answers whether it scrolls.
    bool scrollToTop();
    // The status-bar tap of a window: the one visible scroll view in it that scrolls to top does;
    // none when two or more would. Answers the view that scrolled.
    static ScrollView *scrollToTopInWindow(QWidget *window);

    qreal minimumZoomScale() const { return m_minimumZoomScale; }
    void setMinimumZoomScale(qreal scale) { m_minimumZoomScale = scale; }
    qreal maximumZoomScale() const { return m_maximumZoomScale; }
    void setMaximumZoomScale(qreal scale) { m_maximumZoomScale = scale; }
    qreal zoomScale() const { return m_zoomScale; }
    // Kept between the two limits.
    void setZoomScale(qreal scale, bool animated = false);
    // Zooms so that the rectangle, in the zoomed view's own (unscaled) coordinates, fills the
    // bounds as far as the limits allow, and centres it.
    void zoomToRect(const QRectF &rect, bool animated);
    // The zoomed view now has this size at zoom 1 (what it shows changed size): it takes that size
    // times the zoom scale, and the content size follows.
    void resizeViewForZooming(const QSizeF &unscaledSize);
    bool bouncesZoom() const { return m_bouncesZoom; }
    void setBouncesZoom(bool bounces) { m_bouncesZoom = bounces; }
    // A pinch, or Ctrl+wheel until it rests.
    bool isZooming() const { return m_zooming; }
    // Starts or ends a pinch from outside (a pinch recognizer); changes multiply the scale around
    // a point in the scroll view's own coordinates.
    void beginZooming();
    void zoomBy(qreal factor, const QPointF &anchor);
    void endZooming();

    // Where the keys act in the view, in its own coordinates: the whole view, or the current row
    // of a list. The focus ring goes round it.
    virtual QRect focusRingRect() const { return rect(); }

protected:
    // Runs after the offset, the content size or the bounds changed: subclasses place their
    // visible content here.
    virtual void layoutContent() {}
    // Content that shrank under the view (fewer rows or items) is not left scrolled past its end,
    // where nothing of it shows, unless the user holds it.
    void bringOffsetWithinContent();

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class MovementSource { None, Drag, Steps };
    enum class AnimationKind { None, Scrolling, Decelerating, ScrollToTop, Zoom };

    void applyOffset(const QPointF &offset);
    void updateScrollBars();
    void scrollBarMoved();
    QPointF clampedOffset(const QPointF &offset) const;
    QPointF pagedOffset(const QPointF &offset, const QPointF &direction) const;
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;

    // Wheel, keys and bars move in steps; a rest ends them.
    void stepBy(const QPointF &delta);
    void noteStepMovement();
    void waitForRest();
    void restReached();

    // Drags with the mouse or one finger, seen through an application event filter.
    bool isOwnPointerTarget(QObject *watched) const;
    bool innerViewClaims(bool horizontal) const;
    void pressAt(const QPointF &globalPos, QObject *target, quint64 timestamp);
    bool moveTo(const QPointF &globalPos, quint64 timestamp);
    bool releaseAt(const QPointF &globalPos, quint64 timestamp);
    void cancelTargetPress();
    void startDeceleration(const QPointF &target, int durationMs);

    // Animated movements of the offset and zoom; the end call comes when they arrive.
    void animateOffset(const QPointF &target, int durationMs, AnimationKind kind);
    void runAnimation(int durationMs, AnimationKind kind, const std::function<void(qreal)> &step,
                      const QEasingCurve &curve);
    void stopAnimation();
    void animationFinished();
    void zoomTo(qreal scale, const QPointF &anchorInContent, bool animated);
    QPointF offsetCentring(const QRectF &rect, qreal scale);

    QWidget *zoomView();
    void applyZoom(qreal scale, const QPointF &anchorInContent);
    void zoomFromWheel(QWheelEvent *event);

    QWidget *m_contentView = nullptr;
    QScrollBar *m_verticalBar = nullptr;
    QScrollBar *m_horizontalBar = nullptr;
    ScrollViewDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;

    QSizeF m_contentSize;
    QPointF m_contentOffset;
    QMarginsF m_contentInset;
    bool m_scrollEnabled = true;
    bool m_pagingEnabled = false;
    bool m_bounces = true;
    bool m_alwaysBounceVertical = false;
    bool m_alwaysBounceHorizontal = false;
    bool m_showsVerticalIndicator = true;
    bool m_showsHorizontalIndicator = true;
    bool m_scrollsToTop = true;
    qreal m_decelerationRate = DecelerationRateNormal;
    bool m_updatingBars = false;
    bool m_hovered = false;
    bool m_recentlyMoved = false;

    bool m_tracking = false;
    bool m_dragging = false;
    bool m_decelerating = false;
    MovementSource m_movement = MovementSource::None;
    QPointF m_stepDirection;
    QPointer<QObject> m_pressTarget;
    QPointF m_pressGlobalPos;
    QPointF m_lastGlobalPos;
    QPointF m_pressOffset;
    QPointF m_velocity;
    quint64 m_lastMoveStamp = 0;
    bool m_horizontalDrag = true;
    bool m_verticalDrag = true;
    bool m_sendingCancel = false;
    quint64 m_lastEventStamp = 0;
    int m_lastEventType = 0;
    QPointF m_lastEventPos;
    bool m_lastEventTaken = false;

    AnimationKind m_animationKind = AnimationKind::None;
    int m_animationGeneration = 0;
    QPointer<QVariantAnimation> m_animation;

    qreal m_minimumZoomScale = 1;
    qreal m_maximumZoomScale = 1;
    qreal m_zoomScale = 1;
    bool m_bouncesZoom = true;
    bool m_zooming = false;
    bool m_wheelZooming = false;
    QPointer<QWidget> m_zoomView;
    QSizeF m_zoomBaseSize;
};
