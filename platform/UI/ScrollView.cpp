/*
 * Shows a window of its own size onto a larger content widget, which it shifts by the negative of
 * the content offset; movement comes down to applyOffset, which also updates the bars and tells
 * the delegate. Drags reach it through an event filter on the application and run from pressAt
 * over moveTo to releaseAt. Wheel, keys and scroll bars go through stepBy instead and count as
 * ended once nothing has moved for a rest period. m_movement records which of the two is under
 * way, and both report to the delegate as dragging and deceleration. One animation runs at a time,
 * and starting or stopping one silences the end report of the one before. Zooming resizes the
 * widget the delegate names, then the content size, then the offset, in that order.
 */
#include "ScrollView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "Animator.h"
#include "Foundation/DelayedCall.h"
#include "GestureRecognizer.h"

namespace {

// The two delayed calls have names of their own, so restarting the wait for rest leaves the hiding
// of the indicators alone, and the other way round.
const QString RestCallName = QStringLiteral("scrollViewRest");
const QString IndicatorCallName = QStringLiteral("scrollViewIndicators");
constexpr double IndicatorSeconds = 0.8;

constexpr int ScrollBarThickness = 7;
// Points moved by one arrow key or scroll bar step; a wheel line counts for half of it.
constexpr qreal LineStep = 40;
// Below this speed (points per millisecond) a released drag does not move on.
constexpr qreal MinimumFlickSpeed = 0.05;
// A finger that rests this long before lifting flicks nothing.
constexpr quint64 FlickRestMilliseconds = 100;
constexpr int PageAnimationMs = 300;
constexpr int BounceBackMs = 300;
constexpr int ScrollAnimationMs = 300;
// Upper limit for the slowing down after a flick, however fast the finger was; PageAnimationMs is
// the lower one.
constexpr int MaximumDecelerationMs = 2000;

QString scrollBarStyle()
{
    return QStringLiteral(
        "QScrollBar { background: transparent; margin: 2px; }"
        "QScrollBar::handle { background: rgba(0, 0, 0, 110); border-radius: 1px; min-height: 18px;"
        " min-width: 18px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }");
}

// The low limit wins when the two are crossed (low 5, high 3 gives 5), where std::clamp would be
// undefined.
qreal clampReal(qreal value, qreal low, qreal high)
{
    return std::max(low, std::min(value, high));
}

} // namespace

// The bars and the content view are children, so Qt deletes them with this view. Bars take no
// focus, which leaves the keys to the scroll view itself.
ScrollView::ScrollView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    m_contentView = new QWidget(this);
    m_contentView->setObjectName(QStringLiteral("contentView"));
    m_contentView->resize(size());

    m_verticalBar = new QScrollBar(Qt::Vertical, this);
    m_horizontalBar = new QScrollBar(Qt::Horizontal, this);
    for (QScrollBar *bar : {m_verticalBar, m_horizontalBar}) {
        bar->setStyleSheet(scrollBarStyle());
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this, &ScrollView::scrollBarMoved);
        // Letting go of the slider restarts the wait for rest, so the movement ends a full rest
        // period after the release even if the value did not change with it.
        connect(bar, &QScrollBar::sliderReleased, this, &ScrollView::noteStepMovement);
    }

    // Presses land on widgets deep inside the content, which may accept them and so keep them from
    // ever reaching this view. Watching the application shows them here first.
    qApp->installEventFilter(this);
}

ScrollView::~ScrollView()
{
    qApp->removeEventFilter(this);
}

