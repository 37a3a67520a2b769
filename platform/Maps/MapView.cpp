/*
 * Shows a draggable, zoomable web map in a Qt widget, with annotation views and a callout on top.
 * The camera is a centre in map points and a zoom level; applyCamera brings both within their
 * limits, then lays out annotations, picks the wanted tiles and asks for a repaint. Tiles come
 * from a source that answers through a signal: pumpTiles starts loads, tileLoaded frees their
 * places, and paintEvent draws what the source holds by then. Moves run between beginChange and
 * endChange, which tell the delegate, and a generation counter turns callbacks of a replaced
 * animation into no-ops.
 */
#include "MapView.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QPainter>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "Annotation.h"
#include "AnnotationView.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/TextKey.h"
#include "MapProjection.h"
#include "PinAnnotationView.h"
#include "Services/Logger.h"
#include "UI/Animator.h"
#include "UI/PanGestureRecognizer.h"
#include "UI/PinchGestureRecognizer.h"
#include "UI/TapGestureRecognizer.h"
#include "UserLocation.h"
#include "private/CalloutView.h"
#include "private/MapGestures.h"
#include "private/OfflineTileSource.h"
#include "private/RemoteTileSource.h"
#include "private/TileDiskCache.h"
#include "private/TileKey.h"
#include "private/TileSource.h"

namespace {

LogLevel s_mapViewLog{"MapView"};

// Names the delayed call that ends a run of wheel steps, so it can be cancelled without touching
// other delayed calls of the map.
const QString kWheelRest = QStringLiteral("MapViewWheelRest");
const QColor kGridBackground(0xe9, 0xe6, 0xdf);
const QColor kGridLine(0xd6, 0xd2, 0xc8);
constexpr double kWorld = MapProjection::WorldSize;
// Annotation views are made a little before their point comes into view.
constexpr double kViewMargin = 48;
// Counted per reuse identifier, not over the whole map; recycle deletes views beyond it.
constexpr int kMaximumReusableViews = 64;

QImage userLocationDot()
{
    QImage image(22, 22, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2f, 0x80, 0xed, 50));
    painter.drawEllipse(QRectF(0, 0, 22, 22));
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(0x2f, 0x80, 0xed));
    painter.drawEllipse(QRectF(5, 5, 12, 12));
    return image;
}

} // namespace

MapView::MapView(const QString &tileURLTemplate, QWidget *parent)
    : QWidget(parent), m_userLocation(std::make_shared<UserLocation>())
{
    m_gestures = std::make_unique<MapGestures>(*this);
    // Qt no longer clears the background, so paintEvent has to cover the whole widget, including
    // the strips north and south of the world.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::WheelFocus);
    setAccessibleName(Bundle::localizedString("AccessibilityMap"_tk));
    m_center = {kWorld / 2, kWorld / 2};
    // Made before the callout, so the callout is the later sibling and stacks above the annotation
    // views.
    m_annotationLayer = new QWidget(this);
    m_annotationLayer->setGeometry(rect());
    m_callout = new CalloutView(this);

    m_pan = new PanGestureRecognizer(this, [this](GestureRecognizer *r) { m_gestures->handlePan(r); }, this);
    m_pinch = new PinchGestureRecognizer(this, [this](GestureRecognizer *r) { m_gestures->handlePinch(r); }, this);
    m_tap = new TapGestureRecognizer(this, [this](GestureRecognizer *r) { m_gestures->handleTap(r); }, this);
    m_doubleTap = new TapGestureRecognizer(this, [this](GestureRecognizer *r) { m_gestures->handleDoubleTap(r); }, this);
    m_doubleTap->setNumberOfTapsRequired(2);
    for (GestureRecognizer *recognizer : std::initializer_list<GestureRecognizer *>{m_pan, m_pinch, m_tap, m_doubleTap}) {
        recognizer->setDelegate(this);
        recognizer->addToView(this);
    }
    setSource(tileURLTemplate);
}

MapView::~MapView()
{
    // Cleared first: stopLoadingTiles below would otherwise report to the delegate from a
    // half-destroyed map.
    m_delegate = nullptr;
    DelayedCall::cancelPreviousPerformRequests(this);
    stopLoadingTiles();
}

// ---- tiles and their source

bool MapView::isUsableTileURLTemplate(const QString &tileURLTemplate)
{
    return RemoteTileSource::isUsableTemplate(tileURLTemplate);
}

void MapView::setTileCacheLimit(qint64 bytes)
{
    TileDiskCache::setLimit(bytes);
}

qint64 MapView::tileCacheLimit()
{
    return TileDiskCache::limit();
}

bool MapView::showsOfflineMap() const
{
    return !m_source->usesNetwork();
}

void MapView::setOfflineMapPlaceLabels(const QList<PlaceLabel> &labels)
{
    QList<OfflineTileSource::PlaceLabel> names;
    for (const PlaceLabel &label : labels)
        names.append({label.name, label.coordinate.latitude, label.coordinate.longitude});
    OfflineTileSource::setPlaceLabels(names);
}

