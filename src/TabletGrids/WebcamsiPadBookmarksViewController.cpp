/*
 * Runs the tablet bookmarks screen: browsing, searching, editing, collection popovers and
 * reordering by drag. The model holds the bookmarks, filter and search string; the data source
 * turns them into positions, and reloadGrid brings the grid in line after a change. Editing swaps
 * whole sets of bar items and holds the cloud block until finishEditing releases it and saves. A
 * drag runs from dragBegan through dragChanged to dragEnded or dragCancelled, moving a floating
 * copy and a gap in the grid; both endings animate the copy, and finishedSnap clears the drag
 * state.
 */
#include "WebcamsiPadBookmarksViewController.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QVariantAnimation>

#include "CamLists/WebcamsBookmarksDataSource.h"
#include "CamLists/WebcamsBookmarksViewController.h"
#include "DataModel/ApplicationDelegate.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "Details/WebcamScreens.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/UserDefaults.h"
#include "Interface/BookmarksExport.h"
#include "UI/ActionSheet.h"
#include "UI/AlertView.h"
#include "Interface/EGOGradientView.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButton.h"
#include "Interface/ZRViewController.h"
#include "App/LocationsAppDelegate.h"
#include "Services/AppLinks.h"
#include "UI/Animator.h"
#include "UI/Autoresizing.h"
#include "UI/GridViewCell.h"
#include "UI/LongPressGestureRecognizer.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "WebcamiPadCell.h"
#include "WebcamiPadCellView.h"
#include "WebcamsGridView.h"
#include "WebcamsiPadBookmarksDragTile.h"
#include "WebcamsiPadBookmarksOpeners.h"
#include "WebcamsiPadBookmarksTiles.h"

namespace {

constexpr unsigned kPlainStyle = 0;
constexpr unsigned kDoneStyle = 1;
constexpr unsigned kDeleteStyle = 2;
constexpr double kScrollToFullscreenDelay = 0.01;

LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

LocationsAppDelegate *appDelegate()
{
    return LocationsAppDelegate::sharedDelegate();
}

QUrl importAddress()
{
    return QUrl(QString::fromLatin1(WebcamsBookmarksViewController::kImportAddress));
}

} // namespace

WebcamsiPadBookmarksViewController::WebcamsiPadBookmarksViewController(QObject *parent)
    : WebcamsiPadGridViewController(parent)
{
    m_dataStorage = new WebcamsBookmarksDataSource(this);
    m_tiles = new WebcamsiPadBookmarksTiles(m_dataStorage, this);

    m_addButton = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("buttonAdd.png")), this,
                                                    [this] { manualAddAction(); });
    m_exportButton = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("glyph_actions.png")), this,
                                                       [this] { exportBookmarks(); });
    m_addButton->setAccessibilityLabel(Bundle::localizedString("AccessibilityAddOwnCamera"_tk));
    m_exportButton->setAccessibilityLabel(Bundle::localizedString("AccessibilityExport"_tk));
    const auto titled = [this](TextKey key, unsigned style, std::function<void()> action) {
        return ZRBarButtonItem::barItemWithTitle(Bundle::localizedString(key), style, this, std::move(action));
    };
    m_collectionsButton = titled("TitleCollections"_tk, kPlainStyle, [this] { selectCollection(); });
    m_editButton = titled("Edit"_tk, kPlainStyle, [this] { invokeEditing(); });
    m_doneButton = titled("Done"_tk, kDoneStyle, [this] { finishEditing(); });
    m_deleteButton = titled("Delete"_tk, kDeleteStyle, [this] { deleteSelectedItems(); });
    m_assignCollectionButton =
        titled("AssignCollections"_tk, kPlainStyle, [this] { assignCollectionToSelectedItems(); });
    m_selectAllButton = titled("SelectAll"_tk, kPlainStyle, [this] { selectAll(); });
    m_selectNoneButton = titled("SelectNone"_tk, kPlainStyle, [this] { selectNone(); });
    // With the controller as parent, the items that are off the bar at the moment still have an
    // owner, whichever set is showing.
    for (ZRBarButtonItem *item : {m_addButton, m_exportButton, m_collectionsButton, m_editButton, m_doneButton,
                                  m_deleteButton, m_assignCollectionButton, m_selectAllButton, m_selectNoneButton})
        item->setParent(this);

    // The sets are fixed lists that are put on the bar whole. updateEditButtonState compares the
    // bar's list with m_rightEditNoneButtons to learn which set is showing, so a list put together
    // on the spot would not be recognised.
    m_leftButtons = {m_addButton, m_exportButton, m_collectionsButton};
    m_leftEditButtons = {m_assignCollectionButton, m_deleteButton};
    m_rightButtons = {m_editButton};
    m_rightEditAllButtons = {m_doneButton, m_selectAllButton};
    m_rightEditNoneButtons = {m_doneButton, m_selectNoneButton};

    setTitle(Bundle::localizedString("TitleBookmarksTab"_tk));
    updateTitle();
    setBarItems(m_leftButtons, m_rightButtons);
}

WebcamsiPadBookmarksViewController::~WebcamsiPadBookmarksViewController()
{
    // The grid is deleted with the view, after the tiles' maker.
    if (isViewLoaded() && gridView())
        gridView()->setDataSource(nullptr);
    // Without a delegate the recognizers no longer ask a controller that is being destroyed.
    if (m_longPress)
        m_longPress->setDelegate(nullptr);
    if (m_shortPress)
        m_shortPress->setDelegate(nullptr);
}

WebcamsDataSource *WebcamsiPadBookmarksViewController::currentDataSource() const
{
    return m_dataStorage;
}

bool WebcamsiPadBookmarksViewController::hasBookmarks() const
{
    return !model().bookmarkLocations().isEmpty();
}

// ---- Loading

