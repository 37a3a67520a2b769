#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "DataModel/ApplicationDelegate.h"
#include "Services/MailComposer.h"
#include "Foundation/DispatchQueue.h"
#include "App/MyCLController.h"
#include "UI/NavigationController.h"
#include "UI/ViewController.h"
#include "UI/Window.h"

class AlertView;
class Geocoder;
class BookmarkImport;
class BookmarkUpdateReader;
class LandscapeNavigation;
class LaunchServices;
class LaunchViewController;
class PhotoViewController;
class SPTwitterStatusActivityIndicatorWindow;
class StatusHUD;
class WebcamElement;
class WebcamsDataSource;
struct WebcamListRequest;

// The five main list screens; the tablet tab bar holds its grids in this order.
enum MainTabIndex : int {
    MainTabIndexBookmarks = 0,
    MainTabIndexSearch = 1,
    MainTabIndexNearby = 2,
    MainTabIndexRandom = 3,
    MainTabIndexFeatured = 4,
};

// One accelerometer reading, in g.
struct Acceleration {
    double x = 0;
    double y = 0;
    double z = 0;
};

// The program-wide state every screen reaches: the current tab and remembered segments, the row to
// scroll back to, the status HUD, the queued bookmark refresh, the shake that reloads the random
// list and time-lapse playback. It installs itself as the model's ApplicationDelegate.
//
// Screens built elsewhere are kept as weak references and sent their messages by name through the
// meta-object system, so they must declare those methods Q_INVOKABLE (or as slots); a message to a
// screen that is absent or lacks the method is dropped.
class LocationsAppDelegate final : public ApplicationDelegate, public MyCLControllerDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocationsAppDelegate)

