/*
 * Exercises the bookmarks screen from its data source up to clicks in a shown window, against one
 * process-wide bookmark model. A test seeds that model, mostly before it builds a BookmarksTab and
 * shows it, then drives the screen by clicks, button triggers or direct calls. Results are read on
 * three levels: the widgets, the rows of the data source, and the files loaded back into an
 * emptied model. Loading back replaces what the model holds, so checks of the screen come before
 * it. The export tests put a recording launcher or fake programs in place of the desktop's mail
 * handling. The model is emptied before and after each test, so a test must set up what it relies
 * on.
 */
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>

#include "CamLists/WebcamCell.h"
#include "DataModel/Backup.h"
#include "DataModel/BookmarkImport.h"
#include "Interface/BookmarksExport.h"
#include "CamLists/WebcamCellView.h"
#include "CamLists/WebcamsBookmarksDataSource.h"
#include "CamLists/WebcamsBookmarksTableRows.h"
#include "CamLists/WebcamsBookmarksViewController.h"
#include "CamLists/WebcamsTableView.h"
#include "DataModel/ApplicationDelegate.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "Details/DetailViewController.h"
#include "Details/WebcamDetailsCell.h"
#include "Foundation/Bundle.h"
#include "Foundation/UserDefaults.h"
#include "Interface/EGOGradientView.h"
#include "Interface/SFToolbar.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButton.h"
#include "App/LocationsAppDelegate.h"
#include "UI/ActionSheet.h"
#include "UI/Animator.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Window.h"
#include "Services/DesktopLauncher.h"
#include "UI/AlertView.h"
#include "UI/SearchBar.h"
#include "UI/TextField.h"
#include "support/BookmarkThumbnails.h"
#include "support/FakeMailPrograms.h"
#include "support/PanelButtons.h"
#include "support/RecordingLauncher.h"
#include "support/RowThumbnailsShown.h"
#include "support/ScreenPicture.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// One shared instance serves the screen, the data sources and the helpers here, so a change made
// through this reference reaches a tab that is already open. The screen still has to be told to
// refresh.
LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

// Bookmarks "1" to "count" titled "Webcam <id>"; the ids in `harbours` are titled "Harbour <id>",
// those in `videos` carry a live address.
void seedBookmarks(int count, const QSet<int> &harbours = {}, const QSet<int> &videos = {})
{
    // Ids start at 1 while rows start at 0, so in the unfiltered list row r shows id r + 1:
    // selecting rows 2, 5 and 7 picks ids 3, 6 and 8.
    for (int i = 1; i <= count; ++i) {
        auto webcam = WebcamElement::initNewWebcamTravel();
        webcam->setWebcamtravelid(QString::number(i));
        webcam->setTitle(QStringLiteral("%1 %2").arg(harbours.contains(i) ? QStringLiteral("Harbour")
                                                                           : QStringLiteral("Webcam"))
                             .arg(i));
        // The country comes first, then a comma and the town. Filtering by a country other than
        // Norway therefore matches none of the seeded bookmarks.
        webcam->setCity(QStringLiteral("Norway, Town %1").arg(i));
        if (videos.contains(i))
            webcam->setLiveurl(QStringLiteral("http://127.0.0.1:9/live/%1").arg(i));
        // A failed check here marks the test as failed but returns from this helper only, so the
        // calling test runs on with the bookmarks added so far.
        QVERIFY(model().addLocation(webcam));
    }
}

// Goes through the data source, so the ids come in row order with the collection and the text
// filter applied. Compare storedIDs(), which reads the whole saved list.
QStringList shownIDs(WebcamsBookmarksDataSource *dataSource)
{
    QStringList ids;
    for (int i = 0; i < dataSource->count(); ++i)
        ids.append(dataSource->getWebcam(i)->webcamtravelid());
    return ids;
}

// What the files hold: the model loaded again from them.
QStringList storedIDs()
{
    // Emptying the model first makes the ids below come from the files, so a change that was never
    // saved shows up as a difference. It also discards the filter and the memory state a test has
    // set up, so call this after the last check of what the screen shows.
    model().resetForTesting();
    model().loadBookmarks();
    model().loadCustomCollections();
    model().setBookmarksCollectionType(BookmarkCollectionAll);
    model().orderBookmarks();
    QStringList ids;
    for (const auto &bookmark : model().bookmarkLocations())
        ids.append(bookmark->webcamtravelid());
    return ids;
}

// Takes the position of the collection in creation order, which must exist. Called after
// storedIDs(), it reads the memberships as they were loaded back from the files.
QStringList members(int collection)
{
    QStringList ids;
    for (const auto &member : model().bookmarksCustomCollections().at(collection)->webcamElements())
        ids.append(member->webcamsTravelID());
    return ids;
}

// The bookmarks tab as the program shows it: the screen at the root of a navigation stack, its tab
// current.
struct BookmarksTab {
    // Works on finished members: the body runs once the screen and the navigation stack exist, so
    // the pointers handed over here are to complete objects. Nothing is visible until show().
    BookmarksTab()
    {
        delegate.setCurrentViewIndex(MainTabIndexBookmarks);
        delegate.setBookmarksController(&screen);
        window.setRootViewController(&navigation);
    }
    // Waits for two things, the window on the display and the screen's own appearance, because the
    // tests look at effects of appearing, such as the scroll to a remembered row. Gives false when
    // either wait runs out, so wrap the call in QVERIFY.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window) && QTest::qWaitFor([this] { return screen.isAppeared(); });
    }
    WebcamsTableView *table() { return screen.tableView(); }
    int rows() { return table()->numberOfRowsInSection(0); }
    // An absent left button gives an empty string, so the value can be compared before and after a
    // step without a null check.
    QString left() { return navigationItem()->leftBarButtonItem() ? navigationItem()->leftBarButtonItem()->title() : QString(); }
    NavigationItem *navigationItem() { return screen.navigationItem(); }
    // Adds to the selection already there: {0, 1, 2} followed by {3} leaves four rows selected.
    // The buttons are brought up to date by the explicit call at the end, once for the whole
    // batch.
    void select(const QList<int> &rows)
    {
        for (const int row : rows)
            table()->selectRowAtIndexPath(IndexPath(row, 0), false, TableView::ScrollPositionNone);
        screen.updateEditButtonState();
    }

    // Members are built in this order and destroyed in reverse. The screen must stand before the
    // navigation stack that takes it as its root, and both are gone before the delegate and the
    // window they work with.
    Window window;
    LocationsAppDelegate delegate;
    WebcamsBookmarksViewController screen;
    NavigationController navigation{&screen};
};

} // namespace

// Qt Test finds the tests through the private slots, so a new one has to be declared here to run.
// A slot ending in _data fills the table for the slot of the same name, which then runs once for
// each row, with init() and cleanup() around every run.
class tst_WebcamsBookmarksViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void listsTheBookmarksAndFiltersByText();
    void emptyListAndEmptyFilter();
    void aShorterListSeenFromItsEndStaysInView();
    void searchHidesTheNavigationBarWhileTyping();
    void scrollsBackToTheRememberedRow();
    void addedBookmarkScrollsToTheLastRow();
    void editingButtons();
    void editingGivesBackTheCloudBlockItFound();
    void deletingSelectedRowsSavesThemGone();
    void deletingTheLastBookmarksEndsEditing();
    void removingFromACollectionKeepsTheBookmarks();
    void reordering_data();
    void reordering();
    void dragGapMapsGridPositions_data();
    void dragGapMapsGridPositions();
    void singleRowDeletionAndOutOfRange();
    void exportSendsWhatTheFilterShows_data();
    void exportSendsWhatTheFilterShows();
    void exportHearsHowTheMailProgramEnded_data();
    void exportHearsHowTheMailProgramEnded();
    void exportWithoutMailCopiesTheLinkOrSavesTheFile();
    void aCameraOfOnesOwnKeepsItsPlaceThroughExportAndImport();
    void thePointerIsBusyWhileTheMailProgramDecides();
    void delegateCallsByName();
    void textTapOpensTheDetailsUnlessRemoved();
    void anIdTheDirectoryDoesNotKnowShowsItselfWithoutMapOrWeather();
    void rendersToPng();