// A delegate that is also a QObject reads as null once it is destroyed. One that is not has to be
// taken off with setDelegate(nullptr) before it goes, since nothing here can notice its end.
ScrollViewDelegate *ScrollView::delegate() const
{
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void ScrollView::setDelegate(ScrollViewDelegate *delegate)
{
    m_delegate = delegate;
    // The cast finds the QObject side of a delegate that inherits from both; a plain delegate, or
    // null, gives null. Whether it was found is kept apart, because a null pointer later on must
    // mean a destroyed object and not a plain delegate.
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = !m_delegateObject.isNull();
}

// Leaves the offset where it is, even if the content has become shorter; bringOffsetWithinContent
// moves it back. The same size again returns early and lays nothing out.
void ScrollView::setContentSize(const QSizeF &size)
{
    if (size == m_contentSize)
        return;
    m_contentSize = size;
    // The content view is never smaller than this view, so short content still fills the visible
    // area. Fractions round up so that the last partial point has room.
    m_contentView->resize(std::max(qCeil(size.width()), width()), std::max(qCeil(size.height()), height()));
    updateScrollBars();
    layoutContent();
}

// Takes the offset as given, without clamping it. The animated way ends with
// scrollViewDidEndScrollingAnimation; when the offset is already there, no animation runs and that
// call does not come.
void ScrollView::setContentOffset(const QPointF &offset, bool animated)
{
    stopAnimation();
    if (animated && offset != m_contentOffset)
        animateOffset(offset, ScrollAnimationMs, AnimationKind::Scrolling);
    else
        applyOffset(offset);
}

void ScrollView::setContentInset(const QMarginsF &inset)
{
    m_contentInset = inset;
    updateScrollBars();
}

// Corrects only an offset past the far end. With a height of 480 and no insets, content shrinking
// from 1000 to 700 lowers the maximum from 520 to 220, and an offset of 520 goes to 220. During a
// tracked press it does nothing, as the finger may be holding the content beyond the edge.
void ScrollView::bringOffsetWithinContent()
{
    if (m_tracking)
        return;
    const QPointF maximum = maximumContentOffset();
    if (m_contentOffset.x() > maximum.x() || m_contentOffset.y() > maximum.y())
        setContentOffset(QPointF(std::min(m_contentOffset.x(), maximum.x()), std::min(m_contentOffset.y(), maximum.y())));
}

QRectF ScrollView::bounds() const
{
    return QRectF(m_contentOffset, QSizeF(size()));
}

// Moves each axis by the least that shows the rectangle and not at all if it is visible already.
// With bounds from 0 to 480, a rectangle from 500 to 540 gives 540 - 480 = 60. One larger than the
// bounds is aligned at its left or top edge.
void ScrollView::scrollRectToVisible(const QRectF &rect, bool animated)
{
    const QRectF visible = bounds();
    QPointF target = m_contentOffset;
    if (rect.width() > visible.width() || rect.left() < visible.left())
        target.setX(rect.left());
    else if (rect.right() > visible.right())
        target.setX(rect.right() - visible.width());
    if (rect.height() > visible.height() || rect.top() < visible.top())
        target.setY(rect.top());
    else if (rect.bottom() > visible.bottom())
        target.setY(rect.bottom() - visible.height());
    setContentOffset(clampedOffset(target), animated);
}

QPointF ScrollView::minimumContentOffset() const
{
    return QPointF(-m_contentInset.left(), -m_contentInset.top());
}

// Never below the minimum, so content that fits gives an empty range instead of a reversed one.
// Content 300 high in a view of 480 with a top inset of 20 gives max(-20, -180) = -20, equal to
// the minimum, and the axis does not scroll.
QPointF ScrollView::maximumContentOffset() const
{
    const QPointF minimum = minimumContentOffset();
    return QPointF(std::max(minimum.x(), m_contentSize.width() + m_contentInset.right() - width()),
                   std::max(minimum.y(), m_contentSize.height() + m_contentInset.bottom() - height()));
}

void ScrollView::setShowsVerticalScrollIndicator(bool shows)
{
    m_showsVerticalIndicator = shows;
    updateScrollBars();
}

void ScrollView::setShowsHorizontalScrollIndicator(bool shows)
{
    m_showsHorizontalIndicator = shows;
    updateScrollBars();
}

// False only when the delegate refuses. At the top already it still runs the animation, so
// scrollViewDidScrollToTop follows there too unless something stops it. The horizontal offset is
// kept.
bool ScrollView::scrollToTop()
{
    ScrollViewDelegate *target = delegate();
    if (target && !target->scrollViewShouldScrollToTop(this))
        return false;
    stopAnimation();
    animateOffset(QPointF(m_contentOffset.x(), minimumContentOffset().y()), ScrollAnimationMs,
                  AnimationKind::ScrollToTop);
    return true;
}

// Acts only if exactly one visible scroll view in the window wants it; with two candidates the
// choice would be arbitrary, so neither moves. Returns the view that started scrolling, else null.
ScrollView *ScrollView::scrollToTopInWindow(QWidget *window)
{
    if (!window)
        return nullptr;
    ScrollView *candidate = nullptr;
    const auto views = window->findChildren<ScrollView *>();
    for (ScrollView *view : views) {
        if (!view->isVisible() || !view->scrollsToTop())
            continue;
        if (candidate)
            return nullptr;
        candidate = view;
    }
    if (candidate && candidate->scrollToTop())
        return candidate;
    return nullptr;
}

// ---- offset, bars and layout

void ScrollView::applyOffset(const QPointF &offset)
{
    // Besides saving work, this ends the recursion when a delegate sets the same offset again from
    // within scrollViewDidScroll.
    if (offset == m_contentOffset)
        return;
    m_contentOffset = offset;
    // The widget stands on whole points while m_contentOffset keeps its fraction, so slow
    // movements add up instead of being rounded away.
    m_contentView->move(-qRound(offset.x()), -qRound(offset.y()));
    m_recentlyMoved = true;
    // Each movement restarts the delay, so the indicators go 0.8 seconds after the last one, not
    // after the first.
    DelayedCall::cancelPreviousPerformRequests(this, IndicatorCallName);
    DelayedCall::perform(this, IndicatorSeconds, [this] {
        m_recentlyMoved = false;
        updateScrollBars();
    }, IndicatorCallName);
    updateScrollBars();
    layoutContent();
    // Told last, when offset, bars and layout agree, so the delegate may read them or scroll again
    // from here.
    if (ScrollViewDelegate *target = delegate())
        target->scrollViewDidScroll(this);
}

void ScrollView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_contentView->resize(std::max(qCeil(m_contentSize.width()), width()),
                          std::max(qCeil(m_contentSize.height()), height()));
    updateScrollBars();
    layoutContent();
}

