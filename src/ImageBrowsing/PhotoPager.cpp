/*
 * Keeps page views just for the pages in view and feeds them pictures. Tiling works out from the
 * scroll position which pages are needed, reuses or makes a view for each and asks pageImage for
 * its picture. That answers from the decoded pictures or starts a decode on the queue, whose
 * result returns as a queued call to decodeEnded, which stores and shows it. The page sets are
 * guarded by a recursive mutex; the decode tables have no lock, so the worker touches its own
 * captures and nothing else. Decoding must be stopped before the viewer goes, as workers post
 * their results to it.
 */
#include "PhotoPager.h"

#include <cmath>
#include <cstdlib>

#include <QFileInfo>

#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "Foundation/DispatchQueue.h"
#include "ImageBrowsing/ImageScrollView.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "ImageBrowsing/PhotoViewerBars.h"
#include "Networking/ImageCacheFiles.h"
#include "Networking/ImageDecoder.h"
#include "Networking/ImageRequest.h"
#include "UI/ImageView.h"
#include "UI/ScrollView.h"

PhotoPager::PhotoPager(PhotoViewController &viewer)
    : m_viewer(viewer)
    , m_decodeQueue(std::make_unique<OperationQueue>(QStringLiteral("dederu.pagedecode"), kDecodeThreads))
    , m_self(std::make_shared<PhotoPager *>(this))
{
}

PhotoPager::~PhotoPager()
{
    // Waits while the members still exist; m_self expires only with them.
    stopDecoding();
}

// An empty path or a file that is not usable gives a default CacheFile: usable is false and the
// stamp is empty, so callers test usable before they read the rest.
PhotoPager::CacheFile PhotoPager::cacheFile(const WebcamElement &webcam)
{
    const QString path = webcam.getCacheFilename(ImageCacheFullscreen);
    if (path.isEmpty())
        return {};
    if (!ImageCacheFiles::state(path).isUsable())
        return {};
    const QFileInfo info(path);
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    // The time is kept twice: 1700000000500 ms becomes 1700000000.5 s for comparing with a
    // record's lastUpdate, while the stamp keeps whole milliseconds so that two stamps compare
    // exactly.
    return {true, modified / 1000.0, {path, info.size(), modified, info.metadataChangeTime().toMSecsSinceEpoch()}};
}

// The scroll view is wider than the root by the padding on both sides, so its page width includes
// the gap between pictures. A root 320 wide with a padding of 10, say, gives a frame from -10 that
// is 340 wide. Before there is a root, 320 x 480 stands in.
QRect PhotoPager::frameForPagingScrollView() const
{
    QRect frame = m_viewer.m_root ? m_viewer.m_root->rect() : QRect(0, 0, 320, 480);
    // A phone turned on its side fits a picture by its height: the toolbar and the age band would
    // cover its lower edge, where a webcam prints its caption, so the pages end above them.
    if (!m_viewer.isPad() && frame.width() > frame.height())
        frame.setBottom(frame.bottom() - PhotoViewController::kToolbarHeight - PhotoViewerBars::kBandHeight);
    return frame.adjusted(-PhotoViewController::kPadding, 0, PhotoViewController::kPadding, 0);
}

// Takes the padding off again: in a 340 wide scroll view with a padding of 10, page 1 starts at
// 350 and is 320 wide, the root's own width, and 20 lie between two pages.
QRect PhotoPager::frameForPageAtIndex(int index) const
{
    const QRect paging = frameForPagingScrollView();
    return QRect(paging.width() * index + PhotoViewController::kPadding, 0,
                 paging.width() - 2 * PhotoViewController::kPadding, paging.height());
}

void PhotoPager::setupScreen()
{
    if (!m_viewer.m_pagingScrollView)
        return;
    // An empty list still has its one page, showing the placeholder.
    const int pages = std::max(1, m_viewer.imageCount());
    // The width is taken from the scroll view itself, so its geometry has to be set before this
    // call. Three pictures at 340 give 1020; the height equals the view's, which leaves nothing to
    // scroll up or down.
    m_viewer.m_pagingScrollView->setContentSize(
        QSizeF(qreal(m_viewer.m_pagingScrollView->width()) * pages, m_viewer.m_pagingScrollView->height()));
}

// Hands out a copy, so a caller can walk it while tiling changes the set. The order is that of a
// hash set, not of the pages.
QList<ImageScrollView *> PhotoPager::visiblePages() const
{
    QMutexLocker lock(&m_pagesLock);
    return m_visiblePages.values();
}