void WebcamsiPadBookmarksViewController::viewDidLoad()
{
    // The base class goes first: the grid and the blank view it provides are used below.
    WebcamsiPadGridViewController::viewDidLoad();
    setEmptyTexts("TitleEmptyBookmarks"_tk, "TextEmptyBookmarks"_tk);

    // A newly loaded view may restore the saved scroll position once; scrollToFullscreenIndex sets
    // the flag when it has done so.
    m_scrollToAfterRelaunchSet = false;
    WebcamsGridView *grid = gridView();
    grid->setDataSource(m_tiles);
    grid->setBookmarkGrid(true);
    grid->setHeaderPinnedOnPullDown(true);
    grid->setAllowsMultipleSelectionDuringEditing(true);

    m_searchBar = new SearchBar;
    m_searchBar->setDelegate(this);
    m_searchBar->setAutocapitalization(false);
    m_searchBar->setPlaceholder(Bundle::localizedString("SearchBookmarks"_tk));
    m_searchBar->setBackgroundHidden(true);
    m_searchBar->sizeToFit();
    // The header spans the grid; the bar keeps its width in its middle, 20 points above the tiles.
    auto *header = new QWidget;
    // The header is at least as wide as the bar's fixed width, so the centring below cannot give a
    // negative left edge.
    header->resize(std::max(m_searchBar->width(), kSearchBarWidth), m_searchBar->height() + kSearchBarGap);
    Autoresizing::setAutoresizingMask(header, Autoresizing::FlexibleWidth);
    m_searchBar->setParent(header);
    m_searchBar->setGeometry((header->width() - kSearchBarWidth) / 2, 0, kSearchBarWidth, m_searchBar->height());
    Autoresizing::setAutoresizingMask(m_searchBar, Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin);
    grid->setGridHeaderView(header);

    // Both recognizers share one handler and differ in their duration.
    // gestureRecognizerShouldBegin reads that duration to decide which may start: the long press
    // while browsing, the short one while editing.
    m_longPress = new LongPressGestureRecognizer(
        this, [this](GestureRecognizer *recognizer) { moveActionGestureRecognizerStateChanged(recognizer); }, this);
    m_longPress->setMinimumPressDuration(kLongPressDuration);
    m_shortPress = new LongPressGestureRecognizer(
        this, [this](GestureRecognizer *recognizer) { moveActionGestureRecognizerStateChanged(recognizer); }, this);
    m_shortPress->setMinimumPressDuration(kShortPressDuration);
    for (LongPressGestureRecognizer *recognizer : {m_longPress, m_shortPress}) {
        recognizer->setDelegate(this);
        recognizer->addToView(grid);
    }

    m_popOverCollectionsVisible = false;
    m_importButton = ZRButton::buttonWithTitle(Bundle::localizedString("ImportButtonTitle"_tk), kPlainStyle, this,
                                               [this] { importFromFreeAction(); });
    m_importButton->setParent(blankView());
    m_importButton->adjustSize();
    QWidget *blank = blankView();
    // Centred across the blank view, with its top two thirds of the way down: a view 900 high puts
    // it at 600.
    m_importButton->move((blank->width() - m_importButton->width()) / 2, blank->height() * 2 / 3);
    Autoresizing::setAutoresizingMask(m_importButton, Autoresizing::FlexibleLeftMargin |
                                                          Autoresizing::FlexibleRightMargin |
                                                          Autoresizing::FlexibleTopMargin |
                                                          Autoresizing::FlexibleBottomMargin);
    m_importButton->setEnabled(true);
    // Comes last, when the data source and the header are both in place.
    grid->reloadData();
}

// ---- Appearance

void WebcamsiPadBookmarksViewController::viewWillAppear(bool animated)
{
    WebcamsiPadGridViewController::viewWillAppear(animated);
    hideSearchBar();
}

void WebcamsiPadBookmarksViewController::viewDidAppear(bool animated)
{
    WebcamsiPadGridViewController::viewDidAppear(animated);
    if (LocationsAppDelegate *delegate = appDelegate())
        delegate->logEvent(QStringLiteral("Bookmarks"));
    if (!hasBookmarks()) {
        const bool canImport = canOpenImportAddress();
        // With this attribute Qt passes the mouse by the blank view and its children, so it takes
        // presses only while the import button on it can do something.
        blankView()->setAttribute(Qt::WA_TransparentForMouseEvents, !canImport);
        m_importButton->setVisible(canImport);
        enableBrowsingItems(false);
        showEmptyState();
    } else {
        enableBrowsingItems(true);
        showLoadedState();
        reloadGrid();
        // Runs on a later turn of the event loop, after the reload. If the grid had no visible
        // cells yet, scrollToFullscreenIndex would use up its target without scrolling to it.
        DelayedCall::perform(this, kScrollToFullscreenDelay, [this] { scrollToFullscreenIndex(); });
    }
    updateTitle();
}

void WebcamsiPadBookmarksViewController::viewWillDisappear(bool animated)
{
    // A drag under way goes back to where it started; switching a recognizer off cancels it.
    for (LongPressGestureRecognizer *recognizer : {m_longPress, m_shortPress}) {
        // Only these two states mean a drag is under way; an idle recognizer is left alone.
        if (recognizer && (recognizer->state() == GestureRecognizer::StateBegan ||
                           recognizer->state() == GestureRecognizer::StateChanged)) {
            recognizer->setEnabled(false);
            recognizer->setEnabled(true);
        }
    }
    // Follows the cancelling above, because a long press may have started the editing. Finishing
    // here releases the cloud block and saves even when the user leaves without pressing Done.
    if (gridView()->isEditing())
        finishEditing();
    WebcamsiPadGridViewController::viewWillDisappear(animated);
}

// Replays both appearance steps without animation, so the screen wakes in the state it would have
// if newly opened, with the logged event and the delayed scroll included.
void WebcamsiPadBookmarksViewController::refreshAfterWakeUp()
{
    viewWillAppear(false);
    viewDidAppear(false);
}

