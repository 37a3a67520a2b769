/*
 * Runs the full-screen viewer: it builds the views, turns the pages and opens further screens from
 * the items. Swipes, arrow keys and items all turn the page through switchLocation, which asks for
 * the picture, prepares the neighbours and updates the bars. Page views, auto refresh, bars and
 * popovers are handled by helpers that work on the viewer's own members. initControllers must come
 * before the view appears; appearing subscribes to the image queue and switches to the opening
 * page, and disappearing drops the subscriptions, delayed calls and page views again.
 */
#include "PhotoViewController.h"

#include <cmath>

#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QShortcut>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Details/DetailViewController.h"
#include "Details/WebcamScreens.h"
#include "Details/WebcamSharing.h"
#include "Details/WebViewController.h"
#include "ImageBrowsing/MJPEGDisplayViewController.h"
#include "ImageBrowsing/PhotoDisplayViewController.h"
#include "Interface/CustomNavigationController.h"
#include "Interface/SFNavigationBar.h"
#include "Interface/SFToolbar.h"
#include "Interface/SPRoundProgressView.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "Services/Logger.h"
#include "Services/NetworkIndicator.h"
#include "Services/PhotoLibrary.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/BarButtonItem.h"
#include "UI/NavigationBar.h"
#include "UI/NavigationItem.h"
#include "UI/Toolbar.h"

static LogLevel s_photoViewControllerLog{"PhotoViewController"};

namespace {

const QString kRemoveHUD = QStringLiteral("removeHUD");
// Long enough to read where the picture went.
constexpr double kSaveImageHUDSeconds = 3.0;

// What became of a saved picture, for the HUD: where it went, or why it did not.
QString saveImageOutcome(const PhotoLibrary::Saved &saved)
{
    const QString folder = QDir::toNativeSeparators(saved.folder);
    switch (saved.problem) {
    case PhotoLibrary::Problem::None:
        return Bundle::localizedString("SaveImageSaved"_tk).arg(QDir::toNativeSeparators(saved.path));
    case PhotoLibrary::Problem::NoPicture:
        return Bundle::localizedString("SaveImageFailed"_tk);
    case PhotoLibrary::Problem::FolderNotWritable:
        return Bundle::localizedString("SaveImageFolderNotWritable"_tk).arg(folder);
    case PhotoLibrary::Problem::WriteFailed:
        return Bundle::localizedString("SaveImageWriteFailed"_tk).arg(folder);
    case PhotoLibrary::Problem::EncodingFailed:
        return Bundle::localizedString("SaveImageEncodingFailed"_tk);
    case PhotoLibrary::Problem::NoFreeName:
        return Bundle::localizedString("SaveImageNoFreeName"_tk).arg(folder);
    }
    // Reached only by a value outside the cases above. The switch has no default, so that a
    // compiler can point out a problem added later and not handled.
    return Bundle::localizedString("SaveImageFailed"_tk);
}

// Callers check the result for null before they use it.
LocationsAppDelegate *appDelegate()
{
    return LocationsAppDelegate::sharedDelegate();
}

ImageQueueController &imageQueue()
{
    return *ImageQueueController::sharedImageQueueController();
}

} // namespace

// The helpers receive a viewer that is still being built, so their constructors should do no more
// than keep the reference.
PhotoViewController::PhotoViewController(QObject *parent)
    : BaseViewController(parent)
    , m_pager(std::make_unique<PhotoPager>(*this))
    , m_refresh(std::make_unique<PhotoAutoRefresh>(*this))
    , m_bars(std::make_unique<PhotoViewerBars>(*this))
    , m_popovers(std::make_unique<PhotoPopovers>(*this))
{
    // Reload and play both start the auto refresh; only the pause item ends it.
    m_reloadButton = new BarButtonItem(Bundle::imageNamed(QStringLiteral("glyph_refresh2.png")),
                                       BarButtonItem::Style::Plain, this, [this] { activateAutoRefresh(); }, this);
    m_refreshButton = new BarButtonItem(Bundle::imageNamed(QStringLiteral("glyph_play2.png")),
                                        BarButtonItem::Style::Plain, this, [this] { activateAutoRefresh(); }, this);
    m_pauseButton = new BarButtonItem(Bundle::imageNamed(QStringLiteral("glyph_pause2.png")),
                                      BarButtonItem::Style::Plain, this, [this] { deactivateAutoRefresh(); }, this);
    m_reloadButton->setAccessibilityLabel(Bundle::localizedString("AccessibilityReload"_tk));
    m_refreshButton->setAccessibilityLabel(Bundle::localizedString("AccessibilityPlay"_tk));
    m_pauseButton->setAccessibilityLabel(Bundle::localizedString("AccessibilityPause"_tk));
}

