/*
 * Keeps a stack of view controllers and shows the top one between a navigation bar and a toolbar.
 * Pushes, pops and whole new stacks all go through replaceStack, which changes the stack and bars
 * at once and leaves the clean-up to a stored closure. finishTransition runs that closure once,
 * either when the slide ends or when another stack change comes first. layoutViews is the shared
 * last step for bar changes, resizes and transitions, and it needs a loaded view. Until the view
 * is loaded the bars have no parent.
 */
#include "NavigationController.h"

#include <algorithm>

#include <QEvent>
#include <QWidget>

#include "Animator.h"
#include "Application.h"
#include "Device.h"
#include "NavigationBar.h"
#include "NavigationItem.h"
#include "PointerList.h"
#include "StatusBar.h"
#include "Toolbar.h"
#include "Window.h"

namespace {
// Where the navigation bar starts: below the window's status-bar strip where the strip lies over
// the top of the view (a translucent strip), else at the top.
int navigationBarTop(QWidget *container)
{
    auto *window = qobject_cast<Window *>(container->window());
    if (!window || !window->statusBar()->isVisibleTo(window) || !container->isVisibleTo(window))
        return 0;
    const int top = container->mapTo(window, QPoint()).y();
    // A view at the window's top edge moves its bar down by the full strip height; one that
    // already starts at or below the strip's end gets 0.
    return std::clamp(StatusBar::Height - top, 0, StatusBar::Height);
}
} // namespace

NavigationController::NavigationController(ViewController *rootViewController, QObject *parent)
    : ViewController(parent)
{
    m_navigationBar = new NavigationBar;
    connect(m_navigationBar, &NavigationBar::backButtonClicked, this, [this] { popViewController(true); });
    connect(m_navigationBar, &BarView::translucentChanged, this, &NavigationController::barsChanged);
    m_toolbar = new Toolbar;
    connect(m_toolbar, &BarView::translucentChanged, this, &NavigationController::barsChanged);
    // Both bars must exist by now, since replacing the stack hands them their items.
    if (rootViewController)
        replaceStack({rootViewController}, false);
    connect(&Device::currentDevice(), &Device::statusBarOrientationChanged, this, [this] {
        if (isViewLoaded())
            layoutViews();
    });
    connect(&Application::sharedApplication(), &Application::statusBarChanged, this, [this] {
        if (isViewLoaded())
            layoutViews();
    });
}

NavigationController::~NavigationController()
{
    // The bars live in the view when it is loaded; otherwise they are ours to delete.
    if (m_navigationBar && !m_navigationBar->parent())
        delete m_navigationBar;
    if (m_toolbar && !m_toolbar->parent())
        delete m_toolbar;
}

QList<ViewController *> NavigationController::viewControllers() const
{
    return livePointers(m_stack);
}

ViewController *NavigationController::topViewController() const
{
    const auto list = viewControllers();
    return list.isEmpty() ? nullptr : list.last();
}

ViewController *NavigationController::visibleViewController() const
{
    ViewController *top = topViewController();
    if (top && top->presentedViewController())
        return top->presentedViewController();
    return top;
}

void NavigationController::setViewControllers(const QList<ViewController *> &controllers, bool animated)
{
    replaceStack(controllers, animated);
}

void NavigationController::pushViewController(ViewController *controller, bool animated)
{
    auto list = viewControllers();
    // A controller can stand in the stack only once, so pushing one already there does nothing.
    if (!controller || list.contains(controller))
        return;
    list.append(controller);
    replaceStack(list, animated);
}

ViewController *NavigationController::popViewController(bool animated)
{
    auto list = viewControllers();
    // The root controller is not popped; null tells the caller that nothing left the stack.
    if (list.size() < 2)
        return nullptr;
    ViewController *top = list.takeLast();
    replaceStack(list, animated);
    return top;
}

