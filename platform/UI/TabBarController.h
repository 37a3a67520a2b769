#pragma once

#include <QList>
#include <QPointer>

#include "TabBar.h"
#include "ViewController.h"

// Screens side by side under a tab bar: the selected one shows above the bar, the others wait with
// their views kept. The controller never owns or deletes its screens; whoever made them does. Each
// tab's title follows its screen's title unless setTabBarItem gave one.
class TabBarController : public ViewController {
    Q_OBJECT
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)

public:
    explicit TabBarController(QObject *parent = nullptr);
    ~TabBarController() override;

    QList<ViewController *> viewControllers() const;
    // Keeps the selected screen when it stays among them, else selects the first.
    void setViewControllers(const QList<ViewController *> &controllers, bool animated = false);

    // -1 without screens; an index outside the screens is ignored.
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    ViewController *selectedViewController() const;
    void setSelectedViewController(ViewController *controller);

    TabBar *tabBar();
    void setTabBarItem(int index, const TabBar::Item &item);

    // Where the selected screen's view goes.
    QRect contentRect();

Q_SIGNALS:
    void selectedIndexChanged(int index);

protected:
    void loadView() override;
    QList<ViewController *> childViewControllersForAppearance() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void select(int index);
    void updateItems();
    void layoutViews();

    QList<QPointer<ViewController>> m_controllers;
    QList<TabBar::Item> m_explicitItems;
    int m_selectedIndex = -1;
    QPointer<TabBar> m_tabBar;
};
