/*
 * Holds one data source for each of the three segments and swaps them in a single grid;
 * m_currentSegment decides which one is current. Appearing, a segment change, a reload tap, a
 * wake-up and a returning network all go through renderSegment to loadNew, which either draws the
 * tiles already held or sends a request. Answers come back through loadSuccess and loadFailed,
 * which settle the list they belong to but redraw only for the current one. A reload is
 * beginRefresh followed by that same path, so the refresh state has to be set before renderSegment
 * runs.
 */
#include "WebcamsiPadFeaturedViewController.h"

#include <QLabel>

#include "CamLists/WebcamsFeaturedViewController.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Bundle.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/ZRSegmentedLabel.h"
#include "App/LocationsAppDelegate.h"
#include "Net/Reachability.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "WebcamsGridView.h"

namespace {

WebcamsTravelDataSource *makeDataSource(int listType, QObject *parent)
{
    auto *dataSource = new WebcamsTravelDataSource(parent);
    dataSource->setDataStorage(listType);
    return dataSource;
}

} // namespace

WebcamsiPadFeaturedViewController::WebcamsiPadFeaturedViewController(QObject *parent)
    : WebcamsiPadGridViewController(parent)
{
    setTitle(Bundle::localizedString("TitleHighlightsTab"_tk));
    m_dataStorageNew = makeDataSource(WebcamListTypeNew, this);
    m_dataStorageRecent = makeDataSource(WebcamListTypeRecent, this);
    m_dataStoragePopular = makeDataSource(WebcamListTypePopular, this);

    m_sectionSegment = new SFSegmentedControl({new ZRSegmentedLabel(Bundle::localizedString("New"_tk)),
                                               new ZRSegmentedLabel(Bundle::localizedString("Recent"_tk)),
                                               new ZRSegmentedLabel(Bundle::localizedString("Popular"_tk))});
    m_sectionSegment->setGeometry(0, 0, 267, 30);
    // A touch-up can come with a segment change or without one; reloadList tells the two apart by
    // the flag that toggleSegment sets.
    connect(m_sectionSegment, &SFSegmentedControl::touchUpInside, this, &WebcamsiPadFeaturedViewController::reloadList);
    connect(m_sectionSegment, &SFSegmentedControl::valueChanged, this, &WebcamsiPadFeaturedViewController::toggleSegment);
    m_sectionSegment->setSelectedSegmentIndex(m_currentSegment);
    navigationItem()->setTitleView(m_sectionSegment);
}

WebcamsiPadFeaturedViewController::~WebcamsiPadFeaturedViewController()
{
    disconnect(m_reachabilityConnection);
}

void WebcamsiPadFeaturedViewController::viewDidLoad()
{
    searchingLabel()->setText(Bundle::localizedString("LoadingActivity"_tk));
    setEmptyTexts("TitleEmptyHighlights"_tk, "TextEmptyHighlights"_tk);
    WebcamsiPadGridViewController::viewDidLoad();
    // Gives the grid the starting segment's tiles. No request goes out here; viewDidAppear starts
    // that through renderSegment.
    showDataSource(currentDataSource());
}

void WebcamsiPadFeaturedViewController::setCurrentSegment(int segment)
{
    m_currentSegment = segment;
    if (m_sectionSegment)
        m_sectionSegment->setSelectedSegmentIndex(segment);
}

WebcamsTravelDataSource *WebcamsiPadFeaturedViewController::storageForType(int segment) const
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

// A segment value without a data source counts as 0, so callers need no null check.
int WebcamsiPadFeaturedViewController::countForType(int segment) const
{
    const WebcamsTravelDataSource *dataSource = storageForType(segment);
    return dataSource ? dataSource->count() : 0;
}

WebcamsDataSource *WebcamsiPadFeaturedViewController::currentDataSource() const
{
    return storageForType(m_currentSegment);
}

QList<WebcamsDataSource *> WebcamsiPadFeaturedViewController::listDataSources() const
{
    return {m_dataStorageNew, m_dataStorageRecent, m_dataStoragePopular};
}

void WebcamsiPadFeaturedViewController::renderSegment()
{
    hideListViews();
    loadNew(false, m_currentSegment);
}

// Online and outside a refresh there are three outcomes. With 25 webcams held and loadMore false,
// nothing is requested and the tiles are redrawn. With 0 held, the first request goes out and the
// loading state stays until an answer. With 25 held and loadMore true, the next page is requested
// and the grid is left as it is until the answer.
void WebcamsiPadFeaturedViewController::loadNew(bool loadMore, int segment)
{
    WebcamsTravelDataSource *dataSource = storageForType(segment);
    if (!dataSource)
        return;
    WebcamsGridView *grid = gridView();
    // The selected index refers to the tiles shown so far, so it is cleared before the grid may
    // get another list.
    if (const int selected = grid->indexOfSelectedItem(); selected != GridView::NotFound)
        grid->deselectItemAtIndex(selected, false);
    // Comes before the network check, so the grid has this segment's tiles even when the method
    // returns offline.
    showDataSource(dataSource);

    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (delegate && delegate->isOnline() == 0) {
        showOfflineState();
        endRefresh();
        // Nothing went out: the tile offers the page again once the network is back.
        if (loadMore)
            dataSource->setCurrentlyLoadingMore(false);
        return;
    }
    bool loading = false;
    if (dataSource->count() == 0 || isRefreshAction()) {
        setEmptyTexts("TitleEmptyHighlights"_tk, "TextEmptyHighlights"_tk);
        showLoadingState();
        WebcamListRequest request = WebcamsFeaturedViewController::requestForSegment(segment);
        // The load-more branch sends the same requestForSegment, so a refresh has to set the page
        // back to 1 itself.
        if (isRefreshAction())
            request.page = 1;
        dataSource->loadWebcams(request);
        // The URL ties the refresh to its request: loadFailed passes the failing URL to
        // refreshRequestEnded.
        refreshRequestSent(dataSource->currentURL());
        // Remembering index 0 makes the render after the answer go back to the top, through
        // scrollToRememberedTile.
        if (delegate)
            delegate->setScrollTo(0);
        // Nothing could be asked: the loading state ends at once.
        loading = !dataSource->currentURL().isEmpty();
    }
    if (loadMore) {
        dataSource->loadWebcams(WebcamsFeaturedViewController::requestForSegment(segment));
        // Forgets any remembered index, so that the render after the new page leaves the grid
        // where the user has scrolled to.
        if (delegate)
            delegate->resetScrollTo();
    } else {
        updateView(loading);
    }
}

