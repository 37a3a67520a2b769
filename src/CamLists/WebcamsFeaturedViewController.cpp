/*
 * Drives one table from three directory data sources, chosen by the segment index in
 * m_currentSegment. Appearing, waking up, coming online, switching segment and tapping the
 * selected segment lead through renderSegment to loadNew, which puts the segment's source into the
 * table and sends a request when that source is empty or a refresh is running. The end of a scroll
 * enters loadNew with loadMore set. Answers arrive later as notices: loadSuccess and loadFailed
 * match them to a source by address and redraw when that source is the one on screen.
 */
#include "WebcamsFeaturedViewController.h"

#include <QLabel>

#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Bundle.h"
#include "Foundation/NotificationCenter.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/ZRSegmentedLabel.h"
#include "App/LocationsAppDelegate.h"
#include "Net/Reachability.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/ImageView.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "WebcamCell.h"
#include "WebcamsTableView.h"

namespace {

// The parent owns the data source, so the controller needs no delete for the three it makes here.
WebcamsTravelDataSource *makeDataSource(int listType, QObject *parent)
{
    auto *dataSource = new WebcamsTravelDataSource(parent);
    dataSource->setDataStorage(listType);
    return dataSource;
}

} // namespace

WebcamsFeaturedViewController::WebcamsFeaturedViewController(QObject *parent)
    : WebcamsTableViewController(parent)
{
    setTitle(Bundle::localizedString("TitleHighlightsTab"_tk));
    m_dataStorageNew = makeDataSource(WebcamListTypeNew, this);
    m_dataStorageRecent = makeDataSource(WebcamListTypeRecent, this);
    m_dataStoragePopular = makeDataSource(WebcamListTypePopular, this);
    installListMenuButton();

    m_sectionSegment = new SFSegmentedControl({new ZRSegmentedLabel(Bundle::localizedString("New"_tk)),
                                               new ZRSegmentedLabel(Bundle::localizedString("Recent"_tk)),
                                               new ZRSegmentedLabel(Bundle::localizedString("Popular"_tk))});
    m_sectionSegment->setGeometry(0, 0, 267, 30);
    // Both signals are needed: touchUpInside alone reports a tap on the segment that is already
    // selected, while valueChanged reports a switch. reloadList and toggleSegment tell the two
    // apart through m_segmentChanged.
    connect(m_sectionSegment, &SFSegmentedControl::touchUpInside, this, &WebcamsFeaturedViewController::reloadList);
    connect(m_sectionSegment, &SFSegmentedControl::valueChanged, this, &WebcamsFeaturedViewController::toggleSegment);
    m_sectionSegment->setSelectedSegmentIndex(m_currentSegment);
    navigationItem()->setTitleView(m_sectionSegment);
}

WebcamsFeaturedViewController::~WebcamsFeaturedViewController()
{
    // The connection starts at the shared Reachability object, which is not owned by this screen.
    disconnect(m_reachabilityConnection);
}

void WebcamsFeaturedViewController::viewDidLoad()
{
    WebcamsTableView *table = tableView();
    table->setSeparatorStyle(TableView::SeparatorStyleSingleLine);
    showDataSource(m_dataStorageNew);
    // Shows above the first row while the table is pulled down.
    const int height = table->height();
    auto *stripes = new ImageView(Bundle::imageNamed(QStringLiteral("bg_stripes.png")), table->contentView());
    // The negative top puts the image directly above the content: with a table 416 high it covers
    // -416 to 0, where the first row begins.
    stripes->setGeometry(0, -height, 320, height);
    searchingLabel()->setText(Bundle::localizedString("LoadingActivity"_tk));
    setEmptyTexts("TitleEmptyHighlights"_tk, "TextEmptyHighlights"_tk);
    WebcamsTableViewController::viewDidLoad();
}

void WebcamsFeaturedViewController::setCurrentSegment(int segment)
{
    // Loads nothing by itself. The value is not checked: outside 0 to 2 storageForType gives null,
    // and loadNew then returns before touching the table.
    m_currentSegment = segment;
    if (m_sectionSegment)
        m_sectionSegment->setSelectedSegmentIndex(segment);
}

WebcamsTravelDataSource *WebcamsFeaturedViewController::storageForType(int segment) const
{
    switch (segment) {
    case FeaturedSegmentNew:
        return m_dataStorageNew;
    case FeaturedSegmentRecent:
        return m_dataStorageRecent;
    case FeaturedSegmentPopular:
        return m_dataStoragePopular;
    default:
        return nullptr;
    }
}

