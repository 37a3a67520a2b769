/*
 * Turns a Qt position fix into a Location and a Qt source error into a LocationError. Both
 * functions are static and keep no state, so the signal handlers in QtPositionBackend can call
 * them on each signal.
 */
#pragma once

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>

#include "Location/Location.h"
#include "Location/LocationError.h"

// The platform's reading of a Qt fix and error; only what links Qt Positioning includes it.
class PositionReading final {
public:
    PositionReading() = delete;

    static Location locationFromPositionInfo(const QGeoPositionInfo &info)
    {
        Location location;
        const QGeoCoordinate coordinate = info.coordinate();
        location.timestamp = info.timestamp();
        // Without a valid coordinate only the timestamp is filled in; latitude, longitude and
        // accuracy keep the defaults of Location.
        if (!coordinate.isValid())
            return location;
        location.latitude = coordinate.latitude();
        location.longitude = coordinate.longitude();
        if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)) {
            const qreal accuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
            // A negative accuracy is dropped, and so is NaN, since it fails the comparison too.
            if (accuracy >= 0)
                location.horizontalAccuracy = accuracy;
        }
        return location;
    }

    static LocationError errorFromSourceError(QGeoPositionInfoSource::Error error)
    {
        switch (error) {
        case QGeoPositionInfoSource::AccessError:
            return {LocationError::kDomain, LocationError::Denied, QStringLiteral("Access to the position was refused")};
        case QGeoPositionInfoSource::ClosedError:
            return {LocationError::kDomain, LocationError::Denied, QStringLiteral("The location service was switched off")};
        case QGeoPositionInfoSource::UpdateTimeoutError:
            return {LocationError::kDomain, LocationError::LocationUnknown,
                    QStringLiteral("No position could be determined in time")};
        // NoError would also end here as SourceFailed, so the caller has to filter it out first,
        // as QtPositionBackend::start does.
        default:
            return {LocationError::kDomain, LocationError::SourceFailed, QStringLiteral("The position source failed")};
        }
    }
};
