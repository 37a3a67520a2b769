#include "WebcamsiPadSearchMapSection.h"

#include <QWidget>

#include "Foundation/NotificationCenter.h"
#include "WebcamsiPadSearchViewController.h"

WebcamsiPadSearchMapSection::WebcamsiPadSearchMapSection(WebcamsiPadSearchViewController *screen)
    : QObject(screen)
    , m_screen(screen)
{
}

WebcamsiPadSearchMapSection::~WebcamsiPadSearchMapSection() = default;

QWidget *WebcamsiPadSearchMapSection::makeView(QWidget *parent, const QRect &frame)
{
    m_view = new QWidget(parent);
    m_view->setGeometry(frame);
    m_view->hide();
    return m_view;
}

void WebcamsiPadSearchMapSection::viewDidLoad() {}
void WebcamsiPadSearchMapSection::setLandscape(bool) {}
void WebcamsiPadSearchMapSection::screenWillAppear() {}
void WebcamsiPadSearchMapSection::screenDidDisappear() {}
void WebcamsiPadSearchMapSection::loadMarkers() {}
void WebcamsiPadSearchMapSection::invalidate() {}
void WebcamsiPadSearchMapSection::addNearbyMarkers(bool) {}
void WebcamsiPadSearchMapSection::zoomToFitMapAnnotations() {}
void WebcamsiPadSearchMapSection::removeAnnotationsExceptPin() {}
void WebcamsiPadSearchMapSection::removeMapPin() {}
void WebcamsiPadSearchMapSection::removeAllAnnotations() {}
void WebcamsiPadSearchMapSection::setMapPinAtLatitude(double, double) {}
void WebcamsiPadSearchMapSection::updateAnnotationViews(const Notification &) {}
