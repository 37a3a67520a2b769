/*
 * Holds the state of the one simulated device and tells listeners when it changes. The idiom is
 * settled on first use, from the arguments or the settings, and the setters signal only real
 * changes. How the device is held and how the status bar lies are separate values, and setting one
 * does not touch the other.
 */
#include "Device.h"

#include <QCoreApplication>

#include "DeviceFrame.h"
#include "Foundation/Bundle.h"
#include "Foundation/UserDefaults.h"

Device::Device()
{
    // Without an application object there are no arguments to read, so a first use that early
    // takes the idiom from the settings.
    const QStringList arguments = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    m_idiom = idiomFromArguments(arguments);
}

Device &Device::currentDevice()
{
    static Device device;
    return device;
}

UserInterfaceIdiom Device::idiomFromArguments(const QStringList &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--idiom") && i + 1 < arguments.size())
            return DeviceFrame::idiomFromName(arguments.at(i + 1));
        // The prefix is 8 characters long, so "--idiom=tablet" yields "tablet". The first match
        // wins, and a final "--idiom" without a value is passed over.
        if (argument.startsWith(QLatin1String("--idiom=")))
            return DeviceFrame::idiomFromName(argument.mid(8));
    }
    return DeviceFrame::idiomFromName(UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("DeviceIdiom")));
}

void Device::setUserInterfaceIdiom(UserInterfaceIdiom idiom)
{
    if (idiom == m_idiom)
        return;
    m_idiom = idiom;
    Q_EMIT idiomChanged(idiom);
}

void Device::setOrientation(InterfaceOrientation orientation)
{
    if (orientation == m_orientation)
        return;
    // Stored even while notifications are off; turning them on later does not report the missed
    // change.
    m_orientation = orientation;
    if (isGeneratingDeviceOrientationNotifications())
        Q_EMIT orientationChanged(orientation);
}

void Device::rotate()
{
    setOrientation(m_orientation == InterfaceOrientation::Portrait ? InterfaceOrientation::LandscapeRight
                                                                   : InterfaceOrientation::Portrait);
}

void Device::setStatusBarOrientation(InterfaceOrientation orientation)
{
    if (orientation == m_statusBarOrientation)
        return;
    m_statusBarOrientation = orientation;
    Q_EMIT statusBarOrientationChanged(orientation);
}

void Device::beginGeneratingDeviceOrientationNotifications()
{
    // The counter holds the ends not yet matched: after two ends it takes two begins to get
    // reports again, and a begin at 0 changes nothing.
    if (m_notificationsOff > 0)
        --m_notificationsOff;
}

void Device::endGeneratingDeviceOrientationNotifications()
{
    ++m_notificationsOff;
}

int Device::screenScale() const
{
    return Bundle::screenScale();
}

void Device::reset()
{
    // Cleared first, so that listeners hear of the turn back to portrait below.
    m_notificationsOff = 0;
    setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    setOrientation(InterfaceOrientation::Portrait);
    setStatusBarOrientation(InterfaceOrientation::Portrait);
}
