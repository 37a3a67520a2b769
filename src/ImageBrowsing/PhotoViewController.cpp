#include "PhotoViewController.h"

#include "DataModel/WebcamsDataSource.h"
#include "LocationsAppDelegate.h"

PhotoViewController::PhotoViewController(QObject *parent) : BaseViewController(parent) {}

PhotoViewController::~PhotoViewController() = default;

void PhotoViewController::initControllers(int page, WebcamsDataSource *dataSource, const QString &backTitle)
{
    m_currentPage = page;
    m_dataSource = dataSource;
    m_backTitle = backTitle;
    m_loadWebcams.reset();
}

void PhotoViewController::onDone()
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (delegate && !delegate->blockSwitchFromFullscreen())
        delegate->switchToMainList(m_currentPage);
}