private:
    // Owned from init() to cleanup(), so one run of a test has one set of paths. Its root is also
    // where the file export test makes its target folder.
    std::unique_ptr<TestPaths> m_paths;
};

void tst_WebcamsBookmarksViewController::initTestCase()
{
    // Done once, before any test asks for a text. Most expected button and alert texts are looked
    // up through the same Bundle and so follow the translations; "Not in the directory" is written
    // out and depends on the language in use.
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
}

void tst_WebcamsBookmarksViewController::init()
{
    // New paths come first and the model is emptied after them, so the model starts the test with
    // this test's paths in place.
    m_paths = std::make_unique<TestPaths>();
    // With durations of zero, checks can follow directly on calls that would otherwise animate,
    // such as the end of editing.
    Animator::setDurationsZero(true);
    model().resetForTesting();
}

void tst_WebcamsBookmarksViewController::cleanup()
{
    // The reverse of init(): the model is emptied while the paths still exist, and only then are
    // they released.
    model().resetForTesting();
    m_paths.reset();
}

void tst_WebcamsBookmarksViewController::listsTheBookmarksAndFiltersByText()
{
    // The two sets overlap in part so that each filter leaves its own trace: the text alone gives
    // 2, 5, 7, the live addresses alone would give 5, 7, 8, and both together give 5, 7.
    seedBookmarks(8, {2, 5, 7}, {5, 7, 8});
    BookmarksTab tab;
    QVERIFY(tab.show());
    QCOMPARE(tab.rows(), 8);
    QVERIFY(!tab.screen.blankView()->isVisible());
    QVERIFY(tab.table()->isVisible());
    QCOMPARE(tab.navigationItem()->titleView(), tab.screen.collectionButton());
    QCOMPARE(tab.navigationItem()->rightBarButtonItem(), tab.screen.editButton());
    auto *first = qobject_cast<WebcamCell *>(tab.table()->cellForRowAtIndexPath(IndexPath(0, 0)));
    QVERIFY(first);
    QCOMPARE(first->webcamCellView()->webcam()->title(), QStringLiteral("Webcam 1"));

    // Typed text narrows the list, under the filter type too; deleting a row of it deletes that one.
    QTest::keyClicks(tab.screen.searchBar()->searchField(), QStringLiteral("harb"));
    QCOMPARE(model().bookmarkSearchString(), QStringLiteral("harb"));
    QCOMPARE(shownIDs(tab.screen.dataStorage()), QStringList({"2", "5", "7"}));
    QCOMPARE(tab.rows(), 3);
    // Setting the type on the model goes round the screen, so the reordering and the table reload
    // have to be asked for by hand. The typed text stays in force.
    model().setBookmarksCollectionType(BookmarkCollectionVideo);
    model().orderBookmarks();
    tab.table()->reloadData();
    QCOMPARE(shownIDs(tab.screen.dataStorage()), QStringList({"5", "7"}));
    // Under a filter a row number is not a place in the full bookmark order, so moving is refused.
    QVERIFY(!tab.screen.dataStorage()->canMoveRows());
    // The argument is a row of the filtered list. Row 1 of {5, 7} is id 7, while position 1 of the
    // full list is id 2; a mix-up would remove the wrong bookmark. The full list goes from 8 to 7.
    QVERIFY(tab.screen.dataStorage()->finishDeletion(1));
    QCOMPARE(shownIDs(tab.screen.dataStorage()), QStringList({"5"}));
    QCOMPARE(model().bookmarkLocations().size(), 7);
    QVERIFY(!model().isBookmarked(QStringLiteral("7")));

    // Cancel: the whole list again.
    model().setBookmarksCollectionType(BookmarkCollectionAll);
    // The type was put back just before, so the text is the last filter left. Cancelling drops it
    // and shows the 7 bookmarks that remain after the deletion.
    tab.screen.searchBarCancelButtonClicked(tab.screen.searchBar());
    // Asks for a null string rather than an empty one: after a cancel there is no search text set
    // at all.
    QVERIFY(model().bookmarkSearchString().isNull());
    QCOMPARE(tab.rows(), 7);
    QVERIFY(tab.screen.searchBar()->text().isEmpty());
}

void tst_WebcamsBookmarksViewController::emptyListAndEmptyFilter()
{
    {
        // Lives in its own block so that this tab is gone before bookmarks are seeded; the second
        // half then starts with a new screen.
        BookmarksTab tab;
        QVERIFY(tab.show());
        QVERIFY(tab.screen.blankView()->isVisible());
        QVERIFY(!tab.screen.tableViewContainer()->isVisible());
        QCOMPARE(tab.screen.emptyTitle()->text(), Bundle::localizedString("TitleEmptyBookmarks"_tk));
        // The collection button may not exist on an empty list. If it is null and the title view
        // is null too, the first comparison is false, and the second condition lets that case
        // pass.
        QVERIFY(tab.navigationItem()->titleView() != tab.screen.collectionButton() ||
                !tab.screen.collectionButton());
        QVERIFY(!tab.navigationItem()->rightBarButtonItem());
        QVERIFY(!tab.screen.exportButton()->isEnabled());
        QVERIFY(tab.screen.editingToolbar()->isVisible());
    }
    // A country without bookmarks: an empty table with the title button, so the filter can change.
    seedBookmarks(3);
    // The seeded bookmarks are all in Norway, so "Peru" leaves 0 rows while 3 bookmarks exist.
    // That separates an empty filter result from an empty list, and the blank view belongs to the
    // latter only.
    model().setBookmarksCollectionType(BookmarkCollectionCountry);
    model().setBookmarksCollectionFilterString(QStringLiteral("Peru"));
    BookmarksTab tab;
    QVERIFY(tab.show());
    QCOMPARE(tab.rows(), 0);
    QVERIFY(!tab.screen.blankView()->isVisible());
    QVERIFY(tab.table()->isVisible());
    QVERIFY(tab.screen.collectionButton());
    QCOMPARE(tab.navigationItem()->titleView(), tab.screen.collectionButton());
    QCOMPARE(tab.screen.collectionButton()->text(), QStringLiteral("Peru"));
    // Export stays enabled although no row shows, because there are bookmarks behind the filter.
    // On the truly empty list above it was disabled.
    QVERIFY(tab.screen.exportButton()->isEnabled());
    // A row past the end gives null instead of an element, here already at row 0.
    QVERIFY(!tab.screen.dataStorage()->getWebcam(0));
}

// Scrolled to the end of a long list, a filter chosen that leaves a few rows shows them, not the empty
// space past the new end.
void tst_WebcamsBookmarksViewController::aShorterListSeenFromItsEndStaysInView()
{
    // The videos come from both ends of the list, 3 near the start and 28 and 29 near the end, so
    // the filter shrinks 30 rows to 3 while the view stands at the bottom.
    seedBookmarks(30, {}, {3, 28, 29});
    BookmarksTab tab;
    QVERIFY(tab.show());
    QCOMPARE(tab.rows(), 30);
    tab.table()->setFocus();
    QTest::keyClick(tab.table(), Qt::Key_End);
    // Proves that the starting point is really far down. Had the list not scrolled, the checks
    // after the filter would pass without testing anything.
    QVERIFY(tab.table()->contentOffset().y() > 1000);

    // The collection picker chose the filter of the three videos and closed.
    model().setBookmarksCollectionType(BookmarkCollectionVideo);
    model().orderBookmarks();
    tab.screen.updateBookmarksView();
    QCOMPARE(tab.rows(), 3);
    QVERIFY(tab.table()->contentOffset().y() <= tab.table()->maximumContentOffset().y());
    QCOMPARE(tab.table()->visibleCells().size(), 3);
    for (TableViewCell *cell : tab.table()->visibleCells()) {
        // A cell's geometry is in content coordinates, so the offset is taken off to get its place
        // in the table's view. A row at 0 seen from an offset of 1000 would land at -1000 and miss
        // the table's rectangle, even if it were counted among the visible cells.
        const QRect shown = cell->geometry().translated(-tab.table()->contentOffset().toPoint());
        QVERIFY(shown.intersects(tab.table()->rect()));
    }
}

