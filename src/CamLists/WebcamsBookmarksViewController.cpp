/*
 * Runs the bookmarks tab: it lists the stored bookmarks under the current filter and search text
 * and lets the user search, delete, reorder, assign and export them. The table asks the row
 * object, which reads the data source, which reads the shared model, so a change goes into the
 * model first and reloadRows then brings the table up to date. The table itself holds the edit
 * state, and the title and bar buttons are derived from it. Starting to edit holds a cloud block
 * that finishEditing releases before it saves, so every way out of edit mode has to go through
 * finishEditing.
 */
#include "WebcamsBookmarksViewController.h"

#include <algorithm>

#include <QLabel>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/UserDefaults.h"
#include "CamLists/LandscapeNavigation.h"
#include "Interface/BookmarksExport.h"
#include "Interface/BookmarksExportMail.h"
#include "Interface/EGOGradientView.h"
#include "Interface/SFToolbar.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButton.h"
#include "App/LocationsAppDelegate.h"
#include "Services/AppLinks.h"
#include "UI/ActionSheet.h"
#include "UI/Animator.h"
#include "UI/Autoresizing.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "WebcamCell.h"
#include "WebcamsBookmarksDataSource.h"
#include "WebcamsBookmarksTableRows.h"
#include "WebcamsTableView.h"

namespace {

constexpr int kToolbarHeight = 44;
constexpr unsigned kPlainStyle = 0;
constexpr unsigned kDoneStyle = 1;
constexpr unsigned kDeleteStyle = 2;

LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

QString scrollPositionKey()
{
    return QString::fromLatin1(WebcamsBookmarksViewController::kLastScrollBookmarkPositionKey);
}

} // namespace

WebcamsBookmarksViewController::WebcamsBookmarksViewController(QObject *parent)
    : WebcamsTableViewController(parent)
{
    // The data source must exist before the row object that is built on it. Both are children of
    // this controller.
    m_dataStorage = new WebcamsBookmarksDataSource(this);
    m_rows = new WebcamsBookmarksTableRows(m_dataStorage, this);
    installListMenuButton();
    // Remembered right after the menu button is installed, because edit mode puts the select
    // buttons in its place and updateViewAfterEditing has to bring it back.
    m_revealButton = navigationItem()->leftBarButtonItem();
    m_editButton = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("Edit"_tk), kPlainStyle, this,
                                                     [this] { invokeEditing(); });
    m_doneButton = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("Done"_tk), kDoneStyle, this,
                                                     [this] { finishEditing(); });
    m_deleteSelectedButton = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("Delete"_tk), kDeleteStyle,
                                                               this, [this] { deleteSelectedItems(); });
    m_selectAllButton = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("SelectAll"_tk), kPlainStyle, this,
                                                          [this] { selectAll(); });
    m_selectNoneButton = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("SelectNone"_tk), kPlainStyle,
                                                           this, [this] { selectNone(); });
    m_assignCollection = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("AssignCollections"_tk),
                                                           kPlainStyle, this,
                                                           [this] { assignCollectionToSelectedItems(); });
    m_importButton = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("ImportButtonTitle"_tk), kPlainStyle,
                                                       this, [this] { importFromFreeAction(); });
    m_addManualButton = new BarButtonItem(Bundle::imageNamed(QStringLiteral("buttonAdd.png")),
                                          BarButtonItem::Style::Plain, this, [this] { manualAddAction(); }, this);
    m_exportButton = new BarButtonItem(Bundle::imageNamed(QStringLiteral("glyph_actions.png")),
                                       BarButtonItem::Style::Plain, this, [this] { exportActionSheet(); }, this);
    m_addManualButton->setAccessibilityLabel(Bundle::localizedString("AccessibilityAddOwnCamera"_tk));
    m_exportButton->setAccessibilityLabel(Bundle::localizedString("AccessibilityExport"_tk));
    m_flexibleWidth = new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this);
    // These items move in and out of the navigation bar and the toolbar, so the controller owns
    // them and they outlive the time they are shown. The casts give the list one element type.
    for (BarButtonItem *item : {static_cast<BarButtonItem *>(m_editButton), static_cast<BarButtonItem *>(m_doneButton),
                                static_cast<BarButtonItem *>(m_deleteSelectedButton),
                                static_cast<BarButtonItem *>(m_selectAllButton),
                                static_cast<BarButtonItem *>(m_selectNoneButton),
                                static_cast<BarButtonItem *>(m_assignCollection),
                                static_cast<BarButtonItem *>(m_importButton)})
        item->setParent(this);
    navigationItem()->setRightBarButtonItem(m_editButton);
    setTitle(Bundle::localizedString("TitleBookmarksTab"_tk));
    updateBookmarkButton(true);
}