// Brings ranges, places and visibility of both bars in line with the offset, the insets and the
// size. Whatever changes one of these has to call it.
void ScrollView::updateScrollBars()
{
    const QPointF minimum = minimumContentOffset();
    const QPointF maximum = maximumContentOffset();
    // setRange and setValue emit valueChanged, which leads to scrollBarMoved; the flag keeps these
    // changes from being taken for the user's.
    m_updatingBars = true;
    const bool vertical = m_showsVerticalIndicator && maximum.y() > minimum.y();
    const bool horizontal = m_showsHorizontalIndicator && maximum.x() > minimum.x();
    // Like indicators they show while the content moves, and for the mouse while it is over.
    const bool shown = m_hovered || m_recentlyMoved || m_verticalBar->isSliderDown() || m_horizontalBar->isSliderDown();
    if (vertical) {
        // Each bar gives up the corner when the other is needed too, so they do not overlap there.
        m_verticalBar->setGeometry(width() - ScrollBarThickness, 0, ScrollBarThickness,
                                   height() - (horizontal ? ScrollBarThickness : 0));
        // Rounded outwards, so that a fractional limit can still be reached: a maximum of 520.4
        // gives 521, and stepBy clamps the result to 520.4. While content is pulled past an edge,
        // QScrollBar holds the value at its end.
        m_verticalBar->setRange(qFloor(minimum.y()), qCeil(maximum.y()));
        m_verticalBar->setPageStep(std::max(1, height()));
        m_verticalBar->setSingleStep(qRound(LineStep));
        m_verticalBar->setValue(qRound(m_contentOffset.y()));
        m_verticalBar->raise();
    }
    if (horizontal) {
        m_horizontalBar->setGeometry(0, height() - ScrollBarThickness,
                                     width() - (vertical ? ScrollBarThickness : 0), ScrollBarThickness);
        m_horizontalBar->setRange(qFloor(minimum.x()), qCeil(maximum.x()));
        m_horizontalBar->setPageStep(std::max(1, width()));
        m_horizontalBar->setSingleStep(qRound(LineStep));
        m_horizontalBar->setValue(qRound(m_contentOffset.x()));
        m_horizontalBar->raise();
    }
    m_verticalBar->setVisible(vertical && shown);
    m_horizontalBar->setVisible(horizontal && shown);
    m_updatingBars = false;
}

// Turns a bar's new value into a step, so dragging a slider is reported to the delegate and paged
// just like the wheel.
void ScrollView::scrollBarMoved()
{
    if (m_updatingBars || !m_scrollEnabled)
        return;
    QPointF offset = m_contentOffset;
    if (maximumContentOffset().y() > minimumContentOffset().y())
        offset.setY(m_verticalBar->value());
    if (maximumContentOffset().x() > minimumContentOffset().x())
        offset.setX(m_horizontalBar->value());
    if (offset == m_contentOffset)
        return;
    stepBy(offset - m_contentOffset);
}

QPointF ScrollView::clampedOffset(const QPointF &offset) const
{
    const QPointF minimum = minimumContentOffset();
    const QPointF maximum = maximumContentOffset();
    return QPointF(clampReal(offset.x(), minimum.x(), maximum.x()), clampReal(offset.y(), minimum.y(), maximum.y()));
}

// The page boundary nearest to the offset, or the next one in the direction of a movement.
QPointF ScrollView::pagedOffset(const QPointF &offset, const QPointF &direction) const
{
    // Works on one axis. With a page of 320 an offset of 330 is position 1.03: moving on it goes
    // to 640, moving back or at rest to 320. The 0.001 keeps an offset a rounding beyond a
    // boundary from going a whole page further.
    auto paged = [](qreal value, qreal page, qreal towards) {
        if (page <= 0)
            return value;
        const qreal position = value / page;
        if (towards > 0)
            return std::ceil(position - 0.001) * page;
        if (towards < 0)
            return std::floor(position + 0.001) * page;
        return std::round(position) * page;
    };
    return clampedOffset(QPointF(paged(offset.x(), width(), direction.x()), paged(offset.y(), height(), direction.y())));
}

// With always-bounce set this holds even if the content fits, so a drag can pull it although there
// is no range to scroll.
bool ScrollView::canScrollHorizontally() const
{
    return m_scrollEnabled && (maximumContentOffset().x() > minimumContentOffset().x() || m_alwaysBounceHorizontal);
}

bool ScrollView::canScrollVertically() const
{
    return m_scrollEnabled && (maximumContentOffset().y() > minimumContentOffset().y() || m_alwaysBounceVertical);
}

// ---- wheel, keys and bars

void ScrollView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier && zoomView()) {
        zoomFromWheel(event);
        event->accept();
        return;
    }
    QPointF delta;
    // Touchpads give exact points, which are used as they are. Wheels give 120 per notch: at three
    // lines a notch that is 3 * 20 = 60 points. The sign turns because rolling up is positive but
    // lowers the offset.
    if (!event->pixelDelta().isNull())
        delta = -QPointF(event->pixelDelta());
    else
        delta = -QPointF(event->angleDelta()) / 120.0 * QApplication::wheelScrollLines() * (LineStep / 2);
    // A view that only scrolls sideways takes the ordinary wheel sideways.
    if (!canScrollVertically() && canScrollHorizontally() && qFuzzyIsNull(delta.x()))
        delta = QPointF(delta.y(), 0);
    if (!canScrollVertically())
        delta.setY(0);
    if (!canScrollHorizontally())
        delta.setX(0);
    // Nothing left on an axis this view scrolls: ignoring the event passes it to the parent,
    // perhaps an outer scroll view. At the end of a scrollable axis it is still accepted, so the
    // outer view does not suddenly take over.
    if (delta.isNull()) {
        event->ignore();
        return;
    }
    event->accept();
    stepBy(delta);
}

