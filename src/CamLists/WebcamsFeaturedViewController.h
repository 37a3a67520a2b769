#pragma once

#include <QMetaObject>

#include "DataModel/WebcamListRequest.h"
#include "WebcamsTableViewController.h"

class SFSegmentedControl;
class WebcamsTravelDataSource;

// The phone's featured tab: the directory's newest, recently updated and most popular webcams, one
// list per segment of the control in the navigation bar, 25 a page up to 100. A list loads when its
// segment is first shown and pages on when a scroll ends with the load-more row in view; a tap on
// the selected segment reloads it from its first page. Each segment keeps its rows while the user
// switches; an answer for a segment the user has left still fills that segment's list.
class WebcamsFeaturedViewController : public WebcamsTableViewController {
    Q_OBJECT

public:
    enum FeaturedSegment { FeaturedSegmentNew = 0, FeaturedSegmentRecent = 1, FeaturedSegmentPopular = 2 };

    explicit WebcamsFeaturedViewController(QObject *parent = nullptr);
    ~WebcamsFeaturedViewController() override;

    int getCurrentSegment() const { return m_currentSegment; }
    // Also selects it in the control.
    void setCurrentSegment(int segment);
    SFSegmentedControl *sectionSegment() const { return m_sectionSegment; }
    // The segment's data source; none for another value.
    WebcamsTravelDataSource *storageForType(int segment) const;
    int countForType(int segment) const;
    WebcamsTravelDataSource *dataStorageNew() const { return m_dataStorageNew; }
    WebcamsTravelDataSource *dataStorageRecent() const { return m_dataStorageRecent; }
    WebcamsTravelDataSource *dataStoragePopular() const { return m_dataStoragePopular; }

    WebcamsDataSource *currentDataSource() const override;
    QList<WebcamsDataSource *> listDataSources() const override;

    // Shows the segment's list; an empty one (or a refresh) fetches its first page, loadMore asks for
    // the next page. Offline, the offline view.
    void loadNew(bool loadMore, int segment);
    void renderSegment();
    // A touch-up on the control: a tap on the selected segment reloads it from its first page.
    Q_INVOKABLE void reloadList();
    // The control changed its segment.
    void toggleSegment();
    // At the end of a scroll: the next page when the load-more row is in view.
    void automaticallyLoadMore();
    Q_INVOKABLE void updateFeaturedCell();

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    void scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ScrollView *scrollView) override;

    // The analytics event of a segment.
    static QString segmentEvent(int segment);
    // The directory request of a segment's list, without a page.
    static WebcamListRequest requestForSegment(int segment);

protected:
    void viewDidLoad() override;
    void loadSuccess(const Notification &notice) override;
    void loadFailed(const QString &url) override;
    void refreshAfterWakeUp() override;

private:
    void wentOnline(int status);

    SFSegmentedControl *m_sectionSegment = nullptr;
    bool m_segmentChanged = false;
    int m_currentSegment = FeaturedSegmentNew;
    WebcamsTravelDataSource *m_dataStorageRecent = nullptr;
    WebcamsTravelDataSource *m_dataStorageNew = nullptr;
    WebcamsTravelDataSource *m_dataStoragePopular = nullptr;
    QMetaObject::Connection m_reachabilityConnection;
};
