/*
 * Lets the user pick a position by moving a map under a fixed cross or by typing degrees, and
 * hands the map's centre to the delegate. Map moves arrive in regionDidChangeAnimated, which
 * refreshes the toolbar text and, in the modal mode, starts a delayed search. The answer comes
 * back as a notification, is matched by its URL and then turned into pins. m_startupCoordinates
 * serves twice: first as the opening position, later as the centre of the scheduled search. The
 * mode must be set before the view appears, since viewWillAppear removes the bar the pushed mode
 * does not need.
 */
#include "MapInternalNearbyViewController.h"

#include <algorithm>
#include <cmath>

#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>

#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListRequest.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Interface/SFNavigationBar.h"
#include "Interface/SFToolbar.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButtonStyle.h"
#include "App/LocationsAppDelegate.h"
#include "MapInternalCoordinatesAlert.h"
#include "MapInternalNearbyViewControllerDelegate.h"
#include "MapInternalViewController.h"
#include "MyAnnotation.h"
#include "MyAnnotationView.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/BarButtonItem.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"

namespace {

constexpr int kToolbarHeight = 44;
// Names the delayed search: loadMarkers schedules it under this key and invalidate cancels by it,
// so both must use the same one.
constexpr const char *kMarkerLoadingCall = "searchNearbyPosition";
// The longitude span of a typed position: the view's width in points at zoom level 21 (360° over
// 2^21 points, 256 of them to a tile).
constexpr double kDegreesPerPointAtTypedZoom = 360.0 / 2097152.0;

// The cross over the map's middle, where the chosen position is; touches pass through.
class CrossView final : public QWidget {
public:
    explicit CrossView(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        // Each arm runs from 4 to 14 points off the centre, leaving a gap around the small dot so
        // that the chosen spot itself stays visible.
        const auto drawCross = [&](const QPen &pen) {
            painter.setPen(pen);
            painter.drawLine(centre - QPointF(14, 0), centre - QPointF(4, 0));
            painter.drawLine(centre + QPointF(4, 0), centre + QPointF(14, 0));
            painter.drawLine(centre - QPointF(0, 14), centre - QPointF(0, 4));
            painter.drawLine(centre + QPointF(0, 4), centre + QPointF(0, 14));
            painter.drawEllipse(centre, 1.5, 1.5);
        };
        // The wide white cross goes first and the narrower red one over it, which leaves a white
        // rim of one point on each side and keeps the cross readable on dark and light map areas.
        drawCross(QPen(QColor(255, 255, 255, 220), 4, Qt::SolidLine, Qt::RoundCap));
        drawCross(QPen(QColor(0xd9, 0x2b, 0x26), 2, Qt::SolidLine, Qt::RoundCap));
    }
};

// The screen's own bar while it has one, the map with its cross, the toolbar.
class PickerArea final : public QWidget {
public:
    // Takes the four widgets as children, so they are deleted with the area. None may be null at
    // this point; only the bar may go away later, which is why it alone is held in a QPointer.
    PickerArea(QWidget *bar, QWidget *map, QWidget *cross, QWidget *toolbar)
        : m_bar(bar)
        , m_map(map)
        , m_cross(cross)
        , m_toolbar(toolbar)
    {
        for (QWidget *child : {bar, map, cross, toolbar})
            child->setParent(this);
    }