// Goes by the index each view carries and looks only at the views in use: a recycled view may
// still carry the index asked for but is not found.
ImageScrollView *PhotoPager::pageForIndex(int index) const
{
    QMutexLocker lock(&m_pagesLock);
    for (ImageScrollView *page : m_visiblePages) {
        if (int(page->index()) == index)
            return page;
    }
    return nullptr;
}

void PhotoPager::tilePages(bool relayout)
{
    if (!m_viewer.m_pagingScrollView)
        return;
    // The mutex must be recursive: the helpers called below lock it again on the same thread.
    QMutexLocker lock(&m_pagesLock);
    // Placing pages can make the scroll view report a scroll; the viewer reads this flag then and
    // does not tile a second time inside this run.
    m_tileInProgress = true;
    const QRectF bounds = m_viewer.m_pagingScrollView->bounds();
    const float width = float(bounds.width());
    // A scroll view without width would divide by zero below. The flag is cleared on this way out
    // too, or scrolling would never tile again.
    if (width <= 0) {
        m_tileInProgress = false;
        return;
    }
    // The gap does not count as a page in view. With a padding of 10 and a width of 340, resting
    // on page 1 (340 to 680) gives floor(360/340) = 1 and floor(659/340) = 1; dragged on by 100
    // the last becomes floor(759/340) = 2.
    int first = int(std::floor((float(bounds.left()) + 2 * PhotoViewController::kPadding) / width));
    int last = int(std::floor((float(bounds.right()) - 2 * PhotoViewController::kPadding - 1) / width));
    first = std::max(first, 0);
    last = std::max(last, 0);
    // Pulling past either end must not ask for pages that do not exist. After these limits first
    // is at most last, so at least one page stays, page 0 for an empty list.
    const int pages = std::max(1, m_viewer.imageCount());
    last = std::min(last, pages - 1);
    first = std::min(first, last);

    for (ImageScrollView *page : std::as_const(m_visiblePages)) {
        const int index = int(page->index());
        if (index >= first && index <= last) {
            if (relayout) {
                // A page at fit is fitted again to its new size; a zoomed one keeps its zoom.
                const bool fitted = page->zoomScale() <= page->minimumZoomScale() + 1e-6;
                // Whether the page was at fit is read before this point, because the new geometry
                // and scale move the minimum it is compared with.
                const QRect frame = frameForPageAtIndex(index);
                page->setGeometry(frame);
                std::shared_ptr<WebcamElement> record = m_viewer.webcam(index);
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
    // Taken out only after the loop, as removing entries during it would upset the walk over the
    // set.
    m_visiblePages.subtract(m_recycledPages);
    // A page that left before its picture came gets none; its decode is dropped.
    m_decodedPictures.removeIf([this, first, last](const auto &entry) {
        return !keepsPicture(entry.key()) && (entry.key() < first || entry.key() > last);
    });
    // A copy of the keys, since cancelDecode removes entries from the hash.
    const QList<int> pending = m_pendingDecodes.keys();
    for (int index : pending) {
        if (!keepsPicture(index) && (index < first || index > last))
            cancelDecode(index);
    }

    for (int index = first; index <= last; ++index) {
        if (isDisplayingPageForIndex(index))
            continue;
        ImageScrollView *page = dequeueRecycledPage();
        if (!page) {
            page = new ImageScrollView(QRect(), m_viewer.m_pagingScrollView->contentView());
            page->setImageScrollViewDelegate(&m_viewer);
            ++m_pagesMade;
        }
        // The index is set before the page joins the set, because lookups there go by it. A decode
        // started here hands over in a later event, when the page can be found.
        configurePage(page, index);
        page->show();
        m_visiblePages.insert(page);
    }
    m_tileInProgress = false;
}

// Any waiting view will do. It keeps its old index, by which configurePage tells whether its
// picture belongs to another page.
ImageScrollView *PhotoPager::dequeueRecycledPage()
{
    QMutexLocker lock(&m_pagesLock);
    if (m_recycledPages.isEmpty())
        return nullptr;
    ImageScrollView *page = *m_recycledPages.begin();
    m_recycledPages.erase(m_recycledPages.begin());
    return page;
}

bool PhotoPager::isDisplayingPageForIndex(int index) const
{
    QMutexLocker lock(&m_pagesLock);
    for (ImageScrollView *page : m_visiblePages) {
        if (int(page->index()) == index)
            return true;
    }
    return false;
}

void PhotoPager::configurePage(ImageScrollView *page, int index)
{
    // Read before it is overwritten: a view that returns to the same page with a real picture may
    // keep it.
    const uint oldIndex = page->index();
    page->setIndex(uint(index));
    page->setGeometry(frameForPageAtIndex(index));
    // A recycled page gives up its old picture, so only the pages on screen hold one.
    if (oldIndex != uint(index) || page->showingReplacement())
        page->removeImage();
    // Fetched in a statement of its own, because it sets the viewer's didReplace, which the next
    // line passes on.
    const QImage image = pageImage(index, true, false, true);
    page->displayImage(image, m_viewer.m_didReplace);
}

QImage PhotoPager::placeholderImage()
{
    static const QImage placeholder = Bundle::imageNamed(QStringLiteral("emptyFull.png"));
    return placeholder;
}

// An optional that holds an image is a final answer, even when that image is null (show nothing);
// only nullopt means that file is filled in and should be read. Callers therefore test the
// optional, not the image.
std::optional<QImage> PhotoPager::withoutPicture(int index, bool emptyReplacement, bool forceReplacement,
                                                 CacheFile &file)
{
    // Cleared first, so that no early return leaves the flag of an earlier page.
    m_viewer.m_didReplace = false;
    std::shared_ptr<WebcamElement> record = m_viewer.webcam(index);
    if (!record)
        return emptyReplacement ? placeholderImage() : QImage();
    // These records get the placeholder whatever was asked for; emptyReplacement only decides
    // whether it is reported as a replacement.
    if (record->active() == 2 || record->isRemoved()) {
        if (emptyReplacement)
            m_viewer.m_didReplace = true;
        return placeholderImage();
    }
    file = cacheFile(*record);
    if (!file.usable) {
        if (!forceReplacement)
            return QImage();
        m_viewer.m_didReplace = true;
        return placeholderImage();
    }
    // Moves forward only: a lastUpdate of 100 becomes 160 for a file of 160 and stays for a file
    // of 90. A record without a lastUpdate is left without one.
    if (record->lastUpdate() && file.modified > *record->lastUpdate())
        record->setLastUpdate(file.modified);
    return std::nullopt;
}

// Reads and decodes on the calling thread and neither uses nor fills the table of decoded
// pictures, so it takes as long as the file needs.
QImage PhotoPager::imageAtIndex(int index, bool emptyReplacement, bool forceReplacement)
{
    CacheFile file;
    if (std::optional<QImage> none = withoutPicture(index, emptyReplacement, forceReplacement, file))
        return *none;
    const QImage picture = ImageDecoder::decode(ImageCacheFiles::read(file.stamp.path));
    if (picture.isNull()) {
        if (forceReplacement) {
            m_viewer.m_didReplace = true;
            return placeholderImage();
        }
        return picture;
    }
    // The record exists here: withoutPicture has already answered for an index without one.
    m_viewer.webcam(index)->setImageSize(picture.deviceIndependentSize());
    if (m_viewer.m_currentlyLoading == 0)
        m_viewer.setIsLoading(false, index);
    return picture;
}

QImage PhotoPager::pageImage(int index, bool emptyReplacement, bool forceReplacement, bool setScale)
{
    CacheFile file;
    if (std::optional<QImage> none = withoutPicture(index, emptyReplacement, forceReplacement, file))
        return *none;
    // The picture is there, if not yet decoded: what the loading indicator waits for is a download.
    if (m_viewer.m_currentlyLoading == 0)
        m_viewer.setIsLoading(false, index);
    // The pointer leads into the hash, so it is used up before anything is inserted or removed
    // there.
    if (const DecodedPicture *decoded = decodedFor(index, file.stamp)) {
        m_viewer.webcam(index)->setImageSize(decoded->fullSize);
        return decoded->image;
    }
    startDecode(index, file.stamp, false, setScale, forceReplacement);
    return QImage();
}

// A frame of 320 x 480 at a ratio of 2 gives 640 x 960. Without a scroll view the ratio counts as
// 1.
QSizeF PhotoPager::pagePixels(int index) const
{
    const qreal ratio = m_viewer.m_pagingScrollView ? m_viewer.m_pagingScrollView->devicePixelRatioF() : 1.0;
    return QSizeF(frameForPageAtIndex(index).size()) * ratio;
}

// A changed cache file has another stamp, so its old picture no longer counts. A whole picture has
// no forPixels and suits a page of any size. The pointer holds until the hash changes.
const PhotoPager::DecodedPicture *PhotoPager::decodedFor(int index, const CacheStamp &stamp) const
{
    const auto found = m_decodedPictures.constFind(index);
    if (found == m_decodedPictures.constEnd() || found->stamp != stamp)
        return nullptr;
    // A picture decoded for a page of another size (before a turn) is decoded again.
    if (found->forPixels && *found->forPixels != pagePixels(index))
        return nullptr;
    return &*found;
}

// Keeps at most one pending decode for a page. A whole decode under way also answers a request for
// a fitted one, but a fitted one does not answer a request for the whole: it is cancelled and
// replaced.
void PhotoPager::startDecode(int index, const CacheStamp &stamp, bool full, bool setScale, bool forceReplacement)
{
    if (m_decodingStopped)
        return;
    if (auto running = m_pendingDecodes.find(index);
        running != m_pendingDecodes.end() && running->stamp == stamp && (running->full || !full)) {
        // That decode brings what is asked: it goes where this call would have put it.
        running->setScale = setScale;
        running->forceReplacement = running->forceReplacement || forceReplacement;
        return;
    }
    cancelDecode(index);
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // The cancel flag cannot call back a result already queued on the viewer; the job number lets
    // decodeEnded tell that late result from the current one.
    const quint64 job = ++m_nextJob;
    m_pendingDecodes.insert(index, PendingDecode{job, stamp, full, setScale, forceReplacement, cancelled});
    const QSizeF box = full ? QSizeF() : pagePixels(index);
    // The worker captures values and a weak pointer, not the pager itself. The viewer is a plain
    // pointer, which is why stopDecoding waits for running work.
    m_decodeQueue->addOperation([self = std::weak_ptr<PhotoPager *>(m_self), viewer = &m_viewer, path = stamp.path,
                                 box, cancelled, index, job] {
        // A page that went away while this waited needs nothing.
        if (cancelled->load())
            return;
        // From here the decode runs to its end; if it is cancelled meanwhile, decodeEnded finds no
        // entry with its job and drops the result.
        QSize fullSize;
        const QImage image = ImageDecoder::decodeToFit(ImageCacheFiles::read(path), box, &fullSize);
        // Queued on the viewer: a hand-off that arrives after it is gone is dropped with it.
        QMetaObject::invokeMethod(viewer, [self, index, job, image, fullSize] {
            if (const std::shared_ptr<PhotoPager *> pager = self.lock())
                (*pager)->decodeEnded(index, job, image, fullSize);
        }, Qt::QueuedConnection);
    });
}

// The worker shares ownership of the flag, so it can still read it after the entry is erased.
void PhotoPager::cancelDecode(int index)
{
    const auto found = m_pendingDecodes.constFind(index);
    if (found == m_pendingDecodes.constEnd())
        return;
    found->cancelled->store(true);
    m_pendingDecodes.erase(found);
}

void PhotoPager::cancelAllDecodes()
{
    for (const PendingDecode &pending : std::as_const(m_pendingDecodes))
        pending.cancelled->store(true);
    m_pendingDecodes.clear();
    m_decodeQueue->cancelAllOperations();
}

// The order matters: first nothing new can start, then the waiting decodes are dropped, then the
// running ones are waited for. A second call, as from both destructors, finds nothing left to do.
void PhotoPager::stopDecoding()
{
    m_decodingStopped = true;
    cancelAllDecodes();
    m_decodeQueue->waitUntilAllOperationsAreFinished();
}

// With page 4 shown, pages 3, 4 and 5 keep theirs.
bool PhotoPager::keepsPicture(int index) const
{
    return std::abs(index - m_viewer.m_currentPage) <= 1;
}

void PhotoPager::decodeEnded(int index, quint64 job, const QImage &image, const QSize &fullSize)
{
    const auto found = m_pendingDecodes.constFind(index);
    // A later decode of the page, or a page that went away: this picture is too late.
    if (found == m_pendingDecodes.constEnd() || found->job != job)
        return;
    // A copy, because erasing the entry ends the one the iterator points to.
    const PendingDecode pending = *found;
    m_pendingDecodes.erase(found);
    std::shared_ptr<WebcamElement> record = m_viewer.webcam(index);
    ImageScrollView *page = pageForIndex(index);
    if (image.isNull()) {
        // The file does not decode: as without a file.
        if (page && pending.forceReplacement)
            page->updateImage(placeholderImage(), pending.setScale, true);
        // A damaged file may be newer than the reload rules look for: the page shown asks for its
        // picture anew, once for that file, instead of staying black.
        if (index == m_viewer.m_currentPage && m_refetched.value(index) != pending.stamp) {
            // Noted before the reload: if the same file state fails again, the stamps match and it
            // is not asked for a second time, which would go round without end.
            m_refetched.insert(index, pending.stamp);
            m_viewer.reloadImage(true, pending.setScale, false);
        }
        return;
    }
    const QImage shownBefore = page && page->imageView() ? page->imageView()->image() : QImage();
    // The old entry is compared before the insert below replaces it. The page is sharpened only if
    // it still shows the fitted picture of the same file state.
    const auto before = m_decodedPictures.constFind(index);
    const bool sharpens = pending.full && before != m_decodedPictures.constEnd() && before->stamp == pending.stamp
                          && shownBefore.cacheKey() == before->image.cacheKey();
    // A fitted decode that already has all the file's pixels counts as whole, so neither a zoom
    // nor a turn decodes it again.
    const bool whole = pending.full || image.size() == fullSize;
    m_decodedPictures.insert(index, DecodedPicture{pending.stamp, image, QSizeF(fullSize),
                                                   whole ? std::nullopt : std::optional(pagePixels(index))});
    if (record)
        record->setImageSize(QSizeF(fullSize));
    // A neighbour decoded ahead ends here: its picture waits in the table until tiling gives the
    // page a view.
    if (!page)
        return;
    if (pending.full) {
        if (sharpens)
            page->showSharperImage(image);
        return;
    }
    page->updateImage(image, pending.setScale, false);
    // A newer picture on a page zoomed in: the whole of it, as the old one had.
    pageDidZoom(page);
}

void PhotoPager::prefetchNeighbours(int index)
{
    // The next page is queued before the previous one. A neighbour already in view is skipped, as
    // tiling has asked for its picture.
    for (int neighbour : {index + 1, index - 1}) {
        if (neighbour < 0 || neighbour >= m_viewer.imageCount() || isDisplayingPageForIndex(neighbour))
            continue;
        std::shared_ptr<WebcamElement> record = m_viewer.webcam(neighbour);
        if (!record || record->active() == 2 || record->isRemoved())
            continue;
        const CacheFile file = cacheFile(*record);
        if (file.usable && !decodedFor(neighbour, file.stamp))
            startDecode(neighbour, file.stamp, false, true, false);
    }
}

// Compares the width drawn on screen with the pixels at hand. A picture 640 pixels wide, drawn 320
// wide at a ratio of 2, is just enough; zoomed to twice that it needs 1280, and the whole picture
// is decoded.
void PhotoPager::pageDidZoom(ImageScrollView *page)
{
    const int index = int(page->index());
    const auto found = m_decodedPictures.constFind(index);
    if (found == m_decodedPictures.constEnd() || !found->forPixels || !page->imageView())
        return;
    const QImage shown = page->imageView()->image();
    // The page shows something else, such as the placeholder or an older picture, so the entry's
    // pixels say nothing about it.
    if (shown.cacheKey() != found->image.cacheKey())
        return;
    // Half a pixel spares a decode to rounding at fit.
    const qreal drawnWidth = page->imageView()->width() * page->devicePixelRatioF();
    if (drawnWidth > shown.width() + 0.5)
        startDecode(index, found->stamp, true, false, false);
}

// An index without a webcam answers true, so that a caller looking for missing pictures does not
// ask for one there.
bool PhotoPager::hasImageAtIndex(int index) const
{
    std::shared_ptr<WebcamElement> record = m_viewer.webcam(index);
    if (!record)
        return true;
    if (record->active() == 2 || record->isRemoved())
        return false;
    return cacheFile(*record).usable;
}

void PhotoPager::showImage(bool setScale, bool forceReplacement)
{
    const QList<ImageScrollView *> pages = visiblePages();
    for (ImageScrollView *page : pages) {
        if (int(page->index()) != m_viewer.m_currentPage)
            continue;
        page->setGeometry(frameForPageAtIndex(m_viewer.m_currentPage));
        // A null image leaves the page as it is; when a decode was started, decodeEnded brings the
        // picture later.
        const QImage image = pageImage(m_viewer.m_currentPage, true, forceReplacement, setScale);
        if (!image.isNull())
            page->updateImage(image, setScale, m_viewer.m_didReplace);
    }
}

bool PhotoPager::showsPicture(int index) const
{
    // Held across the lookup and the questions to the page, so the view cannot be recycled in
    // between.
    QMutexLocker lock(&m_pagesLock);
    const ImageScrollView *page = pageForIndex(index);
    return page && page->hasImage() && !page->showingReplacement();
}

// Unlike stopDecoding this is not final: the next tiling makes new views and starts decodes again.
// deleteLater keeps the views alive until control is back in the event loop.
void PhotoPager::dropPages()
{
    QMutexLocker lock(&m_pagesLock);
    for (ImageScrollView *page : std::as_const(m_visiblePages))
        page->deleteLater();
    for (ImageScrollView *page : std::as_const(m_recycledPages))
        page->deleteLater();
    m_visiblePages.clear();
    m_recycledPages.clear();
    m_decodedPictures.clear();
    cancelAllDecodes();
}
