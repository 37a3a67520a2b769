#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include "Device.h"

class BarButtonItem;
class NavigationController;
class NavigationItem;
class QWidget;

// One screen: a root view made on first use, the screen's navigation item and toolbar items, its
// place among containers and the screens it presents. Containers and presentation drive the
// appearance calls through beginAppearanceTransition/endAppearanceTransition, which also reach the
// children a container shows.
class ViewController : public QObject {
    Q_OBJECT

public:
    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };
    using Completion = std::function<void()>;

    explicit ViewController(QObject *parent = nullptr);
    ~ViewController() override;

    // Loads the view on first use: loadView, then viewDidLoad.
    QWidget *view();
    bool isViewLoaded() const { return !m_view.isNull(); }
    // Takes the view; the one before is deleted.
    void setView(QWidget *view);

    QString title() const { return m_title; }
    // Also the navigation item's title.
    void setTitle(const QString &title);
    NavigationItem *navigationItem();

    QList<BarButtonItem *> toolbarItems() const;
    // Items without a parent become the screen's.
    void setToolbarItems(const QList<BarButtonItem *> &items, bool animated = false);
    // What a popover showing the screen makes room for; invalid: the popover's own choice.
    QSize contentSizeForViewInPopover() const { return m_contentSizeForViewInPopover; }
    void setContentSizeForViewInPopover(const QSize &size) { m_contentSizeForViewInPopover = size; }
    bool hidesBottomBarWhenPushed() const { return m_hidesBottomBarWhenPushed; }
    void setHidesBottomBarWhenPushed(bool hides) { m_hidesBottomBarWhenPushed = hides; }

    ViewController *parentViewController() const { return m_parentViewController; }
    // The nearest navigation controller among the screen and its parents.
    NavigationController *navigationController() const;

    // Shows the screen over the whole window of this one. A screen without a QObject parent becomes
    // this one's and is deleted once dismissed. Animation is immediate; the completion runs at once.
    void presentViewController(ViewController *controller, bool animated, const Completion &completion = {});
    // Dismisses the screen this one presents, or else the presentation this one belongs to.
    void dismissViewController(bool animated, const Completion &completion = {});
    ViewController *presentedViewController() const { return m_presented; }
    // The screen that presented this one or one of its parents.
    ViewController *presentingViewController() const;

    AppearanceState appearanceState() const { return m_appearanceState; }
    bool isAppeared() const { return m_appearanceState == AppearanceState::Appeared; }
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // Portrait only on a phone, every orientation on a tablet.
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const;
    // Sent to the screen, the children it shows and the screen it presents when the window turns.
    void dispatchRotation(InterfaceOrientation orientation, double duration);

    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration);

Q_SIGNALS:
    void titleChanged(const QString &title);
    void toolbarItemsChanged();

protected:
    // Makes the root view; without one of its own a plain widget is used.
    virtual void loadView();
    virtual void viewDidLoad();
    // The children that appear and disappear with this screen.
    virtual QList<ViewController *> childViewControllersForAppearance() const { return {}; }

    void setParentViewController(ViewController *parent) { m_parentViewController = parent; }
    bool eventFilter(QObject *watched, QEvent *event) override;
    friend class NavigationController;
    friend class TabBarController;

private:
    QWidget *presentationHost();
    void placePresentedView();
    void dismissPresented(bool animated);


    QPointer<QWidget> m_view;
    QString m_title;
    NavigationItem *m_navigationItem = nullptr;
    QList<QPointer<BarButtonItem>> m_toolbarItems;
    bool m_hidesBottomBarWhenPushed = false;
    QSize m_contentSizeForViewInPopover;
    QPointer<ViewController> m_parentViewController;
    QPointer<ViewController> m_presented;
    QPointer<ViewController> m_presenting;
    QPointer<QWidget> m_presentationHost;
    AppearanceState m_appearanceState = AppearanceState::Disappeared;
    bool m_transitionAnimated = false;
};
