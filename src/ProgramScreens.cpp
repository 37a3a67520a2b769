#include "ProgramScreens.h"

#include "CamLists/WebcamsBookmarksViewController.h"
#include "DataModel/WebcamElement.h"
#include "Details/MapInternalNearbyViewController.h"
#include "Details/MapInternalViewController.h"
#include "Details/MapMultiViewController.h"

ProgramScreens *ProgramScreens::sharedInstance()
{
    static ProgramScreens instance;
    return &instance;
}

void ProgramScreens::install()
{
    WebcamScreens::setMaker(&ProgramScreens::makeWebcamScreen);
}

ViewController *ProgramScreens::makeWebcamScreen(WebcamScreens::Kind kind, const std::shared_ptr<WebcamElement> &webcam,
                                                 WebcamScreens::Place place)
{
    Q_UNUSED(webcam);
    Q_UNUSED(place);
    switch (kind) {
    case WebcamScreens::Kind::Articles:
        return nullptr;
    case WebcamScreens::Kind::Weather:
        return nullptr;
    case WebcamScreens::Kind::Map:
        return makeWebcamMap(webcam, place);
    case WebcamScreens::Kind::WebPage:
        return nullptr;
    case WebcamScreens::Kind::Collections:
        return nullptr;
    case WebcamScreens::Kind::Editor:
        return nullptr;
    case WebcamScreens::Kind::FacebookPost:
        return nullptr;
    case WebcamScreens::Kind::Tweet:
        return nullptr;
    }
    return nullptr;
}

ViewController *ProgramScreens::makeWebcamMap(const std::shared_ptr<WebcamElement> &webcam, WebcamScreens::Place place)
{
    if (!webcam)
        return nullptr;
    if (place == WebcamScreens::Place::Popover) {
        auto *map = new MapMultiViewController;
        map->initLocation(webcam->geoRSSPoint(), webcam->title(), nullptr, nullptr);
        return map;
    }
    auto *map = new MapInternalViewController;
    map->initLocation(webcam->geoRSSPoint(), webcam->title(), true, nullptr, nullptr);
    return map;
}

ViewController *ProgramScreens::makePositionMap(const QString &position, const QString &title)
{
    auto *map = new MapInternalViewController;
    map->initLocation(position, title, true, nullptr, nullptr);
    map->setHidesBottomBarWhenPushed(true);
    return map;
}

ViewController *ProgramScreens::makePositionPicker(MapInternalNearbyViewControllerDelegate *delegate, double latitude,
                                                   double longitude)
{
    auto *picker = new MapInternalNearbyViewController;
    picker->setDelegate(delegate);
    picker->setStartupCoordinates(latitude, longitude);
    return picker;
}

void ProgramScreens::openCollectionPicker(WebcamsBookmarksViewController *screen)
{
    Q_UNUSED(screen);
}

void ProgramScreens::openManualEditor(WebcamsBookmarksViewController *screen, const QString &address)
{
    Q_UNUSED(screen);
    Q_UNUSED(address);
}

void ProgramScreens::openCollectionAssigner(WebcamsBookmarksViewController *screen, const QStringList &webcamIDs)
{
    Q_UNUSED(screen);
    Q_UNUSED(webcamIDs);
}
