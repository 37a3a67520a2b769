#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include "DataModel/WebcamListRequest.h"
#include "Details/DetailViewController.h"
#include "ImageBrowsing/ImageScrollView.h"
#include "ImageBrowsing/PhotoAutoRefresh.h"
#include "ImageBrowsing/PhotoPager.h"
#include "ImageBrowsing/PhotoPopovers.h"
#include "ImageBrowsing/PhotoViewerBars.h"
#include "Interface/BaseViewController.h"
#include "UI/Popover.h"

class ActivityIndicatorView;
class BarButtonItem;
class NavigationController;
class WebcamSharing;
class NavigationBar;
class SPRoundProgressView;
class Toolbar;
class WebcamElement;
class WebcamsDataSource;
struct Notification;

// The full-screen viewer over one webcam list: one zoomable page per webcam, paged sideways, the
// cached picture of a page at once, further pages of a directory list asked for near its end. The
// shown webcam is reloaded by its kind (the directory's copy after 15 minutes, a camera of its own
// by its update interval), optionally again and again with a countdown; failures fall back to the
// directory's copy. The bars hide and show with a tap. Only three page views exist at a time.
class PhotoViewController : public BaseViewController,
                            public ScrollViewDelegate,
                            public ImageScrollViewDelegate,
                            public PopoverDelegate {
    Q_OBJECT

public:
    static constexpr int kPadding = 10;
    static constexpr int kToolbarHeight = 44;
    // A directory image is fetched again after this long.
    static constexpr double kReloadAgeSeconds = 900.0;
    // Fall-backs to the directory's copy after failures, per page shown, and the first wait.
    static constexpr int kMaxFallbacksPerPage = 3;
    static constexpr double kFallbackDelaySeconds = 1.0;
    static constexpr double kAnimationSeconds = 0.2;
    static constexpr double kCacheWarningSeconds = 3.0;
    static constexpr double kReloadFailedSeconds = 4.0;
    // The auto-refresh slot of the bottom bar and the bookmark item's place.
    static constexpr int kPhoneSlot = 4;
    static constexpr int kTabletSlot = 3;
    static constexpr int kPhoneBookmarkSlot = 0;
    static constexpr int kTabletBookmarkSlot = 1;
    enum PlayButtonState { PlayButtonReload = 0, PlayButtonPlay = 1, PlayButtonPause = 2 };

    explicit PhotoViewController(QObject *parent = nullptr);
    ~PhotoViewController() override;

    // Shows the data source's list from the page, with the back title on Done; forgets any earlier
    // list request.
    void initControllers(int page, WebcamsDataSource *dataSource, const QString &backTitle);
    // A copy of the request that filled the list, without its page: further pages follow the
    // pages the list holds.
    void setLoadWebcams(const WebcamListRequest &request);
    std::optional<WebcamListRequest> loadWebcams() const { return m_loadWebcams; }

    int currentPage() const { return m_currentPage; }
    WebcamsDataSource *dataSource() const { return m_dataSource; }
    QString backTitle() const { return m_backTitle; }
    int imageCount() const;

    // Back in the foreground: the shown page decides again whether to reload.
    Q_INVOKABLE void refreshAfterWakeUp();
    // Done: back to the list at the current page, unless the delegate blocks it.
    void onDone();
    void onPrevious();
    void onNext();

    // ---- Paging
    void switchLocation(int index, bool scroll, bool animated, bool setScale);
    void tilePages(bool relayout) { m_pager->tilePages(relayout); }
    void setupScreen() { m_pager->setupScreen(); }
    QRect frameForPagingScrollView() const { return m_pager->frameForPagingScrollView(); }
    QRect frameForPageAtIndex(int index) const { return m_pager->frameForPageAtIndex(index); }
    // The page's picture: the cache file, or the placeholder where asked (didReplace tells which).
    QImage imageAtIndex(int index, bool emptyReplacement, bool forceReplacement)
    {
        return m_pager->imageAtIndex(index, emptyReplacement, forceReplacement);
    }
    bool hasImageAtIndex(int index) const { return m_pager->hasImageAtIndex(index); }
    void loadNextPage(int index);
    void showImage(bool setScale, bool forceReplacement) { m_pager->showImage(setScale, forceReplacement); }
    // Pictures being decoded for pages, not yet shown.
    int decodesPending() const { return m_pager->decodesPending(); }
    static QImage placeholderImage() { return PhotoPager::placeholderImage(); }

    // ---- Reload and auto refresh
    void reloadImage(bool force, bool setScale, bool forceTravel)
    {
        m_refresh->reloadImage(force, setScale, forceTravel);
    }
    void reloadWebcamsTravel(int index) { m_refresh->reloadWebcamsTravel(index); }
    void reloadWebcamLive(int index) { m_refresh->reloadWebcamLive(index); }
    void reloadWebcam(int index) { m_refresh->reloadWebcam(index); }
    void setupRefreshCurrentLocationImageTimer(bool force) { m_refresh->setupRefreshCurrentLocationImageTimer(force); }
    void invalidateReloadCurrentLocationImageTimer() { m_refresh->invalidateReloadCurrentLocationImageTimer(); }
    void stopAutoRefresh() { m_refresh->stopAutoRefresh(); }
    void activateAutoRefresh() { m_refresh->activateAutoRefresh(); }
    void deactivateAutoRefresh() { m_refresh->deactivateAutoRefresh(); }
    void updateScreen(int index) { m_refresh->updateScreen(index); }
    void updateTimestampView() { m_refresh->updateTimestampView(); }
    // The refresh timer fired; the first (one-shot) one carries the update interval.
    void reloadLive(std::optional<double> userInfo) { m_refresh->reloadLive(userInfo); }
    // The image queue's notifications.
    void updateImage(const Notification &notification) { m_refresh->updateImage(notification); }
    void updateFailed(const Notification &notification) { m_refresh->updateFailed(notification); }
    void setStopLoading(const Notification &notification) { m_refresh->setStopLoading(notification); }
    void setIsLoading(const Notification &notification) { m_refresh->setIsLoading(notification); }
    void setIsLoading(bool loading, int index) { m_refresh->setIsLoading(loading, index); }

    // ---- Bars
    void updateInterface() { m_bars->updateInterface(); }
    void updateReloadButton(bool pause) { m_bars->updateReloadButton(pause); }
    void updatePlayButton(int state, bool enabled) { m_bars->updatePlayButton(state, enabled); }
    void showAutoRefreshing() { m_bars->showAutoRefreshing(); }
    void hideAutoRefreshing() { m_bars->hideAutoRefreshing(); }
    void updateLiveManualProgressView(bool reset) { m_bars->updateLiveManualProgressView(reset); }
    void hideInterface() { m_bars->hideInterface(); }
    void showInterface() { m_bars->showInterface(); }
    void hideShowInterface() { m_bars->hideShowInterface(); }
    void resizeBars() { m_bars->resizeBars(); }

    // ---- Actions on the webcam of the current page
    // Bookmarks it; the bookmark item goes grey once it is a bookmark.
    void actionAddBookmark();
    // A long press on the bookmark item: bookmarks it if need be, then its collections.
    void actionShowAssignCollections();
    // Shows the saving HUD and saves the page's picture into the picture folder 0.1 s later.
    void actionSaveImage();
    void doSaveImage();
    // Stops auto refresh and turns between the picture and the webcam's details (phones).
    void onInfo();
    void flipCurrentView();
    bool frontViewIsVisible() const { return m_frontViewIsVisible; }
    DetailViewController *detailViewController() const { return m_detailViewController; }
    // The share item: the action sheet (mail, Facebook, Twitter, save image).
    void onAction();
    WebcamSharing *sharing();
    void onVideo();
    void onTimelapse();
    void onDaylight();
    void onWeb();
    void editManualCam();
    // Tablet popovers: one at a time, the item of an open one closes it.
    void onWeather() { m_popovers->onWeather(); }
    void onMap() { m_popovers->onMap(); }
    void onWikipedia() { m_popovers->onWikipedia(); }
    void onCollections() { m_popovers->onCollections(); }
    void showCollectionsPopupOverBarButtonItem(BarButtonItem *item, Popover::ArrowDirections arrow)
    {
        m_popovers->showCollectionsPopupOverBarButtonItem(item, arrow);
    }
    void dismissMaps() { m_popovers->dismissMaps(); }
    void dismissWeather() { m_popovers->dismissWeather(); }
    void dismissWikipedia() { m_popovers->dismissWikipedia(); }
    void dismissActionSheet() { m_popovers->dismissActionSheet(); }
    void dismissCollections() { m_popovers->dismissCollections(); }
    void dismissAll() { m_popovers->dismissAll(); }
    // The webcam an opener shows, after auto refresh stopped and popovers closed; null without one.
    std::shared_ptr<WebcamElement> leaveForOpener();
    void popoverControllerDidDismissPopover(Popover *popover) override
    {
        m_popovers->popoverControllerDidDismissPopover(popover);
    }
    Popover *popOverMaps() const { return m_popOverMaps; }
    Popover *popOverWeather() const { return m_popOverWeather; }
    Popover *popOverWikipedia() const { return m_popOverWikipedia; }
    Popover *popOverCollections() const { return m_popOverCollections; }
    bool popOverMapsVisible() const { return m_popOverMapsVisible; }
    bool popOverWeatherVisible() const { return m_popOverWeatherVisible; }
    bool popOverWikipediaVisible() const { return m_popOverWikipediaVisible; }
    bool popOverCollectionsVisible() const { return m_popOverCollectionsVisible; }
    bool popOverCollectionsBookmark() const { return m_popOverCollectionsBookmark; }
    bool actionSheetVisible() const { return m_actionSheetVisible; }

    // ---- State, for the screens around it and for tests
    ScrollView *pagingScrollView() const { return m_pagingScrollView; }
    QList<ImageScrollView *> visiblePages() const { return m_pager->visiblePages(); }
    int recycledPageCount() const { return m_pager->recycledPageCount(); }
    // Page views made so far; recycling keeps this small.
    int pagesMade() const { return m_pager->pagesMade(); }
    ImageScrollView *pageForIndex(int index) const { return m_pager->pageForIndex(index); }
    bool manualAutoRefresh() const { return m_manualAutoRefresh; }
    bool timerRunning() const { return m_timerRunning; }
    bool hasLoadingTimer() const { return m_loadingTimerArmed; }
    double leftTime() const { return m_leftTime; }
    double completeTime() const { return m_completeTime; }
    int currentlyLoading() const { return m_currentlyLoading; }
    bool isLoading() const { return m_isLoading; }
    bool isPauseVisible() const { return m_pauseVisible; }
    int playButtonState() const { return m_playButtonState; }
    bool interfaceShown() const { return m_interfaceShown; }
    bool didReplace() const { return m_didReplace; }
    int fallbacksThisPage() const { return m_fallbacksThisPage; }

    NavigationBar *topBar() const { return m_topBar; }
    Toolbar *bottomBar() const { return m_bottomBar; }
    QWidget *background() const { return m_background; }
    QLabel *lastUpdate() const { return m_lastUpdate; }
    QLabel *liveManualType() const { return m_liveManualType; }
    QLabel *liveManualIcon() const { return m_liveManualIcon; }
    SPRoundProgressView *liveManualProgressView() const { return m_liveManualProgressView; }
    ActivityIndicatorView *reloadingActivity() const { return m_reloadingActivity; }
    QLabel *headerTopTitle() const { return m_headerTopTitle; }
    QLabel *headerSubTitle() const { return m_headerSubTitle; }
    BarButtonItem *reloadButton() const { return m_reloadButton; }
    BarButtonItem *refreshButton() const { return m_refreshButton; }
    BarButtonItem *pauseButton() const { return m_pauseButton; }
    BarButtonItem *backButton() const { return m_backButton; }
    // The bar items by their names: "locationPrevious", "buttonMap", ...; null when this idiom has
    // none of that name.
    BarButtonItem *item(const QString &name) const { return m_bars->item(name); }
    // The item standing in the auto-refresh slot.
    BarButtonItem *slotItem() const { return m_bars->slotItem(); }

    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Back from the details to the picture, else Done.
    bool goBackByKey() override;
    void viewDidDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;

    void scrollViewDidScroll(ScrollView *scrollView) override;
    void scrollViewDidEndDecelerating(ScrollView *scrollView) override;
    void singleTapDetected() override;
    void imageScrollViewDidZoom(ImageScrollView *page) override { m_pager->pageDidZoom(page); }

protected:
    void loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The viewer's pieces: each works on the viewer's state below.
    friend class PhotoPager;
    friend class PhotoAutoRefresh;
    friend class PhotoViewerBars;
    friend class PhotoPopovers;

    std::shared_ptr<WebcamElement> webcam(int index) const;
    std::shared_ptr<WebcamElement> currentWebcam() const { return webcam(m_currentPage); }
    bool isPad() const;
    int slotIndex() const { return isPad() ? kTabletSlot : kPhoneSlot; }
    void adjustViewSize();
    void setupLoadNextLocationImages(int index, bool setScale);
    void loadSuccess(const Notification &notification);
    // Weather, map or articles (a WebcamScreens kind): closes the open one, else closes the others
    // and opens it.
    void togglePlacePopover(int kind);
    // Presents a screen as the root of a new navigation controller.
    void presentInNavigation(ViewController *screen, ModalTransitionStyle transition);

    std::unique_ptr<PhotoPager> m_pager;
    std::unique_ptr<PhotoAutoRefresh> m_refresh;
    std::unique_ptr<PhotoViewerBars> m_bars;
    std::unique_ptr<PhotoPopovers> m_popovers;

    // List and position
    QPointer<WebcamsDataSource> m_dataSource;
    int m_currentPage = -1;
    std::optional<WebcamListRequest> m_loadWebcams;
    QString m_backTitle;
    bool m_initialized = false;
    QSize m_laidOutSize;

    // Pages
    QPointer<ScrollView> m_pagingScrollView;
    bool m_rotationInProgress = false;
    bool m_didReplace = false;
    bool m_frontViewIsVisible = true;

    // Refresh state
    bool m_manualAutoRefresh = false;
    bool m_timerRunning = false;
    double m_leftTime = -1.0;
    double m_completeTime = -1.0;
    bool m_loadingTimerArmed = false;
    bool m_timestampTimerRunning = false;
    int m_currentlyLoading = 0;
    bool m_isLoading = false;
    bool m_forcePauseButton = false;
    bool m_manualWebcamTravelReloading = false;
    // Fall-backs to the directory's copy issued since the page was shown.
    int m_fallbacksThisPage = 0;
    // The last reload of the page shown failed, with this HTTP status (0: no answer): the picture
    // shown is older than the person asked for.
    std::optional<int> m_reloadFailure;

    // Bars and controls
    QPointer<QWidget> m_root;
    NavigationBar *m_topBar = nullptr;
    Toolbar *m_bottomBar = nullptr;
    QWidget *m_background = nullptr;
    QLabel *m_lastUpdate = nullptr;
    QLabel *m_liveManualType = nullptr;
    QLabel *m_liveManualIcon = nullptr;
    SPRoundProgressView *m_liveManualProgressView = nullptr;
    ActivityIndicatorView *m_reloadingActivity = nullptr;
    // Between showAutoRefreshing and hideAutoRefreshing.
    bool m_reloadingShown = false;
    QPointer<QLabel> m_headerTopTitle;
    QPointer<QLabel> m_headerSubTitle;
    BarButtonItem *m_reloadButton = nullptr;
    BarButtonItem *m_refreshButton = nullptr;
    BarButtonItem *m_pauseButton = nullptr;
    BarButtonItem *m_backButton = nullptr;
    QHash<QString, BarButtonItem *> m_items;
    bool m_interfaceShown = true;
    int m_playButtonState = PlayButtonReload;
    bool m_pauseVisible = false;

    // Actions
    QPointer<Popover> m_popOverMaps;
    QPointer<Popover> m_popOverWeather;
    QPointer<Popover> m_popOverWikipedia;
    QPointer<Popover> m_popOverCollections;
    QPointer<NavigationController> m_popOverNavigationController;
    bool m_popOverMapsVisible = false;
    bool m_popOverWeatherVisible = false;
    bool m_popOverWikipediaVisible = false;
    bool m_popOverCollectionsVisible = false;
    bool m_popOverCollectionsBookmark = false;
    bool m_actionSheetVisible = false;
    QPointer<WebcamSharing> m_sharing;
    QPointer<NavigationController> m_detailNavigationController;
    QPointer<DetailViewController> m_detailViewController;
};
