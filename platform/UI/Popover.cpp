/*
 * Shows a view controller's view in a frame with an arrow, laid over the window that holds the
 * anchor. Both present methods record anchor and host window and go on to present(), which builds
 * the frame; place() works out side, size and arrow tip, and runs again when the host is resized
 * or the content changes. Event filters paint the frame, follow the host's size and turn Esc or a
 * press outside into a dismissal. The frame exists only while the popover is shown, so a null
 * m_frame means it is not.
 */
#include "Popover.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "Animator.h"
#include "BarButtonItem.h"
#include "BarView.h"
#include "ButtonPanel.h"
#include "NavigationController.h"
#include "PointerList.h"
#include "ViewController.h"
#include "Window.h"

namespace {
// Kept in the order of showing, which isFrontPopover() relies on: the last entry for a window is
// its front popover.
QList<QPointer<Popover>> &shownPopovers()
{
    static QList<QPointer<Popover>> popovers;
    return popovers;
}

constexpr int CornerRadius = 8;
const QSize DefaultContentSize(320, 480);

bool isPress(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::TouchBegin;
}
// ShortcutOverride comes ahead of the key press; accepting it makes Qt deliver Esc as a key press
// instead of triggering a shortcut. The keypad modifier is tolerated, while Shift, Ctrl and the
// like make it another key.
bool isEscape(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    return key->key() == Qt::Key_Escape && !(key->modifiers() & ~Qt::KeypadModifier);
}
} // namespace

Popover::Popover(ViewController *contentViewController, QObject *parent)
    : QObject(parent), m_content(contentViewController)
{
}

Popover::~Popover()
{
    // The content disappears as on a dismissal in code; nobody is told.
    dismissPopoverAnimated(false);
}

void Popover::setContentViewController(ViewController *controller, bool)
{
    if (controller == m_content)
        return;
    ViewController *old = m_content;
    if (m_frame && old) {
        old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded() && old->view()->parentWidget() == m_frame) {
            old->view()->hide();
            // Takes the view out of the frame, which would otherwise delete it as its child.
            old->view()->setParent(nullptr);
        }
        finishAppearance(old, ViewController::AppearanceState::Disappearing);
    }
    m_content = controller;
    if (m_frame && controller) {
        // The transition begins before place() puts the view into the frame and shows it, the same
        // order as in present().
        controller->beginAppearanceTransition(true, false);
        place();
        finishAppearance(controller, ViewController::AppearanceState::Appearing);
    }
}

// A size set on the popover wins, then the content's own, then that of a navigation controller's
// top screen, then the default.
QSize Popover::popoverContentSize() const
{
    if (m_contentSize.isValid())
        return m_contentSize;
    if (!m_content)
        return DefaultContentSize;
    QSize size = m_content->contentSizeForViewInPopover();
    if (auto *navigation = qobject_cast<NavigationController *>(m_content.data())) {
        ViewController *top = navigation->topViewController();
        if (!size.isValid() && top && top->contentSizeForViewInPopover().isValid()) {
            size = top->contentSizeForViewInPopover();
            // The top screen's size covers only its own view, so a visible bar needs its height on
            // top of that.
            if (!navigation->isNavigationBarHidden())
                size.rheight() += BarView::standardHeight();
        }
    }
    return size.isValid() ? size : DefaultContentSize;
}

void Popover::setPopoverContentSize(const QSize &size, bool)
{
    // An invalid size hands the choice back to the content.
    m_contentSize = size;
    if (m_frame)
        place();
}

QList<QWidget *> Popover::passthroughViews() const
{
    return livePointers(m_passthrough);
}

void Popover::setPassthroughViews(const QList<QWidget *> &views)
{
    m_passthrough.clear();
    for (QWidget *view : views)
        m_passthrough.append(view);
}

