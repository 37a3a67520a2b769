/*
 * Pages sideways through a webcam list, a fixed number of thumbnails to a page, with two page
 * views that are moved and refilled as the offset changes. initControllers picks the data source
 * and the list screen behind it; viewWillAppear and viewDidAppear then open the page holding the
 * row the app delegate remembers, and viewWillDisappear stores a row back. scrollViewDidScroll
 * hands pages to applyNewPageIndex, which fills a view and calls loadNew when the list has more to
 * fetch. While m_isScrolling is set, image and label updates are put off through DelayedCall.
 */
#include "LandscapeNavigation.h"

#include <cmath>

#include <QEvent>
#include <QLabel>
#include <QMetaObject>

#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Interface/SFNavigationBar.h"
#include "Interface/TWLabel.h"
#include "ImageBrowsing/LandscapeBookmarkPageView.h"
#include "ImageBrowsing/LandscapeImageView.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Autoresizing.h"
#include "UI/NavigationItem.h"
#include "UI/PageControl.h"
#include "WebcamsFeaturedViewController.h"
#include "WebcamsRandomViewController.h"
#include "WebcamsTableView.h"

namespace {

const QString kImageAvailable = QString::fromLatin1(ImageQueueController::kImageAvailable);
const QString kBookmarksPoll = QStringLiteral("updateBookmarksList");

// Lets loadNew call a list screen by method name without knowing its class; null gives false. The
// signature is normalized first because indexOfMethod compares the exact text, spaces included.
bool answers(const QObject *object, const char *signature)
{
    return object && object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature).constData()) >= 0;
}

// An absent method reads as an empty string, which loadNew takes as no search of that kind. The
// connection is direct because a return value cannot come back through a queued call.
QString textOf(QObject *object, const char *method)
{
    QString result;
    if (answers(object, QByteArray(method).append("()").constData()))
        QMetaObject::invokeMethod(object, method, Qt::DirectConnection, Q_RETURN_ARG(QString, result));
    return result;
}

LocationsAppDelegate *appDelegate()
{
    return LocationsAppDelegate::sharedDelegate();
}

} // namespace

LandscapeNavigation::LandscapeNavigation(QObject *parent) : BaseViewController(parent) {}

LandscapeNavigation::~LandscapeNavigation()
{
    DelayedCall::cancelPreviousPerformRequests(this);
    NotificationCenter::defaultCenter().removeObserver(this);
    stopBookmarksPoll();
}

// ---- Page formulas

int LandscapeNavigation::pagesForWebcams(int count)
{
    // Rounds up, so a part-filled page counts. Were kThumbnailsPerPage 6, 13 webcams would give
    // (13 + 5) / 6 = 3 pages and 12 would give 17 / 6 = 2.
    return count <= 0 ? 0 : (count + kThumbnailsPerPage - 1) / kThumbnailsPerPage;
}

int LandscapeNavigation::pageForScrollRow(int row, int count)
{
    if (row < 0)
        return 0;
    // For a row of zero or more this equals row / kThumbnailsPerPage: at 6 to a page, row 13 gives
    // 19 / 6 - 1 = 2. A page at or past the end steps back by one; with an empty list row 0 ends
    // at -1, which qMax lifts to 0.
    int page = (row + kThumbnailsPerPage) / kThumbnailsPerPage - 1;
    if (page >= pagesForWebcams(count))
        --page;
    return qMax(0, page);
}

int LandscapeNavigation::scrollRowForOffset(qreal offsetX, qreal pageWidth)
{
    if (pageWidth <= 0)
        return 0;
    // The first row of the page nearest to the offset: 700 on pages 480 wide is 1.46, so page 1
    // and row kThumbnailsPerPage. pageForScrollRow turns that row back into page 1 while the list
    // still reaches it.
    return int(std::lround(offsetX / pageWidth)) * kThumbnailsPerPage;
}

// ---- View