void ScrollView::keyPressEvent(QKeyEvent *event)
{
    // A page keeps one LineStep of the old content in sight: a height of 480 moves by 440. Very
    // small views still move by LineStep.
    const qreal page = std::max<qreal>(LineStep, height() - LineStep);
    const qreal pageWide = m_pagingEnabled ? width() : std::max<qreal>(LineStep, width() - LineStep);
    // With paging a sideways key goes a whole page, since less would be drawn on to the next page
    // boundary at rest anyway.
    const qreal line = m_pagingEnabled ? width() : LineStep;
    QPointF delta;
    switch (event->key()) {
    case Qt::Key_Up: delta = QPointF(0, -LineStep); break;
    case Qt::Key_Down: delta = QPointF(0, LineStep); break;
    case Qt::Key_Left: delta = QPointF(-line, 0); break;
    case Qt::Key_Right: delta = QPointF(line, 0); break;
    case Qt::Key_PageUp: delta = canScrollVertically() ? QPointF(0, -page) : QPointF(-pageWide, 0); break;
    case Qt::Key_PageDown: delta = canScrollVertically() ? QPointF(0, page) : QPointF(pageWide, 0); break;
    case Qt::Key_Home: delta = minimumContentOffset() - m_contentOffset; break;
    case Qt::Key_End:
        delta = canScrollVertically() ? QPointF(0, maximumContentOffset().y() - m_contentOffset.y())
                                      : QPointF(maximumContentOffset().x() - m_contentOffset.x(), 0);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (!canScrollVertically())
        delta.setY(0);
    if (!canScrollHorizontally())
        delta.setX(0);
    // Clamped here already, to learn whether the key moves anything. If not, it is ignored and a
    // parent may use it.
    const QPointF target = clampedOffset(m_contentOffset + delta);
    if (target == m_contentOffset) {
        event->ignore();
        return;
    }
    event->accept();
    stepBy(target - m_contentOffset);
}

// Common path of wheel, keys and bars. The delegate hears of the beginning before the offset
// changes, and the direction of the last step decides which page restReached goes to.
void ScrollView::stepBy(const QPointF &delta)
{
    if (!m_scrollEnabled)
        return;
    // A step takes over from a running animation, such as the slide to a page, which would
    // otherwise write its own offset over the step.
    if (m_animationKind != AnimationKind::None && m_movement != MovementSource::Steps)
        stopAnimation();
    noteStepMovement();
    m_stepDirection = delta;
    applyOffset(clampedOffset(m_contentOffset + delta));
}

// Opens a step movement on the first call and only prolongs it on later ones, so a run of wheel
// notches is one drag to the delegate. During a real drag it does nothing, as the finger decides
// when that ends.
void ScrollView::noteStepMovement()
{
    if (m_movement == MovementSource::Drag)
        return;
    if (m_movement != MovementSource::Steps) {
        m_movement = MovementSource::Steps;
        m_dragging = true;
        if (ScrollViewDelegate *target = delegate())
            target->scrollViewWillBeginDragging(this);
    }
    waitForRest();
}

void ScrollView::waitForRest()
{
    DelayedCall::cancelPreviousPerformRequests(this, RestCallName);
    DelayedCall::perform(this, RestMilliseconds / 1000.0, [this] { restReached(); }, RestCallName);
}

// Ends what has no release event of its own: a zoom by wheel and a movement by steps.
void ScrollView::restReached()
{
    if (m_wheelZooming) {
        m_wheelZooming = false;
        endZooming();
    }
    if (m_movement != MovementSource::Steps)
        return;
    // A slider held still is not at rest; the wait starts anew until it is let go.
    if (m_verticalBar->isSliderDown() || m_horizontalBar->isSliderDown()) {
        waitForRest();
        return;
    }
    m_movement = MovementSource::None;
    m_dragging = false;
    const QPointF target = m_pagingEnabled ? pagedOffset(m_contentOffset, m_stepDirection) : m_contentOffset;
    ScrollViewDelegate *listener = delegate();
    // Steps report deceleration as following in any case: either the slide to a page does, or
    // scrollViewDidEndDecelerating comes at once below. A delegate can thus wait for that call
    // alone.
    if (listener)
        listener->scrollViewDidEndDragging(this, true);
    if (target != m_contentOffset) {
        startDeceleration(target, PageAnimationMs);
        return;
    }
    if (ScrollViewDelegate *current = delegate())
        current->scrollViewDidEndDecelerating(this);
}

// ---- dragging

bool ScrollView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture: beginZooming(); break;
        // The gesture's value is the change since the last event, so 0.05 means a factor of 1.05
        // on the present scale.
        case Qt::ZoomNativeGesture: zoomBy(1 + gesture->value(), gesture->position()); break;
        case Qt::EndNativeGesture: endZooming(); break;
        default: break;
        }
        return true;
    }
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        m_hovered = event->type() == QEvent::Enter;
        updateScrollBars();
    }
    return QWidget::event(event);
}

