/*
 * Gives a screen its lazily loaded view, its links to parent and presented screens, and the
 * appearance callbacks that follow from both. Presenting and dismissing first finish a transition
 * under way, then change the links, begin the appearance changes and give
 * startPresentationTransition() a closure that ends them. The closure waits in
 * m_pendingTransitionEnd and runs at most once, at the end of the animation or earlier when the
 * next transition needs it done. The presenter, not the presented screen, keeps the state of a
 * presentation: host widget, dimming view and whether it is covered.
 */
#include "ViewController.h"

#include <QEvent>
#include <QPixmap>
#include <QWidget>

#include "BarButtonItem.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "Animator.h"
#include "PointerList.h"
#include "ScrollView.h"
#include "Window.h"
#include "private/SnapshotView.h"

ViewController::ViewController(QObject *parent) : QObject(parent) {}

ViewController::~ViewController()
{
    if (m_presentationHost)
        m_presentationHost->removeEventFilter(this);
    delete m_dimmingView.data();
    // A presenter must not stay covered by a screen that no longer exists.
    if (ViewController *presenter = m_presenting; presenter && presenter->m_presented == this)
        presenter->presentedDestroyed();
    // Deleted after the presenter was told: presentedDestroyed() has raised the presenter's serial
    // by then, so the finish that the view's destroyed signal sets off does nothing.
    delete m_view;
}

// Clears up in the presenter when its screen is deleted without being dismissed. The pending end
// is dropped, not run, so its completion is not called, and the new serial voids any finish still
// on its way.
void ViewController::presentedDestroyed()
{
    m_pendingTransitionEnd = nullptr;
    ++m_transitionSerial;
    if (m_presentationHost) {
        m_presentationHost->removeEventFilter(this);
        disconnect(m_presentationHost, nullptr, this, nullptr);
    }
    m_presentationHost = nullptr;
    delete m_dimmingView.data();
    m_presented = nullptr;
    // A covered presenter was told it disappears, so it is owed both appearance calls. Behind a
    // sheet its state did not change and nothing is due.
    if (m_presentedCoversPresenter && m_appearanceState != AppearanceState::Appeared
        && m_appearanceState != AppearanceState::Appearing && m_view && m_view->isVisible()) {
        beginAppearanceTransition(true, false);
        endAppearanceTransition();
    }
}

// Loads on first use. m_view is set before viewDidLoad(), which may therefore call view();
// loadView() must not do so before it has called setView(), or loading would start over without
// end.
QWidget *ViewController::view()
{
    if (!m_view) {
        loadView();
        if (!m_view)
            m_view = new QWidget;
        viewDidLoad();
    }
    return m_view;
}

void ViewController::setView(QWidget *view)
{
    // The controller owns its view and deletes the old one, so setting the same view again must
    // stop here. A view set before the first view() counts as loaded: neither loadView() nor
    // viewDidLoad() runs for it.
    if (view == m_view)
        return;
    delete m_view;
    m_view = view;
}

void ViewController::loadView() {}

void ViewController::viewDidLoad() {}

void ViewController::setTitle(const QString &title)
{
    m_title = title;
    navigationItem()->setTitle(title);
    Q_EMIT titleChanged(title);
}

NavigationItem *ViewController::navigationItem()
{
    if (!m_navigationItem)
        m_navigationItem = new NavigationItem(this);
    return m_navigationItem;
}

QList<BarButtonItem *> ViewController::toolbarItems() const
{
    return livePointers(m_toolbarItems);
}

void ViewController::setToolbarItems(const QList<BarButtonItem *> &items, bool)
{
    m_toolbarItems.clear();
    for (BarButtonItem *item : items) {
        if (!item)
            continue;
        // An item without a parent is adopted and lives as long as the controller, even after
        // another list replaces this one. An item that has a parent keeps it.
        if (!item->parent())
            item->setParent(this);
        m_toolbarItems.append(item);
    }
    Q_EMIT toolbarItemsChanged();
}

