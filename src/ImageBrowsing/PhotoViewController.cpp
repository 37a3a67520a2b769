#include "PhotoViewController.h"

#include <cmath>

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QShortcut>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Details/DetailViewController.h"
#include "Details/WebcamScreens.h"
#include "Details/WebcamSharing.h"
#include "Details/WebViewController.h"
#include "ImageBrowsing/MJPEGDisplayViewController.h"
#include "ImageBrowsing/PhotoDisplayViewController.h"
#include "Interface/CustomNavigationController.h"
#include "Interface/ZRViewController.h"
#include "Interface/SFNavigationBar.h"
#include "Interface/SFToolbar.h"
#include "Interface/SPRoundProgressView.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButtonStyle.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageDecoder.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "Services/Logger.h"
#include "Services/NetworkIndicator.h"
#include "Services/PhotoLibrary.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/NavigationBar.h"
#include "UI/NavigationItem.h"
#include "UI/Toolbar.h"

static LogLevel s_logLevel{"PhotoViewController"};

namespace {

// Amber: a picture kept after a failed reload, apart from the red of an inactive webcam.
const QColor kReloadFailedColour(255, 184, 28);
const QString kLoadingTimer = QStringLiteral("loadingTimer");
const QString kTimestampTimer = QStringLiteral("updateTimerStampTimer");
const QString kFallback = QStringLiteral("fallback");
const QString kRemoveHUD = QStringLiteral("removeHUD");
constexpr int kBandHeight = 24;
// Long enough to read where the picture went.
constexpr double kSaveImageHUDSeconds = 3.0;
constexpr int kActivitySize = 25;

// |trunc(t - now)| in whole seconds; "never" counts as very old.
double ageOf(const std::optional<double> &time)
{
    if (!time)
        return std::abs(std::trunc(0 - Clock::secondsSince1970()));
    return std::abs(std::trunc(*time - Clock::secondsSince1970()));
}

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
    return Bundle::localizedString("SaveImageFailed"_tk);
}

struct CacheFile {
    bool usable = false;
    double modified = 0; // seconds since 1970
    // Tells one state of the file from another: the modification time is the picture's own and may
    // repeat, the change time moves with every write.
    PhotoViewController::CacheStamp stamp;
};

CacheFile cacheFile(const WebcamElement &webcam)
{
    const QString path = webcam.getCacheFilename(ImageCacheFullscreen);
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.exists() || info.size() < 1)
        return {};
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    return {true, modified / 1000.0,
            {path, info.size(), modified, info.metadataChangeTime().toMSecsSinceEpoch()}};
}

LocationsAppDelegate *appDelegate()
{
    return LocationsAppDelegate::sharedDelegate();
}

ImageQueueController &imageQueue()
{
    return *ImageQueueController::sharedImageQueueController();
}

void setAlpha(QWidget *widget, qreal alpha)
{
    if (!widget)
        return;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (alpha >= 1.0) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

} // namespace

PhotoViewController::PhotoViewController(QObject *parent) : BaseViewController(parent)
{
    m_reloadButton = new BarButtonItem(Bundle::imageNamed(QStringLiteral("glyph_refresh2.png")),
                                       BarButtonItem::Style::Plain, this, [this] { activateAutoRefresh(); }, this);
    m_refreshButton = new BarButtonItem(Bundle::imageNamed(QStringLiteral("glyph_play2.png")),
                                        BarButtonItem::Style::Plain, this, [this] { activateAutoRefresh(); }, this);
    m_pauseButton = new BarButtonItem(Bundle::imageNamed(QStringLiteral("glyph_pause2.png")),
                                      BarButtonItem::Style::Plain, this, [this] { deactivateAutoRefresh(); }, this);
}

PhotoViewController::~PhotoViewController()
{
    DelayedCall::cancelPreviousPerformRequests(this);
    NotificationCenter::defaultCenter().removeObserver(this);
}

bool PhotoViewController::isPad() const
{
    return Device::currentDevice().isPad();
}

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
    root->installEventFilter(this);
    m_root = root;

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
    for (QLabel *label : {m_lastUpdate, m_liveManualType}) {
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
    m_reloadingActivity->resize(kActivitySize, kActivitySize);
    m_reloadingActivity->setHidesWhenStopped(true);

    m_topBar = new SFNavigationBar(root);
    m_topBar->setBarStyle(BarView::BarStyleBlack);
    m_topBar->setTranslucent(true);
    m_bottomBar = new SFToolbar(root);
    m_bottomBar->setBarStyle(BarView::BarStyleBlack);
    m_bottomBar->setTranslucent(true);

    setView(root);
    adjustViewSize();
}

void PhotoViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, WebcamTravelQueueController::kWebcamListAvailable,
                       [this](const Notification &notification) { loadSuccess(notification); });
    center.addObserver(this, WebcamTravelQueueController::kWebcamListFailed, [](const Notification &) {
        DDLogError(s_logLevel, QStringLiteral("Fullscreen loading list failed"));
    });
    buildBars();
    // The arrow keys page as the previous and next items do, while the viewer shows.
    for (const auto &binding : {std::pair{Qt::Key_Left, &PhotoViewController::onPrevious},
                                std::pair{Qt::Key_Right, &PhotoViewController::onNext}}) {
        // A plain copy: clang 14 cannot capture a structured binding.
        const auto turn = binding.second;
        auto *shortcut = new QShortcut(QKeySequence(binding.first), m_root);
        connect(shortcut, &QShortcut::activated, this, [this, turn] {
            if (isAppeared() && m_frontViewIsVisible)
                (this->*turn)();
        });
    }
}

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

void PhotoViewController::buildBars()
{
    auto make = [this](const QString &name, const QImage &image, const QString &title) {
        auto *item = image.isNull()
                         ? new BarButtonItem(title, BarButtonItem::Style::Plain, this, [this, name] { performItem(name); }, this)
                         : new BarButtonItem(image, BarButtonItem::Style::Plain, this, [this, name] { performItem(name); }, this);
        m_items.insert(name, item);
        return item;
    };
    auto flexible = [this] { return new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this); };
    auto *bookmark = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("glyph_bookmark.png")),
                                                       ZRButtonStylePlain, this,
                                                       [this] { actionAddBookmark(); },
                                                       [this] { actionShowAssignCollections(); });
    bookmark->setParent(this);

    QList<BarButtonItem *> items;
    if (isPad()) {
        m_items.insert(QStringLiteral("buttonBookmark"), bookmark);
        items << make(QStringLiteral("buttonVideo"), Bundle::imageNamed(QStringLiteral("cam_video.png")), {}) << bookmark
              << flexible() << m_reloadButton << flexible()
              << make(QStringLiteral("buttonTimelapse"), Bundle::imageNamed(QStringLiteral("cam_timelapse.png")), {})
              << make(QStringLiteral("buttonDaylight"), {}, Bundle::localizedString("ItemDaylight"_tk))
              << make(QStringLiteral("buttonWeather"), {}, Bundle::localizedString("ItemWeather"_tk))
              << make(QStringLiteral("buttonMap"), {}, Bundle::localizedString("ItemMap"_tk))
              << make(QStringLiteral("buttonWikipedia"), {}, Bundle::localizedString("ItemArticles"_tk))
              << make(QStringLiteral("buttonWeb"), {}, Bundle::localizedString("ItemWeb"_tk))
              << make(QStringLiteral("buttonShare"), {}, Bundle::localizedString("ItemShare"_tk));
        auto *collections = new BarButtonItem(Bundle::localizedString("TitleCollections"_tk), BarButtonItem::Style::Bordered,
                                              this, [this] { onCollections(); }, this);
        m_items.insert(QStringLiteral("buttonCollections"), collections);
        auto *manual = new BarButtonItem(Bundle::localizedString("ItemEdit"_tk), BarButtonItem::Style::Bordered, this,
                                         [this] { editManualCam(); }, this);
        m_items.insert(QStringLiteral("buttonManual"), manual);
    } else {
        // The phone turns the picture over to the webcam's details from the top bar.
        auto *info = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("info.png")),
                                                       ZRButtonStylePlain, this, [this] { onInfo(); });
        info->setParent(this);
        m_items.insert(QStringLiteral("locationInfo"), info);
        m_items.insert(QStringLiteral("locationBookmark"), bookmark);
        // Marks rather than words: nine items share a phone's 320 points.
        auto *previous = new BarButtonItem(Bundle::imageNamed(QStringLiteral("glyph_previous.png")),
                                           BarButtonItem::Style::Plain, this, [this] { onPrevious(); }, this);
        auto *next = new BarButtonItem(Bundle::imageNamed(QStringLiteral("glyph_next.png")), BarButtonItem::Style::Plain,
                                       this, [this] { onNext(); }, this);
        m_items.insert(QStringLiteral("locationPrevious"), previous);
        m_items.insert(QStringLiteral("locationNext"), next);
        items << bookmark << make(QStringLiteral("locationSaveImage"), Bundle::imageNamed(QStringLiteral("glyph_save.png")), {})
              << previous << flexible() << m_reloadButton << flexible() << next
              << make(QStringLiteral("locationVideo"), Bundle::imageNamed(QStringLiteral("cam_video.png")), {})
              << make(QStringLiteral("locationAction"), Bundle::imageNamed(QStringLiteral("glyph_action.png")), {});
    }
    m_bottomBar->setItems(items);

    m_backButton = ZRBarButtonItem::backBarItemWithTitle(
        m_backTitle.isEmpty() ? Bundle::localizedString("Back"_tk) : m_backTitle, ZRButtonStyleBackBlack, this,
        [this] { onDone(); });
    m_backButton->setParent(this);
    navigationItem()->setLeftBarButtonItem(m_backButton);
    m_topBar->setItems({navigationItem()});
}

