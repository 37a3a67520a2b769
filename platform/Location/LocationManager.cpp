/*
 * Runs position updates from one of three process-wide choices: the desktop's service, a factory's
 * sources, or none. A start stops the run before it, arms the time-out, makes a source and hands
 * it to the backend module, whose callbacks lead to positionUpdated() and report(). Both end the
 * time-out, then call the delegate, and both stay silent while m_updating is false. Failures met
 * during the start itself go through reportLater(), which uses m_start to drop reports of an
 * earlier run. An error does not end the updating: fixes may still follow until
 * stopUpdatingLocation().
 */
#include "LocationManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QMetaObject>

#include "Foundation/DelayedCall.h"
#include "Foundation/PluginModule.h"
#include "PositionBackend.h"

namespace {

constexpr const char *kFixTimeoutCall = "fixTimeout";
const QString kDesktopPlugin = QStringLiteral("geoclue2");
const QString kDesktopService = QStringLiteral("org.freedesktop.GeoClue2");
// A receiver's typical range error in metres; an NMEA fix's accuracy is its dilution times this.
constexpr double kUserEquivalentRangeError = 5.1;
// Below this the satellites are worth asking; above it the network's answer serves.
constexpr double kCoarseAccuracy = 1000;

enum class Backend { Desktop, Factory, None };

struct SourceChoice {
    Backend backend = Backend::Desktop;
    LocationManager::SourceFactory factory;
};

SourceChoice &sourceChoice()
{
    static SourceChoice choice;
    return choice;
}

// Qt Positioning comes with the first position asked for, in a module of its own.
PositionBackend *backend()
{
    return PluginModule::loadOnce<PositionBackend>(LocationManager::kModuleName, "LocationManager: the positioning module");
}

} // namespace

LocationManager::LocationManager(QObject *parent)
    : QObject(parent)
{
}

// A delayed call rather than a timer of its own, so that the time-out follows the program's clock.
void LocationManager::startFixTimeout()
{
    // Drops the pending call first, so one time-out runs at most. Nothing arms it again after a
    // fix, so it bounds only the wait for a start's first fix or error.
    stopFixTimeout();
    // Divided by a double to keep fractions: 1500 ms gives 1.5 s, not 1.
    DelayedCall::perform(this, m_fixTimeoutMs / 1000.0, [this] {
        report({LocationError::kDomain, LocationError::LocationUnknown,
                QStringLiteral("No position could be determined in time")});
    }, QString::fromLatin1(kFixTimeoutCall));
}

void LocationManager::stopFixTimeout()
{
    DelayedCall::cancelPreviousPerformRequests(this, QString::fromLatin1(kFixTimeoutCall));
}

LocationManager::~LocationManager()
{
    stopUpdatingLocation();
}

bool LocationManager::locationServicesEnabled()
{
    switch (sourceChoice().backend) {
    case Backend::Factory:
        return true;
    case Backend::None:
        return false;
    case Backend::Desktop:
        break;
    }
    return desktopServiceAvailable();
}

// Read by the next start; a source already running stays in use until then.
void LocationManager::useSourceFactory(SourceFactory factory)
{
    sourceChoice() = {Backend::Factory, std::move(factory)};
}

void LocationManager::useNoSource()
{
    sourceChoice() = {Backend::None, {}};
}

void LocationManager::useDesktopSource()
{
    sourceChoice() = {};
}

LocationManager::SourceFactory LocationManager::logFileSourceFactory(const QString &path)
{
    // The module is asked for when a start calls the factory, so making the factory loads nothing.
    // Null, from a missing module or an unreadable log, ends as SourceFailed.
    return [path](QObject *parent) -> QObject * {
        PositionBackend *positions = backend();
        return positions ? positions->createLogFileSource(path, kUserEquivalentRangeError, parent) : nullptr;
    };
}

bool LocationManager::desktopServiceAvailable()
{
    PositionBackend *positions = backend();
    if (!positions || !positions->hasSourcePlugin(kDesktopPlugin))
        return false;
    const QDBusConnection bus = QDBusConnection::systemBus();
    QDBusConnectionInterface *names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return false;
    if (names->isServiceRegistered(kDesktopService))
        return true;
    // The bus can start a service on demand, so one that is installed but not running counts as
    // available too.
    const QDBusReply<QStringList> activatable = names->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kDesktopService);
}

QObject *LocationManager::createDesktopSource(QObject *parent)
{
    PositionBackend *positions = backend();
    if (!positions)
        return nullptr;
    // The service asks its agent (and so the person) by the program's desktop entry.
    QString desktopId = QGuiApplication::desktopFileName();
    // Qt falls back to the executable's name when no application name was set.
    if (desktopId.isEmpty())
        desktopId = QCoreApplication::applicationName();
    return positions->createSource(kDesktopPlugin, {{QStringLiteral("desktopId"), desktopId}}, parent);
}

void LocationManager::startUpdatingLocation()
{
    stopUpdatingLocation();
    m_updating = true;
    // Together with the stop above, the count rises by two per start: the first run has number 2,
    // and stopping it makes 3.
    ++m_start;
    startFixTimeout();
    const SourceChoice &choice = sourceChoice();
    if (choice.backend == Backend::None) {
        reportLater({LocationError::kDomain, LocationError::Denied, QStringLiteral("Location services are off")});
        return;
    }
    // An empty factory is treated like one that returns null.
    m_source = choice.backend == Backend::Factory ? (choice.factory ? choice.factory(this) : nullptr)
                                                  : createDesktopSource(this);
    if (!m_source) {
        reportLater({LocationError::kDomain, LocationError::SourceFailed, QStringLiteral("No position source could be made")});
        return;
    }
    PositionBackend *positions = backend();
    // Satellites are asked for at kAccuracyBest (0 < 1000) but not at kAccuracyThreeKilometers
    // (3000).
    const bool started = positions && positions->start(
        m_source, m_desiredAccuracy < kCoarseAccuracy, this,
        [this](const Location &location) { positionUpdated(location); },
        [this](const LocationError &error) { report(error); });
    if (!started) {
        // Deleting the object also clears the QPointer, so a later stop finds no source to stop.
        delete m_source.data();
        reportLater({LocationError::kDomain, LocationError::SourceFailed, QStringLiteral("No position source could be made")});
    }
}

void LocationManager::stopUpdatingLocation()
{
    m_updating = false;
    ++m_start;
    stopFixTimeout();
    if (QObject *source = m_source) {
        // Cleared before the source is touched, so a stop that comes in again from below finds
        // nothing left to do.
        m_source = nullptr;
        source->disconnect(this);
        if (PositionBackend *positions = backend())
            positions->stop(source);
        // It may be the sender of the report that asked for the stop.
        source->deleteLater();
    }
}

void LocationManager::positionUpdated(const Location &location)
{
    if (!m_updating)
        return;
    // Before the delegate, which may stop or restart from inside its call: done afterwards, this
    // would cancel the new run's time-out.
    stopFixTimeout();
    if (m_delegate)
        m_delegate->locationManagerDidUpdateLocation(this, location);
}

void LocationManager::reportLater(const LocationError &error)
{
    // From the event loop, as every answer comes, so the caller can finish its set-up first.
    QMetaObject::invokeMethod(this, [this, error, start = m_start] {
        if (start == m_start)
            report(error);
    }, Qt::QueuedConnection);
}

void LocationManager::report(const LocationError &error)
{
    if (!m_updating)
        return;
    stopFixTimeout();
    if (m_delegate)
        m_delegate->locationManagerDidFail(this, error);
}
