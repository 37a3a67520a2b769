/*
 * Lists the webcams around the device's position, which has to be found before the list can be
 * requested. renderSegment puts up the searching views and calls searchNearby, which checks
 * network, permission and position in turn and then either sends a request or picks the text that
 * explains the empty screen. The position is a string held by the app delegate, and positionOf
 * turns it into one of four states. loadSuccess and loadFailed finish the round: they redraw, end
 * the refresh and stop the activity in the refresh button.
 */
#include "WebcamsNearbyViewController.h"

#include <QLabel>

#include "DataModel/WebcamListRequest.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Bundle.h"
#include "Interface/EGOGradientView.h"
#include "Interface/ZRButton.h"
#include "Location/LocationSettings.h"
#include "App/LocationsAppDelegate.h"
#include "Net/Reachability.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Autoresizing.h"
#include "UI/ImageView.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "WebcamsTableView.h"

namespace {

using Position = WebcamsNearbyViewController::Position;

QString currentPosition()
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    // Without a delegate the result is a null string, which positionOf reads as Absent, the same
    // as a position not yet found.
    return delegate ? delegate->currentLocation() : QString();
}

} // namespace

WebcamsNearbyViewController::WebcamsNearbyViewController(QObject *parent)
    : WebcamsTableViewController(parent)
{
    m_refreshButton = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("refresh.png")), this,
                                                        [this] { refreshList(); });
    m_refreshButton->setAccessibilityLabel(Bundle::localizedString("AccessibilityRefresh"_tk));
    // Gives the button an owner, so it is deleted with the controller.
    m_refreshButton->setParent(this);
    navigationItem()->setRightBarButtonItem(m_refreshButton);
    installListMenuButton();
    setNavigationBarTitle(Bundle::localizedString("TitleNearbyTab"_tk));
    m_dataStorage = new WebcamsTravelDataSource(this);
    m_dataStorage->setDataStorage(WebcamListTypeNearby);
}

WebcamsNearbyViewController::~WebcamsNearbyViewController()
{
    disconnect(m_reachabilityConnection);
}

WebcamsNearbyViewController::Position WebcamsNearbyViewController::positionOf(const QString &text)
{
    // Null must be tested before empty, since a null QString is empty as well. A null string gives
    // Absent, "" gives WithoutAccuracy, a single word without a space gives None, and two parts
    // such as "46.9 7.4" give Known. The parts themselves are not checked.
    if (text.isNull())
        return Position::Absent;
    if (text.isEmpty())
        return Position::WithoutAccuracy;
    return text.split(QLatin1Char(' ')).size() == 1 ? Position::None : Position::Known;
}

WebcamListRequest WebcamsNearbyViewController::nearbyRequest()
{
    // Carries the type but names no page; searchNearby adds page 1 for a first load, and load-more
    // requests go out as they are.
    WebcamListRequest request;
    request.type = WebcamListTypeNearby;
    return request;
}

ZRButton *WebcamsNearbyViewController::nearbySettingsButton()
{
    // The button is made in loadView, so the view has to exist before the pointer is returned.
    view();
    return m_nearbySettingsButton;
}

WebcamsDataSource *WebcamsNearbyViewController::dataStorage() const
{
    return m_dataStorage;
}

WebcamsDataSource *WebcamsNearbyViewController::currentDataSource() const
{
    return m_dataStorage;
}

void WebcamsNearbyViewController::loadView()
{
    // The base has to run first, because the button is placed in the blank view made there.
    WebcamsTableViewController::loadView();
    m_nearbySettingsButton = ZRButton::buttonWithTitle(Bundle::localizedString("Settings"_tk), ZRButtonStyleRegular,
                                                       this, [this] { openSettingsApp(); });
    m_nearbySettingsButton->setParent(blankView());
    // Centred in the blank view: (320 - 120) / 2 puts it at 100. Its top at 280 leaves 12 below
    // the empty text, which ends at 148 + 120 = 268.
    m_nearbySettingsButton->setGeometry((blankView()->width() - 120) / 2, 280, 120, 31);
    Autoresizing::setAutoresizingMask(m_nearbySettingsButton,
                                      Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin);
    m_nearbySettingsButton->hide();
}

void WebcamsNearbyViewController::viewDidLoad()
{
    WebcamsTableView *table = tableView();
    table->setSeparatorStyle(TableView::SeparatorStyleSingleLine);
    // Shows above the first row while the table is pulled down.
    const int height = table->height();
    auto *stripes = new ImageView(Bundle::imageNamed(QStringLiteral("bg_stripes.png")), table->contentView());
    stripes->setGeometry(0, -height, 320, height);
    showDataSource(m_dataStorage);
    searchingLabel()->setText(Bundle::localizedString("LocatingActivity"_tk));
    setEmptyTexts("TitleEmptyNearby"_tk, "TextEmptyNearby"_tk);
    // Stays disabled until the first searchNearby has run, and reloadList refuses to work while it
    // is.
    m_refreshButton->setEnabled(false);
    m_nearbySettingsButton->hide();
    WebcamsTableViewController::viewDidLoad();
}

