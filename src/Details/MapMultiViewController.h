#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include "Interface/ZRViewController.h"
#include "MapInternalTileLoading.h"
#include "Maps/LocationCoordinate.h"
#include "Maps/MapView.h"
#include "ExternalMaps.h"

class BarButtonItem;
class MapInternalFrameView;
class PhotoViewController;
class Popover;

// A webcam's position on three small maps at three fixed scales (0.1, 1 and 20 degrees), for the
// tablet viewer's map popover. Its zoom button opens the position on a full-screen map.
class MapMultiViewController : public ZRViewController, public MapViewDelegate {
    Q_OBJECT

public:
    static constexpr double kZoomSpan = 0.1;
    static constexpr double kMediumSpan = 1.0;
    static constexpr double kFarSpan = 20.0;

    explicit MapMultiViewController(QObject *parent = nullptr);
    ~MapMultiViewController() override;

    // The position as "latitude longitude", the pin's title, and the popover and viewer that show the
    // screen; without them the screen finds the popover it stands in when the zoom button is tapped.
    void initLocation(const QString &position, const QString &title, Popover *popOver, PhotoViewController *photo);

    QString markerTitle() const { return m_markerTitle; }
    void setMarkerTitle(const QString &title) { m_markerTitle = title; }
    QString externalLink() const { return m_externalLink; }
    void setExternalLink(const QString &link) { m_externalLink = link; }
    LocationCoordinate startupCoordinates() const { return m_startupCoordinates; }

    MapView *mapViewZoom();
    MapView *mapViewMedium();
    MapView *mapViewFar();
    QList<MapView *> mapViews();
    BarButtonItem *buttonExternal() const { return m_buttonExternal; }
    BarButtonItem *buttonZoom() const { return m_buttonZoom; }
    bool decreasePending() const { return m_tileLoading.decreasePending(); }
    // The screen's maps whose loading it counts now.
    int loadingMapCount() const { return m_tileLoading.counted(); }

    void actionZoom();
    // On a tablet, the sheet of the web map and the outside map programs, in a popover at the right
    // button; nothing while it shows, and nothing on a phone.
    void actionSheet();
    void actionExternal();
    void onDismiss();
    void dismissActionSheet();
    void actionInfo() {}
    ActionSheet *linkActionSheet() const { return m_externalMaps.sheet(); }
    bool actionSheetVisible() const { return m_externalMaps.sheetVisible(); }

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
    QPointer<MapView> m_mapViewZoom;
    QPointer<MapView> m_mapViewMedium;
    QPointer<MapView> m_mapViewFar;
    QPointer<MapInternalFrameView> m_mapFrame;
    QPointer<BarButtonItem> m_buttonExternal;
    bool m_buttonExternalOpensSheet = false;
    QPointer<BarButtonItem> m_buttonZoom;
    // The sheet of the outside map programs.
    ExternalMaps m_externalMaps;
    LocationCoordinate m_startupCoordinates;
    bool m_hasPosition = false;
    bool m_newlocation = false;
    QPointer<Popover> m_popOver;
    QPointer<PhotoViewController> m_photo;
    MapInternalTileLoading m_tileLoading;
    QString m_externalLink;
    QString m_markerTitle;
};
