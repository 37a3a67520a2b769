/*
 * Keeps the thumbnails of the visible tiles current without working during a scroll. When a scroll
 * rests, refresh first queues a request for each visible webcam and then redraws the tiles from
 * what the cache holds. Pictures that arrive later come in through updateImages. m_thumbnailDrawn
 * links the two end-of-scroll calls, so one rest does not refresh twice.
 */
#include "WebcamsGridView.h"

#include "CamLists/WebcamsTableView.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageQueueController.h"
#include "WebcamiPadCell.h"

WebcamsGridView::WebcamsGridView(QWidget *parent) : GridView(parent) {}

WebcamsGridView::~WebcamsGridView()
{
    DelayedCall::cancelPreviousPerformRequests(this);
}

void WebcamsGridView::showThumbnails()
{
    for (GridViewCell *cell : visibleCells()) {
        if (auto *tile = qobject_cast<WebcamiPadCell *>(cell))
            tile->redisplay();
    }
}

void WebcamsGridView::updateImages(const Notification &notice)
{
    // Notices whose object is not a request map are ignored, since the tiles compare their webcam
    // with that map.
    if (notice.object.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap request = notice.object.toMap();
    // Any other notice name counts as a failed image.
    const bool success = notice.name == QLatin1String(ImageQueueController::kImageAvailable);
    for (GridViewCell *cell : visibleCells()) {
        if (auto *tile = qobject_cast<WebcamiPadCell *>(cell))
            tile->redisplay(request, success);
    }
}

void WebcamsGridView::updateCaches()
{
    LocationsAppDelegate::Bookmarks refresh;
    for (GridViewCell *cell : visibleCells()) {
        auto *tile = qobject_cast<WebcamiPadCell *>(cell);
        const std::shared_ptr<WebcamElement> webcam = tile ? tile->getWebcam() : nullptr;
        if (!webcam)
            continue;
        const QVariantMap request = WebcamsTableView::thumbnailRequest(*webcam);
        ImageQueueController::sharedImageQueueController()->updateImageCache(request);
        Q_EMIT thumbnailRequested(request);
        // A record without a type counts as user-defined here and is left out, just like one that
        // says so itself.
        if (m_isBookmarkGrid && webcam->type().value_or(WebcamSourceManual) != WebcamSourceManual
            && webcam->isBookmarked() && !webcam->serverUpdateDone()) {
            // Marked as soon as it joins the batch, so the next rest of the grid does not hand
            // over the same record again.
            webcam->setServerUpdateDone(true);
            refresh.append(webcam);
        }
    }
    if (!refresh.isEmpty()) {
        if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
            delegate->updateBookmarks(refresh);
    }
}

void WebcamsGridView::refresh()
{
    updateCaches();
    showThumbnails();
}

void WebcamsGridView::reportFirstVisibleTile()
{
    const QList<int> indices = visibleCellIndices();
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!indices.isEmpty() && delegate)
        delegate->setScrollTo(indices.first());
}

void WebcamsGridView::scrollViewDidScroll(ScrollView *) {}

void WebcamsGridView::scrollViewDidEndDragging(ScrollView *, bool willDecelerate)
{
    // A drag that ends at rest refreshes now and sets the flag, so a scrollViewDidEndDecelerating
    // that follows skips its refresh. A drag that goes on gliding leaves it false, and the refresh
    // happens when the gliding ends.
    m_thumbnailDrawn = false;
    if (willDecelerate)
        return;
    refresh();
    m_thumbnailDrawn = true;
    reportFirstVisibleTile();
}

void WebcamsGridView::scrollViewDidEndDecelerating(ScrollView *)
{
    if (!m_thumbnailDrawn)
        refresh();
    // Cleared after use, so the flag covers one rest only and the next deceleration refreshes
    // again.
    m_thumbnailDrawn = false;
    reportFirstVisibleTile();
}

void WebcamsGridView::scrollViewDidScrollToTop(ScrollView *)
{
    refresh();
    m_thumbnailDrawn = true;
    reportFirstVisibleTile();
}