NavigationController *ViewController::navigationController() const
{
    // The walk starts at this controller, so a navigation controller finds itself.
    for (ViewController *controller = const_cast<ViewController *>(this); controller;
         controller = controller->parentViewController()) {
        if (auto *navigation = qobject_cast<NavigationController *>(controller))
            return navigation;
    }
    return nullptr;
}

bool ViewController::isCoveredByPresentedScreen() const
{
    for (const ViewController *screen = this; screen; screen = screen->parentViewController()) {
        if (screen->presentedViewController())
            return true;
    }
    return false;
}

// Only the outermost controller of a presented group has m_presenting set, as one with a parent
// cannot be presented; its children find the presenter by walking up.
ViewController *ViewController::presentingViewController() const
{
    for (const ViewController *controller = this; controller; controller = controller->parentViewController()) {
        if (controller->m_presenting)
            return controller->m_presenting;
    }
    return nullptr;
}

// Follows presented screens to the last one. A child counts only if a screen is presented from it
// or from below it; with none, the answer is this controller itself, even if it is a container
// showing a child.
ViewController *ViewController::frontViewController()
{
    if (m_presented)
        return m_presented->frontViewController();
    for (ViewController *child : childViewControllersForAppearance()) {
        if (ViewController *front = child->frontViewController(); front != child)
            return front;
    }
    return this;
}

QRect ViewController::presentedRect(ModalPresentationStyle style, const QSize &host)
{
    if (style != ModalPresentationStyle::FormSheet || !Device::currentDevice().isPad())
        return QRect(QPoint(0, 0), host);
    // In a host of 1024 x 768 the sheet is 540 x 620 at (242, 74). A smaller host cuts it down:
    // 500 x 600 gives a sheet that fills the host.
    const QSize sheet = QSize(540, 620).boundedTo(host);
    return QRect(QPoint((host.width() - sheet.width()) / 2, (host.height() - sheet.height()) / 2), sheet);
}

void ViewController::presentViewController(ViewController *controller, bool animated, const Completion &completion)
{
    // The end of a running transition may run a completion that presents or dismisses, so the
    // links are checked only after it.
    finishPresentationTransition();
    // A screen presents one other at a time, and a screen that is already presented or has a
    // parent cannot be presented. Such a call changes no links and does not run the completion.
    if (!controller || controller == this || m_presented || controller->m_presenting
        || controller->parentViewController())
        return;
    m_presented = controller;
    controller->m_presenting = this;
    m_presentationHost = presentationHost();
    m_presentationHost->installEventFilter(this);
    if (auto *window = qobject_cast<Window *>(m_presentationHost.data()))
        connect(window, &Window::contentRectChanged, this, &ViewController::placePresentedView, Qt::UniqueConnection);
    // Compares sizes instead of the style: a form sheet that fills its host counts as covering, so
    // the presenter disappears and no dimming view is made.
    const bool sheet = presentedRect(controller->modalPresentationStyle(), hostArea().size()).size()
                       != hostArea().size();
    m_presentedCoversPresenter = !sheet;

    // Remembered for the closure below, so that only an appearance change begun here is ended
    // there.
    const bool disappears = m_presentedCoversPresenter && isShownOrAppearing();
    if (disappears)
        beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    if (sheet) {
        m_dimmingView = new QWidget(m_presentationHost);
        m_dimmingView->setAttribute(Qt::WA_StyledBackground);
        m_dimmingView->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 102);"));
        m_dimmingView->setGeometry(hostArea());
        m_dimmingView->show();
        m_dimmingView->raise();
    }
    // Must come before show(): placing the view may change its parent, and Qt hides a widget when
    // that happens. Raising it afterwards puts it above the dimming view.
    placePresentedView();
    QWidget *modal = controller->view();
    modal->show();
    modal->raise();

    QPointer<ViewController> presented(controller);
    startPresentationTransition(
        modal, controller->modalTransitionStyle(), true, animated ? TransitionDuration : 0,
        [this, presented, disappears, animated, completion] {
            Q_UNUSED(animated)
            if (disappears)
                endAppearanceTransition();
            if (presented)
                presented->endAppearanceTransition();
            if (completion)
                completion();
            attemptRotationToDeviceOrientation();
        });
}