void Popover::presentFromRect(const QRect &rect, QWidget *view, ArrowDirections permitted, bool)
{
    if (!view)
        return;
    m_anchorItem = nullptr;
    m_itemBars.clear();
    m_anchorView = view;
    m_anchorRect = rect;
    if (m_frame && m_host != view->window())
        dismissPopoverAnimated(false);
    // Set only after the dismissal above, which has to take its event filter off the old host. A
    // frame is not moved between windows; present() builds a new one.
    m_host = view->window();
    present(permitted);
}

void Popover::presentFromBarButtonItem(BarButtonItem *item, ArrowDirections permitted, bool)
{
    if (!item)
        return;
    QWidget *widget = item->barWidget();
    // An item whose widget sits in no parent has no place on screen; the popover then goes to the
    // key window and anchorInHost() falls back to the middle of its top edge.
    const bool onScreen = widget && widget->parentWidget();
    QWidget *host = onScreen ? widget->window() : Window::keyWindow();
    if (!host)
        return;
    if (m_frame && m_host != host)
        dismissPopoverAnimated(false);
    m_anchorView = nullptr;
    m_anchorItem = item;
    m_itemBars.clear();
    // Finds the nearest bar around the item. Presses on that bar go through to it, so its buttons
    // keep working while the popover is shown.
    for (QWidget *up = onScreen ? widget->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (qobject_cast<BarView *>(up)) {
            m_itemBars.append(up);
            break;
        }
    }
    m_host = host;
    present(permitted);
}

void Popover::present(ArrowDirections permitted)
{
    // No direction at all counts as any direction.
    m_permitted = permitted ? permitted : ArrowDirections(ArrowDirectionAny);
    // Already shown in this window: the frame only moves to the new anchor, and the content goes
    // through no second appearance.
    if (m_frame) {
        place();
        m_frame->raise();
        return;
    }
    auto *frame = new QWidget(m_host);
    frame->setObjectName(QStringLiteral("PopoverFrame"));
    frame->installEventFilter(this);
    m_frame = frame;
    if (m_content)
        m_content->beginAppearanceTransition(true, false);
    place();
    frame->show();
    frame->raise();
    m_host->installEventFilter(this);
    // The filter on the application is what sees presses and keys meant for other widgets, before
    // they get there.
    qApp->installEventFilter(this);
    shownPopovers().append(this);
    finishAppearance(m_content, ViewController::AppearanceState::Appearing);
}

void Popover::dismissPopoverAnimated(bool)
{
    if (!m_frame)
        return;
    // The filters go first, so that the hiding and reparenting below do not come back through
    // eventFilter().
    qApp->removeEventFilter(this);
    if (m_host)
        m_host->removeEventFilter(this);
    shownPopovers().removeAll(this);
    ViewController *content = m_content;
    if (content)
        content->beginAppearanceTransition(false, false);
    if (content && content->isViewLoaded() && content->view()->parentWidget() == m_frame) {
        content->view()->hide();
        content->view()->setParent(nullptr);
    }
    // Later: the press that led here may still be on its way through the frame's children.
    m_frame->hide();
    m_frame->deleteLater();
    // Cleared at once although the old frame is deleted later, so a second dismissal does nothing
    // and the popover can be presented again straight away.
    m_frame = nullptr;
    m_arrowDirection = ArrowDirectionUnknown;
    finishAppearance(content, ViewController::AppearanceState::Disappearing);
}

void Popover::finishAppearance(ViewController *content, ViewController::AppearanceState from)
{
    if (!content)
        return;
    QPointer<ViewController> guard(content);
    Animator::complete(content, [guard, from] {
        // Ends the transition only if it is still the one this call was made for. If a popover is
        // dismissed before its appearance was ended, the state is Disappearing by then and the
        // earlier callback leaves it alone.
        if (guard && guard->appearanceState() == from)
            guard->endAppearanceTransition();
    });
}