WebcamsBookmarksViewController::~WebcamsBookmarksViewController()
{
    // The table may outlive the rows for a moment.
    if (isViewLoaded() && tableView())
        tableView()->setDataSource(nullptr);
}

WebcamsDataSource *WebcamsBookmarksViewController::currentDataSource() const
{
    return m_dataStorage;
}

// Looks at the stored bookmarks without any filter, unlike the data source's count. With 12
// bookmarks and a filter that matches none, this is true while the count is 0: the list stays up
// with a note instead of giving way to the blank view.
bool WebcamsBookmarksViewController::hasBookmarks() const
{
    return !model().bookmarkLocations().isEmpty();
}

void WebcamsBookmarksViewController::loadView()
{
    WebcamsTableViewController::loadView();
    QWidget *root = view();
    QWidget *container = tableViewContainer();
    // The table stops where the toolbar begins: in a root view 460 high the container takes 0 to
    // 416 and the toolbar 416 to 460.
    container->setGeometry(0, 0, root->width(), root->height() - kToolbarHeight);
    m_editingToolbar = new SFToolbar(root);
    m_editingToolbar->setGeometry(0, root->height() - kToolbarHeight, root->width(), kToolbarHeight);
    Autoresizing::setAutoresizingMask(m_editingToolbar, Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    m_addManualText = new QLabel(blankView());
    m_addManualText->setTextFormat(Qt::PlainText);
    m_addManualText->setAlignment(Qt::AlignCenter);
    m_addManualText->setWordWrap(true);
    m_addManualText->setGeometry(20, root->height() - kToolbarHeight - 90, root->width() - 40, 60);
    Autoresizing::setAutoresizingMask(m_addManualText, Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
}

void WebcamsBookmarksViewController::viewDidLoad()
{
    setEmptyTexts("TitleEmptyBookmarks"_tk, "TextEmptyBookmarks"_tk);
    m_addManualText->setText(Bundle::localizedString("BookmarksNewURLAction"_tk));
    // Lets the first appearance with bookmarks read the remembered row from the user defaults;
    // later appearances take it from the delegate alone.
    m_scrollToAfterRelaunchSet = false;

    WebcamsTableView *table = tableView();
    // Over the table rather than in its content, which clips what lies above the first row.
    m_toolbar = new SFToolbar(table);
    m_searchBar = new SearchBar(m_toolbar);
    m_searchBar->setDelegate(this);
    m_searchBar->setAutocapitalization(false);
    m_searchBar->setPlaceholder(Bundle::localizedString("SearchBookmarks"_tk));
    m_searchBar->setBackgroundHidden(true);
    m_searchBar->setGeometry(0, 0, table->width(), kToolbarHeight);
    m_searchBar->sizeToFit();
    m_toolbar->setGeometry(0, 0, table->width(), m_searchBar->height());
    Autoresizing::setAutoresizingMask(m_toolbar, Autoresizing::FlexibleWidth);
    m_toolbar->show();
    table->setContentInset(QMarginsF(0, m_toolbar->height(), 0, 0));
    // The search bar shows above a short list; a longer one tucks it away when it appears.
    table->setContentOffset(QPointF(0, -m_toolbar->height()));
    placeSearchToolbar();
    table->setAllowsSelectionDuringEditing(true);
    table->setAllowsMultipleSelectionDuringEditing(true);
    table->setDataSource(m_rows);
    table->setBookmarkTable(true);
    table->setSeparatorStyle(TableView::SeparatorStyleSingleLine);

    m_editingToolbar->setItems({m_addManualButton, m_flexibleWidth, m_exportButton});
    m_editingToolbar->setToolbarImage(true);
    WebcamsTableViewController::viewDidLoad();
}

bool WebcamsBookmarksViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return orientation == InterfaceOrientation::Portrait;
}

// ---- Title and right item

void WebcamsBookmarksViewController::updateBookmarkButton(bool plain)
{
    // While the table is editing, the title stays empty whatever the argument says. isViewLoaded
    // is tested first because the constructor calls this method before there is a table to ask.
    if (isViewLoaded() && tableView()->isEditing()) {
        setupNavigationItemEmptyTitleView();
        return;
    }
    if (plain) {
        navigationItem()->setTitleView(nullptr);
        setupNavigationItemTitleView();
        setNavigationBarTitle(Bundle::localizedString("TitleBookmarksTab"_tk));
        return;
    }
    const LocationsList &list = model();
    // The button is made anew on each call, so its title names the type, filter string and custom
    // collection in force now. Code that changes the filter must therefore call this method again,
    // as updateBookmarksView does.
    m_collectionButton = ZRButton::buttonWithTitle(
        list.titleForCollectionType(list.bookmarksCollectionType(), list.bookmarksCollectionFilterString(),
                                    list.bookmarksCustomCollectionID()),
        kPlainStyle, this, [this] { selectCollection(); });
    navigationItem()->setTitleView(m_collectionButton);
}

void WebcamsBookmarksViewController::showWCTImportButtonOrEditButton()
{
    // The callers come here when no bookmark is stored. Without an address to import from, the
    // right side is left empty, so Edit is not offered for an empty list.
    const bool canImport = model().getCount(WebcamListTypeBookmarks) == 0 && canOpenImportAddress();
    navigationItem()->setRightBarButtonItem(canImport ? m_importButton : nullptr);
}

void WebcamsBookmarksViewController::importFromFreeAction()
{
    // Asked again at the tap, since what handles the address may have gone since the button was
    // shown.
    if (canOpenImportAddress())
        openImportAddress();
}

// ---- Appearance

void WebcamsBookmarksViewController::viewWillAppear(bool animated)
{
    WebcamsTableViewController::viewWillAppear(animated);
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (delegate) {
        // Manual adding, the collection picker and the assigner switch both flags off before they
        // open their screen; this switches them on again when the list returns.
        delegate->setAllowRotation(true);
        delegate->setTableListView(true);
    }
    NavigationController *navigation = navigationController();
    if (navigation && navigation->isNavigationBarHidden())
        navigation->setNavigationBarHidden(false, animated);
    WebcamsTableView *table = tableView();
    if (hasBookmarks())
        navigationItem()->setRightBarButtonItem(table->isEditing() ? m_doneButton : m_editButton);
    else
        showWCTImportButtonOrEditButton();
    // A short list tucks the search bar away above its first row.
    if (m_searchBar->text().isEmpty() && table->contentOffset().y() < m_searchBar->height() &&
        table->height() < kRowHeight * model().getCount(WebcamListTypeBookmarks))
        table->setContentOffset(QPointF(0, 0), false);
}

void WebcamsBookmarksViewController::viewDidAppear(bool animated)
{
    WebcamsTableViewController::viewDidAppear(animated);
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    // refreshAfterWakeUp also calls this method directly. With another tab in front, the visit
    // must not be logged and the pending scroll target must not be used up.
    if (!delegate || delegate->getCurrentTabIndex() != MainTabIndexBookmarks)
        return;
    delegate->setAllowRotation(true);
    // The flag works for one appearance: whatever leads back here without a new visit sets it
    // beforehand, and it is cleared below once it has been honoured.
    if (!skipLogEvent())
        delegate->logEvent(QStringLiteral("Bookmarks"));
    setSkipLogEvent(false);
    if (BarButtonItem *right = navigationItem()->rightBarButtonItem())
        right->setEnabled(true);
    m_exportButton->setEnabled(true);

    // With nothing stored there are no rows to reload or scroll to, so the blank view, the plain
    // title and a disabled export button end the work here. The scroll target and the relaunch
    // flag stay untouched for a later appearance.
    if (!hasBookmarks()) {
        updateBookmarkButton(true);
        showWCTImportButtonOrEditButton();
        m_exportButton->setEnabled(false);
        showBlankView(false);
        return;
    }
    updateBookmarkButton(false);
    showList();
    WebcamsTableView *table = tableView();
    reloadRows();
    // Fetched after the reload, so these are the cells now on screen. They are handed to
    // updateCaches below unless the table is scrolled in between, which would make them the wrong
    // ones.
    const QList<TableViewCell *> cells = table->visibleCells();
    if (!m_scrollToAfterRelaunchSet) {
        delegate->setScrollTo(int(UserDefaults::standardUserDefaults().integerForKey(scrollPositionKey())));
        m_scrollToAfterRelaunchSet = true;
    }
    // A newly added bookmark is looked for at the end of the stored list: with 12 bookmarks the
    // target is row 11. That index ignores the filter, so if the filtered table has only 5 rows,
    // the range check below fails and the table stays where it is. A negative target means there
    // is no row to go to.
    const int target = delegate->isBookmarkAdded() ? int(model().bookmarkLocations().size()) - 1
                                                   : delegate->getScrollTo();
    bool moved = false;
    if (target >= 0) {
        const QList<IndexPath> rows = table->indexPathsForVisibleRows();
        const IndexPath row(target, 0);
        if (!rows.isEmpty() && target < table->numberOfRowsInSection(0) && !rows.contains(row)) {
            // At the very top, not below the search bar's inset: the first visible row is then the
            // one remembered, and the next run does not open a row higher each time.
            const qreal top = std::min(table->rectForRowAtIndexPath(row).top(), table->maximumContentOffset().y());
            table->setContentOffset(QPointF(0, top), false);
            moved = true;
        }
    }
    // Both are used up here, so the next appearance does not jump to the same row again.
    delegate->resetScrollTo();
    delegate->resetBookmarkAdded();
    // After a jump the caches are updated later and without the list of cells, which was taken at
    // the old position.
    if (moved)
        DelayedCall::perform(this, kCacheUpdateDelay, [this] { tableView()->updateCaches(); });
    else
        table->updateCaches(cells);
    updateLandscapePager();
}

void WebcamsBookmarksViewController::viewWillDisappear(bool animated)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->setTableListView(false);
    WebcamsTableViewController::viewWillDisappear(animated);
    // Leaving the screen ends edit mode, otherwise the cloud block would stay held and the edited
    // bookmarks would not be saved here.
    if (tableView()->isEditing())
        finishEditing();
    if (m_searchBar->isFirstResponder())
        m_searchBar->resignFirstResponder();
    rememberRowOnLeaving();
}