void tst_WebcamsBookmarksViewController::searchHidesTheNavigationBarWhileTyping()
{
    seedBookmarks(12, {3, 9});
    BookmarksTab tab;
    QVERIFY(tab.show());
    // A list longer than the screen opens with the search bar tucked away above its first row.
    QCOMPARE(tab.table()->contentOffset().y(), 0.0);
    // The bar's position is measured in the table's coordinates: below 0 means above the upper
    // edge and out of sight, and exactly 0 means it sits at the top while typing.
    SearchBar *bar = tab.screen.searchBar();
    QVERIFY(bar->mapTo(tab.table(), QPoint(0, 0)).y() < 0);

    // Editing starts and two rows are selected before the search, so that there is a selection for
    // the end of the search to clear.
    tab.screen.invokeEditing();
    tab.select({0, 1});
    QVERIFY(bar->becomeFirstResponder());
    QVERIFY(tab.navigation.isNavigationBarHidden());
    QVERIFY(bar->showsCancelButton());
    QCOMPARE(bar->mapTo(tab.table(), QPoint(0, 0)).y(), 0);
    // Typed in capitals against titles that begin with "Harbour": the match ignores case and finds
    // ids 3 and 9.
    QTest::keyClicks(bar->searchField(), QStringLiteral("HARB"));
    QCOMPARE(tab.rows(), 2);
    QVERIFY(bar->resignFirstResponder());
    QVERIFY(!tab.navigation.isNavigationBarHidden());
    QVERIFY(!bar->showsCancelButton());
    // Ending a search in edit mode leaves no row selected.
    QVERIFY(tab.table()->indexPathsForSelectedRows().isEmpty());
    QVERIFY(!tab.screen.deleteSelectedButton()->isEnabled());
    // The search leaves no extra space below the last row.
    QCOMPARE(tab.table()->contentInset().bottom(), 0.0);
}

void tst_WebcamsBookmarksViewController::scrollsBackToTheRememberedRow()
{
    seedBookmarks(40);
    // Written before the tab is built, because the screen uses the value when it first appears.
    // Row 22 of 40 is inside the list and away from its top, so a missed jump would show row 0
    // instead.
    UserDefaults::standardUserDefaults().setInteger(22, QStringLiteral("LastScrollBookmarkPosition"));
    {
        BookmarksTab tab;
        QVERIFY(tab.show());
        QCOMPARE(tab.table()->indexPathsForVisibleRows().first().row(), 22);
        // A scroll that ends writes its first row for the next run.
        tab.table()->setContentOffset(QPointF(0, 9 * WebcamCell::kHeight));
        // The offset of nine row heights puts row 9 exactly at the top, hence the 9 expected
        // below. As in UIKit, false says that no glide follows, so the scroll is over with this
        // call.
        tab.screen.scrollViewDidEndDragging(tab.table(), false);
        QCOMPARE(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("LastScrollBookmarkPosition")), 9);

        // Only once a run: coming back later does not jump to the stored row.
        tab.table()->setContentOffset(QPointF(0, 0));
        // Leaving and coming back are played by calling the view callbacks directly. The stored
        // row was 9 a moment ago, so a second jump would put row 9 at the top instead of row 0.
        tab.screen.viewWillDisappear(false);
        tab.screen.viewWillAppear(false);
        tab.screen.viewDidAppear(false);
        QCOMPARE(tab.table()->indexPathsForVisibleRows().first().row(), 0);
    }
    // A remembered row past the list scrolls nowhere.
    UserDefaults::standardUserDefaults().setInteger(400, QStringLiteral("LastScrollBookmarkPosition"));
    BookmarksTab tab;
    QVERIFY(tab.show());
    QCOMPARE(tab.table()->indexPathsForVisibleRows().first().row(), 0);
}

void tst_WebcamsBookmarksViewController::addedBookmarkScrollsToTheLastRow()
{
    seedBookmarks(40);
    BookmarksTab tab;
    // Set before show(), since the screen looks at the mark when it appears. It is used up by
    // that: afterwards the delegate no longer reports an added bookmark, and a later visit would
    // not scroll again.
    tab.delegate.setBookmarkAdded();
    QVERIFY(tab.show());
    // Rows count from 0, so row 39 is the last of the 40.
    QVERIFY(tab.table()->indexPathsForVisibleRows().contains(IndexPath(39, 0)));
    QVERIFY(!tab.delegate.isBookmarkAdded());
}

void tst_WebcamsBookmarksViewController::editingButtons()
{
    seedBookmarks(4);
    BookmarksTab tab;
    QVERIFY(tab.show());
    tab.screen.invokeEditing();
    QVERIFY(tab.table()->isEditing());
    QVERIFY(model().isBlockingiCloud());
    QCOMPARE(tab.navigationItem()->rightBarButtonItem(), tab.screen.doneButton());
    // The middle item is taken from the toolbar itself and so matches whatever it is. The
    // comparison fixes the number of items, three, and which buttons stand at the two ends.
    QCOMPARE(tab.screen.editingToolbar()->items(),
             QList<BarButtonItem *>({tab.screen.deleteSelectedButton(), tab.screen.editingToolbar()->items().at(1),
                                     tab.screen.assignCollection()}));
    QVERIFY(!tab.screen.deleteSelectedButton()->isEnabled());
    QVERIFY(!tab.screen.assignCollection()->isEnabled());
    QCOMPARE(tab.navigationItem()->leftBarButtonItem(), tab.screen.selectAllButton());

    // Three of the four rows still leave something to select, so the left button stays "select
    // all". It turns into "select none" when row 3 joins them.
    tab.select({0, 1, 2});
    QVERIFY(tab.screen.deleteSelectedButton()->isEnabled());
    QVERIFY(tab.screen.assignCollection()->isEnabled());
    QCOMPARE(tab.navigationItem()->leftBarButtonItem(), tab.screen.selectAllButton());
    tab.select({3});
    QCOMPARE(tab.navigationItem()->leftBarButtonItem(), tab.screen.selectNoneButton());
    QVERIFY(tab.screen.selectNoneButton()->isEnabled());
    tab.screen.selectNone();
    QVERIFY(tab.table()->indexPathsForSelectedRows().isEmpty());
    QCOMPARE(tab.navigationItem()->leftBarButtonItem(), tab.screen.selectAllButton());
    tab.screen.selectAll();
    QCOMPARE(tab.table()->indexPathsForSelectedRows().size(), 4);

    // Done: the normal bars, the cloud hears again, and the bookmarks are saved.
    tab.screen.finishEditing();
    QVERIFY(!tab.table()->isEditing());
    QVERIFY(!model().isBlockingiCloud());
    QCOMPARE(tab.navigationItem()->rightBarButtonItem(), tab.screen.editButton());
    QCOMPARE(tab.navigationItem()->leftBarButtonItem(), tab.screen.revealButton());
    QCOMPARE(tab.screen.editingToolbar()->items().first(), tab.screen.addManualButton());
    QCOMPARE(tab.navigationItem()->titleView(), tab.screen.collectionButton());

    // Leaving the screen while editing ends editing.
    tab.screen.invokeEditing();
    // Only the callback is called and the window stays up, so the end of editing seen here comes
    // from leaving the screen and not from the tab being destroyed.
    tab.screen.viewWillDisappear(false);
    QVERIFY(!tab.table()->isEditing());
    QVERIFY(!model().isBlockingiCloud());
}