BarButtonItem *PhotoViewController::item(const QString &name) const
{
    return m_items.value(name);
}

BarButtonItem *PhotoViewController::slotItem() const
{
    const QList<BarButtonItem *> items = m_bottomBar ? m_bottomBar->items() : QList<BarButtonItem *>();
    return slotIndex() < items.size() ? items.at(slotIndex()) : nullptr;
}

bool PhotoViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_root && event->type() == QEvent::Resize)
        adjustViewSize();
    return BaseViewController::eventFilter(watched, event);
}

void PhotoViewController::adjustViewSize()
{
    if (!m_root || !m_pagingScrollView)
        return;
    const QSize size = m_root->size();
    m_topBar->setGeometry(0, m_interfaceShown ? 0 : -44, size.width(), 44);
    m_bottomBar->setGeometry(0, size.height() - 44, size.width(), 44);
    m_background->setGeometry(0, size.height() - 44 - kBandHeight, size.width(), kBandHeight);
    placeBand();
    if (size == m_laidOutSize)
        return;
    m_laidOutSize = size;
    // A turn: the current page stays in view at its new size.
    m_rotationInProgress = true;
    m_pagingScrollView->setGeometry(frameForPagingScrollView());
    resizeBars();
    setupScreen();
    m_pagingScrollView->setContentOffset(QPointF(qreal(m_pagingScrollView->width()) * std::max(0, m_currentPage), 0));
    m_rotationInProgress = false;
    tilePages(true);
}

void PhotoViewController::placeBand()
{
    const int width = m_background->width();
    m_liveManualIcon->setGeometry(6, 4, 16, 16);
    // Room for the live mark, whether it shows or not, so the text never jumps.
    m_lastUpdate->setGeometry(26, 0, width / 2, kBandHeight);
    m_liveManualType->setGeometry(width / 2, 0, width / 2 - 40, kBandHeight);
}

bool PhotoViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return isPad() || orientation != InterfaceOrientation::PortraitUpsideDown;
}

void PhotoViewController::viewWillAppear(bool animated)
{
    view();
    m_initialized = false;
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
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, label == m_headerTopTitle ? Qt::white : Qt::lightGray);
            label->setPalette(palette);
        }
        navigationItem()->setTitleView(title);
    }
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, ImageQueueController::kImageAvailable, [this](const Notification &n) { updateImage(n); });
    center.addObserver(this, ImageQueueController::kImageLoading, [this](const Notification &n) { setIsLoading(n); });
    center.addObserver(this, ImageQueueController::kImageFailed, [this](const Notification &n) { updateFailed(n); });
    center.addObserver(this, ImageQueueController::kImageLoadingFinished,
                       [this](const Notification &n) { setStopLoading(n); });
    m_forcePauseButton = false;
    if (m_frontViewIsVisible) {
        adjustViewSize();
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
        m_currentPage = -1;
        switchLocation(page < 0 ? 0 : page, true, false, true);
    } else {
        stopTimestampTimer();
    }
    BaseViewController::viewWillAppear(animated);
}

void PhotoViewController::viewDidAppear(bool animated)
{
    BaseViewController::viewDidAppear(animated);
    if (!m_timestampTimerRunning)
        startTimestampTimer();
    loadNextPage(m_currentPage);
}

void PhotoViewController::viewWillDisappear(bool animated)
{
    stopTimestampTimer();
    invalidateReloadCurrentLocationImageTimer();
    BaseViewController::viewWillDisappear(animated);
}

void PhotoViewController::viewDidDisappear(bool animated)
{
    DelayedCall::cancelPreviousPerformRequests(this);
    m_loadingTimerArmed = false;
    m_timestampTimerRunning = false;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const char *name : {ImageQueueController::kImageAvailable, ImageQueueController::kImageLoading,
                             ImageQueueController::kImageFailed, ImageQueueController::kImageLoadingFinished})
        center.removeObserver(this, QString::fromLatin1(name));
    {
        QMutexLocker lock(&m_pagesLock);
        for (ImageScrollView *page : std::as_const(m_visiblePages))
            page->deleteLater();
        for (ImageScrollView *page : std::as_const(m_recycledPages))
            page->deleteLater();
        m_visiblePages.clear();
        m_recycledPages.clear();
        m_decodedPictures.clear();
    }
    BaseViewController::viewDidDisappear(animated);
}

void PhotoViewController::refreshAfterWakeUp()
{
    if (!isAppeared())
        return;
    reloadImage(false, false, false);
}

// ---- Layout and tiling

QRect PhotoViewController::frameForPagingScrollView() const
{
    QRect frame = m_root ? m_root->rect() : QRect(0, 0, 320, 480);
    return frame.adjusted(-kPadding, 0, kPadding, 0);
}

QRect PhotoViewController::frameForPageAtIndex(int index) const
{
    const QRect paging = frameForPagingScrollView();
    return QRect(paging.width() * index + kPadding, 0, paging.width() - 2 * kPadding, paging.height());
}

void PhotoViewController::setupScreen()
{
    if (!m_pagingScrollView)
        return;
    // An empty list still has its one page, showing the placeholder.
    const int pages = std::max(1, imageCount());
    m_pagingScrollView->setContentSize(QSizeF(qreal(m_pagingScrollView->width()) * pages, m_pagingScrollView->height()));
}

QList<ImageScrollView *> PhotoViewController::visiblePages() const
{
    QMutexLocker lock(&m_pagesLock);
    return m_visiblePages.values();
}

ImageScrollView *PhotoViewController::pageForIndex(int index) const
{
    QMutexLocker lock(&m_pagesLock);
    for (ImageScrollView *page : m_visiblePages) {
        if (int(page->index()) == index)
            return page;
    }
    return nullptr;
}