void WebcamsBookmarksViewController::showBlankView(bool fade)
{
    showEmptyState();
    // The toolbar has to lie above the blank view, because its add button is the way to the first
    // user-defined webcam.
    m_editingToolbar->raise();
    if (fade)
        Animator::fade(blankView(), true, kBlankViewFadeMs / 1000.0);
}

void WebcamsBookmarksViewController::showList()
{
    // A filter that shows nothing keeps the table and its title button, so it can be changed.
    showLoadedState();
    tableView()->show();
}

void WebcamsBookmarksViewController::refreshAfterWakeUp()
{
    // Set before viewDidAppear is called below, since that is where the flag is read and cleared.
    setSkipLogEvent(true);
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate || !delegate->isTableListView())
        return;
    viewWillAppear(false);
    viewDidAppear(false);
    NavigationController *navigation = navigationController();
    // The calls above allowed rotation as if the list were in front. If another screen covers it
    // in the navigation stack, rotation is switched off again.
    if (navigation && navigation->visibleViewController() != this)
        delegate->setAllowRotation(false);
    // The landscape pager gets the same pair of appearance calls, after its content size has been
    // brought up to date with the list.
    if (LandscapeNavigation *pager = delegate->landscapePager()) {
        pager->updateContentSize();
        pager->viewWillAppear(false);
        pager->viewDidAppear(false);
    }
}