PhotoViewController::~PhotoViewController()
{
    // Comes first, while the viewer is still whole: a running decode posts its result to this
    // object, and the wait ends that before anything is torn down.
    m_pager->stopDecoding();
    DelayedCall::cancelPreviousPerformRequests(this);
    NotificationCenter::defaultCenter().removeObserver(this);
}

bool PhotoViewController::isPad() const
{
    return Device::currentDevice().isPad();
}

// Drops any earlier list request, so setLoadWebcams has to follow this call; without a request
// loadNextPage loads nothing more.
void PhotoViewController::initControllers(int page, WebcamsDataSource *dataSource, const QString &backTitle)
{
    m_currentPage = page;
    m_dataSource = dataSource;
    m_backTitle = backTitle;
    m_loadWebcams.reset();
    m_initialized = true;
}

void PhotoViewController::setLoadWebcams(const WebcamListRequest &request)
{
    // Sent again unchanged, a kept page would ask for that same page every time.
    m_loadWebcams = request;
    m_loadWebcams->page.reset();
}

int PhotoViewController::imageCount() const
{
    return m_dataSource ? m_dataSource->count() : 0;
}

// Callers may pass a neighbour's index of -1 and get null; an index past the end is left to the
// data source.
std::shared_ptr<WebcamElement> PhotoViewController::webcam(int index) const
{
    if (!m_dataSource || index < 0)
        return nullptr;
    return m_dataSource->getWebcam(index);
}

// ---- View

void PhotoViewController::loadView()
{
    auto *root = new QWidget;
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::black);
    root->setPalette(palette);
    root->resize(isPad() ? QSize(768, 1024) : QSize(320, 480));
    // Installed after the first resize, so only later changes of size reach adjustViewSize through
    // the filter.
    root->installEventFilter(this);
    m_root = root;

    // Children are drawn in the order they are made, so the pages lie lowest, the band above them
    // and the two bars on top.
    m_pagingScrollView = new ScrollView(root);
    m_pagingScrollView->setPagingEnabled(true);
    m_pagingScrollView->setShowsHorizontalScrollIndicator(false);
    m_pagingScrollView->setShowsVerticalScrollIndicator(false);
    m_pagingScrollView->setAutoFillBackground(true);
    m_pagingScrollView->setPalette(palette);
    m_pagingScrollView->setDelegate(this);

    m_background = new QWidget(root);
    m_background->setAutoFillBackground(true);
    QPalette band = m_background->palette();
    band.setColor(QPalette::Window, QColor(0, 0, 0, 150));
    m_background->setPalette(band);

    m_lastUpdate = new QLabel(m_background);
    m_liveManualType = new QLabel(m_background);
    m_liveManualIcon = new QLabel(m_background);
    m_liveManualIcon->setPixmap(QPixmap::fromImage(Bundle::imageNamed(QStringLiteral("cam_live.png"))));
    // Plain text keeps a label from reading angle brackets in its text as markup.
    for (QLabel *label : {m_lastUpdate, m_liveManualType}) {
        label->setTextFormat(Qt::PlainText);
        QFont font = label->font();
        font.setPointSizeF(12);
        label->setFont(font);
        QPalette text = label->palette();
        text.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(text);
    }
    m_liveManualType->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_liveManualProgressView = new SPRoundProgressView(root);
    m_liveManualProgressView->hide();
    m_reloadingActivity = new ActivityIndicatorView(ActivityIndicatorView::Style::Gray, root);
    m_reloadingActivity->resize(PhotoViewerBars::kActivitySize, PhotoViewerBars::kActivitySize);
    m_reloadingActivity->setHidesWhenStopped(true);

    m_topBar = new SFNavigationBar(root);
    m_topBar->setBarStyle(BarView::BarStyleBlack);
    m_topBar->setTranslucent(true);
    m_bottomBar = new SFToolbar(root);
    m_bottomBar->setBarStyle(BarView::BarStyleBlack);
    m_bottomBar->setTranslucent(true);

    // The layout comes last: adjustViewSize checks only the root and the scroll view and uses the
    // bars and the band as they are, so all of them must exist.
    setView(root);
    adjustViewSize();
}

void PhotoViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The two list subscriptions last until the destructor, while those for the image queue are
    // added and removed as the view comes and goes.
    center.addObserver(this, WebcamTravelQueueController::kWebcamListAvailable,
                       [this](const Notification &notification) { loadSuccess(notification); });
    center.addObserver(this, WebcamTravelQueueController::kWebcamListFailed, [](const Notification &) {
        DDLogError(s_photoViewControllerLog, QStringLiteral("Fullscreen loading list failed"));
    });
    m_bars->buildBars();
    // The arrow keys page as the previous and next items do, while the viewer shows.
    for (const auto &binding : {std::pair{Qt::Key_Left, &PhotoViewController::onPrevious},
                                std::pair{Qt::Key_Right, &PhotoViewController::onNext}}) {
        // A plain copy: clang 14 cannot capture a structured binding.
        const auto turn = binding.second;
        auto *shortcut = new QShortcut(QKeySequence(binding.first), m_root);
        connect(shortcut, &QShortcut::activated, this, [this, turn] {
            // While the details cover the pictures the front view is not visible, and the arrow
            // keys must not turn the page behind them.
            if (isAppeared() && m_frontViewIsVisible)
                (this->*turn)();
        });
    }
}

