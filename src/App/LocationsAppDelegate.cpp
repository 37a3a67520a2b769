/*
 * Holds the program's state and connects device events, links and the model to the screens.
 * Start-up, lifecycle, settings, links and support mail are forwarded to helper classes; display
 * modes, bookmark refresh, shaking, movies and position are handled here. m_fullScreen,
 * m_landscape and m_tableListView record the mode and m_appOrientation how a phone is held:
 * didRotate switches between list and pager, switchToScrollImages opens the viewer, and
 * switchToMainList leaves it for whichever of the two fits the orientation. m_scrollTo carries the
 * row through these switches. Screens are mostly kept by base type and reached by a cast or a
 * message named by a string.
 */
#include "App/LocationsAppDelegate.h"

#include <cmath>
#include <utility>

#include <QMetaObject>
#include <QVariant>

#include <QCoreApplication>
#include <QShortcut>

#include "CamLists/RearViewController.h"
#include "CamLists/WebcamsFeaturedViewController.h"
#include "CamLists/WebcamsListViewController.h"
#include "CamLists/WebcamsRandomViewController.h"
#include "DataModel/BookmarkImport.h"
#include "DataModel/Configuration.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListRequest.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamsDataSource.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "CamLists/LandscapeNavigation.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Net/Reachability.h"
#include "Interface/SPTwitterStatusActivityIndicatorWindow.h"
#include "Interface/StatusHUD.h"
#include "App/LaunchServices.h"
#include "App/LaunchViewController.h"
#include "App/LinkActions.h"
#include "App/ProgramLifecycle.h"
#include "App/SettingsReload.h"
#include "App/StartupSteps.h"
#include "App/ScreenMessages.h"
#include "App/SupportMail.h"
#include "ImageBrowsing/MoviePlayerViewController.h"
#include "Location/Geocoder.h"
#include "Networking/BookmarkUpdateReader.h"
#include "Networking/GeoServiceRequest.h"
#include "Services/Logger.h"
#include "Services/NetworkIndicator.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/Application.h"
#include "UI/Device.h"
#include "UI/TabBarController.h"

static LogLevel s_locationsAppDelegateLog{"LocationsAppDelegate"};

namespace {

// Two thresholds give hysteresis: a shake starts when two axes move by more than 0.9 and is over
// once fewer than two move by more than 0.2, so movements in between neither start a second one
// nor end the first.
constexpr double kShakeThreshold = 0.9;
constexpr double kCalmThreshold = 0.2;

// Compares two successive samples and wants two axes to move, so a push along one does not count.
// From (0, 0, -1) to (1.5, 1.5, -1) at 0.9, x and y move by 1.5 and z by 0: two axes, true.
bool isShaking(const Acceleration &last, const Acceleration &current, double threshold)
{
    const int moved = int(std::fabs(last.x - current.x) > threshold) + int(std::fabs(last.y - current.y) > threshold)
                      + int(std::fabs(last.z - current.z) > threshold);
    return moved >= 2;
}

} // namespace

LocationsAppDelegate::LocationsAppDelegate(QObject *parent)
    : ApplicationDelegate(parent), m_launchServices(std::make_unique<LaunchServices>()),
      m_statusHUD(std::make_unique<StatusHUD>())
{
    setShared(this);
    connect(&Reachability::shared(), &Reachability::reachabilityChanged, this, &LocationsAppDelegate::reachabilityChanged);
    connect(&Device::currentDevice(), &Device::orientationChanged, this, &LocationsAppDelegate::didRotate);
}

