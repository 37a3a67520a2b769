/*
 * Connects the screens with each other and with the device. It moves the program between lists,
 * landscape pager and fullscreen viewer, stores the tab and segments, and turns acceleration and
 * location answers into calls on the screens. The mode is held in flags such as m_fullScreen and
 * m_landscape, which the switch methods set before they touch a view and didRotate() reads to
 * decide whether a turn changes the screen. Several screens are called by method name, so a
 * misspelt name is dropped without an error. Bookmark refreshes run on a queue with their own
 * copies.
 */
#include "LocationsAppDelegate.h"

#include <cmath>

#include <QByteArray>
#include <QMetaObject>
#include <QVariant>

#include "CamLists/WebcamsFeaturedViewController.h"
#include "CamLists/WebcamsRandomViewController.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListRequest.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "ImageBrowsing/LandscapeNavigation.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Net/Reachability.h"
#include "Foundation/UserDefaults.h"
#include "Interface/SPTwitterStatusActivityIndicatorWindow.h"
#include "Interface/StatusHUD.h"
#include "MoviePlayerViewController.h"
#include "Services/Logger.h"
#include "Services/NetworkIndicator.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/Animator.h"
#include "UI/Application.h"
#include "UI/Device.h"

static LogLevel s_logLevel{"LocationsAppDelegate"};

namespace {

// The start threshold lies above the calm one, so movement between 0.2 and 0.9 neither starts a
// new shake nor ends the current one.
constexpr double kShakeThreshold = 0.9;
constexpr double kCalmThreshold = 0.2;

// Screens built elsewhere answer by name; a message to one that is absent or does not declare the
// method is dropped.
bool answers(const QObject *object, const char *method)
{
    if (!object)
        return false;
    // The added "()" means that only a method without parameters, known to the meta-object as a
    // slot, signal or invokable, is found.
    const QByteArray signature = QMetaObject::normalizedSignature(QByteArray(method).append("()").constData());
    return object->metaObject()->indexOfMethod(signature.constData()) >= 0;
}

void send(QObject *object, const char *method, Qt::ConnectionType type)
{
    // A direct call has finished when this returns. A queued one runs later from the receiver's
    // event loop and is dropped if the receiver is destroyed first.
    if (answers(object, method))
        QMetaObject::invokeMethod(object, method, type);
}

// A yes-or-no answer from a method or, failing that, a property of that name; no answer is no.
bool ask(QObject *object, const char *method)
{
    bool result = false;
    // The result is written during the call, so the call must be direct and cannot be queued.
    if (answers(object, method))
        QMetaObject::invokeMethod(object, method, Qt::DirectConnection, Q_RETURN_ARG(bool, result));
    else if (object)
        result = object->property(method).toBool();
    return result;
}

int integerForKey(const QString &key, int absent)
{
    const QVariant value = UserDefaults::standardUserDefaults().objectForKey(key);
    bool ok = false;
    const int number = value.toInt(&ok);
    // The fallback counts for a missing key and for a value that is not a number; a stored 0 is a
    // real answer and is kept.
    return value.isValid() && ok ? number : absent;
}

bool isShaking(const Acceleration &last, const Acceleration &current, double threshold)
{
    // Counts the axes that changed by more than the threshold and asks for two, so a jolt along
    // one axis is not enough. At 0.9 a change of (1.5, 1.5, 0) counts 2 and is a shake, while
    // (1.5, 0, 0) counts 1 and is not.
    const int moved = int(std::fabs(last.x - current.x) > threshold) + int(std::fabs(last.y - current.y) > threshold)
                      + int(std::fabs(last.z - current.z) > threshold);
    return moved >= 2;
}

} // namespace

LocationsAppDelegate::LocationsAppDelegate(QObject *parent)
    : ApplicationDelegate(parent), m_statusHUD(std::make_unique<StatusHUD>())
{
    setShared(this);
    connect(&Reachability::shared(), &Reachability::reachabilityChanged, this, &LocationsAppDelegate::reachabilityChanged);
    connect(&Device::currentDevice(), &Device::orientationChanged, this, &LocationsAppDelegate::didRotate);
}

