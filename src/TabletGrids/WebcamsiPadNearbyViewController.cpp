/*
 * Shows a tile list that depends on the device's position. Appearing, a returning network, an
 * arriving position and the refresh button lead to renderSegment, which puts up the locating views
 * and hands over to searchNearby. That shows the offline texts, explains why no position can be
 * used, or requests a page. The answer comes back through loadSuccess or loadFailed, which redraw
 * through updateView. A refresh sets its flag before the search and searchNearby clears it at its
 * end, while the button's spinner can run on until the answer.
 */
#include "WebcamsiPadNearbyViewController.h"

#include <QLabel>

#include "CamLists/WebcamsNearbyViewController.h"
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
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "WebcamsGridView.h"

namespace {

using Position = WebcamsNearbyViewController::Position;

Position currentPosition()
{
    // Without a delegate a null string is classified, the same value reloadList stores to forget a
    // position, so callers need no null check of their own.
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    return WebcamsNearbyViewController::positionOf(delegate ? delegate->currentLocation() : QString());
}

} // namespace

WebcamsiPadNearbyViewController::WebcamsiPadNearbyViewController(QObject *parent)
    : WebcamsiPadGridViewController(parent)
{
    m_refreshButton = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("refresh.png")), this,
                                                        [this] { refreshList(); });
    m_refreshButton->setAccessibilityLabel(Bundle::localizedString("AccessibilityRefresh"_tk));
    m_refreshButton->setParent(this);
    navigationItem()->setLeftBarButtonItem(m_refreshButton);
    setNavigationBarTitle(Bundle::localizedString("TitleNearbyTab"_tk));
    m_dataSource = new WebcamsTravelDataSource(this);
    m_dataSource->setDataStorage(WebcamListTypeNearby);
}

WebcamsiPadNearbyViewController::~WebcamsiPadNearbyViewController()
{
    // Ends the callbacks before the members that wentOnline works with are destroyed. If the
    // screen never appeared, the handle is still empty and disconnect merely returns false.
    disconnect(m_reachabilityConnection);
}

ZRButton *WebcamsiPadNearbyViewController::nearbySettingsButton()
{
    // The button is created in loadView, so the view is asked for first; reading the member alone
    // could give null before the screen was ever shown.
    view();
    return m_nearbySettingsButton;
}

WebcamsDataSource *WebcamsiPadNearbyViewController::currentDataSource() const
{
    return m_dataSource;
}

void WebcamsiPadNearbyViewController::loadView()
{
    WebcamsiPadGridViewController::loadView();
    m_nearbySettingsButton = ZRButton::buttonWithTitle(Bundle::localizedString("Settings"_tk), ZRButtonStyleRegular,
                                                       this, [this] { openSettingsApp(); });
    m_nearbySettingsButton->setParent(blankView());
    // Centres a button 120 wide: a blank view 768 wide puts its left edge at (768 - 120) / 2 =
    // 324. The two flexible margins set next keep it centred when the width changes later.
    m_nearbySettingsButton->setGeometry((blankView()->width() - 120) / 2, 280, 120, 31);
    Autoresizing::setAutoresizingMask(m_nearbySettingsButton,
                                      Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin);
    m_nearbySettingsButton->hide();
}

void WebcamsiPadNearbyViewController::viewDidLoad()
{
    searchingLabel()->setText(Bundle::localizedString("LocatingActivity"_tk));
    setEmptyTexts("TitleEmptyNearby"_tk, "TextEmptyNearby"_tk);
    // Stays disabled until searchNearby enables it at its end. reloadList turns a disabled button
    // away, so no refresh can start before the first search has run.
    m_refreshButton->setEnabled(false);
    m_nearbySettingsButton->hide();
    WebcamsiPadGridViewController::viewDidLoad();
    showDataSource(m_dataSource);
}