// Climbs from the widget to this view. A scroll bar, a separate window or a widget that handles
// its own drags on the way keeps the press for itself. The test for this view comes first, so a
// scroll view that is itself a window still counts.
bool ScrollView::isOwnPointerTarget(QObject *watched) const
{
    if (!watched->isWidgetType())
        return false;
    for (auto *widget = static_cast<QWidget *>(watched); widget; widget = widget->parentWidget()) {
        if (widget == this)
            return true;
        if (widget == m_verticalBar || widget == m_horizontalBar || widget->isWindow()
            || widget->property(HandlesOwnDragsProperty).toBool())
            return false;
    }
    return false;
}

// Another scroll view between the pressed widget and this one takes movements along its own axes.
bool ScrollView::innerViewClaims(bool horizontal) const
{
    if (!m_pressTarget || !m_pressTarget->isWidgetType())
        return false;
    for (auto *widget = static_cast<QWidget *>(m_pressTarget.data()); widget && widget != this;
         widget = widget->parentWidget()) {
        auto *inner = qobject_cast<ScrollView *>(widget);
        if (inner && (horizontal ? inner->canScrollHorizontally() : inner->canScrollVertically()))
            return true;
    }
    return false;
}

bool ScrollView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    // The release sent by cancelTargetPress passes through this filter too; taken for a real one,
    // it would end the tracking just as the drag begins.
    if (m_sendingCancel || !isVisible() || !isEnabled())
        return false;
    // Only widgets in this view count: the window sees the same event before its widgets do.
    if (!isOwnPointerTarget(watched))
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    // A mouse event travels up the parents as copies; take it once, where it first arrives.
    if (mouse->timestamp() == m_lastEventStamp && type == m_lastEventType
        && mouse->globalPosition() == m_lastEventPos)
        return m_lastEventTaken;
    m_lastEventStamp = mouse->timestamp();
    m_lastEventType = type;
    m_lastEventPos = mouse->globalPosition();
    m_lastEventTaken = false;
    switch (type) {
    // The press itself is never swallowed, so buttons in the content react at once. Only when it
    // turns into a drag is it taken back from them.
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton)
            pressAt(mouse->globalPosition(), watched, mouse->timestamp());
        break;
    case QEvent::MouseMove:
        if (m_tracking && (mouse->buttons() & Qt::LeftButton))
            m_lastEventTaken = moveTo(mouse->globalPosition(), mouse->timestamp());
        break;
    default:
        if (m_tracking && mouse->button() == Qt::LeftButton)
            m_lastEventTaken = releaseAt(mouse->globalPosition(), mouse->timestamp());
        break;
    }
    return m_lastEventTaken;
}

void ScrollView::pressAt(const QPointF &globalPos, QObject *target, quint64 timestamp)
{
    // Tracking means that a press may become a drag; m_movement says that it has.
    m_tracking = m_scrollEnabled;
    m_pressTarget = target;
    m_pressGlobalPos = globalPos;
    m_lastGlobalPos = globalPos;
    m_lastMoveStamp = timestamp;
    m_velocity = QPointF();
    // A drag still on record here had no release, so it is dropped and the new press has to pass
    // the drag distance again.
    if (m_movement == MovementSource::Drag)
        m_movement = MovementSource::None;
    // A touch on moving content stops it where it is.
    if (m_animationKind == AnimationKind::Decelerating) {
        stopAnimation();
        m_decelerating = false;
        if (ScrollViewDelegate *listener = delegate())
            listener->scrollViewDidEndDecelerating(this);
    }
}

// Returns whether the move was used for scrolling, in which case the widget under the finger does
// not get it. Until the finger has gone the drag distance the move is left to that widget.
bool ScrollView::moveTo(const QPointF &globalPos, quint64 timestamp)
{
    if (m_movement != MovementSource::Drag) {
        const QPointF moved = globalPos - m_pressGlobalPos;
        if (moved.manhattanLength() < QApplication::startDragDistance())
            return false;
        // The larger movement decides the axis, a tie counting as vertical. If this view does not
        // scroll that way, or an inner one does, it gives up until the next press.
        const bool horizontal = std::abs(moved.x()) > std::abs(moved.y());
        if (!(horizontal ? canScrollHorizontally() : canScrollVertically()) || innerViewClaims(horizontal)) {
            m_tracking = false;
            return false;
        }
        // The finger takes over from wheel or keys; without the cancel, their rest call would stay
        // pending during the drag.
        if (m_movement == MovementSource::Steps) {
            DelayedCall::cancelPreviousPerformRequests(this, RestCallName);
            m_movement = MovementSource::None;
        }
        stopAnimation();
        cancelTargetPress();
        m_movement = MovementSource::Drag;
        m_dragging = true;
        // Settled at the start for the whole drag. Both axes may follow, even though one alone
        // decided that the drag begins.
        m_horizontalDrag = canScrollHorizontally();
        m_verticalDrag = canScrollVertically();
        m_pressOffset = m_contentOffset;
        if (ScrollViewDelegate *listener = delegate())
            listener->scrollViewWillBeginDragging(this);
        // The content keeps to the finger from where it went down.
        m_lastGlobalPos = m_pressGlobalPos;
    }
    const QPointF delta = globalPos - m_lastGlobalPos;
    // At least one millisecond, as two moves can carry the same timestamp.
    const qreal elapsed = std::max<qreal>(1, qreal(timestamp - m_lastMoveStamp));
    // Content speed in points per millisecond, opposite to the finger and smoothed so that one
    // uneven event does not decide the flick. Moving up 16 points in 16 ms gives 0.8 at first and
    // 0.8 + 0.16 = 0.96 after the next such move.
    m_velocity = -delta / elapsed * 0.8 + m_velocity * 0.2;
    m_lastGlobalPos = globalPos;
    m_lastMoveStamp = timestamp;

    QPointF offset = m_contentOffset - delta;
    if (!m_horizontalDrag)
        offset.setX(m_contentOffset.x());
    if (!m_verticalDrag)
        offset.setY(m_contentOffset.y());
    const QPointF clamped = clampedOffset(offset);
    if (!m_bounces) {
        offset = clamped;
    } else {
        // Beyond the edge the content follows at half the speed.
        const QPointF outside = offset - clamped;
        const QPointF before = m_contentOffset - clampedOffset(m_contentOffset);
        if (!qFuzzyIsNull(outside.x()))
            offset.setX(m_contentOffset.x() - delta.x() * (qFuzzyIsNull(before.x()) && qFuzzyIsNull(outside.x()) ? 1 : 0.5));
        if (!qFuzzyIsNull(outside.y()))
            offset.setY(m_contentOffset.y() - delta.y() * 0.5);
    }
    applyOffset(offset);
    return true;
}

