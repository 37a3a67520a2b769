/*
 * Builds the screens that one part of the program shows for another and wires up their delegates
 * and ownership. Installation registers two static functions with WebcamScreens; the webcam one
 * picks a builder by kind, and a builder answers null when the webcam is missing or the place is
 * one it does not serve. The phone's bookmarks openers present their screen themselves, partly
 * through navigation stacks owned by the application delegate. The tablet's openers only build the
 * screen and return it for the grid to show.
 */
#include "App/ProgramScreens.h"

#include <QPointer>

#include "CamLists/WebcamsBookmarksViewController.h"
#include "DataModel/WebcamElement.h"
#include "Details/AddManualViewController.h"
#include "Details/CollectionsAssignViewController.h"
#include "Details/CollectionsViewController.h"
#include "Details/EditManualViewController.h"
#include "Details/MapInternalNearbyViewController.h"
#include "Details/MapInternalViewController.h"
#include "Details/MapMultiViewController.h"
#include "Details/WebcamWeather.h"
#include "Details/WebcamWikipedia.h"
#include "Details/WebViewController.h"
#include "Details/WebViewLoader.h"
#include "DataModel/Configuration.h"
#include "App/LocationsAppDelegate.h"
#include "Settings/ICloudStatusViewController.h"
#include "UI/NavigationBar.h"
#include "UI/Window.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "Settings/ComposeFBController.h"
#include "Settings/FBRequestWrapper.h"

namespace {

// Null while there is no application delegate, so callers test the result before they build a
// screen for the stack.
NavigationController *generalNavigation()
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    return delegate ? delegate->generalNavigationController() : nullptr;
}

// A screen shown alone in the general stack belongs to that stack's owner and is freed once it
// leaves the stack, or once the stack's presentation ends with the screen still in it.
void keepInGeneralNavigation(ViewController *screen, NavigationController *general)
{
    // As a child of the stack, the screen is also freed if the stack itself is destroyed first.
    screen->setParent(general);
    QObject::connect(screen, &ViewController::closed, screen, &QObject::deleteLater);
    // The screen is the context object, so this connection ends with it. The stack is emptied only
    // if it still holds this screen; another screen that has taken its place meanwhile stays
    // untouched.
    QObject::connect(general, &ViewController::closed, screen, [screen, general] {
        if (general->viewControllers().contains(screen))
            general->setViewControllers({}, false);
    });
}

CollectionsAssignViewController *makeAssigner(const std::shared_ptr<WebcamElement> &webcam, WebcamScreens::Place place)
{
    // The assigner works on the webcam's directory id, so a webcam without one gets no screen.
    if (!webcam || webcam->webcamtravelid().isEmpty())
        return nullptr;
    // Only a presented assigner needs the general stack. For a pushed one this is null and the
    // next test lets it pass; for a presented one null means giving up, before anything is
    // allocated.
    NavigationController *general = place == WebcamScreens::Place::Presented ? generalNavigation() : nullptr;
    if (place == WebcamScreens::Place::Presented && !general)
        return nullptr;
    auto *screen = new CollectionsAssignViewController;
    screen->setWebcamTravelID(webcam->webcamtravelid());
    // Pushed and popover assigners skip this block: they are returned without a parent and without
    // modal mode, and the caller takes them over.
    if (general) {
        screen->setModalMode(true);
        keepInGeneralNavigation(screen, general);
    }
    return screen;
}

// The bookmarks screen as the picker's delegate, for as long as both exist.
class BookmarksPickerDelegate final : public QObject, public CollectionsViewControllerDelegate {
public:
    // The parent is the picker, which frees this object along with itself; the screen is only
    // watched, not owned.
    BookmarksPickerDelegate(WebcamsBookmarksViewController *screen, QObject *parent)
        : QObject(parent)
        , m_screen(screen)
    {}

    void updateBookmarksView() override
    {
        // The picker stays in its stack and can outlive the bookmarks screen; the guarded pointer
        // is null by then and the call does nothing.
        if (m_screen)
            m_screen->updateBookmarksView();
    }
    void dismissingModalView() override
    {
        if (m_screen)
            m_screen->dismissingModalView();
    }

private:
    QPointer<WebcamsBookmarksViewController> m_screen;
};

// The tablet bookmarks grid as the delegate of the picker and the editor it shows; the grid's
// answers are called by name, as the grid offers them.
class GridScreenDelegate final : public QObject,
                                 public CollectionsViewControllerDelegate,
                                 public EditManualViewControllerDelegate {
public:
    // Takes the grid as a plain ViewController, so this code needs no knowledge of the grid's own
    // class. The parent is the picker or the editor that uses this object as its delegate.
    GridScreenDelegate(ViewController *grid, QObject *parent)
        : QObject(parent)
        , m_grid(grid)
    {}

    void updateBookmarksView() override { call("updateBookmarksView"); }
    void addManualCamDone() override { call("addManualCamDone"); }

private:
    void call(const char *name)
    {
        // Qt looks the name up at run time, so the grid must offer it as a slot or an invokable
        // method without arguments. Renaming it there still compiles, but the call then fails with
        // no more than a warning.
        if (m_grid)
            QMetaObject::invokeMethod(m_grid, name);
    }

    QPointer<ViewController> m_grid;
};

} // namespace