// A block someone else holds stays when the editing ends; a block the editing took goes.
void tst_WebcamsBookmarksViewController::editingGivesBackTheCloudBlockItFound()
{
    seedBookmarks(3);
    BookmarksTab tab;
    QVERIFY(tab.show());
    // Both cases run on the same screen, the held block first. The second pass would notice a
    // remembered state left over from the first.
    for (const bool heldBefore : {true, false}) {
        model().setBlockiCloud(heldBefore);
        // Goes through the buttons rather than invokeEditing() and finishEditing(), so their
        // wiring is tested too.
        tab.screen.editButton()->trigger();
        QVERIFY(tab.table()->isEditing());
        QVERIFY(model().isBlockingiCloud());
        tab.screen.doneButton()->trigger();
        QVERIFY(!tab.table()->isEditing());
        QCOMPARE(model().isBlockingiCloud(), heldBefore);
    }
}

void tst_WebcamsBookmarksViewController::deletingSelectedRowsSavesThemGone()
{
    seedBookmarks(9);
    model().createNewCustomCollectionWithTitle(QStringLiteral("Coast"));
    // The collection gets ids 3 and 4, of which only 3 is deleted below. The bookmark must leave
    // the collection with its deletion, and 4 must stay a member.
    model().assignBookmark(QStringLiteral("3"), 0, true);
    model().assignBookmark(QStringLiteral("4"), 0, true);
    BookmarksTab tab;
    QVERIFY(tab.show());
    // A known low stamp, so that the time written by the deletion is certain to be greater.
    tab.delegate.setLastBookmarkChangeTimestamp(1.0);
    tab.screen.invokeEditing();
    // Rows 2, 5 and 7 are ids 3, 6 and 8, which leaves 1, 2, 4, 5, 7 and 9. Several separate rows
    // show that removing one does not shift the deletion of the others.
    tab.select({2, 5, 7});
    tab.screen.deleteSelectedItems();
    QVERIFY(!tab.table()->isEditing());
    QCOMPARE(tab.rows(), 6);
    QCOMPARE(shownIDs(tab.screen.dataStorage()), QStringList({"1", "2", "4", "5", "7", "9"}));
    QVERIFY(ApplicationDelegate::shared()->lastBookmarkChangeTimestamp() > 1.0);
    // Loads the files back, so it comes after the checks of the screen. The membership check that
    // follows then reads the saved collection, not the one in memory.
    QCOMPARE(storedIDs(), QStringList({"1", "2", "4", "5", "7", "9"}));
    QCOMPARE(members(0), QStringList({"4"}));
}

void tst_WebcamsBookmarksViewController::deletingTheLastBookmarksEndsEditing()
{
    seedBookmarks(2);
    BookmarksTab tab;
    QVERIFY(tab.show());
    tab.screen.invokeEditing();
    tab.screen.deleteAllItems();
    QVERIFY(!tab.table()->isEditing());
    QVERIFY(tab.screen.blankView()->isVisible());
    QVERIFY(!tab.screen.exportButton()->isEnabled());
    QVERIFY(!tab.navigationItem()->rightBarButtonItem());
    QVERIFY(storedIDs().isEmpty());

    // One row by its own delete control: the last one ends editing too.
    seedBookmarks(1);
    // The model was emptied and loaded again by storedIDs() and then seeded behind the screen's
    // back. This call makes the screen leave its blank view before editing can start.
    tab.screen.updateWithiCloudData();
    tab.screen.invokeEditing();
    // The table knows its data source by its general type, so the cast is needed to reach the
    // bookmark rows. A null result would mean that the table is served by something else.
    auto *rows = dynamic_cast<WebcamsBookmarksTableRows *>(tab.table()->dataSource());
    QVERIFY(rows);
    // The call that a row's own delete control ends in, made directly on the row adapter. It is a
    // different path from deleteAllItems() above and has to end editing by itself.
    rows->commitEditingStyle(tab.table(), TableViewCell::EditingStyleDelete, IndexPath(0, 0));
    QVERIFY(!tab.table()->isEditing());
    QCOMPARE(tab.rows(), 0);
}

void tst_WebcamsBookmarksViewController::removingFromACollectionKeepsTheBookmarks()
{
    seedBookmarks(5);
    model().createNewCustomCollectionWithTitle(QStringLiteral("Coast"));
    model().createNewCustomCollectionWithTitle(QStringLiteral("Other"));
    for (const char *id : {"1", "3", "4"})
        model().assignBookmark(QString::fromLatin1(id), 0, true);
    // Id 3 is in both collections. Removing it from the first must leave it in the second, which
    // tells removal from one collection apart from deletion of the bookmark.
    model().assignBookmark(QStringLiteral("3"), 1, true);
    // The collection is named before the type is switched to custom collections, and the
    // reordering comes last, when both are known.
    model().setBookmarksCustomCollectionID(0);
    model().setBookmarksCollectionType(BookmarkCollectionCustom);
    model().orderBookmarks();
    BookmarksTab tab;
    QVERIFY(tab.show());
    QCOMPARE(shownIDs(tab.screen.dataStorage()), QStringList({"1", "3", "4"}));
    tab.screen.invokeEditing();
    tab.select({0, 1});
    tab.screen.deleteSelectedItems();
    // Deleting inside a custom collection asks first what is meant, unlike deleting in the full
    // list, which acts at once. The first of the other buttons only takes the rows out of the
    // collection.
    ActionSheet *sheet = tab.screen.visibleSheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->buttonTitleAtIndex(sheet->firstOtherButtonIndex()),
             Bundle::localizedString("RemoveFromCollection"_tk));
    sheet->dismissWithClickedButtonIndex(sheet->firstOtherButtonIndex(), false);
    // The outcome of the sheet is waited for, as the answer need not be handled within the
    // dismissing call.
    QTRY_VERIFY_WITH_TIMEOUT(!tab.table()->isEditing(), kTimeout);
    QCOMPARE(shownIDs(tab.screen.dataStorage()), QStringList({"4"}));
    // Loads the full list whatever collection was shown, so the five ids prove that no bookmark
    // was lost. The visible rows had to be checked before this.
    QCOMPARE(storedIDs(), QStringList({"1", "2", "3", "4", "5"}));
    QCOMPARE(members(0), QStringList({"4"}));
    QCOMPARE(members(1), QStringList({"3"}));
}

// "from" and "to" are row numbers, "to" being the row's place after the move: taking id 1 from row
// 0 to row 3 of 1 to 6 gives 2, 3, 4, 1, 5, 6. "shown" is the list right after the move, "stored"
// and "collection" are read back from the files. An empty "shown" means that the rows are not
// compared.
void tst_WebcamsBookmarksViewController::reordering_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("collection");

    const QStringList all{"1", "2", "3", "4", "5", "6"};
    // The files read back drop "9", which is no bookmark.
    const QStringList members{"5", "2", "6"};
    QTest::newRow("all, down") << int(BookmarkCollectionAll) << QString() << 0 << 3
                               << QStringList{"2", "3", "4", "1", "5", "6"}
                               << QStringList{"2", "3", "4", "1", "5", "6"} << members;
    // Upwards the row lands directly at its target: id 6 goes from row 5 to row 1 and pushes 2 to
    // 5 down by one.
    QTest::newRow("all, up") << int(BookmarkCollectionAll) << QString() << 5 << 1
                             << QStringList{"1", "6", "2", "3", "4", "5"}
                             << QStringList{"1", "6", "2", "3", "4", "5"} << members;
    // The collection starts with "9", which is no bookmark: its rows are not its member indexes.
    QTest::newRow("collection, down") << int(BookmarkCollectionCustom) << QString() << 0 << 2
                                      << QStringList{"2", "6", "5"} << all << QStringList{"2", "6", "5"};
    // The rows show 5, 2, 6, so moving row 2 to 0 gives 6, 5, 2. Only the collection's own order
    // changes; the bookmark list stays 1 to 6.
    QTest::newRow("collection, up") << int(BookmarkCollectionCustom) << QString() << 2 << 0
                                    << QStringList{"6", "5", "2"} << all << QStringList{"6", "5", "2"};
    // "Webcam" matches every title, so all six rows show and the list looks unfiltered. The move
    // is refused all the same, because a text filter is set.
    QTest::newRow("text filter") << int(BookmarkCollectionAll) << QStringLiteral("Webcam") << 0 << 3 << all << all
                                 << members;
    // None of the six has a live address, so there are no rows to compare and "shown" is left
    // empty. What counts is that the stored orders do not change.
    QTest::newRow("video filter") << int(BookmarkCollectionVideo) << QString() << 0 << 1 << QStringList() << all
                                  << members;
}