QList<ViewController *> NavigationController::popToRootViewController(bool animated)
{
    const auto list = viewControllers();
    if (list.isEmpty())
        return {};
    return popToViewController(list.first(), animated);
}

QList<ViewController *> NavigationController::popToViewController(ViewController *controller, bool animated)
{
    const auto list = viewControllers();
    const qsizetype index = list.indexOf(controller);
    if (index < 0)
        return {};
    replaceStack(list.mid(0, index + 1), animated);
    // The controllers taken off, lowest first; empty when the one given was already on top.
    return list.mid(index + 1);
}

void NavigationController::replaceStack(const QList<ViewController *> &controllers, bool animated)
{
    // The last change must be wound up while the stack is still the one it made, because its
    // closure compares controllers with the current stack.
    finishTransition();
    const QList<ViewController *> old = viewControllers();
    ViewController *oldTop = old.isEmpty() ? nullptr : old.last();
    ViewController *newTop = controllers.isEmpty() ? nullptr : controllers.last();

    // The stack and the bars first, so that the appearance calls see the screen in its place.
    m_stack.clear();
    for (ViewController *controller : controllers) {
        m_stack.append(controller);
        controller->setParentViewController(this);
    }
    // Guarded pointers, as a removed controller may be deleted before a slide ends.
    QList<QPointer<ViewController>> removed;
    for (ViewController *controller : old) {
        if (!controllers.contains(controller))
            removed.append(controller);
    }
    updateBars();

    // Appearance calls are made only if this controller is on screen and the top really changes;
    // replacing lower controllers stays silent.
    const bool transition = isShownOrAppearing() && oldTop != newTop;
    if (transition) {
        if (oldTop)
            oldTop->beginAppearanceTransition(false, animated);
        if (newTop)
            newTop->beginAppearanceTransition(true, animated);
    }
    // The old top is passed so that its view stays visible for the slide.
    if (isViewLoaded())
        showTop(oldTop);

    // The closure hides the old screen, lets go of removed controllers, ends the appearance calls
    // and only then reports the controllers closed. Handlers called on the way may change the
    // stack again, so the current stack is asked each time before a controller is treated as gone.
    auto end = [this, removed, transition, oldTop = QPointer<ViewController>(oldTop),
                newTop = QPointer<ViewController>(newTop)] {
        if (isViewLoaded() && oldTop && oldTop != topViewController() && oldTop->isViewLoaded())
            oldTop->view()->hide();
        if (isViewLoaded())
            layoutViews();
        for (const auto &controller : removed) {
            if (controller && !viewControllers().contains(controller))
                release(controller);
        }
        if (transition) {
            if (oldTop)
                oldTop->endAppearanceTransition();
            if (newTop)
                newTop->endAppearanceTransition();
        }
        for (const auto &controller : removed) {
            if (controller && !viewControllers().contains(controller))
                Q_EMIT controller->closed();
        }
        if (transition)
            attemptRotationToDeviceOrientation();
    };
    m_pendingTransitionEnd = std::move(end);
    // The number ties the finish callback to this change: if a later change has finished it early,
    // the numbers differ and the callback does nothing.
    const quint64 serial = ++m_transitionSerial;
    QPointer<NavigationController> self(this);
    auto finish = [self, serial] {
        if (self && self->m_transitionSerial == serial)
            self->finishTransition();
    };
    const bool slides = transition && animated && oldTop && newTop && isViewLoaded() && oldTop->isViewLoaded()
                        && Animator::milliseconds(TransitionDuration) > 0;
    // With no slide the closure still runs by way of finish, so both paths end in the same steps.
    if (!slides) {
        Animator::complete(this, finish);
        return;
    }
    // A push slides the new screen in from the right over the old one, which moves a third to the
    // left; a pop (the new top was below) runs the other way.
    const bool forward = !old.contains(newTop);
    QPointer<QWidget> incoming(newTop->view());
    QPointer<QWidget> outgoing(oldTop->view());
    const QRect rest = contentRect();
    const int width = rest.width();
    // showTop put the incoming view in front. In a pop the outgoing one must cover it, and the
    // bars must then come back above both.
    if (!forward) {
        outgoing->raise();
        if (m_navigationBar)
            m_navigationBar->raise();
        if (m_toolbar)
            m_toolbar->raise();
    }
    const auto slide = [incoming, outgoing, rest, width, forward](qreal progress) {
        // With a width of 320, a push halfway has the new screen at 160 and the old at -53, and
        // ends with them at 0 and -107. A pop halfway has the screen below at -53 and the leaving
        // one at 160.
        const int in = forward ? qRound(width * (1 - progress)) : -qRound(width / 3.0 * (1 - progress));
        const int out = forward ? -qRound(width / 3.0 * progress) : qRound(width * progress);
        if (incoming)
            incoming->move(rest.left() + in, rest.top());
        if (outgoing)
            outgoing->move(rest.left() + out, rest.top());
    };
    // The layout has already put the new screen at its resting place, so it is moved to its start
    // before the first frame.
    slide(0);
    Animator::drive(this, TransitionDuration, slide, finish);
}