void LandscapeNavigation::loadView()
{
    auto *root = new QWidget;
    root->setAttribute(Qt::WA_StyledBackground);
    root->setObjectName(QStringLiteral("landscapePager"));
    // Only the page's own background: the bar's title keeps its look.
    root->setStyleSheet(QStringLiteral("#landscapePager { background: black; }"));
    root->resize(480, 320);

    m_titleBar = new SFNavigationBar(root);
    m_titleBar->setGeometry(0, 0, root->width(), kTitleBarHeight);
    Autoresizing::setAutoresizingMask(m_titleBar, Autoresizing::FlexibleWidth);
    m_titleTextItem = new NavigationItem(this);
    m_titleBar->setItems({m_titleTextItem});

    m_scrollView = new ScrollView(root);
    m_scrollView->setGeometry(0, kTitleBarHeight, root->width(), root->height() - kTitleBarHeight);
    m_scrollView->setPagingEnabled(true);
    m_scrollView->setShowsVerticalScrollIndicator(false);
    m_scrollView->setShowsHorizontalScrollIndicator(false);
    m_scrollView->setScrollsToTop(false);
    m_scrollView->setDelegate(this);
    m_scrollView->installEventFilter(this);
    Autoresizing::setAutoresizingMask(m_scrollView, Autoresizing::FlexibleSize);

    m_emptyText = new QLabel(Bundle::localizedString("EmptyList"_tk), root);
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setGeometry(m_scrollView->geometry());
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_emptyText->setAttribute(Qt::WA_TransparentForMouseEvents);
    Autoresizing::setAutoresizingMask(m_emptyText, Autoresizing::FlexibleSize);

    // Where the shown page stands among the pages, over the black strip below the titles.
    m_pageControl = new PageControl(root);
    m_pageControl->setGeometry(0, root->height() - kPageControlHeight, root->width(), kPageControlHeight);
    Autoresizing::setAutoresizingMask(m_pageControl, Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);

    m_currentPageView = new LandscapeBookmarkPageView(m_scrollView->contentView());
    m_nextPageView = new LandscapeBookmarkPageView(m_scrollView->contentView());
    // Page indices apart, so that the first scroll fills both.
    m_currentPageView->setPageIndex(-1);
    m_nextPageView->setPageIndex(-1);
    setView(root);
}

bool LandscapeNavigation::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scrollView && event->type() == QEvent::Resize)
        layoutPages();
    return BaseViewController::eventFilter(watched, event);
}

// Fits both page views and the content to a new width and keeps the current page in place: page 2
// starts at 960 when pages are 480 wide and at 1136 when they are 568. A view that has no page yet
// is resized but not moved.
void LandscapeNavigation::layoutPages()
{
    const QSize size = m_scrollView->size();
    for (LandscapeBookmarkPageView *page : {m_currentPageView, m_nextPageView}) {
        if (page->parentWidget() != m_scrollView->contentView())
            continue;
        page->resize(size);
        if (page->pageIndex() >= 0)
            page->move(int(pageWidth() * page->pageIndex()), 0);
    }
    m_scrollView->setContentSize(QSizeF(pageWidth() * pagesForWebcams(webcamCount()), size.height()));
    m_scrollView->setContentOffset(QPointF(pageWidth() * qMax(0, m_currentPageView->pageIndex()), 0));
}

int LandscapeNavigation::webcamCount() const
{
    return m_dataSource ? m_dataSource->count() : 0;
}

qreal LandscapeNavigation::pageWidth() const
{
    return m_scrollView ? m_scrollView->width() : 0;
}

// ---- Arming