void WebcamsiPadBookmarksViewController::updateBookmarkCells()
{
    gridView()->showThumbnails();
}

// Brings the grid in line with the model after a change of filter, search or order. The count is
// dropped before the reload, so the grid lays itself out on a new one.
void WebcamsiPadBookmarksViewController::reloadGrid()
{
    m_dataStorage->forgetCount();
    gridView()->reloadData();
    updateFilteredEmptyText();
}

// Separates having no bookmarks at all, which the blank view covers, from having some that the
// filter or the search leaves out. With a search string the text speaks of the search, without one
// of the filter; in the other cases an empty text is passed.
void WebcamsiPadBookmarksViewController::updateFilteredEmptyText()
{
    m_dataStorage->forgetCount();
    QString empty;
    if (hasBookmarks() && m_dataStorage->count() == 0)
        empty = Bundle::localizedString(model().bookmarkSearchString().isEmpty() ? "BookmarksFilterEmptyTablet"_tk
                                                                                  : "BookmarksSearchEmpty"_tk);
    // The text starts 60 points below the search bar, at 104 for a bar 44 high.
    showFilteredEmptyText(empty, m_searchBar ? m_searchBar->height() + 60 : 60);
}

void WebcamsiPadBookmarksViewController::updateWithiCloudData()
{
    reloadGrid();
    scheduleThumbnails();
    // Bookmarks that arrive on the blank screen show at once, not only at its next appearance.
    if (!gridView()->isEditing())
        updateViewAfterEditing();
    updateTitle();
}

void WebcamsiPadBookmarksViewController::updateBookmarksView()
{
    // An offset as large as the bar's height puts the search bar just above the visible part, with
    // the first tiles at the top.
    gridView()->setContentOffset(QPointF(0, m_searchBar->height()), false);
    reloadGrid();
    scheduleThumbnails();
    updateTitle();
    if (m_popOverCollections)
        m_popOverCollections->dismissPopoverAnimated(true);
    // Cleared here too, so the next press on a collection button opens a popover rather than
    // trying to close one.
    m_popOverCollectionsVisible = false;
}

// Reads the collection type, filter and custom collection from the model each time, so it has to
// run after any of them changes. The title view is set up anew before the text goes in.
void WebcamsiPadBookmarksViewController::updateTitle()
{
    const LocationsList &list = model();
    navigationItem()->setTitleView(nullptr);
    setupNavigationItemTitleView();
    setNavigationBarTitle(list.titleForCollectionType(list.bookmarksCollectionType(),
                                                      list.bookmarksCollectionFilterString(),
                                                      list.bookmarksCustomCollectionID()));
}

// Moves the search bar out of sight only when it holds no text, enough bookmarks are listed and
// the bar is at least partly visible. With a bar 44 high an offset of 0 becomes 44, while an
// offset of 300 stays, so the reader's place is kept.
void WebcamsiPadBookmarksViewController::hideSearchBar()
{
    WebcamsGridView *grid = gridView();
    const int barHeight = m_searchBar->height();
    if (m_searchBar->text().isEmpty() && grid->contentOffset().y() < barHeight &&
        m_dataStorage->count() >= kHideSearchBarCount)
        grid->setContentOffset(QPointF(0, barHeight), false);
}

// Scrolls once to the place the delegate remembers, or to a bookmark just added, and then forgets
// both so that a later appearance does not jump again.
void WebcamsiPadBookmarksViewController::scrollToFullscreenIndex()
{
    LocationsAppDelegate *delegate = appDelegate();
    const int bookmarks = int(model().bookmarkLocations().size());
    if (!delegate || bookmarks == 0)
        return;
    // On the first run after loading, the position saved in the user defaults is handed to the
    // delegate and then treated like any other remembered one.
    if (!m_scrollToAfterRelaunchSet) {
        const QString key = QString::fromLatin1(WebcamsBookmarksViewController::kLastScrollBookmarkPositionKey);
        delegate->setScrollTo(int(UserDefaults::standardUserDefaults().integerForKey(key)));
        m_scrollToAfterRelaunchSet = true;
    }
    // Minus one means there is nowhere to go. A new bookmark wins over the remembered position and
    // is taken to be the last: with 12 bookmarks the target is 11.
    int target = -1;
    if (delegate->isBookmarkAdded())
        target = bookmarks - 1;
    else if (delegate->getScrollTo() >= 0)
        target = delegate->getScrollTo();
    if (target >= 0) {
        WebcamsGridView *grid = gridView();
        // The target may lie beyond what the present filter shows, for instance 11 in a grid of 5;
        // then nothing scrolls. A tile already in view does not move the grid either.
        if (!grid->visibleCellIndices().isEmpty() && target < grid->numberOfItems() &&
            !grid->visibleCellIndices().contains(target))
            grid->scrollToItemAtIndex(target, GridView::ScrollPosition::Middle, false);
        delegate->resetScrollTo();
        delegate->resetBookmarkAdded();
    }
    // Reached without a target as well, since the tiles in view need their thumbnails in any case.
    scheduleThumbnails();
}

// ---- Bar items

void WebcamsiPadBookmarksViewController::setBarItems(const QList<BarButtonItem *> &left,
                                                     const QList<BarButtonItem *> &right)
{
    navigationItem()->setLeftBarButtonItems(left);
    navigationItem()->setRightBarButtonItems(right);
}

void WebcamsiPadBookmarksViewController::enableBrowsingItems(bool enabled)
{
    m_editButton->setEnabled(enabled);
    m_exportButton->setEnabled(enabled);
    m_collectionsButton->setEnabled(enabled);
}