ProgramScreens *ProgramScreens::sharedInstance()
{
    // Built at the first call and kept until the program ends; callers must not delete it.
    static ProgramScreens instance;
    return &instance;
}

void ProgramScreens::install()
{
    WebcamScreens::setMaker(&ProgramScreens::makeWebcamScreen);
    // makeWebPage has two overloads, one for a webcam and one for an address; the cast selects the
    // one that takes an address, a header, the article flag and a place.
    WebcamScreens::setPageMaker(
        static_cast<ViewController *(*)(const QUrl &, const QString &, bool, WebcamScreens::Place)>(
            &ProgramScreens::makeWebPage));
}

// Null is a regular answer here, meaning that this kind has no screen for that webcam or place, so
// callers have to test for it. A screen that comes back for a push or a popover has no parent yet.
ViewController *ProgramScreens::makeWebcamScreen(WebcamScreens::Kind kind, const std::shared_ptr<WebcamElement> &webcam,
                                                 WebcamScreens::Place place)
{
    Q_UNUSED(webcam);
    Q_UNUSED(place);
    switch (kind) {
    case WebcamScreens::Kind::Articles:
        return makeArticles(webcam, place);
    case WebcamScreens::Kind::Weather:
        return makeWeather(webcam, place);
    case WebcamScreens::Kind::Map:
        return makeWebcamMap(webcam, place);
    case WebcamScreens::Kind::WebPage:
        return makeWebPage(webcam, place);
    case WebcamScreens::Kind::Collections:
        return makeAssigner(webcam, place);
    // A pushed and a presented editor are built alike; only the popover is refused.
    case WebcamScreens::Kind::Editor: {
        if (!webcam || place == WebcamScreens::Place::Popover)
            return nullptr;
        auto *editor = new EditManualViewController;
        editor->initLocation(webcam);
        return editor;
    }
    case WebcamScreens::Kind::FacebookPost: {
        // Without the social settings there is nobody to post to.
        if (!webcam || place == WebcamScreens::Place::Popover || !FBRequestWrapper::hasSettings())
            return nullptr;
        auto *compose = new ComposeFBController;
        // The last argument tells the composer whether it is presented (true) or pushed (false);
        // the popover has been ruled out above.
        compose->initLocation(webcam, nullptr, place == WebcamScreens::Place::Presented);
        return compose;
    }
    // There is no screen for this kind at any place.
    case WebcamScreens::Kind::Tweet:
        return nullptr;
    }
    // Each case above returns, so only a kind without a case gets here.
    return nullptr;
}

ViewController *ProgramScreens::makeWebcamMap(const std::shared_ptr<WebcamElement> &webcam, WebcamScreens::Place place)
{
    if (!webcam)
        return nullptr;
    // The one webcam builder here that serves all three places: the popover gets the multiple map,
    // while pushed and presented both get the full one.
    if (place == WebcamScreens::Place::Popover) {
        auto *map = new MapMultiViewController;
        map->initLocation(webcam->geoRSSPoint(), webcam->title(), nullptr, nullptr);
        return map;
    }
    auto *map = new MapInternalViewController;
    map->initLocation(webcam->geoRSSPoint(), webcam->title(), true, nullptr, nullptr);
    return map;
}

ViewController *ProgramScreens::makeWebPage(const std::shared_ptr<WebcamElement> &webcam, WebcamScreens::Place place)
{
    if (!webcam || place == WebcamScreens::Place::Popover)
        return nullptr;
    auto *page = new WebViewController;
    // The header is the directory's configured name, not the webcam's title. The closing false is
    // the article flag, which the overload for addresses passes on from its caller.
    page->initLocation(webcam->getLocationWebURLForBrowser(true),
                       Configuration::stringForKey(Configuration::kDirectoryServiceName), false);
    page->setModal(place == WebcamScreens::Place::Presented);
    return page;
}

ViewController *ProgramScreens::makePositionMap(const QString &position, const QString &title)
{
    // No webcam is needed: the position text goes to the map as it is, in the same form as a
    // webcam's geoRSSPoint.
    auto *map = new MapInternalViewController;
    map->initLocation(position, title, true, nullptr, nullptr);
    map->setHidesBottomBarWhenPushed(true);
    return map;
}

ViewController *ProgramScreens::makePositionPicker(MapInternalNearbyViewControllerDelegate *delegate, double latitude,
                                                   double longitude)
{
    auto *picker = new MapInternalNearbyViewController;
    // Pushed onto the editor's stack, under the editor's bar.
    picker->setModal(false);
    // Delegate and start coordinates are set before the picker is handed back, so it is complete
    // when the editor pushes it.
    picker->setDelegate(delegate);
    picker->setStartupCoordinates(latitude, longitude);
    return picker;
}