double MapView::maximumRegionZoomLevel() const
{
    const std::optional<int> detailed = m_source->detailedZoomLevel();
    // A source without a detailed level leaves only the general maximum. The outer max lets a very
    // wide view win: if the view needs level 3 to be filled and the source is detailed to 2, the
    // answer is 3.
    return std::max(minimumZoomLevel(), detailed ? std::min<double>(*detailed, MaximumZoomLevel) : MaximumZoomLevel);
}

void MapView::setTileURLTemplate(const QString &tileURLTemplate)
{
    if (tileURLTemplate == m_tileURLTemplate)
        return;
    setSource(tileURLTemplate);
    updateWantedTiles();
    update();
}

void MapView::setSource(const QString &tileURLTemplate)
{
    // Kept as given, even when it turns out unusable, so that setting the same text again is a
    // no-op in setTileURLTemplate.
    m_tileURLTemplate = tileURLTemplate;
    QString usable = tileURLTemplate.trimmed();
    if (!usable.isEmpty() && !isUsableTileURLTemplate(usable)) {
        DDLogWarn(s_mapViewLog, QStringLiteral("The tile address \"%1\" needs http or https and {z}, {x} and {y}; "
                                             "the offline map shows instead")
                                  .arg(usable));
        usable.clear();
    }
    // Loads of the old source no longer count.
    stopLoadingTiles();
    // stopLoadingTiles has to come before this, while m_source is still the source that holds the
    // awaited keys. Cutting the signal keeps late answers of the old source out of tileLoaded,
    // where their keys could match tiles of the new one.
    if (m_source)
        disconnect(m_source.get(), nullptr, this, nullptr);
    m_wanted.clear();
    m_source = TileSource::forTemplate(usable, std::max<qreal>(1, devicePixelRatioF()));
    connect(m_source.get(), &TileSource::tileLoaded, this, &MapView::tileLoaded);
}

int MapView::tileLevel() const
{
    // The nearest whole level, so tiles are drawn slightly enlarged or reduced: zoom 14.4 uses
    // level 14, 14.6 uses 15. Past the source's last level its tiles are simply enlarged further.
    return std::clamp(int(std::lround(m_zoom)), 0, m_source->maximumZoomLevel());
}

void MapView::updateWantedTiles()
{
    // Rebuilt from nothing on each call, so tiles that scrolled out of view before their load
    // began are dropped. Loads already under way stay in m_awaiting and keep their places.
    m_wanted.clear();
    if (width() <= 0 || height() <= 0)
        return;
    const int z = tileLevel();
    const int tiles = 1 << z;
    const double tileSpan = kWorld / tiles;
    const MapRect visible = visibleMapRect();
    const int firstX = int(std::floor(visible.minX() / tileSpan)), lastX = int(std::floor(visible.maxX() / tileSpan));
    // Rows stop at the world's edges, while columns run on past them because the world repeats
    // east and west.
    const int firstY = std::max(0, int(std::floor(visible.minY() / tileSpan)));
    const int lastY = std::min(tiles - 1, int(std::floor(visible.maxY() / tileSpan)));
    QList<std::pair<double, TileKey>> keys;
    QSet<TileKey> seen;
    for (int y = firstY; y <= lastY; ++y) {
        for (int x = firstX; x <= lastX; ++x) {
            // The remainder of a negative number is negative in C++, hence the second step: with 4
            // tiles around, column -1 gives -1, then 3, the easternmost tile.
            const TileKey key{z, ((x % tiles) + tiles) % tiles, y};
            // One tile can appear in two columns, for instance at both sides of a view as wide as
            // the world, but it is wanted only once.
            if (seen.contains(key) || !m_source->tile(key).isNull())
                continue;
            seen.insert(key);
            // Squared distance from the camera's centre to the tile's centre; it sorts the same as
            // the distance itself, and the middle of the view loads first.
            const double dx = (x + 0.5) * tileSpan - m_center.x, dy = (y + 0.5) * tileSpan - m_center.y;
            keys.append({dx * dx + dy * dy, key});
        }
    }
    std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &entry : std::as_const(keys))
        m_wanted.append(entry.second);
    pumpTiles();
}

void MapView::stopLoadingTiles()
{
    // No source exists yet when the constructor calls this through setSource.
    if (m_source) {
        for (const TileKey &key : std::as_const(m_awaiting))
            m_source->release(key);
    }
    m_awaiting.clear();
    if (!m_loadingReported)
        return;
    // A run announced by mapViewWillStartLoadingMap is closed here as finished, although its loads
    // were dropped. The flag falls before the call, so a delegate that comes back into the map
    // finds the run already over.
    m_loadingReported = false;
    if (delegate())
        delegate()->mapViewDidFinishLoadingMap(this);
}