// A screen that presents another dismisses that one. Otherwise the call goes to the presenter of
// this screen or of its nearest presented ancestor, so a child inside a presented container can
// close the whole container.
void ViewController::dismissViewController(bool animated, const Completion &completion)
{
    if (m_presented) {
        dismissPresented(animated, completion);
    } else if (ViewController *presenting = presentingViewController()) {
        presenting->dismissPresented(animated, completion);
    } else {
        Animator::complete(this, completion);
    }
}

void ViewController::dismissPresented(bool animated, const Completion &completion)
{
    finishPresentationTransition();
    ViewController *presented = m_presented;
    if (!presented) {
        Animator::complete(this, completion);
        return;
    }
    if (presented->m_presented) {
        // A chain goes at once: only the screen this one presents is seen leaving.
        presented->dismissPresented(false, {});
        // Runs the inner end at once, so the screen above has left and its callbacks are done
        // before this one starts to leave. The inner call does the same for any screen further up.
        presented->finishPresentationTransition();
    }
    // Read after the chain is unwound, since a presented screen covered by another has only just
    // reappeared, and before it begins to disappear below.
    const bool reappears = m_presentedCoversPresenter && presented->isShownOrAppearing();
    m_presented = nullptr;
    presented->m_presenting = nullptr;
    if (m_presentationHost) {
        m_presentationHost->removeEventFilter(this);
        disconnect(m_presentationHost, nullptr, this, nullptr);
    }
    m_presentationHost = nullptr;

    presented->beginAppearanceTransition(false, animated);
    if (reappears)
        beginAppearanceTransition(true, animated);

    // Callbacks run by the closure may delete the presented screen, so the guard is checked again
    // before each use that follows them.
    QPointer<ViewController> guard(presented);
    QPointer<QWidget> dimming = m_dimmingView;
    m_dimmingView = nullptr;
    QWidget *modal = presented->isViewLoaded() ? presented->view() : nullptr;
    startPresentationTransition(
        modal, presented->modalTransitionStyle(), false, animated ? TransitionDuration : 0,
        [this, guard, dimming, reappears, completion] {
            delete dimming.data();
            if (guard) {
                if (guard->isViewLoaded()) {
                    guard->view()->hide();
                    // Out of the host's children, the view is no longer deleted with the window
                    // and stays with its controller for another presentation.
                    guard->view()->setParent(nullptr);
                }
                guard->endAppearanceTransition();
            }
            if (reappears)
                endAppearanceTransition();
            if (guard)
                Q_EMIT guard->closed();
            if (completion)
                completion();
            attemptRotationToDeviceOrientation();
        });
}

void ViewController::startPresentationTransition(QWidget *modal, ModalTransitionStyle style, bool presenting,
                                                 double duration, std::function<void()> end)
{
    // The serial ties finish to this transition. Both the animation and the deletion of the modal
    // view may call it; the first call raises the serial, and later ones find it changed and do
    // nothing.
    const quint64 serial = ++m_transitionSerial;
    m_pendingTransitionEnd = std::move(end);
    QPointer<ViewController> self(this);
    auto finish = [self, serial] {
        if (self && self->m_transitionSerial == serial)
            self->finishPresentationTransition();
    };
    // With no view, no host or no duration there is nothing to animate, but the end still comes
    // through finish.
    if (!modal || !modal->parentWidget() || Animator::milliseconds(duration) == 0) {
        Animator::complete(this, finish);
        return;
    }
    // A screen deleted while it moves must not leave its presenter waiting for the end.
    m_modalDestroyedConnection
        = connect(modal, &QObject::destroyed, this, [this, finish] { Animator::complete(this, finish); });
    QWidget *host = modal->parentWidget();
    switch (style) {
    case ModalTransitionStyle::CrossDissolve:
        Animator::fade(modal, presenting, duration, finish);
        break;
    case ModalTransitionStyle::FlipHorizontal:
        flip(host, modal, presenting, duration, finish);
        break;
    case ModalTransitionStyle::CoverVertical: {
        const QRect rest = modal->geometry();
        // The distance from the resting place to the host's bottom edge. With a height of 480 and
        // a top of 20 it is 460: presenting starts at 480, is at 250 halfway and rests at 20.
        // Dismissing runs the other way.
        const int below = host->height() - rest.top();
        QPointer<QWidget> moving(modal);
        const auto cover = [moving, rest, below, presenting](qreal progress) {
            if (moving)
                moving->move(rest.left(), rest.top() + qRound(below * (presenting ? 1 - progress : progress)));
        };
        // Puts the view at its starting place before the first step of the animation, so it does
        // not flash at the wrong end.
        cover(0);
        Animator::drive(this, duration, cover, finish);
        break;
    }
    }
}