    // Stacks bar, map and toolbar from the top. At a height of 416 with the bar, the map starts at
    // 44 and is 328 high, and the toolbar starts at 372; once the bar is deleted, the map starts
    // at 0 and is 372 high. The cross shares the map's rectangle so that its middle is the map's
    // centre.
    void layOut()
    {
        const int barHeight = m_bar ? MapInternalNearbyViewController::kNavigationBarHeight : 0;
        if (m_bar)
            m_bar->setGeometry(0, 0, width(), barHeight);
        const QRect mapRect(0, barHeight, width(), std::max(0, height() - kToolbarHeight - barHeight));
        m_map->setGeometry(mapRect);
        m_cross->setGeometry(mapRect);
        m_toolbar->setGeometry(0, mapRect.bottom() + 1, width(), kToolbarHeight);
    }

protected:
    void resizeEvent(QResizeEvent *) override { layOut(); }

private:
    QPointer<QWidget> m_bar;
    QWidget *m_map;
    QWidget *m_cross;
    QWidget *m_toolbar;
};

// Going through float first absorbs tiny binary errors: 47.4999999999 becomes 47500 in thousandths
// and shows as 47.500, not 47.499. Floor goes towards the south and west for negative values, so
// -8.2501 gives -8.251.
double roundedDown(double degrees)
{
    return std::floor(float(degrees * 1000)) / 1000.0;
}

std::optional<double> degrees(QString text, double limit)
{
    text = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    bool read = false;
    const double value = text.toDouble(&read);
    if (!read || !(std::abs(value) <= limit))
        return std::nullopt;
    return value;
}

} // namespace

MapInternalNearbyViewController::MapInternalNearbyViewController(QObject *parent)
    : ZRViewController(parent)
{}

MapInternalNearbyViewController::~MapInternalNearbyViewController()
{
    // The map must not call back into a controller that is being destroyed. The alert is deleted
    // here, ahead of QObject's own child cleanup, while this object's members still exist.
    if (m_mapView)
        m_mapView->setDelegate(nullptr);
    delete m_alert.data();
}

void MapInternalNearbyViewController::loadView()
{
    m_mapView = MapInternalViewController::makeMapView();
    m_toolbar = new SFToolbar;
    // The bar is built in both modes; viewWillAppear deletes it when the screen is pushed.
    m_navigationBar = new SFNavigationBar;
    m_navigationBarItem = new NavigationItem(this);
    m_navigationBar->setItems({m_navigationBarItem});
    auto *area = new PickerArea(m_navigationBar, m_mapView, new CrossView(nullptr), m_toolbar);
    area->resize(Device::currentDevice().isPad() ? QSize(768, 960) : QSize(320, 416));
    setView(area);
}

void MapInternalNearbyViewController::viewDidLoad()
{
    ZRViewController::viewDidLoad();
    m_mapView->setMapType(MapView::MapTypeStandard);
    m_mapView->setDelegate(this);
    m_mapView->setScrollEnabled(true);
    m_mapView->setZoomEnabled(true);
    m_mapView->setCenterCoordinate({0, 0}, false);
    showToolbarItems({new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this)});
    m_mapPreviewDataStorage = new WebcamsTravelDataSource(this);
    auto &center = NotificationCenter::defaultCenter();
    // These notifications are not tied to this screen's own request, so loadSuccess compares the
    // URL before it uses an answer.
    center.addObserver(this, WebcamTravelQueueController::kWebcamListAvailable,
                       [this](const Notification &notification) { loadSuccess(notification); });
    center.addObserver(this, WebcamTravelQueueController::kWebcamListFailed, [this](const Notification &) { loadFailed(); });
    // Tells the next viewDidAppear to move the map to the startup coordinates.
    m_newLocation = true;
}

void MapInternalNearbyViewController::setDelegate(MapInternalNearbyViewControllerDelegate *delegate)
{
    m_delegate = delegate;
}

MapView *MapInternalNearbyViewController::mapView()
{
    // The result is not used: the call makes sure loadView has filled the member before it is
    // returned. The two getters below do the same.
    view();
    return m_mapView;
}

SFToolbar *MapInternalNearbyViewController::toolbar()
{
    view();
    return m_toolbar;
}

SFNavigationBar *MapInternalNearbyViewController::navigationBar()
{
    view();
    return m_navigationBar;
}

LocationCoordinate MapInternalNearbyViewController::centerCoordinate()
{
    return mapView()->centerCoordinate();
}