// Goes back one step at a time: from the details to the picture, then from the picture to the
// list. False tells the caller that the viewer is not showing and the key was not used.
bool PhotoViewController::goBackByKey()
{
    if (!isAppeared())
        return false;
    if (!m_frontViewIsVisible)
        flipCurrentView();
    else
        onDone();
    return true;
}

// The event is only watched; it goes on to the base class, so the root still handles its own
// resize.
bool PhotoViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_root && event->type() == QEvent::Resize)
        adjustViewSize();
    return BaseViewController::eventFilter(watched, event);
}

// Has two parts: the bars and the band are placed at each call, but the pages are laid out anew
// only when the size has changed.
void PhotoViewController::adjustViewSize()
{
    if (!m_root || !m_pagingScrollView)
        return;
    const QSize size = m_root->size();
    // A hidden top bar keeps its size and sits just above the upper edge.
    m_topBar->setGeometry(0, m_interfaceShown ? 0 : -kToolbarHeight, size.width(), kToolbarHeight);
    m_bottomBar->setGeometry(0, size.height() - kToolbarHeight, size.width(), kToolbarHeight);
    const int band = PhotoViewerBars::kBandHeight;
    m_background->setGeometry(0, size.height() - kToolbarHeight - band, size.width(), band);
    m_bars->placeBand();
    if (size == m_laidOutSize)
        return;
    // Noted before the layout, so that a call for the same size from within it stops at the check
    // above.
    m_laidOutSize = size;
    // A turn: the current page stays in view at its new size.
    m_rotationInProgress = true;
    // Each step needs the one before: the content size is a multiple of the new page width, and
    // the offset must lie within that content. Page 2 at a width of 340 is at 680 and moves to
    // 1000 at a width of 500. The flag keeps the scrolling this causes from tiling half-way; one
    // tiling follows at the end.
    m_pagingScrollView->setGeometry(frameForPagingScrollView());
    resizeBars();
    setupScreen();
    m_pagingScrollView->setContentOffset(QPointF(qreal(m_pagingScrollView->width()) * std::max(0, m_currentPage), 0));
    m_rotationInProgress = false;
    tilePages(true);
}

bool PhotoViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return isPad() || orientation != InterfaceOrientation::PortraitUpsideDown;
}

void PhotoViewController::viewWillAppear(bool animated)
{
    // Asking for the view makes it if need be, so the members used below exist.
    view();
    m_initialized = false;
    // The title is built once; later appearances find it in place.
    if (isPad() && !navigationItem()->titleView()) {
        auto *title = new QWidget;
        title->resize(600, 44);
        m_headerTopTitle = new QLabel(title);
        m_headerTopTitle->setGeometry(0, 2, 600, 20);
        QFont bold = m_headerTopTitle->font();
        bold.setBold(true);
        bold.setPointSizeF(14);
        m_headerTopTitle->setFont(bold);
        m_headerSubTitle = new QLabel(title);
        m_headerSubTitle->setGeometry(0, 24, 600, 20);
        QFont plain = m_headerSubTitle->font();
        plain.setPointSizeF(13);
        m_headerSubTitle->setFont(plain);
        for (QLabel *label : {m_headerTopTitle.data(), m_headerSubTitle.data()}) {
            label->setAlignment(Qt::AlignCenter);
            label->setTextFormat(Qt::PlainText);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, label == m_headerTopTitle ? Qt::white : Qt::lightGray);
            label->setPalette(palette);
        }
        navigationItem()->setTitleView(title);
    }
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // These four are removed again in viewDidDisappear, so each appearance adds them once.
    center.addObserver(this, ImageQueueController::kImageAvailable, [this](const Notification &n) { updateImage(n); });
    center.addObserver(this, ImageQueueController::kImageLoading, [this](const Notification &n) { setIsLoading(n); });
    center.addObserver(this, ImageQueueController::kImageFailed, [this](const Notification &n) { updateFailed(n); });
    center.addObserver(this, ImageQueueController::kImageLoadingFinished,
                       [this](const Notification &n) { setStopLoading(n); });
    m_forcePauseButton = false;
    if (m_frontViewIsVisible) {
        adjustViewSize();
        // adjustViewSize does nothing for the pages when the size is unchanged, but disappearing
        // has dropped their views. Geometry, content size, offset and tiling are therefore done
        // here in any case.
        m_pagingScrollView->setGeometry(frameForPagingScrollView());
        setupScreen();
        m_pagingScrollView->setContentOffset(QPointF(qreal(m_pagingScrollView->width()) * std::max(0, m_currentPage), 0));
        tilePages(false);
        if (m_interfaceShown)
            updateInterface();
        updateScreen(m_currentPage);
        const bool bookmarkable = m_dataSource && m_dataSource->dataStorage() != 0;
        for (const QString &name : {QStringLiteral("locationBookmark"), QStringLiteral("buttonBookmark")}) {
            if (BarButtonItem *bookmark = item(name))
                bookmark->setEnabled(bookmarkable);
        }
        // The opening page is switched to as a new one: its reload decision runs.
        const int page = m_currentPage;
        // With -1 as the current page, switching to the same page counts as a change, so the
        // fallback count and the last reload failure are cleared too. A negative opening page
        // becomes page 0.
        m_currentPage = -1;
        switchLocation(page < 0 ? 0 : page, true, false, true);
    } else {
        m_refresh->stopTimestampTimer();
    }
    BaseViewController::viewWillAppear(animated);
}