void PhotoViewController::tilePages(bool relayout)
{
    if (!m_pagingScrollView)
        return;
    QMutexLocker lock(&m_pagesLock);
    m_tileInProgress = true;
    const QRectF bounds = m_pagingScrollView->bounds();
    const float width = float(bounds.width());
    if (width <= 0) {
        m_tileInProgress = false;
        return;
    }
    int first = int(std::floor((float(bounds.left()) + 2 * kPadding) / width));
    int last = int(std::floor((float(bounds.right()) - 2 * kPadding - 1) / width));
    first = std::max(first, 0);
    last = std::max(last, 0);
    const int pages = std::max(1, imageCount());
    last = std::min(last, pages - 1);
    first = std::min(first, last);

    for (ImageScrollView *page : std::as_const(m_visiblePages)) {
        const int index = int(page->index());
        if (index >= first && index <= last) {
            if (relayout) {
                // A page at fit is fitted again to its new size; a zoomed one keeps its zoom.
                const bool fitted = page->zoomScale() <= page->minimumZoomScale() + 1e-6;
                const QRect frame = frameForPageAtIndex(index);
                page->setGeometry(frame);
                std::shared_ptr<WebcamElement> record = webcam(index);
                page->adjustImageScale(record ? record->imageSize() : QSizeF(), true);
                if (fitted)
                    page->setZoomScale(page->minimumZoomScale());
                page->redisplayImage();
            }
        } else {
            m_recycledPages.insert(page);
            page->hide();
        }
    }
    m_visiblePages.subtract(m_recycledPages);
    // Only the pages on screen keep their picture's decode.
    m_decodedPictures.removeIf([first, last](const auto &entry) { return entry.key() < first || entry.key() > last; });

    for (int index = first; index <= last; ++index) {
        if (isDisplayingPageForIndex(index))
            continue;
        ImageScrollView *page = dequeueRecycledPage();
        if (!page) {
            page = new ImageScrollView(QRect(), m_pagingScrollView->contentView());
            page->setImageScrollViewDelegate(this);
            ++m_pagesMade;
        }
        configurePage(page, index);
        page->show();
        m_visiblePages.insert(page);
    }
    m_tileInProgress = false;
}

ImageScrollView *PhotoViewController::dequeueRecycledPage()
{
    QMutexLocker lock(&m_pagesLock);
    if (m_recycledPages.isEmpty())
        return nullptr;
    ImageScrollView *page = *m_recycledPages.begin();
    m_recycledPages.erase(m_recycledPages.begin());
    return page;
}

bool PhotoViewController::isDisplayingPageForIndex(int index) const
{
    QMutexLocker lock(&m_pagesLock);
    for (ImageScrollView *page : m_visiblePages) {
        if (int(page->index()) == index)
            return true;
    }
    return false;
}

void PhotoViewController::configurePage(ImageScrollView *page, int index)
{
    const uint oldIndex = page->index();
    page->setIndex(uint(index));
    page->setGeometry(frameForPageAtIndex(index));
    // A recycled page gives up its old picture, so only the pages on screen hold one.
    if (oldIndex != uint(index) || page->showingReplacement())
        page->removeImage();
    const QImage image = imageAtIndex(index, true, false);
    page->displayImage(image, m_didReplace);
}

QImage PhotoViewController::placeholderImage()
{
    static const QImage placeholder = Bundle::imageNamed(QStringLiteral("emptyFull.png"));
    return placeholder;
}

QImage PhotoViewController::imageAtIndex(int index, bool emptyReplacement, bool forceReplacement)
{
    m_didReplace = false;
    std::shared_ptr<WebcamElement> record = webcam(index);
    if (!record)
        return emptyReplacement ? placeholderImage() : QImage();
    if (record->active() == 2 || record->isRemoved()) {
        if (emptyReplacement)
            m_didReplace = true;
        return placeholderImage();
    }
    QImage picture;
    const CacheFile file = cacheFile(*record);
    if (file.usable) {
        picture = decodedPicture(index, file.stamp);
        if (record->lastUpdate() && file.modified > *record->lastUpdate())
            record->setLastUpdate(file.modified);
    }
    if (forceReplacement && picture.isNull()) {
        m_didReplace = true;
        return placeholderImage();
    }
    if (!picture.isNull()) {
        record->setImageSize(picture.size());
        if (m_currentlyLoading == 0)
            setIsLoading(false, index);
    }
    return picture;
}

QImage PhotoViewController::decodedPicture(int index, const CacheStamp &stamp)
{
    // The page already shows this state of the file: the same picture again, without a decode.
    if (const auto found = m_decodedPictures.constFind(index);
        found != m_decodedPictures.constEnd() && found->stamp == stamp)
        return found->image;
    QImage picture;
    QFile data(stamp.path);
    if (data.open(QIODevice::ReadOnly))
        picture = ImageDecoder::decode(data.readAll());
    if (picture.isNull())
        m_decodedPictures.remove(index);
    else
        m_decodedPictures.insert(index, {stamp, picture});
    return picture;
}

bool PhotoViewController::hasImageAtIndex(int index) const
{
    std::shared_ptr<WebcamElement> record = webcam(index);
    if (!record)
        return true;
    if (record->active() == 2 || record->isRemoved())
        return false;
    return cacheFile(*record).usable;
}

void PhotoViewController::showImage(bool setScale, bool forceReplacement)
{
    const QList<ImageScrollView *> pages = visiblePages();
    for (ImageScrollView *page : pages) {
        if (int(page->index()) != m_currentPage)
            continue;
        page->setGeometry(frameForPageAtIndex(m_currentPage));
        const QImage image = imageAtIndex(m_currentPage, true, forceReplacement);
        if (!image.isNull())
            page->updateImage(image, setScale, m_didReplace);
    }
}

// ---- Page switching

