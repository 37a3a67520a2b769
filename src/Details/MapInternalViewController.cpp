/*
 * Shows one position on a full map. initLocation parses the position, moves the map and marks the
 * position as new; the next viewWillAppear then removes the earlier pins, and viewDidAppear clears
 * the mark, zooms in and drops the new pin. While the screen is shown it is the map's delegate,
 * supplying pin views and counting tile loading; viewDidDisappear detaches it and gives the counts
 * back. The static functions for parsing, maps, pins and web addresses hold no screen state and
 * also serve the three-map screen.
 */
#include "MapInternalViewController.h"

#include <QResizeEvent>

#include "DataModel/Configuration.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButtonStyle.h"
#include "App/LocationsAppDelegate.h"
#include "MapInternalFrameView.h"
#include "Maps/UserLocation.h"
#include "MyAnnotation.h"
#include "MyAnnotationView.h"
#include "PopoverPresentation.h"
#include "UI/BarButtonItem.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Popover.h"

namespace {

const QString kPinID = QStringLiteral("DefaultPinID");

// The screen's root: the map fills it, the frame lies over the map.
class MapArea final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // Gives every child widget the full area. Child geometry is relative to the parent, hence
        // the zero origin.
        for (QObject *child : children()) {
            if (auto *widget = qobject_cast<QWidget *>(child))
                widget->setGeometry(QRect(QPoint(), event->size()));
        }
    }
};

} // namespace

MapInternalViewController::MapInternalViewController(QObject *parent)
    : ZRViewController(parent)
{}

MapInternalViewController::~MapInternalViewController()
{
    // m_mapView is a QPointer, so it reads null if the widgets were destroyed first. A map that is
    // still alive must not go on calling a delegate that is gone.
    if (m_mapView)
        m_mapView->setDelegate(nullptr);
}

MapView *MapInternalViewController::makeMapView(QWidget *parent)
{
    return new MapView(Configuration::stringForKey(Configuration::kMapTileURLTemplate), parent);
}

void MapInternalViewController::loadView()
{
    auto *area = new MapArea;
    area->resize(Device::currentDevice().isPad() ? QSize(768, 960) : QSize(320, 416));
    // Among siblings Qt stacks the later child on top, so the map has to be created before the
    // frame; the other way round it would cover the frame.
    m_mapView = makeMapView(area);
    m_mapFrame = new MapInternalFrameView(area);
    // Both children get a size at once here; the area's resizeEvent keeps them filling it from
    // then on.
    m_mapFrame->setGeometry(area->rect());
    m_mapView->setGeometry(area->rect());
    setView(area);
}

void MapInternalViewController::viewDidLoad()
{
    ZRViewController::viewDidLoad();
    m_mapView->setDelegate(this);
    m_mapView->setMapType(MapView::MapTypeStandard);
    m_mapView->setScrollEnabled(true);
    m_mapView->setZoomEnabled(true);
}

MapView *MapInternalViewController::mapView()
{
    // Called for its effect: m_mapView is set in loadView, so the view has to exist before the
    // pointer is returned.
    view();
    return m_mapView;
}

LocationCoordinate MapInternalViewController::coordinateFromPosition(const QString &position, bool *known)
{
    const std::optional<WebcamElement::GeoPoint> point = WebcamElement::geoPointFromText(position);
    if (known)
        *known = point.has_value();
    return point ? LocationCoordinate{point->latitude, point->longitude} : LocationCoordinate{};
}

void MapInternalViewController::initLocation(const QString &position, const QString &title, bool customUI,
                                             Popover *popOver, PhotoViewController *photo)
{
    m_customUI = customUI;
    m_popOver = popOver;
    m_photo = photo;
    // Handing over a position resets the modal state, so setModal(true) has to follow
    // initLocation, as it does in zoomFromPopover.
    m_modal = false;
    // The text is kept as it came, because actionZoom passes it on to a new screen that parses it
    // again.
    m_externalLink = position;
    m_startupCoordinates = coordinateFromPosition(position, &m_hasPosition);
    // Going through mapView() loads the view if needed, so a position can be handed over before
    // the screen is shown. The 50 degrees are only a starting view; viewDidAppear narrows it.
    mapView()->setRegion({m_startupCoordinates, {kHandOverSpan, kHandOverSpan}}, true);
    m_markerTitle = title;
    // With customUI the pin's title goes into the navigation bar. Otherwise the general map title
    // is used when a viewer or a popover was given, and the pin's title when neither was.
    if (m_customUI)
        setNavigationBarTitle(m_markerTitle);
    else
        setTitle(m_photo || m_popOver ? Bundle::localizedString("TitleNearbyTabMap"_tk) : m_markerTitle);
    m_newlocation = true;
}

