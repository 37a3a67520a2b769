#pragma once

#include <QString>

// Why a LocationManager could not give a position. Errors of the position layer carry kDomain and
// one of the codes; a delegate may also see errors of other domains.
struct LocationError final {
    static inline const QString kDomain = QStringLiteral("LocationErrorDomain");

    enum Code {
        // No position could be determined for now; a later attempt may succeed.
        LocationUnknown = 0,
        // The user or the system refused the program access to the position.
        Denied = 1,
        // The position source failed without naming a reason.
        SourceFailed = 2,
        // A reverse geocoding: the service's answer failed or did not come.
        GeocodeNetwork = 3,
        // A reverse geocoding: the service knows no place there.
        GeocodeFoundNoResult = 8,
        // A reverse geocoding: cancelled, or refused because another one was still running.
        GeocodeCanceled = 10,
    };

    QString domain = kDomain;
    int code = LocationUnknown;
    QString localizedDescription;
};