void LandscapeNavigation::initControllers(WebcamsDataSource *dataSource, int storageIndex)
{
    view();
    m_dataSource = dataSource;
    m_storageIndex = storageIndex;
    m_isBookmarkTable = false;
    m_askedForEmptyList = false;
    LocationsAppDelegate *delegate = appDelegate();
    const auto choose = [&](TextKey key, ViewController *screen, int type) {
        m_screenTitle = Bundle::localizedString(key);
        m_listController = screen;
        m_listType = type;
    };
    switch (storageIndex) {
    case WebcamListTypeBookmarks:
        choose("TitleBookmarksTab"_tk, delegate ? delegate->bookmarksController() : nullptr, 0);
        m_isBookmarkTable = true;
        break;
    case WebcamListTypeNearPlace: choose("TitleSearchTab"_tk, delegate ? delegate->searchViewController() : nullptr, 0); break;
    case WebcamListTypeNearby: choose("TitleNearbyTab"_tk, delegate ? delegate->nearbyViewController() : nullptr, 0); break;
    case WebcamListTypeNearCoordinates:
        choose("TitleNearbyTabMap"_tk, delegate ? delegate->nearbyViewController() : nullptr, 1);
        break;
    case WebcamListTypeNew: choose("New"_tk, delegate ? delegate->featuredViewController() : nullptr, 0); break;
    case WebcamListTypeRecent: choose("Recent"_tk, delegate ? delegate->featuredViewController() : nullptr, 1); break;
    case WebcamListTypePopular: choose("Popular"_tk, delegate ? delegate->featuredViewController() : nullptr, 2); break;
    case WebcamListTypeRandom: choose("TitleRandomTab"_tk, delegate ? delegate->randomViewController() : nullptr, 0); break;
    case WebcamListTypeRandomDirect: choose("Direct"_tk, delegate ? delegate->randomViewController() : nullptr, 1); break;
    case WebcamListTypeRandomVideo: choose("Video"_tk, delegate ? delegate->randomViewController() : nullptr, 2); break;
    default: break;
    }
    setTitle(m_screenTitle);

    const int count = webcamCount();
    m_emptyText->setVisible(count == 0);
    // Set before loadNew, which takes another path for an empty list than for one that needs its
    // next page.
    m_waitingForContent = count == 0;
    if (count == 0)
        loadNew();
    updateContentSize();
}

// ---- Appearance

void LandscapeNavigation::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    view();
    m_emptyText->setText(Bundle::localizedString("EmptyList"_tk));
    m_titleTextItem->setTitle(m_screenTitle);
    for (LandscapeBookmarkPageView *page : {m_currentPageView, m_nextPageView}) {
        if (page->parentWidget() != m_scrollView->contentView()) {
            // setParent hides a widget, hence the show() after it.
            page->setParent(m_scrollView->contentView());
            page->setGeometry(QRect(QPoint(0, 0), m_scrollView->size()));
            page->show();
        }
    }
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // An appearance can run this method twice, and updateBookmarksList calls it too; removing the
    // observer first keeps one notice from being handled more than once.
    center.removeObserver(this, kImageAvailable);
    center.addObserver(this, kImageAvailable, [this](const Notification &notice) { updateImages(notice); });

    m_waitingForContent = webcamCount() == 0;
    m_isScrolling = false;
    const QSize size = view()->size();
    m_titleBar->setGeometry(0, 0, size.width(), kTitleBarHeight);
    // The geometry comes before updateContentSize and the scroll, since pageWidth() reads the
    // scroll view's width.
    m_scrollView->setGeometry(0, kTitleBarHeight, size.width(), size.height() - kTitleBarHeight);
    updateContentSize();

    // Both calls of an appearance (the presentation's and the arming one) open the same page; the
    // row is forgotten once the pager has appeared.
    LocationsAppDelegate *delegate = appDelegate();
    const int row = delegate ? delegate->getScrollTo() : -1;
    m_leftPageToLoad = pageForScrollRow(row, webcamCount());
    scrollToAccountViewAtIndex(m_leftPageToLoad, false);
}

void LandscapeNavigation::viewDidAppear(bool animated)
{
    BaseViewController::viewDidAppear(animated);
    if (LocationsAppDelegate *delegate = appDelegate())
        delegate->resetScrollTo();
    // The scroll in viewWillAppear may have swapped the two views; here they are given the opened
    // page and its right neighbour, whatever they held.
    applyNewPageIndex(m_leftPageToLoad, m_currentPageView);
    applyNewPageIndex(m_leftPageToLoad + 1, m_nextPageView);
    m_scrollView->setContentOffset(QPointF(pageWidth() * m_leftPageToLoad, 0));
    updateContentSize();
}

void LandscapeNavigation::viewWillDisappear(bool animated)
{
    BaseViewController::viewWillDisappear(animated);
    NotificationCenter::defaultCenter().removeObserver(this, kImageAvailable);
    if (LocationsAppDelegate *delegate = appDelegate())
        delegate->setScrollTo(scrollRowForOffset(m_scrollView->contentOffset().x(), pageWidth()));
}

void LandscapeNavigation::viewDidDisappear(bool animated)
{
    BaseViewController::viewDidDisappear(animated);
    DelayedCall::cancelPreviousPerformRequests(this);
    NotificationCenter::defaultCenter().removeObserver(this);
    stopBookmarksPoll();
}