void tst_WebcamsBookmarksViewController::reordering()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, collection);

    seedBookmarks(6);
    model().createNewCustomCollectionWithTitle(QStringLiteral("Coast"));
    for (const char *id : {"9", "5", "2", "6"})
        model().assignBookmark(QString::fromLatin1(id), 0, true);
    model().setBookmarksCustomCollectionID(0);
    model().setBookmarksCollectionType(type);
    model().setBookmarkSearchString(text);
    model().orderBookmarks();
    // No screen is involved here: the data source and the row adapter work on the model directly,
    // with a bare table to pass to the calls.
    WebcamsBookmarksDataSource dataSource;
    WebcamsBookmarksTableRows rows(&dataSource);
    TableView table;
    table.setDataSource(&rows);
    QCOMPARE(rows.canMoveRowAtIndexPath(&table, IndexPath(0, 0)), type != BookmarkCollectionVideo && text.isEmpty());
    // Called even where moving was just reported as not allowed, so the filtered cases test that
    // the move itself does nothing, not only that the table would not offer it.
    rows.moveRowAtIndexPath(&table, IndexPath(from, 0), IndexPath(to, 0));
    // Has to come before storedIDs(), which empties the model and sets the type back to all
    // bookmarks.
    if (!shown.isEmpty())
        QCOMPARE(shownIDs(&dataSource), shown);
    QCOMPARE(storedIDs(), stored);
    QCOMPARE(members(0), collection);
}

// While a row is dragged, its old place closes up and a gap opens at the target, marked -1. With
// origin 2 and gap 5, positions 2, 3, 4 show bookmarks 3, 4, 5, position 5 is the gap, and 6 is
// itself again. With origin 5 and gap 2, positions 3, 4, 5 show 2, 3, 4. Outside the span between
// the two nothing shifts.
void tst_WebcamsBookmarksViewController::dragGapMapsGridPositions_data()
{
    QTest::addColumn<unsigned>("origin");
    QTest::addColumn<unsigned>("gap");
    QTest::addColumn<QList<int>>("shown");
    QTest::newRow("no drag") << WebcamsBookmarksDataSource::kNotFound << WebcamsBookmarksDataSource::kNotFound
                             << QList<int>{0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("gap after the origin") << 2u << 5u << QList<int>{0, 1, 3, 4, 5, -1, 6};
    QTest::newRow("gap before the origin") << 5u << 2u << QList<int>{0, 1, -1, 2, 3, 4, 6};
}

void tst_WebcamsBookmarksViewController::dragGapMapsGridPositions()
{
    QFETCH(unsigned, origin);
    QFETCH(unsigned, gap);
    QFETCH(QList<int>, shown);
    // No bookmarks are seeded: the mapping is worked out from the origin and the gap alone and
    // does not look at the number of bookmarks.
    WebcamsBookmarksDataSource dataSource;
    dataSource.setDragOriginIndex(origin);
    dataSource.setEmptyCellIndex(gap);
    QList<int> indexes;
    for (unsigned position = 0; position < 7; ++position)
        indexes.append(dataSource.bookmarkIndexForGridPosition(position));
    QCOMPARE(indexes, shown);
}

void tst_WebcamsBookmarksViewController::singleRowDeletionAndOutOfRange()
{
    seedBookmarks(3);
    WebcamsBookmarksDataSource dataSource;
    QCOMPARE(dataSource.dataStorage(), int(WebcamListTypeBookmarks));
    // Three bookmarks have rows 0 to 2, so 3 is the first row past the end. Reading gives null,
    // and deleting there or at -1 reports false and leaves the count alone.
    QVERIFY(!dataSource.getWebcam(3));
    QVERIFY(!dataSource.finishDeletion(3));
    QVERIFY(!dataSource.finishDeletion(-1));
    QCOMPARE(dataSource.count(), 3);
    // Blocked editing (a cloud merge under way) removes nothing.
    model().setBlockEditing(true);
    QVERIFY(dataSource.deleteRows({0, 1}).isEmpty());
    model().setBlockEditing(false);
    // A row named twice is deleted once, and the removed rows are returned from the highest down.
    // In that order taking out row 2 leaves row 0 where it was. Ids 3 and 1 go and id 2 remains.
    QCOMPARE(dataSource.deleteRows({2, 0, 2}), QList<int>({2, 0}));
    QCOMPARE(storedIDs(), QStringList({"2"}));
}

void tst_WebcamsBookmarksViewController::exportSendsWhatTheFilterShows_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("mailClient");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("collections");
    QTest::newRow("all bookmarks") << int(BookmarkCollectionAll) << true << QStringList{"1", "2", "3", "4"} << true;
    // Bookmark 2 is both a video and a member of the collection, yet a filtered export carries no
    // collections. They go out only with the full list.
    QTest::newRow("video filter") << int(BookmarkCollectionVideo) << true << QStringList{"2", "4"} << false;
    // The test returns after the alert in this case, so the last two columns are not looked at.
    QTest::newRow("nothing to send it with") << int(BookmarkCollectionAll) << false << QStringList() << false;
}