void Popover::dismissByUser()
{
    if (PopoverDelegate *d = delegate(); d && !d->popoverControllerShouldDismissPopover(this))
        return;
    // Code that runs during the dismissal may delete this popover, so the delegate is told only if
    // the guard still holds, and it is fetched anew because it may have changed.
    QPointer<Popover> guard(this);
    dismissPopoverAnimated(true);
    if (!guard)
        return;
    if (PopoverDelegate *d = delegate())
        d->popoverControllerDidDismissPopover(this);
}

bool Popover::isFrontPopover() const
{
    // An alert over the window takes the keys itself.
    for (ButtonPanel *panel : ButtonPanel::visiblePanels()) {
        QWidget *layer = panel->panelWidget();
        // A panel inside this popover's own frame does not count as being over it.
        if (layer && layer->window() == m_host->window() && !m_frame->isAncestorOf(layer))
            return false;
    }
    // The last shown of the window's popovers is in front.
    const QList<Popover *> shown = visiblePopovers();
    for (auto popover = shown.crbegin(); popover != shown.crend(); ++popover) {
        if ((*popover)->m_host && m_host && (*popover)->m_host->window() == m_host->window())
            return *popover == this;
    }
    return false;
}

QList<Popover *> Popover::visiblePopovers()
{
    return livePointers(shownPopovers());
}

QRect Popover::anchorInHost() const
{
    if (m_anchorItem) {
        QWidget *widget = m_anchorItem->barWidget();
        // mapTo() needs the host to be an ancestor of the widget, which the window check ensures.
        if (widget && widget->parentWidget() && widget->window() == m_host)
            return {widget->mapTo(m_host, QPoint(0, 0)), widget->size()};
        // An item that is not on screen: the middle of the window's top edge.
        return {m_host->width() / 2, 0, 1, 1};
    }
    if (m_anchorView && m_anchorView->window() == m_host)
        return {m_anchorView->mapTo(m_host, m_anchorRect.topLeft()), m_anchorRect.size()};
    return {m_host->width() / 2, m_host->height() / 2, 1, 1};
}

