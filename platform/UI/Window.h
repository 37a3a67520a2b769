#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "Device.h"
#include "ViewController.h"

class FocusRing;
class StatusBar;

// The screen of the device: a top-level widget of 320 by 480 points for a phone or 768 by 1024 for a
// tablet, turned on its side in landscape; where the screen's free area cannot hold that, the
// largest size of the same shape that fits, the screens following by autoresizing. A 20-point
// status-bar strip runs along the top while the application shows it; the root screen fills the
// rest. The window follows the device's orientation when the top screen allows it, wider than tall
// counts as landscape, and Ctrl+R turns the device.
class Window : public QWidget {
    Q_OBJECT

public:
    explicit Window(QWidget *parent = nullptr);
    ~Window() override;

    // All windows in the order they were made; the first is the application's.
    static QList<Window *> windows();
    static Window *keyWindow();
    void makeKeyAndVisible();
    bool isKeyWindow() const { return keyWindow() == this; }

    ViewController *rootViewController() const { return m_rootViewController; }
    // The old root disappears, the new one appears when the window is visible.
    void setRootViewController(ViewController *controller);
    // The screen on top: the end of the root's chain of presented screens.
    ViewController *topViewController() const;


    StatusBar *statusBar() const { return m_statusBar; }
    // The ring round the control the keyboard is on.
    FocusRing *focusRing() const { return m_focusRing; }
    // A widget with this property true takes the arrow keys itself (a segmented control); with
    // any other control focused the arrows move the screen's list.
    static constexpr const char *kKeepsArrowKeysProperty = "keepsArrowKeys";
    // Below the status-bar strip while it shows, else the whole window.
    QRect contentRect() const;

    // Turns to the device's orientation when the top screen allows it, or away from an orientation
    // the top screen no longer allows; screens call it after a transition.
    void attemptRotationToDeviceOrientation();

    // What Esc and Alt+Left do: the screen on top goes back as its back button or closing item
    // would (a pushed screen pops, a presented one closes). Answers whether anything went back.
    bool goBack();

Q_SIGNALS:
    // A click on the status-bar strip: scroll to the top.
    void statusBarTapped();
    void contentRectChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void deviceOrientationChanged(InterfaceOrientation orientation);
    void applySize();
    void applyStatusBarOrientation();
    void applyStatusBar();
    void layoutRoot();
    QSize availableSize() const;

    QPointer<ViewController> m_rootViewController;
    StatusBar *m_statusBar = nullptr;
    FocusRing *m_focusRing = nullptr;
    bool m_applyingSize = false;
    bool m_forwardingKey = false;
};
