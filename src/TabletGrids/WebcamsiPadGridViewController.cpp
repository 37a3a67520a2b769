/*
 * Runs a tile grid for list screens: it creates the grid, gives it one set of tiles per data
 * source and turns scrolling, rotation, image notices and taps into work for the grid. Rendering
 * centres on updateView, which picks the empty, loading or loaded state, reloads the grid and
 * queues the delayed steps for paging, thumbnails and the remembered tile. A subclass names the
 * current list, and has to pass it to showDataSource before updateView, which reloads whatever
 * tiles the grid holds. Paging is guarded by the data source's loading-more flag, which has to be
 * cleared again when a request fails or cannot be sent.
 */
#include "WebcamsiPadGridViewController.h"

#include "DataModel/WebcamListRequest.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageQueueController.h"
#include "Services/Logger.h"
#include "UI/Autoresizing.h"
#include "UI/ImageView.h"
#include "UI/PaintWatcher.h"
#include "WebcamiPadCell.h"
#include "WebcamiPadCellView.h"
#include "WebcamiPadLoadMoreCell.h"
#include "WebcamsGridTiles.h"
#include "WebcamsGridView.h"

namespace {

const QString kImageAvailable = QString::fromLatin1(ImageQueueController::kImageAvailable);
const QString kImageFailed = QString::fromLatin1(ImageQueueController::kImageFailed);

} // namespace

WebcamsiPadGridViewController::WebcamsiPadGridViewController(QObject *parent)
    : WebcamsListViewController(parent)
{
}

WebcamsiPadGridViewController::~WebcamsiPadGridViewController()
{
    // A controller destroyed without a viewDidDisappear would otherwise stay registered, with a
    // callback that holds this.
    stopObservingImages();
    // The grid may outlive the tiles' maker for a moment: its view is deleted after this.
    if (m_gridView)
        m_gridView->setDataSource(nullptr);
}

WebcamsGridView *WebcamsiPadGridViewController::gridView()
{
    // Called for its effect: loadView, which creates m_gridView, must have run before the pointer
    // is handed out. Code that should not build the view reads m_gridView directly and checks it
    // for null.
    view();
    return m_gridView;
}

QWidget *WebcamsiPadGridViewController::listContainer() const
{
    return m_gridView;
}

void WebcamsiPadGridViewController::loadView()
{
    WebcamsListViewController::loadView();
    QWidget *root = view();
    m_gridView = new WebcamsGridView(root);
    m_gridView->setGeometry(root->rect());
    Autoresizing::setAutoresizingMask(m_gridView, Autoresizing::FlexibleSize);
    // Puts the grid at the bottom of the root's children, so that views placed over the list are
    // not covered by it.
    m_gridView->lower();
}

void WebcamsiPadGridViewController::viewDidLoad()
{
    WebcamsListViewController::viewDidLoad();
    m_gridView->setDelegate(this);
    auto *header = new QWidget;
    header->resize(kHeaderWidth, kHeaderHeight);
    m_gridView->setGridHeaderView(header);
}

void WebcamsiPadGridViewController::showDataSource(WebcamsDataSource *dataSource)
{
    // A data source seen for the first time gets a null entry here, and the reference stores the
    // new tiles straight into it. Going from New to Recent and back to New therefore makes two
    // tile objects, not three.
    WebcamsGridTiles *&tiles = m_tiles[dataSource];
    if (!tiles)
        tiles = new WebcamsGridTiles(dataSource, this);
    // Tiles the grid already has are not set again, so redrawing the same list leaves its data
    // source alone.
    if (gridView()->dataSource() != tiles)
        m_gridView->setDataSource(tiles);
}

void WebcamsiPadGridViewController::viewWillAppear(bool animated)
{
    // Removing first keeps each notice at one observer even if the screen appears twice without
    // disappearing in between.
    stopObservingImages();
    auto &center = NotificationCenter::defaultCenter();
    const auto update = [this](const Notification &notice) { updateGridViewImages(notice); };
    center.addObserver(this, kImageAvailable, update);
    center.addObserver(this, kImageFailed, update);
    WebcamsListViewController::viewWillAppear(animated);
}

