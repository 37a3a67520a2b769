#pragma once

#include <functional>

#include <QHash>
#include <QPointer>

#include "UI/TableView.h"
#include "WebcamsListViewController.h"

class WebcamsTableRows;
class WebcamsTravelDataSource;
struct WebcamListRequest;
class WebcamsTableView;

// The base of the phone list screens: a WebcamsTableView in its container, the image notices while
// the screen is shown, the list menu button, and the rendering of the list that the directory
// screens share (updateView).
class WebcamsTableViewController : public WebcamsListViewController, public TableViewDelegate {
    Q_OBJECT

public:
    static constexpr qreal kRowHeight = 90;
    // How long the thumbnail requests wait after the table jumped to the remembered row.
    static constexpr double kCacheUpdateDelay = 0.2;
    static constexpr unsigned kListMenuButtonStyle = 3;

    explicit WebcamsTableViewController(QObject *parent = nullptr);
    ~WebcamsTableViewController() override;

    WebcamsTableView *tableView();
    QWidget *tableViewContainer();
    // The next appearance on the tab sends no analytics event.
    bool skipLogEvent() const { return m_skipLogEvent; }
    void setSkipLogEvent(bool skip) { m_skipLogEvent = skip; }

    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The table shows this data source's rows.
    void showDataSource(WebcamsDataSource *dataSource);
    // Renders the current list: while it is empty, the loading views (loading) or the blank view;
    // else the rows, scrolled to the application delegate's remembered row when that row is
    // loaded and out of view, then the visible rows' thumbnails (later when the table moved).
    void updateView(bool loading);

    // The list menu button's action: back to the side menu.
    void popViewController();

    // TableViewDelegate: rows are 90 points high; scroll ends go on to the table.
    qreal heightForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    void scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ScrollView *scrollView) override;
    void scrollViewDidScrollToTop(ScrollView *scrollView) override;

protected:
    void loadView() override;
    QWidget *listContainer() const override { return m_tableViewContainer; }

    // Puts the list menu button ("reveal.png") at the left of the navigation bar.
    void installListMenuButton();
    // An image notice while the screen is shown.
    void updateTableViewImages(const Notification &notice);
    // The landscape pager follows the list it shows, and appears when it waited for content.
    void updateLandscapePager();
    // A tap on a webcam row of section 0: on the thumbnail the viewer opens on the list at that row,
    // with the list's request for further pages; on the text the details screen is pushed.
    void openWebcamRow(TableView *table, const IndexPath &indexPath, WebcamsDataSource *dataSource,
                       const WebcamListRequest &request);
    // Leaving the screen, after the inherited behaviour: the visible rows redraw, and the application
    // delegate remembers the first visible row when the screen leaves for the landscape pager (it
    // opens there), else forgets the remembered row.
    void rememberRowOnLeaving();
    // At the end of a scroll with the load-more row in view, unless the list already loads more:
    // the row shows that more is loading and loadNextPage asks for the page.
    void loadMoreAtTheEnd(WebcamsDataSource *dataSource, const std::function<void()> &loadNextPage);
    // Screens with a map redraw its markers for image notices too.
    virtual void updateAnnotationViews(const Notification &) {}

private:
    void stopObservingImages();
    void reportFirstListOnScreen();

    QPointer<WebcamsTableView> m_tableView;
    QPointer<QWidget> m_tableViewContainer;
    bool m_skipLogEvent = false;
    QHash<WebcamsDataSource *, WebcamsTableRows *> m_rows;
};