void MapView::pumpTiles()
{
    // Fills the free places up to the source's limit, in the order of m_wanted. It runs when the
    // wanted list changes and again when an awaited load ends, which keeps the queue moving.
    const int limit = m_source->maximumConcurrentLoads();
    for (const TileKey &key : std::as_const(m_wanted)) {
        // A map nobody sees fetches nothing; it asks again when shown.
        if (m_awaiting.size() >= limit || !isVisible())
            break;
        // Failed tiles stay in m_wanted; skipping the recent failures keeps one bad tile from
        // being asked for again and again in a tight loop.
        if (m_awaiting.contains(key) || !m_source->tile(key).isNull() || m_source->hasFailedRecently(key))
            continue;
        // Entered before load is called, because tileLoaded counts an answer as this map's own
        // only if the key is already here.
        m_awaiting.insert(key);
        m_source->load(key);
    }
    // Sources that do not use the network are not reported to the delegate.
    if (!m_source->usesNetwork())
        return;
    // A run lasts from the first awaited tile until none is awaited, however many tiles pass in
    // between. A single failure during the run makes its end a failure.
    if (!m_awaiting.isEmpty() && !m_loadingReported) {
        m_loadingReported = true;
        m_loadFailed = false;
        if (delegate())
            delegate()->mapViewWillStartLoadingMap(this);
    } else if (m_awaiting.isEmpty() && m_loadingReported) {
        m_loadingReported = false;
        if (!delegate())
            return;
        if (m_loadFailed)
            delegate()->mapViewDidFailLoadingMap(this, QStringLiteral("Some map tiles could not be loaded"));
        else
            delegate()->mapViewDidFinishLoadingMap(this);
    }
}

void MapView::tileLoaded(const TileKey &key, bool loaded)
{
    // False for a key this map did not ask for or has since given up. Such an answer may still
    // bring a picture worth painting, but it frees no place and does not count as a failure of the
    // run.
    const bool mine = m_awaiting.remove(key);
    if (mine && !loaded)
        m_loadFailed = true;
    if (loaded)
        m_wanted.removeOne(key);
    if (mine || m_wanted.contains(key) || loaded)
        update();
    // Comes after m_loadFailed is set, since pumpTiles may end the run right here and reads that
    // flag.
    if (mine)
        pumpTiles();
}

void MapView::drawTile(QPainter &painter, const TileKey &key, const QRect &rect) const
{
    const QImage image = m_source->tile(key);
    if (!image.isNull()) {
        painter.drawImage(rect, image);
        return;
    }
    // A tile of a level above, enlarged, until this one comes.
    for (int up = 1; up <= 4 && key.z - up >= 0; ++up) {
        // Each level up halves the column and row: tile 13, 6 two levels up lies in tile 3, 1.
        const TileKey ancestor{key.z - up, key.x >> up, key.y >> up};
        const QImage coarse = m_source->tile(ancestor);
        if (coarse.isNull())
            continue;
        // The low bits of the key tell which part of the ancestor to cut out. With a 256-pixel
        // image two levels up, part is 64 and mask is 3; for tile 13, 6 the cut starts at (13 & 3)
        // * 64 = 64 and (6 & 3) * 64 = 128.
        const double part = double(coarse.width()) / (1 << up);
        const int mask = (1 << up) - 1;
        painter.drawImage(QRectF(rect), coarse, QRectF((key.x & mask) * part, (key.y & mask) * part, part, part));
        return;
    }
    painter.fillRect(rect, kGridBackground);
    painter.setPen(QPen(kGridLine, 1));
    const double step = rect.width() / 8.0;
    for (int i = 0; i < 8; ++i) {
        const int x = rect.left() + int(std::lround(i * step));
        const int y = rect.top() + int(std::lround(i * step));
        painter.drawLine(x, rect.top(), x, rect.bottom());
        painter.drawLine(rect.left(), y, rect.right(), y);
    }
}

void MapView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // At a whole zoom level tiles need no scaling by zoom, so smoothing is left off. When the
    // source's last level is below the zoom, the difference is large and smoothing is on.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(m_zoom - tileLevel()) > 1e-6);
    const int z = tileLevel();
    const int tiles = 1 << z;
    const double tileSpan = kWorld / tiles;
    const double perPoint = mapPointsPerPoint();
    const MapRect visible = visibleMapRect();
    const int firstX = int(std::floor(visible.minX() / tileSpan)), lastX = int(std::floor(visible.maxX() / tileSpan));
    // Unlike in updateWantedTiles, rows are not cut at the world's edges: those outside must be
    // painted too, as nothing else clears them.
    const int firstY = int(std::floor(visible.minY() / tileSpan)), lastY = int(std::floor(visible.maxY() / tileSpan));
    // Edges rounded the same way for neighbours, so no seams open between tiles.
    const auto edgeX = [&](int x) { return int(std::lround((x * tileSpan - visible.minX()) / perPoint)); };
    const auto edgeY = [&](int y) { return int(std::lround((y * tileSpan - visible.minY()) / perPoint)); };
    for (int y = firstY; y <= lastY; ++y) {
        for (int x = firstX; x <= lastX; ++x) {
            // A QRect built from two corners includes both, so the far corner stops one pixel
            // short of where the next tile begins.
            const QRect rect(QPoint(edgeX(x), edgeY(y)), QPoint(edgeX(x + 1) - 1, edgeY(y + 1) - 1));
            // Level -1 has no level above it, so the ancestor search in drawTile ends at once and
            // the empty grid is drawn.
            if (y < 0 || y >= tiles)
                drawTile(painter, {-1, 0, 0}, rect);
            else
                drawTile(painter, {z, ((x % tiles) + tiles) % tiles, y}, rect);
        }
    }
}