void Popover::place()
{
    if (!m_frame || !m_host)
        return;
    const QRect anchor = anchorInHost();
    const QSize hostSize = m_host->size();
    const int b = BorderWidth;
    const int a = ArrowHeight;
    const int m = ScreenMargin;
    const QSize content = popoverContentSize();
    // The box is the content plus its border on each side; the arrow's height is added to the
    // frame only at the end.
    QSize box(content.width() + 2 * b, content.height() + 2 * b);

    // Room beside the anchor for each arrow direction; the first that holds the box wins, else the
    // roomiest.
    const struct {
        ArrowDirection direction;
        QSize room;
    } options[] = {
        {ArrowDirectionUp, {hostSize.width() - 2 * m, hostSize.height() - m - (anchor.bottom() + 1) - a}},
        {ArrowDirectionDown, {hostSize.width() - 2 * m, anchor.top() - m - a}},
        {ArrowDirectionLeft, {hostSize.width() - m - (anchor.right() + 1) - a, hostSize.height() - 2 * m}},
        {ArrowDirectionRight, {anchor.left() - m - a, hostSize.height() - 2 * m}},
    };
    ArrowDirection chosen = ArrowDirectionUnknown;
    QSize room;
    qint64 bestArea = -1;
    for (const auto &option : options) {
        if (!(m_permitted & option.direction))
            continue;
        if (option.room.width() >= box.width() && option.room.height() >= box.height()) {
            chosen = option.direction;
            room = option.room;
            break;
        }
        // Negative sides count as 0, since -10 times -20 would otherwise pass for an area of 200.
        // The best area starts at -1 so that even a side with no room can be chosen when nothing
        // better is permitted.
        const qint64 area = qint64(qMax(0, option.room.width())) * qMax(0, option.room.height());
        if (area > bestArea) {
            bestArea = area;
            chosen = option.direction;
            room = option.room;
        }
    }
    // Shrinks the box to the room found, but leaves at least one pixel of content inside the
    // borders.
    box = box.boundedTo(room.expandedTo(QSize(2 * b + 1, 2 * b + 1)));
    // Keeps the arrow's base clear of the rounded corners.
    const int slack = CornerRadius + ArrowBase / 2;
    // The low bound wins when the range is empty, so a box too big for its host starts at the
    // margin.
    auto clampTo = [](int value, int low, int high) { return qMax(low, qMin(value, high)); };

    QRect boxInHost;
    QPoint tip;
    if (chosen == ArrowDirectionUp || chosen == ArrowDirectionDown) {
        // Centred on the anchor, then pushed inside the margins. In a host 1024 wide, a box of 340
        // for an anchor centred at 900 would start at 730, but is held at 684 less the margin; the
        // tip still aims at 900 as far as the slack lets it.
        const int left = clampTo(anchor.center().x() - box.width() / 2, m, hostSize.width() - m - box.width());
        const int top = chosen == ArrowDirectionUp ? anchor.bottom() + 1 + a : anchor.top() - a - box.height();
        boxInHost = QRect(QPoint(left, top), box);
        tip = QPoint(clampTo(anchor.center().x(), left + slack, boxInHost.right() - slack),
                     chosen == ArrowDirectionUp ? anchor.bottom() + 1 : anchor.top());
    } else {
        const int top = clampTo(anchor.center().y() - box.height() / 2, m, hostSize.height() - m - box.height());
        const int left = chosen == ArrowDirectionLeft ? anchor.right() + 1 + a : anchor.left() - a - box.width();
        boxInHost = QRect(QPoint(left, top), box);
        tip = QPoint(chosen == ArrowDirectionLeft ? anchor.right() + 1 : anchor.left(),
                     clampTo(anchor.center().y(), top + slack, boxInHost.bottom() - slack));
    }
    // The frame is the box plus a strip for the arrow on the anchor's side; each setter moves one
    // edge and leaves the others.
    QRect frameInHost = boxInHost;
    switch (chosen) {
    case ArrowDirectionUp: frameInHost.setTop(boxInHost.top() - a); break;
    case ArrowDirectionDown: frameInHost.setBottom(boxInHost.bottom() + a); break;
    case ArrowDirectionLeft: frameInHost.setLeft(boxInHost.left() - a); break;
    default: frameInHost.setRight(boxInHost.right() + a); break;
    }
    m_arrowDirection = chosen;
    m_frame->setGeometry(frameInHost);
    // From here on box and tip are in the frame's coordinates, as painting and placeContent() need
    // them. With the arrow up, the box starts at (0, a).
    m_boxRect = boxInHost.translated(-frameInHost.topLeft());
    m_arrowTip = tip - frameInHost.topLeft();
    placeContent();
    m_frame->update();
}

void Popover::placeContent()
{
    if (!m_frame || !m_content)
        return;
    QWidget *view = m_content->view();
    if (view->parentWidget() != m_frame)
        view->setParent(m_frame);
    view->setGeometry(m_boxRect.adjusted(BorderWidth, BorderWidth, -BorderWidth, -BorderWidth));
    // setParent() hides a widget, so the view has to be shown again.
    view->show();
}

bool Popover::isOnLayerAbove(const QPoint &global) const
{
    // The host's children are kept in stacking order, the topmost last. The point decides, not the
    // widget pressed: a press the layer leaves unhandled travels on to the host.
    const QObjectList &layers = m_host->children();
    // If the frame is not among the children, indexOf() gives -1, i starts at 0 and the loop does
    // not run. Otherwise it starts just above the frame.
    for (qsizetype i = layers.indexOf(m_frame) + 1; i > 0 && i < layers.size(); ++i) {
        auto *layer = qobject_cast<QWidget *>(layers.at(i));
        if (layer && layer->isVisible() && !layer->isWindow()
            && QRect(layer->mapToGlobal(QPoint(0, 0)), layer->size()).contains(global))
            return true;
    }
    return false;
}