void WebcamsBookmarksViewController::reloadRows()
{
    // The data source keeps its count until control returns to the event loop. Without this call
    // the table could reload with the number of rows from before the change.
    m_dataStorage->forgetCount();
    tableView()->reloadData();
    // Bookmarks that the filter or the search all leave out: the title still picks another filter.
    QString empty;
    if (hasBookmarks() && m_dataStorage->count() == 0)
        empty = Bundle::localizedString(model().bookmarkSearchString().isEmpty() ? "BookmarksFilterEmpty"_tk
                                                                                  : "BookmarksSearchEmpty"_tk);
    showFilteredEmptyText(empty, m_toolbar ? m_toolbar->height() + 40 : 40);
}

void WebcamsBookmarksViewController::reloadTable()
{
    reloadRows();
    tableView()->updateCaches();
}

void WebcamsBookmarksViewController::updateBookmarksView()
{
    // Called when the filter has changed. The title button is rebuilt as well as the rows, because
    // its title names the filter.
    setSkipLogEvent(true);
    reloadTable();
    updateBookmarkButton(!hasBookmarks());
}

void WebcamsBookmarksViewController::dismissingModalView()
{
    setSkipLogEvent(true);
}

void WebcamsBookmarksViewController::updateWithiCloudData()
{
    reloadTable();
    // Changes from the cloud can arrive in the middle of an edit. Then just the rows and the title
    // are refreshed, because updateViewAfterEditing would drop the user's selection and bring back
    // the normal buttons.
    if (!tableView()->isEditing())
        updateViewAfterEditing();
    updateBookmarkButton(!hasBookmarks());
}

void WebcamsBookmarksViewController::updateBookmarkCells()
{
    tableView()->showThumbnails();
}

// ---- Later screens

void WebcamsBookmarksViewController::manualAddAction()
{
    manualAddURL(QString());
}

void WebcamsBookmarksViewController::manualAddURL(const QString &address)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate()) {
        delegate->setAllowRotation(false);
        delegate->setTableListView(false);
    }
    if (m_openers)
        m_openers->openManualEditor(this, address);
}

