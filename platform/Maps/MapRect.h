#pragma once

// Positions on the flat (Web Mercator) map, in map points: the whole world is
// MapProjection::WorldSize points square, x growing east from 180° W, y growing south from the
// northern edge.
struct MapPoint final {
    double x = 0;
    double y = 0;
    bool operator==(const MapPoint &) const = default;
};

struct MapSize final {
    double width = 0;
    double height = 0;
    bool operator==(const MapSize &) const = default;
};

struct MapRect final {
    MapPoint origin;
    MapSize size;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    // Edges included.
    bool contains(const MapPoint &point) const
    {
        return point.x >= minX() && point.x <= maxX() && point.y >= minY() && point.y <= maxY();
    }
    bool operator==(const MapRect &) const = default;
};
