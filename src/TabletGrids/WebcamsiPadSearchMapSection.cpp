#include "WebcamsiPadSearchMapSection.h"

#include <QWidget>

#include "DataModel/Configuration.h"
#include "Details/MapInternalFrameView.h"
#include "Maps/MapView.h"
#include "UI/Autoresizing.h"

WebcamsiPadSearchMapSection::WebcamsiPadSearchMapSection(QWidget *parent, const QRect &frame,
                                                         WebcamsTravelDataSource *results,
                                                         WebcamsSearchMap::Screen screen)
    : QObject(screen.object)
{
    m_sectionView = new QWidget(parent);
    m_sectionView->setGeometry(frame);
    Autoresizing::setAutoresizingMask(m_sectionView, Autoresizing::FlexibleSize);
    m_mapView = new MapView(Configuration::stringForKey(Configuration::kMapTileURLTemplate), m_sectionView);
    m_mapView->setGeometry(m_sectionView->rect());
    Autoresizing::setAutoresizingMask(m_mapView, Autoresizing::FlexibleSize);
    m_mapView->setMapType(MapView::MapTypeStandard);
    m_mapFrame = new MapInternalFrameView(m_sectionView);
    m_mapFrame->setGeometry(m_sectionView->rect());
    Autoresizing::setAutoresizingMask(m_mapFrame, Autoresizing::FlexibleSize);
    m_mapFrame->setImageName(MapInternalFrameView::imageNameForLandscape(false));
    m_map = new WebcamsSearchMap(m_mapView, results, std::move(screen));
    m_sectionView->hide();
}

WebcamsiPadSearchMapSection::~WebcamsiPadSearchMapSection()
{
    // Before the map widget goes: it calls back into the screen until then.
    delete m_map.data();
}

void WebcamsiPadSearchMapSection::followOrientation(InterfaceOrientation orientation)
{
    m_mapFrame->setImageName(MapInternalFrameView::imageNameForLandscape(isLandscape(orientation)));
}

void WebcamsiPadSearchMapSection::screenDidDisappear()
{
    m_map->releaseNetworkUse();
}
