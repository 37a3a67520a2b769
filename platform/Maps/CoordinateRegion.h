#pragma once

#include <cmath>

#include "LocationCoordinate.h"

// The extent of a region in degrees, south to north and west to east.
struct CoordinateSpan final {
    double latitudeDelta = 0;
    double longitudeDelta = 0;
    bool operator==(const CoordinateSpan &) const = default;
};

// A region of the map: its centre and its extent around it.
struct CoordinateRegion final {
    LocationCoordinate center;
    CoordinateSpan span;

    // A centre the map can show and a span of finite, non-negative degrees.
    bool isValid() const
    {
        return center.isValid() && std::isfinite(span.latitudeDelta) && std::isfinite(span.longitudeDelta)
               && span.latitudeDelta >= 0 && span.longitudeDelta >= 0;
    }
    bool operator==(const CoordinateRegion &) const = default;
};
