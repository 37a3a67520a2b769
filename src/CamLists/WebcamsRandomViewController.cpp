/*
 * Runs three webcam lists behind one table, with the current segment index choosing the data
 * source. renderSegment hides the list views, puts up the searching views where needed and hands
 * over to loadRandom, which shows the rows held or sends a request. The answer comes back through
 * loadSuccess or loadFailed, and these touch the views only when it belongs to the segment on
 * show. The base class's refresh state and the button's spinner are separate, so code that ends
 * the one must also stop the other.
 */
#include "WebcamsRandomViewController.h"

#include <QLabel>
#include <QShortcut>

#include "DataModel/WebcamListRequest.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Bundle.h"
#include "Foundation/NotificationCenter.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRSegmentedLabel.h"
#include "App/LocationsAppDelegate.h"
#include "Net/Reachability.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/ImageView.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "WebcamsTableView.h"

namespace {

WebcamsTravelDataSource *makeDataSource(int listType, QObject *parent)
{
    auto *dataSource = new WebcamsTravelDataSource(parent);
    dataSource->setDataStorage(listType);
    return dataSource;
}

} // namespace

WebcamsRandomViewController::WebcamsRandomViewController(QObject *parent)
    : WebcamsTableViewController(parent)
{
    m_randomDataSource = makeDataSource(WebcamListTypeRandom, this);
    m_refreshButton = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("refresh.png")), this,
                                                        [this] { reloadList(); });
    m_refreshButton->setAccessibilityLabel(Bundle::localizedString("AccessibilityRefresh"_tk));
    m_refreshButton->setParent(this);
    navigationItem()->setRightBarButtonItem(m_refreshButton);
    installListMenuButton();
    m_liveDataSource = makeDataSource(WebcamListTypeRandomDirect, this);
    m_videoDataSource = makeDataSource(WebcamListTypeRandomVideo, this);

    m_sectionSegment = new SFSegmentedControl({new ZRSegmentedLabel(Bundle::localizedString("Random"_tk)),
                                               new ZRSegmentedLabel(Bundle::localizedString("Direct"_tk)),
                                               new ZRSegmentedLabel(Bundle::localizedString("Video"_tk))});
    m_sectionSegment->setGeometry(0, 0, 267, 30);
    // The control is assigned before its signal is connected, because toggleSegment reads the
    // chosen index back through m_sectionSegment.
    connect(m_sectionSegment, &SFSegmentedControl::valueChanged, this, [this] { toggleSegment(); });
    m_sectionSegment->setSelectedSegmentIndex(m_currentSegment);
    navigationItem()->setTitleView(m_sectionSegment);
    setNavigationBarTitle(Bundle::localizedString("TitleRandomTab"_tk));
}

WebcamsRandomViewController::~WebcamsRandomViewController()
{
    // The lambda behind this connection uses members of this class. QObject's own destructor would
    // break the connection only after those members are gone, so it is ended here first.
    // Disconnecting one that was never made does nothing.
    disconnect(m_reachabilityConnection);
}

void WebcamsRandomViewController::viewDidLoad()
{
    WebcamsTableView *table = tableView();
    table->setSeparatorStyle(TableView::SeparatorStyleSingleLine);
    // Shows above the first row while the list is pulled down.
    auto *stripes = new ImageView(Bundle::imageNamed(QStringLiteral("bg_stripes.png")), table);
    stripes->setGeometry(0, 0, 320, table->height());
    stripes->lower();
    showDataSource(m_randomDataSource);
    searchingLabel()->setText(Bundle::localizedString("LoadingActivity"_tk));
    setEmptyTexts("TitleEmptyRandom"_tk, "TextEmptyRandom"_tk);
    // reloadList ignores a disabled button, so a refresh cannot start before loadRandom or
    // toggleSegment has enabled it.
    m_refreshButton->setEnabled(false);
    WebcamsTableViewController::viewDidLoad();

    // The desktop has no accelerometer: F5 stands in for the shake while this screen shows.
    m_shakeShortcut = new QShortcut(QKeySequence(Qt::Key_F5), view(), nullptr, nullptr, Qt::WindowShortcut);
    connect(m_shakeShortcut, &QShortcut::activated, this, [] {
        if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
            delegate->simulateShake();
    });
}

