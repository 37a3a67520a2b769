#pragma once

#include <QMetaObject>
#include <QPointer>

#include "Interface/ZRBarButtonItem.h"
#include "WebcamsTableViewController.h"

class QShortcut;
class SFSegmentedControl;
class WebcamsTravelDataSource;
struct WebcamListRequest;

// The phone's random tab: ten webcams the directory picks at random, any, with a live image or with
// a video stream, one list per segment of the control in the navigation bar. The refresh button
// (or a shake, F5 on the desktop) fetches a new set; the old rows stay until it arrives. Each
// segment keeps its rows while the user switches; an answer for a segment the user has left still
// fills that segment's list.
class WebcamsRandomViewController : public WebcamsTableViewController {
    Q_OBJECT

public:
    enum RandomSegment { RandomSegmentRandom = 0, RandomSegmentLive = 1, RandomSegmentVideo = 2 };

    explicit WebcamsRandomViewController(QObject *parent = nullptr);
    ~WebcamsRandomViewController() override;

    int getCurrentSegment() const { return m_currentSegment; }
    // Also selects it in the control.
    void setCurrentSegment(int segment);
    SFSegmentedControl *sectionSegment() const { return m_sectionSegment; }
    ZRBarButtonItem *refreshButton() const { return m_refreshButton; }
    // The segment's data source; none for another value.
    WebcamsTravelDataSource *storageForType(int segment) const;
    int countForType(int segment) const;
    WebcamsTravelDataSource *randomDataSource() const { return m_randomDataSource; }
    WebcamsTravelDataSource *liveDataSource() const { return m_liveDataSource; }
    WebcamsTravelDataSource *videoDataSource() const { return m_videoDataSource; }

    WebcamsDataSource *currentDataSource() const override;
    QList<WebcamsDataSource *> listDataSources() const override;

    // Shows the segment's list; an empty one (or a refresh) fetches a new set. Offline, the offline
    // view.
    void loadRandom(int segment);
    // With onlyIfEmpty, a list that holds webcams shows at once without the loading views.
    void renderSegment(bool onlyIfEmpty);
    // A new set for the current segment, while this screen is in front and no refresh runs.
    Q_INVOKABLE void reloadList();
    Q_INVOKABLE bool isRefreshAction() const { return WebcamsTableViewController::isRefreshAction(); }
    // The control changed its segment.
    void toggleSegment();
    Q_INVOKABLE void updateRandomCell();

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;
    // A thumbnail opens the viewer on the segment's list, the text the details screen.
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;

    // The analytics event of a segment.
    static QString segmentEvent(int segment);
    static WebcamListRequest requestForSegment(int segment);

protected:
    void viewDidLoad() override;
    void loadSuccess(const Notification &notice) override;
    void loadFailed(const QString &url) override;
    void refreshAfterWakeUp() override;

private:
    void wentOnline(int status);
    // The refresh ended: the button's spinner stops.
    void stopRefreshing();

    QPointer<ZRBarButtonItem> m_refreshButton;
    SFSegmentedControl *m_sectionSegment = nullptr;
    int m_currentSegment = RandomSegmentRandom;
    WebcamsTravelDataSource *m_videoDataSource = nullptr;
    WebcamsTravelDataSource *m_liveDataSource = nullptr;
    WebcamsTravelDataSource *m_randomDataSource = nullptr;
    QPointer<QShortcut> m_shakeShortcut;
    QMetaObject::Connection m_reachabilityConnection;
};