bool LandscapeNavigation::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    // While rotation is allowed, or without a delegate, landscape alone is accepted. With rotation
    // locked, just the orientation the app is in passes.
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate)
        return ::isLandscape(orientation);
    if (delegate->getAllowRotation())
        return ::isLandscape(orientation);
    return int(orientation) == delegate->appOrientation();
}

// ---- Content

void LandscapeNavigation::updateContentSize()
{
    view();
    const int count = webcamCount();
    m_waitingForContent = count == 0;
    m_emptyText->setVisible(count == 0);
    // Hidden while there is nothing to show; the first scroll over content fills it again.
    if (count == 0)
        m_currentPageView->hide();
    m_pageCount = pagesForWebcams(count);
    m_pageControl->setNumberOfPages(m_pageCount);
    const qreal before = m_scrollView->contentSize().width();
    const qreal width = pageWidth() * m_pageCount;
    m_scrollView->setContentSize(QSizeF(width, m_scrollView->height()));
    // A wider content means new pages, and slots that were empty in the two views may now have
    // webcams, so both are filled again. Growing from 2 pages to 3 at 480 wide takes the width
    // from 960 to 1440.
    if (width > before && before > 0) {
        applyNewPageIndex(m_currentPageView->pageIndex(), m_currentPageView);
        applyNewPageIndex(m_nextPageView->pageIndex(), m_nextPageView);
    }
}

// Fills a view with a page, passes on its webcams for thumbnails and bookmark updates, starts
// loading when the page runs past the list, and last moves the view to its place. Calling it with
// the index the view already holds refills it, so scrollViewDidScroll compares pageIndex() first
// where a refill can be spared.
void LandscapeNavigation::applyNewPageIndex(int page, LandscapeBookmarkPageView *view)
{
    if (page < 0) {
        // There is no page left of the first: the view is parked two widths outside the content,
        // and its page index and tiles stay as they were.
        view->move(-2 * qMax(1, view->width()), 0);
        return;
    }
    updateImagesAndLabels(page, view);
    QList<std::shared_ptr<WebcamElement>> collection;
    const int first = page * kThumbnailsPerPage;
    for (int index = first; index < first + kThumbnailsPerPage; ++index) {
        if (const std::shared_ptr<WebcamElement> webcam = m_dataSource ? m_dataSource->getWebcam(index) : nullptr)
            updateCache(webcam, collection);
    }
    if (!collection.isEmpty()) {
        if (LocationsAppDelegate *delegate = appDelegate())
            delegate->updateBookmarks(collection);
    }

    const int lastSlot = kThumbnailsPerPage - 1;
    auto *travel = qobject_cast<WebcamsTravelDataSource *>(m_dataSource.data());
    ActivityIndicatorView *spinner = view->activityIndicatorView();
    // At 6 to a page, with 10 of 25 webcams loaded and page 1 asked for, 6 + 5 = 11 reaches past
    // the 10 and 10 is below 25, so the last slot gives way to the spinner and more are fetched.
    // Bookmarks are left out.
    if (first + lastSlot >= webcamCount() && !m_isBookmarkTable && travel && travel->count() < travel->getListCount()) {
        view->imageView(lastSlot)->hide();
        view->label(lastSlot)->hide();
        spinner->show();
        spinner->raise();
        spinner->startAnimating();
        loadNew();
    } else {
        spinner->stopAnimating();
        spinner->hide();
    }
    view->move(int(pageWidth() * page), 0);
    view->setPageIndex(page);
}

void LandscapeNavigation::updateImagesAndLabels(int page, LandscapeBookmarkPageView *view)
{
    // Hidden first, so that slots past the end of the list do not keep showing tiles of the page
    // the view held before.
    for (int slot = 0; slot < kThumbnailsPerPage; ++slot)
        view->imageView(slot)->hide();
    for (int slot = 0; slot < kThumbnailsPerPage; ++slot) {
        const int index = page * kThumbnailsPerPage + slot;
        const std::shared_ptr<WebcamElement> webcam = m_dataSource ? m_dataSource->getWebcam(index) : nullptr;
        if (!webcam)
            continue;
        view->imageView(slot)->show();
        view->imageView(slot)->initialize(webcam, index, m_dataSource);
        // A webcam in the last slot means the list reaches the end of this page, so the spinner
        // has nothing to wait for here.
        if (slot == kThumbnailsPerPage - 1) {
            view->activityIndicatorView()->stopAnimating();
            view->activityIndicatorView()->hide();
        }
    }
    updateLabels(page, view);
}

