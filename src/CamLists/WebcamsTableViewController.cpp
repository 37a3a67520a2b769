/*
 * Runs a table of webcams for the list screens that derive from it. showDataSource picks the rows
 * object for a data source, updateView reloads the table from it and asks for thumbnails, and
 * image notices, observed while the screen is shown, fill in the pictures that arrive later. The
 * application delegate carries one remembered row between the table and the landscape pager:
 * rememberRowOnLeaving writes it, and updateView uses and clears it. Code that needs the table
 * goes through tableView(), since the member pointer is null until loadView has run.
 */
#include "WebcamsTableViewController.h"

#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListRequest.h"
#include "DataModel/WebcamsDataSource.h"
#include "Details/DetailViewController.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "CamLists/LandscapeNavigation.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/LoadMoreTableViewCell.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "Services/Logger.h"
#include "UI/Autoresizing.h"
#include "UI/NavigationController.h"
#include "UI/ImageView.h"
#include "UI/NavigationItem.h"
#include "UI/PaintWatcher.h"
#include "WebcamCell.h"
#include "WebcamCellView.h"
#include "WebcamsTableRows.h"
#include "WebcamsTableView.h"

namespace {

const QString kImageAvailable = QString::fromLatin1(ImageQueueController::kImageAvailable);
const QString kImageFailed = QString::fromLatin1(ImageQueueController::kImageFailed);

} // namespace

WebcamsTableViewController::WebcamsTableViewController(QObject *parent)
    : WebcamsListViewController(parent)
{}

WebcamsTableViewController::~WebcamsTableViewController()
{
    // The observers hold a raw this, and the object can be destroyed without viewDidDisappear
    // having run, so they are removed here too.
    stopObservingImages();
    // The table may outlive the rows it shows for a moment: its view is deleted after this.
    if (m_tableView)
        m_tableView->setDataSource(nullptr);
}

WebcamsTableView *WebcamsTableViewController::tableView()
{
    view();
    return m_tableView;
}

QWidget *WebcamsTableViewController::tableViewContainer()
{
    view();
    return m_tableViewContainer;
}

void WebcamsTableViewController::loadView()
{
    WebcamsListViewController::loadView();
    QWidget *root = view();
    m_tableViewContainer = new QWidget(root);
    m_tableViewContainer->setGeometry(root->rect());
    Autoresizing::setAutoresizingMask(m_tableViewContainer, Autoresizing::FlexibleSize);
    // Puts the table behind whatever the inherited loadView placed in the root view, so those
    // views stay visible over it.
    m_tableViewContainer->lower();
    m_tableView = new WebcamsTableView(TableView::StylePlain, m_tableViewContainer);
    m_tableView->setGeometry(m_tableViewContainer->rect());
    Autoresizing::setAutoresizingMask(m_tableView, Autoresizing::FlexibleSize);
    m_tableView->setRowHeight(kRowHeight);
    m_tableView->setTableDelegate(this);
}

void WebcamsTableViewController::viewWillAppear(bool animated)
{
    // Clears earlier registrations, so two appearances in a row do not handle each notice twice.
    stopObservingImages();
    auto &center = NotificationCenter::defaultCenter();
    const auto update = [this](const Notification &notice) { updateTableViewImages(notice); };
    center.addObserver(this, kImageAvailable, update);
    center.addObserver(this, kImageFailed, update);
    // Observing starts before the inherited work, so an image that arrives during it still reaches
    // the table.
    WebcamsListViewController::viewWillAppear(animated);
}

void WebcamsTableViewController::viewDidDisappear(bool animated)
{
    stopObservingImages();
    WebcamsListViewController::viewDidDisappear(animated);
}

void WebcamsTableViewController::stopObservingImages()
{
    // Removes just these two names, which leaves other notices observed by a derived screen in
    // place. It also runs before the first registration, so removing an absent observer must stay
    // harmless.
    auto &center = NotificationCenter::defaultCenter();
    center.removeObserver(this, kImageAvailable);
    center.removeObserver(this, kImageFailed);
}

