/*
 * Turns the webcam results into map markers, and turns moves, presses and taps on the map back
 * into searches. Results enter through addNearbyMarkers; the other way, a region change leads
 * through a delayed call to searchMapArea, which asks the results source for the visible
 * rectangle, while a long press drops a pin and hands its position to the screen. A marker's
 * webcam tells the kinds apart: results carry one, the pin has none, and m_calloutAnnotation
 * borrows that of the selected marker. The flag m_manualPinReleased, the map-search mode and the
 * text in the bar together decide whether a region change may start a search.
 */
#include "WebcamsSearchMap.h"

#include <algorithm>
#include <cmath>

#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListRequest.h"
#include "DataModel/WebcamListType.h"
#include "Details/CalloutMapAnnotationView.h"
#include "Details/MyMapAnnotationView.h"
#include "Foundation/DelayedCall.h"
#include "Maps/MapProjection.h"
#include "Maps/PinAnnotationView.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "Services/NetworkIndicator.h"
#include "UI/LongPressGestureRecognizer.h"

namespace {

// The key under which the waiting area search is filed. loadMarkers and invalidate must use the
// same one, or a waiting search could not be called off.
const QString kSearchMapArea = QStringLiteral("searchMapArea");

} // namespace

// The base class reads screen.object before the struct is moved from, and m_screenObject reads it
// afterwards from the member. That works because bases are initialised first and m_screen is
// declared ahead of m_screenObject, so the order in the class must stay.
WebcamsSearchMap::WebcamsSearchMap(MapView *map, WebcamsTravelDataSource *results, Screen screen)
    : QObject(screen.object)
    , m_mapView(map)
    , m_results(results)
    , m_screen(std::move(screen))
    , m_screenObject(m_screen.object)
{
    m_longPress = new LongPressGestureRecognizer(this, [this](GestureRecognizer *press) { handleLongPress(press); }, this);
    m_longPress->setDelegate(this);
    m_longPress->setMinimumPressDuration(kLongPressSeconds);
    m_longPress->addToView(m_mapView);
    m_mapView->setDelegate(this);
    m_mapView->setScrollEnabled(true);
    m_mapView->setZoomEnabled(true);
    m_mapView->setCenterCoordinate(LocationCoordinate{0, 0}, false);
}

WebcamsSearchMap::~WebcamsSearchMap()
{
    // The map may have gone first, or may have been given another delegate since; only a
    // registration that is still this object's own is taken back.
    if (m_mapView && m_mapView->delegate() == this)
        m_mapView->setDelegate(nullptr);
    releaseNetworkUse();
}

// The target for calls that should end with the screen. Scheduling and cancelling both go through
// here, so they name the same object; without a screen object it is the map helper itself.
QObject *WebcamsSearchMap::delayTarget()
{
    return m_screenObject ? m_screenObject.data() : this;
}

// A screen without the callback counts as having an empty bar, which leaves the map-area search
// allowed.
QString WebcamsSearchMap::searchText() const
{
    return m_screen.searchText ? m_screen.searchText() : QString();
}

// Can be called at any time and repeatedly: the flag lets one decrease through for each counted
// increase, so the finish of a load and the destructor cannot both lower the shared counter.
void WebcamsSearchMap::releaseNetworkUse()
{
    if (!m_countsMapLoading)
        return;
    m_countsMapLoading = false;
    NetworkIndicator::shared().decreaseNetworkUse();
}

// The getter and the setter look for their callbacks separately. A screen should give both or
// neither; with one alone, what is written and what is read would live in different places.
bool WebcamsSearchMap::mapSearchMode() const
{
    return m_screen.mapSearchMode ? m_screen.mapSearchMode() : m_mapSearchMode;
}

void WebcamsSearchMap::setMapSearchMode(bool on)
{
    if (m_screen.setMapSearchMode)
        m_screen.setMapSearchMode(on);
    else
        m_mapSearchMode = on;
}

void WebcamsSearchMap::removeAllAnnotations()
{
    if (m_mapView)
        m_mapView->removeAnnotations(m_mapView->annotations());
}