void WebcamsBookmarksViewController::selectCollection()
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate()) {
        delegate->setAllowRotation(false);
        delegate->setTableListView(false);
    }
    setSkipLogEvent(true);
    if (m_openers)
        m_openers->openCollectionPicker(this);
}

void WebcamsBookmarksViewController::switchToScrollImages(int row)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->switchToScrollImages(row, m_dataStorage);
}

// ---- Rows

void WebcamsBookmarksViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    // In edit mode a tap changes the selection and opens nothing, so the only thing to bring up to
    // date is the buttons that depend on it.
    if (table->isEditing()) {
        if (m_searchBar->isFirstResponder())
            m_searchBar->resignFirstResponder();
        updateEditButtonState();
        return;
    }
    NavigationController *navigation = navigationController();
    if (navigation && navigation->isNavigationBarHidden())
        navigation->setNavigationBarHidden(false, true);
    if (m_searchBar->isFirstResponder())
        m_searchBar->resignFirstResponder();
    auto *cell = qobject_cast<WebcamCell *>(table->cellForRowAtIndexPath(indexPath));
    const std::shared_ptr<WebcamElement> webcam = m_dataStorage->getWebcam(indexPath.row());
    // A webcam the directory removed opens no details; its thumbnail still opens the viewer.
    if (cell && !cell->isImageSelected() && webcam && webcam->active() == WebcamStateRemoved) {
        table->deselectRowAtIndexPath(indexPath, true);
        return;
    }
    // Bookmarks hand the viewer no request: the whole list is there.
    openWebcamRow(table, indexPath, m_dataStorage, WebcamListRequest());
    const int row = indexPath.row();
    // The row is captured by value, because the index path is a reference that may be gone when
    // the call runs. The next viewDidAppear reads this target and scrolls to the row if it is no
    // longer visible.
    DelayedCall::perform(this, 0.01, [row] {
        if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
            delegate->setScrollTo(row);
    });
}

void WebcamsBookmarksViewController::didDeselectRowAtIndexPath(TableView *table, const IndexPath &)
{
    if (!table->isEditing())
        return;
    if (m_searchBar->isFirstResponder())
        m_searchBar->resignFirstResponder();
    updateEditButtonState();
}

// ---- Scrolling

void WebcamsBookmarksViewController::scrollViewDidScroll(ScrollView *)
{
    // The search toolbar is a child of the table and not of its content, so it does not move with
    // the rows and has to be placed again at each scroll.
    placeSearchToolbar();
}

void WebcamsBookmarksViewController::placeSearchToolbar()
{
    if (!m_toolbar)
        return;
    // In content coordinates: just above the first row, or at the top of the visible area while
    // searching or while the table is pulled down further.
    const qreal offset = tableView()->contentOffset().y();
    // With a toolbar 44 high, offset -44 puts it at 0, fully visible, offset -20 at -24, partly
    // visible, and offset 0 at -44, out of sight. Pulled down to -60, or at any offset while the
    // cancel button shows, it stays at 0.
    const qreal height = m_toolbar->height();
    qreal y = -height;
    if (m_searchBar->showsCancelButton() || offset < -height)
        y = offset;
    m_toolbar->move(m_toolbar->x(), qRound(y - offset));
    m_toolbar->raise();
}

void WebcamsBookmarksViewController::storeScrollPosition()
{
    // Writes the row that the delegate holds at this moment, so the scroll handlers below let the
    // base class act first and call this last.
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate)
        return;
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger(delegate->getScrollTo(), scrollPositionKey());
    defaults.synchronize();
}

void WebcamsBookmarksViewController::scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate)
{
    WebcamsTableViewController::scrollViewDidEndDragging(scrollView, willDecelerate);
    storeScrollPosition();
}

void WebcamsBookmarksViewController::scrollViewDidEndDecelerating(ScrollView *scrollView)
{
    WebcamsTableViewController::scrollViewDidEndDecelerating(scrollView);
    storeScrollPosition();
}

void WebcamsBookmarksViewController::scrollViewDidScrollToTop(ScrollView *scrollView)
{
    WebcamsTableViewController::scrollViewDidScrollToTop(scrollView);
    storeScrollPosition();
}

// ---- Search

