#pragma once

#include <cmath>

// A place on the earth in degrees: latitude north of the equator positive, longitude east of
// Greenwich positive.
struct LocationCoordinate final {
    double latitude = 0;
    double longitude = 0;

    bool isValid() const
    {
        return std::isfinite(latitude) && std::isfinite(longitude) && latitude >= -90 && latitude <= 90
               && longitude >= -180 && longitude <= 180;
    }
    bool operator==(const LocationCoordinate &) const = default;
};