// ---- camera

double MapView::mapPointsPerPoint(double zoom) const
{
    // How many map points one widget point covers. At zoom 0 the world is TileSize points wide;
    // each further level halves the result.
    return kWorld / (TileSize * std::exp2(zoom));
}

double MapView::minimumZoomLevel() const
{
    // The zoom at which one world just fills the view's width: a view four times TileSize wide
    // needs at least level 2. Narrower views may go down to 0.
    return width() > TileSize ? std::log2(double(width()) / TileSize) : 0;
}

double MapView::clampedZoom(double zoom) const
{
    // Positive infinity becomes the maximum; negative infinity and NaN both fail the comparison
    // and become the minimum.
    if (!std::isfinite(zoom))
        return zoom > 0 ? MaximumZoomLevel : minimumZoomLevel();
    return std::clamp(zoom, minimumZoomLevel(), MaximumZoomLevel);
}

MapPoint MapView::clampedCenter(const MapPoint &center, double zoom) const
{
    const double perPoint = mapPointsPerPoint(zoom);
    // Brings x into one world's width. fmod keeps the sign, so -10 stays -10 and then becomes
    // kWorld - 10.
    double x = std::fmod(center.x, kWorld);
    if (x < 0)
        x += kWorld;
    const double halfHeight = height() * perPoint / 2;
    // Keeps the view from passing the north and south edges. When the whole world is no taller
    // than the view, std::clamp would get its bounds in the wrong order, so the map is centred on
    // the equator instead.
    const double y = halfHeight * 2 >= kWorld ? kWorld / 2 : std::clamp(center.y, halfHeight, kWorld - halfHeight);
    return {x, y};
}

MapRect MapView::visibleRectFor(const MapPoint &center, double zoom) const
{
    const double perPoint = mapPointsPerPoint(zoom);
    const MapSize size{width() * perPoint, height() * perPoint};
    // The rectangle may reach below 0 or beyond kWorld in x when the view straddles ±180°; callers
    // that look up tiles wrap the columns themselves.
    return {{center.x - size.width / 2, center.y - size.height / 2}, size};
}

MapRect MapView::visibleMapRect() const
{
    return visibleRectFor(m_center, m_zoom);
}

MapPoint MapView::mapPointAt(const QPointF &point) const
{
    const double perPoint = mapPointsPerPoint();
    return {m_center.x + (point.x() - width() / 2.0) * perPoint, m_center.y + (point.y() - height() / 2.0) * perPoint};
}

QPointF MapView::pointForMapPoint(const MapPoint &point) const
{
    const double perPoint = mapPointsPerPoint();
    double dx = point.x - m_center.x;
    // Picks the copy of the world nearest the centre. With the centre at 0.05 of the world and the
    // point at 0.95, dx is 0.9, rounds to 1 and becomes -0.1, so the point shows just to the left.
    dx -= kWorld * std::round(dx / kWorld);
    return {width() / 2.0 + dx / perPoint, height() / 2.0 + (point.y - m_center.y) / perPoint};
}

double MapView::regionZoom(double mapPointsPerPoint) const
{
    // The inverse of mapPointsPerPoint: a scale of kWorld / (TileSize * 8) gives level 3. A scale
    // of 0, from a region or rectangle without extent, asks for the closest zoom allowed.
    const double zoom = clampedZoom(mapPointsPerPoint > 0 ? std::log2(kWorld / (TileSize * mapPointsPerPoint)) : MaximumZoomLevel);
    return std::min(zoom, maximumRegionZoomLevel());
}

bool MapView::cameraForRegion(const CoordinateRegion &region, MapPoint *center, double *zoom) const
{
    // On an invalid region the outputs are left untouched, so callers have to look at the result
    // first.
    if (!region.isValid())
        return false;
    const MapRect rect = MapProjection::mapRectForCoordinateRegion(region);
    // The larger of the two scales makes the whole region fit, with room to spare in the other
    // direction. The max with 1 avoids dividing by zero before the widget has a size. The zoom is
    // settled before the centre, whose limits depend on it.
    const double needed = std::max(rect.size.width / std::max(1, width()), rect.size.height / std::max(1, height()));
    *zoom = regionZoom(needed);
    *center = clampedCenter(MapProjection::mapPointForCoordinate(region.center), *zoom);
    return true;
}

CoordinateRegion MapView::region() const
{
    return MapProjection::coordinateRegionForMapRect(visibleMapRect());
}

CoordinateRegion MapView::regionThatFits(const CoordinateRegion &region) const
{
    MapPoint center;
    double zoom = 0;
    // An invalid region comes back unchanged.
    if (!cameraForRegion(region, &center, &zoom))
        return region;
    return MapProjection::coordinateRegionForMapRect(visibleRectFor(center, zoom));
}