void MapInternalNearbyViewController::installButtons(NavigationItem *item)
{
    auto *cancel = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("ButtonMapsNearbyCancel"_tk),
                                                     ZRButtonStyleRegular, this, [this] { actionCancel(); });
    auto *choose = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("ButtonMapsNearbyChoose"_tk), 1, this,
                                                     [this] { actionChoose(); });
    // viewWillAppear comes here on each appearance, so the buttons of the previous one are deleted
    // or they would pile up. Deleting null does nothing, which covers an item that has no buttons
    // yet.
    for (BarButtonItem *old : {item->leftBarButtonItem(), item->rightBarButtonItem()})
        delete old;
    cancel->setParent(this);
    choose->setParent(this);
    item->setLeftBarButtonItem(cancel);
    item->setRightBarButtonItem(choose);
}

void MapInternalNearbyViewController::viewWillAppear(bool animated)
{
    view();
    if (m_modal && m_navigationBarItem) {
        installButtons(m_navigationBarItem);
    } else {
        // The opener's bar serves: the screen's own goes, and the map takes its room.
        delete m_navigationBar.data();
        // Removing the bar does not resize the area, so no resize event would give the map the
        // freed 44 points; the layout is run by hand.
        if (auto *area = dynamic_cast<PickerArea *>(view()))
            area->layOut();
        navigationItem()->setTitleView(nullptr);
        installButtons(navigationItem());
    }
    // viewDidDisappear took the delegate away, so a screen that appears again has to set it anew.
    m_mapView->setDelegate(this);
    ZRViewController::viewWillAppear(animated);
    // Pins of an earlier appearance go. addNearbyMarkers compares only with what is on the map, so
    // the same webcams can be pinned again by the next search.
    m_mapView->removeAnnotations(m_mapView->annotations());
}

void MapInternalNearbyViewController::viewDidAppear(bool animated)
{
    ZRViewController::viewDidAppear(animated);
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->logEvent(QStringLiteral("NearbyMap"));
    // Only the first appearance after viewDidLoad positions the map; coming back to the screen
    // leaves it where the user had moved it.
    if (!m_newLocation)
        return;
    m_newLocation = false;
    m_mapView->setCenterCoordinate(m_startupCoordinates, false);
    // (0, 0) is the editor's "no position"; a place on the equator or the meridian is a position.
    if (!m_modal && (m_startupCoordinates.latitude != 0 || m_startupCoordinates.longitude != 0))
        m_mapView->setRegion({m_startupCoordinates, {kStartSpan, 0}}, true);
    // The toolbar shows where the map starts even before it moves.
    regionDidChangeAnimated(m_mapView, false);
}

void MapInternalNearbyViewController::viewDidDisappear(bool animated)
{
    // Once the delegate is gone, no finish or failure callback reaches this screen, so loads still
    // counted would never end; releaseAll lets go of them.
    if (m_mapView)
        m_mapView->setDelegate(nullptr);
    m_tileLoading.releaseAll();
    ZRViewController::viewDidDisappear(animated);
}

QString MapInternalNearbyViewController::coordinatesText(const LocationCoordinate &coordinate)
{
    return QStringLiteral("%1: %2 %3: %4")
        .arg(Bundle::localizedString("Latitude"_tk), QString::number(roundedDown(coordinate.latitude), 'f', 3),
             Bundle::localizedString("Longitude"_tk), QString::number(roundedDown(coordinate.longitude), 'f', 3));
}

// Longitude comes first, the reverse of LocationCoordinate's order: latitude 47.5 and longitude
// 8.25 give "8.250000 47.500000".
QString MapInternalNearbyViewController::positionText(const LocationCoordinate &coordinate)
{
    return QString::number(coordinate.longitude, 'f', 6) + QLatin1Char(' ') +
           QString::number(coordinate.latitude, 'f', 6);
}

