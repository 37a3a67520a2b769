#include "NavigationController.h"

#include <QEvent>
#include <QWidget>

#include "Device.h"
#include "NavigationBar.h"
#include "NavigationItem.h"
#include "PointerList.h"
#include "Toolbar.h"

NavigationController::NavigationController(ViewController *rootViewController, QObject *parent)
    : ViewController(parent)
{
    m_navigationBar = new NavigationBar;
    connect(m_navigationBar, &NavigationBar::backButtonClicked, this, [this] { popViewController(true); });
    m_toolbar = new Toolbar;
    if (rootViewController)
        replaceStack({rootViewController}, false);
    connect(&Device::currentDevice(), &Device::statusBarOrientationChanged, this, [this] {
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
    if (!controller || list.contains(controller))
        return;
    list.append(controller);
    replaceStack(list, animated);
}

ViewController *NavigationController::popViewController(bool animated)
{
    auto list = viewControllers();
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
    return list.mid(index + 1);
}

void NavigationController::replaceStack(const QList<ViewController *> &controllers, bool animated)
{
    const QList<ViewController *> old = viewControllers();
    ViewController *oldTop = old.isEmpty() ? nullptr : old.last();
    ViewController *newTop = controllers.isEmpty() ? nullptr : controllers.last();
    for (ViewController *controller : controllers) {
        if (!old.contains(controller))
            adopt(controller);
    }
    const bool transition = isAppeared() && oldTop != newTop;
    if (transition) {
        if (oldTop)
            oldTop->beginAppearanceTransition(false, animated);
        if (newTop)
            newTop->beginAppearanceTransition(true, animated);
    }
    m_stack.clear();
    for (ViewController *controller : controllers)
        m_stack.append(controller);
    if (isViewLoaded())
        showTop();
    updateBars();
    if (transition) {
        if (newTop)
            newTop->endAppearanceTransition();
        if (oldTop)
            oldTop->endAppearanceTransition();
    }
    for (ViewController *controller : old) {
        if (!controllers.contains(controller))
            release(controller);
    }
}

void NavigationController::adopt(ViewController *controller)
{
    if (!controller->parent())
        controller->setParent(this);
    controller->setParentViewController(this);
}

void NavigationController::release(ViewController *controller)
{
    controller->setParentViewController(nullptr);
    if (controller->isViewLoaded() && isViewLoaded() && controller->view()->parentWidget() == view()) {
        controller->view()->hide();
        controller->view()->setParent(nullptr);
    }
    if (controller->parent() == this)
        controller->deleteLater();
}

void NavigationController::showTop()
{
    ViewController *top = topViewController();
    for (ViewController *controller : viewControllers()) {
        if (controller != top && controller->isViewLoaded())
            controller->view()->hide();
    }
    if (top) {
        QWidget *content = top->view();
        if (content->parentWidget() != view())
            content->setParent(view());
        content->show();
    }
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
    delete m_navigationBar;
    m_navigationBar = bar;
    connect(bar, &NavigationBar::backButtonClicked, this, [this] { popViewController(true); });
    if (isViewLoaded())
        bar->setParent(view());
    updateBars();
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
    return top ? top->shouldAutorotateToInterfaceOrientation(orientation)
               : ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

QRect NavigationController::contentRect() const
{
    if (!isViewLoaded())
        return {};
    QWidget *container = const_cast<NavigationController *>(this)->view();
    QRect rect = container->rect();
    ViewController *top = topViewController();
    if (!m_navigationBarHidden && m_navigationBar)
        rect.setTop(BarView::standardHeight());
    if (!m_toolbarHidden && m_toolbar && !(top && top->hidesBottomBarWhenPushed()))
        rect.setBottom(rect.bottom() - BarView::standardHeight());
    return rect;
}

void NavigationController::loadView()
{
    auto *container = new QWidget;
    container->resize(320, 480);
    setView(container);
    container->installEventFilter(this);
    m_navigationBar->setParent(container);
    m_toolbar->setParent(container);
    showTop();
}

QList<ViewController *> NavigationController::childViewControllersForAppearance() const
{
    ViewController *top = topViewController();
    return top ? QList<ViewController *>{top} : QList<ViewController *>{};
}

bool NavigationController::eventFilter(QObject *watched, QEvent *event)
{
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Resize)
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
        m_navigationBar->setGeometry(0, 0, container->width(), barHeight);
        m_navigationBar->raise();
    }
    if (m_toolbar) {
        m_toolbar->setVisible(content.bottom() < container->rect().bottom());
        m_toolbar->setGeometry(0, container->height() - barHeight, container->width(), barHeight);
        m_toolbar->raise();
    }
    if (ViewController *top = topViewController(); top && top->isViewLoaded())
        top->view()->setGeometry(content);
}