// Picks where the content comes to rest: a page, the nearest allowed offset, or as far as the
// flick carries. A press that never became a drag returns false, so the widget gets its release
// and the click works.
bool ScrollView::releaseAt(const QPointF &globalPos, quint64 timestamp)
{
    Q_UNUSED(globalPos);
    m_tracking = false;
    if (m_movement != MovementSource::Drag)
        return false;
    m_movement = MovementSource::None;
    QPointF velocity = timestamp - m_lastMoveStamp > FlickRestMilliseconds ? QPointF() : m_velocity;
    if (!m_horizontalDrag)
        velocity.setX(0);
    if (!m_verticalDrag)
        velocity.setY(0);

    QPointF target;
    int duration = BounceBackMs;
    if (m_pagingEnabled) {
        QPointF direction;
        if (std::abs(velocity.x()) > MinimumFlickSpeed * 4)
            direction.setX(velocity.x());
        if (std::abs(velocity.y()) > MinimumFlickSpeed * 4)
            direction.setY(velocity.y());
        // A flick goes one page on from where the drag began, never further.
        const QPointF start = pagedOffset(m_pressOffset, QPointF());
        // With a width of 320 and a drag begun at 640, a flick forwards aims at 960 however far
        // the finger went. Without a flick the nearest page wins: 810 is position 2.53 and also
        // goes to 960.
        target = direction.isNull() ? pagedOffset(m_contentOffset, QPointF())
                                    : pagedOffset(start + QPointF(direction.x() > 0 ? width() : direction.x() < 0 ? -width() : 0,
                                                                  direction.y() > 0 ? height() : direction.y() < 0 ? -height() : 0),
                                                  QPointF());
        duration = PageAnimationMs;
    } else if (std::abs(velocity.x()) < MinimumFlickSpeed && std::abs(velocity.y()) < MinimumFlickSpeed) {
        target = clampedOffset(m_contentOffset);
    } else {
        // The rate is the part of the speed left after each millisecond and must lie between 0 and
        // 1, both excluded. The distance is the sum of that series: at 0.998 a speed of 1 carries
        // 0.998 / 0.002 = 499 points.
        const qreal rate = m_decelerationRate;
        const qreal speed = std::hypot(velocity.x(), velocity.y());
        target = clampedOffset(m_contentOffset + velocity * (rate / (1 - rate)));
        // The time until the speed falls to MinimumFlickSpeed: from 1 at a rate of 0.998 it is
        // ln(0.05) / ln(0.998), about 1500 ms. The branch above guarantees a speed of at least the
        // minimum, so the logarithm of the quotient is not positive and the time not negative.
        duration = std::clamp(int(std::log(MinimumFlickSpeed / speed) / std::log(rate)), PageAnimationMs,
                              MaximumDecelerationMs);
    }

    const bool moving = target != m_contentOffset;
    // When moving is false no deceleration calls follow, so this is the delegate's last word on
    // the drag. m_dragging still reads true during the call.
    if (ScrollViewDelegate *listener = delegate())
        listener->scrollViewDidEndDragging(this, moving);
    m_dragging = false;
    if (moving)
        startDeceleration(target, duration);
    return true;
}