std::optional<LocationCoordinate> MapInternalNearbyViewController::typedCoordinate(const QString &latitude,
                                                                                   const QString &longitude)
{
    // The optionals are tested for presence, not value, so a typed 0 counts as a position. "47,5"
    // with "8.25" gives {47.5, 8.25}; "91" as a latitude gives none.
    const std::optional<double> north = degrees(latitude, 90);
    const std::optional<double> east = degrees(longitude, 180);
    if (!north || !east)
        return std::nullopt;
    return LocationCoordinate{*north, *east};
}

void MapInternalNearbyViewController::regionDidChangeAnimated(MapView *, bool)
{
    // Runs before the text comparison below: a move too small to change three decimals must still
    // restart the wait for the search.
    if (m_modal)
        loadMarkers();
    const QString text = coordinatesText(centerCoordinate());
    if (m_coordinatesItem && m_coordinatesText == text)
        return;
    m_coordinatesText = text;
    auto *item = ZRBarButtonItem::barItemWithTitle(text, ZRButtonStyleRegular, this, [this] { actionSetLatLong(); });
    item->setParent(this);
    // Has to be set before showToolbarItems, which clears this pointer when the items it receives
    // do not include it.
    m_coordinatesItem = item;
    showToolbarItems({new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this), item,
                      new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this)});
}

void MapInternalNearbyViewController::showToolbarItems(const QList<BarButtonItem *> &items)
{
    // The toolbar gets its new items before the old ones are scheduled for deletion. Callers must
    // pass fresh items each time, since one that was already showing would be deleted along with
    // the old ones.
    m_toolbar->setItems(items, false);
    // The map reports its first region before the toolbar's first items replace what it showed.
    if (!items.contains(m_coordinatesItem.data()))
        m_coordinatesItem = nullptr;
    // An item may have been destroyed elsewhere, which the QPointer shows as null. deleteLater
    // keeps the others until control returns to the event loop, so an item whose handler is still
    // running is not destroyed under it.
    for (const QPointer<BarButtonItem> &old : std::as_const(m_toolbarItems)) {
        if (old)
            old->deleteLater();
    }
    m_toolbarItems.clear();
    for (BarButtonItem *item : items)
        m_toolbarItems.append(item);
}

AnnotationView *MapInternalNearbyViewController::viewForAnnotation(MapView *map,
                                                                   const std::shared_ptr<Annotation> &annotation)
{
    AnnotationView *view = MapInternalViewController::pinView(map, annotation);
    auto *pin = qobject_cast<MyAnnotationView *>(view);
    // Annotations of another kind, or views that are no MyAnnotationView, fail one of the casts
    // and keep the view as pinView made it.
    const auto marker = std::dynamic_pointer_cast<MyAnnotation>(annotation);
    if (pin && marker)
        pin->setThumbnailDict(marker->thumbnail());
    return view;
}

// ---- Webcams around the centre

void MapInternalNearbyViewController::loadMarkers()
{
    const LocationCoordinate centre = centerCoordinate();
    const CoordinateRegion region = m_mapView->region();
    // Comes before the span test, so zooming out too far also drops a search that was already
    // waiting.
    invalidate();
    if (!(region.span.latitudeDelta < kMaxSearchSpan))
        return;
    // Keeps the centre for searchNearbyPosition, which takes its position from here and not from
    // the map.
    m_startupCoordinates = centre;
    m_markerLoadingTimer = true;
    // Each move cancels the previous wait and starts a new one: with moves at 0 and 1 second, a
    // single search runs at 2.5 seconds.
    DelayedCall::perform(this, kMarkerLoadingDelay, [this] { searchNearbyPosition(); }, QString::fromLatin1(kMarkerLoadingCall));
}

void MapInternalNearbyViewController::invalidate()
{
    DelayedCall::cancelPreviousPerformRequests(this, QString::fromLatin1(kMarkerLoadingCall));
    m_markerLoadingTimer = false;
}