LocationsAppDelegate::~LocationsAppDelegate()
{
    // The controller must not keep a pointer to a destroyed delegate. If another object has become
    // its delegate, that object's detection is left running.
    if (MyCLController::sharedInstance()->delegate() == this)
        stopLocationDetection();
    // A refresh that has not started is not worth waiting for; a running one is.
    m_bookmarkUpdateOperationQueue.cancelAllOperations();
    m_bookmarkUpdateOperationQueue.waitUntilAllOperationsAreFinished();
}

LocationsAppDelegate *LocationsAppDelegate::sharedDelegate()
{
    return qobject_cast<LocationsAppDelegate *>(shared());
}

// ---- Tab and segments

int LocationsAppDelegate::getCurrentTabIndex() const
{
    // A tablet's tab bar is asked by property name. If it gives no number, and on a phone,
    // m_currentViewIndex is the answer.
    if (Device::currentDevice().isPad() && m_tabBarController) {
        bool ok = false;
        const int selected = m_tabBarController->property("selectedIndex").toInt(&ok);
        if (ok)
            return selected;
    }
    return m_currentViewIndex;
}

// ---- Network

void LocationsAppDelegate::reachabilityChanged(int status)
{
    m_isOnline = status;
    DDLogInfo(s_logLevel, QStringLiteral("Reachability changed: %1").arg(status));
}

// ---- Modes

bool LocationsAppDelegate::getAllowRotation() const
{
    return Device::currentDevice().isPad() || m_allowRotation;
}

QString LocationsAppDelegate::viewerBackTitle(int listType)
{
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
    // Null when there is no viewer or the stored screen is of another class, so callers must test
    // the result.
    return qobject_cast<PhotoViewController *>(m_scrollImagesViewController.data());
}

LandscapeNavigation *LocationsAppDelegate::landscapePager() const
{
    return qobject_cast<LandscapeNavigation *>(m_landscapeNavigation.data());
}

