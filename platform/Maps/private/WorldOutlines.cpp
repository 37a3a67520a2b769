/*
 * Turns three bundled topologies into land rings to fill, coasts to stroke and country borders,
 * all in world units. Each land ring goes through unwrappedRing(), and shape() then projects the
 * points and records their bounds; the coasts are cut from the same unwrapped points, while
 * borders are split at ±180° instead. held() does the loading under a mutex and itself keeps only
 * a weak reference, so the callers' shared pointers decide how long the result lives.
 */
#include "WorldOutlines.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include <QFile>
#include <QMutex>

#include "Foundation/FreedMemory.h"
#include "Maps/MapProjection.h"
#include "Services/Logger.h"

// The outlines are compiled into the platform library; nothing else would pull them into a program.
static void initMapResources()
{
    // Q_INIT_RESOURCE does not work inside a namespace, so this function has to stay out of the
    // anonymous one below.
    Q_INIT_RESOURCE(maps);
}

namespace {

LogLevel s_worldOutlinesLog{"WorldOutlines"};

// Half a degree past the world's edge, so that polar land fills the map up to its border.
constexpr double kDrawnLatitude = 85.6;

// A file that does not open and one that does not parse both end as an empty optional, logged with
// the reason; the caller must test it.
std::optional<TopoJson> readTopology(const QString &name)
{
    QFile file(QStringLiteral(":/maps/") + name);
    QString error;
    std::optional<TopoJson> topology;
    if (file.open(QIODevice::ReadOnly))
        topology = TopoJson::fromJson(file.readAll(), &error);
    else
        error = file.errorString();
    if (!topology)
        DDLogError(s_worldOutlinesLog, QStringLiteral("The world outline %1 is unusable: %2").arg(name, error));
    return topology;
}

} // namespace

std::shared_ptr<const WorldOutlines> WorldOutlines::held()
{
    static QMutex mutex;
    static std::weak_ptr<const WorldOutlines> current;
    // Held through the whole load: a second thread arriving meanwhile waits and then gets the same
    // object instead of decoding it again.
    QMutexLocker locker(&mutex);
    if (std::shared_ptr<const WorldOutlines> outlines = current.lock())
        return outlines;
    initMapResources();
    const auto coarse = readTopology(QStringLiteral("land-110m.json"));
    const auto detailed = readTopology(QStringLiteral("land-50m.json"));
    const auto countries = readTopology(QStringLiteral("countries-50m.json"));
    // All three topologies are needed. If one is missing the result is empty but is held like any
    // other, so reading is tried again only after its last holder has let go.
    auto outlines = std::make_shared<const WorldOutlines>(coarse && detailed && countries
                                                              ? fromTopologies(*coarse, *detailed, *countries)
                                                              : WorldOutlines());
    current = outlines;
    // Reading the outlines' text took several times what they keep (a JSON value for every point),
    // and the allocator would otherwise hold that for the rest of the run.
    FreedMemory::returnToSystem();
    return outlines;
}

const WorldOutlines &WorldOutlines::shared()
{
    static const std::shared_ptr<const WorldOutlines> outlines = held();
    return *outlines;
}

WorldOutlines WorldOutlines::fromTopologies(const TopoJson &coarseLand, const TopoJson &detailedLand,
                                            const TopoJson &countries)
{
    WorldOutlines outlines;
    addLand(coarseLand, outlines.m_coarseLand, outlines.m_coarseCoasts);
    addLand(detailedLand, outlines.m_detailedLand, outlines.m_detailedCoasts);
    for (const TopoJson::Line &arc : countries.arcsSharedByTwo(QStringLiteral("countries"))) {
        for (const TopoJson::Line &piece : splitAcrossAntimeridian(arc)) {
            // A cut next to an arc's end leaves a piece of a single point, which has no line to
            // stroke.
            if (piece.size() >= 2)
                outlines.m_borders.append(shape(piece));
        }
    }
    return outlines;
}

