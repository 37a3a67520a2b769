#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QRect>

#include "UI/Device.h"

class MapInternalFrameView;
class MapView;
class MyAnnotation;
class QWidget;
class WebcamsSearchMap;
class WebcamsiPadSearchViewController;
struct Notification;

// The map side of the tablet search screen: the results as markers on a map framed by an image,
// the pin a long press drops, and the search inside the visible area while the bar is empty (the
// search map the phone uses too). The screen owns it and calls it from its searches and segments.
// The map's tile loads counted on the network activity indicator are released when the screen goes
// off screen and when the section goes.
class WebcamsiPadSearchMapSection : public QObject {
    Q_OBJECT

public:
    explicit WebcamsiPadSearchMapSection(WebcamsiPadSearchViewController *screen);
    ~WebcamsiPadSearchMapSection() override;

    // The section's view in the screen's view, hidden until the map segment shows it.
    QWidget *makeView(QWidget *parent, const QRect &frame);
    QWidget *view() const { return m_view; }
    // The map's settings and its long press, once the screen's view is loaded.
    void viewDidLoad();
    // The frame image follows the orientation.
    void setLandscape(bool landscape);
    void screenWillAppear();
    void screenDidDisappear();

    // The map-area search, 1.0 s from now; invalidate cancels a pending one.
    void loadMarkers();
    void invalidate();
    // Puts the results on the map; with zoomToFit, fits the map to them.
    void addNearbyMarkers(bool zoomToFit);
    void zoomToFitMapAnnotations();
    // Every webcam marker and the callout go; the pin stays.
    void removeAnnotationsExceptPin();
    // The pin goes.
    void removeMapPin();
    // Every annotation goes, the pin too.
    void removeAllAnnotations();
    void setMapPinAtLatitude(double latitude, double longitude);
    // The markers the image notice (or none) concerns redraw.
    void updateAnnotationViews(const Notification &notice);

    // Made with the view.
    MapView *mapView() const;
    MapInternalFrameView *mapFrame() const;
    WebcamsSearchMap *map() const;
    std::shared_ptr<MyAnnotation> mapPin() const;

private:
    WebcamsiPadSearchViewController *m_screen = nullptr;
    QPointer<QWidget> m_view;
    QPointer<MapView> m_mapView;
    QPointer<MapInternalFrameView> m_mapFrame;
    QPointer<WebcamsSearchMap> m_map;
};