void WebcamsTableViewController::updateTableViewImages(const Notification &notice)
{
    if (m_tableView) {
        m_tableView->updateImages(notice);
        reportFirstListOnScreen();
    }
    updateAnnotationViews(notice);
}

void WebcamsTableViewController::reportFirstListOnScreen()
{
    // Once a run: how soon a person sees webcams is read off the log (and measured by the start-up
    // bench).
    static bool reported = false;
    if (reported || !m_tableView->visibleRowsShowThumbnails())
        return;
    // Set before the paint is awaited; otherwise further image notices in between would each queue
    // another report.
    reported = true;
    // A person sees the rows once they are painted, not once their images are set.
    QList<QWidget *> thumbnails;
    for (TableViewCell *cell : m_tableView->visibleCells()) {
        if (auto *webcamCell = qobject_cast<WebcamCell *>(cell))
            thumbnails.append(webcamCell->webcamCellView()->imageView());
    }
    const qsizetype rows = m_tableView->visibleCells().size();
    PaintWatcher::afterNextPaint(thumbnails, this, [rows] {
        DDLogEvent(LogLevel::named(QStringLiteral("LocationsAppDelegate")),
                   QStringLiteral("First list on screen: %1 rows with their thumbnails").arg(rows));
    });
}

void WebcamsTableViewController::installListMenuButton()
{
    auto *button = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("reveal.png")),
                                                     kListMenuButtonStyle, this, [this] { popViewController(); });
    button->setAccessibilityLabel(Bundle::localizedString("AccessibilityMenu"_tk));
    button->setParent(this);
    navigationItem()->setLeftBarButtonItem(button);
}

void WebcamsTableViewController::popViewController()
{
    if (NavigationController *navigation = navigationController())
        navigation->popViewController(true);
}

void WebcamsTableViewController::showDataSource(WebcamsDataSource *dataSource)
{
    // The lookup inserts a null pointer for a data source not seen before, and the reference lets
    // the next lines fill that entry in place. Returning to an earlier data source reuses its rows
    // object.
    WebcamsTableRows *&rows = m_rows[dataSource];
    if (!rows)
        rows = new WebcamsTableRows(dataSource, this);
    tableView()->setDataSource(rows);
}

void WebcamsTableViewController::updateView(bool loading)
{
    WebcamsDataSource *dataSource = currentDataSource();
    if (!dataSource || dataSource->count() == 0) {
        if (loading)
            hideListViews();
        else
            showEmptyState();
        return;
    }
    showLoadedState();
    WebcamsTableView *table = tableView();
    // Reloading comes first, so the visible cells and rows read below belong to the new data.
    table->reloadData();
    const QList<TableViewCell *> cells = table->visibleCells();
    const QList<IndexPath> rows = table->indexPathsForVisibleRows();
    bool moved = false;
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    // A negative row means none is remembered. With rows 0 to 5 of 40 visible, a remembered 12 is
    // scrolled to the top, 3 is left alone as already visible, and 55 is ignored as not loaded.
    if (delegate && delegate->getScrollTo() >= 0 && !rows.isEmpty()) {
        const IndexPath remembered(delegate->getScrollTo(), 0);
        if (remembered.row() < table->numberOfRowsInSection(0) && !rows.contains(remembered)) {
            table->scrollToRowAtIndexPath(remembered, TableView::ScrollPositionTop, false);
            moved = true;
        }
        // Forgotten even when no scroll was needed, so a later refresh does not pull the table
        // away from where the person has scrolled.
        delegate->resetScrollTo();
    }
    // After a jump the cells collected above are out of date, so the delayed call does not pass
    // them on.
    if (moved)
        DelayedCall::perform(this, kCacheUpdateDelay, [this] { tableView()->updateCaches(); });
    else
        table->updateCaches(cells);
    // Rows whose thumbnails the memory cache held are on screen with them at their first paint.
    reportFirstListOnScreen();
}