// Gives the pin and the callout too when they are on the map, so callers have to tell them apart.
// The list is a copy, which lets callers remove markers while going through it.
QList<std::shared_ptr<MyAnnotation>> WebcamsSearchMap::markers() const
{
    QList<std::shared_ptr<MyAnnotation>> found;
    if (!m_mapView)
        return found;
    for (const std::shared_ptr<Annotation> &annotation : m_mapView->annotations()) {
        if (auto marker = std::dynamic_pointer_cast<MyAnnotation>(annotation))
            found.append(marker);
    }
    return found;
}

void WebcamsSearchMap::removeMarkers(const QList<std::shared_ptr<MyAnnotation>> &gone)
{
    if (!m_mapView || gone.isEmpty())
        return;
    m_mapView->removeAnnotations(QList<std::shared_ptr<Annotation>>(gone.cbegin(), gone.cend()));
}

// The screen is told last, so that whatever it reads from the results in its callback is already
// empty.
void WebcamsSearchMap::removeEveryMarkerAndRecord()
{
    removeAllAnnotations();
    m_results->cleanList();
    if (m_screen.resultsChanged)
        m_screen.resultsChanged();
}

// The span shown per unit of width, on a base-2 logarithm, so a higher number means closer in. A
// span of 360 degrees on a map 256 wide gives a scale of about 2097152, whose log2 is 21, hence
// level 0; 45 degrees on the same width gives 262144, log2 18, hence level 3.
int WebcamsSearchMap::mapZoomLevel() const
{
    if (!m_mapView || m_mapView->width() <= 0)
        return 0;
    constexpr double kMercatorScale = 85445659.44705395;
    const double scale = m_mapView->region().span.longitudeDelta * kMercatorScale * M_PI / (m_mapView->width() * 180.0);
    // A span of zero or one that is not a number has no usable logarithm, and turning the result
    // into an int would be undefined.
    if (!std::isfinite(scale) || scale <= 0)
        return 0;
    return 21 - int(std::round(std::log2(scale)));
}

// Works in three steps: markers for results that have none yet, the optional zoom, then the
// trimming to the visible area. It does not look for markers whose result has left the list;
// callers that replace the results clear the map themselves.
void WebcamsSearchMap::addNearbyMarkers(bool zoom)
{
    if (!m_mapView)
        return;
    const QList<std::shared_ptr<MyAnnotation>> shown = markers();
    QList<std::shared_ptr<Annotation>> added;
    for (const WebcamsDataSource::Webcam &webcam : m_results->webcamsDictionary()) {
        // "0 0" and unreadable positions get no marker.
        const std::optional<WebcamElement::GeoPoint> point = webcam ? webcam->geoPoint() : std::nullopt;
        if (!point)
            continue;
        // Rounded to float before both the comparison and the creation of the marker, so that
        // equal positions compare equal. Around 47 degrees neighbouring floats lie about 0.000004
        // degrees apart, so points closer than that can fall together when their titles match.
        const double latitude = float(point->latitude);
        const double longitude = float(point->longitude);
        const QString title = webcam->title().isNull() ? QStringLiteral("") : webcam->title();
        const auto same = [&](const std::shared_ptr<Annotation> &marker) {
            const auto mine = std::dynamic_pointer_cast<MyAnnotation>(marker);
            return mine && mine->latitude() == latitude && mine->longitude() == longitude && mine->title() == title;
        };
        // Both lists are searched because the new markers reach the map only after the loop; with
        // the shown ones alone, two equal results in one batch would give two markers.
        if (std::any_of(shown.cbegin(), shown.cend(), same) || std::any_of(added.cbegin(), added.cend(), same))
            continue;
        auto marker = MyAnnotation::initWithLatitude(latitude, longitude);
        marker->setTitle(title);
        if (!webcam->title().isNull()) {
            marker->setWebcam(webcam);
            ImageQueueController::sharedImageQueueController()->getImage(
                MyAnnotation::imageRequest(*webcam, ImageCacheIcon));
        }
        marker->setDelegate(m_screen.object);
        added.append(marker);
    }
    m_mapView->addAnnotations(added);
    if (zoom)
        zoomToFitMapAnnotations();
    // After a text, place or country search the results outside the view stay; only browsing by
    // area ties the list to what is visible.
    if (!mapSearchMode())
        return;
    // Only what the map shows stays, on the map and in the list alike.
    const MapRect visible = m_mapView->visibleMapRect();
    QList<std::shared_ptr<MyAnnotation>> outside;
    for (const std::shared_ptr<MyAnnotation> &marker : markers()) {
        if (!MapProjection::mapRectContainsCoordinate(visible, marker->coordinate()))
            outside.append(marker);
    }
    removeMarkers(outside);
    bool removedRows = false;
    for (const std::shared_ptr<MyAnnotation> &marker : std::as_const(outside)) {
        // The pin has no result behind it, and the callout shares the webcam of its marker, so
        // neither stands for a row of its own. They may leave the map here without taking anything
        // out of the list.
        if (marker->webcam() && marker != m_calloutAnnotation) {
            m_results->removeWebcamTravelID(marker->webcam()->webcamtravelid());
            removedRows = true;
        }
    }
    // One notice after the loop, however many rows went, and none when the list is unchanged.
    if (removedRows && m_screen.resultsChanged)
        m_screen.resultsChanged();
}