void LocationsAppDelegate::switchToScrollImages(int index, WebcamsDataSource *dataSource)
{
    m_blockSwitchFromFullscreen = false;
    // A request while the viewer is up is dropped. switchToMainList(), switchToLandscape() and
    // switchToPortrait() clear the flag and so allow the next one.
    if (m_fullScreen)
        return;
    m_scrollTo = -1;
    m_fullScreen = true;
    m_allowRotation = true;
    // An earlier viewer is freed only now, when the next one replaces it; deleting null on the
    // first opening does nothing.
    delete m_scrollImagesViewController.data();
    auto *viewer = new PhotoViewController(this);
    // A null data source is passed on as it is, with -1 in place of a list type.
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
    // Picks the screen that is free to present. On a phone the reveal stack may already be
    // presenting the pager, and then the pager has to present the viewer. Without a reveal stack
    // the window's root controller is used, and without a window the result is null and nothing is
    // presented.
    if (Device::currentDevice().isPad() && m_tabBarController)
        return m_tabBarController;
    if (m_revealNavigationController) {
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
    // Must be cleared before showStatusBar() below, which does nothing while the flag is set.
    m_fullScreen = false;
    m_allowRotation = true;
    m_scrollTo = row;
    NetworkIndicator::shared().resetNetworkUse();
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
    // Asks a screen known only by method name for its list. The result stays null if the screen is
    // absent or does not declare the method, so callers must expect a null list.
    const auto byName = [](QObject *screen) {
        WebcamsDataSource *list = nullptr;
        if (answers(screen, "dataStorage"))
            QMetaObject::invokeMethod(screen, "dataStorage", Qt::DirectConnection, Q_RETURN_ARG(WebcamsDataSource *, list));
        return list;
    };
    switch (getCurrentTabIndex()) {
    case MainTabIndexSearch: return {byName(m_searchViewController), WebcamListTypeNearPlace};
    case MainTabIndexNearby: return {byName(m_nearbyViewController), WebcamListTypeNearby};
    case MainTabIndexRandom: {
        auto *random = qobject_cast<WebcamsRandomViewController *>(m_randomViewController.data());
        const int segment = random ? random->getCurrentSegment() : 0;
        // Any segment other than 1 and 2 counts as 0. The segment is then added to the first type
        // of its group, so segment 2 gives WebcamListTypeRandom + 2. This relies on the list types
        // following each other in segment order.
        const int shown = segment == 1 || segment == 2 ? segment : 0;
        return {random ? random->storageForType(shown) : nullptr, WebcamListTypeRandom + shown};
    }
    case MainTabIndexFeatured: {
        auto *featured = qobject_cast<WebcamsFeaturedViewController *>(m_featuredViewController.data());
        const int segment = featured ? featured->getCurrentSegment() : 0;
        // The same rule counted from WebcamListTypeNew, so these types must stay in segment order
        // too.
        const int shown = segment == 1 || segment == 2 ? segment : 0;
        return {featured ? featured->storageForType(shown) : nullptr, WebcamListTypeNew + shown};
    }
    default: return {byName(m_bookmarksController), WebcamListTypeBookmarks};
    }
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
    // A dismissal can run code of the screens that come back, so the row is saved here and put
    // back afterwards.
    const int row = m_scrollTo;
    // Any screen other than the pager has to leave first, or it would stand in the way of
    // presenting the pager below.
    if (reveal && reveal->presentedViewController() && reveal->presentedViewController() != pager)
        reveal->dismissViewController(false);
    m_scrollTo = row;
    if (!pager)
        return;

    // Tells whether the pager gets its list anew and is presented if needed. After a viewer was
    // dismissed from it, that happens only if the reveal stack no longer presents anything;
    // otherwise the pager is still in place and keeps its list.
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
            // The result is checked because a controller that already presents a screen can refuse
            // another. A refused pager then takes the refresh path below.
            presented = reveal->presentedViewController() == pager;
        }
    }
    // A presentation brings its own appearance; a pager already in front is refreshed.
    if (!presented)
        pager->viewWillAppear(false);
    // The bar is hidden a second time shortly after the switch. The delegate may be destroyed
    // before the delayed call runs, hence the guarded pointer.
    QPointer<LocationsAppDelegate> self(this);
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
        // On a tablet the viewer is dismissed through whichever screen presented it, and the tab
        // bar view is faded in. On a phone, whatever the reveal stack presents leaves instead.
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
    if (Device::currentDevice().isPad())
        return;
    const int turned = int(orientation);
    // Decides only whether the screen changes. The new orientation is recorded below in either
    // case, so a phone turned while the viewer is open still returns to the pager or the list as
    // switchToMainList() finds it.
    const bool switchesAllowed = !m_fullScreen && getAllowRotation();
    // A repeated orientation is ignored. One that is neither landscape nor upright portrait
    // matches no branch and leaves m_appOrientation as it was.
    if (::isLandscape(orientation) && turned != m_appOrientation) {
        m_appOrientation = turned;
        if (switchesAllowed && m_tableListView) {
            DDLogEvent(s_logLevel, QStringLiteral("Rotate to Landscape"));
            if (m_revealNavigationController)
                hideView(m_revealNavigationController->view());
            if (m_tabBarController)
                hideView(m_tabBarController->view());
            switchToLandscape();
        }
    } else if (orientation == InterfaceOrientation::Portrait && m_appOrientation != turned) {
        m_appOrientation = turned;
        // Only a program showing the pager has something to leave; otherwise the turn to portrait
        // is just recorded.
        if (switchesAllowed && m_landscape) {
            DDLogEvent(s_logLevel, QStringLiteral("Rotate to Portrait"));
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
    // While the viewer is open the bar stays hidden, whoever asks for it.
    if (m_fullScreen)
        return;
    Application &application = Application::sharedApplication();
    if (!Device::currentDevice().isPad()) {
        application.setStatusBarStyle(Application::StatusBarStyle::Default);
        // The bar takes the recorded orientation, so m_appOrientation has to be updated before
        // this method is called, as didRotate() does.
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
    // Reads back what freeze() wrote. With nothing usable stored, the start tab is Featured with
    // segment 2, and the other segments are 0.
    m_startupTabIndex = integerForKey(kLastMainTabIndexKey, MainTabIndexFeatured);
    m_startupNearbySegmentIndex = integerForKey(kLastNearbySegmentIndexKey, 0);
    m_startupSearchSegmentIndex = integerForKey(kLastSearchSegmentIndexKey, 0);
    m_startupRandomSegmentIndex = integerForKey(kLastRandomSegmentIndexKey, 0);
    m_startupFeaturedSegmentIndex = integerForKey(kLastFeaturedSegmentIndexKey, 2);
}

void LocationsAppDelegate::freeze()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger(getLastBookmarkChangeTimestamp(), kBookmarkChangeKey);
    // The tab is the one current at this moment, but the segments come from the start-up fields. A
    // segment change has to reach those fields to be stored.
    defaults.setInteger(getCurrentTabIndex(), kLastMainTabIndexKey);
    defaults.setInteger(m_startupSearchSegmentIndex, kLastSearchSegmentIndexKey);
    defaults.setInteger(m_startupNearbySegmentIndex, kLastNearbySegmentIndexKey);
    defaults.setInteger(m_startupRandomSegmentIndex, kLastRandomSegmentIndexKey);
    defaults.setInteger(m_startupFeaturedSegmentIndex, kLastFeaturedSegmentIndexKey);
    // A failed write is only logged; the caller does not learn of it.
    if (!defaults.synchronize())
        DDLogError(s_logLevel, QStringLiteral("Could not write the list state to the settings"));
}

void LocationsAppDelegate::restoreChangeTimestamps()
{
    const QVariant stored = UserDefaults::standardUserDefaults().objectForKey(kBookmarkChangeKey);
    // Only the bookmark time is read from the settings, with 0 if it was never stored. The other
    // two begin at kNeverChangedTimestamp on each call.
    setLastBookmarkChangeTimestamp(stored.isValid() ? stored.toDouble() : 0.0);
    setLastCollectionsChangeTimestamp(kNeverChangedTimestamp);
    setLastSearchHistoryChangeTimestamp(kNeverChangedTimestamp);
}

// ---- Status HUD

void LocationsAppDelegate::showHUD(const QString &text, bool loading)
{
    m_statusHUD->showHUD(text, loading);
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
    // The worker gets copies, so it does not share elements with the lists on screen while it
    // runs. Null entries are left out here, and the callback can count on elements that exist.
    Bookmarks copies;
    copies.reserve(bookmarks.size());
    for (const auto &bookmark : bookmarks) {
        if (bookmark)
            copies.append(WebcamElement::initNewWithCopy(*bookmark));
    }
    // The callback is captured by value. A later setUpdateListElements() therefore affects only
    // refreshes queued after it, and a running operation does not read this object's fields.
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
        // The tab is looked at when the block runs, not when the refresh was asked for, so a tab
        // change in between counts.
        if (self && self->getCurrentTabIndex() == MainTabIndexBookmarks)
            send(self->bookmarksScreen(), "refreshAfterWakeUp", Qt::QueuedConnection);
    });
}