void WebcamsiPadNearbyViewController::renderSegment(bool onlyWhenEmpty)
{
    hideListViews();
    // With onlyWhenEmpty and 25 tiles in the list the spinner is skipped, and searchNearby goes on
    // to show the tiles without a request. With false, or with an empty list, the locating views
    // stand until updateView replaces them.
    if (!onlyWhenEmpty || m_dataSource->count() == 0) {
        searchingLabel()->show();
        searchingActivity()->show();
        searchingActivity()->startAnimating();
    }
    searchNearby(false);
}

void WebcamsiPadNearbyViewController::searchNearby(bool loadMore)
{
    ZRButton *settingsButton = nearbySettingsButton();
    settingsButton->hide();
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    bool requested = false;
    // A missing delegate counts as online, so the search then goes on without the position checks.
    if (delegate && delegate->isOnline() == 0) {
        // Nothing is being located: the spinner stops behind the blank view.
        setEmptyTexts("TitleOffline"_tk, "TextOffline"_tk);
        showEmptyState();
        // Nothing went out: the tile offers the page again once the network is back.
        if (loadMore)
            m_dataSource->setCurrentlyLoadingMore(false);
    } else {
        // A list with tiles skips this block unless a refresh runs, so coming back to the tab
        // costs no request. Load-more on such a list goes straight to the request further down.
        if (m_dataSource->count() == 0 || isRefreshAction()) {
            // A detection always runs while the position is absent, so its answer will come.
            if (delegate && delegate->currentLocation().isNull())
                delegate->startupLocationDetection();
            // Read once, so that the text, the decision to ask and the loading state all rest on
            // the same value, even if the delegate's position changes in between.
            const Position position = currentPosition();
            TextKey text = "TextEmptyNearby"_tk;
            bool ask = false;
            // Refusal is tested first, so its text and button win even while a position string is
            // held. An absent position is not None and falls to the last branch, which asks.
            if (delegate && delegate->getCurrentLocationDenied()) {
                settingsButton->setVisible(LocationSettings::canOpen());
                text = "TextDeactivatedNearby"_tk;
            } else if (position == Position::None) {
                text = "TextNotFoundNearby"_tk;
            } else {
                ask = true;
            }
            setEmptyTexts("TitleEmptyNearby"_tk, text);
            searchingLabel()->setText(Bundle::localizedString("LocatingActivity"_tk));
            if (ask) {
                WebcamListRequest firstPage = WebcamsNearbyViewController::nearbyRequest();
                // An empty or refreshed list has to start at its beginning, whatever page the
                // request carries; load-more below passes the request on unchanged.
                firstPage.page = 1;
                m_dataSource->loadWebcams(firstPage);
                if (delegate)
                    delegate->setScrollTo(0);
                // Locating while the request runs or the position has still to come; a position
                // that asks nothing (one without accuracy) shows the blank view.
                requested = !m_dataSource->currentURL().isEmpty() || position == Position::Absent;
            }
        }
        if (loadMore) {
            m_dataSource->loadWebcams(WebcamsNearbyViewController::nearbyRequest());
            if (delegate)
                delegate->resetScrollTo();
        } else {
            // True for both shows the loading state, false for both lets updateView choose between
            // tiles and blank view. An absent position with an empty URL still gives true, so the
            // screen keeps saying that it is locating.
            updateView(requested, requested);
        }
    }
    // The flag may go only now, after the test above has used it. The spinner is separate: it
    // stops here if nothing is awaited, otherwise loadSuccess or loadFailed stops it.
    endRefresh();
    if (!requested && !loadMore)
        stopRefreshing();
    m_refreshButton->setEnabled(true);
}

void WebcamsiPadNearbyViewController::updateView(bool requested, bool invokedSearch)
{
    if (requested && invokedSearch) {
        showLoadingState();
        return;
    }
    // The position has still to come: its arrival renders the list again.
    if (m_dataSource->count() == 0 && currentPosition() == Position::Absent)
        return;
    // Reached with tiles whatever the position is, or with an empty list once the position is no
    // longer absent.
    WebcamsiPadGridViewController::updateView(false);
}