WebcamsTravelDataSource *WebcamsRandomViewController::storageForType(int segment) const
{
    switch (segment) {
    case RandomSegmentRandom:
        return m_randomDataSource;
    case RandomSegmentLive:
        return m_liveDataSource;
    case RandomSegmentVideo:
        return m_videoDataSource;
    default:
        return nullptr;
    }
}

int WebcamsRandomViewController::countForType(int segment) const
{
    const WebcamsTravelDataSource *dataSource = storageForType(segment);
    return dataSource ? dataSource->count() : 0;
}

WebcamsDataSource *WebcamsRandomViewController::currentDataSource() const
{
    return storageForType(m_currentSegment);
}

QList<WebcamsDataSource *> WebcamsRandomViewController::listDataSources() const
{
    return {m_randomDataSource, m_liveDataSource, m_videoDataSource};
}

void WebcamsRandomViewController::setCurrentSegment(int segment)
{
    // The index is stored before the control is told, so code that runs on the control's change
    // already sees the new segment.
    m_currentSegment = segment;
    if (m_sectionSegment)
        m_sectionSegment->setSelectedSegmentIndex(segment);
}

QString WebcamsRandomViewController::segmentEvent(int segment)
{
    switch (segment) {
    case RandomSegmentRandom:
        return QStringLiteral("Random");
    case RandomSegmentLive:
        return QStringLiteral("RandomLive");
    // The video segment shares this case with values outside the enum, so every index yields an
    // event name.
    default:
        return QStringLiteral("RandomVideo");
    }
}

WebcamListRequest WebcamsRandomViewController::requestForSegment(int segment)
{
    WebcamListRequest request;
    // The list types must stay consecutive and in the order of RandomSegment: segment 2 gives
    // WebcamListTypeRandom + 2, which has to equal WebcamListTypeRandomVideo. Reordering either
    // enum would fetch the wrong kind of webcam.
    request.type = segment + WebcamListTypeRandom;
    return request;
}

void WebcamsRandomViewController::viewWillAppear(bool animated)
{
    // Dropping the earlier connection first keeps this at one connection when the screen appears
    // twice without disappearing between. With two, each status change would render the segment
    // twice.
    disconnect(m_reachabilityConnection);
    m_reachabilityConnection = connect(&Reachability::shared(), &Reachability::reachabilityChanged, this,
                                       [this](int status) { wentOnline(status); });
    WebcamsTableViewController::viewWillAppear(animated);
}

void WebcamsRandomViewController::viewDidAppear(bool animated)
{
    WebcamsTableViewController::viewDidAppear(animated);
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate)
        return;
    delegate->setAllowRotation(true);
    delegate->setTableListView(true);
    if (delegate->getCurrentTabIndex() != MainTabIndexRandom)
        return;
    // The skip is good for one appearance on the random tab: it is cleared right after this check,
    // so the next appearance is logged again.
    if (!skipLogEvent())
        delegate->logEvent(segmentEvent(m_currentSegment));
    setSkipLogEvent(false);
    renderSegment(true);
}

void WebcamsRandomViewController::viewWillDisappear(bool animated)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->setTableListView(false);
    WebcamsTableViewController::viewWillDisappear(animated);
    disconnect(m_reachabilityConnection);
    rememberRowOnLeaving();
}

bool WebcamsRandomViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return orientation == InterfaceOrientation::Portrait;
}

void WebcamsRandomViewController::refreshAfterWakeUp()
{
    // With rows held and no refresh running this sends no request: the searching views go up and
    // loadRandom passes straight on to updateView.
    renderSegment(false);
}

void WebcamsRandomViewController::wentOnline(int status)
{
    if (status != Reachability::NotReachable) {
        renderSegment(true);
        return;
    }
    // The refresh's request cannot come back now; the button must not spin on.
    if (isRefreshAction()) {
        endRefresh();
        stopRefreshing();
    }
}

void WebcamsRandomViewController::renderSegment(bool onlyIfEmpty)
{
    hideListViews();
    // A segment holding 10 webcams with onlyIfEmpty set skips the searching views. With
    // onlyIfEmpty unset they show whatever the count, until loadRandom settles the list area.
    if (!onlyIfEmpty || countForType(m_currentSegment) == 0) {
        searchingLabel()->show();
        searchingActivity()->show();
        searchingActivity()->startAnimating();
    }
    loadRandom(m_currentSegment);
}