void ProgramScreens::openCollectionPicker(WebcamsBookmarksViewController *screen)
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    NavigationController *navigation = delegate ? delegate->collectionsNavigationController() : nullptr;
    if (!screen || !navigation)
        return;
    // One picker for the life of the stack, so that it keeps the segment last shown.
    if (navigation->viewControllers().isEmpty()) {
        // The stack is the parent and frees the picker. The first call finds the stack empty and
        // builds one; a second call skips this block and presents the same picker again.
        auto *picker = new CollectionsViewController(navigation);
        picker->setDelegate(new BookmarksPickerDelegate(screen, picker));
        navigation->setViewControllers({picker}, false);
    }
    screen->presentViewController(navigation, true);
}

void ProgramScreens::openManualEditor(WebcamsBookmarksViewController *screen, const QString &address)
{
    if (!screen)
        return;
    // Unlike the tablet's version below, no delegate is set here; the shared helper does the
    // presenting and is told whether the device is a tablet.
    auto *editor = new AddManualViewController;
    editor->initLocation(address);
    WebcamScreens::presentInGeneralNavigation(screen, editor, Device::currentDevice().isPad());
}

void ProgramScreens::openCollectionAssigner(WebcamsBookmarksViewController *screen, const QStringList &webcamIDs)
{
    NavigationController *general = generalNavigation();
    // All tests come before the assigner is created, so an early return leaves nothing behind to
    // free.
    if (!screen || !general || webcamIDs.isEmpty())
        return;
    auto *assigner = new CollectionsAssignViewController;
    assigner->setWebcamTravelIDs(webcamIDs);
    assigner->setModalMode(true);
    // Ownership is settled before the assigner enters the stack, so its closing is already watched
    // when the stack is presented.
    keepInGeneralNavigation(assigner, general);
    // Replaces whatever the general stack held, so the assigner is its only screen.
    general->setViewControllers({assigner}, false);
    screen->presentViewController(general, true);
}

ViewController *ProgramScreens::openCollectionPicker(ViewController *grid, const QRect &anchor)
{
    Q_UNUSED(anchor);
    if (!grid)
        return nullptr;
    // A new picker for each call, unlike the phone's, which is kept in its stack. The grid shows
    // it and takes it over; the delegate object goes with the picker.
    auto *picker = new CollectionsViewController;
    picker->setDelegate(new GridScreenDelegate(grid, picker));
    return picker;
}

ViewController *ProgramScreens::openCollectionAssigner(ViewController *grid, const QRect &anchor,
                                                       const QStringList &webcamIDs)
{
    Q_UNUSED(anchor);
    if (!grid || webcamIDs.isEmpty())
        return nullptr;
    // Neither modal mode nor the general stack is involved, because the grid shows this assigner
    // itself.
    auto *assigner = new CollectionsAssignViewController;
    assigner->setWebcamTravelIDs(webcamIDs);
    return assigner;
}

ViewController *ProgramScreens::openManualEditor(ViewController *grid, const QString &address)
{
    if (!grid)
        return nullptr;
    auto *editor = new AddManualViewController;
    editor->initLocation(address);
    // The same adapter serves picker and editor, since it implements both delegate interfaces;
    // through it the editor's addManualCamDone reaches the grid.
    editor->setDelegate(new GridScreenDelegate(grid, editor));
    return editor;
}

// The screens know their popover and viewer only when they need them (PopoverPresentation).
ViewController *ProgramScreens::makeWeather(const std::shared_ptr<WebcamElement> &webcam, WebcamScreens::Place place)
{
    // The reverse of the web page's rule: weather can be pushed or put in a popover, but not
    // presented.
    if (!webcam || place == WebcamScreens::Place::Presented)
        return nullptr;
    auto *weather = new WebcamWeather;
    // With presenting ruled out, the flag separates the two places left: true for pushed, false
    // for the popover.
    weather->initController(webcam->geoRSSPoint(), place == WebcamScreens::Place::Pushed, nullptr, nullptr);
    return weather;
}

ViewController *ProgramScreens::makeArticles(const std::shared_ptr<WebcamElement> &webcam, WebcamScreens::Place place)
{
    // Same places and same flag as the weather screen; keep the two in step.
    if (!webcam || place == WebcamScreens::Place::Presented)
        return nullptr;
    auto *articles = new WebcamWikipedia;
    articles->initController(webcam->geoRSSPoint(), place == WebcamScreens::Place::Pushed, nullptr, nullptr);
    return articles;
}

ViewController *ProgramScreens::makeWebPage(const QUrl &address, const QString &header, bool article,
                                            WebcamScreens::Place place)
{
    // Without the web view module the caller opens the page in the desktop's browser.
    if (place == WebcamScreens::Place::Popover || !WebViewLoader::factory())
        return nullptr;
    // Pushed and presented pages differ only in the modal flag set below; header and article flag
    // are passed on unchanged.
    auto *page = new WebViewController;
    page->initLocation(address.toString(), header, article);
    page->setModal(place == WebcamScreens::Place::Presented);
    return page;
}

ViewController *ProgramScreens::makeCloudStatusScreen(QObject *parent)
{
    // A given parent frees the screen with itself; with the default null that is left to the
    // caller.
    return new ICloudStatusViewController(parent);
}