// Half a turn: the look before narrows to its middle, the look after widens from it.
void ViewController::flip(QWidget *host, QWidget *modal, bool presenting, double duration,
                          const std::function<void()> &finish)
{
    // The modal view is a child of the host, so its geometry is also the part of the host to grab:
    // once with the view hidden and once the view alone.
    const QRect area = modal->geometry();
    modal->hide();
    const QPixmap without = host->grab(area);
    modal->show();
    const QPixmap with = modal->grab();
    const QPixmap before = presenting ? without : with;
    const QPixmap after = presenting ? with : without;
    if (!presenting)
        modal->hide();
    auto *first = new SnapshotView(before, host);
    auto *second = new SnapshotView(after, host);
    for (SnapshotView *snapshot : {first, second}) {
        snapshot->setGeometry(area);
        snapshot->raise();
    }
    first->show();
    second->hide();
    // Only the snapshots are seen while turning. A presented view is shown again at the end; a
    // dismissed one stays hidden.
    if (presenting)
        modal->hide();
    QPointer<SnapshotView> firstGuard(first);
    QPointer<SnapshotView> secondGuard(second);
    QPointer<QWidget> target(modal);
    Animator::drive(
        this, duration,
        [firstGuard, secondGuard, area](qreal progress) {
            const bool firstHalf = progress < 0.5;
            // At progress 0.25 the first picture is at half width, at 0.5 the second takes over
            // from nothing, and at 0.75 it is at half width. The width is kept at 1 or more.
            const qreal scale = firstHalf ? 1 - 2 * progress : 2 * progress - 1;
            SnapshotView *shown = firstHalf ? firstGuard.data() : secondGuard.data();
            SnapshotView *gone = firstHalf ? secondGuard.data() : firstGuard.data();
            if (gone)
                gone->hide();
            if (shown) {
                const int width = qMax(1, qRound(area.width() * scale));
                shown->setGeometry(area.center().x() - width / 2, area.top(), width, area.height());
                shown->show();
            }
        },
        [firstGuard, secondGuard, target, presenting, finish] {
            // The host owns the snapshots and may have deleted them already, hence the guards.
            delete firstGuard.data();
            delete secondGuard.data();
            if (target && presenting)
                target->show();
            finish();
        });
}

void ViewController::finishPresentationTransition()
{
    if (!m_pendingTransitionEnd)
        return;
    // Taken out and cleared before it runs, as its completion may start another transition that
    // stores its own end here. The raised serial keeps the animation's later finish from ending
    // that one.
    const auto end = std::move(m_pendingTransitionEnd);
    m_pendingTransitionEnd = nullptr;
    ++m_transitionSerial;
    disconnect(m_modalDestroyedConnection);
    end();
}

bool ViewController::isShownOrAppearing() const
{
    return m_appearanceState == AppearanceState::Appeared || m_appearanceState == AppearanceState::Appearing;
}

// The area for presented screens in the host's coordinates: a Window gives its content rectangle,
// any other widget its whole surface. It is empty without a host.
QRect ViewController::hostArea() const
{
    if (!m_presentationHost)
        return {};
    if (auto *window = qobject_cast<Window *>(m_presentationHost.data()))
        return window->contentRect();
    return m_presentationHost->rect();
}

QWidget *ViewController::presentationHost()
{
    // Loads the view if need be. The host is the top-level widget, so a presented screen lies over
    // parent containers too, not just over this view.
    QWidget *own = view();
    return own->window();
}

