/*
 * Creates Qt position sources, from a plugin or from a recorded NMEA log, and runs them. A source
 * travels as a plain QObject: start casts it back, connects its signals to the two callbacks and
 * queues the first update, and stop ends the updates.
 */
#include "QtPositionBackend.h"

#include <QFile>
#include <QMetaObject>
#include <QNmeaPositionInfoSource>

#include "PositionReading.h"

bool QtPositionBackend::hasSourcePlugin(const QString &name)
{
    return QGeoPositionInfoSource::availableSources().contains(name);
}

QObject *QtPositionBackend::createSource(const QString &plugin, const QVariantMap &parameters, QObject *parent)
{
    return QGeoPositionInfoSource::createSource(plugin, parameters, parent);
}

QObject *QtPositionBackend::createLogFileSource(const QString &path, double userEquivalentRangeError, QObject *parent)
{
    auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
    // The file is a child of the source, so it lives as long as the source reads from it, and
    // deleting the source on a failed open frees both.
    auto *log = new QFile(path, source);
    if (!log->open(QIODevice::ReadOnly)) {
        delete source;
        return nullptr;
    }
    source->setDevice(log);
    // Lets the source work out a horizontal accuracy from the log's dilution of precision, which
    // PositionReading then passes on.
    source->setUserEquivalentRangeError(userEquivalentRangeError);
    return source;
}

bool QtPositionBackend::start(QObject *object, bool satellites, QObject *context,
                              std::function<void(const Location &)> fixed,
                              std::function<void(const LocationError &)> failed)
{
    auto *source = qobject_cast<QGeoPositionInfoSource *>(object);
    if (!source)
        return false;
    source->setPreferredPositioningMethods(satellites ? QGeoPositionInfoSource::AllPositioningMethods
                                                      : QGeoPositionInfoSource::NonSatellitePositioningMethods);
    // With context as receiver, both connections end when it is destroyed, and the callbacks run
    // in its thread.
    QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, context,
                     [fixed = std::move(fixed)](const QGeoPositionInfo &info) {
                         fixed(PositionReading::locationFromPositionInfo(info));
                     });
    QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, context,
                     [failed = std::move(failed)](QGeoPositionInfoSource::Error error) {
                         if (error != QGeoPositionInfoSource::NoError)
                             failed(PositionReading::errorFromSourceError(error));
                     });
    // Queued, so that updates begin from the event loop of the source's thread and not inside this
    // call.
    QMetaObject::invokeMethod(source, &QGeoPositionInfoSource::startUpdates, Qt::QueuedConnection);
    return true;
}

void QtPositionBackend::stop(QObject *object)
{
    if (auto *source = qobject_cast<QGeoPositionInfoSource *>(object))
        source->stopUpdates();
}