void MapView::setRegion(const CoordinateRegion &region, bool animated)
{
    MapPoint center;
    double zoom = 0;
    if (cameraForRegion(region, &center, &zoom))
        moveTo(center, zoom, animated);
}

LocationCoordinate MapView::centerCoordinate() const
{
    LocationCoordinate center = MapProjection::coordinateForMapPoint(m_center);
    center.longitude = MapProjection::wrappedLongitude(center.longitude);
    return center;
}

void MapView::setCenterCoordinate(const LocationCoordinate &coordinate, bool animated)
{
    if (coordinate.isValid())
        moveTo(clampedCenter(MapProjection::mapPointForCoordinate(coordinate), m_zoom), m_zoom, animated);
}

void MapView::setVisibleMapRect(const MapRect &rect, bool animated)
{
    if (!std::isfinite(rect.minX()) || !std::isfinite(rect.maxY()) || rect.size.width < 0 || rect.size.height < 0)
        return;
    // Fitted as in cameraForRegion, but centred on the rectangle's middle in map points, which is
    // not its middle latitude.
    const double needed = std::max(rect.size.width / std::max(1, width()), rect.size.height / std::max(1, height()));
    const double zoom = regionZoom(needed);
    moveTo(clampedCenter({rect.midX(), rect.midY()}, zoom), zoom, animated);
}

LocationCoordinate MapView::convertPointToCoordinate(const QPointF &point, const QWidget *fromView) const
{
    // Through the screen: the other widget need not be an ancestor or a child.
    const QPointF local = fromView && fromView != this ? mapFromGlobal(fromView->mapToGlobal(point)) : point;
    LocationCoordinate coordinate = MapProjection::coordinateForMapPoint(mapPointAt(local));
    coordinate.longitude = MapProjection::wrappedLongitude(coordinate.longitude);
    return coordinate;
}

QPointF MapView::convertCoordinateToPoint(const LocationCoordinate &coordinate, const QWidget *toView) const
{
    // Gives the position on the copy of the world nearest the view's centre, which may lie outside
    // the widget.
    const QPointF local = pointForMapPoint(MapProjection::mapPointForCoordinate(coordinate));
    return toView && toView != this ? toView->mapFromGlobal(mapToGlobal(local)) : local;
}

void MapView::applyCamera(const MapPoint &center, double zoom)
{
    // The zoom goes first, because clampedCenter needs the final one. The delegate hears nothing
    // of region changes from here; callers put this between beginChange and endChange.
    m_zoom = clampedZoom(zoom);
    m_center = clampedCenter(center, m_zoom);
    layoutAnnotations();
    updateWantedTiles();
    update();
}

void MapView::zoomAround(const QPointF &point, double zoom)
{
    // Clamped before the centre is worked out. With the raw value, a step beyond the maximum zoom
    // would shift the map although its scale stays the same.
    const double target = clampedZoom(zoom);
    // Read while the old zoom still holds. The new centre is then mapPointAt solved for the
    // centre, so this map point stays under the same widget point unless clampedCenter has to move
    // it.
    const MapPoint fixed = mapPointAt(point);
    const double perPoint = mapPointsPerPoint(target);
    applyCamera({fixed.x - (point.x() - width() / 2.0) * perPoint, fixed.y - (point.y() - height() / 2.0) * perPoint},
                target);
}

void MapView::moveTo(const MapPoint &center, double zoom, bool animated)
{
    if (animated && Animator::milliseconds(AnimationSeconds) > 0) {
        animateCamera(center, zoom, AnimationSeconds, Change::Animation);
        return;
    }
    // Reached when no animation is wanted or its time comes to zero; the camera jumps, but the
    // delegate still gets both calls.
    beginChange(Change::Animation, animated);
    applyCamera(center, zoom);
    if (animated) {
        // Even without a visible animation, an animated change ends on a later turn.
        const quint64 generation = ++m_animationGeneration;
        // A newer move, or the end of this one, raises the generation, and this completion then
        // does nothing instead of ending a change that is not its own.
        Animator::complete(this, [this, generation] {
            if (generation == m_animationGeneration && m_change == Change::Animation)
                endChange();
        });
        return;
    }
    endChange();
}

// ---- runs of region changes

void MapView::beginChange(Change change, bool animated)
{
    // Changes do not nest: one still running is ended first, so the delegate gets its did call
    // before the next will call.
    if (m_change != Change::None)
        endChange();
    m_change = change;
    m_changeAnimated = animated;
    if (delegate())
        delegate()->regionWillChangeAnimated(this, animated);
}

void MapView::endChange()
{
    // Makes a second call harmless, so an ending that comes twice is reported once.
    if (m_change == Change::None)
        return;
    if (m_change == Change::Wheel)
        DelayedCall::cancelPreviousPerformRequests(this, kWheelRest);
    stopAnimation();
    // Reset before the delegate is told, so a move started from inside that call opens a new
    // change instead of ending this one again.
    m_change = Change::None;
    if (delegate())
        delegate()->regionDidChangeAnimated(this, m_changeAnimated);
}

