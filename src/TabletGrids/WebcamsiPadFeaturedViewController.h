#pragma once

#include <QMetaObject>

#include "DataModel/WebcamListRequest.h"
#include "WebcamsiPadGridViewController.h"

class SFSegmentedControl;
class WebcamsTravelDataSource;

// The tablet's featured tab: the directory's newest, recently updated and most popular webcams as
// tiles, one list per segment of the control in the navigation bar, 25 a page up to 100. A list
// loads when its segment is first shown and pages on when a load-more tile comes into view or is
// tapped; a tap on the selected segment reloads it from its first page. Each segment keeps its
// tiles while the user switches; an answer for a segment the user has left fills that segment's
// own list.
class WebcamsiPadFeaturedViewController : public WebcamsiPadGridViewController {
    Q_OBJECT

public:
    enum FeaturedSegment { FeaturedSegmentNew = 0, FeaturedSegmentRecent = 1, FeaturedSegmentPopular = 2 };

    explicit WebcamsiPadFeaturedViewController(QObject *parent = nullptr);
    ~WebcamsiPadFeaturedViewController() override;

    Q_INVOKABLE int getCurrentSegment() const { return m_currentSegment; }
    // Also selects it in the control, without loading.
    Q_INVOKABLE void setCurrentSegment(int segment);
    SFSegmentedControl *sectionSegment() const { return m_sectionSegment; }
    // The segment's data source; none for another value.
    WebcamsTravelDataSource *storageForType(int segment) const;
    int countForType(int segment) const;
    WebcamsTravelDataSource *dataStorageNew() const { return m_dataStorageNew; }
    WebcamsTravelDataSource *dataStorageRecent() const { return m_dataStorageRecent; }
    WebcamsTravelDataSource *dataStoragePopular() const { return m_dataStoragePopular; }

    WebcamsDataSource *currentDataSource() const override;
    QList<WebcamsDataSource *> listDataSources() const override;

    // Shows the segment's list; an empty one (or a refresh) fetches its first page, loadMore asks
    // for the next page. Offline, the offline view.
    void loadNew(bool loadMore, int segment);
    void renderSegment();
    // A touch-up on the control: a tap on the selected segment reloads it from its first page.
    Q_INVOKABLE void reloadList();
    Q_INVOKABLE bool isRefreshAction() const { return WebcamsListViewController::isRefreshAction(); }
    // The control changed its segment.
    void toggleSegment();
    Q_INVOKABLE void updateFeaturedCell();

    void processLoadMore(WebcamiPadLoadMoreCell *cell) override;
    void didSelectItemAtIndex(GridView *grid, int index) override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    void viewDidLoad() override;
    void loadSuccess(const Notification &notice) override;
    void loadFailed(const QString &url) override;
    void refreshAfterWakeUp() override { renderSegment(); }

private:
    void wentOnline(int status);

    SFSegmentedControl *m_sectionSegment = nullptr;
    bool m_segmentChanged = false;
    int m_currentSegment = FeaturedSegmentNew;
    WebcamsTravelDataSource *m_dataStorageNew = nullptr;
    WebcamsTravelDataSource *m_dataStorageRecent = nullptr;
    WebcamsTravelDataSource *m_dataStoragePopular = nullptr;
    QMetaObject::Connection m_reachabilityConnection;
};
