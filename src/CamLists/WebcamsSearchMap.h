#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include "Details/CalloutMapAnnotationViewDelegate.h"
#include "Details/MyAnnotation.h"
#include "Foundation/NotificationCenter.h"
#include "Maps/MapView.h"
#include "UI/GestureRecognizer.h"
#include "UI/LongPressGestureRecognizer.h"

class AnnotationView;
class WebcamsTravelDataSource;

// The map of the search screens, phone and tablet alike: the results as webcam markers with a
// callout, a pin dropped by a one-second press that searches around it, and, while the search bar
// is empty, the webcams of the visible area a second after the map stops moving. It is the map's
// delegate. Its delayed calls are aimed at the screen, so they end when the screen goes off screen.
// The tile loads it counts on the network activity indicator are released when it goes, or earlier
// through releaseNetworkUse.
class WebcamsSearchMap : public QObject,
                         public MapViewDelegate,
                         public CalloutMapAnnotationViewDelegate,
                         public GestureRecognizerDelegate {
    Q_OBJECT

public:
    static constexpr double kMapAreaSearchDelay = 1.0;
    static constexpr double kLongPressSeconds = 1.0;
    static constexpr double kPinSearchDelay = 0.3;
    static constexpr double kCalloutDelay = 0.1;

    // What the map asks of its screen.
    struct Screen {
        QObject *object = nullptr;
        std::function<QString()> searchText;
        std::function<void(const QString &)> setSearchText;
        // The map took rows out of the results, or emptied them.
        std::function<void()> resultsChanged;
        // A search near "longitude,latitude", the position of a dropped pin.
        std::function<void(const QString &)> pinSearch;
        // The viewer on the result at the index.
        std::function<void(int)> openViewer;
        // Where a screen keeps whether the results come from the map-area search; the map keeps it
        // itself without these.
        std::function<bool()> mapSearchMode;
        std::function<void(bool)> setMapSearchMode;
    };

    // Becomes the map's delegate and adds the long press to it; the map is centred on 0, 0.
    WebcamsSearchMap(MapView *map, WebcamsTravelDataSource *results, Screen screen);
    ~WebcamsSearchMap() override;

    MapView *mapView() const { return m_mapView; }

    // Puts the results on the map (one marker per position and title); with zoom, fits the map to
    // them (zoomToFitMapAnnotations). During map-area browsing, markers outside the visible area go, with their results.
    void addNearbyMarkers(bool zoom);
    // Shows every marker whole: the region of their points with a marker's size to spare at each
    // edge, no deeper than the map's tiles have detail for.
    void zoomToFitMapAnnotations();
    // Every webcam marker and the callout go; the pin stays.
    void removeAnnotationsExceptPin();
    void removeMapPin();
    // Every marker, the pin too.
    void removeAllAnnotations();
    void setMapPinAtLatitude(double latitude, double longitude);
    std::shared_ptr<MyAnnotation> mapPin() const;
    // Every marker and result go, and the visible area is searched again.
    void removeAnnotationsWithPinAndReload();
    // Every marker and result go.
    void removeEveryMarkerAndRecord();
    // The markers that the image notice (or none) concerns redraw.
    void updateAnnotationViews(const Notification &notice);
    // The map-area search, 1.0 s from now; a call within that second starts the wait again.
    void loadMarkers();
    void invalidate();
    // Searches the visible area while the bar is empty.
    void searchMapArea();
    void handleLongPress(GestureRecognizer *recognizer);
    // A search near "longitude,latitude".
    void doPinSearch(const QString &text);

    std::shared_ptr<MyAnnotation> calloutAnnotation() const { return m_calloutAnnotation; }
    LongPressGestureRecognizer *longPressRecognizer() const { return m_longPress; }
    // 21 − round(log2(scale)) of the map's present region.
    int mapZoomLevel() const;
    bool mapSearchMode() const;
    void setMapSearchMode(bool on);
    // From a callout tap until the screen shows again, selections open no callout.
    void setSwitchToFullscreen(bool on) { m_switchToFullscreen = on; }
    // Whether tile loads are counted on the network activity indicator now.
    bool countsMapLoading() const { return m_countsMapLoading; }
    // Lowers the indicator for a load still counted.
    void releaseNetworkUse();

    // CalloutMapAnnotationViewDelegate
    void calloutTapAction() override;

    // MapViewDelegate
    void regionWillChangeAnimated(MapView *map, bool animated) override;
    void regionDidChangeAnimated(MapView *map, bool animated) override;
    void mapViewWillStartLoadingMap(MapView *map) override;
    void mapViewDidFinishLoadingMap(MapView *map) override;
    void mapViewDidFailLoadingMap(MapView *map, const QString &error) override;
    AnnotationView *viewForAnnotation(MapView *map, const std::shared_ptr<Annotation> &annotation) override;
    void didAddAnnotationViews(MapView *map, const QList<AnnotationView *> &views) override;
    void didSelectAnnotationView(MapView *map, AnnotationView *view) override;
    void didDeselectAnnotationView(MapView *map, AnnotationView *view) override;

    // GestureRecognizerDelegate: the long press goes with the map's own gestures.
    bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer *, GestureRecognizer *) override
    {
        return true;
    }

private:
    QObject *delayTarget();
    void layOutMap();
    QString searchText() const;
    QList<std::shared_ptr<MyAnnotation>> markers() const;
    void removeMarkers(const QList<std::shared_ptr<MyAnnotation>> &markers);

    QPointer<MapView> m_mapView;
    WebcamsTravelDataSource *m_results = nullptr;
    Screen m_screen;
    QPointer<QObject> m_screenObject;
    bool m_manualPinReleased = true;
    bool m_switchToFullscreen = false;
    bool m_mapSearchMode = true;
    int m_zoomLevel = 0;
    std::shared_ptr<MyAnnotation> m_calloutAnnotation;
    QPointer<AnnotationView> m_selectedAnnotationView;
    LocationCoordinate m_touchMapCoordinate;
    QPointer<LongPressGestureRecognizer> m_longPress;
    bool m_countsMapLoading = false;
};
