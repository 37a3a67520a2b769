#include "OfflineTileSource.h"

#include <cmath>

#include <QFontMetricsF>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "Foundation/DispatchQueue.h"
#include "WorldOutlines.h"

namespace {

constexpr int kTileSize = 256;

// Sutherland-Hodgman against a square of [low, high] on both axes: the drawing engine then never
// sees the huge coordinates of deep zoom levels.
QPolygonF clippedPolygon(const QPolygonF &polygon, double low, double high)
{
    QPolygonF current = polygon;
    for (int edge = 0; edge < 4 && !current.isEmpty(); ++edge) {
        const auto inside = [&](const QPointF &p) {
            switch (edge) {
            case 0: return p.x() >= low;
            case 1: return p.x() <= high;
            case 2: return p.y() >= low;
            default: return p.y() <= high;
            }
        };
        const auto cross = [&](const QPointF &a, const QPointF &b) {
            const double bound = (edge == 0 || edge == 2) ? low : high;
            const bool vertical = edge < 2;
            const double t = vertical ? (bound - a.x()) / (b.x() - a.x()) : (bound - a.y()) / (b.y() - a.y());
            return a + (b - a) * t;
        };
        QPolygonF output;
        output.reserve(current.size() + 4);
        QPointF previous = current.last();
        bool previousInside = inside(previous);
        for (const QPointF &point : std::as_const(current)) {
            const bool pointInside = inside(point);
            if (pointInside != previousInside)
                output.append(cross(previous, point));
            if (pointInside)
                output.append(point);
            previous = point;
            previousInside = pointInside;
        }
        current = std::move(output);
    }
    return current;
}

// Outcode of a point against the square, for dropping the segments wholly on one side.
int outcode(const QPointF &p, double low, double high)
{
    return (p.x() < low ? 1 : 0) | (p.x() > high ? 2 : 0) | (p.y() < low ? 4 : 0) | (p.y() > high ? 8 : 0);
}

// Points closer than this (in pixels, squared) to the last one kept add nothing to the drawing:
// at the world's zoom levels most of the outlines' points fall away.
constexpr double kThinning = 0.36;

bool closeTo(const QPointF &a, const QPointF &b)
{
    const QPointF d = a - b;
    return d.x() * d.x() + d.y() * d.y() < kThinning;
}

// The parts of a line near the square; segments that cross it are kept whole (short enough at the
// zoom levels where a segment spans a tile).
void addClippedLine(QPainterPath &path, const QList<QPointF> &points, const QTransform &toTile, double low,
                    double high)
{
    bool drawing = false;
    QPointF previous = toTile.map(points.first());
    int previousCode = outcode(previous, low, high);
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF point = toTile.map(points.at(i));
        if (i + 1 < points.size() && closeTo(point, previous))
            continue;
        const int code = outcode(point, low, high);
        if (code & previousCode) {
            drawing = false;
        } else {
            if (!drawing)
                path.moveTo(previous);
            path.lineTo(point);
            drawing = true;
        }
        previous = point;
        previousCode = code;
    }
}

// Edges count: a border along a parallel has no height.
bool overlaps(const QRectF &bounds, double shift, const QRectF &reach)
{
    return bounds.left() + shift <= reach.right() && bounds.right() + shift >= reach.left()
           && bounds.top() <= reach.bottom() && bounds.bottom() >= reach.top();
}

QMutex s_labelsMutex;
QList<OfflineTileSource::PlaceLabel> s_labels;

const QColor kLabelColor(0x3c, 0x3a, 0x36);

// Each place's dot, with its name centred below it, clear of a marker of 38 points standing on the
// place; haloed so it reads over coasts and borders. Every tile draws the names that reach into it,
// so a name across a tile edge meets itself.
void drawPlaceLabels(QPainter &painter, const QList<OfflineTileSource::PlaceLabel> &labels, const QRectF &tileInWorld,
                     double scale, qreal devicePixelRatio, int pixels)
{
    QFont font = painter.font();
    font.setPixelSize(int(std::lround(11 * devicePixelRatio)));
    font.setBold(true);
    const QFontMetricsF metrics(font);
    const double dot = 2.5 * devicePixelRatio;
    const double below = 21 * devicePixelRatio;
    const double halo = 3 * devicePixelRatio;
    const QRectF tile(0, 0, pixels, pixels);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const OfflineTileSource::PlaceLabel &label : labels) {
        const QPointF world = WorldOutlines::project({label.longitude, label.latitude});
        const double width = metrics.horizontalAdvance(label.name);
        for (int copy = -1; copy <= 1; ++copy) {
            const QPointF at((world.x() + copy - tileInWorld.x()) * scale, (world.y() - tileInWorld.y()) * scale);
            const double reachWidth = std::max(width, 2 * dot) + 2 * halo;
            const QRectF reach(at.x() - reachWidth / 2, at.y() - dot - halo, reachWidth,
                               below + metrics.height() + dot + 2 * halo);
            if (!reach.intersects(tile))
                continue;
            painter.setPen(QPen(Qt::white, 1.2 * devicePixelRatio));
            painter.setBrush(kLabelColor);
            painter.drawEllipse(at, dot, dot);
            QPainterPath text;
            text.addText(at + QPointF(-width / 2, below + metrics.ascent()), font, label.name);
            painter.strokePath(text, QPen(QColor(255, 255, 255, 220), halo, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.fillPath(text, kLabelColor);
        }
    }
}

} // namespace