void NavigationController::finishTransition()
{
    if (!m_pendingTransitionEnd)
        return;
    // The closure is taken out before it runs, so that a nested call finds nothing pending and a
    // stack change made from within it can store its own. A moved-from function has no certain
    // state, hence the explicit null.
    const auto end = std::move(m_pendingTransitionEnd);
    m_pendingTransitionEnd = nullptr;
    ++m_transitionSerial;
    end();
}

void NavigationController::release(ViewController *controller)
{
    // The controller may have got another parent since, and that one is left in place. The same
    // goes for its view below.
    if (controller->parentViewController() == this)
        controller->setParentViewController(nullptr);
    if (controller->isViewLoaded() && isViewLoaded() && controller->view()->parentWidget() == view()) {
        controller->view()->hide();
        controller->view()->setParent(nullptr);
    }
}

void NavigationController::showTop(ViewController *leaving)
{
    ViewController *top = topViewController();
    for (ViewController *controller : viewControllers()) {
        if (controller != top && controller != leaving && controller->isViewLoaded())
            controller->view()->hide();
    }
    if (top) {
        QWidget *content = top->view();
        // Reparenting hides a widget, so the view is moved first and shown after.
        if (content->parentWidget() != view())
            content->setParent(view());
        content->show();
        content->raise();
    }
    // Comes after the content is raised, because it raises the bars above it again.
    layoutViews();
}

void NavigationController::updateBars()
{
    QList<NavigationItem *> items;
    for (ViewController *controller : viewControllers())
        items.append(controller->navigationItem());
    if (m_navigationBar)
        m_navigationBar->setItems(items);

    ViewController *top = topViewController();
    // The toolbar follows the items of one controller at a time. Without the disconnect, a covered
    // controller would still refresh the bars, and one that came back to the top would be
    // connected twice.
    if (m_toolbarSource != top) {
        if (m_toolbarSource)
            disconnect(m_toolbarSource, &ViewController::toolbarItemsChanged, this, nullptr);
        m_toolbarSource = top;
        if (top)
            connect(top, &ViewController::toolbarItemsChanged, this, [this] { updateBars(); });
    }
    if (m_toolbar)
        m_toolbar->setItems(top ? top->toolbarItems() : QList<BarButtonItem *>{});
    if (isViewLoaded())
        layoutViews();
}

void NavigationController::setNavigationBar(NavigationBar *bar)
{
    if (!bar || bar == m_navigationBar)
        return;
    // The controller owns its bar, so the old one is deleted here and the new one taken over. It
    // joins the view now if that is loaded, else in loadView, and updateBars gives it the current
    // items.
    delete m_navigationBar;
    m_navigationBar = bar;
    connect(bar, &NavigationBar::backButtonClicked, this, [this] { popViewController(true); });
    connect(bar, &BarView::translucentChanged, this, &NavigationController::barsChanged);
    if (isViewLoaded())
        bar->setParent(view());
    updateBars();
}