void MapInternalViewController::viewWillAppear(bool animated)
{
    // Makes sure the view is loaded, since m_mapView is used below without a null check.
    view();
    // viewDidDisappear took the delegate away, so it has to be set again on each appearance, not
    // just in viewDidLoad.
    m_mapView->setDelegate(this);
    installBarButtons();
    if (m_mapFrame)
        m_mapFrame->followOrientation(Device::currentDevice().statusBarOrientation());
    ZRViewController::viewWillAppear(animated);
    if (m_customUI && (!Device::currentDevice().isPad() || !m_modal))
        setNavigationBarBackButton(false);
    // Old pins go only when a new position is waiting. On a plain return the pin must stay,
    // because viewDidAppear would not add another.
    if (!m_mapView->annotations().isEmpty() && m_newlocation)
        m_mapView->removeAnnotations(m_mapView->annotations());
}

// Runs on each appearance, so it creates a button only when its pointer is null and otherwise
// installs the existing one again.
void MapInternalViewController::installBarButtons()
{
    const bool pad = Device::currentDevice().isPad();
    if (m_popOver && !m_buttonZoom) {
        m_buttonZoom = new BarButtonItem(
            Bundle::imageNamed(QStringLiteral("glyph_zoom.png")), BarButtonItem::Style::Bordered, this,
            [this] { actionZoom(); }, this);
    }
    if (m_buttonZoom)
        navigationItem()->setLeftBarButtonItem(m_buttonZoom);
    // With an outside map program on this desktop, the button offers them; else it opens the web map.
    const bool sheet = !ExternalMaps::installedPrograms(m_startupCoordinates).isEmpty();
    // The outside programs found may differ from the last appearance. Deleting the button also
    // clears the QPointer, which makes the next block build the other kind.
    if (m_buttonExternal && m_buttonExternalOpensSheet != sheet)
        delete m_buttonExternal.data();
    if (!m_buttonExternal) {
        m_buttonExternalOpensSheet = sheet;
        if (sheet) {
            const QImage glyph = Bundle::imageNamed(QStringLiteral("glyph_actions.png"));
            const auto action = [this] { actionSheet(); };
            m_buttonExternal = m_customUI ? ZRBarButtonItem::barItemWithImage(glyph, this, action)
                                          : new BarButtonItem(glyph, BarButtonItem::Style::Bordered, this, action);
        } else {
            const QString title = Bundle::localizedString("ButtonExternalMaps"_tk);
            const auto action = [this] { actionExternal(); };
            m_buttonExternal = m_customUI ? ZRBarButtonItem::barItemWithTitle(title, ZRButtonStyleRegular, this, action)
                                          : new BarButtonItem(title, BarButtonItem::Style::Bordered, this, action);
        }
        // The four ways of creating the button above leave the parent to this line, so that the
        // screen owns it whichever was taken.
        m_buttonExternal->setParent(this);
    }
    navigationItem()->setRightBarButtonItem(m_buttonExternal);
    // Comes after the zoom button on purpose: both use the left place, and on a tablet's modal
    // screen Done is the one that stays.
    if (pad && m_modal) {
        if (!m_buttonDone) {
            m_buttonDone = new BarButtonItem(
                Bundle::localizedString("Done"_tk), BarButtonItem::Style::Done, this, [this] { onDismiss(); }, this);
        }
        navigationItem()->setLeftBarButtonItem(m_buttonDone);
    }
}

void MapInternalViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation,
                                                                          double duration)
{
    if (m_mapFrame)
        m_mapFrame->followOrientation(orientation);
    ZRViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
}

void MapInternalViewController::viewDidAppear(bool animated)
{
    ZRViewController::viewDidAppear(animated);
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->logEvent(QStringLiteral("Map"));
    if (!m_newlocation)
        return;
    // Cleared before the position is checked, so a hand-over without a usable place is also dealt
    // with once and not looked at again on later appearances.
    m_newlocation = false;
    // Without a place there is nothing to zoom to and no pin to drop: the world stays in view.
    if (!m_hasPosition)
        return;
    // A modal screen on a tablet gets 0.1 degrees; a phone, or a tablet screen that is not modal,
    // gets 4.
    const double span = Device::currentDevice().isPad() && m_modal ? kModalTabletSpan : kPositionSpan;
    m_mapView->setRegion({m_startupCoordinates, {span, span}}, true);
    auto marker = MyAnnotation::initWithLatitude(m_startupCoordinates.latitude, m_startupCoordinates.longitude);
    marker->setTitle(m_markerTitle);
    marker->setDelegate(this);
    m_mapView->addAnnotation(marker);
}

