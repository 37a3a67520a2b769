/*
 * Builds the map view of a search screen and passes the screen's map calls on to the search map
 * behind it. Setup takes two steps: makeView creates the widgets, then viewDidLoad creates the
 * search map and gives it callbacks into the screen. Through these the map reads and sets the
 * search text and mode, reports new results, and starts searches or opens the viewer. Until the
 * second step has run, the forwarding methods do nothing and mapPin is null.
 */
#include "WebcamsiPadSearchMapSection.h"

#include <QWidget>

#include "CamLists/WebcamsSearchMap.h"
#include "DataModel/Configuration.h"
#include "Details/MapInternalFrameView.h"
#include "Foundation/NotificationCenter.h"
#include "Maps/MapView.h"
#include "UI/Autoresizing.h"
#include "WebcamsGridView.h"
#include "WebcamsiPadSearchViewController.h"

WebcamsiPadSearchMapSection::WebcamsiPadSearchMapSection(WebcamsiPadSearchViewController *screen)
    : QObject(screen)
    , m_screen(screen)
{
}

WebcamsiPadSearchMapSection::~WebcamsiPadSearchMapSection()
{
    // Before the map widget goes: it calls back into the screen until then.
    delete m_map.data();
}

QWidget *WebcamsiPadSearchMapSection::makeView(QWidget *parent, const QRect &frame)
{
    // The widgets belong to the parent widget, not to this section, so they are held in QPointers
    // that turn null if the parent goes first.
    m_view = new QWidget(parent);
    m_view->setGeometry(frame);
    Autoresizing::setAutoresizingMask(m_view, Autoresizing::FlexibleSize);
    m_mapView = new MapView(Configuration::stringForKey(Configuration::kMapTileURLTemplate), m_view);
    m_mapView->setGeometry(m_view->rect());
    Autoresizing::setAutoresizingMask(m_mapView, Autoresizing::FlexibleSize);
    // Made after the map, so as the later sibling it is stacked above it; in the other order the
    // map would cover the frame.
    m_mapFrame = new MapInternalFrameView(m_view);
    m_mapFrame->setGeometry(m_view->rect());
    Autoresizing::setAutoresizingMask(m_mapFrame, Autoresizing::FlexibleSize);
    // Starts with the image for portrait; setLandscape swaps it.
    m_mapFrame->setImageName(MapInternalFrameView::imageNameForLandscape(false));
    m_view->hide();
    return m_view;
}

void WebcamsiPadSearchMapSection::viewDidLoad()
{
    // Needs the widget from makeView, and a second call must not build a second search map over
    // the same widget.
    if (!m_mapView || m_map)
        return;
    // The callbacks copy this pointer instead of capturing the section, so they depend only on the
    // screen being alive.
    WebcamsiPadSearchViewController *screen = m_screen;
    WebcamsSearchMap::Screen hooks;
    hooks.object = screen;
    hooks.searchText = [screen] { return screen->searchText(); };
    hooks.setSearchText = [screen](const QString &text) {
        if (screen->searchBar())
            screen->searchBar()->setText(text);
    };
    hooks.resultsChanged = [screen] { screen->gridView()->reloadData(); };
    hooks.pinSearch = [screen](const QString &position) { screen->searchAround(position); };
    hooks.openViewer = [screen](int index) { screen->switchToScrollView(index); };
    hooks.mapSearchMode = [screen] { return screen->mapSearchMode(); };
    hooks.setMapSearchMode = [screen](bool on) { screen->setMapSearchMode(on); };
    m_mapView->setMapType(MapView::MapTypeStandard);
    m_map = new WebcamsSearchMap(m_mapView, screen->dataStorage(), std::move(hooks));
}

void WebcamsiPadSearchMapSection::setLandscape(bool landscape)
{
    // Depends on the frame alone, so it works between makeView and viewDidLoad. Before makeView
    // the orientation is not remembered.
    if (m_mapFrame)
        m_mapFrame->setImageName(MapInternalFrameView::imageNameForLandscape(landscape));
}

void WebcamsiPadSearchMapSection::screenWillAppear()
{
    if (m_map)
        m_map->setSwitchToFullscreen(false);
}

void WebcamsiPadSearchMapSection::screenDidDisappear()
{
    if (m_map)
        m_map->releaseNetworkUse();
}

void WebcamsiPadSearchMapSection::loadMarkers()
{
    // A call before the map exists is dropped, not kept for later; the same holds for the
    // forwarding methods that follow.
    if (m_map)
        m_map->loadMarkers();
}

void WebcamsiPadSearchMapSection::invalidate()
{
    if (m_map)
        m_map->invalidate();
}

void WebcamsiPadSearchMapSection::addNearbyMarkers(bool zoomToFit)
{
    if (m_map)
        m_map->addNearbyMarkers(zoomToFit);
}

void WebcamsiPadSearchMapSection::zoomToFitMapAnnotations()
{
    if (m_map)
        m_map->zoomToFitMapAnnotations();
}

void WebcamsiPadSearchMapSection::removeAnnotationsExceptPin()
{
    if (m_map)
        m_map->removeAnnotationsExceptPin();
}

void WebcamsiPadSearchMapSection::removeMapPin()
{
    if (m_map)
        m_map->removeMapPin();
}

void WebcamsiPadSearchMapSection::removeAllAnnotations()
{
    if (m_map)
        m_map->removeAllAnnotations();
}

void WebcamsiPadSearchMapSection::setMapPinAtLatitude(double latitude, double longitude)
{
    if (m_map)
        m_map->setMapPinAtLatitude(latitude, longitude);
}

void WebcamsiPadSearchMapSection::updateAnnotationViews(const Notification &notice)
{
    if (m_map)
        m_map->updateAnnotationViews(notice);
}

std::shared_ptr<MyAnnotation> WebcamsiPadSearchMapSection::mapPin() const
{
    // The pointer is shared, so a caller holding the pin keeps the object alive even after it has
    // left the map.
    return m_map ? m_map->mapPin() : nullptr;
}

MapView *WebcamsiPadSearchMapSection::mapView() const
{
    // Null before makeView, and null again once the widget has been destroyed with its parent.
    return m_mapView;
}

MapInternalFrameView *WebcamsiPadSearchMapSection::mapFrame() const
{
    return m_mapFrame;
}

WebcamsSearchMap *WebcamsiPadSearchMapSection::map() const
{
    return m_map;
}
