#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "Device.h"
#include "ViewController.h"

// The screen of the device: a top-level widget of 320 by 480 points for a phone or 768 by 1024 for a
// tablet, turned on its side in landscape. It hosts a root screen, follows the device's orientation
// when the top screen allows it, and Ctrl+R turns the device.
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

    // The screen size for the idiom and orientation, in points.
    static QSize screenSize(UserInterfaceIdiom idiom, InterfaceOrientation orientation);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void deviceOrientationChanged(InterfaceOrientation orientation);
    void applySize();
    void applyStatusBarOrientation();
    void layoutRoot();

    QPointer<ViewController> m_rootViewController;
    bool m_applyingSize = false;
};