void MapInternalViewController::viewDidDisappear(bool animated)
{
    if (m_mapView)
        m_mapView->setDelegate(nullptr);
    // With its delegate removed, the map can no longer report here that loading ended, so whatever
    // is still counted has to be lowered now or the count would stay up.
    m_tileLoading.releaseAll();
    ZRViewController::viewDidDisappear(animated);
}

AnnotationView *MapInternalViewController::pinView(MapView *map, const std::shared_ptr<Annotation> &annotation)
{
    // The user's own location is also an annotation; returning null keeps it from getting the
    // position's pin.
    if (std::dynamic_pointer_cast<UserLocation>(annotation))
        return nullptr;
    if (AnnotationView *reused = map->dequeueReusableAnnotationViewWithIdentifier(kPinID)) {
        // A reused view still belongs to its earlier annotation and has to be given the new one.
        reused->setAnnotation(annotation);
        return reused;
    }
    auto *pin = new MyAnnotationView(annotation, kPinID);
    pin->setAnimatesDrop(true);
    pin->setCanShowCallout(true);
    return pin;
}

AnnotationView *MapInternalViewController::viewForAnnotation(MapView *map,
                                                             const std::shared_ptr<Annotation> &annotation)
{
    return pinView(map, annotation);
}

void MapInternalViewController::mapViewWillStartLoadingMap(MapView *map)
{
    m_tileLoading.started(map);
}

void MapInternalViewController::mapViewDidFinishLoadingMap(MapView *map)
{
    m_tileLoading.ended(map);
}

void MapInternalViewController::mapViewDidFailLoadingMap(MapView *map, const QString &)
{
    m_tileLoading.ended(map);
}

QUrl MapInternalViewController::externalMapURL(const LocationCoordinate &coordinate)
{
    const QString host = Configuration::stringForKey(Configuration::kWebMapHost).trimmed();
    if (!Configuration::isUsableHost(host))
        return {};
    // QString::number ignores the user's locale. A decimal comma would be confused with the comma
    // between the two values: 50.1 and 8.68 become "50.100000,8.680000".
    const QString place =
        QString::number(coordinate.latitude, 'f', 6) + QLatin1Char(',') + QString::number(coordinate.longitude, 'f', 6);
    // The place fills both %2 markers, so the searched point and the map's centre are the same.
    return QUrl(QStringLiteral("https://%1/maps?q=%2&ll=%2&z=15").arg(host, place), QUrl::StrictMode);
}

void MapInternalViewController::actionExternal()
{
    ExternalMaps::open(externalMapURL(m_startupCoordinates), this);
}

void MapInternalViewController::actionSheet()
{
    // The callback lets the sheet open the web map through actionExternal, so both routes use the
    // same address.
    m_externalMaps.showSheet(m_startupCoordinates, m_buttonExternal, view(), this, [this] { actionExternal(); });
}

void MapInternalViewController::dismissActionSheet()
{
    m_externalMaps.dismissSheet();
}

void MapInternalViewController::onDismiss()
{
    dismissActionSheet();
    // Inside a navigation controller the dismissal is asked of that controller; a screen standing
    // alone dismisses itself.
    if (NavigationController *navigation = navigationController())
        navigation->dismissViewController(true);
    else
        dismissViewController(true);
}

Popover *MapInternalViewController::popoverShowing(const ViewController *screen)
{
    return PopoverPresentation::placeOf(screen).popOver;
}

void MapInternalViewController::zoomFromPopover(Popover *popOver, PhotoViewController *photo, const QString &position,
                                                const QString &title)
{
    auto *full = new MapInternalViewController;
    // Without a popover the new screen gets no zoom button of its own, and customUI puts the title
    // into its navigation bar.
    full->initLocation(position, title, true, nullptr, nullptr);
    full->setModal(true);
    PopoverPresentation::presentFromPopover(popOver, photo, full);
}

void MapInternalViewController::actionZoom()
{
    // Both are QPointers and may have become null since the hand-over; without either one there is
    // nothing to present from.
    if (!m_popOver || !m_photo)
        return;
    zoomFromPopover(m_popOver, m_photo, m_externalLink, m_markerTitle);
}
