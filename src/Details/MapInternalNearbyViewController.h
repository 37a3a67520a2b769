#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QString>

#include "Interface/ZRViewController.h"
#include "MapInternalCoordinatesAlert.h"
#include "MapInternalNearbyViewControllerDelegate.h"
#include "MapInternalTileLoading.h"
#include "Maps/LocationCoordinate.h"
#include "Maps/MapView.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/DelegatePointer.h"

class BarButtonItem;
class NavigationItem;
class SFNavigationBar;
class SFToolbar;
struct Notification;
struct WebcamListRequest;

// Where the user puts their own webcam: they move the map under the cross in its middle, or type a
// latitude and a longitude, and choose; the delegate is told the map's centre as "longitude
// latitude". The toolbar shows the centre with three decimals. Pushed onto the editor's stack
// (modal NO). In the modal mode it is presented with a navigation bar of its own and shows the
// directory's webcams around the centre as pins, searched for 1.5 s after the map last moved.
class MapInternalNearbyViewController : public ZRViewController, public MapViewDelegate {
    Q_OBJECT

public:
    // Latitude degrees shown around a known start position; the longitude follows the view's shape.
    static constexpr double kStartSpan = 0.03;
    // The wait after the last map move before webcams are searched around the centre.
    static constexpr double kMarkerLoadingDelay = 1.5;
    // Maps showing this many degrees of latitude or more search nothing.
    static constexpr double kMaxSearchSpan = 10;
    static constexpr int kNavigationBarHeight = 44;

    explicit MapInternalNearbyViewController(QObject *parent = nullptr);
    ~MapInternalNearbyViewController() override;

    // Fixed before the screen is shown.
    bool modal() const { return m_modal; }
    void setModal(bool modal) { m_modal = modal; }
    MapInternalNearbyViewControllerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(MapInternalNearbyViewControllerDelegate *delegate);
    LocationCoordinate startupCoordinates() const { return m_startupCoordinates; }
    // (0, 0) is no position: the map starts on the whole world.
    void setStartupCoordinates(double latitude, double longitude) { m_startupCoordinates = {latitude, longitude}; }

    MapView *mapView();
    SFToolbar *toolbar();
    // The screen's own bar, in the modal mode; none once the pushed mode removed it.
    SFNavigationBar *navigationBar();
    // The list of webcams around the centre.
    WebcamsTravelDataSource *mapPreviewDataStorage() const { return m_mapPreviewDataStorage; }
    // A nearby search waits for its time.
    bool markerLoadingTimer() const { return m_markerLoadingTimer; }
    // The centre the cross stands on, which the toolbar shows and a choice reports.
    LocationCoordinate centerCoordinate();
    bool decreasePending() const { return m_tileLoading.decreasePending(); }
    // The screen's maps whose loading it counts now.
    int loadingMapCount() const { return m_tileLoading.counted(); }
    // The open coordinates alert, if any.
    MapInternalCoordinatesAlert *coordinatesAlert() const { return m_alert; }

    // Bar actions.
    void actionCancel();
    void actionChoose();
    void actionSetLatLong();
    // The answer of the coordinates alert, as its buttons give it.
    void alertClickedButtonAtIndex(int index);

    // The nearby search (modal mode): loadMarkers schedules it after a map move, invalidate drops a
    // scheduled one, searchNearbyPosition asks the directory, loadSuccess and loadFailed take the
    // directory's answers, addNearbyMarkers pins the webcams not pinned yet.
    void loadMarkers();
    void invalidate();
    void searchNearbyPosition();
    void loadSuccess(const Notification &notification);
    void loadFailed();
    void addNearbyMarkers();
    // The map-area request of the webcams within `radius` degrees of the centre.
    static WebcamListRequest nearbySearchRequest(const LocationCoordinate &centre, double radius, double mapWidth);

    // "Latitude: 47.500 Longitude: 8.250": each value rounded down to three decimals, in the C locale.
    static QString coordinatesText(const LocationCoordinate &coordinate);
    // What the delegate is told: "%f %f" of longitude and latitude, in the C locale.
    static QString positionText(const LocationCoordinate &coordinate);
    // Typed degrees in the C locale, "," taken as the decimal mark as well; none unless both are
    // numbers within the earth's degrees (0 is one).
    static std::optional<LocationCoordinate> typedCoordinate(const QString &latitude, const QString &longitude);

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // MapViewDelegate
    void regionDidChangeAnimated(MapView *map, bool animated) override;
    AnnotationView *viewForAnnotation(MapView *map, const std::shared_ptr<Annotation> &annotation) override;
    void mapViewWillStartLoadingMap(MapView *map) override;
    void mapViewDidFinishLoadingMap(MapView *map) override;
    void mapViewDidFailLoadingMap(MapView *map, const QString &error) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void close();
    // The left and right buttons, Cancel and Choose, on the item.
    void installButtons(NavigationItem *item);
    // Shows the items in the toolbar; the ones shown before go.
    void showToolbarItems(const QList<BarButtonItem *> &items);

    QPointer<MapView> m_mapView;
    QPointer<SFToolbar> m_toolbar;
    QPointer<SFNavigationBar> m_navigationBar;
    QPointer<NavigationItem> m_navigationBarItem;
    QPointer<WebcamsTravelDataSource> m_mapPreviewDataStorage;
    bool m_markerLoadingTimer = false;
    bool m_modal = true;
    QPointer<BarButtonItem> m_coordinatesItem;
    QString m_coordinatesText;
    QList<QPointer<BarButtonItem>> m_toolbarItems;
    QPointer<MapInternalCoordinatesAlert> m_alert;
    DelegatePointer<MapInternalNearbyViewControllerDelegate> m_delegate;
    LocationCoordinate m_startupCoordinates;
    bool m_newLocation = false;
    MapInternalTileLoading m_tileLoading;
};