void ViewController::placePresentedView()
{
    if (!m_presented || !m_presentationHost)
        return;
    QWidget *modal = m_presented->view();
    if (modal->parentWidget() != m_presentationHost)
        modal->setParent(m_presentationHost);
    const QRect area = hostArea();
    // presentedRect() counts from the corner of the area, so the result is shifted to where the
    // area lies in the host. Also called when the host or its content rectangle changes.
    modal->setGeometry(presentedRect(m_presented->modalPresentationStyle(), area.size()).translated(area.topLeft()));
    if (m_dimmingView)
        m_dimmingView->setGeometry(hostArea());
}

bool ViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_presentationHost && event->type() == QEvent::Resize)
        placePresentedView();
    return QObject::eventFilter(watched, event);
}

void ViewController::attemptRotationToDeviceOrientation()
{
    // Asking for the window must not be what loads the view.
    if (!isViewLoaded())
        return;
    if (auto *window = qobject_cast<Window *>(m_view->window()))
        window->attemptRotationToDeviceOrientation();
}

// Opens an appearance change that endAppearanceTransition() must close. A repeated begin in the
// same direction is ignored, children included. One in the other direction turns a running change
// round: an appearing screen told to disappear gets viewWillDisappear(), and its next end gives
// viewDidDisappear() without viewDidAppear().
void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    if (appearing) {
        if (m_appearanceState == AppearanceState::Appearing || m_appearanceState == AppearanceState::Appeared)
            return;
        view(); // a screen's view is loaded before it appears
        m_appearanceState = AppearanceState::Appearing;
        m_transitionAnimated = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearanceState == AppearanceState::Disappearing
            || m_appearanceState == AppearanceState::Disappeared)
            return;
        m_appearanceState = AppearanceState::Disappearing;
        m_transitionAnimated = animated;
        viewWillDisappear(animated);
    }
    for (ViewController *child : childViewControllersForAppearance())
        child->beginAppearanceTransition(appearing, animated);
}

// Does nothing unless a change is open, so a second end is harmless. The did-callback gets the
// animated flag stored by the begin.
void ViewController::endAppearanceTransition()
{
    if (m_appearanceState == AppearanceState::Appearing) {
        m_appearanceState = AppearanceState::Appeared;
        // Runs after viewWillAppear(), so a title set there is already known.
        nameOwnLists();
        viewDidAppear(m_transitionAnimated);
    } else if (m_appearanceState == AppearanceState::Disappearing) {
        m_appearanceState = AppearanceState::Disappeared;
        viewDidDisappear(m_transitionAnimated);
    } else {
        return;
    }
    for (ViewController *child : childViewControllersForAppearance())
        child->endAppearanceTransition();
}

void ViewController::nameOwnLists()
{
    // A screen reader calls the screen's list (its view, or a list right in it) by the screen's
    // title, unless the screen named it.
    if (title().isEmpty() || !isViewLoaded())
        return;
    // Direct children only: a list deeper in the view may belong to a child screen with a title of
    // its own.
    QList<ScrollView *> lists = view()->findChildren<ScrollView *>(Qt::FindDirectChildrenOnly);
    if (auto *own = qobject_cast<ScrollView *>(view()))
        lists.prepend(own);
    for (ScrollView *list : std::as_const(lists)) {
        if (list->accessibleName().isEmpty() && (list->focusPolicy() & Qt::TabFocus))
            list->setAccessibleName(title());
    }
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return Device::currentDevice().isPad() || orientation == InterfaceOrientation::Portrait;
}

// Goes down through the children and then up the chain of presented screens, each of which passes
// it on in the same way. A covered presenter is told as well.
void ViewController::dispatchRotation(InterfaceOrientation orientation, double duration)
{
    willAnimateRotationToInterfaceOrientation(orientation, duration);
    for (ViewController *child : childViewControllersForAppearance())
        child->dispatchRotation(orientation, duration);
    if (m_presented)
        m_presented->dispatchRotation(orientation, duration);
}

void ViewController::viewWillAppear(bool) {}
void ViewController::viewDidAppear(bool) {}
void ViewController::viewWillDisappear(bool) {}
void ViewController::viewDidDisappear(bool) {}
void ViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation, double) {}