void WorldOutlines::addLand(const TopoJson &topology, QList<Shape> &land, QList<Shape> &coasts)
{
    // Edges along ±180° or beyond the drawn latitudes only close a ring; stroked, they would draw
    // lines across the land.
    const auto isClosingEdge = [](const QPointF &a, const QPointF &b) {
        const auto onAntimeridian = [](const QPointF &p) {
            // The points are already unwrapped and may lie beyond ±180, so they are wrapped first;
            // the inner abs makes 180 and -180 the same meridian.
            return std::abs(std::abs(MapProjection::wrappedLongitude(p.x())) - 180) < 0.01;
        };
        // Both ends must qualify. The limit is 85.6 - 0.7 = 84.9, so an edge from 85 to 86 is left
        // out and one from 84 to 86 is stroked.
        return (std::abs(a.y()) >= kDrawnLatitude - 0.7 && std::abs(b.y()) >= kDrawnLatitude - 0.7)
               || (onAntimeridian(a) && onAntimeridian(b));
    };
    for (const TopoJson::Line &ring : topology.rings(QStringLiteral("land"))) {
        const QList<QPointF> unwrapped = unwrappedRing(ring);
        land.append(shape(unwrapped));
        TopoJson::Line coast;
        // Runs to ring.size(), not unwrapped.size(): the two pole points unwrappedRing() may
        // append serve the fill and must not become coast.
        for (qsizetype i = 0; i < ring.size(); ++i) {
            if (i > 0 && isClosingEdge(unwrapped.at(i - 1), unwrapped.at(i))) {
                if (coast.size() >= 2)
                    coasts.append(shape(coast));
                coast.clear();
            }
            // After a closing edge its far point begins the next coast. Several closing edges in a
            // row leave single points, which the size checks drop.
            coast.append(unwrapped.at(i));
        }
        if (coast.size() >= 2)
            coasts.append(shape(coast));
    }
}

WorldOutlines::Shape WorldOutlines::shape(const QList<QPointF> &longitudeLatitude)
{
    Shape result;
    result.points.reserve(longitudeLatitude.size());
    // Starts inverted so that the first point sets all four sides; top takes the smallest y
    // because y grows southwards.
    double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (const QPointF &position : longitudeLatitude) {
        const QPointF point = project(position);
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
        result.points.append(point);
    }
    result.bounds = QRectF(QPointF(left, top), QPointF(right, bottom));
    return result;
}

QPointF WorldOutlines::project(const QPointF &longitudeLatitude)
{
    // Towards ±90° the logarithm below grows without bound. The clamp keeps y finite and puts a
    // pole point just outside the world square: 85.6° north gives about -0.019.
    const double latitude = std::clamp(longitudeLatitude.y(), -kDrawnLatitude, kDrawnLatitude);
    const double phi = latitude * std::numbers::pi / 180;
    // Longitude is not clamped: 190 gives x = 370 / 360, about 1.028, which keeps an unwrapped
    // ring in one piece past the edge.
    return {(longitudeLatitude.x() + 180) / 360,
            0.5 - std::log(std::tan(std::numbers::pi / 4 + phi / 2)) / (2 * std::numbers::pi)};
}

QList<QPointF> WorldOutlines::unwrappedRing(const TopoJson::Line &ring)
{
    QList<QPointF> unwrapped;
    unwrapped.reserve(ring.size() + 2);
    double shift = 0;
    for (qsizetype i = 0; i < ring.size(); ++i) {
        if (i > 0) {
            // The step is taken between the raw longitudes and the shift adds up. From 179 to -179
            // the step is -358, so the shift becomes 360 and the point 181; a later step back to
            // 179 returns the shift to 0.
            const double step = ring.at(i).x() - ring.at(i - 1).x();
            if (step > 180)
                shift -= 360;
            else if (step < -180)
                shift += 360;
        }
        unwrapped.append({ring.at(i).x() + shift, ring.at(i).y()});
    }
    // A ring around a pole ends one world away from where it began: close it along the pole.
    if (!unwrapped.isEmpty() && std::abs(unwrapped.last().x() - unwrapped.first().x()) > 180) {
        double latitudeSum = 0;
        for (const QPointF &point : unwrapped)
            latitudeSum += point.y();
        // The sign of the summed latitudes picks the pole: a ring around Antarctica sums below
        // zero and closes at -90.
        const double pole = latitudeSum < 0 ? -90 : 90;
        const double endX = unwrapped.last().x(), startX = unwrapped.first().x();
        // The end's longitude comes first, so the outline runs straight to the pole, along it and
        // back to the start; in the other order it would cross itself.
        unwrapped.append({endX, pole});
        unwrapped.append({startX, pole});
    }
    return unwrapped;
}

QList<TopoJson::Line> WorldOutlines::splitAcrossAntimeridian(const TopoJson::Line &line)
{
    // Begins with one empty piece so that last() is valid from the first point; an empty line
    // therefore returns one empty piece.
    QList<TopoJson::Line> pieces{TopoJson::Line()};
    for (qsizetype i = 0; i < line.size(); ++i) {
        // The edge that crosses is dropped and no point is added at ±180, so a cut between 179 and
        // -179 leaves a gap of two degrees.
        if (i > 0 && std::abs(line.at(i).x() - line.at(i - 1).x()) > 180)
            pieces.append(TopoJson::Line());
        pieces.last().append(line.at(i));
    }
    return pieces;
}