// The widget under the finger had the press; it ends outside of it, so it acts on nothing, and
// no gesture takes the drag for a tap.
void ScrollView::cancelTargetPress()
{
    GestureRecognizer::cancelCurrentPress();
    auto *target = qobject_cast<QWidget *>(m_pressTarget.data());
    if (!target)
        return;
    const QPointF far(-1e6, -1e6);
    QMouseEvent release(QEvent::MouseButtonRelease, far, far, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    m_sendingCancel = true;
    QApplication::sendEvent(target, &release);
    m_sendingCancel = false;
}

// The delegate is told before the first step, with m_decelerating already set.
void ScrollView::startDeceleration(const QPointF &target, int durationMs)
{
    m_decelerating = true;
    if (ScrollViewDelegate *listener = delegate())
        listener->scrollViewWillBeginDecelerating(this);
    animateOffset(target, durationMs, AnimationKind::Decelerating);
}

// ---- animations

void ScrollView::animateOffset(const QPointF &target, int durationMs, AnimationKind kind)
{
    const QPointF start = m_contentOffset;
    const QEasingCurve curve = kind == AnimationKind::Decelerating ? QEasingCurve::OutCubic : QEasingCurve::InOutQuad;
    runAnimation(durationMs, kind, [this, start, target](qreal progress) {
        applyOffset(start + (target - start) * progress);
    }, curve);
}

void ScrollView::runAnimation(int durationMs, AnimationKind kind, const std::function<void(qreal)> &step,
                              const QEasingCurve &curve)
{
    // Has to come first: it clears the kind and raises the generation, which are then set and
    // captured for the new animation.
    stopAnimation();
    m_animationKind = kind;
    const int generation = m_animationGeneration;
    // The end report checks its generation, so an animation that was stopped or replaced cannot
    // announce the end of its successor.
    m_animation = Animator::drive(this, durationMs / 1000.0, step, [this, generation] {
        if (generation == m_animationGeneration)
            animationFinished();
    }, curve);
}

void ScrollView::stopAnimation()
{
    ++m_animationGeneration;
    m_animationKind = AnimationKind::None;
    if (m_animation)
        m_animation->stop();
}

void ScrollView::animationFinished()
{
    // Cleared before the delegate is called, because the delegate may start another animation from
    // there, whose kind must not be wiped afterwards.
    const AnimationKind kind = m_animationKind;
    m_animationKind = AnimationKind::None;
    ScrollViewDelegate *listener = delegate();
    switch (kind) {
    case AnimationKind::Decelerating:
        m_decelerating = false;
        if (listener)
            listener->scrollViewDidEndDecelerating(this);
        break;
    case AnimationKind::ScrollToTop:
        if (listener)
            listener->scrollViewDidScrollToTop(this);
        break;
    case AnimationKind::Scrolling:
    case AnimationKind::Zoom:
        if (listener)
            listener->scrollViewDidEndScrollingAnimation(this);
        break;
    case AnimationKind::None:
        break;
    }
}

// ---- zoom

QWidget *ScrollView::zoomView()
{
    ScrollViewDelegate *listener = delegate();
    QWidget *view = listener ? listener->viewForZoomingInScrollView(this) : nullptr;
    if (view != m_zoomView) {
        m_zoomView = view;
        if (view)
            m_zoomBaseSize = QSizeF(view->size()) / (m_zoomScale > 0 ? m_zoomScale : 1);
    }
    return view;
}

// Clamps to the limits, the minimum winning if they are crossed. Without a view to zoom the scale
// is only remembered; with one, the middle of the visible area stays in place.
void ScrollView::setZoomScale(qreal scale, bool animated)
{
    stopAnimation();
    const qreal target = clampReal(scale, m_minimumZoomScale, std::max(m_minimumZoomScale, m_maximumZoomScale));
    QWidget *view = zoomView();
    if (!view) {
        m_zoomScale = target;
        return;
    }
    zoomTo(target, bounds().center(), animated);
}

void ScrollView::zoomToRect(const QRectF &rect, bool animated)
{
    if (!zoomView() || rect.width() <= 0 || rect.height() <= 0)
        return;
    stopAnimation();
    const qreal high = std::max(m_minimumZoomScale, m_maximumZoomScale);
    // The smaller ratio, so the whole rectangle fits: 100 by 100 in a view of 320 by 480 gives
    // min(3.2, 4.8) = 3.2.
    const qreal scale = clampReal(std::min(width() / rect.width(), height() / rect.height()), m_minimumZoomScale, high);
    if (!animated) {
        // Zoom first, then offset: offsetCentring reads the view's position, which the new size
        // may have changed.
        applyZoom(scale, bounds().center());
        applyOffset(offsetCentring(rect, scale));
        return;
    }
    const qreal startScale = m_zoomScale;
    const QPointF startOffset = m_contentOffset;
    runAnimation(ScrollAnimationMs, AnimationKind::Zoom, [this, startScale, scale, startOffset, rect](qreal progress) {
        // The end is the target itself: a scale that came out a rounding off its limit would no
        // longer read as resting on it.
        const bool end = progress >= 1;
        applyZoom(end ? scale : startScale + (scale - startScale) * progress, bounds().center());
        // applyZoom calls the delegate, which may stop naming a view in the meantime.
        if (!zoomView())
            return;
        const QPointF target = offsetCentring(rect, scale);
        applyOffset(end ? target : clampedOffset(startOffset + (target - startOffset) * progress));
    }, QEasingCurve::InOutQuad);
}

// The offset that brings the centre of the rectangle (the zoomed view's own coordinates) to the
// middle of the bounds at that scale, within the content. The view's place is read as it is now, so
// it counts where layoutContent put it (a view smaller than the bounds may stand centred).
QPointF ScrollView::offsetCentring(const QRectF &rect, qreal scale)
{
    QWidget *view = zoomView();
    const QPointF centre = QPointF(view->pos()) + rect.center() * scale;
    const QSizeF scaled = m_zoomBaseSize * scale;
    // The limits are worked out for the scale asked for and not taken from maximumContentOffset,
    // since halfway through an animation the content still has an intermediate size.
    const QPointF maximum(std::max(-m_contentInset.left(), scaled.width() + m_contentInset.right() - width()),
                          std::max(-m_contentInset.top(), scaled.height() + m_contentInset.bottom() - height()));
    const QPointF offset = centre - QPointF(width() / 2.0, height() / 2.0);
    return QPointF(clampReal(offset.x(), -m_contentInset.left(), maximum.x()),
                   clampReal(offset.y(), -m_contentInset.top(), maximum.y()));
}

// Zooms about a point of the content, which keeps its place on screen.
void ScrollView::zoomTo(qreal scale, const QPointF &anchorInContent, bool animated)
{
    if (!animated) {
        applyZoom(scale, anchorInContent);
        return;
    }
    const qreal start = m_zoomScale;
    // Kept relative to the screen, because the offset changes with each step; adding the current
    // offset gives the same spot in content coordinates again.
    const QPointF anchorOnScreen = anchorInContent - m_contentOffset;
    runAnimation(ScrollAnimationMs, AnimationKind::Zoom, [this, start, scale, anchorOnScreen](qreal progress) {
        applyZoom(progress >= 1 ? scale : start + (scale - start) * progress, anchorOnScreen + m_contentOffset);
    }, QEasingCurve::InOutQuad);
}

// Scales the zoom view about a point of the content, which stays where it is on screen.
void ScrollView::applyZoom(qreal scale, const QPointF &anchorInContent)
{
    QWidget *view = zoomView();
    if (!view) {
        m_zoomScale = scale;
        return;
    }
    const qreal oldScale = m_zoomScale > 0 ? m_zoomScale : 1;
    const QPointF origin = view->pos();
    const QPointF anchorOnScreen = anchorInContent - m_contentOffset;
    // Taken with the old scale and position, so it has to be read before either changes. Example
    // from scale 1 to 2 with the view at 0: anchor 200 at offset 100 stands at 100 on screen; the
    // new offset is 200 * 2 - 100 = 300, which puts it at 100 again.
    const QPointF anchorInView = (anchorInContent - origin) / oldScale;
    m_zoomScale = scale;
    // Scaled from the base size and not from the present one, so the rounding to whole points does
    // not build up over many steps.
    const QSizeF scaled = m_zoomBaseSize * scale;
    view->resize(qRound(scaled.width()), qRound(scaled.height()));
    // Must precede the offset below, which is clamped against the new content size.
    setContentSize(scaled);
    // Read again: layoutContent may have placed the view anew for its new size.
    applyOffset(clampedOffset(QPointF(view->pos()) + anchorInView * scale - anchorOnScreen));
    if (ScrollViewDelegate *listener = delegate())
        listener->scrollViewDidZoom(this);
}

// For a zoomed view whose natural size changes, such as by new content: the scale stays, and the
// size given here becomes the base for later zooming. The offset is not adjusted.
void ScrollView::resizeViewForZooming(const QSizeF &unscaledSize)
{
    QWidget *view = zoomView();
    if (!view)
        return;
    m_zoomBaseSize = unscaledSize;
    const QSizeF scaled = unscaledSize * m_zoomScale;
    view->resize(qRound(scaled.width()), qRound(scaled.height()));
    setContentSize(scaled);
}

void ScrollView::beginZooming()
{
    QWidget *view = zoomView();
    if (!view || m_zooming)
        return;
    m_zooming = true;
    if (ScrollViewDelegate *listener = delegate())
        listener->scrollViewWillBeginZooming(this, view);
}

// The anchor is in this view's coordinates, such as the pointer's position; adding the offset
// turns it into a point of the content. At a limit the scale does not change and the delegate
// hears nothing.
void ScrollView::zoomBy(qreal factor, const QPointF &anchor)
{
    if (!zoomView() || factor <= 0)
        return;
    const qreal high = std::max(m_minimumZoomScale, m_maximumZoomScale);
    const qreal scale = clampReal(m_zoomScale * factor, m_minimumZoomScale, high);
    if (!qFuzzyCompare(scale, m_zoomScale))
        applyZoom(scale, anchor + m_contentOffset);
}

// Does nothing without a zoom begun, so it can be called from both the gesture's end and the rest
// call.
void ScrollView::endZooming()
{
    if (!m_zooming)
        return;
    m_zooming = false;
    if (ScrollViewDelegate *listener = delegate())
        listener->scrollViewDidEndZooming(this, m_zoomView, m_zoomScale);
}

void ScrollView::zoomFromWheel(QWheelEvent *event)
{
    // Only a zoom begun by the wheel is marked to end at rest; one begun by a gesture waits for
    // the gesture's own end.
    if (!m_zooming) {
        beginZooming();
        m_wheelZooming = true;
    }
    // One notch up multiplies by 1.2 and one down divides by it, so equal turns both ways return
    // to the same scale unless a limit came in between.
    zoomBy(std::pow(1.2, event->angleDelta().y() / 120.0), event->position());
    waitForRest();
}
