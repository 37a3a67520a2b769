#pragma once

#include <QVariantMap>

#include "UI/GridView.h"

struct Notification;

// The grid of a tablet list screen. Thumbnails are asked for and tiles redrawn only when a scroll
// comes to rest (or the grid scrolled to its top), for the tiles in view; a deceleration that ends
// right after such a refresh does not refresh again. Each rest reports the first visible tile to
// the application delegate. On the bookmarks grid, directory bookmarks that come into view are
// handed to the delegate's refresh once per record. The owning screen forwards its scroll calls.
class WebcamsGridView : public GridView, public ScrollViewDelegate {
    Q_OBJECT

public:
    explicit WebcamsGridView(QWidget *parent = nullptr);
    // Cancels the delayed refreshes the screens aimed at the grid.
    ~WebcamsGridView() override;

    bool isBookmarkGrid() const { return m_isBookmarkGrid; }
    void setBookmarkGrid(bool bookmarkGrid) { m_isBookmarkGrid = bookmarkGrid; }
    bool isThumbnailDrawn() const { return m_thumbnailDrawn; }

    // Every visible webcam tile draws again from the image cache.
    Q_INVOKABLE void showThumbnails();
    // An image notice ("kImageAvailable", "kImageFailed" with an image request): the visible
    // tiles whose webcam it concerns redraw.
    void updateImages(const Notification &notice);
    // A thumbnail request for every visible webcam tile; on the bookmarks grid, bookmarks still
    // waiting for their directory refresh go to the delegate in one batch.
    Q_INVOKABLE void updateCaches();

    void scrollViewDidScroll(ScrollView *scrollView) override;
    void scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ScrollView *scrollView) override;
    void scrollViewDidScrollToTop(ScrollView *scrollView) override;

Q_SIGNALS:
    // A thumbnail request went to the image queue.
    void thumbnailRequested(const QVariantMap &request);

private:
    void refresh();
    void reportFirstVisibleTile();

    bool m_thumbnailDrawn = false;
    bool m_isBookmarkGrid = false;
};
