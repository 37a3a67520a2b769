#pragma once

#include <functional>

#include <QHash>
#include <QPointer>

#include "CamLists/WebcamsListViewController.h"
#include "UI/GridView.h"

class WebcamiPadLoadMoreCell;
class WebcamsGridTiles;
class WebcamsGridView;
struct WebcamListRequest;

// The base of the tablet grid screens: a WebcamsGridView under a 20-point header that rotates with
// the screen, the image notices while the screen is shown, and the load-more tile. A load-more tile
// in view becomes a request for the next page (processLoadMore) when the screen appears and when a
// drag or a deceleration ends, never during a scroll; a tap on it does the same and never opens a
// webcam.
class WebcamsiPadGridViewController : public WebcamsListViewController, public GridViewDelegate {
    Q_OBJECT

public:
    static constexpr int kHeaderWidth = 700;
    static constexpr int kHeaderHeight = 20;
    // How long after a render the visible tiles ask for their thumbnails, and redraw.
    static constexpr double kCacheUpdateDelay = 0.3;
    static constexpr double kThumbnailDelay = 0.4;

    explicit WebcamsiPadGridViewController(QObject *parent = nullptr);
    ~WebcamsiPadGridViewController() override;

    WebcamsGridView *gridView();

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;
    // Tiles that a turn brings into view get their thumbnails as after a scroll.
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;

    // An image notice while the screen is shown.
    void updateGridViewImages(const Notification &notice);
    void reportFirstGridOnScreen();
    // processLoadMore once for every visible load-more tile.
    Q_INVOKABLE void automaticallyLoadMore();
    // The screens that page ask for their next page here; nothing in the base.
    virtual void processLoadMore(WebcamiPadLoadMoreCell *cell);

    // The grid shows this data source's tiles.
    void showDataSource(WebcamsDataSource *dataSource);

    // ScrollViewDelegate: forwarded to the grid; the ends of a drag and of a deceleration first
    // look for a load-more tile in view. Subclasses that override one run the base's too.
    void scrollViewDidScroll(ScrollView *scrollView) override;
    void scrollViewDidScrollToTop(ScrollView *scrollView) override;
    void scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ScrollView *scrollView) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    QWidget *listContainer() const override;

    // Renders the current list: while it is empty, the loading views (loading) or the blank view;
    // else the tiles, with their thumbnails asked for and drawn a moment later.
    void updateView(bool loading);
    // The grid asks for the visible tiles' thumbnails after 0.3 s and redraws them after 0.4 s.
    void scheduleThumbnails();
    // Paging of a directory list, once at a time: the tile shows that more is loading and
    // loadNextPage asks for the page. Nothing while the list already loads more.
    void loadMoreFrom(WebcamsDataSource *dataSource, WebcamiPadLoadMoreCell *cell,
                      const std::function<void()> &loadNextPage);
    // A tile was tapped: deselected; the load-more tile loads more; a webcam tile opens the viewer
    // on the list at its index, with the list's request for further pages.
    void openTile(int index, WebcamsDataSource *dataSource, const WebcamListRequest &request);
    // Back from the viewer: the tile of the application delegate's remembered index is scrolled to
    // the top when it is loaded and out of view, and the index is forgotten. Without tiles an index
    // other than 0 waits for a later call.
    void scrollToRememberedTile(bool animated);
    // Runs a moment after every render; scrollToRememberedTile, animated, unless a screen says
    // otherwise.
    virtual void scrollToFullscreenIndex();
    // Screens with a map redraw its markers for image notices too.
    virtual void updateAnnotationViews(const Notification &) {}

private:
    void stopObservingImages();

    QPointer<WebcamsGridView> m_gridView;
    QHash<WebcamsDataSource *, WebcamsGridTiles *> m_tiles;
};