void PhotoViewController::viewDidAppear(bool animated)
{
    BaseViewController::viewDidAppear(animated);
    // The flag prevents a second timer; viewDidDisappear clears it.
    if (!m_timestampTimerRunning)
        m_refresh->startTimestampTimer();
    // The viewer may open on one of the last loaded pages, where the next part of the list is
    // already due.
    loadNextPage(m_currentPage);
}

void PhotoViewController::viewWillDisappear(bool animated)
{
    m_refresh->stopTimestampTimer();
    invalidateReloadCurrentLocationImageTimer();
    BaseViewController::viewWillDisappear(animated);
}

void PhotoViewController::viewDidDisappear(bool animated)
{
    // This drops all delayed calls of the viewer at once. The two flags below say that such calls
    // are waiting, so they must be cleared with them, or the next appearance would take them for
    // still running.
    DelayedCall::cancelPreviousPerformRequests(this);
    m_loadingTimerArmed = false;
    m_timestampTimerRunning = false;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const char *name : {ImageQueueController::kImageAvailable, ImageQueueController::kImageLoading,
                             ImageQueueController::kImageFailed, ImageQueueController::kImageLoadingFinished})
        center.removeObserver(this, QString::fromLatin1(name));
    // Page views and decoded pictures are given up while out of sight; viewWillAppear tiles anew,
    // and the cache files supply the pictures.
    m_pager->dropPages();
    BaseViewController::viewDidDisappear(animated);
}

void PhotoViewController::refreshAfterWakeUp()
{
    // A hidden viewer needs no refresh here, as appearing makes its own reload decision.
    if (!isAppeared())
        return;
    reloadImage(false, false, false);
}

// ---- Page switching

void PhotoViewController::switchLocation(int index, bool scroll, bool animated, bool setScale)
{
    // Counts an empty list as one page, so that page 0 with its placeholder can be switched to.
    // Any index outside the pages is ignored.
    const int pages = std::max(1, imageCount());
    if (index < 0 || index >= pages)
        return;
    m_completeTime = -1.0;
    m_leftTime = -1.0;
    const bool changed = index != m_currentPage;
    if (changed) {
        // Stopped while the current page is still the old one. The counts and failures cleared
        // after it belong to a single page and must not follow the user to the next.
        stopAutoRefresh();
        m_currentPage = index;
        m_fallbacksThisPage = 0;
        m_reloadFailure.reset();
        m_refresh->cancelFallback();
    }
    if (scroll && m_pagingScrollView) {
        // Page width is the content's share for one page: 1020 for three pages gives 340, so page
        // 2 is scrolled to 680. This relies on setupScreen having run for the present number of
        // pictures.
        const qreal width = m_pagingScrollView->contentSize().width() / pages;
        m_pagingScrollView->scrollRectToVisible(
            QRectF(m_currentPage * width, 0, m_pagingScrollView->width(), m_pagingScrollView->height()), animated);
        // Tiled at once, so that the page has its view before the steps below deal with its
        // picture.
        tilePages(false);
    }
    setupLoadNextLocationImages(m_currentPage, setScale);
    // The neighbours come after the shown page, so that its decode is ahead of theirs in the
    // queue.
    m_pager->prefetchNeighbours(m_currentPage);
    if (changed) {
        invalidateReloadCurrentLocationImageTimer();
        updateReloadButton(false);
        m_manualAutoRefresh = false;
    }
    // The flag is raised only for the update of the bars below, when the picture is on its way,
    // and put back at the end.
    const bool forcePause = m_forcePauseButton;
    if (std::shared_ptr<WebcamElement> record = currentWebcam();
        record && imageQueue().isURLCurrentlyLoadingOrQueued(record->getImageURL(ImageCacheFullscreen, true))) {
        m_forcePauseButton = true;
        // The download may have been asked for before the page was turned to, as a tablet does for
        // the neighbours, so its loading notice can already have passed. The indicator is set by
        // hand here.
        setIsLoading(true, m_currentPage);
    }
    if (m_interfaceShown)
        updateInterface();
    updateScreen(m_currentPage);
    m_forcePauseButton = forcePause;
}

