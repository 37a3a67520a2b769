/*
 * Declares the plugin class that offers Qt Positioning through the PositionBackend interface. It
 * has no fields of its own: an object from either create call is what the caller later hands to
 * start and stop.
 */
#pragma once

#include <QObject>

#include "Location/PositionBackend.h"

// The module's entry, on Qt Positioning.
class QtPositionBackend final : public QObject, public PositionBackend {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PositionBackend_iid)
    Q_INTERFACES(PositionBackend)

public:
    bool hasSourcePlugin(const QString &name) override;
    QObject *createSource(const QString &plugin, const QVariantMap &parameters, QObject *parent) override;
    QObject *createLogFileSource(const QString &path, double userEquivalentRangeError, QObject *parent) override;
    bool start(QObject *source, bool satellites, QObject *context, std::function<void(const Location &)> fixed,
               std::function<void(const LocationError &)> failed) override;
    void stop(QObject *source) override;
};
