/*
 * Keeps three separate lists of random webcams, one for each segment of a control, and shows the
 * one selected. Appearing, switching, refreshing or regaining the network leads through
 * renderSegment to loadRandom, which requests a set only if that list is empty or a refresh runs.
 * Answers are matched to the list that asked, so one can fill a list that is not on screen, and
 * only the current list is redrawn. The refresh flag outlasts loadRandom and ties the button to
 * one request, so every way a refresh can end has to clear the flag and stop the spinner.
 */
#include "WebcamsiPadRandomViewController.h"

#include <QLabel>
#include <QShortcut>

#include "CamLists/WebcamsRandomViewController.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Bundle.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/ZRSegmentedLabel.h"
#include "App/LocationsAppDelegate.h"
#include "Net/Reachability.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "WebcamsGridView.h"

namespace {

// A random list is a new set each time: no page follows, so no load-more tile stands after it.
WebcamsTravelDataSource *makeDataSource(int listType, QObject *parent)
{
    // The parent owns the source as a QObject child, so the screen never deletes its three lists
    // itself.
    auto *dataSource = new WebcamsTravelDataSource(parent);
    dataSource->setDataStorage(listType);
    dataSource->setIgnoreListCount(true);
    return dataSource;
}

} // namespace

WebcamsiPadRandomViewController::WebcamsiPadRandomViewController(QObject *parent)
    : WebcamsiPadGridViewController(parent)
{
    m_refreshButton = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("refresh.png")), this,
                                                        [this] { refreshList(); });
    m_refreshButton->setAccessibilityLabel(Bundle::localizedString("AccessibilityRefresh"_tk));
    m_refreshButton->setParent(this);
    navigationItem()->setLeftBarButtonItem(m_refreshButton);
    m_randomDataSource = makeDataSource(WebcamListTypeRandom, this);
    m_liveDataSource = makeDataSource(WebcamListTypeRandomDirect, this);
    m_videoDataSource = makeDataSource(WebcamListTypeRandomVideo, this);

    m_sectionSegment = new SFSegmentedControl({new ZRSegmentedLabel(Bundle::localizedString("Random"_tk)),
                                               new ZRSegmentedLabel(Bundle::localizedString("Direct"_tk)),
                                               new ZRSegmentedLabel(Bundle::localizedString("Video"_tk))});
    m_sectionSegment->setGeometry(0, 0, 267, 30);
    // The button and the lists are made before this connection, because toggleSegment uses both as
    // soon as the control reports a change.
    connect(m_sectionSegment, &SFSegmentedControl::valueChanged, this, &WebcamsiPadRandomViewController::toggleSegment);
    m_sectionSegment->setSelectedSegmentIndex(m_currentSegment);
    navigationItem()->setTitleView(m_sectionSegment);
    setNavigationBarTitle(Bundle::localizedString("TitleRandomTab"_tk));
}

WebcamsiPadRandomViewController::~WebcamsiPadRandomViewController()
{
    disconnect(m_reachabilityConnection);
}

void WebcamsiPadRandomViewController::viewDidLoad()
{
    searchingLabel()->setText(Bundle::localizedString("LoadingActivity"_tk));
    setEmptyTexts("TitleEmptyRandom"_tk, "TextEmptyRandom"_tk);
    // loadRandom enables it again once it has run without leaving a refresh open; until then
    // reloadList does nothing.
    m_refreshButton->setEnabled(false);
    WebcamsiPadGridViewController::viewDidLoad();
    showDataSource(currentDataSource());

    // The desktop has no accelerometer: F5 stands in for the shake while this screen shows.
    m_shakeShortcut = new QShortcut(QKeySequence(Qt::Key_F5), view(), nullptr, nullptr, Qt::WindowShortcut);
    // The shortcut is a child of the view, so it goes with the view and does not fire while that
    // is hidden. The delegate is looked up at each press instead of being captured.
    connect(m_shakeShortcut, &QShortcut::activated, this, [] {
        if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
            delegate->simulateShake();
    });
}