void WebcamsiPadNearbyViewController::reloadList()
{
    NavigationController *navigation = navigationController();
    if (!navigation || navigation->visibleViewController() != this)
        return;
    if (!m_refreshButton->isEnabled() || isRefreshAction())
        return;
    // Emptying the list first makes the later count tests see 0, so tiles of the old place cannot
    // pass for the result at the new one.
    m_dataSource->cleanList();
    m_refreshButton->enableActivityView(true);
    beginRefresh();
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate()) {
        // The old position has to go before detection starts; the other way round, a position
        // delivered at once would be wiped.
        delegate->setCurrentLocation(QString());
        delegate->startupLocationDetection();
    }
    renderSegment(false);
}

void WebcamsiPadNearbyViewController::openSettingsApp()
{
    LocationSettings::open();
}

void WebcamsiPadNearbyViewController::updateNearbyCell()
{
    gridView()->showThumbnails();
}

void WebcamsiPadNearbyViewController::processLoadMore(WebcamiPadLoadMoreCell *cell)
{
    loadMoreFrom(m_dataSource, cell, [this] { searchNearby(true); });
}

void WebcamsiPadNearbyViewController::didSelectItemAtIndex(GridView *, int index)
{
    openTile(index, m_dataSource, WebcamsNearbyViewController::nearbyRequest());
}

void WebcamsiPadNearbyViewController::stopRefreshing()
{
    m_refreshButton->enableActivityView(false);
}

void WebcamsiPadNearbyViewController::loadSuccess(const Notification &notice)
{
    // An answer that is not for this list leaves the tiles and the spinner alone.
    if (acceptListAnswer(notice) != m_dataSource)
        return;
    updateView(false, false);
    endRefresh();
    stopRefreshing();
}

void WebcamsiPadNearbyViewController::loadFailed(const QString &url)
{
    // The load-more tile offers the page again.
    m_dataSource->setCurrentlyLoadingMore(false);
    // These texts belong to the blank view. When a further page fails, the tiles already loaded
    // stay and no text is changed.
    if (m_dataSource->count() == 0)
        setListFailedTexts(url);
    updateView(false, false);
    endRefresh();
    stopRefreshing();
}

void WebcamsiPadNearbyViewController::wentOnline(int status)
{
    // Losing the network changes nothing on screen; when it returns, an empty list is asked for
    // again and a filled one is just shown.
    if (status != Reachability::NotReachable)
        renderSegment(true);
}

void WebcamsiPadNearbyViewController::viewWillAppear(bool animated)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate()) {
        delegate->setAllowRotation(true);
        delegate->setTableListView(true);
        if (m_dataSource->count() == 0)
            delegate->startupLocationDetection();
    }
    // Drops an earlier connection first: appearing twice without disappearing would otherwise run
    // wentOnline twice for each change.
    disconnect(m_reachabilityConnection);
    m_reachabilityConnection = connect(&Reachability::shared(), &Reachability::reachabilityChanged, this,
                                       &WebcamsiPadNearbyViewController::wentOnline);
    WebcamsiPadGridViewController::viewWillAppear(animated);
}

void WebcamsiPadNearbyViewController::viewDidAppear(bool animated)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate()) {
        delegate->setAllowRotation(true);
        delegate->logEvent(QStringLiteral("Nearby"));
    }
    WebcamsiPadGridViewController::viewDidAppear(animated);
    renderSegment(true);
}

void WebcamsiPadNearbyViewController::viewWillDisappear(bool animated)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->setTableListView(false);
    WebcamsiPadGridViewController::viewWillDisappear(animated);
    // Network changes go unheard while the screen is away; renderSegment in viewDidAppear makes up
    // for them.
    disconnect(m_reachabilityConnection);
    gridView()->showThumbnails();
}