void PhotoViewController::setupLoadNextLocationImages(int index, bool setScale)
{
    if (index < 0 || index >= imageCount())
        return;
    // Only for a list with data storage 0: bookmarks around the page that the server has not yet
    // been asked about are collected and sent as one request. A record without a type counts as
    // type 0 and is left out.
    if (m_dataSource && m_dataSource->dataStorage() == 0) {
        LocationsAppDelegate::Bookmarks refresh;
        for (int neighbour : {index - 1, index, index + 1}) {
            std::shared_ptr<WebcamElement> record = webcam(neighbour);
            if (record && record->type().value_or(0) != 0 && record->isBookmarked() && !record->serverUpdateDone()) {
                // Marked before the request goes out, so that turning back and forth does not ask
                // for the same record again.
                record->setServerUpdateDone(true);
                refresh.append(record);
            }
        }
        if (!refresh.isEmpty() && appDelegate())
            appDelegate()->updateBookmarks(refresh);
    }
    // The shown page asks first; the neighbours follow, and only on a tablet that is online.
    reloadImage(false, setScale, false);
    if (isPad() && appDelegate() && appDelegate()->isOnline()) {
        // At page 0 there is no page before, and at the last none after. A neighbour with a usable
        // cache file is left alone here, whatever its age.
        if (index > 0 && !hasImageAtIndex(index - 1))
            reloadWebcam(index - 1);
        if (index + 1 < imageCount() && !hasImageAtIndex(index + 1))
            reloadWebcam(index + 1);
    }
    loadNextPage(index);
}

// Layout and tiling move the scroll view themselves; reacting to that would start a tiling inside
// the one under way.
void PhotoViewController::scrollViewDidScroll(ScrollView *)
{
    if (!m_rotationInProgress && !m_pager->tileInProgress())
        tilePages(false);
}

void PhotoViewController::scrollViewDidEndDecelerating(ScrollView *scrollView)
{
    if (!m_frontViewIsVisible || scrollView->width() <= 0)
        return;
    // Rounds to the nearest page: at a width of 340 an offset of 690 gives 2.03 and so page 2. The
    // view is already there, so switchLocation is told not to scroll.
    const int page = int(std::lround(scrollView->contentOffset().x() / scrollView->width()));
    if (page != m_currentPage && page >= 0 && page < imageCount())
        switchLocation(page, false, false, true);
}

void PhotoViewController::onPrevious()
{
    invalidateReloadCurrentLocationImageTimer();
    NetworkIndicator::shared().decreaseNetworkUse();
    if (m_currentPage > 0) {
        // Without animation the new page is in place at once, so the tiling inside switchLocation
        // already sees it.
        switchLocation(m_currentPage - 1, true, false, true);
        updateInterface();
    }
}

void PhotoViewController::onNext()
{
    invalidateReloadCurrentLocationImageTimer();
    NetworkIndicator::shared().decreaseNetworkUse();
    if (m_currentPage + 1 < imageCount()) {
        switchLocation(m_currentPage + 1, true, false, true);
        updateInterface();
    }
}

void PhotoViewController::loadNextPage(int index)
{
    // More is loaded only for a list other than storage 0, with a request to repeat and no load
    // under way; the last check keeps quick page turns from sending the request twice.
    if (!m_dataSource || m_dataSource->dataStorage() == 0 || !m_loadWebcams || m_dataSource->isCurrentlyLoadingMore())
        return;
    auto *directory = qobject_cast<WebcamsTravelDataSource *>(m_dataSource.data());
    const int count = imageCount();
    // Asks from the last but one picture on: with 20 loaded, pages 18 and 19 ask and page 17 does
    // not. A list with fewer than two pictures never asks.
    if (count < 2 || index < count - 2)
        return;
    // A source that cannot tell its total is taken to be complete, so the comparison below fails
    // and nothing is loaded.
    const int listCount = directory ? directory->getListCount() : count;
    if (count < listCount)
        m_dataSource->loadWebcams(*m_loadWebcams);
}