void WebcamsiPadRandomViewController::setCurrentSegment(int segment)
{
    // Stored before the control is told, so anything that reacts to the selection already finds
    // the new segment.
    m_currentSegment = segment;
    if (m_sectionSegment)
        m_sectionSegment->setSelectedSegmentIndex(segment);
}

WebcamsTravelDataSource *WebcamsiPadRandomViewController::storageForType(int segment) const
{
    switch (segment) {
    case RandomSegmentRandom:
        return m_randomDataSource;
    case RandomSegmentLive:
        return m_liveDataSource;
    case RandomSegmentVideo:
        return m_videoDataSource;
    // A value outside 0 to 2 has no list: countForType then gives 0 and loadRandom returns without
    // touching the view or the button.
    default:
        return nullptr;
    }
}

int WebcamsiPadRandomViewController::countForType(int segment) const
{
    const WebcamsTravelDataSource *dataSource = storageForType(segment);
    return dataSource ? dataSource->count() : 0;
}

WebcamsDataSource *WebcamsiPadRandomViewController::currentDataSource() const
{
    return storageForType(m_currentSegment);
}

QList<WebcamsDataSource *> WebcamsiPadRandomViewController::listDataSources() const
{
    // All three, not just the one on screen, since a request sent before a switch can still be
    // answered afterwards.
    return {m_randomDataSource, m_liveDataSource, m_videoDataSource};
}

void WebcamsiPadRandomViewController::renderSegment(bool onlyIfEmpty)
{
    hideListViews();
    // With 10 tiles and onlyIfEmpty set the loading views are skipped and loadRandom shows the
    // tiles directly; a refresh passes false and gets the spinner despite the tiles.
    if (!onlyIfEmpty || countForType(m_currentSegment) == 0) {
        searchingLabel()->show();
        searchingActivity()->show();
        searchingActivity()->startAnimating();
    }
    loadRandom(m_currentSegment);
}

void WebcamsiPadRandomViewController::loadRandom(int segment)
{
    WebcamsTravelDataSource *dataSource = storageForType(segment);
    if (!dataSource)
        return;
    showDataSource(dataSource);

    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (delegate && delegate->isOnline() == 0) {
        // Nothing is loading: the spinner stops behind the blank view.
        setEmptyTexts("TitleOffline"_tk, "TextOffline"_tk);
        showEmptyState();
        endRefresh();
    } else {
        bool loading = false;
        // The refresh flag is what lets a filled list ask again: with 10 tiles and no refresh this
        // is false, nothing is sent and updateView gets false.
        if (dataSource->count() == 0 || isRefreshAction()) {
            setEmptyTexts("TitleEmptyRandom"_tk, "TextEmptyRandom"_tk);
            dataSource->loadWebcams(WebcamsRandomViewController::requestForSegment(segment));
            // Has to follow loadWebcams, because the URL noted here is that of the request just
            // made. loadFailed later hands its URL to refreshRequestEnded to learn whether the
            // refresh was the one that failed.
            refreshRequestSent(dataSource->currentURL());
            if (delegate)
                delegate->setScrollTo(0);
            // Nothing could be asked: the loading state ends at once.
            loading = !dataSource->currentURL().isEmpty();
        }
        updateView(loading);
    }
    // A refresh runs on until its own request ends; anything else leaves the button idle.
    if (!isRefreshAction())
        stopRefreshing();
    // An ordinary first load leaves the button usable; only a refresh still waiting for its answer
    // locks it against a second one.
    m_refreshButton->setEnabled(!isRefreshAction());
}

void WebcamsiPadRandomViewController::reloadList()
{
    NavigationController *navigation = navigationController();
    if (!navigation || navigation->visibleViewController() != this || isCoveredByPresentedScreen())
        return;
    if (!m_refreshButton->isEnabled() || isRefreshAction())
        return;
    m_refreshButton->enableActivityView(true);
    // Has to come before renderSegment. The list is not emptied here, so without the flag a
    // segment with tiles would merely be shown again and the spinner stopped.
    beginRefresh();
    renderSegment(false);
}

