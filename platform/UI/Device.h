#pragma once

#include <QObject>
#include <QStringList>

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

// The platform's values, so that numbers kept by the program mean the same.
enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

inline bool isLandscape(InterfaceOrientation orientation)
{
    return orientation == InterfaceOrientation::LandscapeLeft
           || orientation == InterfaceOrientation::LandscapeRight;
}

// The device the program runs on: phone or tablet, how it is held and how the interface is turned.
// The device orientation is where the user holds it (Ctrl+R turns it); the interface orientation is
// where the status bar is, which the window follows when its root screen allows it.
class Device final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Device)

public:
    static Device &currentDevice();

    // From "--idiom tablet|phone" in the arguments, else the setting "DeviceIdiom"; anything
    // unknown is a phone.
    static UserInterfaceIdiom idiomFromArguments(const QStringList &arguments);

    UserInterfaceIdiom userInterfaceIdiom() const { return m_idiom; }
    bool isPad() const { return m_idiom == UserInterfaceIdiom::Pad; }
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom);

    InterfaceOrientation orientation() const { return m_orientation; }
    // Turns the device; reported only while orientation notifications are on.
    void setOrientation(InterfaceOrientation orientation);
    // Portrait turns to landscape right, anything else to portrait.
    void rotate();

    InterfaceOrientation statusBarOrientation() const { return m_statusBarOrientation; }
    void setStatusBarOrientation(InterfaceOrientation orientation);
    bool isStatusBarLandscape() const { return isLandscape(m_statusBarOrientation); }

    // Nested: each begin needs its end.
    void beginGeneratingDeviceOrientationNotifications();
    void endGeneratingDeviceOrientationNotifications();
    bool isGeneratingDeviceOrientationNotifications() const { return m_notificationsOff == 0; }

    // 1 or 2.
    int screenScale() const;

    // Back to a phone held upright with notifications on (tests).
    void reset();

Q_SIGNALS:
    void orientationChanged(InterfaceOrientation orientation);
    void statusBarOrientationChanged(InterfaceOrientation orientation);
    void idiomChanged(UserInterfaceIdiom idiom);

private:
    Device();

    UserInterfaceIdiom m_idiom = UserInterfaceIdiom::Phone;
    InterfaceOrientation m_orientation = InterfaceOrientation::Portrait;
    InterfaceOrientation m_statusBarOrientation = InterfaceOrientation::Portrait;
    int m_notificationsOff = 0;
};