void tst_WebcamsBookmarksViewController::exportSendsWhatTheFilterShows()
{
    QFETCH(int, type);
    QFETCH(bool, mailClient);
    QFETCH(QStringList, sent);
    QFETCH(bool, collections);

    // The set names the programs the launcher claims to have. An empty one plays a desktop without
    // anything to send mail.
    RecordingLauncher launcher(mailClient ? QSet<QString>{QStringLiteral("xdg-email")} : QSet<QString>{});
    DesktopLauncher::setShared(&launcher);
    // Runs on each way out, including a failed check that returns early. Being declared after the
    // launcher, it takes the shared pointer back before the launcher is destroyed.
    const auto restore = qScopeGuard([] { DesktopLauncher::setShared(nullptr); });
    seedBookmarks(4, {}, {2, 4});
    model().createNewCustomCollectionWithTitle(QStringLiteral("Coast"));
    model().assignBookmark(QStringLiteral("2"), 0, true);
    model().setBookmarksCollectionType(type);
    model().orderBookmarks();
    BookmarksTab tab;
    QVERIFY(tab.show());
    QVERIFY(tab.screen.exportButton()->isEnabled());
    tab.screen.exportButton()->trigger();
    ActionSheet *sheet = tab.screen.visibleSheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->buttonTitleAtIndex(sheet->firstOtherButtonIndex()),
             Bundle::localizedString("PromoteWebcamViaEmail"_tk));
    sheet->dismissWithClickedButtonIndex(sheet->firstOtherButtonIndex(), false);

    if (!mailClient) {
        // Never silently: the person hears that nothing could carry the mail.
        QTRY_COMPARE_WITH_TIMEOUT(ButtonPanel::visiblePanelsOf<AlertView>().size(), 1, kTimeout);
        AlertView *alert = ButtonPanel::visiblePanelsOf<AlertView>().first();
        QVERIFY(alert->message().startsWith(Bundle::localizedString("ExportBookmarksFailed"_tk)));
        QVERIFY(alert->message().contains(Bundle::localizedString("MailProblemNoMailProgram"_tk)));
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        // The failure was known without starting anything.
        QVERIFY(launcher.starts().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(launcher.starts().size(), 1, kTimeout);
    const QStringList arguments = launcher.starts().first().arguments;
    // The mail text is the argument that follows "--body". value() gives an empty string rather
    // than failing when nothing follows, and the prefix check below then catches it.
    const QString body = arguments.value(arguments.indexOf(QStringLiteral("--body")) + 1);
    const QString prefix = QStringLiteral("dederu://?import=");
    const qsizetype start = body.indexOf(prefix);
    QVERIFY(start >= 0);
    // The link ends with its line, so the text after the prefix is cut at the first newline. What
    // is left is percent-encoded JSON, which is decoded once and then parsed.
    const QString encoded = body.mid(start + prefix.size()).section(QLatin1Char('\n'), 0, 0);
    const QJsonObject root = QJsonDocument::fromJson(QUrl::fromPercentEncoding(encoded.toUtf8()).toUtf8()).object();
    QStringList ids;
    for (const QJsonValue &webcam : root.value(QStringLiteral("webcams")).toArray())
        ids.append(webcam.toObject().value(QStringLiteral("id")).toString());
    // Compares the order too: the export lists the bookmarks as they are shown.
    QCOMPARE(ids, sent);
    QCOMPARE(root.contains(QStringLiteral("collections")), collections);
}

// Exit code 0 means the mail was handed over. With 3 the export falls back to opening a mail link,
// provided the desktop has a handler for such links. Without a handler it tries neither way and
// shows the alert, so "alert" and "linksOpened" exclude each other.
void tst_WebcamsBookmarksViewController::exportHearsHowTheMailProgramEnded_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("linkHandler");
    QTest::addColumn<bool>("alert");
    QTest::addColumn<int>("linksOpened");
    QTest::newRow("handed to the mail program") << 0 << true << false << 0;
    QTest::newRow("no mail program: the mail link") << 3 << true << false << 1;
    QTest::newRow("no mail program, no mail link") << 3 << false << true << 0;
}

void tst_WebcamsBookmarksViewController::exportHearsHowTheMailProgramEnded()
{
    QFETCH(int, exitCode);
    QFETCH(bool, linkHandler);
    QFETCH(bool, alert);
    QFETCH(int, linksOpened);
    // A desktop without a handler of mail links names no mail program: the answer comes without
    // waiting on an xdg-email slower than any wait here.
    FakeMailPrograms programs(exitCode, linkHandler, linkHandler ? 0 : 120);
    QVERIFY(programs.isValid());
    seedBookmarks(2);
    BookmarksTab tab;
    QVERIFY(tab.show());
    QTest::mouseClick(tab.screen.exportButton()->barWidget(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.visibleSheet(), kTimeout);
    QVERIFY(clickPanelButton(Bundle::localizedString("PromoteWebcamViaEmail"_tk)));

    // Only a desktop with a link handler gets as far as xdg-email. The case without one checks
    // below that it was not started at all.
    if (linkHandler) {
        QTRY_COMPARE_WITH_TIMEOUT(programs.runs(QStringLiteral("xdg-email")).size(), 1, kTimeout);
        QVERIFY(programs.runs(QStringLiteral("xdg-email")).constFirst().contains(QStringLiteral("--body")));
    }
    if (alert) {
        QTRY_COMPARE_WITH_TIMEOUT(ButtonPanel::visiblePanelsOf<AlertView>().size(), 1, kTimeout);
        const QString message = ButtonPanel::visiblePanelsOf<AlertView>().first()->message();
        QVERIFY2(message.startsWith(Bundle::localizedString("ExportBookmarksFailed"_tk)), qPrintable(message));
        QVERIFY2(message.contains(Bundle::localizedString("MailProblemNoMailProgram"_tk)), qPrintable(message));
        QCOMPARE(programs.starts(QStringLiteral("xdg-email")), 0);
        QVERIFY(clickPanelButton(Bundle::localizedString("OK"_tk)));
        QTRY_VERIFY_WITH_TIMEOUT(ButtonPanel::visiblePanelsOf<AlertView>().isEmpty(), kTimeout);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(programs.runs(QStringLiteral("xdg-open")).size(), linksOpened, kTimeout);
        // The answer has come by then; give a wrong alert the time to show.
        QTest::qWait(200);
        QVERIFY(ButtonPanel::visiblePanelsOf<AlertView>().isEmpty());
    }
    // Counted again after the wait. Where 0 is expected, the first comparison holds at once, so a
    // link opened late would be noticed only here.
    QCOMPARE(programs.runs(QStringLiteral("xdg-open")).size(), linksOpened);
    // The list of runs is empty when no link is expected, and taking its first entry would not be
    // allowed then.
    if (linksOpened)
        QVERIFY(programs.runs(QStringLiteral("xdg-open")).constFirst().value(0).startsWith(QStringLiteral("mailto:")));
}

// Without a mail program the export still leads somewhere: "Copy link" puts the import link on the
// clipboard, "Save as file…" writes through a file dialog the exchange JSON that an import reads.
void tst_WebcamsBookmarksViewController::exportWithoutMailCopiesTheLinkOrSavesTheFile()
{
    RecordingLauncher launcher(QSet<QString>{});
    DesktopLauncher::setShared(&launcher);
    const auto restore = qScopeGuard([] { DesktopLauncher::setShared(nullptr); });
    seedBookmarks(3);
    model().createNewCustomCollectionWithTitle(QStringLiteral("Coast"));
    model().assignBookmark(QStringLiteral("2"), 0, true);
    // Taken straight from the backup code before the screen is used. Both the link and the file
    // are measured against this one text, so the two ways must export the same content.
    const std::optional<QString> json = Backup().bookmarksJSON(true);
    QVERIFY(json);
    BookmarksTab tab;
    QVERIFY(tab.show());
    // The sheet closes with each choice, so every use opens it anew, waits for it and clicks the
    // button by its title. If the sheet does not come, the click is skipped and the result is
    // false.
    const auto choose = [&](const QString &way) {
        QTest::mouseClick(tab.screen.exportButton()->barWidget(), Qt::LeftButton);
        return QTest::qWaitFor([&] { return tab.screen.visibleSheet() != nullptr; }, kTimeout)
               && clickPanelButton(way);
    };

    // Cleared first, so that the text found afterwards was put there by this click.
    QGuiApplication::clipboard()->clear();
    QVERIFY(choose(Bundle::localizedString("ExportCopyLink"_tk)));
    QCOMPARE(QGuiApplication::clipboard()->text(), Backup::importLink(*json));
    QTRY_COMPARE_WITH_TIMEOUT(ButtonPanel::visiblePanelsOf<AlertView>().size(), 1, kTimeout);
    QCOMPARE(ButtonPanel::visiblePanelsOf<AlertView>().constFirst()->message(), Bundle::localizedString("ExportLinkCopied"_tk));
    // Esc answers the alert, and only the alert: the screen behind neither edits nor goes anywhere.
    const QString leftBefore = tab.left();
    QTest::keyClick(&tab.window, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(ButtonPanel::visiblePanelsOf<AlertView>().isEmpty(), kTimeout);
    QVERIFY(tab.screen.isAppeared());
    QVERIFY(!tab.table()->isEditing());
    QCOMPARE(tab.left(), leftBefore);
    QVERIFY(ButtonPanel::visiblePanels().isEmpty());

    QVERIFY(choose(Bundle::localizedString("ExportSaveFile"_tk)));
    QFileDialog *dialog = nullptr;
    // The search is repeated until a visible dialog turns up, and the assignment keeps the one
    // found. It goes through the top-level widgets because the file dialog is a window of its own
    // that the screen gives no access to.
    QTRY_VERIFY_WITH_TIMEOUT((dialog = [] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<QFileDialog *>(widget); found && found->isVisible())
                return found;
        }
        // The cast gives both returns of the lambda the same type; a plain nullptr would not let
        // the compiler deduce one.
        return static_cast<QFileDialog *>(nullptr);
    }()), kTimeout);
    QCOMPARE(dialog->selectedFiles().value(0), BookmarksExport::suggestedPath());
    // This is the object name of the name field in Qt's own file dialog. A native dialog has no
    // such child widget, so the check below would fail.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    const QString path = m_paths->root() + QStringLiteral("/Out/Shared bookmarks.json");
    // The folder has to exist before the dialog is asked to save into it.
    QVERIFY(QDir().mkpath(m_paths->root() + QStringLiteral("/Out")));
    // Set rather than typed: the dialog's completer would list the folder at every keystroke.
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), kTimeout);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), *json);
    // A word of success, as for the link.
    QTRY_COMPARE_WITH_TIMEOUT(ButtonPanel::visiblePanelsOf<AlertView>().size(), 1, kTimeout);
    QCOMPARE(ButtonPanel::visiblePanelsOf<AlertView>().constFirst()->message(),
             Bundle::localizedString("ExportFileSaved"_tk).arg(QDir::toNativeSeparators(path)));
    QVERIFY(clickPanelButton(Bundle::localizedString("OK"_tk)));
    // Neither copying nor saving needs another program.
    QVERIFY(launcher.starts().isEmpty());
}

