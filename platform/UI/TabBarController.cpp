/*
 * Shows one of several screens above a tab bar and switches between them. Clicks on the bar come
 * in through setSelectedIndex, and select then does the switch: it tells the old and new screens
 * about their appearance, moves the selection, and has layoutViews place the new view. The bar
 * exists only once the view is loaded, so the model in m_controllers, m_explicitItems and
 * m_selectedIndex is kept apart from it and copied over by updateItems. The lists m_controllers
 * and m_explicitItems run in parallel and must change together.
 */
#include "TabBarController.h"

#include <QEvent>
#include <QWidget>

#include "PointerList.h"

TabBarController::TabBarController(QObject *parent) : ViewController(parent) {}

TabBarController::~TabBarController()
{
    // The screens live on; their views must not go down with this view.
    for (ViewController *controller : viewControllers()) {
        // A screen may have been given to another parent since, and then it is left alone.
        if (controller->parentViewController() == this)
            controller->setParentViewController(nullptr);
        // Qt deletes a widget's children with it, so views still inside this one are taken out
        // first. isViewLoaded is asked before view() so that no view is loaded just to be
        // detached.
        if (controller->isViewLoaded() && isViewLoaded() && controller->view()->parentWidget() == view())
            controller->view()->setParent(nullptr);
    }
}

QList<ViewController *> TabBarController::viewControllers() const
{
    return livePointers(m_controllers);
}

void TabBarController::setViewControllers(const QList<ViewController *> &controllers, bool)
{
    // Read before the lists change, as it depends on both m_controllers and m_selectedIndex.
    ViewController *previous = selectedViewController();
    for (ViewController *old : viewControllers()) {
        if (controllers.contains(old))
            continue;
        // The dropped screen was on show, so it is told here that it disappears; select will no
        // longer know it.
        if (old == previous && isAppeared()) {
            old->beginAppearanceTransition(false, false);
            old->endAppearanceTransition();
        }
        if (old->parentViewController() == this)
            old->setParentViewController(nullptr);
        if (old->isViewLoaded() && isViewLoaded() && old->view()->parentWidget() == view()) {
            old->view()->hide();
            old->view()->setParent(nullptr);
        }
    }
    m_controllers.clear();
    m_explicitItems.clear();
    for (ViewController *controller : controllers) {
        // Nulls and repeats are skipped, so tab numbers can differ from places in the argument: A,
        // null, A, B gives A at 0 and B at 1.
        if (!controller || m_controllers.contains(controller))
            continue;
        m_controllers.append(controller);
        m_explicitItems.append(TabBar::Item());
        controller->setParentViewController(this);
        // A screen that stays in the list is connected already; UniqueConnection keeps updateItems
        // from running twice for each title change.
        connect(controller, &ViewController::titleChanged, this, &TabBarController::updateItems,
                Qt::UniqueConnection);
    }
    updateItems();
    const int kept = int(m_controllers.indexOf(previous));
    // Cleared so that select finds no old screen and does not send a second disappearance.
    m_selectedIndex = -1;
    if (kept >= 0) {
        // Still shown: only its place changed.
        m_selectedIndex = kept;
        if (m_tabBar)
            m_tabBar->setSelectedIndex(kept);
        layoutViews();
        Q_EMIT selectedIndexChanged(kept);
    } else {
        select(m_controllers.isEmpty() ? -1 : 0);
    }
}

ViewController *TabBarController::selectedViewController() const
{
    return m_selectedIndex >= 0 && m_selectedIndex < m_controllers.size() ? m_controllers.at(m_selectedIndex).data()
                                                                            : nullptr;
}

void TabBarController::setSelectedIndex(int index)
{
    if (index < 0 || index >= m_controllers.size() || index == m_selectedIndex)
        return;
    select(index);
}

void TabBarController::setSelectedViewController(ViewController *controller)
{
    // A controller that is not among the screens gives -1, which setSelectedIndex ignores.
    setSelectedIndex(int(m_controllers.indexOf(controller)));
}

void TabBarController::select(int index)
{
    // Must be read before m_selectedIndex changes. The begin calls come before the views are
    // swapped and the end calls after, and a screen that stays the same gets neither.
    ViewController *old = selectedViewController();
    ViewController *next = index >= 0 ? m_controllers.value(index).data() : nullptr;
    const bool switching = isAppeared() && old != next;
    if (switching && old)
        old->beginAppearanceTransition(false, false);
    if (switching && next)
        next->beginAppearanceTransition(true, false);
    m_selectedIndex = index;
    if (m_tabBar)
        m_tabBar->setSelectedIndex(index);
    if (old && old != next && old->isViewLoaded())
        old->view()->hide();
    layoutViews();
    if (switching && old)
        old->endAppearanceTransition();
    if (switching && next)
        next->endAppearanceTransition();
    Q_EMIT selectedIndexChanged(index);
}

TabBar *TabBarController::tabBar()
{
    // Called for its effect: loading the view runs loadView, which makes the bar.
    view();
    return m_tabBar;
}

void TabBarController::setTabBarItem(int index, const TabBar::Item &item)
{
    if (index < 0 || index >= m_explicitItems.size())
        return;
    m_explicitItems[index] = item;
    updateItems();
}

void TabBarController::updateItems()
{
    // Nothing is lost before the view loads, as loadView calls this again once the bar exists.
    if (!m_tabBar)
        return;
    QList<TabBar::Item> items;
    for (int i = 0; i < m_controllers.size(); ++i) {
        TabBar::Item item = m_explicitItems.value(i);
        if (item.title.isEmpty() && m_controllers.at(i))
            item.title = m_controllers.at(i)->title();
        items.append(item);
    }
    m_tabBar->setItems(items);
    // Comes after setItems because the bar refuses an index beyond the items it holds.
    m_tabBar->setSelectedIndex(m_selectedIndex);
}

void TabBarController::loadView()
{
    auto *root = new QWidget;
    root->resize(320, 480);
    // Set before layoutViews, which does nothing until the view counts as loaded.
    setView(root);
    m_tabBar = new TabBar(root);
    connect(m_tabBar, &TabBar::itemClicked, this, &TabBarController::setSelectedIndex);
    root->installEventFilter(this);
    updateItems();
    layoutViews();
}

QRect TabBarController::contentRect()
{
    const QRect bounds = view()->rect();
    // A root of 320 by 480 leaves 320 by 431 for the screen, with the bar at 431.
    return bounds.adjusted(0, 0, 0, -TabBar::Height);
}

void TabBarController::layoutViews()
{
    if (!isViewLoaded())
        return;
    QWidget *root = view();
    m_tabBar->setGeometry(0, root->height() - TabBar::Height, root->width(), TabBar::Height);
    if (ViewController *selected = selectedViewController()) {
        QWidget *content = selected->view();
        // setParent hides a widget, so show() below is needed even for a view that was visible
        // before.
        if (content->parentWidget() != root)
            content->setParent(root);
        content->setGeometry(contentRect());
        content->show();
        // Beneath the bar and anything a subclass put over it (a button on the bar).
        content->lower();
    }
}

QList<ViewController *> TabBarController::childViewControllersForAppearance() const
{
    if (ViewController *selected = selectedViewController())
        return {selected};
    return {};
}

bool TabBarController::eventFilter(QObject *watched, QEvent *event)
{
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Resize)
        layoutViews();
    return ViewController::eventFilter(watched, event);
}
