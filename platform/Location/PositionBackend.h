#pragma once

#include <functional>

#include <QString>
#include <QVariantMap>
#include <QtPlugin>

#include "Location.h"
#include "LocationError.h"

class QObject;

// Qt Positioning as LocationManager reaches it. It lives in a module of its own, loaded by the first
// position asked for, so that a start never maps Qt Positioning. Header only: the module and the
// program each build it, and nothing but these virtual calls crosses between them. Sources are
// passed as QObject: a QGeoPositionInfoSource, of the module or of a factory's making.
class PositionBackend {
public:
    virtual ~PositionBackend() = default;
    // Whether Qt Positioning has a source plugin of that name installed.
    virtual bool hasSourcePlugin(const QString &name) = 0;
    // A source of the named plugin; null when it cannot make one.
    virtual QObject *createSource(const QString &plugin, const QVariantMap &parameters, QObject *parent) = 0;
    // A source replaying an NMEA log at its own pace; null when the log cannot be read.
    virtual QObject *createLogFileSource(const QString &path, double userEquivalentRangeError, QObject *parent) = 0;
    // Brings the source's fixes and failures to the callbacks while `context` lives, and starts it
    // from the event loop. False when the object is no position source.
    virtual bool start(QObject *source, bool satellites, QObject *context, std::function<void(const Location &)> fixed,
                       std::function<void(const LocationError &)> failed) = 0;
    virtual void stop(QObject *source) = 0;
};

#define PositionBackend_iid "net.dederu.PositionBackend/1"
Q_DECLARE_INTERFACE(PositionBackend, PositionBackend_iid)