void LocationsAppDelegate::refreshBookmarksFromiCloud()
{
    QPointer<LocationsAppDelegate> self(this);
    // Unlike refreshBookmarks(), this reaches the screen whichever tab is current.
    runOnMain([self] {
        if (self)
            send(self->bookmarksScreen(), "updateWithiCloudData", Qt::QueuedConnection);
    });
}

// ---- Shake

void LocationsAppDelegate::accelerometer(const Acceleration &acceleration)
{
    // The first reading has nothing to be compared with and is only stored.
    if (m_lastAcceleration) {
        const bool wasExcited = m_histeresisExcited;
        if (!wasExcited && isShaking(*m_lastAcceleration, acceleration, kShakeThreshold)) {
            // Set before the call, because shakeRandomList() may clear it again so that the next
            // strong pair of readings can try anew. While it stays set, further strong readings do
            // not reload the list.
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
        // On another tab the shake is not used up: if the shaking goes on after a change to the
        // random tab, it still reloads the list.
        m_histeresisExcited = false;
        return;
    }
    if (Device::currentDevice().isPad()) {
        // The flag stays set here whatever the screen answers, so the readings must calm down
        // before the next try. On a phone a yes to isRefreshAction clears it at once.
        if (!ask(m_randomiPadViewController, "isRefreshAction"))
            send(m_randomiPadViewController, "reloadList", Qt::DirectConnection);
        return;
    }
    if (ask(m_randomViewController, "isRefreshAction"))
        m_histeresisExcited = false;
    else
        send(m_randomViewController, "reloadList", Qt::DirectConnection);
}

void LocationsAppDelegate::simulateShake()
{
    // Starts from the last real reading, so the made-up jolt is measured against it; without one
    // it starts from (0, 0, -1).
    const Acceleration rest = m_lastAcceleration.value_or(Acceleration{0, 0, -1});
    if (!m_lastAcceleration)
        accelerometer(rest);
    // A jolt on two axes, the swing back, then stillness that calms the rule again.
    accelerometer({rest.x + 1.5, rest.y + 1.5, rest.z});
    // From (0, 0, -1) the jolt went to (1.5, 1.5, -1), two axes over 0.9. The swing back changes
    // the same two by 1.5, which is over 0.2, so a flag that is still set stays set.
    accelerometer(rest);
    // The same reading again gives differences of 0, which clears the flag.
    accelerometer(rest);
}

// ---- Movie and events

void LocationsAppDelegate::playMovie(const QUrl &url, ViewController *parentViewController)
{
    // One movie at a time: a running one stops and leaves first.
    if (auto *running = qobject_cast<MoviePlayerViewController *>(m_movieController.data()))
        running->finish();
    // Logged before the parent is tested, so a request without a parent is recorded too, after it
    // has already ended a running movie.
    logEvent(kTimelapseEvent);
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
    // Stored only for a player that was really presented, so that the next playMovie() can find
    // and finish it.
    m_movieController = player;
}

void LocationsAppDelegate::logEvent(const QString &event)
{
    DDLogEvent(s_logLevel, event);
}

// ---- Device position

void LocationsAppDelegate::startupLocationDetection()
{
    // The test is for null, not for empty: "none" or an empty but non-null text is also an answer,
    // and detection does not start again after it.
    if (!currentLocation().isNull())
        return;
    if (!LocationManager::locationServicesEnabled()) {
        // With location services off, this stands as the final answer, and the controller is not
        // touched.
        setCurrentLocation(QStringLiteral("none"));
        return;
    }
    MyCLController *controller = MyCLController::sharedInstance();
    // Updates that are already running are joined; only the delegate changes.
    if (!controller->locationManager()->isUpdatingLocation())
        controller->locationManager()->startUpdatingLocation();
    controller->setDelegate(this);
}

void LocationsAppDelegate::stopLocationDetection()
{
    MyCLController *controller = MyCLController::sharedInstance();
    controller->locationManager()->stopUpdatingLocation();
    // An object that has become the delegate in the meantime keeps its place.
    if (controller->delegate() == this)
        controller->setDelegate(nullptr);
}

void LocationsAppDelegate::newLocationUpdate(const QString &text)
{
    // Once an answer is stored, later ones are ignored.
    if (!currentLocation().isNull())
        return;
    // One answer per detection.
    stopLocationDetection();
    // Both an error and an empty text are needed for "none". An empty text without an error is
    // stored as it came.
    const bool none = MyCLController::sharedInstance()->hasError() && text.isEmpty();
    const QString position = none ? QStringLiteral("none") : text;
    // The position is personal: the log tells what kind of answer came, never where the device is.
    if (none)
        DDLogInfo(s_logLevel, QStringLiteral("Location detected: none"));
    else if (position.isEmpty())
        DDLogInfo(s_logLevel, QStringLiteral("Location detected: a position without a valid accuracy"));
    else
        DDLogInfo(s_logLevel, QStringLiteral("Location detected"));
    // Stored before the screen is told, because the direct call below runs at once and may read
    // the position.
    setCurrentLocation(position);
    // The nearby screen is told only while its tab is current; otherwise the position is just
    // stored.
    if (getCurrentTabIndex() != MainTabIndexNearby)
        return;
    ViewController *nearby = Device::currentDevice().isPad() ? m_nearbyiPadViewController.data()
                                                             : m_nearbyViewController.data();
    send(nearby, "refreshNearby", Qt::DirectConnection);
}

void LocationsAppDelegate::newError(const QString &text)
{
    // An error alone neither stores an answer nor stops the detection; newLocationUpdate() does
    // both.
    DDLogError(s_logLevel, QStringLiteral("Location detection error: %1").arg(text.trimmed()));
}