void WebcamsBookmarksViewController::textDidChange(SearchBar *, const QString &text)
{
    // The text goes to the model, which does the filtering, and the rows follow at once. The
    // thumbnail caches wait for kSearchCacheDelay, so typing is not held up by them. In edit mode
    // the row count has changed too, and with it the choice between selecting all and none.
    model().setBookmarkSearchString(text.isEmpty() ? QString() : text);
    reloadRows();
    DelayedCall::perform(this, kSearchCacheDelay, [this] { tableView()->updateCaches(); },
                         QStringLiteral("searchCaches"));
    if (tableView()->isEditing())
        updateEditButtonState();
}

void WebcamsBookmarksViewController::searchBarTextDidBeginEditing(SearchBar *bar)
{
    WebcamsTableView *table = tableView();
    table->setContentOffset(QPointF(0, -m_toolbar->height()), true);
    QMarginsF inset = table->contentInset();
    // Top and bottom inset together make kKeyboardInset: with a top inset of 44 the bottom gets 44
    // less. This leaves room to scroll the last rows clear of the keyboard.
    inset.setBottom(kKeyboardInset - inset.top());
    table->setContentInset(inset);
    if (NavigationController *navigation = navigationController())
        navigation->setNavigationBarHidden(true, true);
    // placeSearchToolbar takes the visible cancel button as the sign that a search is going on, so
    // the button has to be set before the toolbar is placed.
    bar->setShowsCancelButton(true, true);
    placeSearchToolbar();
}

void WebcamsBookmarksViewController::searchBarTextDidEndEditing(SearchBar *bar)
{
    NavigationController *navigation = navigationController();
    if (navigation && navigation->isNavigationBarHidden())
        navigation->setNavigationBarHidden(false, true);
    // Hiding the cancel button first lets placeSearchToolbar return the bar to its place above the
    // first row. The search text is left alone here, so closing the keyboard keeps the rows
    // filtered; searchBarCancelButtonClicked is what clears it.
    bar->setShowsCancelButton(false, true);
    placeSearchToolbar();
    WebcamsTableView *table = tableView();
    QMarginsF inset = table->contentInset();
    inset.setBottom(0);
    table->setContentInset(inset);
    if (table->isEditing()) {
        selectNone();
        updateEditButtonState();
    }
}

void WebcamsBookmarksViewController::searchBarCancelButtonClicked(SearchBar *bar)
{
    // The model's text is cleared and the rows reloaded before the bar gives up the focus, so the
    // work done at the end of the search already sees the list without the text filter.
    model().setBookmarkSearchString(QString());
    reloadRows();
    bar->resignFirstResponder();
    bar->setText(QStringLiteral(""));
}

void WebcamsBookmarksViewController::searchBarSearchButtonClicked(SearchBar *bar)
{
    bar->resignFirstResponder();
}

// ---- Editing

void WebcamsBookmarksViewController::setEditingMode(bool editing, bool animated)
{
    WebcamsTableView *table = tableView();
    table->beginUpdates();
    table->setEditing(editing, animated);
    table->endUpdates();
}

void WebcamsBookmarksViewController::invokeEditing()
{
    // The table has to be in edit mode before the rest runs, because updateBookmarkButton and
    // updateEditButtonState both ask it which state to show.
    setEditingMode(true, true);
    navigationItem()->setRightBarButtonItem(m_doneButton);
    // Saves while editing keep the cloud out of the user's edit.
    m_cloudBlock.hold();
    navigationItem()->setTitleView(nullptr);
    navigationItem()->setLeftBarButtonItem(m_selectAllButton);
    // With the table editing, the argument has no effect and the title becomes empty.
    updateBookmarkButton(true);
    m_editingToolbar->setItems({m_deleteSelectedButton, m_flexibleWidth, m_assignCollection});
    updateEditButtonState();
    DelayedCall::perform(this, kEditingReloadDelay, [this] {
        // Rows come back in other cells, which ask the image queue again for what they show.
        reloadRows();
        tableView()->updateCaches();
        tableView()->showThumbnails();
    });
}

void WebcamsBookmarksViewController::finishEditing()
{
    // The order matters. The table leaves edit mode first, so that the title and buttons set at
    // the end are the normal ones, and the cloud block is released before the save, so that this
    // save is no longer held back from the cloud. Besides the Done button, viewWillDisappear, both
    // actions on selected rows and the data source, when its list becomes empty, come through
    // here.
    setEditingMode(false, true);
    tableView()->showThumbnails();
    m_cloudBlock.release();
    model().saveBookmarks();
    updateViewAfterEditing();
}

