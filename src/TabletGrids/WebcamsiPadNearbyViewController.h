#pragma once

#include <QMetaObject>
#include <QPointer>

#include "DataModel/WebcamListRequest.h"
#include "Interface/ZRBarButtonItem.h"
#include "WebcamsiPadGridViewController.h"

class WebcamsTravelDataSource;
class ZRButton;

// The tablet's nearby tab: the webcams around the device's position as tiles, 25 a page and more
// when a load-more tile comes into view or is tapped. The application delegate detects the
// position once per activation and tells this screen when it arrives; until then the screen says
// it is locating. Without a position it says why: not found, or refused, with a button to the
// desktop's location settings where the desktop has them. The refresh button forgets the
// position, detects it again and reloads.
class WebcamsiPadNearbyViewController : public WebcamsiPadGridViewController {
    Q_OBJECT

public:
    explicit WebcamsiPadNearbyViewController(QObject *parent = nullptr);
    ~WebcamsiPadNearbyViewController() override;

    ZRBarButtonItem *refreshButton() const { return m_refreshButton; }
    // Offers the desktop's location settings while access is refused; made with the view.
    ZRButton *nearbySettingsButton();
    WebcamsTravelDataSource *dataSource() const { return m_dataSource; }
    WebcamsDataSource *currentDataSource() const override;

    // Decides by the position what the screen says and asks for page 1 when the list is empty (or
    // a refresh runs); loadMore asks for the next page.
    void searchNearby(bool loadMore);
    // The position arrived while the nearby tab is current.
    Q_INVOKABLE void refreshNearby() { renderSegment(true); }
    // With onlyWhenEmpty, a list that holds webcams shows at once without the locating views.
    void renderSegment(bool onlyWhenEmpty);
    // The list area for the list and the position; invokedSearch: a first page is on its way.
    // An empty list shows the blank view unless the position has still to come.
    void updateView(bool requested, bool invokedSearch);
    // The refresh button: forgets the position, detects it again and reloads, while this screen is
    // in front, its refresh button enabled and no refresh being started.
    Q_INVOKABLE void reloadList();
    void refreshList() { reloadList(); }
    Q_INVOKABLE bool isRefreshAction() const { return WebcamsListViewController::isRefreshAction(); }
    // Opens the desktop's location settings.
    void openSettingsApp();
    Q_INVOKABLE void updateNearbyCell();

    void processLoadMore(WebcamiPadLoadMoreCell *cell) override;
    void didSelectItemAtIndex(GridView *grid, int index) override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void loadSuccess(const Notification &notice) override;
    void loadFailed(const QString &url) override;
    void refreshAfterWakeUp() override { renderSegment(false); }
    void scrollToFullscreenIndex() override { scrollToRememberedTile(false); }

private:
    void wentOnline(int status);
    // The refresh button's spinner stops: what the refresh waited for has come.
    void stopRefreshing();

    QPointer<ZRBarButtonItem> m_refreshButton;
    QPointer<ZRButton> m_nearbySettingsButton;
    WebcamsTravelDataSource *m_dataSource = nullptr;
    QMetaObject::Connection m_reachabilityConnection;
};
