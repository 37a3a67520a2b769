#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

#include "Interface/ZRViewController.h"
#include "MapInternalTileLoading.h"
#include "Maps/LocationCoordinate.h"
#include "Maps/MapView.h"
#include "ExternalMaps.h"

class BarButtonItem;
class MapInternalFrameView;
class MyAnnotation;
class PhotoViewController;
class Popover;

// One position (a webcam's or a found place's) on a full map with one pin, and a button that opens it
// on the web map, or offers the outside map programs of this desktop in a sheet. On its first appearance after a position was handed over it zooms to 4 degrees
// around it (0.1 when presented full screen from a tablet's three-scale map) and drops the pin; later
// appearances leave the map as the user left it.
class MapInternalViewController : public ZRViewController, public MapViewDelegate {
    Q_OBJECT

public:
    static constexpr double kHandOverSpan = 50;
    static constexpr double kPositionSpan = 4;
    static constexpr double kModalTabletSpan = 0.1;

    explicit MapInternalViewController(QObject *parent = nullptr);
    ~MapInternalViewController() override;

    // The position as "latitude longitude"; the pin's title; the program's styled title and bar
    // buttons (customUI) or the platform's; the popover and the viewer that show the screen, if any.
    // A position that is no place on the earth ("0 0" among them) shows the map without a pin.
    void initLocation(const QString &position, const QString &title, bool customUI, Popover *popOver,
                      PhotoViewController *photo);

    bool modal() const { return m_modal; }
    void setModal(bool modal) { m_modal = modal; }
    QString markerTitle() const { return m_markerTitle; }
    void setMarkerTitle(const QString &title) { m_markerTitle = title; }
    bool customUI() const { return m_customUI; }
    void setCustomUI(bool customUI) { m_customUI = customUI; }
    QString externalLink() const { return m_externalLink; }
    void setExternalLink(const QString &link) { m_externalLink = link; }
    LocationCoordinate startupCoordinates() const { return m_startupCoordinates; }
    bool hasPosition() const { return m_hasPosition; }

    MapView *mapView();
    BarButtonItem *buttonExternal() const { return m_buttonExternal; }
    // A map load counted on the network-use count and not yet finished.
    bool decreasePending() const { return m_tileLoading.decreasePending(); }
    // The screen's maps whose loading it counts now.
    int loadingMapCount() const { return m_tileLoading.counted(); }

    // Bar actions.
    void actionZoom();
    // The sheet of the web map and the outside map programs; nothing while it shows in a popover.
    void actionSheet();
    // Opens the position on the web map.
    void actionExternal();
    void onDismiss();
    // Closes the sheet shown in a popover, as a tap beside it would.
    void dismissActionSheet();
    void actionInfo() {}
    ActionSheet *linkActionSheet() const { return m_externalMaps.sheet(); }
    bool actionSheetVisible() const { return m_externalMaps.sheetVisible(); }

    // The web map's address for a position: https, the host of the "WebMapHost" setting,
    // "/maps?q=lat,lon&ll=lat,lon&z=15" with six decimals in the C locale. Invalid when the setting
    // holds no usable host.
    static QUrl externalMapURL(const LocationCoordinate &coordinate);
    // The position as "latitude longitude": its coordinate (0, 0 when it names none), and whether it
    // is a place a pin can stand on.
    static LocationCoordinate coordinateFromPosition(const QString &position, bool *known = nullptr);
    // The map of the program's tile setting.
    static MapView *makeMapView(QWidget *parent = nullptr);
    // The pin view of a single-position map: reused by "DefaultPinID", dropping, with the standard callout.
    static AnnotationView *pinView(MapView *map, const std::shared_ptr<Annotation> &annotation);
    // From a viewer's popover: the viewer stops its refresh and presents the position full screen,
    // and the popover goes.
    static void zoomFromPopover(Popover *popOver, PhotoViewController *photo, const QString &position,
                                const QString &title);
    // The popover that shows the screen, and its viewer, when the screen stands in one.
    static Popover *popoverShowing(const ViewController *screen);

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;

    // MapViewDelegate
    AnnotationView *viewForAnnotation(MapView *map, const std::shared_ptr<Annotation> &annotation) override;
    void mapViewWillStartLoadingMap(MapView *map) override;
    void mapViewDidFinishLoadingMap(MapView *map) override;
    void mapViewDidFailLoadingMap(MapView *map, const QString &error) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void installBarButtons();

    QPointer<MapView> m_mapView;
    QPointer<MapInternalFrameView> m_mapFrame;
    QPointer<BarButtonItem> m_buttonExternal;
    // Whether m_buttonExternal opens the sheet (else the web map).
    bool m_buttonExternalOpensSheet = false;
    QPointer<BarButtonItem> m_buttonZoom;
    QPointer<BarButtonItem> m_buttonDone;
    // The sheet of the outside map programs.
    ExternalMaps m_externalMaps;
    LocationCoordinate m_startupCoordinates;
    bool m_hasPosition = false;
    bool m_newlocation = false;
    QPointer<Popover> m_popOver;
    QPointer<PhotoViewController> m_photo;
    MapInternalTileLoading m_tileLoading;
    bool m_modal = false;
    QString m_markerTitle;
    bool m_customUI = false;
    QString m_externalLink;
};