// Gives the item's rectangle in window coordinates, or an empty one if the item is null, has no
// custom view or is not in a window.
QRect WebcamsiPadBookmarksViewController::anchorOf(BarButtonItem *item)
{
    QWidget *button = item ? item->customView() : nullptr;
    if (!button || !button->window())
        return {};
    return QRect(button->mapTo(button->window(), QPoint(0, 0)), button->size());
}

// ---- Adding, exporting, importing

void WebcamsiPadBookmarksViewController::manualAddAction()
{
    dismissCollections();
    manualAddURL(QString());
}

void WebcamsiPadBookmarksViewController::manualAddURL(const QString &address)
{
    ViewController *editor = m_openers ? m_openers->openManualEditor(this, address) : nullptr;
    WebcamScreens::presentInGeneralNavigation(this, editor, true);
}

// The mark is set before the appearance step runs, because the delayed scroll of that step looks
// for a newly added bookmark. The same step replaces the blank state if this was the first one.
void WebcamsiPadBookmarksViewController::addManualCamDone()
{
    if (ApplicationDelegate *delegate = ApplicationDelegate::shared())
        delegate->setBookmarkAdded();
    viewDidAppear(false);
}

void WebcamsiPadBookmarksViewController::exportBookmarks()
{
    dismissCollections();
    ActionSheet *sheet = BookmarksExport::makeSheet(this);
    // The sheet is still sending its signal here, so it is only scheduled for deletion and can be
    // read for the chosen way. Whether the whole collection is meant is looked up at this moment,
    // not when the sheet opened.
    connect(sheet, &ButtonPanel::didDismissWithButtonIndex, this, [this, sheet](int index) {
        sheet->deleteLater();
        BookmarksExport::run(BookmarksExport::chosenWay(*sheet, index), this,
                             model().bookmarksCollectionType() == BookmarkCollectionAll);
    });
    sheet->showInView(nullptr);
}

bool WebcamsiPadBookmarksViewController::canOpenImportAddress() const
{
    return AppLinks::canOpenURL(importAddress());
}

void WebcamsiPadBookmarksViewController::importFromFreeAction()
{
    if (canOpenImportAddress())
        AppLinks::openURL(importAddress());
}

// ---- Tiles

void WebcamsiPadBookmarksViewController::didSelectItemAtIndex(GridView *grid, int index)
{
    // While editing, a press only changes the selection; the details open in browsing alone.
    if (grid->isEditing()) {
        updateEditButtonState();
        return;
    }
    m_searchBar->resignFirstResponder();
    // Takes the selection off again, so the tile is not still marked when the user comes back.
    grid->deselectItemAtIndex(index, true);
    LocationsAppDelegate *delegate = appDelegate();
    // The index goes on to another screen together with the data source, so it is first checked
    // against the current count.
    if (delegate && index >= 0 && index < m_dataStorage->count())
        delegate->switchToScrollImages(index, m_dataStorage);
}

void WebcamsiPadBookmarksViewController::didDeselectItemAtIndex(GridView *grid, int)
{
    if (grid->isEditing())
        updateEditButtonState();
}

void WebcamsiPadBookmarksViewController::scrollViewDidScroll(ScrollView *scrollView)
{
    if (m_searchBar && m_searchBar->isFirstResponder())
        m_searchBar->resignFirstResponder();
    WebcamsiPadGridViewController::scrollViewDidScroll(scrollView);
}

// ---- Search

void WebcamsiPadBookmarksViewController::searchBarTextDidBeginEditing(SearchBar *bar)
{
    gridView()->setContentOffset(QPointF(0, 0), true);
    bar->setShowsCancelButton(true, true);
}

void WebcamsiPadBookmarksViewController::textDidChange(SearchBar *, const QString &text)
{
    // An empty field is stored as a null string, the same value that cancelling the search sets.
    model().setBookmarkSearchString(text.isEmpty() ? QString() : text);
    reloadGrid();
    QPointer<WebcamsGridView> grid = gridView();
    // The call is aimed at the grid rather than the controller: the grid's destructor cancels its
    // own delayed calls, so this one cannot run on a deleted grid.
    DelayedCall::perform(grid, kSearchCacheDelay, [grid] { grid->updateCaches(); });
    // A search changes the number of tiles, on which the Select All button depends.
    if (grid->isEditing())
        updateEditButtonState();
}

void WebcamsiPadBookmarksViewController::searchBarCancelButtonClicked(SearchBar *bar)
{
    // The model is cleared before the reload, so the grid already shows the list without the
    // search.
    model().setBookmarkSearchString(QString());
    reloadGrid();
    bar->resignFirstResponder();
    bar->setText(QStringLiteral(""));
}

void WebcamsiPadBookmarksViewController::searchBarSearchButtonClicked(SearchBar *bar)
{
    bar->resignFirstResponder();
}

void WebcamsiPadBookmarksViewController::searchBarTextDidEndEditing(SearchBar *bar)
{
    bar->setShowsCancelButton(false, true);
    // Selected items are known by their grid positions, and a search changes which bookmark stands
    // at a position. Dropping the selection keeps a later Delete from hitting other bookmarks than
    // those chosen.
    if (gridView()->isEditing()) {
        selectNone();
        updateEditButtonState();
    }
}

// ---- Editing

void WebcamsiPadBookmarksViewController::invokeEditing()
{
    dismissCollections();
    // Held until finishEditing releases it. dragBegan takes the same hold, but only when the grid
    // is not yet editing, so each editing session holds once.
    m_cloudBlock.hold();
    updateEditButtonState();
    gridView()->setEditing(true, true);
    setBarItems(m_leftEditButtons, m_rightEditAllButtons);
    DelayedCall::perform(this, kEditingReloadDelay, [this] {
        // The tiles come back in other cells, which ask the image queue again for what they show.
        reloadGrid();
        gridView()->showThumbnails();
        scheduleThumbnails();
    });
}