void LandscapeNavigation::updateLabels(int page, LandscapeBookmarkPageView *view)
{
    QFont font = view->font();
    font.setPixelSize(12);
    for (int slot = 0; slot < kThumbnailsPerPage; ++slot) {
        TWLabel *label = view->label(slot);
        label->hide();
        label->setVerticalTextAlignment(TWLabel::Top);
        label->setWordWrap(true);
        label->setFont(font);
        const std::shared_ptr<WebcamElement> webcam =
            m_dataSource ? m_dataSource->getWebcam(page * kThumbnailsPerPage + slot) : nullptr;
        if (!webcam)
            continue;
        label->setText(webcam->shownTitle());
        label->show();
    }
}

// Refreshes a view's labels, or tries again after kLabelRefreshDelay for as long as a scroll
// lasts. The view's address is part of the name, so a new request replaces the pending one for the
// same view and leaves the other view's alone.
void LandscapeNavigation::updateLabels(LandscapeBookmarkPageView *view)
{
    const QString name = QStringLiteral("updateLabels:%1").arg(quintptr(view));
    DelayedCall::cancelPreviousPerformRequests(this, name);
    if (m_isScrolling) {
        // The view may be deleted before the delay ends; the guarded pointer is then null and the
        // call does nothing.
        QPointer<LandscapeBookmarkPageView> guard(view);
        DelayedCall::perform(this, kLabelRefreshDelay, [this, guard] {
            if (guard)
                updateLabels(guard);
        }, name);
        return;
    }
    updateLabels(view->pageIndex(), view);
}

void LandscapeNavigation::updateCache(const std::shared_ptr<WebcamElement> &webcam,
                                      QList<std::shared_ptr<WebcamElement>> &collection)
{
    ImageQueueController::sharedImageQueueController()->updateImageCache(WebcamsTableView::thumbnailRequest(*webcam));
    // A webcam without a type counts as a manual one and is not gathered.
    if (m_isBookmarkTable && webcam->type().value_or(WebcamSourceManual) != WebcamSourceManual
        && webcam->isBookmarked() && !webcam->serverUpdateDone()) {
        // Marked when gathered, not when an answer comes, so that turning back to the page does
        // not ask again.
        webcam->setServerUpdateDone(true);
        collection.append(webcam);
    }
}

void LandscapeNavigation::updateImages(const Notification &notice)
{
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate || !delegate->isLandscape() || notice.object.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap dictionary = notice.object.toMap();
    if (m_isScrolling) {
        // The name holds the image's address and size, so a repeated notice for the same picture
        // replaces the pending one, while notices for different pictures wait side by side.
        const QString name = QStringLiteral("updateImages:%1:%2")
                                 .arg(ImageRequest::url(dictionary))
                                 .arg(ImageRequest::size(dictionary));
        DelayedCall::cancelPreviousPerformRequests(this, name);
        DelayedCall::perform(this, kImageRetryDelay, [this, notice] { updateImages(notice); }, name);
        return;
    }
    for (LandscapeBookmarkPageView *page : {m_currentPageView, m_nextPageView}) {
        for (int slot = 0; slot < kThumbnailsPerPage; ++slot) {
            LandscapeImageView *tile = page->imageView(slot);
            // Visibility is asked relative to the page: a hidden slot is skipped, but a tile on a
            // page view that is itself hidden can still take its picture.
            if (tile->isVisibleTo(page) && tile->updateImage(dictionary)) {
                const QString name = QStringLiteral("updateLabels:%1").arg(quintptr(page));
                DelayedCall::cancelPreviousPerformRequests(this, name);
                QPointer<LandscapeBookmarkPageView> guard(page);
                DelayedCall::perform(this, kLabelRefreshDelay, [this, guard] {
                    if (guard)
                        updateLabels(guard);
                }, name);
                // Ends the search in this page view at the first tile that took the picture; the
                // other view is still searched.
                break;
            }
        }
    }
    if (webcamCount() > 0)
        m_emptyText->hide();
}

