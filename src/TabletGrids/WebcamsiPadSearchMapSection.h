#pragma once

#include <QPointer>
#include <QRect>

#include "CamLists/WebcamsSearchMap.h"
#include "UI/Device.h"

class MapInternalFrameView;
class MapView;
class QWidget;

// The map side of the tablet search screen: a section over the result area that holds the map of
// the search (markers, callout, dropped pin, map-area search) under the tablet's map frame. The
// screen owns it; the map's tile loads counted on the network activity indicator are released when
// the screen goes off screen and when the section goes.
class WebcamsiPadSearchMapSection : public QObject {
    Q_OBJECT

public:
    // The section is made hidden, in parent, at frame, sized with it.
    WebcamsiPadSearchMapSection(QWidget *parent, const QRect &frame, WebcamsTravelDataSource *results,
                                WebcamsSearchMap::Screen screen);
    ~WebcamsiPadSearchMapSection() override;

    QWidget *sectionView() const { return m_sectionView; }
    MapView *mapView() const { return m_mapView; }
    MapInternalFrameView *mapFrame() const { return m_mapFrame; }
    WebcamsSearchMap *map() const { return m_map; }

    // The frame image of the orientation.
    void followOrientation(InterfaceOrientation orientation);
    // The screen went off screen.
    void screenDidDisappear();

private:
    QPointer<QWidget> m_sectionView;
    QPointer<MapView> m_mapView;
    QPointer<MapInternalFrameView> m_mapFrame;
    QPointer<WebcamsSearchMap> m_map;
};