void WebcamsiPadGridViewController::viewDidAppear(bool animated)
{
    WebcamsListViewController::viewDidAppear(animated);
    automaticallyLoadMore();
}

void WebcamsiPadGridViewController::viewDidDisappear(bool animated)
{
    stopObservingImages();
    WebcamsListViewController::viewDidDisappear(animated);
}

bool WebcamsiPadGridViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation) const
{
    return true;
}

void WebcamsiPadGridViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation,
                                                                              double duration)
{
    WebcamsListViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (m_gridView && m_gridView->isVisible())
        scheduleThumbnails();
}

void WebcamsiPadGridViewController::stopObservingImages()
{
    auto &center = NotificationCenter::defaultCenter();
    center.removeObserver(this, kImageAvailable);
    center.removeObserver(this, kImageFailed);
}

void WebcamsiPadGridViewController::updateGridViewImages(const Notification &notice)
{
    // A notice does not build the view: without a grid only the annotation views are updated.
    if (m_gridView) {
        m_gridView->updateImages(notice);
        reportFirstGridOnScreen();
    }
    updateAnnotationViews(notice);
}

void WebcamsiPadGridViewController::reportFirstGridOnScreen()
{
    // Once a run, as the phone's lists do: how soon a person sees webcams is read off the log (and
    // measured by the start-up bench), once the tiles are painted.
    static bool reported = false;
    if (reported)
        return;
    QList<QWidget *> thumbnails;
    for (GridViewCell *cell : m_gridView->visibleCells()) {
        auto *tile = qobject_cast<WebcamiPadCell *>(cell);
        if (!tile)
            continue;
        tile->webcamCellView()->layoutIfNeeded();
        // One visible tile without its thumbnail puts the report off to the next image notice or
        // render. With 12 tiles in view and 11 thumbnails nothing is logged; once the twelfth has
        // arrived, the line says 12. Load-more tiles are skipped above and do not count.
        if (tile->webcamCellView()->imageView()->image().isNull())
            return;
        thumbnails.append(tile->webcamCellView()->imageView());
    }
    if (thumbnails.isEmpty())
        return;
    // Set before the paint has happened, so that further notices arriving meanwhile do not queue a
    // second report.
    reported = true;
    const qsizetype tiles = thumbnails.size();
    PaintWatcher::afterNextPaint(thumbnails, this, [tiles] {
        DDLogEvent(LogLevel::named(QStringLiteral("LocationsAppDelegate")),
                   QStringLiteral("First list on screen: %1 tiles with their thumbnails").arg(tiles));
    });
}

void WebcamsiPadGridViewController::automaticallyLoadMore()
{
    if (!m_gridView)
        return;
    // May run several times for the same tile, after a render and again when a drag ends;
    // loadMoreFrom turns the repeats away while a page is loading.
    for (GridViewCell *cell : m_gridView->visibleCells()) {
        if (auto *loadMore = qobject_cast<WebcamiPadLoadMoreCell *>(cell))
            processLoadMore(loadMore);
    }
}

void WebcamsiPadGridViewController::processLoadMore(WebcamiPadLoadMoreCell *) {}

void WebcamsiPadGridViewController::loadMoreFrom(WebcamsDataSource *dataSource, WebcamiPadLoadMoreCell *cell,
                                                  const std::function<void()> &loadNextPage)
{
    if (!dataSource || dataSource->isCurrentlyLoadingMore())
        return;
    // The flag has to be set before loadNextPage, which may clear it at once, as the featured
    // screen does when offline. Set afterwards, it would stay on with no request under way and
    // block further paging.
    dataSource->setCurrentlyLoadingMore(true);
    // The cell can be null, since openTile passes the result of a cast; the page is requested all
    // the same.
    if (cell)
        cell->showLoadingMore();
    loadNextPage();
}

void WebcamsiPadGridViewController::scrollViewDidScroll(ScrollView *scrollView)
{
    gridView()->scrollViewDidScroll(scrollView);
}

void WebcamsiPadGridViewController::scrollViewDidScrollToTop(ScrollView *scrollView)
{
    gridView()->scrollViewDidScrollToTop(scrollView);
}