// ---- Loading

void LandscapeNavigation::loadNew()
{
    // The mark on the data source keeps a second load from starting. This method sets it before
    // asking a featured, nearby or search screen, and does not clear it itself.
    if (m_dataSource && m_dataSource->isCurrentlyLoadingMore())
        return;
    QObject *screen = m_listController;
    if (auto *featured = qobject_cast<WebcamsFeaturedViewController *>(screen)) {
        if (m_dataSource)
            m_dataSource->setCurrentlyLoadingMore(true);
        featured->loadNew(!m_waitingForContent, m_listType);
        return;
    }
    // A random list has no further pages; an empty one asks for its first.
    if (auto *random = qobject_cast<WebcamsRandomViewController *>(screen)) {
        if (m_waitingForContent && !m_askedForEmptyList) {
            m_askedForEmptyList = true;
            random->loadRandom(m_listType);
        }
        return;
    }
    const bool nearby = m_storageIndex == WebcamListTypeNearby || m_storageIndex == WebcamListTypeNearCoordinates;
    const bool search = m_storageIndex == WebcamListTypeNearPlace;
    if (m_waitingForContent) {
        // An empty nearby or search list asks its screen once and then shows the empty page until
        // the answer comes; only the stored bookmarks are polled.
        if (!(nearby || search)) {
            DelayedCall::perform(this, kBookmarksPollDelay, [this] { updateBookmarksList(); }, kBookmarksPoll);
            return;
        }
        if (m_askedForEmptyList)
            return;
        m_askedForEmptyList = true;
    }
    if (nearby && answers(screen, "searchNearby(bool)")) {
        if (m_dataSource)
            m_dataSource->setCurrentlyLoadingMore(true);
        QMetaObject::invokeMethod(screen, "searchNearby", Qt::DirectConnection, Q_ARG(bool, true));
        return;
    }
    if (!search)
        return;
    const char *method = nullptr;
    // countrySearch, geoSearch and searchText are asked in this order, and the first that is not
    // empty decides which method continues the list.
    QString query = textOf(screen, "countrySearch");
    if (!query.isEmpty())
        method = "doCountrySearch";
    else if (query = textOf(screen, "geoSearch"); !query.isEmpty())
        method = "doNearbySearch";
    else if (query = textOf(screen, "searchText"); !query.isEmpty())
        method = "doSearch";
    // Checked before the mark is set: with no method to call, no request would follow, and the
    // mark would hold back later loads.
    if (!method || !answers(screen, QByteArray(method).append("(QVariantList)").constData()))
        return;
    if (m_dataSource)
        m_dataSource->setCurrentlyLoadingMore(true);
    const QVariantList command{query, QString(), true};
    QMetaObject::invokeMethod(screen, method, Qt::DirectConnection, Q_ARG(QVariantList, command));
}

void LandscapeNavigation::updateBookmarksList()
{
    // Repeats after kBookmarksPollDelay while the list is empty and the app is in landscape, and
    // ends by running viewWillAppear again so that the pager opens its page on the new content.
    LocationsAppDelegate *delegate = appDelegate();
    if (!m_dataSource && delegate)
        m_dataSource = delegate->bookmarksDataSource();
    if (m_dataSource && !m_dataSource->isCurrentlyLoadingMore()) {
        m_dataSource->setCurrentlyLoadingMore(true);
        // Remembers that the mark is the poll's own, so that stopBookmarksPoll does not clear one
        // set for a real request.
        m_pollMarkedLoading = m_dataSource;
    }
    if (webcamCount() > 0 || !delegate || !delegate->isLandscape()) {
        // No request stands behind the mark: it must not outlive the poll.
        stopBookmarksPoll();
        updateContentSize();
        viewWillAppear(false);
        return;
    }
    DelayedCall::perform(this, kBookmarksPollDelay, [this] { updateBookmarksList(); }, kBookmarksPoll);
}

void LandscapeNavigation::stopBookmarksPoll()
{
    DelayedCall::cancelPreviousPerformRequests(this, kBookmarksPoll);
    if (m_pollMarkedLoading)
        m_pollMarkedLoading->setCurrentlyLoadingMore(false);
    m_pollMarkedLoading = nullptr;
}

