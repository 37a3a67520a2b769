#include "ViewController.h"

#include <QEvent>
#include <QWidget>

#include "BarButtonItem.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "PointerList.h"

ViewController::ViewController(QObject *parent) : QObject(parent) {}

ViewController::~ViewController()
{
    if (m_presentationHost)
        m_presentationHost->removeEventFilter(this);
    delete m_view;
}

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
        if (!item->parent())
            item->setParent(this);
        m_toolbarItems.append(item);
    }
    Q_EMIT toolbarItemsChanged();
}

NavigationController *ViewController::navigationController() const
{
    for (ViewController *controller = const_cast<ViewController *>(this); controller;
         controller = controller->parentViewController()) {
        if (auto *navigation = qobject_cast<NavigationController *>(controller))
            return navigation;
    }
    return nullptr;
}

ViewController *ViewController::presentingViewController() const
{
    for (const ViewController *controller = this; controller; controller = controller->parentViewController()) {
        if (controller->m_presenting)
            return controller->m_presenting;
    }
    return nullptr;
}

void ViewController::presentViewController(ViewController *controller, bool animated, const Completion &completion)
{
    if (!controller || controller == this || m_presented)
        return;
    if (!controller->parent())
        controller->setParent(this);
    m_presented = controller;
    controller->m_presenting = this;

    const bool shown = isAppeared();
    if (shown)
        beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    m_presentationHost = presentationHost();
    if (m_presentationHost)
        m_presentationHost->installEventFilter(this);
    placePresentedView();
    controller->view()->show();
    controller->view()->raise();
    controller->endAppearanceTransition();
    if (shown)
        endAppearanceTransition();
    if (completion)
        completion();
}

void ViewController::dismissViewController(bool animated, const Completion &completion)
{
    if (m_presented) {
        dismissPresented(animated);
    } else if (ViewController *presenting = presentingViewController()) {
        presenting->dismissPresented(animated);
    }
    if (completion)
        completion();
}

void ViewController::dismissPresented(bool animated)
{
    ViewController *presented = m_presented;
    if (!presented)
        return;
    if (presented->m_presented)
        presented->dismissPresented(false);
    const bool reappear = presented->isAppeared() || presented->appearanceState() == AppearanceState::Appearing;
    presented->beginAppearanceTransition(false, animated);
    if (reappear)
        beginAppearanceTransition(true, animated);
    if (presented->isViewLoaded()) {
        presented->view()->hide();
        presented->view()->setParent(nullptr);
    }
    if (m_presentationHost)
        m_presentationHost->removeEventFilter(this);
    m_presentationHost = nullptr;
    m_presented = nullptr;
    presented->m_presenting = nullptr;
    presented->endAppearanceTransition();
    if (reappear)
        endAppearanceTransition();
    if (presented->parent() == this)
        presented->deleteLater();
}

QWidget *ViewController::presentationHost()
{
    QWidget *own = view();
    return own->window();
}

void ViewController::placePresentedView()
{
    if (!m_presented)
        return;
    QWidget *modal = m_presented->view();
    if (m_presentationHost) {
        if (modal->parentWidget() != m_presentationHost)
            modal->setParent(m_presentationHost);
        modal->setGeometry(m_presentationHost->rect());
    }
}

bool ViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_presentationHost && event->type() == QEvent::Resize)
        placePresentedView();
    return QObject::eventFilter(watched, event);
}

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

void ViewController::endAppearanceTransition()
{
    if (m_appearanceState == AppearanceState::Appearing) {
        m_appearanceState = AppearanceState::Appeared;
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

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return Device::currentDevice().isPad() || orientation == InterfaceOrientation::Portrait;
}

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