void WebcamsRandomViewController::loadRandom(int segment)
{
    WebcamsTravelDataSource *dataSource = storageForType(segment);
    if (!dataSource)
        return;
    WebcamsTableView *table = tableView();
    // The selection belongs to the rows on show now, so it is cleared before the table gets
    // another data source, where the same index would mean another webcam.
    const IndexPath selected = table->indexPathForSelectedRow();
    if (selected.isValid())
        table->deselectRowAtIndexPath(selected, false);
    showDataSource(dataSource);

    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    // Without a delegate there is nobody to ask, and the screen counts as online.
    const bool online = !delegate || delegate->isOnline() != 0;
    if (online) {
        bool loading = false;
        if (dataSource->count() == 0 || isRefreshAction()) {
            setEmptyTexts("TitleEmptyRandom"_tk, "TextEmptyRandom"_tk);
            dataSource->loadWebcams(requestForSegment(segment));
            // The URL is read after loadWebcams so that it names the request just made. loadFailed
            // later passes its URL to refreshRequestEnded to learn whether the refresh's own
            // request is the one that ended.
            refreshRequestSent(dataSource->currentURL());
            if (delegate)
                delegate->setScrollTo(0);
            loading = true;
        }
        updateView(loading);
    } else {
        showOfflineState();
        endRefresh();
    }
    // A refresh runs on until its own request ends; anything else leaves the button idle.
    if (!isRefreshAction())
        stopRefreshing();
    m_refreshButton->setEnabled(!isRefreshAction());
}

void WebcamsRandomViewController::reloadList()
{
    NavigationController *navigation = navigationController();
    if (!navigation || navigation->visibleViewController() != this || isCoveredByPresentedScreen())
        return;
    if (!m_refreshButton->isEnabled() || isRefreshAction())
        return;
    m_refreshButton->enableActivityView(true);
    // The refresh state must be set before rendering. loadRandom asks for webcams only when the
    // list is empty or a refresh runs, so with 10 rows held it would otherwise send nothing.
    beginRefresh();
    renderSegment(false);
}

void WebcamsRandomViewController::toggleSegment()
{
    m_currentSegment = m_sectionSegment->selectedSegmentIndex();
    // A refresh belongs to the segment it was asked for.
    if (isRefreshAction()) {
        endRefresh();
        stopRefreshing();
    }
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (delegate) {
        delegate->setRandomSegmentIndex(m_currentSegment);
        delegate->logEvent(segmentEvent(m_currentSegment));
        if (delegate->getCurrentTabIndex() == MainTabIndexRandom) {
            // A row remembered for scrolling belongs to the previous segment's list, so it is
            // dropped before the new one is rendered.
            delegate->resetScrollTo();
            renderSegment(true);
        }
    }
    // Any refresh was ended above, so the button can be offered again. This also covers the case
    // where renderSegment, which otherwise sets the button through loadRandom, was not called.
    m_refreshButton->setEnabled(true);
}

void WebcamsRandomViewController::updateRandomCell()
{
    tableView()->showThumbnails();
}

void WebcamsRandomViewController::loadSuccess(const Notification &notice)
{
    // An answer for a segment the user left fills that segment's list for when the user returns.
    bool endedRefresh = false;
    WebcamsTravelDataSource *dataSource = acceptListAnswer(notice, &endedRefresh);
    // This comes before the segment check, so the spinner stops even when the answer is not for
    // the list on show.
    if (endedRefresh)
        stopRefreshing();
    if (!dataSource || dataSource != currentDataSource())
        return;
    updateView(false);
    updateLandscapePager();
}

void WebcamsRandomViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    openWebcamRow(table, indexPath, storageForType(m_currentSegment), requestForSegment(m_currentSegment));
}

void WebcamsRandomViewController::loadFailed(const QString &url)
{
    if (refreshRequestEnded(url))
        stopRefreshing();
    // A failure for another segment's list leaves the current views alone; only the refresh
    // handling above applies to it.
    if (dataSourceWaitingFor(url) != currentDataSource())
        return;
    // The failure texts are set only for an empty list. Rows already held stay in use when a
    // refresh fails.
    if (currentDataSource() && currentDataSource()->count() == 0)
        setListFailedTexts(url);
    updateView(false);
}

void WebcamsRandomViewController::stopRefreshing()
{
    m_refreshButton->enableActivityView(false);
}