public:
    using Bookmarks = QList<std::shared_ptr<WebcamElement>>;
    // The directory refresh of a list of bookmark copies; runs on bookmarkUpdateOperationQueue.
    using UpdateListElements = std::function<void(const Bookmarks &)>;

    static inline const QString kLastMainTabIndexKey = QStringLiteral("LastMainTabIndex");
    static inline const QString kLastSearchSegmentIndexKey = QStringLiteral("LastSearchSegmentIndex");
    static inline const QString kLastNearbySegmentIndexKey = QStringLiteral("LastNearbySegmentIndex");
    static inline const QString kLastRandomSegmentIndexKey = QStringLiteral("LastRandomSegmentIndex");
    static inline const QString kLastFeaturedSegmentIndexKey = QStringLiteral("LastFeaturedSegmentIndex");
    static inline const QString kBookmarkChangeKey = QStringLiteral("BookmarkChange");
    static inline const QString kActivateiCloudKey = QStringLiteral("ActivateiCloudKey");
    static inline const QString kSettingsResetSearchHistoryKey = QStringLiteral("SettingsResetSearchHistoryKey");
    static inline const QString kFacebookResetKey = QStringLiteral("FacebookReset");
    static inline const QString kCopyrightKey = QStringLiteral("copyrightKey");
    static inline const QString kVersionKey = QStringLiteral("versionKey");
    // Days between checks of the remote configuration.
    static constexpr int kGroundControlCheckIntervalDays = 7;
    static inline const QString kTimelapseEvent = QStringLiteral("Timelapse");

    explicit LocationsAppDelegate(QObject *parent = nullptr);
    ~LocationsAppDelegate() override;

    // The installed delegate when it is this class.
    static LocationsAppDelegate *sharedDelegate();

    // ---- Start-up and lifecycle
    // The services other parts of the program provide; they do nothing until those parts replace them.
    LaunchServices &launchServices() const { return *m_launchServices; }
    void setLaunchServices(std::unique_ptr<LaunchServices> services);

    // The application finished launching, perhaps through a link: runs the launch step once and
    // tells whether the program acts on the link. The link itself goes to openURL.
    bool didFinishLaunchingWithOptions(const QUrl &launchURL = QUrl());
    // The launch step: logging, reachability, the image cache folder, the change times, the About
    // texts, the settings, the crash reports, a pending reset, the custom collections and the launch
    // screen in the window; then the second step 0.1 s later, or once the crash report is sent.
    void launchApplication();
    // The second step: the model's files, the start-up cache cleaning, the viewer and the pager, the
    // root screens on the remembered tab and segments. Runs once however often it is scheduled.
    void startupMaintenanceDone();
    // The crash-report client ended its report: the second step follows 0.1 s later unless it ran.
    void crashReportSendingEnded();
    // Makes the screens of the main interface. Given, it runs once the launch screen is painted (or at
    // the latest when the second step begins), so that the launch screen shows without waiting for them.
    void setMainInterfaceLoader(std::function<void()> loader) { m_mainInterfaceLoader = std::move(loader); }
    bool isLaunched() const { return m_launched; }
    bool isStartupMaintenanceDoneExecuted() const { return m_startupMaintenanceDoneExecuted; }
    LaunchViewController *launchViewController() const;
    OperationQueue &startupCleaningOperationQueue() { return m_startupCleaningOperationQueue; }

    // A link of the program's URL scheme; false when the program does not act on it. Before the
    // second step has loaded the model it waits for it (acting on it earlier would, for an import,
    // overwrite the files about to be read) and the launch-link test answers.
    bool openURL(const QUrl &url);
    QList<QUrl> waitingLinks() const { return m_waitingLinks; }

    // ---- Link actions
    // The search screen of this device searches the text (a directory id or a place).
    void searchString(const QString &text);
    // The bookmarks screen of this device opens the editor of a new user-defined webcam with the address.
    void addURL(const QString &address);
    // Reads the exchange text and asks whether to import what it brings (the question's tag is
    // kImportQuestionTag); a text that brings nothing gets a message instead. A question still open
    // goes: only the latest one can be answered.
    // The text is UTF-8, as files bring it: a 16 MiB list is read without a copy in another form.
    void importBookmarks(const QByteArray &text);
    // Mailed exports and files ask like any import: the text comes from outside all the same.
    void importBookmarksFromWCT(const QString &text);
    // A bookmark list's bytes (a file given at start or handed over): asked about as importBookmarks
    // asks, once the model is loaded (waiting as links do before). False for an empty one.
    bool openImportFile(const QByteArray &bytes);
    // The answer yes: imports what the open question showed, then marks a bookmark as added and
    // refreshes the bookmarks. While the bookmarks are being edited elsewhere it imports nothing and
    // offers to try again.
    void startImportFromEmail();
    QByteArray importBookmarksJSON() const { return m_importBookmarksJSON; }
    static constexpr int kImportQuestionTag = 100;

    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationWillTerminate();
    // The program's end: the directory and image fetches of the whole program end and their workers
    // finish, so that no worker still runs while the program's objects and the application go.
    static void endBackgroundFetches();
    void unfreeze();
    bool isFrozen() const { return m_frozen; }
    void resetAwoke();
    // With the reset switch on, the bookmarks file goes; the switch is cleared.
    void createEditableCopyOfDatabaseIfNeeded();
    bool forceResetDBFile() const { return m_forceResetDBFile; }

    // Brings a list to the front (links): closes the viewer, selects the tab; on a phone closes the
    // settings or support screen without animation and pushes the list over the menu.
    void autoSwitchToMainList(int index);
    // The navigation controller, made anew with the screen as its root.
    static NavigationController *setupNavigationController(NavigationController *navigationController,
                                                           ViewController *rootViewController);

    // ---- Tab and segments
    int getCurrentTabIndex() const;
    int currentViewIndex() const { return m_currentViewIndex; }
    void setCurrentViewIndex(int index)
    {
        m_currentViewIndex = index;
        m_tabShown = true;
    }
    int startupTabIndex() const { return m_startupTabIndex; }
    void setStartupTabIndex(int index) { m_startupTabIndex = index; }
    int startupSearchSegmentIndex() const { return m_startupSearchSegmentIndex; }
    int startupNearbySegmentIndex() const { return m_startupNearbySegmentIndex; }
    int startupRandomSegmentIndex() const { return m_startupRandomSegmentIndex; }
    int startupFeaturedSegmentIndex() const { return m_startupFeaturedSegmentIndex; }
    void setSearchSegmentIndex(int index) { m_startupSearchSegmentIndex = index; }
    void setNearbySegmentIndex(int index) { m_startupNearbySegmentIndex = index; }
    void setRandomSegmentIndex(int index) { m_startupRandomSegmentIndex = index; }
    void setFeaturedSegmentIndex(int index) { m_startupFeaturedSegmentIndex = index; }

    // ---- Stored state
    // Applies the settings in the user-defaults store: the remembered tab and segments, cloud sync,
    // the reset switches (each acts once and turns itself off) and the remembered bookmark filter.
    void reloadSettings();
    // Going to the background: cloud document, image cache, position updates, the model's crash
    // flag, analytics, then the bookmark change time and the remembered tab and segments to the
    // store. Once until the next unfreeze.
    void freeze();
    // At launch: the bookmark change time from the store (0.0 when absent), the other two 1.0.
    // Not part of reloadSettings, which runs again whenever settings close and would bring back a
    // stale time.
    void restoreChangeTimestamps();

    // ---- Network
    // The last reachability status: 0 not reachable, 1 mobile network, 2 Wi-Fi. Reachable (1) until
    // the first report.
    int isOnline() const { return m_isOnline; }
    void reachabilityChanged(int status);

    // ---- Modes: list, viewer, landscape pager
    // Rotation may switch between the list and the pager; always on a tablet.
    bool getAllowRotation() const;
    void setAllowRotation(bool allow) { m_allowRotation = allow; }
    // A portrait list screen is on top.
    bool isTableListView() const { return m_tableListView; }
    void setTableListView(bool tableListView) { m_tableListView = tableListView; }
    // The program's orientation in the platform's values: 1 portrait, 3 and 4 landscape.
    int appOrientation() const { return m_appOrientation; }
    void setAppOrientation(int orientation) { m_appOrientation = orientation; }
    bool blockSwitchFromFullscreen() const { return m_blockSwitchFromFullscreen; }
    void setBlockSwitchFromFullscreen(bool block) { m_blockSwitchFromFullscreen = block; }
    bool isScrollView() const { return m_fullScreen; }
    // Opens a new viewer on the list at the page of a tapped image, over the list screens, with the
    // status bar hidden. Refused while a viewer is shown.
    void switchToScrollImages(int index, WebcamsDataSource *dataSource);
    // The list's request, for the viewer to load further pages with.
    void setFullscreenLoadWebcamsDictionary(const WebcamListRequest &request);
    // Back from the viewer to the list, which scrolls to the row.
    void switchToMainList(int row);
    // The viewer's Done title for a list of this type.
    static QString viewerBackTitle(int listType);
    PhotoViewController *photoViewController() const;
    LandscapeNavigation *landscapePager() const;
    // The phone's landscape pager is showing.
    bool isLandscape() const { return m_landscape; }
    void setLandscape(bool landscape) { m_landscape = landscape; }
    // The phone's pager over the list in front, or the pager again when it waits behind the viewer.
    void switchToLandscape();
    // Back to the list in front from the pager or the viewer.
    void switchToPortrait();
    // The device turned: on a phone, landscape over a list in front shows the pager, portrait
    // leaves it; never while the viewer is shown or rotation is held.
    void didRotate(InterfaceOrientation orientation);
    void hideStatusBar();
    // Nothing while the viewer is shown; a phone's bar takes the program's orientation first.
    void showStatusBar();
    static void showView(QWidget *view);
    static void hideView(QWidget *view);

    // ---- Scroll-to row
    int getScrollTo() const { return m_scrollTo; }
    void setScrollTo(int row) { m_scrollTo = row; }
    void resetScrollTo() { m_scrollTo = -1; }

    // ---- Status HUD
    void showHUD(const QString &text, bool loading, bool passesTouches = false);
    void mayHideHUD();
    void removeHUD();
    // Null until the first showHUD.
    SPTwitterStatusActivityIndicatorWindow *hudView() const;

    // ---- Bookmark refresh and the bookmarks screen
    void updateBookmarks(const Bookmarks &bookmarks);
    void setUpdateListElements(UpdateListElements updateListElements);
    OperationQueue &bookmarkUpdateOperationQueue() { return m_bookmarkUpdateOperationQueue; }
    void refreshBookmarks() override;
    void updateBookmarkCells() override;
    void refreshBookmarksFromiCloud() override;
    void refreshWaitingLandscapePager() override;

    // ---- Shake
    void accelerometer(const Acceleration &acceleration);
    // One shake gesture fed through the shake rule, for a machine without an accelerometer.
    void simulateShake();
    std::optional<Acceleration> lastAcceleration() const { return m_lastAcceleration; }
    bool histeresisExcited() const { return m_histeresisExcited; }
    void setHisteresisExcited(bool excited) { m_histeresisExcited = excited; }

    // ---- Movie and events
    void playMovie(const QUrl &url, ViewController *parentViewController);
    ViewController *movieController() const { return m_movieController; }
    void logEvent(const QString &event);

    // ---- Device position
    // The position (currentLocation) is detected once per activation: while no detection has
    // answered since it was last forgotten (setCurrentLocation with a null text), this starts one,
    // or makes the position "none" at once when the desktop offers no location service. The
    // answer refreshes the nearby screen when it is the current tab.
    void startupLocationDetection();
    // Stops a running detection; its answer no longer comes (going to the background).
    void stopLocationDetection();
    // The person refused the program the position; the nearby screens explain their empty list by it.
    bool getCurrentLocationDenied() const { return m_currentLocationDenied; }
    // MyCLControllerDelegate: the first answer of a detection becomes the position.
    void newLocationUpdate(const QString &text) override;
    void newError(const QString &text) override;
    void setCurrentLocationDenied(bool denied) override { m_currentLocationDenied = denied; }
    // The program's one reverse geocoder, made on first use, on the service the setting
    // ReverseGeocodingBaseURL names; none while the setting names none (or nothing usable).
    Geocoder *sharedGeoCoder();
    // A reverse geocoding that a screen started is under way.
    bool isGeoCoderRunning() const { return m_geoCoderRunning; }
    void setGeoCoderRunning(bool running) { m_geoCoderRunning = running; }

    // ---- Screens of the main interface
    Window *window() const { return m_window; }
    void setWindow(Window *window) { m_window = window; }
    ViewController *tabBarController() const { return m_tabBarController; }
    void setTabBarController(ViewController *controller) { m_tabBarController = controller; }
    NavigationController *revealNavigationController() const { return m_revealNavigationController; }
    void setRevealNavigationController(NavigationController *controller) { m_revealNavigationController = controller; }
    ViewController *rearViewController() const { return m_rearViewController; }
    void setRearViewController(ViewController *controller) { m_rearViewController = controller; }

    ViewController *bookmarksController() const { return m_bookmarksController; }
    // The list the bookmarks screen shows: the bookmarks under its filter and search text.
    WebcamsDataSource *bookmarksDataSource() const;
    void setBookmarksController(ViewController *controller) { m_bookmarksController = controller; }
    ViewController *searchViewController() const { return m_searchViewController; }
    void setSearchViewController(ViewController *controller) { m_searchViewController = controller; }
    ViewController *nearbyViewController() const { return m_nearbyViewController; }
    void setNearbyViewController(ViewController *controller) { m_nearbyViewController = controller; }
    ViewController *randomViewController() const { return m_randomViewController; }
    void setRandomViewController(ViewController *controller) { m_randomViewController = controller; }
    ViewController *featuredViewController() const { return m_featuredViewController; }
    void setFeaturedViewController(ViewController *controller) { m_featuredViewController = controller; }

    ViewController *bookmarksiPadController() const { return m_bookmarksiPadController; }
    void setBookmarksiPadController(ViewController *controller) { m_bookmarksiPadController = controller; }
    ViewController *searchiPadViewController() const { return m_searchiPadViewController; }
    void setSearchiPadViewController(ViewController *controller) { m_searchiPadViewController = controller; }
    ViewController *nearbyiPadViewController() const { return m_nearbyiPadViewController; }
    void setNearbyiPadViewController(ViewController *controller) { m_nearbyiPadViewController = controller; }
    ViewController *randomiPadViewController() const { return m_randomiPadViewController; }
    void setRandomiPadViewController(ViewController *controller) { m_randomiPadViewController = controller; }
    ViewController *featurediPadViewController() const { return m_featurediPadViewController; }
    void setFeaturediPadViewController(ViewController *controller) { m_featurediPadViewController = controller; }

    NavigationController *generalNavigationController() const { return m_generalNavigationController; }
    void setGeneralNavigationController(NavigationController *controller) { m_generalNavigationController = controller; }
    NavigationController *fullscreenGeneralNavigationController() const { return m_fullscreenGeneralNavigationController; }
    void setFullscreenGeneralNavigationController(NavigationController *controller)
    {
        m_fullscreenGeneralNavigationController = controller;
    }
    NavigationController *collectionsNavigationController() const { return m_collectionsNavigationController; }
    void setCollectionsNavigationController(NavigationController *controller)
    {
        m_collectionsNavigationController = controller;
    }
    NavigationController *settingsNavigationController() const { return m_settingsNavigationController; }
    void setSettingsNavigationController(NavigationController *controller) { m_settingsNavigationController = controller; }
    NavigationController *supportNavigationController() const { return m_supportNavigationController; }
    void setSupportNavigationController(NavigationController *controller) { m_supportNavigationController = controller; }

    ViewController *scrollImagesViewController() const { return m_scrollImagesViewController; }
    void setScrollImagesViewController(ViewController *controller) { m_scrollImagesViewController = controller; }
    ViewController *landscapeNavigation() const { return m_landscapeNavigation; }
    void setLandscapeNavigation(ViewController *controller) { m_landscapeNavigation = controller; }

    // ---- Support mail
    static inline const QString kSupportMailAddressKey = QStringLiteral("SupportMailAddress");
    // The mail to support, in plain text: the person's part first, then the program's version and
    // kind of build, the system version and the machine's model; a screenshot when one is given.
    static MailMessage supportMail(const QImage &screenshot = QImage());
    // Hands the support mail to the mail program, with a screenshot when asked; without one the mail
    // goes as a link, without it. F1 in the window asks for it. The help flag has no effect.
    void contactSupport(ViewController *viewController = nullptr, bool help = true, bool addScreenshot = true);
    // The first window with a root screen; else the first one shown; else none.
    static Window *findVisibleWindow();
    // What the program's window shows, upright; null without a window.
    static QImage screenshot();

