#include "MapProjection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

MapPoint MapProjection::mapPointForCoordinate(const LocationCoordinate &coordinate)
{
    const double latitude = std::clamp(coordinate.latitude, -MaximumLatitude, MaximumLatitude);
    const double phi = latitude * std::numbers::pi / 180;
    const double x = (coordinate.longitude + 180) / 360 * WorldSize;
    const double y = (0.5 - std::log(std::tan(std::numbers::pi / 4 + phi / 2)) / (2 * std::numbers::pi)) * WorldSize;
    return {x, y};
}

LocationCoordinate MapProjection::coordinateForMapPoint(const MapPoint &point)
{
    const double longitude = point.x / WorldSize * 360 - 180;
    const double n = std::numbers::pi * (1 - 2 * point.y / WorldSize);
    const double latitude = std::atan(std::sinh(n)) * 180 / std::numbers::pi;
    return {latitude, longitude};
}

MapRect MapProjection::mapRectForCoordinateRegion(const CoordinateRegion &region)
{
    const double north = region.center.latitude + region.span.latitudeDelta / 2;
    const double south = region.center.latitude - region.span.latitudeDelta / 2;
    const double west = region.center.longitude - region.span.longitudeDelta / 2;
    const double east = region.center.longitude + region.span.longitudeDelta / 2;
    const MapPoint topLeft = mapPointForCoordinate({north, west});
    const MapPoint bottomRight = mapPointForCoordinate({south, east});
    return {topLeft, {bottomRight.x - topLeft.x, bottomRight.y - topLeft.y}};
}

CoordinateRegion MapProjection::coordinateRegionForMapRect(const MapRect &rect)
{
    const double top = std::clamp(rect.minY(), 0.0, WorldSize);
    const double bottom = std::clamp(rect.maxY(), 0.0, WorldSize);
    const LocationCoordinate north = coordinateForMapPoint({rect.minX(), top});
    const LocationCoordinate south = coordinateForMapPoint({rect.maxX(), bottom});
    const LocationCoordinate center = coordinateForMapPoint({rect.midX(), (top + bottom) / 2});
    return {{center.latitude, wrappedLongitude(center.longitude)},
            {north.latitude - south.latitude, south.longitude - north.longitude}};
}

double MapProjection::wrappedLongitude(double longitude)
{
    if (!std::isfinite(longitude))
        return longitude;
    const double wrapped = std::fmod(longitude + 180, 360);
    return (wrapped < 0 ? wrapped + 360 : wrapped) - 180;
}

bool MapProjection::mapRectContainsCoordinate(const MapRect &rect, const LocationCoordinate &coordinate)
{
    const MapPoint point = mapPointForCoordinate(coordinate);
    // The copies of the world the rectangle reaches into.
    const double first = std::floor((rect.minX() - point.x) / WorldSize);
    const double last = std::floor((rect.maxX() - point.x) / WorldSize);
    for (double copy = first; copy <= last + 1; ++copy) {
        if (rect.contains({point.x + copy * WorldSize, point.y}))
            return true;
    }
    return false;
}