void WebcamsNearbyViewController::renderSegment(bool onlyIfEmpty)
{
    hideListViews();
    // The flag affects just the searching views: a filled list gets no spinner on a mere return to
    // the screen. Whether a request is sent is decided in searchNearby.
    if (!onlyIfEmpty || m_dataStorage->count() == 0) {
        searchingLabel()->show();
        searchingActivity()->show();
        searchingActivity()->startAnimating();
    }
    searchNearby(false);
}

void WebcamsNearbyViewController::searchNearby(bool loadMore)
{
    ZRButton *settingsButton = nearbySettingsButton();
    // Hidden at the start of each search, so it reappears only if permission turns out to be
    // denied this time.
    settingsButton->hide();
    WebcamsTableView *table = tableView();
    if (const IndexPath selected = table->indexPathForSelectedRow(); selected.isValid())
        table->deselectRowAtIndexPath(selected, false);

    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    bool waiting = false;
    if (delegate && delegate->isOnline() == 0) {
        // Nothing is being located: the spinner stops behind the blank view.
        setEmptyTexts("TitleOffline"_tk, "TextOffline"_tk);
        // The empty state is used with the offline texts because showOfflineState would leave the
        // spinner running.
        showEmptyState();
        // Nothing went out: the row offers the page again once the network is back.
        if (loadMore)
            m_dataStorage->setCurrentlyLoadingMore(false);
    } else {
        bool request = false;
        // A filled list skips position and request altogether and is simply shown again.
        if (m_dataStorage->count() == 0 || isRefreshAction()) {
            // A detection always runs while the position is absent, so its answer will come.
            if (delegate && delegate->currentLocation().isNull())
                delegate->startupLocationDetection();
            // Read after the detection was started, so the decision below uses the position as it
            // stands now.
            const Position position = positionOf(currentPosition());
            TextKey text = "TextEmptyNearby"_tk;
            // Denied permission comes first: it explains the missing position better than the
            // other texts, and the user can change it. The button appears just where the settings
            // can be opened.
            if (delegate && delegate->getCurrentLocationDenied()) {
                settingsButton->setVisible(LocationSettings::canOpen());
                text = "TextDeactivatedNearby"_tk;
            } else if (position == Position::None) {
                text = "TextNotFoundNearby"_tk;
            } else {
                // Covers Known, Absent and WithoutAccuracy alike. Whether a request really went
                // out is seen afterwards from the source's address.
                request = true;
            }
            setEmptyTexts("TitleEmptyNearby"_tk, text);
            searchingLabel()->setText(Bundle::localizedString("LocatingActivity"_tk));
            if (request) {
                WebcamListRequest firstPage = nearbyRequest();
                firstPage.page = 1;
                m_dataStorage->loadWebcams(firstPage);
                if (delegate)
                    delegate->setScrollTo(0);
                // Locating while the request runs or the position has still to come; a position
                // that asks nothing (one without accuracy) shows the blank view.
                waiting = !m_dataStorage->currentURL().isEmpty() || position == Position::Absent;
            }
        }
        if (loadMore) {
            // Asks for further rows without updateView, so the list stays in view until the answer
            // arrives.
            m_dataStorage->loadWebcams(nearbyRequest());
            if (delegate)
                delegate->resetScrollTo();
        } else {
            // Passing waiting twice picks one of two paths in updateView: true shows the loading
            // state, false shows the rows or the blank view.
            updateView(waiting, waiting);
        }
    }
    // The refresh flag has done its work once the request is decided, so it ends here rather than
    // with the answer. The button's activity shows the longer wait.
    endRefresh();
    // With nothing to wait for, no answer will stop the activity in the button, so it stops here.
    if (!waiting && !loadMore)
        stopRefreshing();
    m_refreshButton->setEnabled(true);
}

void WebcamsNearbyViewController::updateView(bool loading, bool invoked)
{
    // The caller has just started a search, so the loading state is shown without looking at the
    // rows.
    if (invoked) {
        showLoadingState();
        return;
    }
    // The position has still to come: its arrival renders the list again.
    if (m_dataStorage->count() == 0 && positionOf(currentPosition()) == Position::Absent)
        return;
    WebcamsTableViewController::updateView(loading);
}