// The single way out of editing, for Done, for a deletion and for leaving the screen. The
// selection goes while the grid is still editing; the browsing bar comes back last, in
// updateViewAfterEditing.
void WebcamsiPadBookmarksViewController::finishEditing()
{
    dismissCollections();
    selectNone();
    WebcamsGridView *grid = gridView();
    grid->setEditing(false, true);
    // Answers the hold taken by invokeEditing or dragBegan; every new way into editing has to end
    // here too.
    m_cloudBlock.release();
    // Also writes the deletions, which doDeleteSelectedItems deliberately leaves unsaved.
    model().saveBookmarks();
    grid->showThumbnails();
    updateViewAfterEditing();
}

// Chooses between grid and blank view and puts the browsing items back on the bar. It must not run
// during editing, since it would take the Done button away; updateWithiCloudData checks for that
// first.
void WebcamsiPadBookmarksViewController::updateViewAfterEditing()
{
    if (hasBookmarks()) {
        enableBrowsingItems(true);
        showLoadedState();
    } else {
        enableBrowsingItems(false);
        // A search that finds nothing keeps its grid, so the text can be changed.
        if (m_searchBar->text().isEmpty())
            showEmptyState();
    }
    setBarItems(m_leftButtons, m_rightButtons);
}

// Brings the bar in line with the selection and has to follow each change of selection or tile
// count. Delete and Assign need at least one selected tile, Select All at least one tile in the
// grid.
void WebcamsiPadBookmarksViewController::updateEditButtonState()
{
    WebcamsGridView *grid = gridView();
    const QList<int> selected = grid->indicesOfSelectedItems();
    if (selected.isEmpty())
        grid->deselectAllItems();
    m_assignCollectionButton->setEnabled(!selected.isEmpty());
    m_deleteButton->setEnabled(!selected.isEmpty());
    m_selectAllButton->setEnabled(grid->numberOfItems() > 0);
    // Swaps in one direction only: with 12 tiles, deselecting one leaves 11 and Select All
    // returns. Selecting all 12 by hand does not bring up Select None. The comparison with the
    // list also keeps the browsing bar untouched.
    if (selected.size() < grid->numberOfItems() && navigationItem()->rightBarButtonItems() == m_rightEditNoneButtons)
        navigationItem()->setRightBarButtonItems(m_rightEditAllButtons);
}

void WebcamsiPadBookmarksViewController::selectAll()
{
    gridView()->selectAllItems();
    updateEditButtonState();
    // Set here because updateEditButtonState never brings up Select None.
    navigationItem()->setRightBarButtonItems(m_rightEditNoneButtons);
}

void WebcamsiPadBookmarksViewController::selectNone()
{
    gridView()->deselectAllItems();
    updateEditButtonState();
    // Outside editing the bar shows the Edit button, which must not be replaced.
    if (gridView()->isEditing())
        navigationItem()->setRightBarButtonItems(m_rightEditAllButtons);
}

void WebcamsiPadBookmarksViewController::deleteSelectedItems()
{
    // A camera of one's own lives nowhere else: its address and login go with it, so ask first.
    qint64 own = 0;
    // Counts the user-defined cameras in the selection: with five tiles selected and two of them
    // the user's own, the question is put for 2. Positions without a webcam are passed over.
    for (const int index : gridView()->indicesOfSelectedItems()) {
        if (const auto webcam = m_dataStorage->getWebcam(index); webcam && webcam->isManualWebcam())
            ++own;
    }
    if (own == 0) {
        doDeleteSelectedItems();
        return;
    }
    auto *question = new AlertView(Bundle::localizedString("DeleteOwnCamerasTitle"_tk),
                                   Bundle::localizedString("DeleteOwnCamerasQuestion"_tkn, own),
                                   Bundle::localizedString("ButtonMapsNearbyCancel"_tk),
                                   {Bundle::localizedString("Delete"_tk)}, this);
    connect(question, &ButtonPanel::didDismissWithButtonIndex, this, [this, question](int index) {
        question->deleteLater();
        // Any other button, or a dismissal without one, leaves the bookmarks, the selection and
        // the editing as they were.
        if (index == question->firstOtherButtonIndex())
            doDeleteSelectedItems();
    });
    m_deleteQuestion = question;
    question->show();
}

void WebcamsiPadBookmarksViewController::doDeleteSelectedItems()
{
    WebcamsGridView *grid = gridView();
    // One save for them all, when editing ends below; each removal on its own would write the files.
    const QList<int> removed = m_dataStorage->deleteRows(grid->indicesOfSelectedItems(), false);
    // Only the rows the data source reports as removed are taken out of the grid, so its tile
    // count keeps matching the data after a partial deletion.
    if (!removed.isEmpty()) {
        grid->beginUpdates();
        grid->deleteItemsAtIndices(removed, GridView::ItemAnimation::Fade);
        grid->endUpdates();
    }
    // The old positions mean other bookmarks after the removal, so none may stay selected.
    grid->deselectAllItems();
    updateEditButtonState();
    finishEditing();
    // The tiles went without a reload: a filter they emptied says so as a reload would.
    updateFilteredEmptyText();
}

// ---- Collections popover

void WebcamsiPadBookmarksViewController::selectCollection()
{
    // A second press on the button closes the popover instead of opening another.
    if (m_popOverCollectionsVisible) {
        dismissCollections();
        return;
    }
    ViewController *picker =
        m_openers ? m_openers->openCollectionPicker(this, anchorOf(m_collectionsButton)) : nullptr;
    showCollectionsPopover(picker, m_collectionsButton);
}

