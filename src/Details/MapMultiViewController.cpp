/*
 * Shows one position on three maps at once, with scrolling and zooming turned off so that each
 * keeps its scale. initLocation stores the position and marks it as new; viewWillAppear then
 * removes old pins, and viewDidAppear sets the three scales and adds one marker to the maps. This
 * object is the delegate of all three while shown, with one tally for their loading, and
 * viewDidDisappear undoes both. Parsing, map and pin creation, the web address and the step to
 * full screen come from static functions of MapInternalViewController.
 */
#include "MapMultiViewController.h"

#include <QResizeEvent>

#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "App/LocationsAppDelegate.h"
#include "MapInternalFrameView.h"
#include "MapInternalViewController.h"
#include "MyAnnotation.h"
#include "UI/BarButtonItem.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Popover.h"

namespace {

// Pixels left free between the maps, where the area's background shows as a dividing line.
constexpr int kGap = 1;

// The near map across the top half; the medium and the far map side by side below it; the frame
// over all three.
class MultiMapArea final : public QWidget {
public:
    MultiMapArea(QWidget *zoom, QWidget *medium, QWidget *far, QWidget *frame)
        : m_zoom(zoom)
        , m_medium(medium)
        , m_far(far)
        , m_frame(frame)
    {
        // The widgets arrive without a parent, so this hands them to the area. The order matters
        // too: the frame is added last and therefore lies on top.
        for (QWidget *child : {zoom, medium, far, frame})
            child->setParent(this);
        // Without this the palette's window colour would not be painted by the widget, and the
        // gaps would not stand out in it.
        setAutoFillBackground(true);
        QPalette shade = palette();
        shade.setColor(QPalette::Window, QColor(0x33, 0x42, 0x55));
        setPalette(shade);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        const QSize size = event->size();
        // At 420 by 420 both halves are (420 - 1) / 2 = 209. The top map takes rows 0 to 208, row
        // 209 is the gap, and the lower maps start at 210 with a height of 210. Pixels lost in
        // rounding go to the lower row and the right-hand map, so no strip stays open at the
        // edges.
        const int top = (size.height() - kGap) / 2;
        const int half = (size.width() - kGap) / 2;
        m_zoom->setGeometry(0, 0, size.width(), top);
        m_medium->setGeometry(0, top + kGap, half, size.height() - top - kGap);
        m_far->setGeometry(half + kGap, top + kGap, size.width() - half - kGap, size.height() - top - kGap);
        m_frame->setGeometry(QRect(QPoint(), size));
    }

private:
    QWidget *m_zoom;
    QWidget *m_medium;
    QWidget *m_far;
    QWidget *m_frame;
};

} // namespace

MapMultiViewController::MapMultiViewController(QObject *parent)
    : ZRViewController(parent)
{}

MapMultiViewController::~MapMultiViewController()
{
    // Reads the pointers directly, because mapViews() calls view(), which could load a view in the
    // middle of destruction. Each pointer is null if its map is already gone.
    for (MapView *map : {m_mapViewZoom.data(), m_mapViewMedium.data(), m_mapViewFar.data()}) {
        if (map)
            map->setDelegate(nullptr);
    }
}

void MapMultiViewController::loadView()
{
    m_mapViewZoom = MapInternalViewController::makeMapView();
    m_mapViewMedium = MapInternalViewController::makeMapView();
    m_mapViewFar = MapInternalViewController::makeMapView();
    m_mapFrame = new MapInternalFrameView;
    auto *area = new MultiMapArea(m_mapViewZoom, m_mapViewMedium, m_mapViewFar, m_mapFrame);
    area->resize(420, 420);
    setView(area);
}

void MapMultiViewController::viewDidLoad()
{
    ZRViewController::viewDidLoad();
    for (MapView *map : mapViews()) {
        map->setDelegate(this);
        map->setMapType(MapView::MapTypeStandard);
        map->setScrollEnabled(false);
        map->setZoomEnabled(false);
    }
}

QList<MapView *> MapMultiViewController::mapViews()
{
    // The maps are created in loadView, so view() has to run before the pointers are handed out.
    view();
    return {m_mapViewZoom, m_mapViewMedium, m_mapViewFar};
}

MapView *MapMultiViewController::mapViewZoom()
{
    view();
    return m_mapViewZoom;
}

MapView *MapMultiViewController::mapViewMedium()
{
    view();
    return m_mapViewMedium;
}

MapView *MapMultiViewController::mapViewFar()
{
    view();
    return m_mapViewFar;
}

void MapMultiViewController::initLocation(const QString &position, const QString &title, Popover *popOver,
                                          PhotoViewController *photo)
{
    m_popOver = popOver;
    m_photo = photo;
    m_externalLink = position;
    m_startupCoordinates = MapInternalViewController::coordinateFromPosition(position, &m_hasPosition);
    // Works before the screen is shown, since mapViews() loads the view. The maps start out alike
    // at 50 degrees and get their own scales in viewDidAppear.
    for (MapView *map : mapViews()) {
        const double span = MapInternalViewController::kHandOverSpan;
        map->setRegion({m_startupCoordinates, {span, span}}, true);
    }
    m_markerTitle = title;
    setTitle(Bundle::localizedString("TitleNearbyTabMap"_tk));
    m_newlocation = true;
}