void Popover::paintFrame()
{
    QPainter painter(m_frame);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half pixel puts the one pixel pen on whole pixels instead of blurring it over two.
    box.addRoundedRect(QRectF(m_boxRect).adjusted(0.5, 0.5, -0.5, -0.5), CornerRadius, CornerRadius);
    const QPointF tip(m_arrowTip);
    const qreal half = ArrowBase / 2.0;
    QPolygonF arrow;
    switch (m_arrowDirection) {
    // The arrow's base lies slightly inside the box, so that the two shapes overlap and unite
    // without a seam. Bottom and right need no extra pixel, since QRect already puts them one
    // short of the edge.
    case ArrowDirectionUp: arrow << QPointF(tip.x() - half, m_boxRect.top() + 1) << tip << QPointF(tip.x() + half, m_boxRect.top() + 1); break;
    case ArrowDirectionDown: arrow << QPointF(tip.x() - half, m_boxRect.bottom()) << tip << QPointF(tip.x() + half, m_boxRect.bottom()); break;
    case ArrowDirectionLeft: arrow << QPointF(m_boxRect.left() + 1, tip.y() - half) << tip << QPointF(m_boxRect.left() + 1, tip.y() + half); break;
    default: arrow << QPointF(m_boxRect.right(), tip.y() - half) << tip << QPointF(m_boxRect.right(), tip.y() + half); break;
    }
    QPainterPath arrowPath;
    arrowPath.addPolygon(arrow);
    arrowPath.closeSubpath();
    // United into one outline, so no border line is drawn across the arrow's base.
    const QPainterPath outline = box.united(arrowPath);

    QLinearGradient fill(0, 0, 0, m_frame->height());
    fill.setColorAt(0, QColor(72, 86, 110));
    fill.setColorAt(0.12, QColor(30, 42, 62));
    fill.setColorAt(1, QColor(14, 20, 32));
    painter.setPen(QPen(QColor(0, 0, 0, 200), 1));
    painter.setBrush(fill);
    painter.drawPath(outline);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(m_boxRect).adjusted(1.5, 1.5, -1.5, -1.5), CornerRadius - 1, CornerRadius - 1);
}

bool Popover::eventFilter(QObject *watched, QEvent *event)
{
    // The frame is a plain QWidget with no painting of its own, so it is painted here and the
    // event stops.
    if (watched == m_frame && event->type() == QEvent::Paint) {
        paintFrame();
        return true;
    }
    if (watched == m_host && event->type() == QEvent::Resize) {
        place();
        return false;
    }
    if (m_frame && watched->isWidgetType() && isEscape(event) && static_cast<QWidget *>(watched)->window() == m_host->window()
        && isFrontPopover()) {
        // Esc closes the popover as a tap outside would, and nothing behind it.
        if (event->type() == QEvent::KeyPress)
            dismissByUser();
        else
            event->accept();
        return true;
    }
    if (!m_frame || !isPress(event->type()) || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // Presses in other windows neither close the popover nor are held back.
    if (widget->window() != m_host)
        return false;
    QPointF global;
    if (event->type() == QEvent::TouchBegin) {
        const auto *touch = static_cast<QTouchEvent *>(event);
        if (touch->points().isEmpty())
            return false;
        global = touch->points().first().globalPosition();
    } else {
        global = static_cast<QMouseEvent *>(event)->globalPosition();
    }
    const QPoint point = global.toPoint();
    auto inside = [&point](QWidget *view) {
        return view && view->isVisible() && QRect(view->mapToGlobal(QPoint(0, 0)), view->size()).contains(point);
    };
    // The frame's whole rectangle counts as inside, including the empty strips beside the arrow.
    if (inside(m_frame) || isOnLayerAbove(point))
        return false;
    for (QWidget *view : passthroughViews() + livePointers(m_itemBars)) {
        if (inside(view))
            return false;
    }
    dismissByUser();
    // The press is swallowed even when the delegate refuses the dismissal, so what lies behind
    // does not react to it. No member may be used after dismissByUser(), as the popover may be
    // gone.
    return true;
}