void NavigationController::barsChanged()
{
    if (isViewLoaded())
        layoutViews();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    m_navigationBarHidden = hidden;
    if (isViewLoaded())
        layoutViews();
}

void NavigationController::setToolbar(Toolbar *toolbar)
{
    if (!toolbar || toolbar == m_toolbar)
        return;
    delete m_toolbar;
    m_toolbar = toolbar;
    connect(toolbar, &BarView::translucentChanged, this, &NavigationController::barsChanged);
    if (isViewLoaded())
        toolbar->setParent(view());
    updateBars();
}

void NavigationController::setToolbarHidden(bool hidden, bool)
{
    m_toolbarHidden = hidden;
    if (isViewLoaded())
        layoutViews();
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    ViewController *top = topViewController();
    // The screen on top decides; an empty stack falls back to the base class's answer.
    return top ? top->shouldAutorotateToInterfaceOrientation(orientation)
               : ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

bool NavigationController::isToolbarShown() const
{
    ViewController *top = topViewController();
    // A top controller can suppress the toolbar for as long as it is on top, without changing the
    // hidden flag.
    return !m_toolbarHidden && m_toolbar && !(top && top->hidesBottomBarWhenPushed());
}

QRect NavigationController::contentRect() const
{
    if (!isViewLoaded())
        return {};
    QWidget *container = const_cast<NavigationController *>(this)->view();
    QRect rect = container->rect();
    // Only an opaque bar takes room from the content; under a translucent one the content runs on
    // to the view's edge. setTop and setBottom move one edge each, so the other stays and the
    // height shrinks.
    if (!m_navigationBarHidden && m_navigationBar && !m_navigationBar->isTranslucent())
        rect.setTop(navigationBarTop(container) + BarView::standardHeight());
    if (isToolbarShown() && !m_toolbar->isTranslucent())
        rect.setBottom(rect.bottom() - BarView::standardHeight());
    return rect;
}

void NavigationController::loadView()
{
    auto *container = new QWidget;
    container->resize(320, 480);
    // The view must be set before showTop, which asks for it as the parent of the content.
    setView(container);
    container->installEventFilter(this);
    m_navigationBar->setParent(container);
    m_toolbar->setParent(container);
    showTop(nullptr);
}

QList<ViewController *> NavigationController::childViewControllersForAppearance() const
{
    ViewController *top = topViewController();
    return top ? QList<ViewController *>{top} : QList<ViewController *>{};
}

bool NavigationController::eventFilter(QObject *watched, QEvent *event)
{
    // Moves matter as well as resizes, because the navigation bar's top depends on where the view
    // lies in the window, and showing matters because a view that is not visible gets no room for
    // the strip.
    if (isViewLoaded() && watched == view()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show))
        layoutViews();
    return ViewController::eventFilter(watched, event);
}

void NavigationController::layoutViews()
{
    QWidget *container = view();
    const int barHeight = BarView::standardHeight();
    const QRect content = contentRect();
    if (m_navigationBar) {
        m_navigationBar->setVisible(!m_navigationBarHidden);
        m_navigationBar->setGeometry(0, navigationBarTop(container), container->width(), barHeight);
        m_navigationBar->raise();
    }
    if (m_toolbar) {
        m_toolbar->setVisible(isToolbarShown());
        m_toolbar->setGeometry(0, container->height() - barHeight, container->width(), barHeight);
        m_toolbar->raise();
    }
    // The check keeps a layout from asking for a view that is not loaded yet. Lower screens are
    // not resized here; they get the current rectangle when they come to the top.
    if (ViewController *top = topViewController(); top && top->isViewLoaded())
        top->view()->setGeometry(content);
}