void WebcamsSearchMap::zoomToFitMapAnnotations()
{
    const QList<std::shared_ptr<MyAnnotation>> all = markers();
    if (!m_mapView || all.isEmpty())
        return;
    // The bounds start inside out, so the first marker sets all four of them and a single marker
    // gives a box without extent.
    double south = 90, north = -90, west = 180, east = -180;
    for (const std::shared_ptr<MyAnnotation> &marker : all) {
        south = std::min(south, marker->latitude());
        north = std::max(north, marker->latitude());
        west = std::min(west, marker->longitude());
        east = std::max(east, marker->longitude());
    }
    layOutMap();
    // The markers stand centred on their points: a marker's size kept free inside every edge shows
    // each of them whole.
    const MapPoint northWest = MapProjection::mapPointForCoordinate({north, west});
    const MapPoint southEast = MapProjection::mapPointForCoordinate({south, east});
    // The scale is worked out on the map less a margin at each side, then applied to its full
    // size. With a margin of 20 on a map 320 wide, 280 remain; markers 560 map points apart give 2
    // per unit, so 640 are shown and 40 stay free at each side.
    const double margin = MyMapAnnotationView::kSize;
    // A map smaller than its two margins would otherwise give a divisor of zero or below.
    const double width = std::max(1.0, m_mapView->width() - 2 * margin);
    const double height = std::max(1.0, m_mapView->height() - 2 * margin);
    // The larger ratio wins, so the box fits in both directions. A single marker gives 0 and thus
    // a rectangle without size around it; how close the map then goes is left to the map.
    const double perPoint = std::max((southEast.x - northWest.x) / width, (southEast.y - northWest.y) / height);
    const MapPoint centre{(northWest.x + southEast.x) / 2, (northWest.y + southEast.y) / 2};
    const MapSize shown{m_mapView->width() * perPoint, m_mapView->height() * perPoint};
    m_mapView->setVisibleMapRect({{centre.x - shown.width / 2, centre.y - shown.height / 2}, shown}, true);
}

void WebcamsSearchMap::layOutMap()
{
    // A hidden map is not laid out again when the screen's size changes: it takes its section's
    // size first, so that it reports (and fits) the region it would show.
    if (QWidget *section = m_mapView->parentWidget())
        m_mapView->setGeometry(section->rect());
}

// Having a webcam is the test, and the callout passes it because didSelectAnnotationView gives it
// the webcam of its marker.
void WebcamsSearchMap::removeAnnotationsExceptPin()
{
    QList<std::shared_ptr<MyAnnotation>> gone;
    for (const std::shared_ptr<MyAnnotation> &marker : markers()) {
        if (marker->webcam())
            gone.append(marker);
    }
    removeMarkers(gone);
}

void WebcamsSearchMap::removeMapPin()
{
    QList<std::shared_ptr<MyAnnotation>> gone;
    for (const std::shared_ptr<MyAnnotation> &marker : markers()) {
        if (!marker->webcam())
            gone.append(marker);
    }
    removeMarkers(gone);
}

std::shared_ptr<MyAnnotation> WebcamsSearchMap::mapPin() const
{
    for (const std::shared_ptr<MyAnnotation> &marker : markers()) {
        if (!marker->webcam())
            return marker;
    }
    return nullptr;
}

