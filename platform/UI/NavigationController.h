#pragma once

#include <functional>

#include <QList>
#include <QPointer>

#include "NavigationBar.h"
#include "Toolbar.h"
#include "ViewController.h"

// A stack of screens under a navigation bar, with a toolbar showing the top screen's items. The
// stack never owns its screens (see ViewController): a popped screen stays its maker's and gets
// closed() once the transition ended. A translucent bar lies over the content instead of
// shrinking it.
class NavigationController : public ViewController {
    Q_OBJECT

public:
    explicit NavigationController(ViewController *rootViewController = nullptr, QObject *parent = nullptr);
    ~NavigationController() override;

    // Seconds a push or pop takes when animated.
    static constexpr double TransitionDuration = 0.35;

    QList<ViewController *> viewControllers() const;
    void setViewControllers(const QList<ViewController *> &controllers, bool animated = false);
    ViewController *topViewController() const;
    // The screen the top screen presents, else the top screen.
    ViewController *visibleViewController() const;

    void pushViewController(ViewController *controller, bool animated);
    // Null when only the root is left.
    ViewController *popViewController(bool animated);
    QList<ViewController *> popToRootViewController(bool animated);
    QList<ViewController *> popToViewController(ViewController *controller, bool animated);

    NavigationBar *navigationBar() const { return m_navigationBar; }
    // Replaces the bar with one of a subclass (a styled look); takes it.
    void setNavigationBar(NavigationBar *bar);
    bool isNavigationBarHidden() const { return m_navigationBarHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    Toolbar *toolbar() const { return m_toolbar; }
    // Replaces the toolbar; takes it.
    void setToolbar(Toolbar *toolbar);
    bool isToolbarHidden() const { return m_toolbarHidden; }
    void setToolbarHidden(bool hidden, bool animated = false);

    // Asks the top screen.
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

    // Where the top screen's view goes: below the bar and above the toolbar unless they are
    // translucent.
    QRect contentRect() const;

protected:
    void loadView() override;
    QList<ViewController *> childViewControllersForAppearance() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void replaceStack(const QList<ViewController *> &controllers, bool animated);
    void release(ViewController *controller);
    // Ends a push or pop still running, so that the next one starts from a settled stack.
    void finishTransition();
    // Shows the top screen's view; the one leaving stays visible until its transition ends.
    void showTop(ViewController *leaving);
    void updateBars();
    void layoutViews();
    bool isToolbarShown() const;
    void barsChanged();

    QList<QPointer<ViewController>> m_stack;
    QPointer<NavigationBar> m_navigationBar;
    QPointer<Toolbar> m_toolbar;
    QPointer<ViewController> m_toolbarSource;
    bool m_navigationBarHidden = false;
    bool m_toolbarHidden = true;
    std::function<void()> m_pendingTransitionEnd;
    quint64 m_transitionSerial = 0;
};
