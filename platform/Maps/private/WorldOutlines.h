#pragma once

#include <memory>

#include <QList>
#include <QPointF>
#include <QRectF>

#include "TopoJson.h"

// The outlines the offline base map draws, projected once to world units (the Web Mercator world
// is the square 0..1, x east, y south): land in two levels of detail and the borders between
// countries. Outlines that cross ±180° are unwrapped, so they run on past the world's edge
// instead of jumping across it; a drawing must also try them one world to the left and right.
class WorldOutlines final {
public:
    struct Shape {
        QList<QPointF> points;
        QRectF bounds;
    };

    // Decoded from the bundled outlines by the first holder, from any thread, and freed with the
    // last: only the maps use them, megabytes a run need not keep once its maps closed. Empty when
    // they are missing.
    static std::shared_ptr<const WorldOutlines> held();
    // Held for the rest of the run (tests, benches).
    static const WorldOutlines &shared();
    static WorldOutlines fromTopologies(const TopoJson &coarseLand, const TopoJson &detailedLand,
                                        const TopoJson &countries);

    // Closed rings to fill: the coarse land up to zoom level 1, the detailed land from 2.
    const QList<Shape> &land(int zoomLevel) const { return zoomLevel <= 1 ? m_coarseLand : m_detailedLand; }
    // Open lines to stroke: the coasts of the land of that zoom level (without the edges that only
    // close a ring along ±180° or the poles) and the borders.
    const QList<Shape> &coasts(int zoomLevel) const { return zoomLevel <= 1 ? m_coarseCoasts : m_detailedCoasts; }
    const QList<Shape> &borders() const { return m_borders; }
    bool isEmpty() const { return m_coarseLand.isEmpty() && m_detailedLand.isEmpty(); }

    static QPointF project(const QPointF &longitudeLatitude);
    // A ring that steps across ±180° continues beyond it; one that circles a pole (it crosses once)
    // is closed along that pole's edge of the world.
    static QList<QPointF> unwrappedRing(const TopoJson::Line &ring);
    // A line cut where it steps across ±180°.
    static QList<TopoJson::Line> splitAcrossAntimeridian(const TopoJson::Line &line);

private:
    static void addLand(const TopoJson &topology, QList<Shape> &land, QList<Shape> &coasts);
    static Shape shape(const QList<QPointF> &longitudeLatitude);

    QList<Shape> m_coarseLand;
    QList<Shape> m_detailedLand;
    QList<Shape> m_coarseCoasts;
    QList<Shape> m_detailedCoasts;
    QList<Shape> m_borders;
};
