/*
 * Converts between degrees and points on a flat Mercator world WorldSize wide, with x growing
 * eastwards and y southwards. Regions and rectangles are converted through their corners.
 * Longitudes are not wrapped on the way to points, so a region across the 180th meridian stays one
 * unbroken rectangle; wrapping happens where a centre is returned or a point is looked up.
 */
#include "MapProjection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

MapPoint MapProjection::mapPointForCoordinate(const LocationCoordinate &coordinate)
{
    // The poles lie at infinity in this projection, so latitudes past the limit land on the limit.
    const double latitude = std::clamp(coordinate.latitude, -MaximumLatitude, MaximumLatitude);
    const double phi = latitude * std::numbers::pi / 180;
    // Longitude 185 gives 365/360 of WorldSize, a point on the next copy of the world.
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
    // Rows do not repeat as columns do, so the part above or below the world is cut off.
    const double top = std::clamp(rect.minY(), 0.0, WorldSize);
    const double bottom = std::clamp(rect.maxY(), 0.0, WorldSize);
    const LocationCoordinate north = coordinateForMapPoint({rect.minX(), top});
    const LocationCoordinate south = coordinateForMapPoint({rect.maxX(), bottom});
    // The middle on the map, not of the latitudes: between 0 and 60 degrees it lies near 35.3, not
    // 30.
    const LocationCoordinate center = coordinateForMapPoint({rect.midX(), (top + bottom) / 2});
    return {{center.latitude, wrappedLongitude(center.longitude)},
            {north.latitude - south.latitude, south.longitude - north.longitude}};
}

double MapProjection::wrappedLongitude(double longitude)
{
    if (!std::isfinite(longitude))
        return longitude;
    // fmod keeps the sign, hence the correction below: 190 becomes -170, -190 becomes 170, and 180
    // becomes -180.
    const double wrapped = std::fmod(longitude + 180, 360);
    return (wrapped < 0 ? wrapped + 360 : wrapped) - 180;
}

bool MapProjection::mapRectContainsCoordinate(const MapRect &rect, const LocationCoordinate &coordinate)
{
    // A NaN latitude would slip through the row test below, as every comparison with it is false.
    if (!std::isfinite(coordinate.latitude) || !std::isfinite(coordinate.longitude))
        return false;
    if (!std::isfinite(rect.minX()) || !std::isfinite(rect.maxX()) || rect.maxX() < rect.minX())
        return false;
    // The point on the first copy of the world; a rectangle holds it when it holds one of the
    // point's copies, and a rectangle as wide as the world holds one of them whatever the longitude.
    const MapPoint point = mapPointForCoordinate({coordinate.latitude, wrappedLongitude(coordinate.longitude)});
    if (point.y < rect.minY() || point.y > rect.maxY())
        return false;
    if (rect.maxX() - rect.minX() >= WorldSize)
        return true;
    // The first copy at or east of the left edge. In worlds, a point at 0.1 and a rectangle from
    // 0.9 to 1.2 give 0.1 + ceil(0.8) = 1.1, which is inside.
    const double east = point.x + std::ceil((rect.minX() - point.x) / WorldSize) * WorldSize;
    return east <= rect.maxX();
}
