/*
 * Ties thumbnail loading and redrawing to the scrolling of a webcam table. Scroll movement raises
 * m_isScrolling, and the calls for the end of a scroll request images for the visible rows, redraw
 * them, store the first visible row and lower the flag. Image notices redraw the rows they
 * concern, but are put off while the flag is up. m_thumbnailDrawn carries over from the end of a
 * drag to the end of its deceleration, so that one gesture does not do the work twice.
 */
#include "WebcamsTableView.h"

#include <memory>

#include "DataModel/WebcamElement.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "UI/ImageView.h"
#include "WebcamCell.h"
#include "WebcamCellView.h"

WebcamsTableView::WebcamsTableView(Style style, QWidget *parent)
    : TableView(style, parent)
{
    setAllowsSelectionDuringEditing(false);
    setSeparatorColor(QColor::fromRgbF(0.82, 0.82, 0.82));
}

WebcamsTableView::~WebcamsTableView()
{
    // Delayed image notices capture this table, so they must be cancelled before it goes.
    DelayedCall::cancelPreviousPerformRequests(this);
}

void WebcamsTableView::showThumbnails()
{
    for (TableViewCell *cell : visibleCells()) {
        if (auto *webcamCell = qobject_cast<WebcamCell *>(cell))
            webcamCell->redisplay();
    }
}

bool WebcamsTableView::visibleRowsShowThumbnails()
{
    int rows = 0;
    for (TableViewCell *cell : visibleCells()) {
        auto *webcamCell = qobject_cast<WebcamCell *>(cell);
        if (!webcamCell)
            continue;
        WebcamCellView *content = webcamCell->webcamCellView();
        // A pending layout is run first, because the image view is read right after it.
        content->layoutIfNeeded();
        if (content->imageView()->image().isNull())
            return false;
        ++rows;
    }
    // With no webcam rows in view, for instance only a load-more row, the answer is false.
    return rows > 0;
}

void WebcamsTableView::updateImages(const Notification &notice)
{
    if (notice.object.typeId() != QMetaType::QVariantMap)
        return;
    if (m_isScrolling) {
        // The notice is captured by value because it must outlive this call. The retry runs the
        // same test again, so a long scroll keeps postponing it in steps of 0.1 s.
        DelayedCall::perform(this, kImageRetryDelay, [this, notice] { updateImages(notice); });
        return;
    }
    const QVariantMap request = notice.object.toMap();
    const bool success = notice.name == QLatin1String(ImageQueueController::kImageAvailable);
    for (TableViewCell *cell : visibleCells()) {
        if (auto *webcamCell = qobject_cast<WebcamCell *>(cell))
            webcamCell->redisplay(request, success);
    }
}

QVariantMap WebcamsTableView::thumbnailRequest(const WebcamElement &webcam)
{
    const std::pair<const char *, QVariant> entries[] = {
        {ImageRequest::kUrl, webcam.getImageURL(ImageCacheThumbnail, false)},
        {ImageRequest::kWebcamTravelId, webcam.webcamtravelid()},
        {ImageRequest::kSize, int(ImageCacheThumbnail)},
        {ImageRequest::kUser, webcam.user()},
        {ImageRequest::kPassword, webcam.password()},
    };
    QVariantMap request;
    for (const auto &[key, value] : entries) {
        // Only an empty string ends the map; the integer size never does. With a URL and an id but
        // an empty user, the map holds url, webcamtravelid and size, and a password is left out
        // even if set.
        if (value.typeId() == QMetaType::QString && value.toString().isEmpty())
            break;
        request.insert(QString::fromLatin1(key), value);
    }
    return request;
}

void WebcamsTableView::updateCaches(const std::optional<QList<TableViewCell *>> &cells)
{
    LocationsAppDelegate::Bookmarks refresh;
    // No argument means the visible rows, whereas an empty list means no rows at all.
    for (TableViewCell *cell : cells ? *cells : visibleCells()) {
        auto *webcamCell = qobject_cast<WebcamCell *>(cell);
        const std::shared_ptr<WebcamElement> webcam = webcamCell ? webcamCell->getWebcam() : nullptr;
        if (!webcam)
            continue;
        const QVariantMap request = thumbnailRequest(*webcam);
        ImageQueueController::sharedImageQueueController()->updateImageCache(request);
        Q_EMIT thumbnailRequested(request);
        // A record without a type counts as manual and is not refreshed.
        if (m_isBookmarkTable && webcam->type().value_or(WebcamSourceManual) != WebcamSourceManual &&
            webcam->isBookmarked() && !webcam->serverUpdateDone()) {
            // Nothing clears the flag again: each bookmark record goes to the refresh once.
            webcam->setServerUpdateDone(true);
            refresh.append(webcam);
        }
    }
    // The bookmarks go to the delegate together in one call, after the loop has collected them.
    if (!refresh.isEmpty()) {
        if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
            delegate->updateBookmarks(refresh);
    }
}

void WebcamsTableView::rememberFirstVisibleRow()
{
    const QList<IndexPath> rows = indexPathsForVisibleRows();
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!rows.isEmpty() && delegate)
        delegate->setScrollTo(rows.first().row());
}

void WebcamsTableView::scrollViewDidScroll(ScrollView *)
{
    m_isScrolling = true;
}

void WebcamsTableView::scrollViewDidEndDragging(ScrollView *, bool willDecelerate)
{
    // Cleared at the end of each drag, so a true value left by an earlier scroll cannot suppress
    // the work when this one stops decelerating.
    m_thumbnailDrawn = false;
    if (!willDecelerate) {
        updateCaches();
        showThumbnails();
        m_thumbnailDrawn = true;
        rememberFirstVisibleRow();
    }
    // Lowered even when the table will decelerate; the next scrollViewDidScroll raises it again.
    m_isScrolling = false;
}

void WebcamsTableView::scrollViewDidEndDecelerating(ScrollView *)
{
    // Skipped when the end of the drag, or a scroll to the top, has already requested and drawn
    // the rows.
    if (!m_thumbnailDrawn) {
        updateCaches();
        showThumbnails();
    }
    m_thumbnailDrawn = false;
    rememberFirstVisibleRow();
    m_isScrolling = false;
}

void WebcamsTableView::scrollViewDidScrollToTop(ScrollView *)
{
    updateCaches();
    showThumbnails();
    m_thumbnailDrawn = true;
    rememberFirstVisibleRow();
    m_isScrolling = false;
}
