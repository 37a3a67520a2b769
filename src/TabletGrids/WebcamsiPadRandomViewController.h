#pragma once

#include <QMetaObject>
#include <QPointer>

#include "DataModel/WebcamListRequest.h"
#include "Interface/ZRBarButtonItem.h"
#include "WebcamsiPadGridViewController.h"

class QShortcut;
class SFSegmentedControl;
class WebcamsTravelDataSource;

// The tablet's random tab: ten webcams the directory picks at random, any, with a live image or
// with a video stream, as tiles, one list per segment of the control in the navigation bar. The
// refresh button (or a shake, F5 on the desktop) fetches a new set. A random list is never paged:
// it shows no load-more tile. Each segment keeps its tiles while the user switches; an answer for a
// segment the user has left fills that segment's own list.
class WebcamsiPadRandomViewController : public WebcamsiPadGridViewController {
    Q_OBJECT

public:
    enum RandomSegment { RandomSegmentRandom = 0, RandomSegmentLive = 1, RandomSegmentVideo = 2 };

    explicit WebcamsiPadRandomViewController(QObject *parent = nullptr);
    ~WebcamsiPadRandomViewController() override;

    Q_INVOKABLE int getCurrentSegment() const { return m_currentSegment; }
    // Also selects it in the control, without loading.
    Q_INVOKABLE void setCurrentSegment(int segment);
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

    // With onlyIfEmpty, a list that holds webcams shows at once without the loading views.
    void renderSegment(bool onlyIfEmpty);
    // Shows the segment's list; an empty one (or a refresh) asks for a new set. Offline, the
    // offline view.
    void loadRandom(int segment);
    // The refresh gesture: a new set for the current segment, while this screen is in front, its
    // refresh button enabled and no refresh running. The shake asks isRefreshAction first.
    Q_INVOKABLE void reloadList();
    void refreshList() { reloadList(); }
    Q_INVOKABLE bool isRefreshAction() const { return WebcamsListViewController::isRefreshAction(); }
    // The control changed its segment.
    void toggleSegment();
    Q_INVOKABLE void updateRandomCell();

    void didSelectItemAtIndex(GridView *grid, int index) override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    void viewDidLoad() override;
    void loadSuccess(const Notification &notice) override;
    void loadFailed(const QString &url) override;
    void refreshAfterWakeUp() override { renderSegment(false); }
    // A new random set starts at its top.
    void scrollToFullscreenIndex() override {}

private:
    void wentOnline(int status);
    // The refresh button's spinner stops: what the refresh waited for has come.
    void stopRefreshing();

    QPointer<ZRBarButtonItem> m_refreshButton;
    SFSegmentedControl *m_sectionSegment = nullptr;
    int m_currentSegment = RandomSegmentRandom;
    WebcamsTravelDataSource *m_liveDataSource = nullptr;
    WebcamsTravelDataSource *m_videoDataSource = nullptr;
    WebcamsTravelDataSource *m_randomDataSource = nullptr;
    QMetaObject::Connection m_reachabilityConnection;
    QPointer<QShortcut> m_shakeShortcut;
};
