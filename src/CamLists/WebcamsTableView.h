#pragma once

#include <optional>

#include <QList>
#include <QVariantMap>

#include "UI/TableView.h"

class WebcamElement;
struct Notification;

// The table of a phone webcam list. Thumbnails are asked for only when scrolling comes to rest and
// only for the rows in view; rows redraw when their thumbnail arrives, and image arrivals wait while
// the rows move. The screen that owns the table forwards its scroll-end calls here; the table then
// remembers its first visible row in the application delegate. The bookmarks table also hands
// bookmarks that still need their details from the directory to the delegate, once per record.
class WebcamsTableView : public TableView, public ScrollViewDelegate {
    Q_OBJECT

public:
    // How long an image arrival waits while the rows move, and waits again while they still do.
    static constexpr double kImageRetryDelay = 0.1;

    explicit WebcamsTableView(Style style = StylePlain, QWidget *parent = nullptr);
    ~WebcamsTableView() override;

    bool isBookmarkTable() const { return m_isBookmarkTable; }
    void setBookmarkTable(bool bookmarkTable) { m_isBookmarkTable = bookmarkTable; }
    bool isScrolling() const { return m_isScrolling; }
    bool isThumbnailDrawn() const { return m_thumbnailDrawn; }

    // Every visible webcam row draws again from the image cache.
    void showThumbnails();
    // Rows are in view and every visible webcam row shows a picture (its thumbnail, or the
    // placeholder of a failed or removed one); pending layouts are brought up to date first.
    bool visibleRowsShowThumbnails();
    // An image notice ("kImageAvailable", "kImageFailed"): the visible rows whose webcam it concerns
    // redraw, with success for an available image.
    void updateImages(const Notification &notice);
    // Hands the image queue a thumbnail request for each webcam row given, or for the visible rows.
    void updateCaches(const std::optional<QList<TableViewCell *>> &cells = std::nullopt);
    // The thumbnail request of a webcam row: "url", "webcamtravelid", "size", "user", "password", in
    // this order, ending at the first value the webcam does not have.
    static QVariantMap thumbnailRequest(const WebcamElement &webcam);

    // Forwarded by the owning screen.
    void scrollViewDidScroll(ScrollView *scrollView) override;
    void scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ScrollView *scrollView) override;
    void scrollViewDidScrollToTop(ScrollView *scrollView) override;

Q_SIGNALS:
    // A thumbnail request went to the image queue.
    void thumbnailRequested(const QVariantMap &request);

private:
    void rememberFirstVisibleRow();

    bool m_isScrolling = false;
    bool m_thumbnailDrawn = false;
    bool m_isBookmarkTable = false;
};