void WebcamsiPadBookmarksViewController::assignCollectionToSelectedItems()
{
    if (m_popOverCollectionsVisible) {
        dismissCollections();
        return;
    }
    QStringList ids;
    // The assigner gets ids rather than positions, so its list stays valid if the grid's order or
    // filter changes while it is open.
    for (const int index : gridView()->indicesOfSelectedItems()) {
        if (const auto webcam = m_dataStorage->getWebcam(index))
            ids.append(webcam->webcamtravelid());
    }
    ViewController *assigner =
        m_openers ? m_openers->openCollectionAssigner(this, anchorOf(m_assignCollectionButton), ids) : nullptr;
    showCollectionsPopover(assigner, m_assignCollectionButton);
}

// Wraps the content in a navigation controller inside a new popover under the pressed item. With
// no content it returns at once and leaves any earlier popover alone.
void WebcamsiPadBookmarksViewController::showCollectionsPopover(ViewController *content, BarButtonItem *item)
{
    if (!content)
        return;
    if (auto *styled = qobject_cast<ZRViewController *>(content))
        styled->disableCustomTitleView();
    content->setContentSizeForViewInPopover(kPopoverSize);
    // Deleted on a later turn of the event loop, as the old popover may still be busy with its own
    // dismissal.
    if (m_popOverCollections)
        m_popOverCollections->deleteLater();
    auto *popover = new Popover(nullptr, this);
    auto *navigation = new NavigationController(content, popover);
    // Puts the content under its navigation controller, so it is deleted together with it.
    content->setParent(navigation);
    popover->setContentViewController(navigation);
    popover->setDelegate(this);
    // Stored before the popover is presented, because the dismissal callback takes notice of the
    // stored one only.
    m_popOverCollections = popover;
    m_popOverNavigationController = navigation;
    popover->presentFromBarButtonItem(item, Popover::ArrowDirectionUp, true);
    m_popOverCollectionsVisible = true;
}

void WebcamsiPadBookmarksViewController::dismissCollections()
{
    if (m_popOverCollectionsVisible && m_popOverCollections)
        m_popOverCollections->dismissPopoverAnimated(true);
    m_popOverCollectionsVisible = false;
}

void WebcamsiPadBookmarksViewController::popoverControllerDidDismissPopover(Popover *popover)
{
    // A late report from a popover that has since been replaced must not mark the new one as
    // closed.
    if (popover != m_popOverCollections)
        return;
    m_popOverCollectionsVisible = false;
    // The screen inside may have changed the filter or the assignments, so grid, thumbnails and
    // title are all read anew.
    reloadGrid();
    scheduleThumbnails();
    updateTitle();
}

// ---- Dragging a tile

unsigned WebcamsiPadBookmarksViewController::dropIndexAt(const QPointF &gridPoint)
{
    WebcamsGridView *grid = gridView();
    // The finger's place is relative to the visible part; adding the offset gives the place in the
    // content. At y = 100 with the grid scrolled by 630, the finger is over content y = 730.
    const QPointF point = gridPoint + grid->contentOffset();
    const int count = m_dataStorage->count();
    const int index = grid->indexForItemAtPoint(point);
    if (index != GridView::NotFound && index < count)
        return unsigned(index);
    // Keeps the lookup below from asking for the rectangle at index -1.
    if (count == 0)
        return kNoIndex;
    // Only the space after the last tile means "last": the rest of its row and everything below.
    const QRect last = grid->rectForItemAtIndex(count - 1);
    if (point.y() > last.bottom() || (point.y() >= last.top() && point.x() > last.right()))
        return unsigned(count - 1);
    // Gaps between tiles and the space above them give no index. dragChanged then leaves the gap
    // where it is, and dragEnded drops at the gap.
    return kNoIndex;
}

bool WebcamsiPadBookmarksViewController::gestureRecognizerShouldBegin(GestureRecognizer *recognizer)
{
    // A copy still on screen is snapping into place: a second one would be left behind.
    if (m_draggingCell)
        return false;
    WebcamsGridView *grid = gridView();
    const QPointF point = recognizer->locationInView(grid) + grid->contentOffset();
    // The position is checked against the data as well, so a press behind the last bookmark starts
    // nothing.
    const int index = grid->indexForItemAtPoint(point);
    if (index == GridView::NotFound || index >= m_dataStorage->count())
        return false;
    if (!m_searchBar->text().isEmpty())
        return false;
    GridViewCell *cell = grid->cellForItemAtIndex(index);
    // The point is made relative to the tile before the test: a press at (250, 450) on a tile at
    // (210, 420) is checked as (40, 30).
    if (!cell || !kDragArea.contains((point - QPointF(cell->geometry().topLeft())).toPoint()))
        return false;
    // Only the full list and custom collections can be reordered; under any other filter the press
    // is refused.
    const int type = model().bookmarksCollectionType();
    if (type != BookmarkCollectionAll && type != BookmarkCollectionCustom)
        return false;
    auto *press = qobject_cast<LongPressGestureRecognizer *>(recognizer);
    // The exact comparison works because viewDidLoad set this very constant. The short press needs
    // editing and the long one needs browsing, so at most one of the two begins for a press.
    if (press && press->minimumPressDuration() == kShortPressDuration)
        return grid->isEditing() && model().bookmarkSearchString().isEmpty();
    return !grid->isEditing();
}

void WebcamsiPadBookmarksViewController::moveActionGestureRecognizerStateChanged(GestureRecognizer *recognizer)
{
    switch (recognizer->state()) {
    case GestureRecognizer::StateBegan:
        dragBegan(recognizer);
        break;
    case GestureRecognizer::StateChanged:
        dragChanged(recognizer);
        break;
    case GestureRecognizer::StateEnded:
        dragEnded(recognizer);
        break;
    // Reached as well when viewWillDisappear switches a recognizer off during a drag.
    case GestureRecognizer::StateCancelled:
        dragCancelled();
        break;
    default:
        break;
    }
}