private:
    friend class LinkActions;
    friend class ProgramLifecycle;
    friend class SettingsReload;
    friend class StartupSteps;

    void installSupportShortcut();
    void loadMainInterface();
    // The bookmarks screen of this device.
    ViewController *bookmarksScreen() const;
    // The screen the viewer is presented from.
    ViewController *viewerPresenter() const;
    void shakeRandomList();
    // The list in front and its WebcamListType, for the pager.
    std::pair<WebcamsDataSource *, int> currentListForLandscape() const;

    std::unique_ptr<LaunchServices> m_launchServices;
    bool m_launched = false;
    bool m_startupMaintenanceDoneExecuted = false;
    bool m_startupMaintenanceScheduled = false;
    bool m_checkiCloudCorruptFile = false;
    bool m_forceResetDBFile = false;
    bool m_frozen = false;
    bool m_lifecycleObserved = false;
    QList<QUrl> m_waitingLinks;
    QList<QByteArray> m_waitingImportFiles;
    QByteArray m_importBookmarksJSON;
    std::shared_ptr<const BookmarkImport> m_pendingImport;
    QPointer<AlertView> m_importAlert;
    std::function<void()> m_mainInterfaceLoader;
    QPointer<LaunchViewController> m_launchViewController;
    OperationQueue m_startupCleaningOperationQueue{QStringLiteral("startupCleaningOperationQueue"), 1};

    int m_currentViewIndex = MainTabIndexFeatured;
    int m_startupTabIndex = MainTabIndexFeatured;
    // Until a tab is shown, the tab to remember is still the one the start will show.
    bool m_tabShown = false;
    int m_startupSearchSegmentIndex = 0;
    int m_startupNearbySegmentIndex = 0;
    int m_startupRandomSegmentIndex = 0;
    int m_startupFeaturedSegmentIndex = 2;
    int m_scrollTo = -1;
    int m_isOnline = 1;
    bool m_allowRotation = true;
    bool m_tableListView = false;
    std::atomic<int> m_appOrientation{1};
    bool m_blockSwitchFromFullscreen = false;
    bool m_fullScreen = false;
    bool m_landscape = false;

    std::unique_ptr<StatusHUD> m_statusHUD;
    QPointer<ViewController> m_movieController;
    std::optional<Acceleration> m_lastAcceleration;
    bool m_histeresisExcited = false;
    bool m_currentLocationDenied = false;
    QPointer<Geocoder> m_geoCoder;
    bool m_geoCoderRunning = false;

    OperationQueue m_bookmarkUpdateOperationQueue{QStringLiteral("bookmarkUpdateOperationQueue"), 1};
    UpdateListElements m_updateListElements;
    std::unique_ptr<BookmarkUpdateReader> m_bookmarkUpdateReader;

    QPointer<Window> m_window;
    QPointer<ViewController> m_tabBarController;
    QPointer<NavigationController> m_revealNavigationController;
    QPointer<ViewController> m_rearViewController;
    QPointer<ViewController> m_bookmarksController;
    QPointer<ViewController> m_searchViewController;
    QPointer<ViewController> m_nearbyViewController;
    QPointer<ViewController> m_randomViewController;
    QPointer<ViewController> m_featuredViewController;
    QPointer<ViewController> m_bookmarksiPadController;
    QPointer<ViewController> m_searchiPadViewController;
    QPointer<ViewController> m_nearbyiPadViewController;
    QPointer<ViewController> m_randomiPadViewController;
    QPointer<ViewController> m_featurediPadViewController;
    QPointer<NavigationController> m_generalNavigationController;
    QPointer<NavigationController> m_fullscreenGeneralNavigationController;
    QPointer<NavigationController> m_collectionsNavigationController;
    QPointer<NavigationController> m_settingsNavigationController;
    QPointer<NavigationController> m_supportNavigationController;
    QPointer<ViewController> m_scrollImagesViewController;
    QPointer<ViewController> m_landscapeNavigation;
};