qreal WebcamsTableViewController::heightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return kRowHeight;
}

// This controller is the table's delegate, so scroll events arrive here; this and the next two
// methods hand them back to the table.
void WebcamsTableViewController::scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate)
{
    tableView()->scrollViewDidEndDragging(scrollView, willDecelerate);
}

void WebcamsTableViewController::scrollViewDidEndDecelerating(ScrollView *scrollView)
{
    tableView()->scrollViewDidEndDecelerating(scrollView);
}

void WebcamsTableViewController::scrollViewDidScrollToTop(ScrollView *scrollView)
{
    tableView()->scrollViewDidScrollToTop(scrollView);
}

void WebcamsTableViewController::updateLandscapePager()
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    LandscapeNavigation *pager = delegate ? delegate->landscapePager() : nullptr;
    // A pager never shown has no view to count into (making it costs the first list its paint); it
    // counts its list when it is first armed.
    if (!pager || !pager->isViewLoaded())
        return;
    const bool waiting = pager->isWaitingForContent();
    pager->updateContentSize();
    if (waiting) {
        pager->viewWillAppear(false);
        pager->viewDidAppear(false);
    }
}

void WebcamsTableViewController::rememberRowOnLeaving()
{
    WebcamsTableView *table = tableView();
    table->showThumbnails();
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate)
        return;
    const int orientation = delegate->appOrientation();
    const QList<IndexPath> rows = table->indexPathsForVisibleRows();
    // Anything but the two portrait values counts as landscape. With rows 7 to 10 visible in
    // landscape, 7 is stored; in portrait the stored row is cleared.
    if (orientation != int(InterfaceOrientation::Portrait) &&
        orientation != int(InterfaceOrientation::PortraitUpsideDown) && !rows.isEmpty())
        delegate->setScrollTo(rows.first().row());
    else
        delegate->resetScrollTo();
}

void WebcamsTableViewController::loadMoreAtTheEnd(WebcamsDataSource *dataSource,
                                                  const std::function<void()> &loadNextPage)
{
    if (!dataSource)
        return;
    for (TableViewCell *cell : tableView()->visibleCells()) {
        auto *loadMore = qobject_cast<LoadMoreTableViewCell *>(cell);
        if (!loadMore || dataSource->isCurrentlyLoadingMore())
            continue;
        // Raised before the request, so another scroll end cannot ask for the same page again.
        // Nothing here lowers it: the code that finishes the page must, or no further page is
        // requested.
        dataSource->setCurrentlyLoadingMore(true);
        loadMore->showLoadingMore();
        loadNextPage();
    }
}

void WebcamsTableViewController::openWebcamRow(TableView *table, const IndexPath &indexPath,
                                               WebcamsDataSource *dataSource, const WebcamListRequest &request)
{
    table->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section() != 0)
        return;
    auto *cell = qobject_cast<WebcamCell *>(table->cellForRowAtIndexPath(indexPath));
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!cell || !delegate || !dataSource)
        return;
    if (cell->isImageSelected()) {
        cell->updateSelectionBackground(std::nullopt, false, true, true);
        delegate->switchToScrollImages(indexPath.row(), dataSource);
        delegate->setFullscreenLoadWebcamsDictionary(request);
        return;
    }
    delegate->setAllowRotation(false);
    delegate->setTableListView(false);
    const std::shared_ptr<WebcamElement> webcam = dataSource->getWebcam(indexPath.row());
    NavigationController *navigation = navigationController();
    // A second tap while the details screen is already on top must not push another one.
    if (!webcam || !navigation || qobject_cast<DetailViewController *>(navigation->topViewController()))
        return;
    auto *details = new DetailViewController(this);
    // Closing frees the screen; this controller, as its parent, frees it otherwise. deleteLater is
    // needed because the object is still emitting the signal.
    connect(details, &ViewController::closed, details, &QObject::deleteLater);
    details->initController(webcam, dataSource, indexPath.row());
    navigation->pushViewController(details, true);
}
