/*
 * Supplies the program's answers to requests for further screens, and every answer here is no
 * screen at all. install() hands makeWebcamScreen to WebcamScreens as its maker; the factories
 * return null whatever they are given, and the void openers leave the screen passed in as it is. A
 * caller must therefore take a null ViewController as a normal result.
 */
#include "ProgramScreens.h"

#include "CamLists/WebcamsBookmarksViewController.h"
#include "DataModel/WebcamElement.h"

// The instance is built on the first call and lives until the program exits. Callers get a
// borrowed pointer and must not delete it.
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
    // The switch has no default, so a compiler that checks enum switches can point at a Kind added
    // later. The return after it covers a value outside the enumerators.
    switch (kind) {
    case WebcamScreens::Kind::Articles:
        return nullptr;
    case WebcamScreens::Kind::Weather:
        return nullptr;
    case WebcamScreens::Kind::Map:
        return nullptr;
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

ViewController *ProgramScreens::makePositionMap(const QString &position, const QString &title)
{
    Q_UNUSED(position);
    Q_UNUSED(title);
    return nullptr;
}

ViewController *ProgramScreens::makePositionPicker(MapInternalNearbyViewControllerDelegate *delegate, double latitude,
                                                   double longitude)
{
    Q_UNUSED(delegate);
    Q_UNUSED(latitude);
    Q_UNUSED(longitude);
    return nullptr;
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

ViewController *ProgramScreens::openCollectionPicker(ViewController *grid, const QRect &anchor)
{
    Q_UNUSED(grid);
    Q_UNUSED(anchor);
    return nullptr;
}

ViewController *ProgramScreens::openCollectionAssigner(ViewController *grid, const QRect &anchor,
                                                       const QStringList &webcamIDs)
{
    Q_UNUSED(grid);
    Q_UNUSED(anchor);
    Q_UNUSED(webcamIDs);
    return nullptr;
}

// Takes as many arguments as the void overload, so the type of the first argument alone decides
// which of the two is called.
ViewController *ProgramScreens::openManualEditor(ViewController *grid, const QString &address)
{
    Q_UNUSED(grid);
    Q_UNUSED(address);
    return nullptr;
}