void WebcamsiPadBookmarksViewController::dragBegan(GestureRecognizer *recognizer)
{
    m_searchBar->resignFirstResponder();
    WebcamsGridView *grid = gridView();
    // A long press from browsing starts an editing session of its own, which lasts beyond the drop
    // until finishEditing runs.
    if (!grid->isEditing()) {
        m_cloudBlock.hold();
        grid->setEditing(true, true);
        setBarItems(m_leftEditButtons, m_rightEditAllButtons);
    }
    const QPointF point = recognizer->locationInView(grid) + grid->contentOffset();
    const int index = grid->indexForItemAtPoint(point);
    auto *pressed = qobject_cast<WebcamiPadCell *>(grid->cellForItemAtIndex(index));
    // Leaves m_draggingCell null, and the later stages of the gesture then do no more than switch
    // scrolling back on.
    if (index == GridView::NotFound || !pressed)
        return;
    // Gap and origin start at the same place, so at first the only change in the grid is that the
    // pressed tile becomes the gap.
    m_dataStorage->setEmptyCellIndex(unsigned(index));
    m_dataStorage->setDragOriginIndex(unsigned(index));
    // The finger moves the copy now, not the content: only the edge scroll moves the grid.
    grid->setScrollEnabled(false);

    QWidget *root = view();
    // The copy lives in the controller's view, above the grid, so the tile's frame is converted to
    // that view's coordinates.
    const QRect frame(pressed->mapTo(root, QPoint(0, 0)), pressed->size());
    m_draggingCell = new WebcamsiPadBookmarksDragTile(frame, pressed->getWebcam(),
                                                       pressed->webcamCellView()->isSuccess(), root);
    m_draggingCell->show();
    m_draggingCell->raise();
    m_dragOriginCellOrigin = frame.topLeft();
    m_dragOriginIndex = unsigned(index);
    m_reloadAfterSnap = false;
    animateCopy(recognizer->locationInView(root), kDragScale, kDragAlpha, kLiftDuration, false);

    // The copy must exist before this, since the reload puts the hidden gap cell in place of the
    // pressed tile whose webcam it took.
    grid->beginUpdates();
    grid->reloadItemsAtIndices({index}, GridView::ItemAnimation::None);
    grid->endUpdates();
}

void WebcamsiPadBookmarksViewController::dragChanged(GestureRecognizer *recognizer)
{
    if (!m_draggingCell)
        return;
    m_draggingCell->setCenter(recognizer->locationInView(view()));
    WebcamsGridView *grid = gridView();
    // The copy has already followed the finger; the gap waits for the running move to end, so two
    // batches of moves never overlap. A later change of the gesture catches up.
    if (grid->isAnimatingUpdates())
        return;
    const unsigned target = dropIndexAt(recognizer->locationInView(grid));
    if (target != kNoIndex)
        moveGap(target);
    scrollGrid();
}

// Shifts the tiles between the old and the new gap by one place and moves the gap cell to the
// freed end. From 5 to 2 the moves are 2 to 3, 3 to 4, 4 to 5, then 5 to 2; from 2 to 5 they are 5
// to 4, 4 to 3, 3 to 2, then 2 to 5.
void WebcamsiPadBookmarksViewController::moveGap(unsigned to)
{
    const unsigned gap = m_dataStorage->emptyCellIndex();
    if (gap == kNoIndex || to == gap)
        return;
    WebcamsGridView *grid = gridView();
    const int g = int(gap);
    const int t = int(to);
    grid->beginUpdates();
    if (t < g) {
        for (int index = t; index < g; ++index)
            grid->moveItemAtIndex(index, index + 1, GridView::ItemAnimation::Fade);
    } else {
        for (int index = t; index > g; --index)
            grid->moveItemAtIndex(index, index - 1, GridView::ItemAnimation::Fade);
    }
    grid->moveItemAtIndex(g, t, GridView::ItemAnimation::Fade);
    // Before the batch ends: tiles that come into view ask the data source with the new gap.
    m_dataStorage->setEmptyCellIndex(to);
    grid->endUpdates();
}

bool WebcamsiPadBookmarksViewController::storeOrder(unsigned to)
{
    const int from = int(m_dragOriginIndex);
    // Dropped where it started: nothing is written, and the drop counts as stored.
    if (from == int(to))
        return true;
    // The model writes the new order at once (a kill before Done keeps it), or leaves everything as
    // it was: then the dragged bookmark is not where the drop put it.
    const auto moved = m_dataStorage->getWebcam(from);
    if (!moved || !m_dataStorage->moveRow(from, int(to)))
        return false;
    // Success is judged by the result: the webcam that stood at the origin before must have the
    // same id as the one now at the target.
    const auto landed = m_dataStorage->getWebcam(int(to));
    return landed && landed->webcamtravelid() == moved->webcamtravelid();
}

void WebcamsiPadBookmarksViewController::dragEnded(GestureRecognizer *recognizer)
{
    // Comes before the early return, so a gesture that never lifted a tile still leaves the grid
    // able to scroll.
    gridView()->setScrollEnabled(true);
    if (!m_draggingCell)
        return;
    unsigned target = dropIndexAt(recognizer->locationInView(gridView()));
    // A finger between tiles drops the bookmark where the gap is showing.
    if (target == kNoIndex)
        target = m_dataStorage->emptyCellIndex();
    // The order is stored before the gap moves for good, so a refusal can still send both the gap
    // and the copy back to the origin.
    if (target == kNoIndex || !storeOrder(target)) {
        // The model kept its order: the copy goes back and the grid shows the model again.
        m_reloadAfterSnap = true;
        dragCancelled();
        return;
    }
    moveGap(target);
    // The model now holds the order the grid shows: the gap's neighbours map straight through.
    m_dataStorage->setDragOriginIndex(target);
    snapToPlace();
}

void WebcamsiPadBookmarksViewController::dragCancelled()
{
    gridView()->setScrollEnabled(true);
    if (!m_draggingCell)
        return;
    moveGap(m_dragOriginIndex);
    // Set directly as well, because moveGap returns without setting anything if no gap is named.
    m_dataStorage->setEmptyCellIndex(m_dragOriginIndex);
    snapBack();
}