void MapMultiViewController::viewWillAppear(bool animated)
{
    // Undoes the detaching in viewDidDisappear, so pin requests and loading reports arrive again.
    for (MapView *map : mapViews())
        map->setDelegate(this);
    if (!m_buttonZoom) {
        m_buttonZoom = new BarButtonItem(
            Bundle::imageNamed(QStringLiteral("glyph_zoom.png")), BarButtonItem::Style::Bordered, this,
            [this] { actionZoom(); }, this);
    }
    // Offered even when no popover was handed over, because actionZoom looks for one at the time
    // of the tap.
    navigationItem()->setLeftBarButtonItem(m_buttonZoom);
    const bool sheet = !ExternalMaps::installedPrograms(m_startupCoordinates).isEmpty();
    // A button made for the other action cannot be kept. Deleting it sets the QPointer to null, so
    // the block below creates the right kind.
    if (m_buttonExternal && m_buttonExternalOpensSheet != sheet)
        delete m_buttonExternal.data();
    if (!m_buttonExternal) {
        m_buttonExternalOpensSheet = sheet;
        m_buttonExternal = sheet ? new BarButtonItem(Bundle::imageNamed(QStringLiteral("glyph_actions.png")),
                                                     BarButtonItem::Style::Bordered, this, [this] { actionSheet(); }, this)
                                 : new BarButtonItem(Bundle::localizedString("ButtonExternalMaps"_tk),
                                                     BarButtonItem::Style::Bordered, this, [this] { actionExternal(); }, this);
    }
    navigationItem()->setRightBarButtonItem(m_buttonExternal);
    if (m_mapFrame)
        m_mapFrame->followOrientation(Device::currentDevice().statusBarOrientation());
    ZRViewController::viewWillAppear(animated);
    // Only a new position clears the pins; on a plain return viewDidAppear adds none, so the
    // present ones have to stay.
    if (m_newlocation) {
        for (MapView *map : mapViews()) {
            if (!map->annotations().isEmpty())
                map->removeAnnotations(map->annotations());
        }
    }
}

void MapMultiViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation,
                                                                       double duration)
{
    if (m_mapFrame)
        m_mapFrame->followOrientation(orientation);
    ZRViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
}

void MapMultiViewController::viewDidAppear(bool animated)
{
    ZRViewController::viewDidAppear(animated);
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->logEvent(QStringLiteral("Map"));
    if (!m_newlocation)
        return;
    // Cleared before the position check, so a text that names no place is handled once and leaves
    // the maps without a pin.
    m_newlocation = false;
    if (!m_hasPosition)
        return;
    const std::pair<MapView *, double> scales[] = {
        {m_mapViewZoom, kZoomSpan}, {m_mapViewMedium, kMediumSpan}, {m_mapViewFar, kFarSpan}};
    // The three maps share this one annotation through its shared_ptr, while each asks
    // viewForAnnotation for a pin view of its own.
    auto marker = MyAnnotation::initWithLatitude(m_startupCoordinates.latitude, m_startupCoordinates.longitude);
    marker->setTitle(m_markerTitle);
    marker->setDelegate(this);
    for (const auto &[map, span] : scales) {
        // The scale is set without animation, and before the pin is added, so the pin arrives on a
        // map already in place.
        map->setRegion({m_startupCoordinates, {span, span}}, false);
        map->addAnnotation(marker);
    }
}

void MapMultiViewController::viewDidDisappear(bool animated)
{
    for (MapView *map : mapViews())
        map->setDelegate(nullptr);
    // The detached maps can no longer report an end. If two of the three are still loading, the
    // set holds two entries and the count goes down by two.
    m_tileLoading.releaseAll();
    ZRViewController::viewDidDisappear(animated);
}

AnnotationView *MapMultiViewController::viewForAnnotation(MapView *map, const std::shared_ptr<Annotation> &annotation)
{
    return MapInternalViewController::pinView(map, annotation);
}

void MapMultiViewController::mapViewWillStartLoadingMap(MapView *map)
{
    // The map pointer is the key, which keeps the three maps apart although they report to the
    // same delegate.
    m_tileLoading.started(map);
}

void MapMultiViewController::mapViewDidFinishLoadingMap(MapView *map)
{
    m_tileLoading.ended(map);
}

void MapMultiViewController::mapViewDidFailLoadingMap(MapView *map, const QString &)
{
    m_tileLoading.ended(map);
}

void MapMultiViewController::actionExternal()
{
    ExternalMaps::open(MapInternalViewController::externalMapURL(m_startupCoordinates), this);
}

void MapMultiViewController::actionSheet()
{
    // The right button is where the sheet is anchored, so it has to exist before the sheet is
    // shown.
    if (Device::currentDevice().isPad() && m_buttonExternal)
        m_externalMaps.showSheet(m_startupCoordinates, m_buttonExternal, view(), this, [this] { actionExternal(); });
}

void MapMultiViewController::dismissActionSheet()
{
    m_externalMaps.dismissSheet();
}

void MapMultiViewController::onDismiss()
{
    dismissActionSheet();
    // The sheet is closed first in either case; the screen itself goes only through a navigation
    // controller.
    if (NavigationController *navigation = navigationController())
        navigation->dismissViewController(true);
}

void MapMultiViewController::actionZoom()
{
    // The popover given at hand-over comes first; if there was none, or it has been destroyed, the
    // one the screen stands in is looked up.
    Popover *popOver = m_popOver ? m_popOver.data() : MapInternalViewController::popoverShowing(this);
    // Without a stored viewer, the popover's delegate is tried. The cast gives null when there is
    // no popover or its delegate is something else, and the tap then does nothing.
    PhotoViewController *photo =
        m_photo ? m_photo.data() : dynamic_cast<PhotoViewController *>(popOver ? popOver->delegate() : nullptr);
    if (!photo)
        return;
    MapInternalViewController::zoomFromPopover(popOver, photo, m_externalLink, m_markerTitle);
}
