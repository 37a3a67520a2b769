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
//
// Ownership: a screen belongs to whoever made it (its QObject parent), never to the stack that
// shows it or the screen that presents it; popping or dismissing one never deletes it. A one-use
// screen (a details screen made per tap, a viewer per opening) is freed by its maker, for example by
// connecting closed() to deleteLater.
//
// Order of a transition (push, pop, stack replacement, present, dismiss): the stack or the
// presentation is updated first, then viewWillDisappear of the screen that leaves and
// viewDidLoad/viewWillAppear of the one that comes; the end calls viewDidDisappear of the one that
// left, then viewDidAppear of the new one, and the completion come when the transition ends, on a
// later turn of the event loop even without animation. The window then checks its orientation again.
class ViewController : public QObject {
    Q_OBJECT

public:
    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };
    // The platform's values.
    enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2 };
    // A form sheet is a centred panel over the dimmed presenter on a tablet, full screen on a phone.
    enum class ModalPresentationStyle { FullScreen = 0, FormSheet = 2 };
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

    ModalTransitionStyle modalTransitionStyle() const { return m_modalTransitionStyle; }
    void setModalTransitionStyle(ModalTransitionStyle style) { m_modalTransitionStyle = style; }
    ModalPresentationStyle modalPresentationStyle() const { return m_modalPresentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_modalPresentationStyle = style; }
    // Where the style puts a presented view in a host of this size: the whole host, or the form
    // sheet's centred 540 by 620 panel on a tablet (smaller when the host is).
    static QRect presentedRect(ModalPresentationStyle style, const QSize &host);
    // Seconds a presentation or dismissal takes when animated.
    static constexpr double TransitionDuration = 0.3;

    // Shows the screen over the window of this one, in its transition and presentation style.
    // Refused while this screen already presents one or the screen is presented elsewhere.
    void presentViewController(ViewController *controller, bool animated, const Completion &completion = {});
    // Dismisses the screen this one presents, or else the presentation this one belongs to. The
    // completion runs when the transition ends, also when there is nothing to dismiss.
    void dismissViewController(bool animated, const Completion &completion = {});
    ViewController *presentedViewController() const { return m_presented; }
    // A screen is presented over this one or over a container this one stands in (a viewer that
    // the navigation or tab bar controller presents covers every screen of its stack).
    bool isCoveredByPresentedScreen() const;
    // The screen that presented this one or one of its parents.
    ViewController *presentingViewController() const;
    // The screen in front: the last one presented over this screen or over a child it shows (a list
    // in a navigation stack presents its editor itself); this screen when none is.
    ViewController *frontViewController();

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
    // Esc or Alt+Left while this screen is on top: true when the screen went back itself; false
    // lets the window press the back button or the closing item of its navigation bar.
    virtual bool goBackByKey() { return false; }

Q_SIGNALS:
    void titleChanged(const QString &title);
    void toolbarItemsChanged();
    // The screen left its last place: dismissed, or taken off a navigation stack, once the
    // transition ended. Makers of one-use screens free them here.
    void closed();

protected:
    // Makes the root view; without one of its own a plain widget is used.
    virtual void loadView();
    virtual void viewDidLoad();
    // The children that appear and disappear with this screen.
    virtual QList<ViewController *> childViewControllersForAppearance() const { return {}; }

    void setParentViewController(ViewController *parent) { m_parentViewController = parent; }
    bool eventFilter(QObject *watched, QEvent *event) override;
    void nameOwnLists();
    // Lets the window that shows this screen follow the device again when the top screen changed.
    void attemptRotationToDeviceOrientation();
    friend class NavigationController;
    friend class TabBarController;

private:
    QWidget *presentationHost();
    // Where presented screens go in the host: below the window's status-bar strip.
    QRect hostArea() const;
    void placePresentedView();
    void dismissPresented(bool animated, const Completion &completion);
    void startPresentationTransition(QWidget *modal, ModalTransitionStyle style, bool presenting, double duration,
                                     std::function<void()> end);
    void flip(QWidget *host, QWidget *modal, bool presenting, double duration, const std::function<void()> &finish);
    // Ends a presentation transition still running, so that the next one starts from a settled state.
    void finishPresentationTransition();
    void presentedDestroyed();
    bool isShownOrAppearing() const;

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
    QPointer<QWidget> m_dimmingView;
    AppearanceState m_appearanceState = AppearanceState::Disappeared;
    bool m_transitionAnimated = false;
    ModalTransitionStyle m_modalTransitionStyle = ModalTransitionStyle::CoverVertical;
    ModalPresentationStyle m_modalPresentationStyle = ModalPresentationStyle::FullScreen;
    // The end of the running presentation or dismissal; run at most once.
    std::function<void()> m_pendingTransitionEnd;
    quint64 m_transitionSerial = 0;
    QMetaObject::Connection m_modalDestroyedConnection;
    bool m_presentedCoversPresenter = true;
};