void WebcamsiPadBookmarksViewController::snapToPlace()
{
    WebcamsGridView *grid = gridView();
    const QRect slot = grid->rectForItemAtIndex(int(m_dataStorage->emptyCellIndex()));
    // Turns the slot's place in the content into one in the view. With the grid at (0, 64), the
    // slot at (210, 420) and an offset of (0, 300.5), the corner is (210, 183.5); rounded down to
    // 183, it gives a slot 200 high a centre at y = 283.
    const QPointF topLeft = grid->mapTo(view(), QPoint(0, 0)) + QPointF(slot.topLeft()) - grid->contentOffset();
    const QPointF center(std::floor(topLeft.x()) + slot.width() / 2.0, std::floor(topLeft.y()) + slot.height() / 2.0);
    animateCopy(center, 1.0, 1.0, kSnapDuration, true);
}

void WebcamsiPadBookmarksViewController::snapBack()
{
    const QRectF frame = m_draggingCell->frame();
    // The centre is worked out from the scaled frame, so that frame's top left corner lands on the
    // tile's old one. With the corner at (100, 300) and a frame of 240 by 240 the centre is (220,
    // 420).
    const QPointF center = m_dragOriginCellOrigin + QPointF(frame.width() / 2, frame.height() / 2);
    animateCopy(center, m_draggingCell->scale(), m_draggingCell->alpha(), kSnapDuration, true);
}

void WebcamsiPadBookmarksViewController::animateCopy(const QPointF &center, qreal scale, qreal alpha, double seconds,
                                                     bool snap)
{
    // Guarded, because the copy can be deleted while the animation still runs; the step then does
    // nothing.
    QPointer<WebcamsiPadBookmarksDragTile> copy = m_draggingCell;
    const QPointF fromCenter = copy->center();
    const qreal fromScale = copy->scale();
    const qreal fromAlpha = copy->alpha();
    const auto step = [copy, fromCenter, fromScale, fromAlpha, center, scale, alpha](qreal progress) {
        if (!copy)
            return;
        // The lift keeps following the finger: only the scale and the alpha are animated then.
        copy->setScale(fromScale + (scale - fromScale) * progress);
        copy->setAlpha(fromAlpha + (alpha - fromAlpha) * progress);
        copy->setCenter(fromCenter + (center - fromCenter) * progress);
    };
    Animator::Completion done;
    // Only a snap ends the drag. Its completion also checks that the copy is still the current
    // one, so an old animation cannot finish a newer drag.
    if (snap)
        done = [this, copy] {
            if (copy && copy == m_draggingCell)
                finishedSnap();
        };
    // A snap takes over from a lift still under way.
    if (m_copyAnimation)
        m_copyAnimation->stop();
    m_copyAnimation = Animator::drive(copy, seconds, step, done, QEasingCurve::OutQuad);
}

void WebcamsiPadBookmarksViewController::finishedSnap()
{
    // Read before it is cleared, since the reload below still needs the position.
    const unsigned gap = m_dataStorage->emptyCellIndex();
    // Has to be cleared before either reload: while a gap is named, the tiles' maker would answer
    // that position with a hidden cell again.
    m_dataStorage->setEmptyCellIndex(kNoIndex);
    WebcamsGridView *grid = gridView();
    // After a refused order the whole grid is read again from the model; otherwise only the gap's
    // cell is exchanged for the real tile.
    if (m_reloadAfterSnap) {
        m_reloadAfterSnap = false;
        reloadGrid();
        scheduleThumbnails();
    } else if (gap != kNoIndex) {
        grid->beginUpdates();
        grid->reloadItemsAtIndices({int(gap)}, GridView::ItemAnimation::None);
        grid->endUpdates();
    }
    // The copy goes after the reload has been asked for. With the pointer null,
    // gestureRecognizerShouldBegin lets the next press lift a tile.
    if (m_draggingCell)
        m_draggingCell->deleteLater();
    m_draggingCell = nullptr;
}

void WebcamsiPadBookmarksViewController::scrollGrid()
{
    // Each change of the gesture calls this too, so a waiting repeat is dropped first; otherwise
    // the repeats would pile up and the grid would scroll ever faster.
    DelayedCall::cancelPreviousPerformRequests(this, QStringLiteral("scrollGrid"));
    if (!m_draggingCell)
        return;
    WebcamsGridView *grid = gridView();
    const QRectF copy = m_draggingCell->frame();
    const QPointF offset = grid->contentOffset();
    const qreal height = grid->height();
    const qreal contentHeight = grid->contentSize().height();
    QRectF visible;
    // Scrolls only if the copy sticks out at the top or bottom and there is content left that way.
    // The 10 point square marks the edge to bring into view, and the limits stop it at the end:
    // with an offset of 300, a height of 700 and content 1010 high, a step of 10 or more puts it
    // from 1000 to 1010.
    const qreal top = grid->minimumContentOffset().y();
    if (copy.top() < 0 && offset.y() > top)
        visible = QRectF(offset.x(), std::max(offset.y() - kEdgeScrollStep, top), 10, 10);
    else if (copy.bottom() > height && offset.y() + height < contentHeight)
        visible = QRectF(offset.x(), std::min(offset.y() + height + kEdgeScrollStep, contentHeight) - 10, 10, 10);
    else
        return;
    grid->scrollRectToVisible(visible, true);
    // A finger held still at the edge sends no changes, so the scroll repeats itself until the
    // copy is back inside, the content ends or the drag is over. It moves the content only; the
    // gap follows with the next dragChanged.
    DelayedCall::perform(this, kEdgeScrollInterval, [this] { scrollGrid(); }, QStringLiteral("scrollGrid"));
}