WebcamListRequest MapInternalNearbyViewController::nearbySearchRequest(const LocationCoordinate &centre, double radius,
                                                                       double mapWidth)
{
    // The directory's map-area search, on the square of `radius` degrees around the centre.
    WebcamListRequest request;
    request.type = WebcamListTypeMapArea;
    request.page = 1;
    // The plain fields take the smaller values and the "bottom" ones the larger: centre 47, 8 with
    // radius 2 gives 45, 6 and 49, 10. Clamping cuts the square off at the poles and at 180
    // degrees instead of wrapping: centre longitude 179 gives 177 to 180.
    request.latitude = std::clamp(centre.latitude - radius, -90.0, 90.0);
    request.longitude = std::clamp(centre.longitude - radius, -180.0, 180.0);
    request.bottomlatitude = std::clamp(centre.latitude + radius, -90.0, 90.0);
    request.bottomlongitude = std::clamp(centre.longitude + radius, -180.0, 180.0);
    // The square is two radii wide, so the zoom level is worked out from that width, not from the
    // radius.
    request.zoomlevel = WebcamListRequest::zoomLevel(2 * radius, mapWidth);
    return request;
}

void MapInternalNearbyViewController::searchNearbyPosition()
{
    // The wait is over once this runs, so the flag is cleared even when the search below cannot
    // start.
    m_markerLoadingTimer = false;
    if (!m_mapView || !m_mapPreviewDataStorage)
        return;
    const CoordinateRegion region = m_mapView->region();
    // The whole larger span serves as radius, not half of it, so the search reaches beyond the
    // visible edges: spans of 2 and 3 degrees give radius 3 and a square 6 degrees wide.
    const double radius = std::max(region.span.latitudeDelta, region.span.longitudeDelta);
    m_mapPreviewDataStorage->loadWebcams(nearbySearchRequest(m_startupCoordinates, radius, m_mapView->width()));
}

void MapInternalNearbyViewController::loadSuccess(const Notification &notification)
{
    const QVariantMap answer = notification.object.toMap();
    if (!m_mapPreviewDataStorage || !answer.contains(QStringLiteral("url")) || !answer.contains(QStringLiteral("data")))
        return;
    const QString url = answer.value(QStringLiteral("url")).toString();
    // Drops answers to other lists and late answers to a search that a newer one has replaced.
    if (!m_mapPreviewDataStorage->compareCurrentURL(url))
        return;
    m_mapPreviewDataStorage->processResultData(url, answer.value(QStringLiteral("data")).toByteArray());
    // Queued, so the pins are added after the notification has been delivered; if this controller
    // is destroyed before then, Qt discards the call.
    QMetaObject::invokeMethod(this, [this] { addNearbyMarkers(); }, Qt::QueuedConnection);
}

void MapInternalNearbyViewController::loadFailed()
{
    // The map stays as it is, with the pins it has.
}

void MapInternalNearbyViewController::addNearbyMarkers()
{
    if (!m_mapView || !m_mapPreviewDataStorage || m_mapPreviewDataStorage->count() == 0)
        return;
    for (const std::shared_ptr<WebcamElement> &webcam : m_mapPreviewDataStorage->webcamsDictionary()) {
        // A record without a position on the earth ("0 0" among them) gets no pin.
        const std::optional<WebcamElement::GeoPoint> point = webcam->geoPoint();
        if (!point)
            continue;
        // Single precision, so that the same place always compares equal to its pin.
        const double latitude = double(float(point->latitude));
        const double longitude = double(float(point->longitude));
        const QString title = webcam->title();
        // Position and title together identify a pin: two webcams at one place with different
        // titles both get one. Pins from earlier searches stay, so this check is what prevents
        // doubles when searched areas overlap.
        const bool pinned = std::any_of(m_mapView->annotations().cbegin(), m_mapView->annotations().cend(),
                                        [&](const std::shared_ptr<Annotation> &annotation) {
                                            const LocationCoordinate at = annotation->coordinate();
                                            return at.latitude == latitude && at.longitude == longitude
                                                   && annotation->title() == title;
                                        });
        if (pinned)
            continue;
        auto marker = MyAnnotation::initWithLatitude(latitude, longitude);
        // A webcam without a title still gets its pin, but no title and no thumbnail request.
        if (!title.isEmpty()) {
            marker->setTitle(title);
            marker->setThumbnail(MyAnnotation::imageRequest(*webcam, ImageCacheIcon));
            ImageQueueController::sharedImageQueueController()->getImage(marker->thumbnail());
        }
        marker->setDelegate(this);
        m_mapView->addAnnotation(marker);
    }
}