void WebcamsiPadRandomViewController::toggleSegment()
{
    m_currentSegment = m_sectionSegment->selectedSegmentIndex();
    // A refresh belongs to the segment it was asked for.
    if (isRefreshAction()) {
        // Done before renderSegment below: with the flag still set, loadRandom would fetch a new
        // set for the segment switched to, even if it already holds tiles.
        endRefresh();
        stopRefreshing();
    }
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate()) {
        delegate->setRandomSegmentIndex(m_currentSegment);
        delegate->logEvent(WebcamsRandomViewController::segmentEvent(m_currentSegment));
        // In another tab only the choice is recorded; viewDidAppear renders the segment when this
        // screen comes up.
        if (delegate->getCurrentTabIndex() == MainTabIndexRandom) {
            delegate->resetScrollTo();
            renderSegment(true);
        }
    }
    // Also covers the path without rendering, where loadRandom does not run and a button locked by
    // the ended refresh would stay locked.
    m_refreshButton->setEnabled(true);
}

void WebcamsiPadRandomViewController::updateRandomCell()
{
    gridView()->showThumbnails();
}

void WebcamsiPadRandomViewController::didSelectItemAtIndex(GridView *, int index)
{
    openTile(index, currentDataSource(), WebcamsRandomViewController::requestForSegment(m_currentSegment));
}

void WebcamsiPadRandomViewController::loadSuccess(const Notification &notice)
{
    bool endedRefresh = false;
    WebcamsTravelDataSource *owner = acceptListAnswer(notice, &endedRefresh);
    // Handled before the owner is compared, since the button has to stop even if the answer is not
    // for the list on screen.
    if (endedRefresh)
        stopRefreshing();
    if (!owner || owner != currentDataSource())
        return;
    updateView(false);
}

void WebcamsiPadRandomViewController::loadFailed(const QString &url)
{
    // As in loadSuccess, the refresh is settled first; the return below would otherwise leave the
    // button spinning.
    if (refreshRequestEnded(url))
        stopRefreshing();
    if (dataSourceWaitingFor(url) != currentDataSource())
        return;
    // A list that still holds tiles keeps showing them, so the failure texts are set only for the
    // blank view.
    if (countForType(m_currentSegment) == 0)
        setListFailedTexts(url);
    updateView(false);
}

void WebcamsiPadRandomViewController::stopRefreshing()
{
    m_refreshButton->enableActivityView(false);
}

void WebcamsiPadRandomViewController::wentOnline(int status)
{
    if (status != Reachability::NotReachable) {
        // Fetches only for an empty list or a refresh still under way; otherwise the tiles are
        // shown as they are.
        renderSegment(true);
        return;
    }
    // The refresh's request cannot come back now; the button must not spin on.
    if (isRefreshAction()) {
        endRefresh();
        stopRefreshing();
    }
}

void WebcamsiPadRandomViewController::viewWillAppear(bool animated)
{
    // Keeps a single connection if the screen appears again without having disappeared.
    disconnect(m_reachabilityConnection);
    m_reachabilityConnection = connect(&Reachability::shared(), &Reachability::reachabilityChanged, this,
                                       &WebcamsiPadRandomViewController::wentOnline);
    WebcamsiPadGridViewController::viewWillAppear(animated);
}

void WebcamsiPadRandomViewController::viewDidAppear(bool animated)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate()) {
        delegate->setAllowRotation(true);
        delegate->setTableListView(true);
        delegate->logEvent(WebcamsRandomViewController::segmentEvent(m_currentSegment));
    }
    WebcamsiPadGridViewController::viewDidAppear(animated);
    // Returning to the tab shows the set already there; a new one is fetched only if the list is
    // empty or a refresh is running.
    renderSegment(true);
}

void WebcamsiPadRandomViewController::viewWillDisappear(bool animated)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->setTableListView(false);
    WebcamsiPadGridViewController::viewWillDisappear(animated);
    disconnect(m_reachabilityConnection);
}