void PhotoViewController::loadSuccess(const Notification &notification)
{
    auto *directory = qobject_cast<WebcamsTravelDataSource *>(m_dataSource.data());
    if (!directory || directory->dataStorage() == 0 || !appDelegate() || !appDelegate()->isScrollView())
        return;
    const QVariantMap object = notification.object.toMap();
    if (!object.contains(QStringLiteral("url")) || !object.contains(QStringLiteral("data")))
        return;
    const QString url = object.value(QStringLiteral("url")).toString();
    // An answer for an address other than the list's current one is left alone, so that pictures
    // of another list are not added to this one.
    if (!directory->compareCurrentURL(url))
        return;
    directory->processResultData(url, object.value(QStringLiteral("data")).toByteArray());
    // Runs after the data is taken in, because the content width follows from the new count. The
    // offset stays, and with it the page shown.
    setupScreen();
    if (m_interfaceShown)
        updateInterface();
}

// The refresh ends and the popovers close even when the delegate does not allow the switch. The
// current page goes along, so the list can tell where the user was.
void PhotoViewController::onDone()
{
    stopAutoRefresh();
    if (isPad())
        dismissAll();
    LocationsAppDelegate *delegate = appDelegate();
    if (delegate && !delegate->blockSwitchFromFullscreen())
        delegate->switchToMainList(m_currentPage);
}

void PhotoViewController::singleTapDetected()
{
    hideShowInterface();
}

// ---- Actions

void PhotoViewController::actionAddBookmark()
{
    std::shared_ptr<WebcamElement> record = currentWebcam();
    if (!record)
        return;
    // Refused because it is a bookmark already: the item must not offer it again either.
    if (LocationsList::sharedLocationsList()->addLocation(record) || record->isBookmarked()) {
        // The same action may sit on either of two items, so both are switched off.
        for (const QString &name : {QStringLiteral("locationBookmark"), QStringLiteral("buttonBookmark")}) {
            if (BarButtonItem *bookmark = item(name))
                bookmark->setEnabled(false);
        }
    }
}

void PhotoViewController::actionShowAssignCollections()
{
    std::shared_ptr<WebcamElement> record = currentWebcam();
    if (!record)
        return;
    // A webcam becomes a bookmark first, so that the collections are assigned to a record that is
    // kept in the list.
    if (!record->isBookmarked())
        actionAddBookmark();
    if (isPad()) {
        // Set before the call, which reads it and keeps it; it also tells a later turn to attach
        // the popover to the bookmark item.
        m_popOverCollectionsBookmark = true;
        showCollectionsPopupOverBarButtonItem(item(QStringLiteral("buttonBookmark")), Popover::ArrowDirectionDown);
        return;
    }
    WebcamScreens::presentInGeneralNavigation(this, WebcamScreens::Kind::Collections, record, true);
}

void PhotoViewController::actionSaveImage()
{
    if (appDelegate())
        appDelegate()->showHUD(Bundle::localizedString("SaveImageWebcamDetails"_tk), false);
    // Saving decodes and writes on this same thread. The short delay returns to the event loop
    // first, so that the HUD can be painted before the work holds it up.
    DelayedCall::perform(this, 0.1, [this] { doSaveImage(); }, QStringLiteral("doSaveImage"));
}

void PhotoViewController::doSaveImage()
{
    // Static, so it is shared by all viewers and one save runs at a time.
    static QMutex saveScreenshot;
    QMutexLocker lock(&saveScreenshot);
    std::shared_ptr<WebcamElement> record = currentWebcam();
    // The picture itself is what counts: a remembered size may outlive the cache file.
    const QImage image = record ? imageAtIndex(m_currentPage, false, false) : QImage();
    // A null picture is passed on as well: the result then carries the reason for the HUD, and no
    // separate path is needed.
    const PhotoLibrary::Saved saved = PhotoLibrary::saveImage(image, record ? record->title() : QString());
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate)
        return;
    delegate->showHUD(saveImageOutcome(saved), false);
    delegate->mayHideHUD();
    // The call is owned by the viewer but acts on the delegate, which may go first, hence the
    // guarded pointer.
    DelayedCall::perform(this, kSaveImageHUDSeconds, [delegate = QPointer<LocationsAppDelegate>(delegate)] {
        if (delegate)
            delegate->removeHUD();
    }, kRemoveHUD);
}

// Serves both directions: the item in the viewer opens the details, and the Done item made for the
// details calls it again to return.
void PhotoViewController::onInfo()
{
    stopAutoRefresh();
    if (currentWebcam())
        flipCurrentView();
}