void MapView::stopAnimation()
{
    // Raised before stop, so callbacks the stopping may set off already find themselves outdated.
    ++m_animationGeneration;
    if (auto *animation = qobject_cast<QVariantAnimation *>(m_animation.data()))
        animation->stop();
    m_animation = nullptr;
}

void MapView::animateCamera(const MapPoint &center, double zoom, double seconds, Change change)
{
    // A new target within the same kind of change carries on the running one; the delegate is not
    // told again.
    if (m_change != change)
        beginChange(change, true);
    stopAnimation();
    // Must be read after stopAnimation, which raises it; an earlier value would make each callback
    // below see itself as outdated.
    const quint64 generation = m_animationGeneration;
    const MapPoint from = m_center;
    const double fromZoom = m_zoom;
    // Round the shorter way across ±180°.
    double dx = center.x - from.x;
    // From 0.9 of the world to 0.1, dx is -0.8, rounds to -1 and becomes 0.2, a short move east.
    dx -= kWorld * std::round(dx / kWorld);
    const double dy = center.y - from.y, dz = clampedZoom(zoom) - fromZoom;
    // Each step is worked out from the starting camera, so rounding does not build up, and x may
    // run past the world's edge because applyCamera wraps it.
    m_animation = Animator::drive(
        this, seconds,
        [this, generation, from, dx, dy, fromZoom, dz](qreal progress) {
            if (generation == m_animationGeneration)
                applyCamera({from.x + dx * progress, from.y + dy * progress}, fromZoom + dz * progress);
        },
        [this, generation, change] {
            if (generation == m_animationGeneration && m_change == change)
                endChange();
        },
        QEasingCurve::OutCubic);
}

void MapView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateWantedTiles();
}

void MapView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Tiles of a map that left the screen would only keep the network busy.
    stopLoadingTiles();
}

void MapView::resizeEvent(QResizeEvent *event)
{
    m_annotationLayer->setGeometry(rect());
    // Sizes set before the map is shown, or growing from nothing, are not changes the delegate
    // needs to hear of.
    const bool told = isVisible() && event->oldSize().isValid() && !event->oldSize().isEmpty();
    if (told)
        beginChange(Change::Layout, false);
    // The same camera is applied again because the lowest zoom and the vertical limits both depend
    // on the widget's size. When the resize was announced, beginChange has already ended any
    // running animation, which aimed at limits of the old size.
    applyCamera(m_center, m_zoom);
    placeCallout();
    if (told)
        endChange();
}

// ---- gestures

bool MapView::shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer *first, GestureRecognizer *second)
{
    // A tap and a double tap go together; so do a drag and a pinch.
    const auto isTap = [this](GestureRecognizer *r) { return r == m_tap || r == m_doubleTap; };
    const auto isMove = [this](GestureRecognizer *r) { return r == m_pan || r == m_pinch; };
    return (isTap(first) && isTap(second)) || (isMove(first) && isMove(second));
}

void MapView::setScrollEnabled(bool enabled)
{
    // Stops dragging only; moves made through setRegion and the other setters still work.
    m_scrollEnabled = enabled;
    m_pan->setEnabled(enabled);
}

void MapView::setZoomEnabled(bool enabled)
{
    m_zoomEnabled = enabled;
    m_pinch->setEnabled(enabled);
    m_doubleTap->setEnabled(enabled);
}

void MapView::wheelEvent(QWheelEvent *event)
{
    if (!m_zoomEnabled) {
        // An ignored wheel event goes on to the parent widget, so a surrounding scroll area can
        // use it.
        event->ignore();
        return;
    }
    // Eight wheel notches (or 800 touchpad pixels) zoom in by two levels.
    const double steps = !event->pixelDelta().isNull() ? event->pixelDelta().y() / 400.0 : event->angleDelta().y() / 480.0;
    if (steps == 0)
        return;
    // Wheel steps that follow one another closely share one change.
    if (m_change != Change::Wheel)
        beginChange(Change::Wheel, false);
    zoomAround(event->position(), m_zoom + steps);
    // Each step starts the rest time anew, so the change ends WheelRestSeconds after the last
    // step.
    DelayedCall::cancelPreviousPerformRequests(this, kWheelRest);
    DelayedCall::perform(this, WheelRestSeconds, [this] {
        if (m_change == Change::Wheel)
            endChange();
    }, kWheelRest);
    event->accept();
}

// ---- annotations

void MapView::setShowsUserLocation(bool shows)
{
    if (shows == m_showsUserLocation)
        return;
    m_showsUserLocation = shows;
    // Without a known location nothing is added yet; setUserLocationCoordinate adds the annotation
    // when one arrives.
    if (shows && m_userLocation->hasLocation())
        addAnnotation(m_userLocation);
    else if (!shows)
        removeAnnotation(m_userLocation);
}

