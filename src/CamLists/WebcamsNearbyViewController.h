#pragma once

#include <QMetaObject>
#include <QPointer>

#include "Interface/ZRBarButtonItem.h"
#include "WebcamsTableViewController.h"

class WebcamsTravelDataSource;
class ZRButton;

// The phone's nearby tab: the webcams around the device's position, 25 a page and more when a scroll
// ends at the last row. The application delegate detects the position once per activation and
// tells this screen when it arrives; until then the screen says it is locating. Without a position
// it says why: not found, or refused, with a button to the desktop's location settings where the
// desktop has them. The refresh button forgets the position, detects it again and reloads.
class WebcamsNearbyViewController : public WebcamsTableViewController {
    Q_OBJECT

public:
    explicit WebcamsNearbyViewController(QObject *parent = nullptr);
    ~WebcamsNearbyViewController() override;

    ZRBarButtonItem *refreshButton() const { return m_refreshButton; }
    // Offers the desktop's location settings while access is refused; made with the view.
    ZRButton *nearbySettingsButton();
    WebcamsTravelDataSource *travelDataStorage() const { return m_dataStorage; }
    // The list, for the landscape pager.
    Q_INVOKABLE WebcamsDataSource *dataStorage() const;
    WebcamsDataSource *currentDataSource() const override;

    // Decides by the position what the list area says and asks for page 1 when the list is empty
    // (or a refresh runs); loadMore asks for the next page. The landscape pager fills itself by it.
    Q_INVOKABLE void searchNearby(bool loadMore);
    // The position arrived while the nearby tab is current.
    Q_INVOKABLE void refreshNearby() { renderSegment(true); }
    // With onlyIfEmpty, a list that holds webcams shows at once without the locating views.
    void renderSegment(bool onlyIfEmpty);
    // The list area for the list and the position: `invoked` a request is under way (locating).
    // An empty list shows the blank view unless the position has still to come.
    void updateView(bool loading, bool invoked);
    // The refresh button: forgets the position, detects it again and reloads, while this screen is
    // in front and no refresh is being started.
    Q_INVOKABLE void reloadList();
    void refreshList() { reloadList(); }
    Q_INVOKABLE bool isRefreshAction() const { return WebcamsTableViewController::isRefreshAction(); }
    // Opens the desktop's location settings.
    void openSettingsApp();
    // At the end of a scroll: the next page when the load-more row is in view.
    void automaticallyLoadMore();
    Q_INVOKABLE void updateNearbyCell();

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    void scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ScrollView *scrollView) override;

    static WebcamListRequest nearbyRequest();

    // What the delegate's position text says.
    enum class Position {
        Absent,          // no detection has answered yet
        WithoutAccuracy, // "": a fix without a valid accuracy
        None,            // "none" (one part): no position can be had
        Known,           // latitude and longitude
    };
    static Position positionOf(const QString &text);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void loadSuccess(const Notification &notice) override;
    void loadFailed(const QString &url) override;
    void refreshAfterWakeUp() override { renderSegment(false); }

private:
    void wentOnline(int status);
    // The refresh button's spinner stops: what the refresh waited for has come.
    void stopRefreshing();

    QPointer<ZRBarButtonItem> m_refreshButton;
    QPointer<ZRButton> m_nearbySettingsButton;
    WebcamsTravelDataSource *m_dataStorage = nullptr;
    QMetaObject::Connection m_reachabilityConnection;
};