void PhotoViewController::switchLocation(int index, bool scroll, bool animated, bool setScale)
{
    const int pages = std::max(1, imageCount());
    if (index < 0 || index >= pages)
        return;
    m_completeTime = -1.0;
    m_leftTime = -1.0;
    const bool changed = index != m_currentPage;
    if (changed) {
        stopAutoRefresh();
        m_currentPage = index;
        m_fallbacksThisPage = 0;
        m_reloadFailure.reset();
        DelayedCall::cancelPreviousPerformRequests(this, kFallback);
    }
    if (scroll && m_pagingScrollView) {
        const qreal width = m_pagingScrollView->contentSize().width() / pages;
        m_pagingScrollView->scrollRectToVisible(
            QRectF(m_currentPage * width, 0, m_pagingScrollView->width(), m_pagingScrollView->height()), animated);
        tilePages(false);
    }
    setupLoadNextLocationImages(m_currentPage, setScale);
    if (changed) {
        invalidateReloadCurrentLocationImageTimer();
        updateReloadButton(false);
        m_manualAutoRefresh = false;
    }
    const bool forcePause = m_forcePauseButton;
    if (std::shared_ptr<WebcamElement> record = currentWebcam();
        record && imageQueue().isURLCurrentlyLoadingOrQueued(record->getImageURL(ImageCacheFullscreen, true))) {
        m_forcePauseButton = true;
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
    if (m_dataSource && m_dataSource->dataStorage() == 0) {
        LocationsAppDelegate::Bookmarks refresh;
        for (int neighbour : {index - 1, index, index + 1}) {
            std::shared_ptr<WebcamElement> record = webcam(neighbour);
            if (record && record->type().value_or(0) != 0 && record->isBookmarked() && !record->serverUpdateDone()) {
                record->setServerUpdateDone(true);
                refresh.append(record);
            }
        }
        if (!refresh.isEmpty() && appDelegate())
            appDelegate()->updateBookmarks(refresh);
    }
    reloadImage(false, setScale, false);
    if (isPad() && appDelegate() && appDelegate()->isOnline()) {
        if (index > 0 && !hasImageAtIndex(index - 1))
            reloadWebcam(index - 1);
        if (index + 1 < imageCount() && !hasImageAtIndex(index + 1))
            reloadWebcam(index + 1);
    }
    loadNextPage(index);
}

void PhotoViewController::scrollViewDidScroll(ScrollView *)
{
    if (!m_rotationInProgress && !m_tileInProgress)
        tilePages(false);
}

void PhotoViewController::scrollViewDidEndDecelerating(ScrollView *scrollView)
{
    if (!m_frontViewIsVisible || scrollView->width() <= 0)
        return;
    const int page = int(std::lround(scrollView->contentOffset().x() / scrollView->width()));
    if (page != m_currentPage && page >= 0 && page < imageCount())
        switchLocation(page, false, false, true);
}

void PhotoViewController::onPrevious()
{
    invalidateReloadCurrentLocationImageTimer();
    NetworkIndicator::shared().decreaseNetworkUse();
    if (m_currentPage > 0) {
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
    if (!m_dataSource || m_dataSource->dataStorage() == 0 || !m_loadWebcams || m_dataSource->isCurrentlyLoadingMore())
        return;
    auto *directory = qobject_cast<WebcamsTravelDataSource *>(m_dataSource.data());
    const int count = imageCount();
    if (count < 2 || index < count - 2)
        return;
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
    if (!directory->compareCurrentURL(url))
        return;
    directory->processResultData(url, object.value(QStringLiteral("data")).toByteArray());
    setupScreen();
    if (m_interfaceShown)
        updateInterface();
}

void PhotoViewController::onDone()
{
    stopAutoRefresh();
    if (isPad())
        dismissAll();
    LocationsAppDelegate *delegate = appDelegate();
    if (delegate && !delegate->blockSwitchFromFullscreen())
        delegate->switchToMainList(m_currentPage);
}

void PhotoViewController::performItem(const QString &name)
{
    static const QHash<QString, void (PhotoViewController::*)()> actions{
        {QStringLiteral("locationSaveImage"), &PhotoViewController::actionSaveImage},
        {QStringLiteral("locationAction"), &PhotoViewController::onAction},
        {QStringLiteral("buttonShare"), &PhotoViewController::onAction},
        {QStringLiteral("locationVideo"), &PhotoViewController::onVideo},
        {QStringLiteral("buttonVideo"), &PhotoViewController::onVideo},
        {QStringLiteral("buttonTimelapse"), &PhotoViewController::onTimelapse},
        {QStringLiteral("buttonDaylight"), &PhotoViewController::onDaylight},
        {QStringLiteral("buttonWeather"), &PhotoViewController::onWeather},
        {QStringLiteral("buttonMap"), &PhotoViewController::onMap},
        {QStringLiteral("buttonWikipedia"), &PhotoViewController::onWikipedia},
        {QStringLiteral("buttonWeb"), &PhotoViewController::onWeb},
    };
    if (const auto action = actions.value(name))
        (this->*action)();
}

void PhotoViewController::singleTapDetected()
{
    hideShowInterface();
}

void PhotoViewController::setIsLoading(bool loading, int index)
{
    if (loading && index == m_currentPage && !(m_isLoading && m_reloadingActivity && m_reloadingActivity->isAnimating())) {
        updateReloadButton(true);
        showAutoRefreshing();
    } else if (m_isLoading && !loading) {
        hideAutoRefreshing();
    }
    m_isLoading = loading;
}

// ---- Reload decision and auto refresh

void PhotoViewController::reloadImage(bool force, bool setScale, bool forceTravel)
{
    m_manualWebcamTravelReloading = false;
    std::shared_ptr<WebcamElement> record = currentWebcam();
    if (!record)
        return;
    showImage(setScale, forceTravel && record->hasDirectAccess());
    LocationsAppDelegate *delegate = appDelegate();
    if ((delegate && !delegate->isOnline()) || record->active() == 2)
        return;
    record->updateActive();
    const CacheFile file = cacheFile(*record);
    const double imageAge = file.usable ? ageOf(file.modified) : record->currentAge();
    const bool live = record->isManualWebcam() || (record->hasDirectAccess() && !forceTravel && record->active() != 0);
    if (!live) {
        m_manualWebcamTravelReloading = force;
        if (force || !file.usable || ageOf(record->lastUpdateCheck()) > kReloadAgeSeconds || imageAge > kReloadAgeSeconds)
            reloadWebcamsTravel(m_currentPage);
        return;
    }
    if (!record->isActive() || !record->hasDirectAccess() || forceTravel || m_timerRunning)
        return;
    cancelLoadingTimer();
    m_timerRunning = false;
    updateReloadButton(true);
    const double interval = std::max<double>(1.0, double(record->updateInterval().value_or(1)));
    const double lastCheck = ageOf(record->lastUpdateCheck());
    const double lastLoad = ageOf(record->lastFullscreenLoad());
    double remaining = std::abs(std::trunc(interval - double(qint64(std::trunc(imageAge)) % qint64(std::trunc(interval)))));
    if (interval > 2.0)
        remaining += 3;
    bool requested = false;
    if (remaining > 3 || !file.usable || !m_manualAutoRefresh) {
        if (force || !file.usable || lastCheck > kReloadAgeSeconds || imageAge > interval) {
            if (imageAge <= interval || force || !file.usable || lastLoad >= interval) {
                reloadWebcamLive(m_currentPage);
                requested = true;
            }
        } else {
            updateScreen(m_currentPage);
        }
    }
    // The pause item stood for the decision only: nothing asked and nothing to come brings back play.
    if (!requested && !m_manualAutoRefresh && !m_isLoading)
        updateReloadButton(false);
    if (m_manualAutoRefresh) {
        m_timerRunning = true;
        m_completeTime = m_leftTime = remaining;
        armLoadingTimer(remaining, double(record->updateInterval().value_or(1)));
    }
}

void PhotoViewController::reloadWebcamsTravel(int index)
{
    std::shared_ptr<WebcamElement> record = webcam(index);
    if (!record)
        return;
    const QString url = record->getImageURL(ImageCacheFullscreen, false);
    QVariantMap request{{QString::fromLatin1(ImageRequest::kUrl), url},
                        {QString::fromLatin1(ImageRequest::kWebcamTravelId), record->webcamtravelid()},
                        {QString::fromLatin1(ImageRequest::kSize), int(ImageCacheFullscreen)},
                        {QString::fromLatin1(ImageRequest::kLive), false},
                        {QString::fromLatin1(ImageRequest::kReload), true}};
    DDLogInfo(s_logLevel, QStringLiteral("Load webcam url: %1 - %2 - %3").arg(index).arg(record->webcamtravelid(), url));
    DelayedCall::perform(&imageQueue(), 0, [url] { imageQueue().removeManualFailed(url); });
    imageQueue().updateImageCache(request);
    record->setLastUpdateCheck(Clock::secondsSince1970());
    record->updateActive();
    if (index == m_currentPage) {
        const bool forcePause = std::exchange(m_forcePauseButton, true);
        updateScreen(m_currentPage);
        m_forcePauseButton = forcePause;
    }
}

void PhotoViewController::reloadWebcamLive(int index)
{
    std::shared_ptr<WebcamElement> record = webcam(index);
    if (!record)
        return;
    const QString url = record->getImageURL(ImageCacheFullscreen, true);
    if (!m_manualAutoRefresh && imageQueue().isURLCurrentlyLoadingOrQueued(url))
        return;
    if (m_manualAutoRefresh && record->networkFailures() > 3)
        return;
    QVariantMap request{{QString::fromLatin1(ImageRequest::kUrl), url},
                        {QString::fromLatin1(ImageRequest::kWebcamTravelId), record->webcamtravelid()},
                        {QString::fromLatin1(ImageRequest::kUser), record->user()},
                        {QString::fromLatin1(ImageRequest::kPassword), record->password()},
                        {QString::fromLatin1(ImageRequest::kSize), int(ImageCacheFullscreen)},
                        {QString::fromLatin1(ImageRequest::kLive), true},
                        {QString::fromLatin1(ImageRequest::kReload), true}};
    if (!record->refererurl().isEmpty())
        request.insert(QString::fromLatin1(ImageRequest::kReferer), record->refererurl());
    DDLogInfo(s_logLevel, QStringLiteral("Load webcam direct url: %1 - %2").arg(index).arg(record->webcamtravelid()));
    DelayedCall::perform(&imageQueue(), 0, [url, request] {
        imageQueue().removeManualFailed(url);
        imageQueue().updateImageCache(request);
    });
    const double now = Clock::secondsSince1970();
    record->setLastUpdateCheck(now);
    record->setLastFullscreenLoad(now);
    record->updateActive();
    if (index == m_currentPage) {
        const bool forcePause = std::exchange(m_forcePauseButton, true);
        updateScreen(m_currentPage);
        m_forcePauseButton = forcePause;
    }
}

void PhotoViewController::reloadWebcam(int index)
{
    std::shared_ptr<WebcamElement> record = webcam(index);
    if (!record || record->active() == 2)
        return;
    if (!record->isManualWebcam() && (!record->hasDirectAccess() || record->active() == 0))
        reloadWebcamsTravel(index);
    else if (record->isActive() && record->hasDirectAccess())
        reloadWebcamLive(index);
}

void PhotoViewController::armLoadingTimer(double seconds, std::optional<double> userInfo)
{
    cancelLoadingTimer();
    m_loadingTimerArmed = true;
    DelayedCall::perform(this, seconds, [this, userInfo, seconds] {
        m_loadingTimerArmed = false;
        // Repeating: armed again before it runs, so that reloadLive may replace it.
        if (!userInfo)
            armLoadingTimer(seconds, std::nullopt);
        reloadLive(userInfo);
    }, kLoadingTimer);
}

void PhotoViewController::cancelLoadingTimer()
{
    DelayedCall::cancelPreviousPerformRequests(this, kLoadingTimer);
    m_loadingTimerArmed = false;
}

void PhotoViewController::reloadLive(std::optional<double> userInfo)
{
    m_forcePauseButton = false;
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate || !delegate->isScrollView()) {
        cancelLoadingTimer();
        m_timerRunning = false;
        return;
    }
    const bool pauseVisible = m_pauseVisible;
    m_forcePauseButton = userInfo && pauseVisible;
    reloadWebcamLive(m_currentPage);
    m_forcePauseButton = false;
    if (!userInfo)
        return;
    if (pauseVisible) {
        std::shared_ptr<WebcamElement> record = currentWebcam();
        m_timerRunning = true;
        m_completeTime = record ? std::max<double>(1.0, double(record->updateInterval().value_or(1))) : *userInfo;
        m_leftTime = m_completeTime;
        armLoadingTimer(m_completeTime, std::nullopt);
    } else {
        // The one-shot timer is spent: left marked as running, it would block every later live reload.
        cancelLoadingTimer();
        m_timerRunning = false;
    }
}

void PhotoViewController::setupRefreshCurrentLocationImageTimer(bool force)
{
    invalidateReloadCurrentLocationImageTimer();
    std::shared_ptr<WebcamElement> record = currentWebcam();
    if (!record)
        return;
    if (record->networkFailures() > 1)
        record->setNetworkFailures(1);
    if (!record->isManualWebcam() && !force && (!record->hasDirectAccess() || record->active() == 0))
        return;
    if (m_currentPage >= 0 && m_currentPage < imageCount())
        reloadImage(force, false, false);
}

void PhotoViewController::invalidateReloadCurrentLocationImageTimer()
{
    if (appDelegate())
        appDelegate()->removeHUD();
    cancelLoadingTimer();
    if (std::shared_ptr<WebcamElement> record = currentWebcam()) {
        imageQueue().removeDownloadImageOperation(record->getImageURL(ImageCacheFullscreen, false));
        imageQueue().removeDownloadImageOperation(record->getImageURL(ImageCacheFullscreen, true));
    }
    m_timerRunning = false;
    m_currentlyLoading = 0;
}

void PhotoViewController::stopAutoRefresh()
{
    m_manualAutoRefresh = false;
    m_completeTime = -1.0;
    m_leftTime = -1.0;
    invalidateReloadCurrentLocationImageTimer();
    updateReloadButton(false);
    hideAutoRefreshing();
}

void PhotoViewController::activateAutoRefresh()
{
    m_manualAutoRefresh = true;
    updateReloadButton(true);
    showAutoRefreshing();
    setupRefreshCurrentLocationImageTimer(true);
}

void PhotoViewController::deactivateAutoRefresh()
{
    stopAutoRefresh();
}

void PhotoViewController::startTimestampTimer()
{
    m_timestampTimerRunning = true;
    DelayedCall::perform(this, 1.0, [this] {
        if (!m_timestampTimerRunning)
            return;
        updateTimestampView();
        startTimestampTimer();
    }, kTimestampTimer);
}

void PhotoViewController::stopTimestampTimer()
{
    m_timestampTimerRunning = false;
    DelayedCall::cancelPreviousPerformRequests(this, kTimestampTimer);
}

void PhotoViewController::updateScreen(int index)
{
    std::shared_ptr<WebcamElement> record = webcam(index);
    if (!record || index != m_currentPage || !m_lastUpdate || !m_liveManualType)
        return;
    updateReloadButton(m_forcePauseButton);
    if (record->active() == 2 && !record->isManualWebcam()) {
        QPalette palette = m_lastUpdate->palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        m_lastUpdate->setPalette(palette);
        m_lastUpdate->setText(Bundle::localizedString("WebcamInactive"_tk));
        m_liveManualType->clear();
        m_liveManualIcon->hide();
        updateTimestampView();
        return;
    }
    if (record->hasDirectAccess()) {
        m_liveManualIcon->show();
        const std::optional<QString> text =
            isPad() ? record->getUpdateIntervalString() : record->getShortUpdateIntervalString();
        m_liveManualType->setText(text.value_or(QString()));
        if (!isPad() && m_liveManualType->text().isEmpty())
            m_liveManualIcon->hide();
    } else {
        m_liveManualType->clear();
        m_liveManualIcon->hide();
    }
    placeBand();
    updateTimestampView();
}

void PhotoViewController::updateTimestampView()
{
    std::shared_ptr<WebcamElement> record = currentWebcam();
    if (!record || !m_lastUpdate)
        return;
    QPalette palette = m_lastUpdate->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    if (record->isRemoved()) {
        m_lastUpdate->clear();
    } else {
        record->updateActive();
        QString text = record->getAgeString();
        if (record->isInactive()) {
            palette.setColor(QPalette::WindowText, Qt::red);
            text = Bundle::localizedString("WebcamInactive"_tk);
        } else if (m_reloadFailure) {
            // The picture stays while the countdown goes on: say how old it is and why.
            palette.setColor(QPalette::WindowText, kReloadFailedColour);
            text = *m_reloadFailure == 0
                       ? Bundle::localizedString("ReloadFailedNoAnswer"_tk).arg(text)
                       : Bundle::localizedString("ReloadFailedStatus"_tk).arg(text).arg(*m_reloadFailure);
        }
        m_lastUpdate->setText(text);
    }
    m_lastUpdate->setPalette(palette);
    if (m_timerRunning) {
        updateLiveManualProgressView(false);
        m_leftTime = std::max(1.0, m_leftTime - 1.0);
    }
    if (m_headerSubTitle) {
        const QString type = m_liveManualType->text();
        const QString age = m_lastUpdate->text();
        if (type.isEmpty() && age.isEmpty())
            m_headerSubTitle->clear();
        else if (!type.isEmpty() && !age.isEmpty())
            m_headerSubTitle->setText(QStringLiteral("%1 - %2").arg(type, age));
        else
            m_headerSubTitle->setText(type.isEmpty() ? age : type);
    }
}

bool PhotoViewController::matches(const QVariantMap &object) const
{
    std::shared_ptr<WebcamElement> record = currentWebcam();
    return record && record->isSameAsDictionary(object, ImageCacheFullscreen);
}

void PhotoViewController::showTimedHUD(const QString &text, double seconds)
{
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate)
        return;
    delegate->showHUD(text, false);
    delegate->mayHideHUD();
    DelayedCall::perform(this, seconds, [] {
        if (LocationsAppDelegate *later = appDelegate())
            later->removeHUD();
    }, kRemoveHUD);
}