void MapView::setUserLocationCoordinate(const LocationCoordinate &coordinate)
{
    // Stored even while the location is hidden, ready for setShowsUserLocation.
    m_userLocation->setLocation(coordinate);
    if (!m_showsUserLocation)
        return;
    if (!m_userLocation->hasLocation())
        removeAnnotation(m_userLocation);
    else if (!m_annotations.contains(m_userLocation))
        addAnnotation(m_userLocation);
    else
        layoutAnnotations();
}

void MapView::addAnnotation(const std::shared_ptr<Annotation> &annotation)
{
    addAnnotations({annotation});
}

void MapView::addAnnotations(const QList<std::shared_ptr<Annotation>> &annotations)
{
    for (const std::shared_ptr<Annotation> &annotation : annotations) {
        // Null pointers and annotations already on the map are skipped, duplicates within the
        // given list included.
        if (annotation && !m_annotations.contains(annotation))
            m_annotations.append(annotation);
    }
    layoutAnnotations();
}

void MapView::removeAnnotation(const std::shared_ptr<Annotation> &annotation)
{
    removeAnnotations({annotation});
}

void MapView::removeAnnotations(const QList<std::shared_ptr<Annotation>> &annotations)
{
    for (const std::shared_ptr<Annotation> &annotation : annotations) {
        if (!annotation || !m_annotations.removeOne(annotation))
            continue;
        // Deselecting comes before the view is taken out, since deselectAnnotation finds it
        // through m_views. The layout it triggers leaves this view alone, as the annotation is
        // already off the list.
        if (annotation == m_selected)
            deselectAnnotation(annotation, false);
        if (AnnotationView *view = m_views.take(annotation.get()))
            recycle(view);
    }
}

AnnotationView *MapView::viewForAnnotation(const std::shared_ptr<Annotation> &annotation) const
{
    return annotation ? m_views.value(annotation.get()).data() : nullptr;
}

AnnotationView *MapView::dequeueReusableAnnotationViewWithIdentifier(const QString &identifier)
{
    QList<QPointer<AnnotationView>> &pool = m_reusable[identifier];
    while (!pool.isEmpty()) {
        AnnotationView *view = pool.takeLast();
        // A pooled view may have been destroyed meanwhile; its QPointer then reads null and the
        // next one is tried.
        if (!view)
            continue;
        view->prepareForReuse();
        return view;
    }
    return nullptr;
}

AnnotationView *MapView::makeView(const std::shared_ptr<Annotation> &annotation)
{
    AnnotationView *view = delegate() ? delegate()->viewForAnnotation(this, annotation) : nullptr;
    // A view already standing for another annotation cannot stand for this one too.
    if (view && view->m_mapView == this && view->annotation() && view->annotation() != annotation)
        view = nullptr;
    if (!view) {
        if (annotation == m_userLocation) {
            view = new AnnotationView(annotation);
            view->setImage(userLocationDot());
        } else {
            auto *pin = new PinAnnotationView(annotation);
            pin->setCanShowCallout(true);
            view = pin;
        }
    }
    // Setting a parent hides a widget in Qt, which is one reason for the show call below.
    if (view->parentWidget() != m_annotationLayer)
        view->setParent(m_annotationLayer);
    if (view->annotation() != annotation)
        view->setAnnotation(annotation);
    // Has to be set before placeAnnotationView, which ignores views that do not belong to this
    // map.
    view->m_mapView = this;
    m_views.insert(annotation.get(), view);
    placeAnnotationView(view);
    view->show();
    return view;
}

AnnotationView *MapView::ensureView(const std::shared_ptr<Annotation> &annotation)
{
    if (AnnotationView *view = viewForAnnotation(annotation))
        return view;
    AnnotationView *view = makeView(annotation);
    view->didMoveToMap();
    if (delegate())
        delegate()->didAddAnnotationViews(this, {view});
    return view;
}

void MapView::recycle(AnnotationView *view)
{
    // While the view still has its annotation and accessories, so the callout can hand them back.
    // Callers have already taken the view out of m_views.
    if (view == m_calloutOwner)
        hideCallout();
    view->hide();
    view->m_mapView = nullptr;
    view->m_annotation.reset();
    QList<QPointer<AnnotationView>> &pool = m_reusable[view->reuseIdentifier()];
    if (view->reuseIdentifier().isEmpty() || pool.size() >= kMaximumReusableViews) {
        view->deleteLater();
        return;
    }
    pool.append(view);
}