void PhotoViewController::flipCurrentView()
{
    if (m_rotationInProgress) {
        // During a turn of the screen the flip is put off and tried again every 0.2 seconds until
        // the layout is finished.
        DelayedCall::perform(this, 0.2, [this] { flipCurrentView(); }, QStringLiteral("flipCurrentView"));
        return;
    }
    LocationsAppDelegate *delegate = appDelegate();
    if (!m_frontViewIsVisible) {
        if (delegate)
            delegate->setAllowRotation(true);
        // Set before the dismissal, because viewWillAppear reads it to decide whether to lay out
        // the pages.
        m_frontViewIsVisible = true;
        dismissViewController(true);
        return;
    }
    std::shared_ptr<WebcamElement> record = currentWebcam();
    if (!record)
        return;
    // Prefers the delegate's navigation controller and makes one of its own only when there is
    // none; either is kept for later flips.
    if (!m_detailNavigationController) {
        m_detailNavigationController = delegate ? delegate->fullscreenGeneralNavigationController() : nullptr;
        if (!m_detailNavigationController) {
            auto *navigation = new CustomNavigationController(nullptr, this);
            navigation->setNavigationBar(new SFNavigationBar);
            m_detailNavigationController = navigation;
        }
    }
    // Rotation stays off while the details show and is allowed again on the way back above.
    if (delegate)
        delegate->setAllowRotation(false);
    // The details are built afresh for the current webcam each time, so the screen of the last
    // flip goes first. The guarded pointer is null if it is gone already.
    delete m_detailViewController.data();
    auto *details = new DetailViewController(this);
    details->setLeftBarButtonItemSet(true);
    auto *done = new BarButtonItem(Bundle::localizedString("Done"_tk), BarButtonItem::Style::Done, this,
                                   [this] { onInfo(); }, details);
    details->navigationItem()->setLeftBarButtonItem(done);
    details->initController(record, m_dataSource, m_currentPage);
    m_detailViewController = details;
    m_detailNavigationController->setViewControllers({details}, false);
    m_detailNavigationController->setModalTransitionStyle(ModalTransitionStyle::FlipHorizontal);
    presentViewController(m_detailNavigationController, true);
    m_frontViewIsVisible = false;
}

// Made at first use and kept, so the signals are connected once. The dismissed signal clears the
// flag when the user closes the sheet himself.
WebcamSharing *PhotoViewController::sharing()
{
    if (!m_sharing) {
        m_sharing = new WebcamSharing(this);
        connect(m_sharing, &WebcamSharing::saveImageRequested, this, &PhotoViewController::actionSaveImage);
        connect(m_sharing, &WebcamSharing::actionSheetDismissed, this, [this] { m_actionSheetVisible = false; });
    }
    return m_sharing;
}

void PhotoViewController::onAction()
{
    std::shared_ptr<WebcamElement> record = currentWebcam();
    if (!record)
        return;
    if (isPad()) {
        // A second tap while the sheet is open does nothing. Otherwise the popovers are closed one
        // by one, and the sheet is attached to the share item; a phone shows it over the view
        // instead.
        if (m_actionSheetVisible)
            return;
        dismissMaps();
        dismissWeather();
        dismissWikipedia();
        dismissCollections();
        m_actionSheetVisible = true;
        sharing()->showActionSheet(record, true, nullptr, item(QStringLiteral("buttonShare")));
        return;
    }
    stopAutoRefresh();
    m_actionSheetVisible = true;
    sharing()->showActionSheet(record, true, view(), nullptr);
}

void PhotoViewController::presentInNavigation(ViewController *screen, ModalTransitionStyle transition)
{
    auto *navigation = new CustomNavigationController(screen, this);
    navigation->setNavigationBar(new SFNavigationBar);
    navigation->setModalTransitionStyle(transition);
    // The stream and daylight screens have the viewer as their parent, so they would stay until it
    // goes if they were not deleted here. The navigation controller is sending this very signal
    // and can therefore only be deleted later.
    connect(navigation, &ViewController::closed, navigation, [navigation, screen = QPointer<ViewController>(screen)] {
        delete screen.data();
        navigation->deleteLater();
    });
    presentViewController(navigation, true);
}

// The common start of the actions that open another screen: refresh and popovers end only when
// there is a webcam. On null nothing has been changed, and the caller returns.
std::shared_ptr<WebcamElement> PhotoViewController::leaveForOpener()
{
    std::shared_ptr<WebcamElement> record = currentWebcam();
    if (!record)
        return nullptr;
    stopAutoRefresh();
    dismissAll();
    return record;
}

void PhotoViewController::onVideo()
{
    const std::shared_ptr<WebcamElement> record = leaveForOpener();
    if (!record)
        return;
    NetworkIndicator::shared().resetNetworkUse();
    // The login is read off this thread when the record has not yet.
    record->readLoginLater(this, [this, record] {
        // The address stays as the camera gives it; the stream answers the camera's own challenge
        // with the credentials, which never go into an address.
        auto *stream = new MJPEGDisplayViewController(this);
        // The callback holds the record itself, so the stream is that of the webcam that was
        // tapped, even if the page has been turned before the login arrives.
        stream->setUrl(record->liveurl());
        stream->setUser(record->user());
        stream->setPassword(record->password());
        stream->setViewTitle(record->title());
        presentInNavigation(stream, ModalTransitionStyle::CrossDissolve);
    });
}