void WebcamsBookmarksViewController::updateViewAfterEditing()
{
    // Also reached from updateWithiCloudData with no edit before it, so this method sets each
    // button outright and does not rely on what was shown earlier.
    selectNone();
    m_editingToolbar->setItems({m_addManualButton, m_flexibleWidth, m_exportButton});
    updateBookmarkButton(!hasBookmarks());
    navigationItem()->setLeftBarButtonItem(m_revealButton);
    if (hasBookmarks()) {
        navigationItem()->setRightBarButtonItem(m_editButton);
        m_exportButton->setEnabled(true);
        // Bookmarks that came from the cloud while the blank view showed.
        if (isViewLoaded() && blankView()->isVisible())
            showList();
        return;
    }
    // Nothing is left to export or edit, so the import button, if it can be used, takes the place
    // of Edit and the blank view fades in.
    m_exportButton->setEnabled(false);
    showWCTImportButtonOrEditButton();
    showBlankView(true);
}

QList<int> WebcamsBookmarksViewController::selectedRows() const
{
    // These are positions in the filtered list, in the order the table gives them. They hold only
    // until the list next changes, so callers read them before they remove anything.
    QList<int> rows;
    for (const IndexPath &indexPath : const_cast<WebcamsBookmarksViewController *>(this)->tableView()->indexPathsForSelectedRows()) {
        if (indexPath.section() == 0)
            rows.append(indexPath.row());
    }
    return rows;
}

void WebcamsBookmarksViewController::updateEditButtonState()
{
    WebcamsTableView *table = tableView();
    const int selected = int(table->indexPathsForSelectedRows().size());
    if (table->isEditing()) {
        const int rows = m_dataStorage->count();
        m_assignCollection->setEnabled(selected > 0);
        m_deleteSelectedButton->setEnabled(selected > 0);
        // With 5 rows, 0 to 4 selected offers Select All and 5 offers Select None. An empty list
        // shows Select All, but disabled.
        ZRBarButtonItem *left = (selected < rows || rows == 0) ? m_selectAllButton : m_selectNoneButton;
        left->setEnabled(rows > 0);
        navigationItem()->setLeftBarButtonItem(left);
    } else {
        navigationItem()->setLeftBarButtonItem(m_revealButton);
    }
    updateBookmarkButton(!hasBookmarks());
}

void WebcamsBookmarksViewController::selectAll()
{
    WebcamsTableView *table = tableView();
    // Covers the rows that the filter and search let through, not every stored bookmark. The
    // buttons are brought up to date once, after the loop.
    const int rows = m_dataStorage->count();
    for (int row = 0; row < rows; ++row)
        table->selectRowAtIndexPath(IndexPath(row, 0), false, TableView::ScrollPositionNone);
    updateEditButtonState();
    table->showThumbnails();
}

void WebcamsBookmarksViewController::selectNone()
{
    WebcamsTableView *table = tableView();
    for (const IndexPath &indexPath : table->indexPathsForSelectedRows())
        table->deselectRowAtIndexPath(indexPath, false);
    updateEditButtonState();
    table->showThumbnails();
}

void WebcamsBookmarksViewController::deleteSelectedItems()
{
    // Only in a custom collection can Delete mean two things: deleting the bookmark or taking it
    // out of the collection. The sheet asks there; under any other filter the deletion starts
    // without a question.
    if (model().bookmarksCollectionType() != BookmarkCollectionCustom) {
        doDeleteSelectedItems();
        return;
    }
    auto *sheet = new ActionSheet(QString(), Bundle::localizedString("ButtonMapsNearbyCancel"_tk),
                                  Bundle::localizedString("Delete"_tk),
                                  {Bundle::localizedString("RemoveFromCollection"_tk)}, this);
    sheet->setTag(DeleteSheetTag);
    connect(sheet, &ButtonPanel::didDismissWithButtonIndex, this,
            [this, sheet](int index) { actionSheetDismissed(DeleteSheetTag, sheet, index); });
    m_sheet = sheet;
    sheet->showInView(nullptr);
}

void WebcamsBookmarksViewController::actionSheetDismissed(int tag, ActionSheet *sheet, int buttonIndex)
{
    // Both sheets end here and are told apart by their tag. deleteLater waits for the event loop,
    // so the sheet can still be asked for its buttons below. A negative index or the cancel button
    // changes nothing.
    sheet->deleteLater();
    if (buttonIndex < 0 || buttonIndex == sheet->cancelButtonIndex())
        return;
    if (tag == ExportSheetTag) {
        // Mail goes through exportBookmarks, which also keeps the return from the mail program out
        // of the log. The last argument for the other ways is true when the filter is on all
        // bookmarks.
        const BookmarksExport::Way way = BookmarksExport::chosenWay(*sheet, buttonIndex);
        if (way == BookmarksExport::Way::Mail)
            exportBookmarks();
        else
            BookmarksExport::run(way, this, model().bookmarksCollectionType() == BookmarkCollectionAll);
    } else if (buttonIndex == sheet->destructiveButtonIndex()) {
        doDeleteSelectedItems();
    } else {
        doUnAssignSelectedItems();
    }
}