LocationsAppDelegate::~LocationsAppDelegate()
{
    // Another object may have taken over the position reports; its detection is left running.
    if (MyCLController::sharedInstance()->delegate() == this)
        stopLocationDetection();
    // The start-up cleaning asks the main thread for the bookmarks it keeps: keep answering while
    // a pass that started ends.
    m_startupCleaningOperationQueue.cancelAllOperations();
    // Events are handled for up to 10 ms per turn before the count is read again. A blocking wait
    // would stop the very thread the cleaning waits for, and neither would finish.
    while (m_startupCleaningOperationQueue.operationCount() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A refresh that has not started is not worth waiting for; a running one ends at once.
    if (m_bookmarkUpdateReader)
        m_bookmarkUpdateReader->cancel();
    m_bookmarkUpdateOperationQueue.cancelAllOperations();
    m_bookmarkUpdateOperationQueue.waitUntilAllOperationsAreFinished();
}

LocationsAppDelegate *LocationsAppDelegate::sharedDelegate()
{
    return qobject_cast<LocationsAppDelegate *>(shared());
}

// ---- Start-up and lifecycle

void LocationsAppDelegate::setLaunchServices(std::unique_ptr<LaunchServices> services)
{
    // Null gives the default services, since m_launchServices is used without a null check.
    m_launchServices = services ? std::move(services) : std::make_unique<LaunchServices>();
}

bool LocationsAppDelegate::didFinishLaunchingWithOptions(const QUrl &launchURL)
{
    // The link is judged here, not opened; the result tells the caller whether the launch services
    // would take it.
    const bool handled = launchURL.isValid() && m_launchServices->handlesLink(launchURL);
    if (!m_launched)
        launchApplication();
    return handled;
}

void LocationsAppDelegate::launchApplication()
{
    StartupSteps(*this).launchApplication();
}

void LocationsAppDelegate::crashReportSendingEnded()
{
    if (!m_startupMaintenanceDoneExecuted)
        StartupSteps(*this).scheduleStartupMaintenance();
}


LaunchViewController *LocationsAppDelegate::launchViewController() const
{
    return m_launchViewController;
}


void LocationsAppDelegate::loadMainInterface()
{
    // The loader is taken out before it runs, so one loader runs once at most, and a call from
    // inside it finds nothing left to load.
    if (const std::function<void()> loader = std::exchange(m_mainInterfaceLoader, {}))
        loader();
}


void LocationsAppDelegate::startupMaintenanceDone()
{
    StartupSteps(*this).startupMaintenanceDone();
}



bool LocationsAppDelegate::openURL(const QUrl &url)
{
    return LinkActions(*this).openURL(url);
}

// ---- Link actions

void LocationsAppDelegate::searchString(const QString &text)
{
    LinkActions(*this).searchString(text);
}

void LocationsAppDelegate::addURL(const QString &address)
{
    LinkActions(*this).addURL(address);
}

void LocationsAppDelegate::importBookmarks(const QByteArray &text)
{
    LinkActions(*this).importBookmarks(text);
}

void LocationsAppDelegate::importBookmarksFromWCT(const QString &text)
{
    importBookmarks(text.toUtf8());
}

bool LocationsAppDelegate::openImportFile(const QByteArray &bytes)
{
    return LinkActions(*this).openImportFile(bytes);
}

void LocationsAppDelegate::startImportFromEmail()
{
    LinkActions(*this).startImportFromEmail();
}


void LocationsAppDelegate::autoSwitchToMainList(int index)
{
    // The viewer is left first, with row 0, as it would otherwise cover the selected list.
    if (m_fullScreen)
        switchToMainList(0);
    if (auto *tabBar = qobject_cast<TabBarController *>(m_tabBarController.data()))
        tabBar->setSelectedIndex(index);
    if (Device::currentDevice().isPad())
        return;
    auto *menu = qobject_cast<RearViewController *>(m_rearViewController.data());
    if (!menu)
        return;
    // A screen presented over the stack would cover the chosen list and is dismissed; the
    // landscape pager is a way of showing that list and stays.
    if (m_revealNavigationController && m_revealNavigationController->presentedViewController()
        && m_revealNavigationController->presentedViewController() != m_landscapeNavigation)
        menu->dismissModalAnimated(false);
    menu->selectMenuItem(index, false);
}

NavigationController *LocationsAppDelegate::setupNavigationController(NavigationController *navigationController,
                                                                      ViewController *rootViewController)
{
    if (!navigationController)
        return nullptr;
    navigationController->setViewControllers({rootViewController}, false);
    return navigationController;
}

// ---- Tab and segments

int LocationsAppDelegate::getCurrentTabIndex() const
{
    if (Device::currentDevice().isPad() && m_tabBarController) {
        bool ok = false;
        // Read as a property since the member has a base type. Without that property toInt reports
        // failure and the stored index below answers.
        const int selected = m_tabBarController->property("selectedIndex").toInt(&ok);
        if (ok)
            return selected;
    }
    return m_currentViewIndex;
}

// ---- Network

void LocationsAppDelegate::reachabilityChanged(int status)
{
    // The image queue follows Reachability itself.
    m_isOnline = status;
    DDLogInfo(s_locationsAppDelegateLog, QStringLiteral("Reachability changed: %1").arg(status));
    // 0 stands for no network, so the services are told of nonzero values alone.
    if (status != 0)
        m_launchServices->networkBecameReachable();
}

// ---- Modes

bool LocationsAppDelegate::getAllowRotation() const
{
    return Device::currentDevice().isPad() || m_allowRotation;
}

QString LocationsAppDelegate::viewerBackTitle(int listType)
{
    // Place, map area, text and country lists all lead back to the search tab and share its title.
    // A viewer without a data source passes -1 and gets the default.
    switch (listType) {
    case WebcamListTypeBookmarks: return Bundle::localizedString("TitleBookmarksTab"_tk);
    case WebcamListTypeNearPlace:
    case WebcamListTypePlaceResults:
    case WebcamListTypeMapArea:
    case WebcamListTypeSearch:
    case WebcamListTypeCountry: return Bundle::localizedString("TitleSearchTab"_tk);
    case WebcamListTypeNearby:
    case WebcamListTypeNearCoordinates: return Bundle::localizedString("TitleNearbyTab"_tk);
    case WebcamListTypeNew: return Bundle::localizedString("New"_tk);
    case WebcamListTypeRecent: return Bundle::localizedString("Recent"_tk);
    case WebcamListTypePopular: return Bundle::localizedString("Popular"_tk);
    case WebcamListTypeRandom: return Bundle::localizedString("Random"_tk);
    case WebcamListTypeRandomDirect: return Bundle::localizedString("Direct"_tk);
    case WebcamListTypeRandomVideo: return Bundle::localizedString("Video"_tk);
    default: return Bundle::localizedString("Back"_tk);
    }
}

PhotoViewController *LocationsAppDelegate::photoViewController() const
{
    return qobject_cast<PhotoViewController *>(m_scrollImagesViewController.data());
}

LandscapeNavigation *LocationsAppDelegate::landscapePager() const
{
    return qobject_cast<LandscapeNavigation *>(m_landscapeNavigation.data());
}

void LocationsAppDelegate::switchToScrollImages(int index, WebcamsDataSource *dataSource)
{
    m_blockSwitchFromFullscreen = false;
    // A second request while the viewer is open is dropped, so the viewer on screen is not
    // replaced.
    if (m_fullScreen)
        return;
    m_scrollTo = -1;
    // Set before the presentation, because didRotate and showStatusBar test it: while it is set, a
    // turn of the device does not swap screens and showStatusBar does nothing.
    m_fullScreen = true;
    m_allowRotation = true;
    delete m_scrollImagesViewController.data();
    auto *viewer = new PhotoViewController(this);
    viewer->initControllers(index, dataSource, viewerBackTitle(dataSource ? dataSource->dataStorage() : -1));
    viewer->setModalTransitionStyle(ViewController::ModalTransitionStyle::CrossDissolve);
    m_scrollImagesViewController = viewer;
    hideStatusBar();
    if (ViewController *presenter = viewerPresenter())
        presenter->presentViewController(viewer, true);
    logEvent(QStringLiteral("Fullscreen"));
}

ViewController *LocationsAppDelegate::viewerPresenter() const
{
    if (Device::currentDevice().isPad() && m_tabBarController)
        return m_tabBarController;
    if (m_revealNavigationController) {
        // The stack can already be presenting the pager, and a screen that presents another
        // refuses a second one, so the viewer goes on top of the pager.
        ViewController *presented = m_revealNavigationController->presentedViewController();
        if (presented && presented == m_landscapeNavigation)
            return presented;
        return m_revealNavigationController;
    }
    return m_window ? m_window->rootViewController() : nullptr;
}

void LocationsAppDelegate::setFullscreenLoadWebcamsDictionary(const WebcamListRequest &request)
{
    if (PhotoViewController *viewer = photoViewController())
        viewer->setLoadWebcams(request);
}

void LocationsAppDelegate::switchToMainList(int row)
{
    m_fullScreen = false;
    m_allowRotation = true;
    m_scrollTo = row;
    NetworkIndicator::shared().resetNetworkUse();
    // 3 and 4 are the landscape values as didRotate stores them. If the viewer is left at row 12
    // with 3 stored, m_scrollTo becomes 12 and switchToLandscape takes over; with another value
    // the list shows in portrait.
    const int orientation = m_appOrientation;
    if (!Device::currentDevice().isPad() && (orientation == 3 || orientation == 4)) {
        // A phone held in landscape goes back to the pager the viewer was opened on.
        switchToLandscape();
        return;
    }
    showStatusBar();
    switchToPortrait();
    // A viewer presented by a screen other than the reveal stack or the tab bar leaves too.
    if (PhotoViewController *viewer = photoViewController(); viewer && viewer->presentingViewController())
        viewer->presentingViewController()->dismissViewController(false);
}

// ---- Landscape pager

std::pair<WebcamsDataSource *, int> LocationsAppDelegate::currentListForLandscape() const
{
    // Asks a screen for its list through Qt's meta-object system. A screen that does not answer
    // gives a null list; the call is direct because a queued one cannot return a value.
    const auto byName = [](QObject *screen) {
        WebcamsDataSource *list = nullptr;
        if (ScreenMessages::answers(screen, "dataStorage"))
            QMetaObject::invokeMethod(screen, "dataStorage", Qt::DirectConnection, Q_RETURN_ARG(WebcamsDataSource *, list));
        return list;
    };
    switch (getCurrentTabIndex()) {
    case MainTabIndexSearch: return {byName(m_searchViewController), WebcamListTypeNearPlace};
    case MainTabIndexNearby: return {byName(m_nearbyViewController), WebcamListTypeNearby};
    case MainTabIndexRandom: {
        auto *random = qobject_cast<WebcamsRandomViewController *>(m_randomViewController.data());
        const int segment = random ? random->getCurrentSegment() : 0;
        // Segments other than 1 and 2 count as 0. Adding the segment needs the three random types
        // to have successive values: segment 2 gives WebcamListTypeRandom + 2.
        const int shown = segment == 1 || segment == 2 ? segment : 0;
        return {random ? random->storageForType(shown) : nullptr, WebcamListTypeRandom + shown};
    }
    case MainTabIndexFeatured: {
        auto *featured = qobject_cast<WebcamsFeaturedViewController *>(m_featuredViewController.data());
        const int segment = featured ? featured->getCurrentSegment() : 0;
        // The same sum, counted from WebcamListTypeNew, needs successive values for the featured
        // types.
        const int shown = segment == 1 || segment == 2 ? segment : 0;
        return {featured ? featured->storageForType(shown) : nullptr, WebcamListTypeNew + shown};
    }
    default: return {bookmarksDataSource(), WebcamListTypeBookmarks};
    }
}

WebcamsDataSource *LocationsAppDelegate::bookmarksDataSource() const
{
    const auto *bookmarks = qobject_cast<const WebcamsListViewController *>(m_bookmarksController.data());
    return bookmarks ? bookmarks->currentDataSource() : nullptr;
}

void LocationsAppDelegate::switchToLandscape()
{
    m_tableListView = false;
    m_fullScreen = false;
    m_landscape = true;
    m_allowRotation = true;
    m_blockSwitchFromFullscreen = true;
    hideStatusBar();
    const auto [list, listType] = currentListForLandscape();

    LandscapeNavigation *pager = landscapePager();
    NavigationController *reveal = m_revealNavigationController;
    // Kept over the dismissal and written back, so that the row survives whatever a returning
    // screen does to m_scrollTo.
    const int row = m_scrollTo;
    if (reveal && reveal->presentedViewController() && reveal->presentedViewController() != pager)
        reveal->dismissViewController(false);
    m_scrollTo = row;
    if (!pager)
        return;

    // True when the pager must be given its list and presented. It turns false when the viewer has
    // been dismissed from a pager that the stack still presents: that pager keeps its content and
    // is just refreshed.
    bool arm = true;
    if (pager->presentedViewController()) {
        // The viewer was opened from the pager: the pager shows again under it.
        const int kept = m_scrollTo;
        pager->dismissViewController(false);
        m_scrollTo = kept;
        arm = !(reveal && reveal->presentedViewController());
    }
    bool presented = false;
    if (arm) {
        pager->initControllers(list, listType);
        pager->setModalTransitionStyle(ViewController::ModalTransitionStyle::CrossDissolve);
        if (reveal && reveal->presentedViewController() != pager) {
            reveal->presentViewController(pager, false);
            // Read back, because a stack that is still presenting something may refuse; the pager
            // then needs the viewWillAppear below.
            presented = reveal->presentedViewController() == pager;
        }
    }
    // A presentation brings its own appearance; a pager already in front is refreshed.
    if (!presented)
        pager->viewWillAppear(false);
    QPointer<LocationsAppDelegate> self(this);
    // Hidden again 0.01 s later, from the event loop, so that a change made while the screens were
    // swapped does not last.
    DelayedCall::perform(this, 0.01, [self] {
        if (self)
            self->hideStatusBar();
    });
    showView(pager->view());
    logEvent(QStringLiteral("Landscape"));
}

void LocationsAppDelegate::switchToPortrait()
{
    m_landscape = false;
    m_fullScreen = false;
    m_allowRotation = true;
    m_blockSwitchFromFullscreen = true;
    if (Device::currentDevice().isPad()) {
        // The viewer is dismissed by the screen that presented it, which may not be the tab bar.
        if (ViewController *viewer = m_scrollImagesViewController; viewer && viewer->presentingViewController())
            viewer->presentingViewController()->dismissViewController(false);
        if (m_tabBarController)
            showView(m_tabBarController->view());
        return;
    }
    NavigationController *reveal = m_revealNavigationController;
    if (!reveal)
        return;
    if (reveal->presentedViewController())
        reveal->dismissViewController(false);
    showView(reveal->view());
}

void LocationsAppDelegate::didRotate(InterfaceOrientation orientation)
{
    // A tablet keeps its screens when turned, and m_appOrientation is not updated for it, which is
    // why switchToMainList and showStatusBar test isPad before relying on that value.
    if (Device::currentDevice().isPad())
        return;
    const int turned = int(orientation);
    // The orientation is stored below even when no switch is allowed. Example: the viewer is
    // opened in portrait and the phone turned to 3; the screens stay, m_appOrientation becomes 3,
    // and switchToMainList later returns to the pager.
    const bool switchesAllowed = !m_fullScreen && getAllowRotation();
    // Orientations that are neither landscape nor upright portrait change nothing here. A turn
    // from 3 to 4 is stored without a second switch, as switchToLandscape has cleared
    // m_tableListView.
    if (::isLandscape(orientation) && turned != m_appOrientation) {
        m_appOrientation = turned;
        if (switchesAllowed && m_tableListView) {
            // What is faded out here is faded in by the opposite switch: the stack's view in
            // switchToPortrait, the pager's in switchToLandscape.
            DDLogEvent(s_locationsAppDelegateLog, QStringLiteral("Rotate to Landscape"));
            if (m_revealNavigationController)
                hideView(m_revealNavigationController->view());
            if (m_tabBarController)
                hideView(m_tabBarController->view());
            switchToLandscape();
        }
    } else if (orientation == InterfaceOrientation::Portrait && m_appOrientation != turned) {
        m_appOrientation = turned;
        if (switchesAllowed && m_landscape) {
            DDLogEvent(s_locationsAppDelegateLog, QStringLiteral("Rotate to Portrait"));
            // Needs the orientation stored above, as it turns the status bar to that value.
            showStatusBar();
            if (LandscapeNavigation *pager = landscapePager())
                hideView(pager->view());
            switchToPortrait();
        }
    }
}

void LocationsAppDelegate::hideStatusBar()
{
    Application::sharedApplication().setStatusBarHidden(true);
}

void LocationsAppDelegate::showStatusBar()
{
    if (m_fullScreen)
        return;
    Application &application = Application::sharedApplication();
    if (!Device::currentDevice().isPad()) {
        application.setStatusBarStyle(Application::StatusBarStyle::Default);
        Device::currentDevice().setStatusBarOrientation(InterfaceOrientation(int(m_appOrientation)));
    }
    application.setStatusBarHidden(false);
}

void LocationsAppDelegate::showView(QWidget *view)
{
    if (view)
        Animator::fade(view, true, 0.2);
}

void LocationsAppDelegate::hideView(QWidget *view)
{
    if (view)
        Animator::fade(view, false, 0.2);
}

// ---- Stored state

void LocationsAppDelegate::reloadSettings()
{
    SettingsReload(*this).reloadSettings();
}


void LocationsAppDelegate::createEditableCopyOfDatabaseIfNeeded()
{
    SettingsReload(*this).createEditableCopyOfDatabaseIfNeeded();
}

void LocationsAppDelegate::freeze()
{
    ProgramLifecycle(*this).freeze();
}

void LocationsAppDelegate::unfreeze()
{
    ProgramLifecycle(*this).unfreeze();
}

void LocationsAppDelegate::resetAwoke()
{
    mayHideHUD();
}

void LocationsAppDelegate::applicationDidEnterBackground()
{
    ProgramLifecycle(*this).applicationDidEnterBackground();
}

void LocationsAppDelegate::applicationWillEnterForeground()
{
    ProgramLifecycle(*this).applicationWillEnterForeground();
}

void LocationsAppDelegate::applicationWillTerminate()
{
    ProgramLifecycle(*this).applicationWillTerminate();
}

void LocationsAppDelegate::endBackgroundFetches()
{
    ProgramLifecycle::endBackgroundFetches();
}

void LocationsAppDelegate::restoreChangeTimestamps()
{
    SettingsReload(*this).restoreChangeTimestamps();
}

// ---- Status HUD

void LocationsAppDelegate::showHUD(const QString &text, bool loading, bool passesTouches)
{
    m_statusHUD->showHUD(text, loading, passesTouches);
}

void LocationsAppDelegate::mayHideHUD()
{
    m_statusHUD->mayHideHUD();
}

void LocationsAppDelegate::removeHUD()
{
    m_statusHUD->removeHUD();
}

SPTwitterStatusActivityIndicatorWindow *LocationsAppDelegate::hudView() const
{
    return m_statusHUD->hudView();
}

// ---- Bookmark refresh and the bookmarks screen

void LocationsAppDelegate::updateBookmarks(const Bookmarks &bookmarks)
{
    // The operation gets its own copies, so later changes to the caller's bookmarks do not reach
    // it. Null entries are left out: four bookmarks and one null give four copies.
    Bookmarks copies;
    copies.reserve(bookmarks.size());
    for (const auto &bookmark : bookmarks) {
        if (bookmark)
            copies.append(WebcamElement::initNewWithCopy(*bookmark));
    }
    // The function is captured as it is now; setUpdateListElements affects operations added later.
    // Without one the operation does nothing.
    m_bookmarkUpdateOperationQueue.addOperation([update = m_updateListElements, copies] {
        if (update)
            update(copies);
    });
}

void LocationsAppDelegate::setUpdateListElements(UpdateListElements updateListElements)
{
    m_updateListElements = std::move(updateListElements);
}

ViewController *LocationsAppDelegate::bookmarksScreen() const
{
    return Device::currentDevice().isPad() ? m_bookmarksiPadController.data() : m_bookmarksController.data();
}

void LocationsAppDelegate::refreshBookmarks()
{
    // The model may ask from a worker; the tab and the screens belong to the main thread.
    QPointer<LocationsAppDelegate> self(this);
    runOnMain([self] {
        // The tab is looked up when the call reaches the main thread, not when it was asked for;
        // on another tab the request is dropped.
        if (self && self->getCurrentTabIndex() == MainTabIndexBookmarks)
            ScreenMessages::send(self->bookmarksScreen(), "refreshAfterWakeUp", Qt::QueuedConnection);
    });
}

void LocationsAppDelegate::updateBookmarkCells()
{
    // There is no hop to the main thread here as in refreshBookmarks, so the caller must already
    // be on it.
    if (!isScrollView() && !isLandscape() && getCurrentTabIndex() == MainTabIndexBookmarks)
        ScreenMessages::send(bookmarksScreen(), "updateBookmarkCells", Qt::DirectConnection);
}

void LocationsAppDelegate::refreshBookmarksFromiCloud()
{
    QPointer<LocationsAppDelegate> self(this);
    runOnMain([self] {
        // Sent whichever tab is shown, unlike refreshBookmarks, so a bookmarks screen out of view
        // hears of it too.
        if (self)
            ScreenMessages::send(self->bookmarksScreen(), "updateWithiCloudData", Qt::QueuedConnection);
    });
}

// ---- Shake

void LocationsAppDelegate::accelerometer(const Acceleration &acceleration)
{
    // The first sample has nothing to be compared with and is just stored.
    if (m_lastAcceleration) {
        const bool wasExcited = m_histeresisExcited;
        if (!wasExcited && isShaking(*m_lastAcceleration, acceleration, kShakeThreshold)) {
            // Set before the call, because shakeRandomList may clear it again; the other order
            // would overwrite that.
            m_histeresisExcited = true;
            shakeRandomList();
        } else if (wasExcited && !isShaking(*m_lastAcceleration, acceleration, kCalmThreshold)) {
            m_histeresisExcited = false;
        }
    }
    m_lastAcceleration = acceleration;
}

void LocationsAppDelegate::shakeRandomList()
{
    if (getCurrentTabIndex() != MainTabIndexRandom) {
        // No reload was started, so the shake is not used up: if it goes on after a change to the
        // random tab, it still counts.
        m_histeresisExcited = false;
        return;
    }
    if (Device::currentDevice().isPad()) {
        if (!ScreenMessages::ask(m_randomiPadViewController, "isRefreshAction"))
            ScreenMessages::send(m_randomiPadViewController, "reloadList", Qt::DirectConnection);
        return;
    }
    // On a phone a shake that meets a yes to isRefreshAction is not used up either and can count
    // at the next sample; on a tablet the flag stays set until the device is calm.
    if (ScreenMessages::ask(m_randomViewController, "isRefreshAction"))
        m_histeresisExcited = false;
    else
        ScreenMessages::send(m_randomViewController, "reloadList", Qt::DirectConnection);
}

void LocationsAppDelegate::simulateShake()
{
    // Feeds the same path as the sensor. From rest (0, 0, -1) the jolt moves x and y by 1.5, above
    // 0.9, and starts the shake; the swing back moves as far and keeps it; the repeated rest moves
    // 0 and ends it. Without an earlier sample the rest position goes first, as the jolt needs
    // something to be compared with.
    const Acceleration rest = m_lastAcceleration.value_or(Acceleration{0, 0, -1});
    if (!m_lastAcceleration)
        accelerometer(rest);
    // A jolt on two axes, the swing back, then stillness that calms the rule again.
    accelerometer({rest.x + 1.5, rest.y + 1.5, rest.z});
    accelerometer(rest);
    accelerometer(rest);
}

// ---- Movie and events

void LocationsAppDelegate::playMovie(const QUrl &url, ViewController *parentViewController)
{
    // One movie at a time: a running one stops and leaves first.
    if (auto *running = qobject_cast<MoviePlayerViewController *>(m_movieController.data()))
        running->finish();
    logEvent(kTimelapseEvent);
    // Without a parent the call still stops a running movie and logs the event.
    if (!parentViewController)
        return;
    auto *player = new MoviePlayerViewController(url, this);
    parentViewController->presentViewController(player, true);
    if (parentViewController->presentedViewController() != player) {
        // The parent already presents a screen and refused this one.
        delete player;
        return;
    }
    // A player serves one movie; it is ours to free once it is gone from the screen.
    connect(player, &ViewController::closed, player, &QObject::deleteLater);
    m_movieController = player;
}

void LocationsAppDelegate::logEvent(const QString &event)
{
    DDLogEvent(s_locationsAppDelegateLog, event);
    m_launchServices->tagAnalyticsEvent(event);
}

// ---- Device position

void LocationsAppDelegate::startupLocationDetection()
{
    // A null location means no answer yet. An empty one, or "none", is an answer and keeps
    // detection from starting again.
    if (!currentLocation().isNull())
        return;
    // The controller picks the position source (a recorded log from the settings) when first made.
    MyCLController *controller = MyCLController::sharedInstance();
    if (!LocationManager::locationServicesEnabled()) {
        setCurrentLocation(QStringLiteral("none"));
        return;
    }
    if (!controller->locationManager()->isUpdatingLocation())
        controller->locationManager()->startUpdatingLocation();
    controller->setDelegate(this);
}

void LocationsAppDelegate::stopLocationDetection()
{
    MyCLController *controller = MyCLController::sharedInstance();
    controller->locationManager()->stopUpdatingLocation();
    // The reports are unhooked only if they come here; another receiver keeps its place.
    if (controller->delegate() == this)
        controller->setDelegate(nullptr);
}

void LocationsAppDelegate::newLocationUpdate(const QString &text)
{
    // Reports still under way after the first answer are ignored.
    if (!currentLocation().isNull())
        return;
    // One answer per detection.
    stopLocationDetection();
    // An error counts only without a text: error and empty text give "none", a text is taken even
    // after an error, and an empty text without error stays empty.
    const bool none = MyCLController::sharedInstance()->hasError() && text.isEmpty();
    const QString position = none ? QStringLiteral("none") : text;
    // The position is personal: the log tells what kind of answer came, never where the device is.
    if (none)
        DDLogInfo(s_locationsAppDelegateLog, QStringLiteral("Location detected: none"));
    else if (position.isEmpty())
        DDLogInfo(s_locationsAppDelegateLog, QStringLiteral("Location detected: a position without a valid accuracy"));
    else
        DDLogInfo(s_locationsAppDelegateLog, QStringLiteral("Location detected"));
    setCurrentLocation(position);
    if (getCurrentTabIndex() != MainTabIndexNearby)
        return;
    ViewController *nearby = Device::currentDevice().isPad() ? m_nearbyiPadViewController.data()
                                                             : m_nearbyViewController.data();
    ScreenMessages::send(nearby, "refreshNearby", Qt::DirectConnection);
}

void LocationsAppDelegate::newError(const QString &text)
{
    // Only logged: an error alone does not end detection, which waits for newLocationUpdate.
    DDLogError(s_locationsAppDelegateLog, QStringLiteral("Location detection error: %1").arg(text.trimmed()));
}

Geocoder *LocationsAppDelegate::sharedGeoCoder()
{
    const QUrl base(Configuration::stringForKey(Configuration::kReverseGeocodingBaseURL).trimmed(), QUrl::StrictMode);
    // Null also when a geocoder was made earlier, so callers must test the result on each call.
    if (!Geocoder::isUsableBaseURL(base))
        return nullptr;
    if (!m_geoCoder) {
        // Made on first use and then reused; as a child of the delegate it goes with it.
        m_geoCoder = new Geocoder(base, this);
        m_geoCoderRunning = false;
    }
    // The settings may have named another service since.
    m_geoCoder->setBaseURL(base);
    m_geoCoder->setLanguage(GeoServiceRequest::preferredLanguage());
    return m_geoCoder;
}

// ---- Bookmarks that arrived while the pager waited (the legacy import)

void LocationsAppDelegate::refreshWaitingLandscapePager()
{
    LandscapeNavigation *pager = landscapePager();
    // A pager that is not waiting for content is left as it is.
    if (!pager || !pager->isWaitingForContent())
        return;
    pager->updateContentSize();
    pager->viewWillAppear(false);
}

// ---- Support mail

MailMessage LocationsAppDelegate::supportMail(const QImage &screenshot)
{
    return SupportMail::message(screenshot);
}

void LocationsAppDelegate::contactSupport(ViewController *viewController, bool help, bool addScreenshot)
{
    Q_UNUSED(viewController);
    Q_UNUSED(help);
    SupportMail::send(this, addScreenshot);
}

Window *LocationsAppDelegate::findVisibleWindow()
{
    return SupportMail::findVisibleWindow();
}

QImage LocationsAppDelegate::screenshot()
{
    return SupportMail::screenshot();
}

void LocationsAppDelegate::installSupportShortcut()
{
    // The object name marks the window as done, so repeated calls add one shortcut per window; it
    // must match the name set below.
    if (!m_window || m_window->findChild<QShortcut *>(QStringLiteral("supportShortcut")))
        return;
    // The window owns the shortcut, and with the delegate as context the handler is disconnected
    // when the delegate goes first.
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F1), m_window, this, [this] { contactSupport(nullptr, true, true); },
                                   Qt::WindowShortcut);
    shortcut->setObjectName(QStringLiteral("supportShortcut"));
}