void PhotoViewController::onTimelapse()
{
    const std::shared_ptr<WebcamElement> record = leaveForOpener();
    if (!record)
        return;
    if (appDelegate())
        appDelegate()->playMovie(QUrl(record->timelapseURL()), this);
}

void PhotoViewController::onDaylight()
{
    const std::shared_ptr<WebcamElement> record = leaveForOpener();
    if (!record)
        return;
    auto *daylight = new PhotoDisplayViewController(this);
    daylight->setUrl(record->getDaylightURL());
    presentInNavigation(daylight, ModalTransitionStyle::CrossDissolve);
}

void PhotoViewController::onWeb()
{
    const std::shared_ptr<WebcamElement> record = leaveForOpener();
    if (!record)
        return;
    if (appDelegate())
        appDelegate()->logEvent(QStringLiteral("Website"));
    // A true answer ends the action here, and no page is presented in the viewer.
    if (WebViewController::openOutsideWhenUnavailable(record->getLocationWebURLForBrowser(true), this))
        return;
    // make may return null, and then nothing is presented.
    if (ViewController *page = WebcamScreens::make(WebcamScreens::Kind::WebPage, record, WebcamScreens::Place::Presented))
        presentInNavigation(page, ModalTransitionStyle::CoverVertical);
}

void PhotoViewController::editManualCam()
{
    if (!isPad())
        return;
    if (std::shared_ptr<WebcamElement> record = leaveForOpener())
        WebcamScreens::presentInGeneralNavigation(this, WebcamScreens::Kind::Editor, record, true);
}

void PhotoViewController::togglePlacePopover(int kind)
{
    // Holds references, so writing to visible or popover through a Place changes the viewer's own
    // members. Any kind other than weather and map is treated as the articles.
    struct Place {
        bool &visible;
        QPointer<Popover> &popover;
        const char *item;
        QSize size;
    };
    // The weather popover holds every line of the weather and the time, the sunset last.
    Place place = kind == int(WebcamScreens::Kind::Weather) ? Place{m_popOverWeatherVisible, m_popOverWeather, "buttonWeather", {320, 380}}
                  : kind == int(WebcamScreens::Kind::Map)   ? Place{m_popOverMapsVisible, m_popOverMaps, "buttonMap", {420, 420}}
                                                            : Place{m_popOverWikipediaVisible, m_popOverWikipedia, "buttonWikipedia", {320, 460}};
    // The item of an open popover closes it. This must come before dismissAll, which would clear
    // the flag and make the tap open it again.
    if (place.visible) {
        m_popovers->dismissPopover(place.visible, place.popover);
        return;
    }
    dismissAll();
    // The flag takes the result, so if nothing could be shown it stays false and the next tap
    // tries again.
    place.visible = m_popovers->presentPopover(kind, place.popover, item(QString::fromLatin1(place.item)),
                                   Popover::ArrowDirectionDown, place.size);
}

void PhotoViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration)
{
    // Attaches an open popover to its item again, since the items move when the bars are laid out
    // for the new width. If the popover or the item is gone, only the flag is cleared, so the next
    // tap opens it instead of closing nothing.
    auto again = [](bool &visible, Popover *popover, BarButtonItem *anchor, Popover::ArrowDirections arrow) {
        if (!visible)
            return;
        if (!popover || !anchor) {
            visible = false;
            return;
        }
        popover->presentFromBarButtonItem(anchor, arrow, true);
    };
    again(m_popOverWeatherVisible, m_popOverWeather, item(QStringLiteral("buttonWeather")), Popover::ArrowDirectionDown);
    again(m_popOverMapsVisible, m_popOverMaps, item(QStringLiteral("buttonMap")), Popover::ArrowDirectionDown);
    again(m_popOverWikipediaVisible, m_popOverWikipedia, item(QStringLiteral("buttonWikipedia")),
          Popover::ArrowDirectionDown);
    // The collections can be opened from two items, so the flag set at opening picks the item and
    // the side the arrow points to.
    if (m_popOverCollectionsBookmark)
        again(m_popOverCollectionsVisible, m_popOverCollections, item(QStringLiteral("buttonBookmark")),
              Popover::ArrowDirectionDown);
    else
        again(m_popOverCollectionsVisible, m_popOverCollections, item(QStringLiteral("buttonCollections")),
              Popover::ArrowDirectionUp);
    BaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
}
