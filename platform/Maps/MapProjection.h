#pragma once

#include "CoordinateRegion.h"
#include "LocationCoordinate.h"
#include "MapRect.h"

// Web Mercator, the projection of web map tiles: coordinates to map points and back.
class MapProjection final {
public:
    MapProjection() = delete;

    // 2^28: 256-point tiles at zoom level 20 cover the world.
    static constexpr double WorldSize = 268435456.0;
    // Where the square world ends north and south.
    static constexpr double MaximumLatitude = 85.0511287798066;

    // Latitudes beyond ±MaximumLatitude land on the world's edge; longitudes beyond ±180° lie
    // outside the world, on the next copy of it.
    static MapPoint mapPointForCoordinate(const LocationCoordinate &coordinate);
    // Linear in x: a point beyond the world's east or west edge gives a longitude beyond ±180°.
    static LocationCoordinate coordinateForMapPoint(const MapPoint &point);
    // The span's latitudes are cut at the world's edges.
    static MapRect mapRectForCoordinateRegion(const CoordinateRegion &region);
    static CoordinateRegion coordinateRegionForMapRect(const MapRect &rect);

    // Longitude brought into [-180, 180).
    static double wrappedLongitude(double longitude);
    // Whether the rectangle holds the coordinate on any copy of the world it overlaps.
    static bool mapRectContainsCoordinate(const MapRect &rect, const LocationCoordinate &coordinate);
};