// ---- Scrolling

void LandscapeNavigation::scrollToAccountViewAtIndex(int index, bool animated)
{
    m_scrollView->setContentOffset(QPointF(pageWidth() * index, m_scrollView->contentOffset().y()), animated);
    // The delegate methods are called by hand, so the views are filled and swapped even when the
    // offset was already the wanted one.
    scrollViewDidScroll(m_scrollView);
    scrollViewDidEndDecelerating(m_scrollView);
}

void LandscapeNavigation::scrollViewDidScroll(ScrollView *scrollView)
{
    const qreal width = pageWidth();
    if (!m_currentPageView || width <= 0)
        return;
    const int count = webcamCount();
    if (count > 0)
        m_emptyText->hide();
    // updateContentSize hides the current view while the list is empty; content has come since, so
    // it is shown and refilled.
    if (m_currentPageView->isHidden() && count > 0) {
        m_waitingForContent = false;
        m_currentPageView->show();
        applyNewPageIndex(m_currentPageView->pageIndex(), m_currentPageView);
    }
    // The page control changes at half a page, while the views follow the pages touched: offset
    // 600 on width 480 is 1.25, which marks page 1 with lower 1 and upper 2.
    m_pageControl->setCurrentPage(int(std::lround(scrollView->contentOffset().x() / width)));
    m_pageControl->raise();
    const int lower = int(std::floor(scrollView->contentOffset().x() / width));
    const int upper = lower + 1;
    LandscapeBookmarkPageView *current = m_currentPageView;
    LandscapeBookmarkPageView *next = m_nextPageView;
    // The two views are to cover lower and upper with as few refills as possible. A view that
    // already holds one of them keeps it and the other view takes the remaining page; after a
    // jump, when neither fits, both are filled.
    if (lower == current->pageIndex()) {
        next->show();
        // At the last page upper is one past the end and is applied all the same: a full last page
        // has no free slot, so it is this extra page that makes applyNewPageIndex fetch more. With
        // 3 pages, upper 3 and 4 pass and 5 hides the view.
        if (upper > pagesForWebcams(count) + 1) {
            next->hide();
            return;
        }
        if (next->pageIndex() != upper)
            applyNewPageIndex(upper, next);
    } else if (upper == current->pageIndex()) {
        next->show();
        // Pulled past the left edge: offset -50 gives lower -1, and there is no page to put there.
        if (lower < 0) {
            next->hide();
            return;
        }
        if (next->pageIndex() != lower)
            applyNewPageIndex(lower, next);
    } else if (lower == next->pageIndex()) {
        applyNewPageIndex(upper, current);
    } else {
        applyNewPageIndex(lower, current);
        if (next->pageIndex() != upper)
            applyNewPageIndex(upper, next);
    }
}

void LandscapeNavigation::scrollViewWillBeginDragging(ScrollView *)
{
    m_isScrolling = true;
    setPageViewsTakeTouches(false);
}

void LandscapeNavigation::scrollViewDidEndDecelerating(ScrollView *scrollView)
{
    setPageViewsTakeTouches(true);
    const qreal width = pageWidth();
    const int nearest = width > 0 ? int(std::lround(scrollView->contentOffset().x() / width)) : 0;
    // The view nearest the resting offset becomes the current one, from which layoutPages restores
    // the position after a resize. With the current view on page 1, resting at 1.25 changes
    // nothing; at 1.6 the nearest page is 2 and the views trade roles.
    if (nearest != m_currentPageView->pageIndex())
        std::swap(m_currentPageView, m_nextPageView);
    // Updates put off during the scroll go through at their next try once this is cleared.
    m_isScrolling = false;
}

void LandscapeNavigation::scrollViewDidEndScrollingAnimation(ScrollView *scrollView)
{
    scrollViewDidEndDecelerating(scrollView);
}

void LandscapeNavigation::setPageViewsTakeTouches(bool take)
{
    // The attribute covers child widgets as well, so during a drag the tiles ignore the mouse and
    // the scroll view's content beneath receives it.
    for (LandscapeBookmarkPageView *page : {m_currentPageView, m_nextPageView})
        page->setAttribute(Qt::WA_TransparentForMouseEvents, !take);
}