// The old pin goes first, so that a second press moves the pin instead of leaving one behind at
// each place.
void WebcamsSearchMap::setMapPinAtLatitude(double latitude, double longitude)
{
    removeMapPin();
    if (m_mapView)
        m_mapView->addAnnotation(MyAnnotation::initWithLatitude(latitude, longitude));
}

// Leaves the map-search mode off until the delayed searchMapArea switches it on again, which it
// does if the bar is still empty by then. Setting m_manualPinReleased lets the next region change
// search again.
void WebcamsSearchMap::removeAnnotationsWithPinAndReload()
{
    removeEveryMarkerAndRecord();
    setMapSearchMode(false);
    loadMarkers();
    m_manualPinReleased = true;
}

void WebcamsSearchMap::updateAnnotationViews(const Notification &notice)
{
    if (!m_mapView)
        return;
    // An object that holds no map becomes an empty request here, which is passed on to the views
    // all the same.
    const QVariantMap request = notice.object.toMap();
    for (const std::shared_ptr<MyAnnotation> &marker : markers()) {
        if (marker != m_calloutAnnotation && !marker->webcam())
            continue;
        // A marker may have no view at present; both casts then give null and it is passed over.
        AnnotationView *view = m_mapView->viewForAnnotation(marker);
        if (auto *drawn = qobject_cast<MyMapAnnotationView *>(view))
            drawn->redisplay(request);
        else if (auto *callout = qobject_cast<CalloutMapAnnotationView *>(view))
            callout->redisplay(request);
    }
}

// A debounce: if the map comes to rest at 0.0 s and again at 0.6 s, one search runs, at 1.6 s. The
// callback checks its pointer because the call is aimed at the screen, which can outlive this
// object.
void WebcamsSearchMap::loadMarkers()
{
    invalidate();
    DelayedCall::perform(delayTarget(), kMapAreaSearchDelay, [self = QPointer(this)] {
        if (self)
            self->searchMapArea();
    }, kSearchMapArea);
}

void WebcamsSearchMap::invalidate()
{
    DelayedCall::cancelPreviousPerformRequests(delayTarget(), kSearchMapArea);
}

void WebcamsSearchMap::searchMapArea()
{
    // Checked when the wait is over as well as when called directly: text entered during that
    // second keeps the area search from replacing what the user is about to look for.
    if (!searchText().isEmpty() || !m_mapView)
        return;
    invalidate();
    // Switched on before the request goes out, so that addNearbyMarkers already trims to the
    // visible area when the answer comes.
    setMapSearchMode(true);
    layOutMap();
    const MapRect visible = m_mapView->visibleMapRect();
    LocationCoordinate topLeft = MapProjection::coordinateForMapPoint(visible.origin);
    LocationCoordinate bottomRight = MapProjection::coordinateForMapPoint({visible.maxX(), visible.maxY()});
    // A view zoomed far out can reach past the latitudes the projection covers; the request stays
    // within them.
    const auto clampLatitude = [](double latitude) {
        return std::clamp(latitude, -MapProjection::MaximumLatitude, MapProjection::MaximumLatitude);
    };
    topLeft.latitude = clampLatitude(topLeft.latitude);
    bottomRight.latitude = clampLatitude(bottomRight.latitude);
    // A world narrower than the view: its edges, not the copies beside it.
    if (visible.size.width >= MapProjection::WorldSize) {
        // Corners at -250 and 250 degrees, for instance, become -180 and 180.
        topLeft.longitude = std::clamp(topLeft.longitude, -180.0, 180.0);
        bottomRight.longitude = std::clamp(bottomRight.longitude, -180.0, 180.0);
    }
    WebcamListRequest request;
    request.type = WebcamListTypeMapArea;
    // The plain latitude and longitude fields carry the top left corner of the area here, and the
    // two bottom fields the opposite corner.
    request.latitude = topLeft.latitude;
    request.longitude = topLeft.longitude;
    request.page = 1;
    request.bottomlatitude = bottomRight.latitude;
    request.bottomlongitude = bottomRight.longitude;
    request.zoomlevel = WebcamListRequest::zoomLevel(m_mapView->region().span.longitudeDelta, m_mapView->width());
    // Searches by webcam id set this flag to false on the same results source, so every area load
    // sets it anew, before loading.
    m_results->setIgnoreListCount(true);
    m_results->loadWebcams(request);
}