void OfflineTileSource::setPlaceLabels(const QList<PlaceLabel> &labels)
{
    QMutexLocker locker(&s_labelsMutex);
    s_labels = labels;
}

QList<OfflineTileSource::PlaceLabel> OfflineTileSource::placeLabels()
{
    QMutexLocker locker(&s_labelsMutex);
    return s_labels;
}

OfflineTileSource::OfflineTileSource(qreal devicePixelRatio)
    : m_devicePixelRatio(devicePixelRatio > 0 ? devicePixelRatio : 1),
      m_queue(std::make_unique<OperationQueue>(QStringLiteral("OfflineTiles"), 2))
{
}

OfflineTileSource::~OfflineTileSource()
{
    m_queue->cancelAllOperations();
    m_queue->waitUntilAllOperationsAreFinished();
}

void OfflineTileSource::startLoading(const TileKey &key)
{
    const qreal ratio = m_devicePixelRatio;
    m_queue->addOperation([this, key, ratio] {
        const QImage image = drawTile(key, ratio, *outlines(), placeLabels());
        QMetaObject::invokeMethod(this, [this, key, image] { finishLoading(key, image); }, Qt::QueuedConnection);
    });
}

std::shared_ptr<const WorldOutlines> OfflineTileSource::outlines()
{
    QMutexLocker locker(&m_outlinesMutex);
    if (!m_outlines)
        m_outlines = WorldOutlines::held();
    return m_outlines;
}

QImage OfflineTileSource::drawTile(const TileKey &key, qreal devicePixelRatio)
{
    return drawTile(key, devicePixelRatio, WorldOutlines::shared(), placeLabels());
}

QImage OfflineTileSource::drawTile(const TileKey &key, qreal devicePixelRatio, const WorldOutlines &outlines,
                                   const QList<PlaceLabel> &labels)
{
    const int pixels = int(std::lround(kTileSize * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_RGB32);
    image.fill(SeaColor);
    if (key.z < 0 || key.z > 30)
        return image;
    const double tiles = std::ldexp(1.0, key.z);
    const double scale = pixels * tiles; // pixels per world unit
    const QRectF tileInWorld(key.x / tiles, key.y / tiles, 1 / tiles, 1 / tiles);
    // A little beyond the tile so that the antialiased edges of neighbours meet.
    const double margin = 2;
    const QRectF reach = tileInWorld.adjusted(-margin / scale, -margin / scale, margin / scale, margin / scale);
    const double low = -margin, high = pixels + margin;

    QPainterPath land;
    land.setFillRule(Qt::OddEvenFill);
    QPainterPath coast;
    QPainterPath borders;
    for (int copy = -1; copy <= 1; ++copy) {
        // World units of this copy of the world to the tile's pixels.
        const QTransform toTile(scale, 0, 0, scale, (copy - tileInWorld.x()) * scale, -tileInWorld.y() * scale);
        for (const WorldOutlines::Shape &ring : outlines.land(key.z)) {
            if (!overlaps(ring.bounds, copy, reach))
                continue;
            QPolygonF polygon;
            polygon.reserve(ring.points.size());
            for (const QPointF &point : ring.points) {
                const QPointF mapped = toTile.map(point);
                if (polygon.isEmpty() || !closeTo(mapped, polygon.last()))
                    polygon.append(mapped);
            }
            const QPolygonF clipped = clippedPolygon(polygon, low, high);
            if (clipped.size() >= 3)
                land.addPolygon(clipped);
        }
        for (const WorldOutlines::Shape &line : outlines.coasts(key.z)) {
            if (overlaps(line.bounds, copy, reach))
                addClippedLine(coast, line.points, toTile, low, high);
        }
        for (const WorldOutlines::Shape &line : outlines.borders()) {
            if (overlaps(line.bounds, copy, reach))
                addClippedLine(borders, line.points, toTile, low, high);
        }
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(land, LandColor);
    const double lineWidth = devicePixelRatio * (key.z <= 2 ? 0.5 : 0.8);
    painter.strokePath(coast, QPen(CoastColor, lineWidth));
    painter.strokePath(borders, QPen(BorderColor, lineWidth));
    if (key.z >= PlaceLabelZoomLevel)
        drawPlaceLabels(painter, labels, tileInWorld, scale, devicePixelRatio, pixels);
    painter.end();
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}