void MapInternalNearbyViewController::mapViewWillStartLoadingMap(MapView *map)
{
    m_tileLoading.started(map);
}

void MapInternalNearbyViewController::mapViewDidFinishLoadingMap(MapView *map)
{
    m_tileLoading.ended(map);
}

void MapInternalNearbyViewController::mapViewDidFailLoadingMap(MapView *map, const QString &)
{
    // A failed load ends the count just as a finished one does; otherwise the map would stay
    // counted as loading.
    m_tileLoading.ended(map);
}

void MapInternalNearbyViewController::actionSetLatLong()
{
    // At most one coordinates alert exists at a time; an earlier one goes before the new one is
    // made.
    delete m_alert.data();
    auto *alert = new MapInternalCoordinatesAlert(Bundle::localizedString("Coordinates"_tk),
                                                  Bundle::localizedString("ButtonMapsNearbyCancel"_tk),
                                                  {Bundle::localizedString("Ok"_tk)}, this);
    alert->setPlaceholders(Bundle::localizedString("Latitude"_tk), Bundle::localizedString("Longitude"_tk));
    connect(alert, &ButtonPanel::clickedButtonAtIndex, this,
            &MapInternalNearbyViewController::alertClickedButtonAtIndex);
    // The alert is the sender of this signal, so it is deleted later and not on the spot; m_alert
    // then turns null by itself.
    connect(alert, &ButtonPanel::didDismissWithButtonIndex, alert, &QObject::deleteLater);
    m_alert = alert;
    alert->show();
}

void MapInternalNearbyViewController::alertClickedButtonAtIndex(int index)
{
    // The fields are read from the open alert, so a call without one, or without its fields,
    // changes nothing, just like Cancel.
    if (!m_alert || index == m_alert->cancelButtonIndex() || !m_alert->firstField() || !m_alert->secondField())
        return;
    // Text that is no number, or degrees beyond the earth's, leave the map where it is.
    const std::optional<LocationCoordinate> typed =
        typedCoordinate(m_alert->firstField()->text(), m_alert->secondField()->text());
    if (!typed)
        return;
    m_mapView->setCenterCoordinate(*typed, false);
    // Only the longitude span is given, scaled to the view: a width of 320 points gives about
    // 0.055 degrees.
    m_mapView->setRegion({*typed, {0, view()->width() * kDegreesPerPointAtTypedZoom}}, true);
}

void MapInternalNearbyViewController::actionChoose()
{
    // The delegate gets the centre itself with six decimals, not the toolbar's value rounded down
    // to three.
    const LocationCoordinate chosen = centerCoordinate();
    // The delegate is told before the screen closes; without a delegate the screen still closes
    // and the choice is dropped.
    if (MapInternalNearbyViewControllerDelegate *delegate = m_delegate.get())
        delegate->setNearbyPosition(positionText(chosen));
    close();
}

void MapInternalNearbyViewController::actionCancel()
{
    close();
}

void MapInternalNearbyViewController::close()
{
    // A search still waiting must not start after the screen has been left.
    invalidate();
    if (m_modal)
        dismissViewController(true);
    else if (NavigationController *navigation = navigationController())
        navigation->popViewController(true);
}