void WebcamsSearchMap::regionWillChangeAnimated(MapView *, bool)
{
    // Kept as the level before the move, against which regionDidChangeAnimated tells zooming out
    // from zooming in.
    m_zoomLevel = mapZoomLevel();
}

void WebcamsSearchMap::regionDidChangeAnimated(MapView *, bool)
{
    const int zoom = mapZoomLevel();
    // A long press clears m_manualPinReleased, so the first region change after it starts no
    // search and merely sets the flag again below. For the rest, going from level 12 to 10 empties
    // the list before the new search, while 12 to 14 keeps it and leaves the trimming to
    // addNearbyMarkers.
    if (searchText().isEmpty() && m_manualPinReleased) {
        // Zoomed out: the area list starts afresh.
        if (mapSearchMode() && zoom < m_zoomLevel)
            removeEveryMarkerAndRecord();
        loadMarkers();
    }
    m_zoomLevel = zoom;
    m_manualPinReleased = true;
}

void WebcamsSearchMap::mapViewWillStartLoadingMap(MapView *)
{
    // A second start before the finish is not counted, to match the single decrease in
    // releaseNetworkUse.
    if (m_countsMapLoading)
        return;
    m_countsMapLoading = true;
    NetworkIndicator::shared().increaseNetworkUse();
}

void WebcamsSearchMap::mapViewDidFinishLoadingMap(MapView *)
{
    releaseNetworkUse();
}

void WebcamsSearchMap::mapViewDidFailLoadingMap(MapView *map, const QString &)
{
    mapViewDidFinishLoadingMap(map);
}

AnnotationView *WebcamsSearchMap::viewForAnnotation(MapView *map, const std::shared_ptr<Annotation> &annotation)
{
    const auto marker = std::dynamic_pointer_cast<MyAnnotation>(annotation);
    if (!marker)
        return nullptr;
    // Asked before the webcam test, since the callout carries a webcam too and would otherwise be
    // drawn as an ordinary marker.
    if (marker == m_calloutAnnotation) {
        const QString identifier = QStringLiteral("CalloutAnnotation");
        auto *callout = qobject_cast<CalloutMapAnnotationView *>(map->dequeueReusableAnnotationViewWithIdentifier(identifier));
        // Nothing to reuse, or a view of another type, both end up as null after the cast.
        if (!callout)
            callout = new CalloutMapAnnotationView(annotation, identifier);
        callout->setParentAnnotationView(m_selectedAnnotationView);
        callout->setMapView(map);
        // Sized and placed over the marker it now belongs to.
        callout->setAnnotation(annotation);
        return callout;
    }
    if (marker->webcam())
        return new MyMapAnnotationView(annotation, QStringLiteral("DefaultAnnotation"));
    auto *pin = new PinAnnotationView(annotation, QStringLiteral("LocationAnnotation"));
    pin->setPinColor(PinAnnotationView::PinColorPurple);
    pin->setAnimatesDrop(true);
    pin->setEnabled(true);
    return pin;
}

void WebcamsSearchMap::didAddAnnotationViews(MapView *, const QList<AnnotationView *> &views)
{
    // The callout covers the markers.
    for (AnnotationView *view : views) {
        // The callout's annotation is a MyAnnotation as well, so it has to be recognised by its
        // view first. Annotations of other types are raised too; result markers and the pin go to
        // the back.
        if (qobject_cast<CalloutMapAnnotationView *>(view))
            view->raise();
        else if (!std::dynamic_pointer_cast<MyAnnotation>(view->annotation()))
            view->raise();
        else
            view->lower();
    }
}