int WebcamsFeaturedViewController::countForType(int segment) const
{
    const WebcamsTravelDataSource *dataSource = storageForType(segment);
    // An unknown segment counts as empty, because storageForType gives null for it.
    return dataSource ? dataSource->count() : 0;
}

WebcamsDataSource *WebcamsFeaturedViewController::currentDataSource() const
{
    return storageForType(m_currentSegment);
}

QList<WebcamsDataSource *> WebcamsFeaturedViewController::listDataSources() const
{
    return {m_dataStorageNew, m_dataStorageRecent, m_dataStoragePopular};
}

QString WebcamsFeaturedViewController::segmentEvent(int segment)
{
    switch (segment) {
    case FeaturedSegmentNew:
        return QStringLiteral("FeaturedNew");
    case FeaturedSegmentRecent:
        return QStringLiteral("FeaturedRecent");
    // Any value other than new or recent is logged as popular, whereas storageForType gives null
    // for an unknown segment.
    default:
        return QStringLiteral("FeaturedPopular");
    }
}

WebcamListRequest WebcamsFeaturedViewController::requestForSegment(int segment)
{
    WebcamListRequest request;
    // Relies on the list types being consecutive in the order of the segments: segment 2 becomes
    // WebcamListTypeNew + 2, which has to equal WebcamListTypePopular, the type the constructor
    // gave that segment's source.
    request.type = segment + WebcamListTypeNew;
    return request;
}

void WebcamsFeaturedViewController::renderSegment()
{
    // Hides the previous list and blank view first; loadNew then brings up the one view that fits
    // the new state.
    hideListViews();
    loadNew(false, m_currentSegment);
}

void WebcamsFeaturedViewController::loadNew(bool loadMore, int segment)
{
    WebcamsTravelDataSource *dataSource = storageForType(segment);
    if (!dataSource)
        return;
    WebcamsTableView *table = tableView();
    // Deselects before the source is exchanged, since the index path refers to the rows of the
    // list shown until now.
    if (const IndexPath selected = table->indexPathForSelectedRow(); selected.isValid())
        table->deselectRowAtIndexPath(selected, false);
    showDataSource(dataSource);

    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    // Without a delegate the network state is unknown and the code goes on as if online.
    if (delegate && delegate->isOnline() == 0) {
        showOfflineState();
        // A refresh left running here would make reloadList ignore further taps, as no answer is
        // coming to end it.
        endRefresh();
        // Nothing went out: the row offers the page again once the network is back.
        if (loadMore)
            dataSource->setCurrentlyLoadingMore(false);
        return;
    }
    bool loading = false;
    // A filled list without a refresh sends nothing, so returning to a segment just shows the rows
    // it kept.
    if (dataSource->count() == 0 || isRefreshAction()) {
        setEmptyTexts("TitleEmptyHighlights"_tk, "TextEmptyHighlights"_tk);
        showLoadingState();
        WebcamListRequest request = requestForSegment(segment);
        // A refresh names page 1 explicitly because the source may already hold several pages;
        // otherwise the request keeps its default page.
        if (isRefreshAction())
            request.page = 1;
        dataSource->loadWebcams(request);
        // Has to follow loadWebcams, so that the address is the one this request waits for. An
        // empty address ends the refresh at once.
        refreshRequestSent(dataSource->currentURL());
        if (delegate)
            delegate->setScrollTo(0);
        loading = true;
    }
    if (loadMore) {
        // The request names no page, which leaves the choice of the next one to the data source.
        // The view is not updated here: the rows stay as they are until loadSuccess or loadFailed
        // redraws them.
        dataSource->loadWebcams(requestForSegment(segment));
        if (delegate)
            delegate->resetScrollTo();
    } else {
        updateView(loading);
    }
}

void WebcamsFeaturedViewController::reloadList()
{
    // A tap that switches segments raises valueChanged and then the touch-up. Going from New to
    // Recent, toggleSegment sets the flag and loads Recent; the touch-up clears the flag and stops
    // here. A second tap on Recent finds it false and reloads.
    if (m_segmentChanged) {
        m_segmentChanged = false;
        return;
    }
    NavigationController *navigation = navigationController();
    if (!navigation || navigation->visibleViewController() != this)
        return;
    if (isRefreshAction())
        return;
    // Must come before renderSegment: loadNew reads the refresh state to decide whether a list
    // that already has rows is requested again.
    beginRefresh();
    renderSegment();
}

void WebcamsFeaturedViewController::toggleSegment()
{
    m_currentSegment = m_sectionSegment->selectedSegmentIndex();
    m_segmentChanged = true;
    // The refresh belonged to the segment being left. If it stayed on, loadNew would request the
    // new segment again even when it has rows.
    endRefresh();
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate)
        return;
    delegate->setFeaturedSegmentIndex(m_currentSegment);
    delegate->logEvent(segmentEvent(m_currentSegment));
    // With another tab in front nothing is rendered now; viewDidAppear does it when this tab is
    // shown.
    if (delegate->getCurrentTabIndex() == MainTabIndexFeatured) {
        delegate->resetScrollTo();
        renderSegment();
    }
}