void PhotoViewController::setIsLoading(const Notification &notification)
{
    if (notification.object.typeId() != QMetaType::QVariantMap || !matches(notification.object.toMap()))
        return;
    ++m_currentlyLoading;
    setIsLoading(true, m_currentPage);
}

void PhotoViewController::updateImage(const Notification &notification)
{
    if (notification.object.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap object = notification.object.toMap();
    std::shared_ptr<WebcamElement> record = currentWebcam();
    const std::optional<QDateTime> lastUpdate = ImageRequest::date(object, ImageRequest::kLastUpdate);
    if (record && matches(object) && lastUpdate && lastUpdate->toSecsSinceEpoch() > 0) {
        m_currentlyLoading = std::max(0, m_currentlyLoading - 1);
        m_reloadFailure.reset();
        const double newest = std::trunc(lastUpdate->toMSecsSinceEpoch() / 1000.0);
        if (m_manualWebcamTravelReloading && record->lastUpdate().value_or(0) >= newest) {
            if (m_currentlyLoading == 0) {
                setIsLoading(false, m_currentPage);
                updateReloadButton(false);
            }
            if (!record->url().isEmpty())
                showImage(false, false);
            else
                showTimedHUD(Bundle::localizedString("FullScreenReloadCacheWarning"_tk), kCacheWarningSeconds);
        } else {
            if (!m_rotationInProgress)
                showImage(false, false);
            const bool goesOn = !record->url().isEmpty() && record->active() != 0 && m_manualAutoRefresh &&
                                !record->isSameAsWebcamsTravelDictionary(object, ImageCacheFullscreen);
            if (!goesOn)
                stopAutoRefresh();
        }
        m_manualWebcamTravelReloading = false;
    }
    if (record && record->networkFailures() >= 2)
        record->setNetworkFailures(1);
}

void PhotoViewController::setStopLoading(const Notification &notification)
{
    if (notification.object.typeId() != QMetaType::QVariantMap || !matches(notification.object.toMap()))
        return;
    std::shared_ptr<WebcamElement> record = currentWebcam();
    m_currentlyLoading = std::max(0, m_currentlyLoading - 1);
    // The camera answered; it had nothing newer.
    m_reloadFailure.reset();
    const std::optional<QDateTime> lastUpdate = ImageRequest::date(notification.object.toMap(), ImageRequest::kLastUpdate);
    const double newest = lastUpdate ? std::trunc(lastUpdate->toMSecsSinceEpoch() / 1000.0) : 0;
    if (m_manualWebcamTravelReloading && record->lastUpdate().value_or(0) >= newest && !record->hasDirectAccess())
        showTimedHUD(Bundle::localizedString("FullScreenReloadCacheWarning"_tk), kCacheWarningSeconds);
    m_manualWebcamTravelReloading = false;
    if (m_currentlyLoading == 0) {
        setIsLoading(false, m_currentPage);
        if (!m_loadingTimerArmed)
            updateReloadButton(false);
    }
}

void PhotoViewController::updateFailed(const Notification &notification)
{
    if (notification.object.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap object = notification.object.toMap();
    if (!matches(object))
        return;
    std::shared_ptr<WebcamElement> record = currentWebcam();
    const QString url = ImageRequest::url(object);
    m_currentlyLoading = std::max(0, m_currentlyLoading - 1);
    m_reloadFailure = object.value(QString::fromLatin1(ImageRequest::kStatus)).toInt();
    updateTimestampView();
    if (m_currentlyLoading == 0) {
        setIsLoading(false, m_currentPage);
        if (!m_loadingTimerArmed)
            updateReloadButton(imageQueue().isURLCurrentlyLoadingOrQueued(url));
    }
    record->setNetworkFailures(record->networkFailures() + 1);
    bool pageHasImage = false;
    {
        QMutexLocker lock(&m_pagesLock);
        if (ImageScrollView *page = pageForIndex(m_currentPage))
            pageHasImage = page->hasImage() && !page->showingReplacement();
    }
    const CacheFile file = cacheFile(*record);
    const bool freshEnough = pageHasImage && file.usable && file.modified >= record->lastUpdate().value_or(0) &&
                             record->lastUpdate().value_or(0) >= Clock::secondsSince1970() - 86400;
    if (!freshEnough)
        issueFallback();
    if (record->networkFailures() == 1) {
        if (record->isManualWebcam())
            showTimedHUD(Bundle::localizedString("FullscreenReloadFailed"_tk), kReloadFailedSeconds);
    } else if (record->networkFailures() > 3) {
        imageQueue().removeDownloadImageOperation(url);
        const bool stillLoading = imageQueue().isURLCurrentlyLoadingOrQueued(url);
        setIsLoading(stillLoading, m_currentPage);
        if (!stillLoading)
            stopAutoRefresh();
    }
    if (!(record->hasDirectAccess() && record->active() != 0))
        updateReloadButton(false);
}

void PhotoViewController::issueFallback()
{
    // A failing directory image would otherwise be asked for again at once, without end: the
    // fall-back waits longer each time and stops after a few for the page shown.
    if (m_fallbacksThisPage >= kMaxFallbacksPerPage)
        return;
    const double delay = kFallbackDelaySeconds * (1 << m_fallbacksThisPage);
    ++m_fallbacksThisPage;
    const int page = m_currentPage;
    DelayedCall::perform(this, delay, [this, page] {
        if (page == m_currentPage)
            reloadImage(false, false, true);
    }, kFallback);
}

// ---- Bars

void PhotoViewController::updateInterface()
{
    if (!m_bottomBar)
        return;
    for (const QString &name : {QStringLiteral("locationSaveImage"), QStringLiteral("locationPrevious"),
                                QStringLiteral("locationNext")}) {
        if (BarButtonItem *button = item(name))
            button->setEnabled(true);
    }
    Animator::cancelFade(m_liveManualIcon);
    Animator::cancelFade(m_liveManualType);
    m_liveManualIcon->hide();
    m_liveManualType->hide();
    if (m_currentPage <= 0)
        if (BarButtonItem *previous = item(QStringLiteral("locationPrevious")))
            previous->setEnabled(false);
    if (m_currentPage >= imageCount() - 1)
        if (BarButtonItem *next = item(QStringLiteral("locationNext")))
            next->setEnabled(false);
    auto enable = [this](std::initializer_list<const char *> names, bool enabled) {
        for (const char *name : names) {
            if (BarButtonItem *button = item(QString::fromLatin1(name)))
                button->setEnabled(enabled);
        }
    };
    std::shared_ptr<WebcamElement> record = currentWebcam();
    if (!record) {
        enable({"locationAction", "locationBookmark", "locationSaveImage", "locationVideo", "buttonBookmark",
                "buttonVideo", "buttonShare", "buttonDaylight", "buttonMap", "buttonWeb", "buttonTimelapse",
                "buttonWeather", "buttonWikipedia"},
               false);
        return;
    }
    const qint64 active = record->active().value_or(1);
    const bool available = active != 0 && active != 2;
    if (!isPad() && record->hasDirectAccess() && available) {
        m_liveManualIcon->show();
        m_liveManualType->show();
    }
    enable({"locationVideo", "buttonVideo"}, record->hasVideoAccess() && available);
    if (m_dataSource && m_dataSource->dataStorage() != 0)
        enable({"locationBookmark", "buttonBookmark"}, !record->isBookmarked());
    const QString title = active == 2 && !record->isManualWebcam() ? Bundle::localizedString("WebcamRemoved"_tk)
                                                                     : record->title();
    setTitle(title);
    if (m_headerTopTitle)
        m_headerTopTitle->setText(title);
    if (m_headerSubTitle)
        m_headerSubTitle->clear();
    enable({"locationAction", "buttonShare"}, active != 2);
    const bool directory = active != 2 && !record->isManualWebcam();
    enable({"buttonDaylight", "buttonWeb"}, directory);
    enable({"buttonMap", "buttonWeather", "buttonWikipedia"}, directory || record->hasGeoRSSPoint());
    enable({"buttonTimelapse"}, record->hasTimelapse());
    placeBand();
}

void PhotoViewController::updateReloadButton(bool pause)
{
    if (!m_bottomBar)
        return;
    if (pause) {
        m_pauseVisible = true;
        updatePlayButton(PlayButtonPause, true);
        return;
    }
    m_pauseVisible = false;
    std::shared_ptr<WebcamElement> record = currentWebcam();
    if (!record)
        return;
    const qint64 active = record->active().value_or(1);
    if ((record->isManualWebcam() && active == 2) || active == 0) {
        updatePlayButton(PlayButtonReload, false);
    } else if (record->hasDirectAccess()) {
        updatePlayButton(PlayButtonPlay, true);
    } else {
        m_liveManualIcon->hide();
        updatePlayButton(PlayButtonReload, true);
    }
}

void PhotoViewController::updatePlayButton(int state, bool enabled)
{
    BarButtonItem *chosen = state == PlayButtonPause ? m_pauseButton
                            : state == PlayButtonPlay ? m_refreshButton
                                                      : m_reloadButton;
    m_playButtonState = state;
    navigationItem()->setRightBarButtonItem(nullptr);
    std::shared_ptr<WebcamElement> record = currentWebcam();
    if (!isPad())
        navigationItem()->setRightBarButtonItem(item(QStringLiteral("locationInfo")));
    if (isPad() && m_dataSource && m_dataSource->dataStorage() == 0 && record) {
        BarButtonItem *collections = item(QStringLiteral("buttonCollections"));
        if (record->isManualWebcam()) {
            auto *toolbar = new SFToolbar;
            toolbar->setGeometry(0, 0, 100, 44);
            toolbar->setBarStyle(BarView::BarStyleBlack);
            toolbar->setTranslucent(true);
            toolbar->setTransparentBackground(true);
            toolbar->setItems({collections, item(QStringLiteral("buttonManual"))});
            int width = 25;
            for (QWidget *child : toolbar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                width += child->width();
            toolbar->resize(width, 44);
            auto *holder = new BarButtonItem(toolbar, this);
            navigationItem()->setRightBarButtonItem(holder);
        } else {
            navigationItem()->setRightBarButtonItem(collections);
        }
    }
    chosen->setEnabled(enabled);
    QList<BarButtonItem *> items = m_bottomBar->items();
    if (slotIndex() < items.size() && items.at(slotIndex()) != chosen) {
        items[slotIndex()] = chosen;
        m_bottomBar->setItems(items);
    }
}

void PhotoViewController::showAutoRefreshing()
{
    if (!m_liveManualProgressView)
        return;
    m_liveManualProgressView->hide();
    m_leftTime = m_completeTime;
    m_reloadingShown = true;
    const bool phone = !isPad();
    auto finish = [this, phone] {
        // The picture may have arrived while the mark faded out: then the reload is over.
        if (!m_reloadingShown)
            return;
        if (m_playButtonState == PlayButtonPlay) {
            if (phone) {
                m_liveManualIcon->show();
                m_liveManualType->show();
                setAlpha(m_liveManualIcon, 1);
                setAlpha(m_liveManualType, 1);
            }
            return;
        }
        if (phone) {
            m_liveManualIcon->hide();
            m_liveManualType->hide();
        }
        m_reloadingActivity->startAnimating();
    };
    if (phone) {
        m_liveManualIcon->show();
        m_liveManualType->show();
        Animator::fade(m_liveManualType, false, kAnimationSeconds);
        Animator::fade(m_liveManualIcon, false, kAnimationSeconds, finish);
    } else {
        finish();
    }
}

void PhotoViewController::hideAutoRefreshing()
{
    if (!m_liveManualProgressView)
        return;
    m_reloadingShown = false;
    // A reload that ended within the fade of the mark: the fade must not hide it after all.
    Animator::cancelFade(m_liveManualType);
    Animator::cancelFade(m_liveManualIcon);
    bool showMark = true;
    bool showPie = false;
    if (m_timerRunning && m_manualAutoRefresh) {
        showMark = false;
        showPie = m_completeTime >= 5.0;
    }
    m_liveManualIcon->hide();
    std::shared_ptr<WebcamElement> record = currentWebcam();
    const qint64 active = record ? record->active().value_or(1) : 0;
    if (showMark) {
        if (!isPad() && record && record->hasDirectAccess() && active != 2 && active != 0) {
            m_liveManualType->show();
            m_liveManualIcon->show();
            setAlpha(m_liveManualType, 1);
            setAlpha(m_liveManualIcon, 1);
        }
        m_liveManualProgressView->hide();
    } else if (showPie) {
        m_liveManualProgressView->show();
    }
    m_reloadingActivity->stopAnimating();
    updateLiveManualProgressView(false);
}

void PhotoViewController::updateLiveManualProgressView(bool reset)
{
    if (!m_timerRunning || !m_liveManualProgressView)
        return;
    if (!reset && m_leftTime >= 1 && m_completeTime > 0)
        m_liveManualProgressView->setProgress(float(m_leftTime / m_completeTime));
    else
        m_liveManualProgressView->setProgress(0);
}

void PhotoViewController::hideInterface()
{
    if (appDelegate())
        appDelegate()->removeHUD();
    const int barHeight = m_bottomBar->height();
    Animator::animate(m_topBar, "pos", QPoint(0, -m_topBar->height()), kAnimationSeconds);
    Animator::animate(m_bottomBar, "pos", m_bottomBar->pos() + QPoint(0, barHeight), kAnimationSeconds);
    Animator::animate(m_background, "pos", m_background->pos() + QPoint(0, m_background->height()), kAnimationSeconds);
    Animator::animate(m_reloadingActivity, "pos", m_reloadingActivity->pos() + QPoint(0, barHeight), kAnimationSeconds);
    Animator::animate(m_liveManualProgressView, "pos", m_liveManualProgressView->pos() + QPoint(0, barHeight),
                      kAnimationSeconds);
    for (QWidget *bar : {static_cast<QWidget *>(m_topBar), static_cast<QWidget *>(m_bottomBar), m_background})
        Animator::fade(bar, false, kAnimationSeconds);
    m_interfaceShown = false;
}

void PhotoViewController::showInterface()
{
    if (appDelegate())
        appDelegate()->removeHUD();
    const int height = m_pagingScrollView->height();
    const int barHeight = m_bottomBar->height();
    m_bottomBar->move(m_bottomBar->x(), height);
    m_background->move(m_background->x(), height - m_background->height());
    updateInterface();
    m_forcePauseButton = m_pauseVisible;
    updateScreen(m_currentPage);
    m_forcePauseButton = false;
    Animator::animate(m_topBar, "pos", QPoint(0, 0), kAnimationSeconds);
    Animator::animate(m_bottomBar, "pos", QPoint(m_bottomBar->x(), height - barHeight), kAnimationSeconds);
    Animator::animate(m_background, "pos", QPoint(m_background->x(), height - barHeight - m_background->height()),
                      kAnimationSeconds);
    Animator::animate(m_reloadingActivity, "pos", m_reloadingActivity->pos() - QPoint(0, barHeight), kAnimationSeconds);
    Animator::animate(m_liveManualProgressView, "pos", m_liveManualProgressView->pos() - QPoint(0, barHeight),
                      kAnimationSeconds);
    for (QWidget *bar : {static_cast<QWidget *>(m_topBar), static_cast<QWidget *>(m_bottomBar), m_background})
        Animator::fade(bar, true, kAnimationSeconds);
    m_interfaceShown = true;
}

void PhotoViewController::hideShowInterface()
{
    if (m_interfaceShown)
        hideInterface();
    else
        showInterface();
}

void PhotoViewController::resizeBars()
{
    if (!m_bottomBar || !m_root)
        return;
    const int height = m_root->height();
    const int width = m_root->width();
    const int shift = m_interfaceShown ? 0 : m_bottomBar->height();
    m_bottomBar->setGeometry(0, height - 44 + shift, width, 44);
    m_background->setGeometry(0, m_bottomBar->y() - kBandHeight, width, kBandHeight);
    const QRect spinner(width - kActivitySize - 6, m_background->y() + 2 - kActivitySize / 2 + kBandHeight / 2 - 2,
                        kActivitySize, kActivitySize);
    m_liveManualProgressView->setGeometry(spinner);
    m_reloadingActivity->setGeometry(spinner);
    m_topBar->setGeometry(0, m_interfaceShown ? 0 : -44, width, 44);
    placeBand();
}

// ---- Actions

void PhotoViewController::actionAddBookmark()
{
    std::shared_ptr<WebcamElement> record = currentWebcam();
    if (!record)
        return;
    // Refused because it is a bookmark already: the item must not offer it again either.
    if (LocationsList::sharedLocationsList()->addLocation(record) || record->isBookmarked()) {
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
    if (!record->isBookmarked())
        actionAddBookmark();
    if (isPad()) {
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
    DelayedCall::perform(this, 0.1, [this] { doSaveImage(); }, QStringLiteral("doSaveImage"));
}

void PhotoViewController::doSaveImage()
{
    static QMutex saveScreenshot;
    QMutexLocker lock(&saveScreenshot);
    std::shared_ptr<WebcamElement> record = currentWebcam();
    // The picture itself is what counts: a remembered size may outlive the cache file.
    const QImage image = record ? imageAtIndex(m_currentPage, false, false) : QImage();
    const PhotoLibrary::Saved saved = PhotoLibrary::saveImage(image, record ? record->title() : QString());
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate)
        return;
    delegate->showHUD(saveImageOutcome(saved), false);
    delegate->mayHideHUD();
    DelayedCall::perform(this, kSaveImageHUDSeconds, [delegate = QPointer<LocationsAppDelegate>(delegate)] {
        if (delegate)
            delegate->removeHUD();
    }, kRemoveHUD);
}

void PhotoViewController::onInfo()
{
    stopAutoRefresh();
    if (currentWebcam())
        flipCurrentView();
}

void PhotoViewController::flipCurrentView()
{
    if (m_rotationInProgress) {
        DelayedCall::perform(this, 0.2, [this] { flipCurrentView(); }, QStringLiteral("flipCurrentView"));
        return;
    }
    LocationsAppDelegate *delegate = appDelegate();
    if (!m_frontViewIsVisible) {
        if (delegate)
            delegate->setAllowRotation(true);
        m_frontViewIsVisible = true;
        dismissViewController(true);
        return;
    }
    std::shared_ptr<WebcamElement> record = currentWebcam();
    if (!record)
        return;
    if (!m_detailNavigationController) {
        m_detailNavigationController = delegate ? delegate->fullscreenGeneralNavigationController() : nullptr;
        if (!m_detailNavigationController) {
            auto *navigation = new CustomNavigationController(nullptr, this);
            navigation->setNavigationBar(new SFNavigationBar);
            m_detailNavigationController = navigation;
        }
    }
    if (delegate)
        delegate->setAllowRotation(false);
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
    connect(navigation, &ViewController::closed, navigation, [navigation, screen = QPointer<ViewController>(screen)] {
        delete screen.data();
        navigation->deleteLater();
    });
    presentViewController(navigation, true);
}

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
    // The address stays as the camera gives it; the stream answers the camera's own challenge with
    // the credentials, which never go into an address.
    auto *stream = new MJPEGDisplayViewController(this);
    stream->setUrl(record->liveurl());
    stream->setUser(record->user());
    stream->setPassword(record->password());
    stream->setViewTitle(record->title());
    presentInNavigation(stream, ModalTransitionStyle::CrossDissolve);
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
    if (WebViewController::openOutsideWhenUnavailable(record->getLocationWebURLForBrowser(true)))
        return;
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

bool PhotoViewController::presentPopover(int kind, QPointer<Popover> &popover, BarButtonItem *anchor,
                                         Popover::ArrowDirections arrow, const QSize &size)
{
    std::shared_ptr<WebcamElement> record = currentWebcam();
    if (!record || !anchor)
        return false;
    ViewController *content = WebcamScreens::make(WebcamScreens::Kind(kind), record, WebcamScreens::Place::Popover);
    if (!content)
        return false;
    if (auto *titled = qobject_cast<ZRViewController *>(content))
        titled->disableCustomTitleView();
    delete popover.data();
    delete m_popOverNavigationController.data();
    auto *navigation = new NavigationController(content, this);
    content->setParent(navigation);
    m_popOverNavigationController = navigation;
    popover = new Popover(navigation, navigation);
    popover->setPopoverContentSize(size);
    popover->setDelegate(this);
    popover->presentFromBarButtonItem(anchor, arrow, true);
    return true;
}

void PhotoViewController::onWeather()
{
    togglePlacePopover(int(WebcamScreens::Kind::Weather));
}

void PhotoViewController::onMap()
{
    togglePlacePopover(int(WebcamScreens::Kind::Map));
}

void PhotoViewController::onWikipedia()
{
    togglePlacePopover(int(WebcamScreens::Kind::Articles));
}

void PhotoViewController::togglePlacePopover(int kind)
{
    struct Place {
        bool &visible;
        QPointer<Popover> &popover;
        const char *item;
        QSize size;
    };
    Place place = kind == int(WebcamScreens::Kind::Weather) ? Place{m_popOverWeatherVisible, m_popOverWeather, "buttonWeather", {320, 320}}
                  : kind == int(WebcamScreens::Kind::Map)   ? Place{m_popOverMapsVisible, m_popOverMaps, "buttonMap", {420, 420}}
                                                            : Place{m_popOverWikipediaVisible, m_popOverWikipedia, "buttonWikipedia", {320, 460}};
    if (place.visible) {
        dismissPopover(place.visible, place.popover);
        return;
    }
    dismissAll();
    place.visible = presentPopover(kind, place.popover, item(QString::fromLatin1(place.item)),
                                   Popover::ArrowDirectionDown, place.size);
}

void PhotoViewController::onCollections()
{
    m_popOverCollectionsBookmark = false;
    showCollectionsPopupOverBarButtonItem(item(QStringLiteral("buttonCollections")), Popover::ArrowDirectionUp);
}

void PhotoViewController::showCollectionsPopupOverBarButtonItem(BarButtonItem *anchor, Popover::ArrowDirections arrow)
{
    if (m_popOverCollectionsVisible) {
        dismissCollections();
        return;
    }
    const bool fromBookmark = m_popOverCollectionsBookmark;
    dismissAll();
    m_popOverCollectionsBookmark = fromBookmark;
    m_popOverCollectionsVisible = presentPopover(int(WebcamScreens::Kind::Collections), m_popOverCollections, anchor,
                                                 arrow, QSize(320, 420));
}

void PhotoViewController::dismissPopover(bool &visible, Popover *popover)
{
    if (visible && popover) {
        popover->dismissPopoverAnimated(true);
        visible = false;
    }
}

void PhotoViewController::dismissMaps()
{
    dismissPopover(m_popOverMapsVisible, m_popOverMaps);
}

void PhotoViewController::dismissWeather()
{
    dismissPopover(m_popOverWeatherVisible, m_popOverWeather);
}

void PhotoViewController::dismissWikipedia()
{
    dismissPopover(m_popOverWikipediaVisible, m_popOverWikipedia);
}

void PhotoViewController::dismissActionSheet()
{
    if (m_actionSheetVisible && m_sharing && m_sharing->actionSheet()) {
        m_sharing->dismissActionSheet();
        m_actionSheetVisible = false;
    }
}

void PhotoViewController::dismissCollections()
{
    dismissPopover(m_popOverCollectionsVisible, m_popOverCollections);
    m_popOverCollectionsBookmark = false;
}

void PhotoViewController::dismissAll()
{
    dismissMaps();
    dismissWeather();
    dismissWikipedia();
    dismissActionSheet();
    dismissCollections();
}

void PhotoViewController::popoverControllerDidDismissPopover(Popover *popover)
{
    if (popover && popover == m_popOverWikipedia)
        m_popOverWikipediaVisible = false;
    else if (popover && popover == m_popOverWeather)
        m_popOverWeatherVisible = false;
    else if (popover && popover == m_popOverMaps)
        m_popOverMapsVisible = false;
    else
        m_popOverCollectionsVisible = false;
    m_popOverCollectionsBookmark = false;
}

void PhotoViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration)
{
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
    if (m_popOverCollectionsBookmark)
        again(m_popOverCollectionsVisible, m_popOverCollections, item(QStringLiteral("buttonBookmark")),
              Popover::ArrowDirectionDown);
    else
        again(m_popOverCollectionsVisible, m_popOverCollections, item(QStringLiteral("buttonCollections")),
              Popover::ArrowDirectionUp);
    BaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
}