void WebcamsiPadFeaturedViewController::reloadList()
{
    // Relies on valueChanged arriving before the touch-up. Tapping Recent while New is selected
    // runs toggleSegment, which sets the flag and loads; this call then only clears it. A second
    // tap on Recent finds the flag false and refreshes.
    if (m_segmentChanged) {
        m_segmentChanged = false;
        return;
    }
    NavigationController *navigation = navigationController();
    // A tap during a running refresh, or while another screen is on top, starts nothing.
    if (!navigation || navigation->visibleViewController() != this || isRefreshAction())
        return;
    beginRefresh();
    renderSegment();
}

void WebcamsiPadFeaturedViewController::toggleSegment()
{
    m_currentSegment = m_sectionSegment->selectedSegmentIndex();
    m_segmentChanged = true;
    // A running refresh belongs to the segment just left. If it went on, loadNew would request the
    // new segment again even with tiles held.
    endRefresh();
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate)
        return;
    delegate->setFeaturedSegmentIndex(m_currentSegment);
    delegate->logEvent(WebcamsFeaturedViewController::segmentEvent(m_currentSegment));
    // With another tab in front only the index is stored; viewDidAppear renders the segment later.
    if (delegate->getCurrentTabIndex() == MainTabIndexFeatured) {
        // The remembered index counts tiles of the list just left and means nothing in the new
        // one.
        delegate->resetScrollTo();
        renderSegment();
    }
}

void WebcamsiPadFeaturedViewController::processLoadMore(WebcamiPadLoadMoreCell *cell)
{
    // loadMoreFrom runs the lambda before it returns, so m_currentSegment still belongs to the
    // data source passed beside it.
    loadMoreFrom(currentDataSource(), cell, [this] { loadNew(true, m_currentSegment); });
}

void WebcamsiPadFeaturedViewController::updateFeaturedCell()
{
    gridView()->showThumbnails();
}

void WebcamsiPadFeaturedViewController::didSelectItemAtIndex(GridView *, int index)
{
    openTile(index, currentDataSource(), WebcamsFeaturedViewController::requestForSegment(m_currentSegment));
}

void WebcamsiPadFeaturedViewController::loadSuccess(const Notification &notice)
{
    WebcamsTravelDataSource *owner = acceptListAnswer(notice);
    if (!owner || owner != currentDataSource())
        return;
    updateView(false);
}

void WebcamsiPadFeaturedViewController::loadFailed(const QString &url)
{
    // A failure is known only by its URL, so each source is asked whether it is the one it
    // requested. More than one may match, which is why the result is gathered over the whole loop.
    bool current = false;
    for (WebcamsDataSource *dataSource : listDataSources()) {
        auto *directory = qobject_cast<WebcamsTravelDataSource *>(dataSource);
        if (!directory || !directory->compareCurrentURL(url))
            continue;
        // The load-more tile offers the page again.
        directory->setCurrentlyLoadingMore(false);
        current = current || directory == currentDataSource();
    }
    // Stays ahead of the return below, so that a refresh also ends when its list is no longer the
    // current one.
    refreshRequestEnded(url);
    if (!current)
        return;
    // The failure texts are for an empty list. With tiles held, updateView draws them again, the
    // load-more tile with its flag cleared.
    if (countForType(m_currentSegment) == 0)
        setListFailedTexts(url);
    updateView(false);
}

void WebcamsiPadFeaturedViewController::wentOnline(int status)
{
    if (status == Reachability::NotReachable) {
        endRefresh();
        return;
    }
    // Outside a refresh, tiles already held are only redrawn; an empty list, such as one opened
    // offline, sends its first request now.
    renderSegment();
}

void WebcamsiPadFeaturedViewController::viewWillAppear(bool animated)
{
    // Dropping the previous connection first keeps wentOnline at one call per change if the screen
    // appears twice in a row. Disconnecting an empty handle does nothing.
    disconnect(m_reachabilityConnection);
    m_reachabilityConnection = connect(&Reachability::shared(), &Reachability::reachabilityChanged, this,
                                       &WebcamsiPadFeaturedViewController::wentOnline);
    WebcamsiPadGridViewController::viewWillAppear(animated);
}

void WebcamsiPadFeaturedViewController::viewDidAppear(bool animated)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate()) {
        delegate->setAllowRotation(true);
        delegate->setTableListView(true);
        delegate->logEvent(WebcamsFeaturedViewController::segmentEvent(m_currentSegment));
    }
    WebcamsiPadGridViewController::viewDidAppear(animated);
    // Runs on each appearance, so after a return from the viewer the held tiles are redrawn and
    // updateView's delayed step finds the remembered one.
    renderSegment();
}

void WebcamsiPadFeaturedViewController::viewWillDisappear(bool animated)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->setTableListView(false);
    WebcamsiPadGridViewController::viewWillDisappear(animated);
    disconnect(m_reachabilityConnection);
}