void WebcamsiPadGridViewController::scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate)
{
    // Also looks when the grid will go on decelerating; the look at the end of the deceleration
    // then catches a load-more tile that comes into view later.
    automaticallyLoadMore();
    gridView()->scrollViewDidEndDragging(scrollView, willDecelerate);
}

void WebcamsiPadGridViewController::scrollViewDidEndDecelerating(ScrollView *scrollView)
{
    automaticallyLoadMore();
    gridView()->scrollViewDidEndDecelerating(scrollView);
}

void WebcamsiPadGridViewController::scheduleThumbnails()
{
    QPointer<WebcamsGridView> grid = gridView();
    // The cache update comes 0.1 seconds ahead of the redraw (0.3 against 0.4), so the redraw can
    // use what it found.
    DelayedCall::perform(grid, kCacheUpdateDelay, [grid] { grid->updateCaches(); });
    DelayedCall::perform(grid, kThumbnailDelay, [grid] { grid->showThumbnails(); });
}

void WebcamsiPadGridViewController::updateView(bool loading)
{
    WebcamsDataSource *dataSource = currentDataSource();
    // An empty list returns before anything is queued, so a remembered index stays for the render
    // that brings tiles.
    if (!dataSource || dataSource->count() == 0) {
        if (loading)
            hideListViews();
        else
            showEmptyState();
        return;
    }
    showLoadedState();
    gridView()->reloadData();
    // The reload may have put a load-more tile in view without any scroll, so the grid is looked
    // over once here as well.
    DelayedCall::perform(this, kCacheUpdateDelay, [this] { automaticallyLoadMore(); });
    scheduleThumbnails();
    DelayedCall::perform(this, kThumbnailDelay, [this] { scrollToFullscreenIndex(); });
    // Tiles whose thumbnails the memory cache held are on screen with them at their first paint.
    reportFirstGridOnScreen();
}

void WebcamsiPadGridViewController::openTile(int index, WebcamsDataSource *dataSource,
                                             const WebcamListRequest &request)
{
    WebcamsGridView *grid = gridView();
    grid->deselectItemAtIndex(index, true);
    if (!dataSource)
        return;
    // Tested before the index range below, so that the load-more tile is neither opened as a
    // webcam nor dropped as out of range.
    if (dataSource->isLoadMoreItem(index)) {
        processLoadMore(qobject_cast<WebcamiPadLoadMoreCell *>(grid->cellForItemAtIndex(index)));
        return;
    }
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate || index < 0 || index >= dataSource->count())
        return;
    delegate->switchToScrollImages(index, dataSource);
    delegate->setFullscreenLoadWebcamsDictionary(request);
}

void WebcamsiPadGridViewController::scrollToFullscreenIndex()
{
    scrollToRememberedTile(true);
}

void WebcamsiPadGridViewController::scrollToRememberedTile(bool animated)
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    // A negative index means that no tile is remembered.
    if (!delegate || delegate->getScrollTo() < 0)
        return;
    const int index = delegate->getScrollTo();
    WebcamsGridView *grid = gridView();
    if (grid->numberOfItems() == 0) {
        // Index 0 stands for the top of the list, which can be shown without tiles, so it is dealt
        // with at once. Any other index is kept until there are tiles to scroll to.
        if (index != 0)
            return;
        grid->setContentOffset(grid->minimumContentOffset());
        delegate->resetScrollTo();
        return;
    }
    // With 30 tiles, index 27 out of view is scrolled to, while index 27 in view leaves the grid
    // still. Index 40 does not exist and is dropped without a scroll.
    if (index < grid->numberOfItems() && !grid->visibleCellIndices().contains(index)) {
        grid->scrollToItemAtIndex(index, GridView::ScrollPosition::Top, animated);
        // The jump brings other tiles into view, perhaps a load-more one, so the same follow-up is
        // queued as after a render.
        DelayedCall::perform(this, kCacheUpdateDelay, [this] { automaticallyLoadMore(); });
        scheduleThumbnails();
    }
    // Forgotten whether or not the grid moved; otherwise a later render would pull the user back
    // to this tile.
    delegate->resetScrollTo();
}