void MapView::layoutAnnotations()
{
    // The margin is in widget points; multiplied by the scale it stays equally wide on screen at
    // each zoom.
    const double margin = kViewMargin * mapPointsPerPoint();
    MapRect reach = visibleMapRect();
    reach.origin.x -= margin;
    reach.origin.y -= margin;
    reach.size.width += 2 * margin;
    reach.size.height += 2 * margin;
    QList<AnnotationView *> added;
    // Views may be asked for while the list changes under a delegate call: walk a copy.
    const QList<std::shared_ptr<Annotation>> annotations = m_annotations;
    for (const std::shared_ptr<Annotation> &annotation : annotations) {
        AnnotationView *view = viewForAnnotation(annotation);
        // The selected annotation keeps its view even far outside the visible part, so its
        // selection and callout survive scrolling.
        const bool near = annotation == m_selected
                          || MapProjection::mapRectContainsCoordinate(reach, annotation->coordinate());
        if (near && !view)
            added.append(makeView(annotation));
        else if (near)
            placeAnnotationView(view);
        else if (view)
            recycle(m_views.take(annotation.get()));
    }
    // Told only after the walk, when the new views are placed and in m_views, and the delegate
    // gets them in one batch.
    for (AnnotationView *view : std::as_const(added))
        view->didMoveToMap();
    if (!added.isEmpty() && delegate())
        delegate()->didAddAnnotationViews(this, added);
    placeCallout();
}

void MapView::placeAnnotationView(AnnotationView *view)
{
    if (!view || view->m_mapView != this || !view->annotation())
        return;
    const QPointF point = pointForMapPoint(MapProjection::mapPointForCoordinate(view->annotation()->coordinate()));
    const QPointF center = point + view->centerOffset() + view->m_placementShift;
    // The offsets apply to the view's centre, while move wants the top left corner, hence half the
    // size is taken off.
    view->move(QPoint(int(std::lround(center.x() - view->width() / 2.0)), int(std::lround(center.y() - view->height() / 2.0))));
    if (view == m_calloutOwner)
        placeCallout();
}

QList<std::shared_ptr<Annotation>> MapView::selectedAnnotations() const
{
    return m_selected ? QList<std::shared_ptr<Annotation>>{m_selected} : QList<std::shared_ptr<Annotation>>{};
}

void MapView::selectAnnotation(const std::shared_ptr<Annotation> &annotation, bool animated)
{
    if (!annotation || annotation == m_selected || !m_annotations.contains(annotation))
        return;
    if (m_selected)
        deselectAnnotation(m_selected, animated);
    // Set before ensureView, so any layout that happens meanwhile treats the annotation as
    // selected and keeps its view.
    m_selected = annotation;
    AnnotationView *view = ensureView(annotation);
    view->setSelected(true, animated);
    showCallout(view);
    if (delegate())
        delegate()->didSelectAnnotationView(this, view);
}

void MapView::deselectAnnotation(const std::shared_ptr<Annotation> &given, bool animated)
{
    // The caller may hand in m_selected itself, which is cleared below.
    const std::shared_ptr<Annotation> annotation = given;
    if (!annotation || annotation != m_selected)
        return;
    // Cleared before the layout at the end, which can then recycle the view if it lies out of
    // reach.
    m_selected.reset();
    hideCallout();
    AnnotationView *view = viewForAnnotation(annotation);
    if (!view)
        return;
    view->setSelected(false, animated);
    if (delegate())
        delegate()->didDeselectAnnotationView(this, view);
    layoutAnnotations();
}

void MapView::showCallout(AnnotationView *view)
{
    hideCallout();
    const std::shared_ptr<Annotation> annotation = view->annotation();
    // Without a title no callout appears, even if the view allows one.
    if (!view->canShowCallout() || !annotation || annotation->title().isEmpty())
        return;
    m_calloutOwner = view;
    m_callout->setContent(annotation->title(), annotation->subtitle(), view->leftCalloutAccessoryView(),
                          view->rightCalloutAccessoryView());
    for (QWidget *accessory : {view->leftCalloutAccessoryView(), view->rightCalloutAccessoryView()}) {
        if (auto *button = qobject_cast<QAbstractButton *>(accessory)) {
            // Undone in hideCallout; otherwise each showing would add a connection and one click
            // would be reported several times.
            connect(button, &QAbstractButton::clicked, this, [this, button] {
                if (m_calloutOwner && delegate())
                    delegate()->calloutAccessoryControlTapped(this, m_calloutOwner, button);
            });
        }
    }
    // Placed before it is shown, so it does not flash at its former position.
    placeCallout();
    m_callout->show();
    m_callout->raise();
}

void MapView::hideCallout()
{
    if (!m_calloutOwner)
        return;
    for (QWidget *accessory : {m_calloutOwner->leftCalloutAccessoryView(), m_calloutOwner->rightCalloutAccessoryView()}) {
        if (accessory)
            disconnect(accessory, nullptr, this, nullptr);
    }
    // Needs the owner, so m_calloutOwner is cleared only afterwards.
    m_callout->releaseAccessories(m_calloutOwner);
    m_callout->hide();
    m_calloutOwner = nullptr;
}

void MapView::placeCallout()
{
    if (!m_calloutOwner)
        return;
    const QRect frame = m_calloutOwner->geometry();
    // The middle of the view's top edge, moved by the view's own offset. It is in the annotation
    // layer's coordinates and is mapped to the map, the callout's parent.
    const QPointF anchor = QPointF(frame.center().x() + 0.5, frame.top()) + m_calloutOwner->calloutOffset();
    m_callout->pointAt(m_annotationLayer->mapTo(this, anchor.toPoint()));
}