// The place the position picker named for a camera of one's own goes with it to another machine.
void tst_WebcamsBookmarksViewController::aCameraOfOnesOwnKeepsItsPlaceThroughExportAndImport()
{
    const auto garden = WebcamElement::initNewManual();
    garden->setTitle(QStringLiteral("Garden cam"));
    // A loopback address, so an attempt to load the picture reaches no outside host.
    garden->setUrl(QStringLiteral("http://127.0.0.1:9/garden.jpg"));
    garden->setUpdateInterval(60);
    garden->setGeoRSSPoint(QStringLiteral("47.37 8.54"));
    garden->setCity(QStringLiteral("Switzerland, Zurich"));
    model().addManualLocation(garden);
    BookmarksTab tab;
    QVERIFY(tab.show());
    QTest::mouseClick(tab.screen.exportButton()->barWidget(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return tab.screen.visibleSheet() != nullptr; }, kTimeout));
    QGuiApplication::clipboard()->clear();
    QVERIFY(clickPanelButton(Bundle::localizedString("ExportCopyLink"_tk)));
    const QString link = QGuiApplication::clipboard()->text();
    QTRY_COMPARE_WITH_TIMEOUT(ButtonPanel::visiblePanelsOf<AlertView>().size(), 1, kTimeout);
    QVERIFY(clickPanelButton(Bundle::localizedString("OK"_tk)));
    QTRY_VERIFY_WITH_TIMEOUT(ButtonPanel::visiblePanelsOf<AlertView>().isEmpty(), kTimeout);

    // Another machine, without bookmarks, opens the link and says yes.
    model().resetForTesting();
    tab.screen.updateBookmarksView();
    QCOMPARE(tab.rows(), 0);
    // The query stays encoded while it is split into items, so that a "%26" inside the JSON is not
    // taken for an "&" between two items. The value is decoded once, when it is read out below.
    const QUrlQuery query(QUrl(link).query(QUrl::FullyEncoded));
    QVERIFY(query.hasQueryItem(QStringLiteral("import")));
    tab.delegate.importBookmarks(query.queryItemValue(QStringLiteral("import"), QUrl::FullyDecoded).toUtf8());
    QTRY_COMPARE_WITH_TIMEOUT(ButtonPanel::visiblePanelsOf<AlertView>().size(), 1, kTimeout);
    // The import asks first, and the bookmark is waited for only after this answer.
    QVERIFY(clickPanelButton(Bundle::localizedString("Yes"_tk)));
    QTRY_COMPARE_WITH_TIMEOUT(model().bookmarkLocations().size(), 1, kTimeout);
    const auto arrived = model().bookmarkLocations().constFirst();
    QCOMPARE(arrived->title(), QStringLiteral("Garden cam"));
    QCOMPARE(arrived->geoRSSPoint(), QStringLiteral("47.37 8.54"));
    QCOMPARE(arrived->city(), QStringLiteral("Switzerland, Zurich"));
    // No refresh is called here: the open screen has to notice the imported bookmark by itself.
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 1, kTimeout);
    auto *row = qobject_cast<WebcamCell *>(tab.table()->cellForRowAtIndexPath(IndexPath(0, 0)));
    QVERIFY(row);
    QCOMPARE(row->webcamCellView()->textLayout().place, QStringLiteral("Switzerland, Zurich"));
    // Lets the saves finish while the test's paths still exist, since cleanup() releases them
    // next.
    QVERIFY(model().waitForSaves());
}

// xdg-email may take seconds to find that there is no mail program: meanwhile the pointer shows
// that the program is busy, and it is itself again with the answer.
void tst_WebcamsBookmarksViewController::thePointerIsBusyWhileTheMailProgramDecides()
{
    RecordingLauncher launcher;
    // A started program does not end until endHeld() is called, so the time in between can be
    // examined without racing a real program.
    launcher.setHoldEnds(true);
    DesktopLauncher::setShared(&launcher);
    const auto restore = qScopeGuard([] { DesktopLauncher::setShared(nullptr); });
    seedBookmarks(2);
    BookmarksTab tab;
    QVERIFY(tab.show());
    // The starting state: with no override set, the busy pointer seen later must come from the
    // export.
    QVERIFY(!QGuiApplication::overrideCursor());
    QTest::mouseClick(tab.screen.exportButton()->barWidget(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.visibleSheet(), kTimeout);
    QVERIFY(clickPanelButton(Bundle::localizedString("PromoteWebcamViaEmail"_tk)));
    QTRY_COMPARE_WITH_TIMEOUT(launcher.starts().size(), 1, kTimeout);
    // The pointer is null when no override is set, so this check has to precede the look at its
    // shape.
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QVERIFY(launcher.endHeld(0));
    QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::overrideCursor(), kTimeout);
}

void tst_WebcamsBookmarksViewController::delegateCallsByName()
{
    // Takes the place of the manual editor and the collection assigner and notes what they would
    // have been given. It is declared before the tab and so outlives the screen that holds a
    // pointer to it.
    struct Openers : WebcamsBookmarksOpeners {
        void openManualEditor(WebcamsBookmarksViewController *, const QString &address) override
        {
            addresses.append(address);
        }
        void openCollectionAssigner(WebcamsBookmarksViewController *, const QStringList &ids) override
        {
            assigned = ids;
        }
        QStringList addresses;
        QStringList assigned;
    } openers;
    BookmarksTab tab;
    tab.screen.setOpeners(&openers);
    QVERIFY(tab.show());
    QVERIFY(tab.screen.blankView()->isVisible());

    // Bookmarks arrive from the cloud while the blank view shows.
    seedBookmarks(3);
    // Called by name through the meta-object system. Renaming the method, or taking it out of what
    // Qt can invoke, would still compile here; the call would return false and fail the check.
    QVERIFY(QMetaObject::invokeMethod(&tab.screen, "updateWithiCloudData"));
    QVERIFY(!tab.screen.blankView()->isVisible());
    QVERIFY(tab.table()->isVisible());
    QCOMPARE(tab.rows(), 3);
    QCOMPARE(tab.navigationItem()->rightBarButtonItem(), tab.screen.editButton());
    QVERIFY(tab.screen.exportButton()->isEnabled());
    QCOMPARE(tab.navigationItem()->titleView(), tab.screen.collectionButton());
    QVERIFY(QMetaObject::invokeMethod(&tab.screen, "updateBookmarkCells"));

    QVERIFY(QMetaObject::invokeMethod(&tab.screen, "manualAddURL", Q_ARG(QString, QStringLiteral("http://127.0.0.1:9/a.jpg"))));
    tab.screen.addManualButton()->trigger();
    // Two requests in order: the call by name passes its address on, and the button asks for an
    // editor with an empty one.
    QCOMPARE(openers.addresses, QStringList({QStringLiteral("http://127.0.0.1:9/a.jpg"), QString()}));
    QVERIFY(!tab.delegate.isTableListView());

    tab.screen.invokeEditing();
    tab.select({0, 2});
    tab.screen.assignCollection()->trigger();
    // The assigner gets bookmark ids, not row numbers: rows 0 and 2 are ids 1 and 3.
    QCOMPARE(openers.assigned, QStringList({"1", "3"}));
}