void WebcamsSearchMap::didSelectAnnotationView(MapView *map, AnnotationView *view)
{
    // After a callout tap the viewer is opening, and deselecting or touching markers meanwhile
    // must not bring up another callout.
    if (m_switchToFullscreen || !view)
        return;
    const auto marker = std::dynamic_pointer_cast<MyAnnotation>(view->annotation());
    if (!marker || marker == m_calloutAnnotation)
        return;
    if (marker->webcam()) {
        if (m_calloutAnnotation) {
            // One callout object serves all markers. It leaves the map before it is moved, and the
            // delayed call below puts it back at its new place.
            map->removeAnnotation(m_calloutAnnotation);
            m_calloutAnnotation->setLatitude(marker->latitude());
            m_calloutAnnotation->setLongitude(marker->longitude());
        } else {
            m_calloutAnnotation = MyAnnotation::initWithLatitude(marker->latitude(), marker->longitude());
        }
        m_calloutAnnotation->setWebcam(marker->webcam());
        ImageQueueController::sharedImageQueueController()->getImage(
            MyAnnotation::imageRequest(*marker->webcam(), ImageCacheThumbnail));
        // The copy keeps the annotation alive until the call runs. Deselecting the previous marker
        // removes this same object, so adding it a little later keeps a deselection that follows
        // at once from taking the new callout away.
        const std::shared_ptr<MyAnnotation> callout = m_calloutAnnotation;
        QPointer<MapView> guarded(map);
        DelayedCall::perform(map, kCalloutDelay, [guarded, callout] {
            if (guarded)
                guarded->addAnnotation(callout);
        });
        // Set now, ahead of the delayed adding, because viewForAnnotation hands this view to the
        // callout as its parent.
        m_selectedAnnotationView = view;
        return;
    }
    // The pin of a pin search: the search goes and the visible area is searched again.
    if (m_manualPinReleased && !mapSearchMode()) {
        // The text has to go before the reload: searchMapArea gives up while the bar holds any.
        if (m_screen.setSearchText)
            m_screen.setSearchText(QStringLiteral(""));
        // The markers are removed after this delegate call has returned, not while the map is
        // still reporting a selection on one of them.
        DelayedCall::perform(delayTarget(), 0.01, [self = QPointer(this)] {
            if (self)
                self->removeAnnotationsWithPinAndReload();
        });
    }
}

void WebcamsSearchMap::didDeselectAnnotationView(MapView *map, AnnotationView *)
{
    if (m_calloutAnnotation)
        map->removeAnnotation(m_calloutAnnotation);
}

void WebcamsSearchMap::calloutTapAction()
{
    if (!m_calloutAnnotation || !m_calloutAnnotation->webcam())
        return;
    // Looked up by id at the moment of the tap, because rows may have come or gone since the
    // callout opened; a webcam no longer listed opens nothing.
    const qsizetype index = m_results->indexOfWebcamTravelID(m_calloutAnnotation->webcam()->webcamtravelid());
    if (index == WebcamsTravelDataSource::kNotFound)
        return;
    // Set before the deselection below, so that nothing it sets off opens a callout again. It
    // stays on until the screen clears it through setSwitchToFullscreen.
    m_switchToFullscreen = true;
    m_mapView->removeAnnotation(m_calloutAnnotation);
    for (const std::shared_ptr<Annotation> &selected : m_mapView->selectedAnnotations())
        m_mapView->deselectAnnotation(selected, false);
    if (m_screen.openViewer)
        m_screen.openViewer(int(index));
}

// The pin is placed when the press is recognised and the search follows when the finger lifts.
// Moves in between are not handled, so the pin and the search keep the first position.
void WebcamsSearchMap::handleLongPress(GestureRecognizer *recognizer)
{
    if (recognizer->state() == GestureRecognizer::StateBegan) {
        m_manualPinReleased = false;
        m_touchMapCoordinate = m_mapView->convertPointToCoordinate(recognizer->locationInView(m_mapView), m_mapView);
        setMapPinAtLatitude(m_touchMapCoordinate.latitude, m_touchMapCoordinate.longitude);
    } else if (recognizer->state() == GestureRecognizer::StateEnded) {
        // Longitude comes first: a pin at latitude 47.5 and longitude 8.25 gives
        // "8.250000,47.500000". The text is made now and carried by the call, so a further press
        // within the delay cannot change it.
        const QString text = QString::number(m_touchMapCoordinate.longitude, 'f', 6) + QLatin1Char(',')
                             + QString::number(m_touchMapCoordinate.latitude, 'f', 6);
        DelayedCall::perform(delayTarget(), kPinSearchDelay, [self = QPointer(this), text] {
            if (self)
                self->doPinSearch(text);
        });
    }
}

void WebcamsSearchMap::doPinSearch(const QString &text)
{
    if (m_screen.pinSearch)
        m_screen.pinSearch(text);
}