void WebcamsFeaturedViewController::automaticallyLoadMore()
{
    loadMoreAtTheEnd(currentDataSource(), [this] { loadNew(true, m_currentSegment); });
}

void WebcamsFeaturedViewController::updateFeaturedCell()
{
    tableView()->showThumbnails();
}

void WebcamsFeaturedViewController::loadSuccess(const Notification &notice)
{
    // acceptListAnswer runs first for its effect: it stores the answer in whichever segment waits
    // for it, even one not on screen. The second test covers null on both sides, which would
    // otherwise compare as equal.
    if (acceptListAnswer(notice) != currentDataSource() || !currentDataSource())
        return;
    updateView(false);
    updateLandscapePager();
}

void WebcamsFeaturedViewController::loadFailed(const QString &url)
{
    bool current = false;
    // Goes through all three sources instead of stopping at the first match, so each one waiting
    // for this address can offer its load-more row again.
    for (WebcamsDataSource *dataSource : listDataSources()) {
        auto *directory = qobject_cast<WebcamsTravelDataSource *>(dataSource);
        if (!directory || !directory->compareCurrentURL(url))
            continue;
        // The load-more row offers the page again.
        directory->setCurrentlyLoadingMore(false);
        current = current || directory == currentDataSource();
    }
    // Comes before the early return, so a refresh waiting for this address ends whichever segment
    // is on screen.
    refreshRequestEnded(url);
    if (!current)
        return;
    // The failure texts are needed just for a list without rows; a filled list keeps its rows in
    // view.
    if (currentDataSource()->count() == 0)
        setListFailedTexts(url);
    updateView(false);
}

void WebcamsFeaturedViewController::refreshAfterWakeUp()
{
    // A segment that has rows is shown again without a request; an empty one gets another try.
    renderSegment();
}

void WebcamsFeaturedViewController::wentOnline(int status)
{
    if (status == Reachability::NotReachable) {
        // Going offline leaves the list as it is but gives up a running refresh, so that a later
        // tap can start a new one.
        endRefresh();
        return;
    }
    renderSegment();
}

void WebcamsFeaturedViewController::viewWillAppear(bool animated)
{
    // Dropping the old connection first keeps a single one, even if the view appears twice without
    // disappearing in between.
    disconnect(m_reachabilityConnection);
    m_reachabilityConnection = connect(&Reachability::shared(), &Reachability::reachabilityChanged, this,
                                       &WebcamsFeaturedViewController::wentOnline);
    WebcamsTableViewController::viewWillAppear(animated);
}

void WebcamsFeaturedViewController::viewDidAppear(bool animated)
{
    WebcamsTableViewController::viewDidAppear(animated);
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate)
        return;
    delegate->setAllowRotation(true);
    delegate->setTableListView(true);
    if (delegate->getCurrentTabIndex() != MainTabIndexFeatured)
        return;
    // The skip flag is good for one appearance: it is cleared below whether or not the event was
    // logged.
    if (!skipLogEvent())
        delegate->logEvent(segmentEvent(m_currentSegment));
    setSkipLogEvent(false);
    renderSegment();
}

void WebcamsFeaturedViewController::viewWillDisappear(bool animated)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->setTableListView(false);
    WebcamsTableViewController::viewWillDisappear(animated);
    // While hidden the screen ignores network changes; viewDidAppear renders it anew anyway.
    disconnect(m_reachabilityConnection);
    rememberRowOnLeaving();
}

bool WebcamsFeaturedViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return orientation == InterfaceOrientation::Portrait;
}

void WebcamsFeaturedViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    // The load-more row does nothing: further pages load when a scroll ends at it.
    openWebcamRow(table, indexPath, storageForType(m_currentSegment), requestForSegment(m_currentSegment));
}

void WebcamsFeaturedViewController::scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate)
{
    // A drag released at speed ends here and again in scrollViewDidEndDecelerating. Both check for
    // the load-more row, because the list may come to rest there in either case.
    automaticallyLoadMore();
    WebcamsTableViewController::scrollViewDidEndDragging(scrollView, willDecelerate);
}

void WebcamsFeaturedViewController::scrollViewDidEndDecelerating(ScrollView *scrollView)
{
    automaticallyLoadMore();
    WebcamsTableViewController::scrollViewDidEndDecelerating(scrollView);
}