void tst_WebcamsBookmarksViewController::textTapOpensTheDetailsUnlessRemoved()
{
    seedBookmarks(2);
    // The element is shared with the model, so marking it here, before the tab is built, is enough
    // for its row to count as removed.
    model().bookmarkLocations().at(1)->setActive(WebcamStateRemoved);
    BookmarksTab tab;
    QVERIFY(tab.show());
    auto *removed = qobject_cast<WebcamCell *>(tab.table()->cellForRowAtIndexPath(IndexPath(1, 0)));
    QVERIFY(removed);
    QTest::mouseClick(removed, Qt::LeftButton, {}, QPoint(200, 45));
    // Nothing is expected to happen, so there is no condition to wait for. The short fixed wait
    // gives a wrongly opened details screen time to appear.
    QTest::qWait(50);
    QCOMPARE(tab.navigation.topViewController(), &tab.screen);

    auto *cell = qobject_cast<WebcamCell *>(tab.table()->cellForRowAtIndexPath(IndexPath(0, 0)));
    QVERIFY(cell);
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(200, 45));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<DetailViewController *>(tab.navigation.topViewController()), kTimeout);
    auto *details = qobject_cast<DetailViewController *>(tab.navigation.topViewController());
    QCOMPARE(details->webcam()->webcamtravelid(), QStringLiteral("1"));
    // The details screen works on the list's own data source, with the row as its index, rather
    // than on a copy.
    QCOMPARE(details->dataSource(), tab.screen.dataStorage());
    QCOMPARE(details->index(), 0);
    QVERIFY(!tab.delegate.isTableListView());
}

// An imported id stays without title, place and position while the directory does not describe it.
void tst_WebcamsBookmarksViewController::anIdTheDirectoryDoesNotKnowShowsItselfWithoutMapOrWeather()
{
    seedBookmarks(1);
    // The entry carries an id and nothing else. It is appended after the seeded bookmark, so row 0
    // is a described camera and row 1 the unknown one.
    const BookmarkImport import = BookmarkImport::read(QByteArrayLiteral(R"({"webcams":[{"id":"1999999999"}]})"));
    QCOMPARE(import.apply(), BookmarkImport::Outcome::Imported);
    QVERIFY(model().waitForSaves());
    BookmarksTab tab;
    QVERIFY(tab.show());
    QCOMPARE(tab.rows(), 2);
    const QString notInDirectory = QStringLiteral("Not in the directory");
    auto *unknown = qobject_cast<WebcamCell *>(tab.table()->cellForRowAtIndexPath(IndexPath(1, 0)));
    QVERIFY(unknown);
    // The texts and the places laid out for them: the id stands in for the missing title and a
    // notice for the missing place. The rectangles must not be empty either, or the texts would
    // have no room to show.
    const WebcamCellView::TextLayout layout = unknown->webcamCellView()->textLayout();
    QCOMPARE(layout.title, QStringLiteral("1999999999"));
    QCOMPARE(layout.place, notInDirectory);
    QVERIFY(!layout.titleRect.isEmpty());
    QVERIFY(!layout.placeRect.isEmpty());
    // A described bookmark keeps its own texts.
    auto *known = qobject_cast<WebcamCell *>(tab.table()->cellForRowAtIndexPath(IndexPath(0, 0)));
    QVERIFY(known);
    QCOMPARE(known->webcamCellView()->textLayout().title, QStringLiteral("Webcam 1"));
    QCOMPARE(known->webcamCellView()->textLayout().place, QStringLiteral("Norway, Town 1"));

    QTest::mouseClick(unknown, Qt::LeftButton, {}, QPoint(200, 45));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<DetailViewController *>(tab.navigation.topViewController()), kTimeout);
    auto *details = qobject_cast<DetailViewController *>(tab.navigation.topViewController());
    QCOMPARE(details->webcam()->webcamtravelid(), QStringLiteral("1999999999"));
    QVERIFY(details->headerCell());
    QCOMPARE(details->headerCell()->titleView()->text(), QStringLiteral("1999999999"));
    // Asks whether the label would show within its header, whatever the state of the screens above
    // it, so the result does not depend on when the details finish appearing.
    QVERIFY(details->headerCell()->locationView()->isVisibleTo(details->headerCell()));
    QCOMPARE(details->headerCell()->locationView()->text(), notInDirectory);
    QVERIFY(!details->headerCell()->viewsView()->isVisibleTo(details->headerCell()));
    using Row = DetailViewController::Row;
    // Online, the day/night and web page rows stay; only the rows that go by a position go.
    tab.delegate.reachabilityChanged(2);
    // The comparison covers the order as well as the choice of rows. The extra parentheses keep
    // the commas in the braces from being read as separate macro arguments.
    QCOMPARE(details->actionRows(), (QList<Row>{Row::Daylight, Row::WebPage, Row::Share}));
}

// The pictures are written for looking at and are not compared with anything; the test fails only
// if a step or a save does. The files lie in the camlists folder of the test output.
void tst_WebcamsBookmarksViewController::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/camlists");
    QVERIFY(QDir().mkpath(dir));
    {
        // In its own block, so that the empty screen is gone before the bookmarks for the other
        // pictures are seeded.
        BookmarksTab tab;
        QVERIFY(tab.show());
        QVERIFY(screenpicture::save(&tab.window, dir + QStringLiteral("/bookmarks-empty.png")));
    }
    seedBookmarks(8, {2, 5, 7});
    // Needs the seeded bookmarks and has to run before the tab is built, so that the thumbnails
    // are there when the rows ask for them.
    QVERIFY(writeBookmarkThumbnails());
    BookmarksTab tab;
    // Passes a condition along with the file name, so that the picture is tied to the row
    // thumbnails being shown.
    const auto save = [&dir, &tab](const QString &name) {
        return screenpicture::save(&tab.window, dir + QStringLiteral("/bookmarks-") + name + QStringLiteral(".png"),
                                   [&tab] { return rowThumbnailsShown(tab.table()); });
    };
    QVERIFY(tab.show());
    // A negative offset scrolls to above the first row, so the picture includes what is tucked
    // away up there when the list opens at offset 0.
    tab.table()->setContentOffset(QPointF(0, -tab.screen.toolbar()->height()));
    QVERIFY(save(QStringLiteral("list")));
    tab.screen.invokeEditing();
    tab.select({1, 3});
    QVERIFY(save(QStringLiteral("editing")));
    // Editing ends before the search begins, so that the third picture shows the search alone,
    // without selected rows or the editing buttons.
    tab.screen.finishEditing();
    tab.screen.searchBar()->becomeFirstResponder();
    QTest::keyClicks(tab.screen.searchBar()->searchField(), QStringLiteral("harbour"));
    QVERIFY(save(QStringLiteral("search")));
}

// Makes the main function with the application object that widgets need. The include after it is
// required because the test class, with its Q_OBJECT macro, is defined in a source file and not in
// a header.
QTEST_MAIN(tst_WebcamsBookmarksViewController)
#include "tst_WebcamsBookmarksViewController.moc"