void WebcamsNearbyViewController::reloadList()
{
    NavigationController *navigation = navigationController();
    if (!navigation || navigation->visibleViewController() != this)
        return;
    // A second refresh is refused while one runs, and so is one before the first search has
    // enabled the button.
    if (!m_refreshButton->isEnabled() || isRefreshAction())
        return;
    // With the rows gone, searchNearby finds an empty source and goes through position and first
    // page again.
    m_dataStorage->cleanList();
    m_refreshButton->enableActivityView(true);
    beginRefresh();
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate()) {
        // The null string sets the position back to Absent, so the new list is not requested for
        // the old place.
        delegate->setCurrentLocation(QString());
        delegate->startupLocationDetection();
    }
    renderSegment(false);
}

void WebcamsNearbyViewController::openSettingsApp()
{
    LocationSettings::open();
}

void WebcamsNearbyViewController::automaticallyLoadMore()
{
    loadMoreAtTheEnd(m_dataStorage, [this] { searchNearby(true); });
}

void WebcamsNearbyViewController::updateNearbyCell()
{
    tableView()->showThumbnails();
}

void WebcamsNearbyViewController::stopRefreshing()
{
    m_refreshButton->enableActivityView(false);
}

void WebcamsNearbyViewController::loadSuccess(const Notification &notice)
{
    // A null result, for another screen's answer, cannot equal m_dataStorage, which the
    // constructor always sets, so no extra null check is needed.
    if (acceptListAnswer(notice) != m_dataStorage)
        return;
    // The rows are already in the source, since acceptListAnswer filled it. An answer without rows
    // leads to the blank view, unless the position is absent.
    updateView(false, false);
    updateLandscapePager();
    endRefresh();
    stopRefreshing();
}

void WebcamsNearbyViewController::loadFailed(const QString &url)
{
    // The load-more row offers the page again.
    m_dataStorage->setCurrentlyLoadingMore(false);
    // Rows already loaded stay in view after a failure; the failure texts serve a list that has
    // none.
    if (m_dataStorage->count() == 0)
        setListFailedTexts(url);
    updateView(false, false);
    endRefresh();
    stopRefreshing();
}

void WebcamsNearbyViewController::wentOnline(int status)
{
    // Losing the network changes nothing on screen. When it returns, an empty list is searched
    // again and a filled one is shown without a request.
    if (status != Reachability::NotReachable)
        renderSegment(true);
}

void WebcamsNearbyViewController::viewWillAppear(bool animated)
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (delegate) {
        delegate->setAllowRotation(true);
        delegate->setTableListView(true);
        // Starts locating before the screen is visible, to shorten the wait; a list that has rows
        // needs no new position.
        if (m_dataStorage->count() == 0)
            delegate->startupLocationDetection();
    }
    // Dropping the old connection first keeps network changes from arriving twice when the view
    // appears again.
    disconnect(m_reachabilityConnection);
    m_reachabilityConnection = connect(&Reachability::shared(), &Reachability::reachabilityChanged, this,
                                       [this](int status) { wentOnline(status); });
    WebcamsTableViewController::viewWillAppear(animated);
}

void WebcamsNearbyViewController::viewDidAppear(bool animated)
{
    WebcamsTableViewController::viewDidAppear(animated);
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate)
        return;
    delegate->setAllowRotation(true);
    if (delegate->getCurrentTabIndex() != MainTabIndexNearby)
        return;
    // The skip holds for one appearance, as the flag is cleared right after.
    if (!skipLogEvent())
        delegate->logEvent(QStringLiteral("Nearby"));
    setSkipLogEvent(false);
    // Passes true, so rows kept from an earlier visit return without the spinner.
    renderSegment(true);
}

void WebcamsNearbyViewController::viewWillDisappear(bool animated)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->setTableListView(false);
    WebcamsTableViewController::viewWillDisappear(animated);
    // A hidden screen does not follow the network; the next viewDidAppear renders it again if this
    // tab is in front.
    disconnect(m_reachabilityConnection);
    rememberRowOnLeaving();
}

bool WebcamsNearbyViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return orientation == InterfaceOrientation::Portrait;
}

void WebcamsNearbyViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    // The load-more row does nothing: further pages load when a scroll ends at it.
    openWebcamRow(table, indexPath, m_dataStorage, nearbyRequest());
}

void WebcamsNearbyViewController::scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate)
{
    // Checked at the end of the drag and again after the slowdown, as the list can stop at the
    // load-more row in either way.
    automaticallyLoadMore();
    WebcamsTableViewController::scrollViewDidEndDragging(scrollView, willDecelerate);
}

void WebcamsNearbyViewController::scrollViewDidEndDecelerating(ScrollView *scrollView)
{
    automaticallyLoadMore();
    WebcamsTableViewController::scrollViewDidEndDecelerating(scrollView);
}