void WebcamsBookmarksViewController::doDeleteSelectedItems()
{
    WebcamsTableView *table = tableView();
    const QList<int> rows = selectedRows();
    // The rows were copied above, so the selection can go now; otherwise bookmarks that move up
    // into these positions could appear selected after the deletion.
    for (const int row : rows)
        table->deselectRowAtIndexPath(IndexPath(row, 0), false);
    // One save for all: each removal on its own would write the files and tell the cloud. Leaving
    // edit mode below writes the bookmarks.
    const bool editing = table->isEditing();
    // The edit state was read beforehand because deleting the last row of the list makes the data
    // source call finishEditing, after which the table no longer reports editing. Rows may come in
    // any order: 1, 4 and 2 are removed as 4, 2, 1, so no removal shifts a row still to come.
    m_dataStorage->deleteRows(rows, !editing);
    setSkipLogEvent(true);
    reloadRows();
    table->updateCaches();
    updateBookmarkButton(!hasBookmarks());
    updateEditButtonState();
    // Unless the data source ended it already, the list having become empty.
    if (table->isEditing())
        finishEditing();
}

void WebcamsBookmarksViewController::doUnAssignSelectedItems()
{
    QList<int> rows = selectedRows();
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    LocationsList &list = model();
    // The collection is read once and used for each removal below, so all ids are taken out of the
    // same one. Rows for which the model has no webcam are skipped.
    const int collection = list.bookmarksCustomCollectionID();
    QStringList ids;
    for (const int row : std::as_const(rows)) {
        if (const auto webcam = list.getElement(WebcamListTypeBookmarks, row))
            ids.append(webcam->webcamtravelid());
    }
    // Collected first: each removal takes a row out of the filtered list.
    for (const QString &id : std::as_const(ids)) {
        if (list.isBookmark(id, collection))
            list.removeBookmark(id, collection, true);
    }
    setSkipLogEvent(true);
    WebcamsTableView *table = tableView();
    reloadRows();
    table->updateCaches();
    updateEditButtonState();
    // Comes last because it writes the bookmarks, releases the cloud block and restores the normal
    // buttons after the removals.
    finishEditing();
}

void WebcamsBookmarksViewController::deleteAllItems()
{
    // Means all rows of the current filter. In a custom collection deleteSelectedItems still shows
    // its sheet, so nothing is deleted until the user chooses.
    selectAll();
    deleteSelectedItems();
}

void WebcamsBookmarksViewController::assignCollectionToSelectedItems()
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate()) {
        delegate->setAllowRotation(false);
        delegate->setTableListView(false);
    }
    // The assigner works by webcam id, so a selected webcam without one is left out. The ids stay
    // valid if the list changes while that screen is open, which row numbers would not.
    QStringList ids;
    for (const int row : selectedRows()) {
        if (const auto webcam = m_dataStorage->getWebcam(row); webcam && !webcam->webcamtravelid().isEmpty())
            ids.append(webcam->webcamtravelid());
    }
    setSkipLogEvent(true);
    if (m_openers)
        m_openers->openCollectionAssigner(this, ids);
}

// ---- Export

void WebcamsBookmarksViewController::exportActionSheet()
{
    ActionSheet *sheet = BookmarksExport::makeSheet(this);
    sheet->setTag(ExportSheetTag);
    // The sheet itself is captured because BookmarksExport::chosenWay needs it, together with the
    // button index, to tell which way was picked. The order of the buttons therefore stays a
    // matter for BookmarksExport.
    connect(sheet, &ButtonPanel::didDismissWithButtonIndex, this,
            [this, sheet](int index) { actionSheetDismissed(ExportSheetTag, sheet, index); });
    m_sheet = sheet;
    sheet->showInView(nullptr);
}

void WebcamsBookmarksViewController::exportBookmarks()
{
    // Mailing never blocks: the log event is skipped before the mail program can take the focus.
    if (BookmarksExportMail::send(this, model().bookmarksCollectionType() == BookmarkCollectionAll))
        setSkipLogEvent(true);
}

bool WebcamsBookmarksViewController::canOpenImportAddress() const
{
    return AppLinks::canOpenURL(QUrl(QString::fromLatin1(kImportAddress)));
}

void WebcamsBookmarksViewController::openImportAddress()
{
    AppLinks::openURL(QUrl(QString::fromLatin1(kImportAddress)));
}
