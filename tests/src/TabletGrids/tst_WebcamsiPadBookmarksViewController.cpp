/*
 * Drives the tablet's bookmarks grid in a window of its own and checks what the tiles show, what
 * the shared model holds and what a fresh load from the files gives back. A test seeds the one
 * shared model, builds a BookmarksTab around it, shows it, and then acts through buttons, clicks
 * or hand-made finger events. Time stands still unless a test advances the clock, so long presses,
 * snaps and edge scrolling run without real waiting. Seeding and choosing a filter come before the
 * tab is built; stored() comes after the checks that need the model's current state, because it
 * reloads that model.
 */
#include <memory>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <QUrl>

#include "CamLists/WebcamsBookmarksDataSource.h"
#include "DataModel/BookmarkImport.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "Details/AddManualViewController.h"
#include "UI/AlertView.h"
#include "Details/CollectionsAssignViewController.h"
#include "Details/CollectionsViewController.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Interface/EGOGradientView.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButton.h"
#include "App/LocationsAppDelegate.h"
#include "App/MainInterface.h"
#include "App/ProgramScreens.h"
#include "Services/DesktopLauncher.h"
#include "TabletGrids/WebcamiPadCell.h"
#include "TabletGrids/WebcamiPadCellView.h"
#include "TabletGrids/WebcamsGridView.h"
#include "TabletGrids/WebcamsiPadBookmarksDragTile.h"
#include "TabletGrids/WebcamsiPadBookmarksOpeners.h"
#include "TabletGrids/WebcamsiPadBookmarksViewController.h"
#include "UI/ActionSheet.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/GridViewCell.h"
#include "UI/LongPressGestureRecognizer.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Popover.h"
#include "UI/SearchBar.h"
#include "UI/TabBarController.h"
#include "UI/Window.h"
#include "support/BookmarkThumbnails.h"
#include "support/RecordingLauncher.h"
#include "support/ScreenPicture.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"
#include "GridTab.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// The model is one object for the whole process, so what one test leaves in it would show up in
// the next; init() and cleanup() both reset it.
LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

// Bookmarks "1" to "count" titled "Webcam <id>"; the ids in `videos` carry a live address.
void seedBookmarks(int count, const QSet<int> &videos = {})
{
    // Ids count from 1 while grid items count from 0, so the item at index 2 is bookmark "3". The
    // expected lists in the tests rest on that shift.
    for (int i = 1; i <= count; ++i) {
        auto webcam = WebcamElement::initNewWebcamTravel();
        webcam->setWebcamtravelid(QString::number(i));
        webcam->setTitle(QStringLiteral("Webcam %1").arg(i));
        webcam->setCity(QStringLiteral("Norway, Town %1").arg(i));
        if (videos.contains(i))
            webcam->setLiveurl(QStringLiteral("http://127.0.0.1:9/live/%1").arg(i));
        // In a helper, QVERIFY returns from the helper alone: the failure is recorded, but the
        // calling test goes on with the bookmarks added so far.
        QVERIFY(model().addLocation(webcam));
    }
}

// Both ends are included: ids(1, 3) gives "1", "2", "3". A range whose end lies below its start
// gives an empty list.
QStringList ids(int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list.append(QString::number(i));
    return list;
}

// The order of all bookmarks and of collection 0 as the files hold them: the model loaded again.
struct Stored {
    QStringList bookmarks;
    QStringList collection;
};

// Empties the shared model and fills it from the files, so an order that was changed in memory but
// not saved shows up as a difference. As a side effect the model is left reloaded with the filter
// on all bookmarks; a test that wants the grid afterwards has to refresh the screen first, as
// aFilterEmptiedByDeletingAllSaysSo() does.
Stored stored()
{
    model().resetForTesting();
    model().loadBookmarks();
    model().loadCustomCollections();
    // The type is set before orderBookmarks(), in the same sequence the tests use when they choose
    // a filter, so that the list read below covers all bookmarks whatever the test had selected.
    model().setBookmarksCollectionType(BookmarkCollectionAll);
    model().orderBookmarks();
    Stored result;
    for (const auto &bookmark : model().bookmarkLocations())
        result.bookmarks.append(bookmark->webcamtravelid());
    // Most tests create no collection, and at(0) on an empty list would stop the program in an
    // assertion; the member list then just stays empty.
    if (!model().bookmarksCustomCollections().isEmpty()) {
        for (const auto &member : model().bookmarksCustomCollections().at(0)->webcamElements())
            result.collection.append(member->webcamsTravelID());
    }
    return result;
}

// Records what the grid asks of the later screens; hands back a plain screen for the popovers.
struct Openers : WebcamsiPadBookmarksOpeners {
    // The new screen has no parent and no pointer to it is kept here, so this struct does not
    // delete it. The count lets a test tell a press that opened the picker from one that closed
    // the popover again.
    ViewController *openCollectionPicker(ViewController *, const QRect &anchor) override
    {
        ++pickers;
        pickerAnchor = anchor;
        return new ViewController;
    }
    ViewController *openCollectionAssigner(ViewController *, const QRect &, const QStringList &webcamIDs) override
    {
        assigned = webcamIDs;
        return new ViewController;
    }
    // Hands back no screen, so nothing is presented and the recorded address is the whole result.
    // The add button arrives here as an empty string, manualAddURL with the address it was given.
    ViewController *openManualEditor(ViewController *, const QString &address) override
    {
        addresses.append(address);
        return nullptr;
    }
    int pickers = 0;
    QRect pickerAnchor;
    QStringList assigned;
    QStringList addresses;
};

// The tablet's bookmarks tab as the program shows it: the grid at the root of its navigation stack,
// the tab current. Presses go to the grid in its own coordinates, as a finger would.
struct BookmarksTab {
    // Everything is wired before show(): the recording openers are in place before the screen can
    // ask for a later screen, and the delegate already knows this controller and the current tab.
    BookmarksTab()
    {
        delegate.setCurrentViewIndex(MainTabIndexBookmarks);
        delegate.setBookmarksiPadController(&screen);
        screen.setOpeners(&openers);
        window.setRootViewController(&navigation);
    }
    // Waits for two things, the exposed window and the screen's own report that it has appeared,
    // since the grid's state is checked right after this call. A timeout gives false rather than a
    // failure, so callers wrap the call in QVERIFY.
    bool show()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitFor([this] { return screen.isAppeared(); }))
            return false;
        settle();
        return true;
    }
    // Delayed calls and the animations' ends that are due.
    void settle()
    {
        // The clock is fixed, so without this step no delayed call would ever fall due. One second
        // is longer than the 0.3 s of the edge scroll's repeat.
        Clock::advance(1.0);
        QCoreApplication::processEvents();
        // The second pass runs what handlers of the first one put off to a later turn of the event
        // loop.
        QCoreApplication::processEvents();
    }
    WebcamsGridView *grid() { return screen.gridView(); }
    NavigationItem *navigationItem() { return screen.navigationItem(); }
    // A point of the item's tile, in the grid's coordinates.
    QPoint tile(int index, QPoint within = {100, 100})
    {
        // The tile is a square of 200 centred in a slot that may be larger: in a slot 240 wide it
        // starts (240 - 200) / 2 = 20 from the slot's left edge. `within` counts from the tile's
        // corner, so the default is the tile's middle.
        const QRect slot = grid()->rectForItemAtIndex(index);
        const QPoint tileOrigin = slot.topLeft() + QPoint((slot.width() - 200) / 2, (slot.height() - 200) / 2);
        // Slots are in content coordinates, events in those of the visible grid. With an offset of
        // 200, a point at content y 500 lies at y 300 of the grid. The offset is read at the time
        // of the call, so a point kept from before a scroll no longer names the same tile.
        return tileOrigin + within - grid()->contentOffset().toPoint();
    }
    // Mouse events straight to the grid, with the button state a finger has: the gesture
    // recognizers see them before the grid does.
    void send(QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // Sent to the grid itself even where a cell covers the point, and handled before
        // sendEvent() returns. Tests that want a tap on a tile click the cell with
        // QTest::mouseClick instead.
        QMouseEvent event(type, QPointF(point), QPointF(grid()->mapToGlobal(point)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(grid(), &event);
    }
    void press(QPoint point, double seconds)
    {
        // Advancing the clock makes the recognizer's delay fall due, so when this returns the
        // press has been judged and draggingCell() can be read at once. The extra 0.01 s carries
        // the time past the threshold instead of exactly onto it. The button stays down until
        // release().
        send(QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
        Clock::advance(seconds + 0.01);
    }
    void moveTo(QPoint point)
    {
        // Qt reports a move with no changed button but with the held one in the button state;
        // without the latter this would be a hover and not a drag.
        send(QEvent::MouseMove, point, Qt::NoButton, Qt::LeftButton);
        // The grid's batch of moves ends on a later turn of the event loop.
        QCoreApplication::processEvents();
    }
    void release(QPoint point) { send(QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton); }
    // A long press on one tile, a move to another and the drop there; the snap not yet ended.
    void drag(int from, int to)
    {
        // The press has to match the mode: in edit mode the short duration lifts a tile, outside
        // it the long one is needed and also switches edit mode on.
        press(tile(from), grid()->isEditing() ? WebcamsiPadBookmarksViewController::kShortPressDuration
                                              : WebcamsiPadBookmarksViewController::kLongPressDuration);
        moveTo(tile(to));
        // The point is worked out again, so a scroll that the move set off is already taken into
        // account.
        release(tile(to));
    }
    // The ids the grid's cells show in item order; "-" for the gap, "?" for an item out of view.
    QStringList shown()
    {
        // Reads the cells on screen and not the data source, so a grid that missed a reload shows
        // here even when the model is right.
        QStringList list;
        for (int index = 0; index < grid()->numberOfItems(); ++index) {
            GridViewCell *cell = grid()->cellForItemAtIndex(index);
            auto *tileCell = qobject_cast<WebcamiPadCell *>(cell);
            // A cast from null gives null, so an item without a cell and a cell without a webcam
            // both fall through to the second branch, where the presence of the cell decides
            // between "?" and "-".
            if (tileCell && tileCell->getWebcam())
                list.append(tileCell->getWebcam()->webcamtravelid());
            else
                list.append(cell ? QStringLiteral("-") : QStringLiteral("?"));
        }
        return list;
    }
    // Asks the data source, so it also covers items scrolled out of view, for which shown() has
    // just a "?".
    QStringList modelOrder()
    {
        QStringList list;
        for (int index = 0; index < screen.dataStorage()->count(); ++index)
            list.append(screen.dataStorage()->getWebcam(index)->webcamtravelid());
        return list;
    }

    // Members are built in this order and destroyed in reverse. The openers therefore outlive the
    // screen that was given their address, and the navigation stack, which takes the screen's
    // address, comes last and goes first.
    Openers openers;
    Window window;
    LocationsAppDelegate delegate;
    WebcamsiPadBookmarksViewController screen;
    NavigationController navigation{&screen};
};

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot whose name ends in _data
// supplies the rows for its namesake, which then runs once per row, with init() and cleanup()
// around each row; no row sees the bookmarks of the one before.
class tst_WebcamsiPadBookmarksViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void searchBarStartsHiddenOnlyForLongLists_data();
    void searchBarStartsHiddenOnlyForLongLists();
    void searchNarrowsTheGrid();
    void selectionButtons();
    void deletingSelectedTilesSavesThemGone();
    void aCameraOfOnesOwnGoesOnlyAfterTheQuestion();
    void cloudBookmarksShowOnAnEmptyScreen();
    void aFilterLeftEmptySaysSoAndKeepsItsButton();
    void aFilterEmptiedByDeletingAllSaysSo();
    void anEmptiedSearchShowsTheWholeGridAgain_data();
    void anEmptiedSearchShowsTheWholeGridAgain();
    void callableByName();
    void addedWebcamScrollsIntoView();
    void leavingMidDragPutsTheTileBack();
    void collectionsPopoverToggles();
    void exportMailsWhatTheFilterShows_data();
    void exportMailsWhatTheFilterShows();
    void tapOpensTheViewerUnlessEditing();
    void anIdTheDirectoryDoesNotKnowShowsItself();

    void dragReordersAndSavesAtTheDrop_data();
    void dragReordersAndSavesAtTheDrop();
    void noDragWhileTheCopySnaps();
    void dropTargetIsTheSlotUnderTheFinger_data();
    void dropTargetIsTheSlotUnderTheFinger();
    void dropOverTheHeaderKeepsTheOrder();
    void refusedReorderReloadsTheGrid_data();
    void refusedReorderReloadsTheGrid();
    void cancelledDragRestoresTheGap();
    void pressesThatStartNoDrag_data();
    void pressesThatStartNoDrag();
    void copyAtTheBottomEdgeScrollsTheGrid();
    void editingGivesBackTheCloudBlockItFound_data();
    void editingGivesBackTheCloudBlockItFound();
    void assignerLeavesTheEditorsCloudBlock();

    void theTabletsBookmarksTab();
    void rendersToPng();

private:
    // Lives from before the model's first use in a test until after its last reset.
    std::unique_ptr<TestPaths> m_paths;
};

void tst_WebcamsiPadBookmarksViewController::initTestCase()
{
    // Several tests compare labels with Bundle::localizedString() and one with a literal text, so
    // the translations must be in place first. A failure here makes Qt Test skip the test
    // functions.
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
}

void tst_WebcamsiPadBookmarksViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    Device::currentDevice().reset();
    // Set after reset(), which would otherwise undo it; the screen under test is the tablet's.
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    Animator::setDurationsZero(true);
    // From here on time moves when a test advances it. A press of a given length is then exact,
    // however slow the machine is.
    Clock::setFixedSeconds(1'700'000'000);
    model().resetForTesting();
}

void tst_WebcamsiPadBookmarksViewController::cleanup()
{
    // Qt Test calls cleanup() after a failed test as well, so the fixed clock, the tablet idiom
    // and the seeded bookmarks do not leak into the next one. The paths go last, once the model
    // has been reset and has no more use for them.
    Clock::useSystemTime();
    model().resetForTesting();
    Device::currentDevice().reset();
    m_paths.reset();
}

void tst_WebcamsiPadBookmarksViewController::searchBarStartsHiddenOnlyForLongLists_data()
{
    QTest::addColumn<int>("bookmarks");
    QTest::addColumn<bool>("hidden");
    // The two rows sit on either side of the limit: up to 12 bookmarks the bar starts in view,
    // from 13 on it starts scrolled away.
    QTest::newRow("12") << 12 << false;
    QTest::newRow("13") << 13 << true;
}

void tst_WebcamsiPadBookmarksViewController::searchBarStartsHiddenOnlyForLongLists()
{
    QFETCH(int, bookmarks);
    QFETCH(bool, hidden);
    seedBookmarks(bookmarks);
    BookmarksTab tab;
    QVERIFY(tab.show());
    QCOMPARE(tab.grid()->numberOfItems(), bookmarks);
    QVERIFY(tab.grid()->isVisible());
    QVERIFY(!tab.screen.blankView()->isVisible());
    const int barHeight = tab.screen.searchBar()->height();
    QCOMPARE(tab.grid()->gridHeaderView()->height(), barHeight + WebcamsiPadBookmarksViewController::kSearchBarGap);
    QCOMPARE(tab.screen.searchBar()->width(), WebcamsiPadBookmarksViewController::kSearchBarWidth);
    QVERIFY(tab.grid()->isHeaderPinnedOnPullDown());
    // An offset of exactly the bar's height hides the bar and leaves the gap below it. With a bar
    // 44 high and the gap of 20, the header is 64 high and the first row appears at 64 - 44 = 20;
    // without the offset it appears at 64.
    QCOMPARE(tab.grid()->contentOffset().y(), hidden ? qreal(barHeight) : 0.0);
    // The first row keeps 20 points of the header above it either way.
    QCOMPARE(tab.grid()->rectForItemAtIndex(0).top(), barHeight + WebcamsiPadBookmarksViewController::kSearchBarGap);
    QCOMPARE(tab.navigationItem()->leftBarButtonItems(), tab.screen.leftButtons());
    QCOMPARE(tab.navigationItem()->rightBarButtonItems(), tab.screen.rightButtons());
}

void tst_WebcamsiPadBookmarksViewController::searchNarrowsTheGrid()
{
    seedBookmarks(12);
    BookmarksTab tab;
    QVERIFY(tab.show());
    tab.screen.searchBar()->setText(QStringLiteral("Webcam 1"));
    // The delegate method is called by hand with the same text as the bar, so the test does not
    // depend on keyboard focus; anEmptiedSearchShowsTheWholeGridAgain() covers real typing.
    tab.screen.textDidChange(tab.screen.searchBar(), QStringLiteral("Webcam 1"));
    // The text is matched as a part of the title and not as the whole of it: "Webcam 1" is found
    // in "Webcam 10" to "Webcam 12" too, while 2 to 9 drop out.
    QCOMPARE(tab.shown(), (QStringList{"1", "10", "11", "12"}));
    tab.screen.searchBarCancelButtonClicked(tab.screen.searchBar());
    QVERIFY(tab.screen.searchBar()->text().isEmpty());
    QCOMPARE(tab.grid()->numberOfItems(), 12);
    // Null and not merely empty: cancelling takes the search text away altogether, and QString
    // keeps the two apart.
    QVERIFY(model().bookmarkSearchString().isNull());

    // While editing, a new text re-evaluates the selection buttons and the end of the search
    // clears the selection.
    tab.screen.invokeEditing();
    tab.grid()->selectAllItems();
    // Selecting through the grid bypasses the screen's handling of taps, so the buttons have to be
    // brought up to date by hand here and wherever a test selects items in this way.
    tab.screen.updateEditButtonState();
    QVERIFY(tab.screen.deleteButton()->isEnabled());
    tab.screen.textDidChange(tab.screen.searchBar(), QStringLiteral("nothing like it"));
    QVERIFY(!tab.screen.deleteButton()->isEnabled());
    // With no tile left there is nothing to select either, so "select all" goes along with Delete.
    QVERIFY(!tab.screen.selectAllButton()->isEnabled());
    tab.screen.textDidChange(tab.screen.searchBar(), QString());
    tab.grid()->selectItemAtIndex(3);
    tab.screen.updateEditButtonState();
    // The end of the search drops the selection but not edit mode; with nothing selected, Delete
    // has to go out again.
    tab.screen.searchBarTextDidEndEditing(tab.screen.searchBar());
    QVERIFY(tab.grid()->indicesOfSelectedItems().isEmpty());
    QVERIFY(!tab.screen.deleteButton()->isEnabled());
    QVERIFY(tab.grid()->isEditing());
}

void tst_WebcamsiPadBookmarksViewController::selectionButtons()
{
    seedBookmarks(3);
    BookmarksTab tab;
    QVERIFY(tab.show());
    tab.screen.editButton()->trigger();
    QVERIFY(tab.grid()->isEditing());
    QVERIFY(model().isBlockingiCloud());
    QCOMPARE(tab.navigationItem()->leftBarButtonItems(), tab.screen.leftEditButtons());
    QCOMPARE(tab.navigationItem()->rightBarButtonItems(), tab.screen.rightEditAllButtons());
    QVERIFY(!tab.screen.deleteButton()->isEnabled());
    QVERIFY(!tab.screen.assignCollectionButton()->isEnabled());
    QVERIFY(tab.screen.selectAllButton()->isEnabled());

    // Every tile selected by hand keeps "select all"; only its button brings "select none".
    for (int index = 0; index < 3; ++index) {
        // In edit mode a click adds its tile to the selection and leaves the earlier ones
        // selected, which is why the list below ends up with three entries.
        QTest::mouseClick(tab.grid()->cellForItemAtIndex(index), Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(tab.screen.deleteButton()->isEnabled());
    }
    QCOMPARE(tab.grid()->indicesOfSelectedItems(), (QList<int>{0, 1, 2}));
    QCOMPARE(tab.navigationItem()->rightBarButtonItems(), tab.screen.rightEditAllButtons());
    // None of the three clicks may have opened the viewer, as the same click does outside edit
    // mode.
    QVERIFY(!tab.delegate.isScrollView());
    tab.screen.selectNone();
    tab.screen.selectAllButton()->trigger();
    QCOMPARE(tab.navigationItem()->rightBarButtonItems(), tab.screen.rightEditNoneButtons());
    // After "select all" the right-hand button offers "select none"; one tap on a tile is enough
    // to bring "select all" back.
    QTest::mouseClick(tab.grid()->cellForItemAtIndex(1), Qt::LeftButton, {}, QPoint(100, 100));
    QCOMPARE(tab.navigationItem()->rightBarButtonItems(), tab.screen.rightEditAllButtons());
    tab.screen.selectNoneButton()->trigger();
    QVERIFY(tab.grid()->indicesOfSelectedItems().isEmpty());
    QVERIFY(!tab.screen.deleteButton()->isEnabled());

    tab.screen.doneButton()->trigger();
    QVERIFY(!tab.grid()->isEditing());
    // Nobody held the block before the edit button was pressed, so the end of editing has to lift
    // it.
    QVERIFY(!model().isBlockingiCloud());
    QCOMPARE(tab.navigationItem()->leftBarButtonItems(), tab.screen.leftButtons());
    QCOMPARE(tab.navigationItem()->rightBarButtonItems(), tab.screen.rightButtons());
}

void tst_WebcamsiPadBookmarksViewController::editingGivesBackTheCloudBlockItFound_data()
{
    QTest::addColumn<bool>("byLongPress");
    QTest::newRow("edit button") << false;
    QTest::newRow("long press on a tile") << true;
}

// A block someone else holds stays when the editing ends; a block the editing took goes.
void tst_WebcamsiPadBookmarksViewController::editingGivesBackTheCloudBlockItFound()
{
    QFETCH(bool, byLongPress);
    seedBookmarks(3);
    BookmarksTab tab;
    QVERIFY(tab.show());
    // Both starting values are needed. With the block held before, Done must leave it on; without,
    // editing switches it on and Done switches it off. Clearing it regardless would fail the first
    // round, leaving it alone would fail the second.
    for (const bool heldBefore : {true, false}) {
        model().setBlockiCloud(heldBefore);
        if (byLongPress) {
            // Lifts tile 0 and drops it on its own slot, which enters edit mode by the gesture and
            // leaves the order as it was. Done is pressed only after the copy has gone, so that no
            // drag is still ending.
            tab.drag(0, 0);
            QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.draggingCell(), kTimeout);
        } else {
            tab.screen.editButton()->trigger();
        }
        QVERIFY(tab.grid()->isEditing());
        QVERIFY(model().isBlockingiCloud());
        tab.screen.doneButton()->trigger();
        QVERIFY(!tab.grid()->isEditing());
        QCOMPARE(model().isBlockingiCloud(), heldBefore);
    }
}

// Edit, Assign, close the manager: the bookmarks are still being edited, and the cloud still waits
// for that, also after the manager's own list editing.
void tst_WebcamsiPadBookmarksViewController::assignerLeavesTheEditorsCloudBlock()
{
    seedBookmarks(3);
    // The call returns the index of the new collection; 0 says that it is the first one.
    QCOMPARE(model().createNewCustomCollectionWithTitle(QStringLiteral("Coast")), 0);
    BookmarksTab tab;
    // Replaces the recording openers with the program's own, because the test needs the real
    // assigner with its list editing. This comes before the tab is shown.
    tab.screen.setOpeners(ProgramScreens::sharedInstance());
    QVERIFY(tab.show());
    tab.screen.editButton()->trigger();
    QVERIFY(model().isBlockingiCloud());
    QTest::mouseClick(tab.grid()->cellForItemAtIndex(1), Qt::LeftButton, {}, QPoint(100, 100));
    // The first round just opens and closes the assigner, the second also switches its list
    // editing on and off in between.
    for (const bool editList : {false, true}) {
        tab.screen.assignCollectionButton()->trigger();
        QVERIFY(tab.screen.isPopOverCollectionsVisible());
        auto *stack = qobject_cast<NavigationController *>(tab.screen.popOverCollections()->contentViewController());
        QVERIFY(stack);
        // Closing the popover may delete the assigner. The guarded pointer then reads as null
        // instead of dangling, and the wait after closing accepts either a deleted or a hidden
        // one.
        QPointer<CollectionsAssignViewController> assigner =
            qobject_cast<CollectionsAssignViewController *>(stack->topViewController());
        QVERIFY(assigner);
        QTRY_VERIFY_WITH_TIMEOUT(assigner->isAppeared(), kTimeout);
        if (editList) {
            assigner->editButton()->click();
            QVERIFY(assigner->tableView()->isEditing());
            tab.settle();
            assigner->editButton()->click();
            QVERIFY(!assigner->tableView()->isEditing());
            // The assigner's own editing has ended at this point, yet the grid behind it is still
            // in edit mode, so the block must still be on.
            QVERIFY(model().isBlockingiCloud());
        }
        // The assign item closes the popover again.
        tab.screen.assignCollectionButton()->trigger();
        QVERIFY(!tab.screen.isPopOverCollectionsVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!assigner || !assigner->isAppeared(), kTimeout);
        QVERIFY(tab.grid()->isEditing());
        QVERIFY(model().isBlockingiCloud());
    }
    // The block goes here, with the end of the grid's own editing, after two visits to the
    // assigner that had to leave it alone.
    tab.screen.doneButton()->trigger();
    QVERIFY(!model().isBlockingiCloud());
}

void tst_WebcamsiPadBookmarksViewController::deletingSelectedTilesSavesThemGone()
{
    seedBookmarks(10);
    BookmarksTab tab;
    QVERIFY(tab.show());
    tab.screen.invokeEditing();
    // Indexes 2, 5 and 9 are the bookmarks "3", "6" and "10". The last item is among them, and the
    // gaps are apart, so deleting one after another by stale positions would take the wrong ones.
    for (const int index : {2, 5, 9})
        tab.grid()->selectItemAtIndex(index);
    tab.screen.updateEditButtonState();
    tab.screen.deleteButton()->trigger();
    // Deleting ends edit mode by itself, without Done.
    QVERIFY(!tab.grid()->isEditing());
    tab.settle();
    QCOMPARE(tab.shown(), (QStringList{"1", "2", "4", "5", "7", "8", "9"}));
    QCOMPARE(stored().bookmarks, (QStringList{"1", "2", "4", "5", "7", "8", "9"}));
}

// A camera of one's own lives nowhere else: Delete asks first. Cancel (or Esc) keeps it selected
// for another choice; the question's Delete removes it and saves.
void tst_WebcamsiPadBookmarksViewController::aCameraOfOnesOwnGoesOnlyAfterTheQuestion()
{
    seedBookmarks(2);
    auto own = WebcamElement::initNewManual();
    own->setTitle(QStringLiteral("Garden"));
    own->setUrl(QStringLiteral("http://127.0.0.1:9/garden.jpg"));
    QVERIFY(model().addLocation(own));
    // The id of a manual camera is not chosen by the test, so it is read back here and used to
    // find the tile.
    const QString ownId = own->webcamtravelid();
    BookmarksTab tab;
    QVERIFY(tab.show());
    tab.settle();
    const int ownIndex = int(tab.shown().indexOf(ownId));
    // indexOf() gives -1 when the tile is not shown, and the clicks below must not run with that.
    QVERIFY(ownIndex >= 0);
    QTest::mouseClick(tab.screen.editButton()->barWidget(), Qt::LeftButton);
    QVERIFY(tab.grid()->isEditing());
    QTest::mouseClick(tab.grid()->cellForItemAtIndex(ownIndex), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseClick(tab.screen.deleteButton()->barWidget(), Qt::LeftButton);
    QVERIFY(tab.screen.deleteQuestion());
    QVERIFY(tab.screen.deleteQuestion()->isVisible());
    QCOMPARE(tab.screen.deleteQuestion()->message(), Bundle::localizedString("DeleteOwnCamerasQuestion"_tkn, 1));
    // Runs the calls that are due while the question is still open: an unanswered question must
    // not delete anything.
    tab.settle();
    QVERIFY(tab.shown().contains(ownId));

    QTest::keyClick(&tab.window, Qt::Key_Escape);
    // Both outcomes count as closed, a question that has been dropped and one that is merely
    // hidden.
    QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.deleteQuestion() || !tab.screen.deleteQuestion()->isVisible(), kTimeout);
    tab.settle();
    QVERIFY(tab.shown().contains(ownId));
    QVERIFY(tab.grid()->isEditing());
    // Two seeded bookmarks and the camera of one's own.
    QCOMPARE(model().bookmarkLocations().size(), 3);

    // Chosen again (a sync round may have reloaded the grid meanwhile), deleted for good.
    tab.grid()->deselectAllItems();
    QTest::mouseClick(tab.grid()->cellForItemAtIndex(ownIndex), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseClick(tab.screen.deleteButton()->barWidget(), Qt::LeftButton);
    AlertView *question = tab.screen.deleteQuestion();
    QVERIFY(question && question->isVisible());
    // Presses the panel's real button, found by an object name that ends in the button's index, so
    // the way from the widget to the answer is part of the test.
    QTest::mouseClick(question->panelWidget()->findChild<QPushButton *>(
                          QStringLiteral("PanelButton%1").arg(question->firstOtherButtonIndex())),
                      Qt::LeftButton);
    tab.settle();
    QVERIFY(!tab.shown().contains(ownId));
    QVERIFY(!tab.grid()->isEditing());
    QCOMPARE(stored().bookmarks, (QStringList{"1", "2"}));
}

// Deleting the one bookmark a filter shows leaves the grid with its search bar and the Collections
// button, and a line that says why it is empty; the other bookmarks stay.
void tst_WebcamsiPadBookmarksViewController::aFilterLeftEmptySaysSoAndKeepsItsButton()
{
    seedBookmarks(4, {2});
    // The filter is chosen and applied before the tab is built, so the grid opens with the one
    // video bookmark, "2".
    model().setBookmarksCollectionType(BookmarkCollectionVideo);
    model().orderBookmarks();
    BookmarksTab tab;
    QVERIFY(tab.show());
    QCOMPARE(tab.shown(), QStringList{"2"});
    // The label may not exist until it is first needed, so null counts as not shown. Later checks
    // read it through the same accessor once it must be there.
    QVERIFY(!tab.screen.filteredEmptyText() || !tab.screen.filteredEmptyText()->isVisible());
    QTest::mouseClick(tab.screen.editButton()->barWidget(), Qt::LeftButton);
    QVERIFY(tab.grid()->isEditing());
    QTest::mouseClick(tab.grid()->cellForItemAtIndex(0), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseClick(tab.screen.deleteButton()->barWidget(), Qt::LeftButton);
    tab.settle();

    QCOMPARE(tab.shown(), QStringList());
    QVERIFY(tab.grid()->isVisible());
    // Two kinds of emptiness are kept apart: the blank view belongs to a tab without bookmarks,
    // the line of text to a filter or search that matches none of the existing ones.
    QVERIFY(!tab.screen.blankView()->isVisible());
    QVERIFY(tab.screen.filteredEmptyText() && tab.screen.filteredEmptyText()->isVisible());
    QCOMPARE(tab.screen.filteredEmptyText()->text(), Bundle::localizedString("BookmarksFilterEmptyTablet"_tk));
    QVERIFY(tab.screen.collectionsButton()->isEnabled());
    // An enabled item is not enough; the press has to arrive at the openers, which is what the
    // count of 1 shows.
    QTest::mouseClick(tab.screen.collectionsButton()->barWidget(), Qt::LeftButton);
    QCOMPARE(tab.openers.pickers, 1);
    QCOMPARE(stored().bookmarks, (QStringList{"1", "3", "4"}));
}

// Select All and Delete under a filter: the tiles fade out without a reload of the grid, and the
// emptied filter still says why the grid is empty.
void tst_WebcamsiPadBookmarksViewController::aFilterEmptiedByDeletingAllSaysSo()
{
    seedBookmarks(5, {2, 3, 5});
    model().setBookmarksCollectionType(BookmarkCollectionVideo);
    model().orderBookmarks();
    BookmarksTab tab;
    QVERIFY(tab.show());
    QCOMPARE(tab.shown(), (QStringList{"2", "3", "5"}));
    QTest::mouseClick(tab.screen.editButton()->barWidget(), Qt::LeftButton);
    QVERIFY(tab.grid()->isEditing());
    QTest::mouseClick(tab.screen.selectAllButton()->barWidget(), Qt::LeftButton);
    QCOMPARE(tab.grid()->indicesOfSelectedItems().size(), 3);
    QTest::mouseClick(tab.screen.deleteButton()->barWidget(), Qt::LeftButton);
    QCOMPARE(tab.shown(), QStringList());
    // Nothing else may reload the grid meanwhile: the line comes with the deletion.
    QVERIFY(tab.screen.filteredEmptyText() && tab.screen.filteredEmptyText()->isVisible());
    QCOMPARE(tab.screen.filteredEmptyText()->text(), Bundle::localizedString("BookmarksFilterEmptyTablet"_tk));
    QVERIFY(!tab.screen.blankView()->isVisible());
    QVERIFY(tab.screen.collectionsButton()->isEnabled());
    // The line has to outlast the delayed calls and the ends of the fade as well, not just stand
    // there for a moment.
    tab.settle();
    QVERIFY(tab.screen.filteredEmptyText()->isVisible());
    QCOMPARE(stored().bookmarks, (QStringList{"1", "4"}));

    // Back to all bookmarks: the line goes.
    model().setBookmarksCollectionType(BookmarkCollectionAll);
    // stored() has reloaded the model behind the grid's back, so the screen is told to read it
    // again before shown() means anything.
    tab.screen.updateBookmarksView();
    QCOMPARE(tab.shown(), (QStringList{"1", "4"}));
    QVERIFY(!tab.screen.filteredEmptyText()->isVisible());
}

void tst_WebcamsiPadBookmarksViewController::anEmptiedSearchShowsTheWholeGridAgain_data()
{
    QTest::addColumn<bool>("clearButton");
    QTest::newRow("every letter deleted") << false;
    QTest::newRow("the clear button") << true;
}

// A search that finds nothing, then emptied as a person empties it: every bookmark is back, with no
// line left over the grid and the edit buttons of a full grid.
void tst_WebcamsiPadBookmarksViewController::anEmptiedSearchShowsTheWholeGridAgain()
{
    QFETCH(bool, clearButton);
    seedBookmarks(4);
    BookmarksTab tab;
    QVERIFY(tab.show());
    TextField *field = tab.screen.searchBar()->searchField();
    // With four bookmarks the bar starts in view anyway; setting the offset keeps the click on the
    // field independent of that rule.
    tab.grid()->setContentOffset(QPointF(0, 0), false);
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(40, field->height() / 2));
    // Typing starts once the field really has the focus, which may take some turns of the event
    // loop after the click.
    QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), kTimeout);
    const QString text = QStringLiteral("nothing like it");
    QTest::keyClicks(field, text);
    tab.settle();
    QCOMPARE(model().bookmarkSearchString(), text);
    QCOMPARE(tab.shown(), QStringList());
    QVERIFY(tab.screen.filteredEmptyText() && tab.screen.filteredEmptyText()->isVisible());
    QCOMPARE(tab.screen.filteredEmptyText()->text(), Bundle::localizedString("BookmarksSearchEmpty"_tk));

    if (clearButton) {
        QToolButton *clear = nullptr;
        // Hidden tool buttons are passed over, so the clear button is taken to be the one that
        // shows once the field has text. Were several visible, the last would be used.
        for (QToolButton *button : field->findChildren<QToolButton *>()) {
            if (button->isVisible())
                clear = button;
        }
        QVERIFY(clear);
        QTest::mouseClick(clear, Qt::LeftButton);
    } else {
        // One Backspace for each of the 15 characters, so the search also runs through the shorter
        // texts on its way to the empty one.
        for (qsizetype i = 0; i < text.size(); ++i)
            QTest::keyClick(field, Qt::Key_Backspace);
    }
    tab.settle();
    QVERIFY(field->text().isEmpty());
    // Null or empty is fine here, since the field may well report an emptied text that is not
    // null.
    QVERIFY(model().bookmarkSearchString().isEmpty());
    QCOMPARE(tab.shown(), ids(1, 4));
    QVERIFY(!tab.screen.filteredEmptyText()->isVisible());
    QVERIFY(tab.grid()->isVisible());
    QVERIFY(!tab.screen.blankView()->isVisible());
    QVERIFY(tab.screen.editButton()->isEnabled());
    QCOMPARE(tab.navigationItem()->rightBarButtonItems().size(), 1);
}

void tst_WebcamsiPadBookmarksViewController::cloudBookmarksShowOnAnEmptyScreen()
{
    BookmarksTab tab;
    // The model holds nothing at this point, so the blank view stands in place of the grid. Adding
    // stays possible, while editing, export and collections have nothing to work on.
    QVERIFY(tab.show());
    QVERIFY(tab.screen.blankView()->isVisible());
    QVERIFY(!tab.grid()->isVisible());
    QVERIFY(!tab.screen.editButton()->isEnabled());
    QVERIFY(!tab.screen.exportButton()->isEnabled());
    QVERIFY(!tab.screen.collectionsButton()->isEnabled());
    QVERIFY(tab.screen.addButton()->isEnabled());

    seedBookmarks(4);
    // Called by name. Within one thread the call runs directly, so the new state can be checked on
    // the next line.
    QVERIFY(QMetaObject::invokeMethod(&tab.screen, "updateWithiCloudData"));
    QVERIFY(!tab.screen.blankView()->isVisible());
    QVERIFY(tab.grid()->isVisible());
    QCOMPARE(tab.shown(), ids(1, 4));
    QVERIFY(tab.screen.editButton()->isEnabled());
    QVERIFY(tab.screen.exportButton()->isEnabled());
    QVERIFY(tab.screen.collectionsButton()->isEnabled());

    // And when the cloud takes them all away again, the blank view comes back.
    model().removeAllLocations();
    QVERIFY(QMetaObject::invokeMethod(&tab.screen, "updateWithiCloudData"));
    QVERIFY(tab.screen.blankView()->isVisible());
    QVERIFY(!tab.screen.editButton()->isEnabled());
}

void tst_WebcamsiPadBookmarksViewController::callableByName()
{
    seedBookmarks(2);
    BookmarksTab tab;
    QVERIFY(tab.show());
    // invokeMethod() finds the method by its name at run time and returns false if there is none
    // with these arguments. Renaming such a method would still compile; these checks are what
    // notices.
    QVERIFY(QMetaObject::invokeMethod(&tab.screen, "manualAddURL",
                                      Q_ARG(QString, QStringLiteral("http://127.0.0.1:9/a.jpg"))));
    tab.screen.addButton()->trigger();
    // Both ways end in the same opener: the address from the call by name, then an empty one from
    // the add button.
    QCOMPARE(tab.openers.addresses, (QStringList{QStringLiteral("http://127.0.0.1:9/a.jpg"), QString()}));
    QVERIFY(QMetaObject::invokeMethod(&tab.screen, "updateBookmarkCells"));
    auto extra = WebcamElement::initNewWebcamTravel();
    extra->setWebcamtravelid(QStringLiteral("3"));
    QVERIFY(model().addLocation(extra));
    QVERIFY(QMetaObject::invokeMethod(&tab.screen, "refreshAfterWakeUp"));
    QCOMPARE(tab.shown(), ids(1, 3));
    // The delegate finds the screen through its tab.
    tab.delegate.refreshBookmarksFromiCloud();
    // The grid already has three items, so this shows that the delegate's refresh neither loses
    // nor doubles one. It may be carried out on a later turn of the event loop, hence the retry.
    QTRY_COMPARE_WITH_TIMEOUT(tab.grid()->numberOfItems(), 3, kTimeout);
}

void tst_WebcamsiPadBookmarksViewController::addedWebcamScrollsIntoView()
{
    seedBookmarks(30);
    BookmarksTab tab;
    QVERIFY(tab.show());
    QVERIFY(!tab.grid()->visibleCellIndices().contains(29));
    // Nothing is added here; the announcement alone has to bring the last item, index 29 of 30,
    // into view.
    QVERIFY(QMetaObject::invokeMethod(&tab.screen, "addManualCamDone"));
    tab.settle();
    QVERIFY(tab.grid()->visibleCellIndices().contains(29));
    QVERIFY(!tab.delegate.isBookmarkAdded());
}

void tst_WebcamsiPadBookmarksViewController::leavingMidDragPutsTheTileBack()
{
    seedBookmarks(6);
    BookmarksTab tab;
    QVERIFY(tab.show());
    tab.press(tab.tile(0), WebcamsiPadBookmarksViewController::kLongPressDuration);
    tab.moveTo(tab.tile(3));
    // Tells the screen that it is going away while the finger is still down, as when another tab
    // comes up in the middle of a drag.
    tab.screen.beginAppearanceTransition(false, false);
    tab.screen.endAppearanceTransition();
    QVERIFY(!tab.grid()->isEditing());
    QVERIFY(!model().isBlockingiCloud());
    // The finger comes up after the drag has already been called off. This late release must
    // neither move the tile nor leave a gap in the data source.
    tab.release(tab.tile(3));
    tab.settle();
    QVERIFY(!tab.screen.draggingCell());
    QCOMPARE(tab.modelOrder(), ids(1, 6));
    QCOMPARE(tab.screen.dataStorage()->emptyCellIndex(), WebcamsBookmarksDataSource::kNotFound);
}

void tst_WebcamsiPadBookmarksViewController::collectionsPopoverToggles()
{
    seedBookmarks(3);
    BookmarksTab tab;
    QVERIFY(tab.show());
    tab.screen.collectionsButton()->trigger();
    QVERIFY(tab.screen.isPopOverCollectionsVisible());
    QVERIFY(tab.screen.popOverCollections()->isPopoverVisible());
    auto *stack = qobject_cast<NavigationController *>(tab.screen.popOverCollections()->contentViewController());
    QVERIFY(stack);
    QCOMPARE(stack->topViewController()->contentSizeForViewInPopover(), WebcamsiPadBookmarksViewController::kPopoverSize);
    QVERIFY(!tab.openers.pickerAnchor.isEmpty());
    // A second press closes it; so does the assign item while it is open.
    tab.screen.collectionsButton()->trigger();
    QVERIFY(!tab.screen.isPopOverCollectionsVisible());
    QCOMPARE(tab.openers.pickers, 1);

    tab.screen.collectionsButton()->trigger();
    tab.screen.invokeEditing();
    // Entering edit mode closes the popover that was opened from the normal buttons.
    QVERIFY(!tab.screen.isPopOverCollectionsVisible());
    // Selected in the order 2, 0, which would be "3", "1"; the assigner has to receive the ids in
    // grid order, "1", "3".
    tab.grid()->selectItemAtIndex(2);
    tab.grid()->selectItemAtIndex(0);
    tab.screen.updateEditButtonState();
    tab.screen.assignCollectionButton()->trigger();
    QVERIFY(tab.screen.isPopOverCollectionsVisible());
    QCOMPARE(tab.openers.assigned, (QStringList{"1", "3"}));
    tab.screen.assignCollectionButton()->trigger();
    QVERIFY(!tab.screen.isPopOverCollectionsVisible());
}

void tst_WebcamsiPadBookmarksViewController::exportMailsWhatTheFilterShows_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("collections");
    QTest::newRow("all bookmarks") << int(BookmarkCollectionAll) << QStringList{"1", "2", "3", "4"} << true;
    // Bookmark "2" is also a member of the collection, but under a filter the mail carries the
    // bookmarks shown and leaves the collections out.
    QTest::newRow("video filter") << int(BookmarkCollectionVideo) << QStringList{"2", "4"} << false;
}

void tst_WebcamsiPadBookmarksViewController::exportMailsWhatTheFilterShows()
{
    QFETCH(int, type);
    QFETCH(QStringList, sent);
    QFETCH(bool, collections);

    RecordingLauncher launcher({QStringLiteral("xdg-email")});
    DesktopLauncher::setShared(&launcher);
    // The launcher is a local, so the shared pointer has to be cleared before it goes. The guard
    // does that even when a failed check returns early, and as it is declared after the launcher
    // it runs first.
    const auto restore = qScopeGuard([] { DesktopLauncher::setShared(nullptr); });
    seedBookmarks(4, {2, 4});
    model().createNewCustomCollectionWithTitle(QStringLiteral("Coast"));
    model().assignBookmark(QStringLiteral("2"), 0, true);
    model().setBookmarksCollectionType(type);
    model().orderBookmarks();
    BookmarksTab tab;
    QVERIFY(tab.show());
    QTest::mouseClick(tab.screen.exportButton()->barWidget(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ButtonPanel::visiblePanelsOf<ActionSheet>().size(), 1, kTimeout);
    ActionSheet *sheet = ButtonPanel::visiblePanelsOf<ActionSheet>().constFirst();
    QCOMPARE(sheet->buttonTitleAtIndex(sheet->firstOtherButtonIndex()), Bundle::localizedString("PromoteWebcamViaEmail"_tk));
    sheet->clickButtonAtIndex(sheet->firstOtherButtonIndex());
    QTRY_COMPARE_WITH_TIMEOUT(launcher.starts().size(), 1, kTimeout);
    const QStringList arguments = launcher.starts().first().arguments;
    // Takes the argument after "--body". If the option were absent, indexOf() would give -1 and
    // value(0) the first argument, so the test would fail at the search for the link and not read
    // out of range.
    const QString body = arguments.value(arguments.indexOf(QStringLiteral("--body")) + 1);
    // Plain text, as every mail of the program: no HTML anchor around the link.
    QVERIFY(!body.contains(QStringLiteral("<a ")));
    const QString prefix = QStringLiteral("dederu://?import=");
    const qsizetype start = body.indexOf(prefix);
    QVERIFY(start >= 0);
    // The link ends with its line, so everything from the first line break on is cut off before
    // decoding.
    const QString encoded = body.mid(start + prefix.size()).section(QLatin1Char('\n'), 0, 0);
    // The import data is JSON in percent encoding. If it does not parse, the object is empty, and
    // so is the list of ids compared below.
    const QJsonObject root = QJsonDocument::fromJson(QUrl::fromPercentEncoding(encoded.toUtf8()).toUtf8()).object();
    QStringList mailed;
    for (const QJsonValue &webcam : root.value(QStringLiteral("webcams")).toArray())
        mailed.append(webcam.toObject().value(QStringLiteral("id")).toString());
    QCOMPARE(mailed, sent);
    QCOMPARE(root.contains(QStringLiteral("collections")), collections);
}

void tst_WebcamsiPadBookmarksViewController::tapOpensTheViewerUnlessEditing()
{
    seedBookmarks(3);
    BookmarksTab tab;
    QVERIFY(tab.show());
    tab.screen.invokeEditing();
    QTest::mouseClick(tab.grid()->cellForItemAtIndex(1), Qt::LeftButton, {}, QPoint(100, 100));
    QVERIFY(!tab.delegate.isScrollView());
    QCOMPARE(tab.grid()->indicesOfSelectedItems(), QList<int>{1});
    // The same click on the same tile is repeated outside edit mode: now it opens the viewer and
    // must leave no selection behind.
    tab.screen.finishEditing();
    QTest::mouseClick(tab.grid()->cellForItemAtIndex(1), Qt::LeftButton, {}, QPoint(100, 100));
    QVERIFY(tab.delegate.isScrollView());
    QVERIFY(tab.grid()->indicesOfSelectedItems().isEmpty());
}

// ---- Dragging

void tst_WebcamsiPadBookmarksViewController::dragReordersAndSavesAtTheDrop_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("shownAfter");
    QTest::addColumn<QStringList>("storedBookmarks");
    QTest::addColumn<QStringList>("storedCollection");

    // The tile at index 2, bookmark "3", goes to index 6: "4" to "7" each move up one place, "8"
    // to "10" stay. The order of the collection is separate and must not change with it; in the
    // other row it is the order of all bookmarks that stays.
    QTest::newRow("all bookmarks") << int(BookmarkCollectionAll)
                                   << QStringList{"1", "2", "4", "5", "6", "7", "3", "8", "9", "10"}
                                   << QStringList{"1", "2", "4", "5", "6", "7", "3", "8", "9", "10"}
                                   << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // The collection starts with "99", which is no bookmark: grid positions are not member indexes.
    // Read back from the files, it is gone.
    QTest::newRow("collection") << int(BookmarkCollectionCustom)
                                << QStringList{"1", "2", "4", "5", "6", "7", "3", "8", "9"} << ids(1, 10)
                                << QStringList{"1", "2", "4", "5", "6", "7", "3", "8", "9"};
}

void tst_WebcamsiPadBookmarksViewController::dragReordersAndSavesAtTheDrop()
{
    QFETCH(int, type);
    QFETCH(QStringList, shownAfter);
    QFETCH(QStringList, storedBookmarks);
    QFETCH(QStringList, storedCollection);

    seedBookmarks(10);
    model().createNewCustomCollectionWithTitle(QStringLiteral("Coast"));
    // With "99" in front, each member sits one place later in the collection than in the grid:
    // slot 2 shows "3", which is member 3. Passing the grid's position straight on would move "2"
    // instead.
    for (const QString &id : QStringList{"99"} + ids(1, 9))
        model().assignBookmark(id, 0, true);
    // Set in both rows; the type on the next line decides whether the collection is used as the
    // filter.
    model().setBookmarksCustomCollectionID(0);
    model().setBookmarksCollectionType(type);
    model().orderBookmarks();
    BookmarksTab tab;
    QVERIFY(tab.show());
    QVERIFY(!tab.grid()->isEditing());
    // Both tiles well inside the view, where the copy starts no edge scroll.
    tab.grid()->setContentOffset(QPointF(0, 200));

    // The long press enters edit mode and lifts the tile; the gap stands where it was.
    tab.press(tab.tile(2), WebcamsiPadBookmarksViewController::kLongPressDuration);
    QVERIFY(tab.screen.draggingCell());
    QCOMPARE(tab.screen.draggingCell()->webcam()->webcamtravelid(), QStringLiteral("3"));
    QVERIFY(tab.grid()->isEditing());
    QVERIFY(model().isBlockingiCloud());
    QCOMPARE(tab.navigationItem()->leftBarButtonItems(), tab.screen.leftEditButtons());
    QCOMPARE(tab.screen.dataStorage()->emptyCellIndex(), 2u);
    QCOMPARE(tab.shown().at(2), QStringLiteral("-"));

    // One move from slot 2 to slot 6: the tiles between close up, the gap lands on 6.
    const QPoint target = tab.tile(6);
    tab.moveTo(target);
    // The offset must not have changed, or the point kept in `target` would no longer lie on slot
    // 6.
    QCOMPARE(tab.grid()->contentOffset(), QPointF(0, 200));
    QCOMPARE(tab.screen.dataStorage()->emptyCellIndex(), 6u);
    QStringList during = shownAfter;
    // The gap already stands where "3" will land, so the expected picture is the final order with
    // that one place empty.
    during[6] = QStringLiteral("-");
    QCOMPARE(tab.shown(), during);
    // The copy belongs to the screen's view and not to the grid, so the finger's point is mapped
    // before comparing. The tile was picked up at its middle, so the centre meets the finger
    // exactly.
    QCOMPARE(tab.screen.draggingCell()->center(), QPointF(tab.grid()->mapTo(tab.screen.view(), target)));

    // The drop stores the order at once, while edit mode (and the cloud's wait) goes on.
    tab.release(target);
    QVERIFY(tab.grid()->isEditing());
    tab.settle();
    QVERIFY(!tab.screen.draggingCell());
    QCOMPARE(tab.screen.dataStorage()->emptyCellIndex(), WebcamsBookmarksDataSource::kNotFound);
    QCOMPARE(tab.shown(), shownAfter);
    QCOMPARE(tab.modelOrder(), shownAfter);
    // Last in the test, because it discards the model that the checks above looked at.
    const Stored files = stored();
    QCOMPARE(files.bookmarks, storedBookmarks);
    QCOMPARE(files.collection, storedCollection);
}

void tst_WebcamsiPadBookmarksViewController::noDragWhileTheCopySnaps()
{
    seedBookmarks(6);
    BookmarksTab tab;
    QVERIFY(tab.show());
    tab.drag(0, 1);
    // The snap has not ended yet (its end comes on a later turn of the event loop).
    QPointer<WebcamsiPadBookmarksDragTile> snapping = tab.screen.draggingCell();
    QVERIFY(snapping);
    // The first drag has left the grid in edit mode, where the short press would normally lift a
    // tile. While a copy is still on its way the recognizer has to fail instead.
    tab.press(tab.tile(4), WebcamsiPadBookmarksViewController::kShortPressDuration);
    QCOMPARE(tab.screen.shortPressRecognizer()->state(), GestureRecognizer::StateFailed);
    QCOMPARE(tab.screen.draggingCell(), snapping.data());
    tab.release(tab.tile(4));
    // The gap is still the one of the first drag, waiting at slot 1 for its copy.
    QCOMPARE(tab.screen.dataStorage()->emptyCellIndex(), 1u);

    tab.settle();
    QVERIFY(!snapping);
    QCOMPARE(tab.screen.view()->findChildren<WebcamsiPadBookmarksDragTile *>().size(), 0);
    QCOMPARE(tab.shown(), (QStringList{"2", "1", "3", "4", "5", "6"}));
    // Once the copy is in place the next drag starts.
    tab.drag(4, 5);
    // Bookmark "5" is at index 4 by now, and moving it to index 5 swaps it with "6". This shows
    // that the refused press left nothing behind that blocks the next drag.
    tab.settle();
    QCOMPARE(tab.shown(), (QStringList{"2", "1", "3", "4", "6", "5"}));
    QCOMPARE(stored().bookmarks, (QStringList{"2", "1", "3", "4", "6", "5"}));
}

void tst_WebcamsiPadBookmarksViewController::dropTargetIsTheSlotUnderTheFinger_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<unsigned>("target");
    const unsigned none = WebcamsiPadBookmarksViewController::kNoIndex;
    // Seven tiles in three columns: the last row holds tile 6 alone.
    QTest::newRow("tile 4") << "tile 4" << 4u;
    // The margin around a tile belongs to its slot, so a drop there counts for that tile.
    QTest::newRow("gutter right of tile 0") << "gutter 0" << 0u;
    QTest::newRow("gutter below tile 1") << "below 1" << 1u;
    QTest::newRow("header") << "header" << none;
    // Behind the last tile the result is the last index, 6, and not 7, which no item has. Above
    // the rows, over the header, there is no target at all.
    QTest::newRow("last row after the last tile") << "after last" << 6u;
    QTest::newRow("below every row") << "bottom" << 6u;
}

void tst_WebcamsiPadBookmarksViewController::dropTargetIsTheSlotUnderTheFinger()
{
    QFETCH(QString, where);
    QFETCH(unsigned, target);
    seedBookmarks(7);
    BookmarksTab tab;
    QVERIFY(tab.show());
    WebcamsGridView *grid = tab.grid();
    // QRect::right() is the last column inside the rectangle, so right() + 1 is where the next
    // slot begins. The slots adjoin, and no point between two tiles lies outside both.
    QCOMPARE(grid->rectForItemAtIndex(1).left(), grid->rectForItemAtIndex(0).right() + 1);
    // The points taken from slots are moved into the visible grid by this offset; the header's
    // point is already given there, 5 below the top edge.
    const QPoint offset = grid->contentOffset().toPoint();
    QPoint point;
    if (where == QLatin1String("tile 4"))
        point = tab.tile(4);
    else if (where == QLatin1String("gutter 0"))
        point = QPoint(grid->rectForItemAtIndex(0).right() - 2, grid->rectForItemAtIndex(0).center().y()) - offset;
    else if (where == QLatin1String("below 1"))
        point = QPoint(grid->rectForItemAtIndex(1).center().x(), grid->rectForItemAtIndex(1).bottom() - 2) - offset;
    else if (where == QLatin1String("header"))
        point = QPoint(grid->width() / 2, 5);
    else if (where == QLatin1String("after last"))
        point = QPoint(grid->rectForItemAtIndex(6).right() + 40, grid->rectForItemAtIndex(6).center().y()) - offset;
    else
        point = QPoint(20, grid->rectForItemAtIndex(6).bottom() + 30) - offset;
    // The question can be put without a drag under way, so no press is needed here.
    QCOMPARE(tab.screen.dropIndexAt(point), target);
}

void tst_WebcamsiPadBookmarksViewController::dropOverTheHeaderKeepsTheOrder()
{
    seedBookmarks(7);
    BookmarksTab tab;
    QVERIFY(tab.show());
    tab.press(tab.tile(2), WebcamsiPadBookmarksViewController::kLongPressDuration);
    tab.moveTo(tab.tile(4));
    // Up over the header: the gap stays at 4 rather than jumping to the last slot.
    const QPoint header(tab.grid()->width() / 2, 5);
    // No slot lies under this point, and the gap keeps its last place. The release at the same
    // point then drops the tile there: "3" goes from index 2 to index 4.
    tab.moveTo(header);
    QCOMPARE(tab.screen.dataStorage()->emptyCellIndex(), 4u);
    tab.release(header);
    tab.settle();
    QCOMPARE(tab.shown(), (QStringList{"1", "2", "4", "5", "3", "6", "7"}));
    QCOMPARE(stored().bookmarks, (QStringList{"1", "2", "4", "5", "3", "6", "7"}));
}

void tst_WebcamsiPadBookmarksViewController::refusedReorderReloadsTheGrid_data()
{
    QTest::addColumn<bool>("blocked");
    // A text filter that every bookmark matches arrives under the drag: no reorder under a filter.
    QTest::newRow("text filter") << false;
    // The model holds its bookmarks still (an import under way) and drops the move silently.
    QTest::newRow("editing blocked") << true;
}

void tst_WebcamsiPadBookmarksViewController::refusedReorderReloadsTheGrid()
{
    QFETCH(bool, blocked);
    seedBookmarks(6);
    BookmarksTab tab;
    QVERIFY(tab.show());
    tab.press(tab.tile(0), WebcamsiPadBookmarksViewController::kLongPressDuration);
    tab.moveTo(tab.tile(4));
    // Set only now, with the tile already in the air: under a search text a drag would not start
    // at all, as pressesThatStartNoDrag() shows. The refusal therefore meets the drop and not the
    // press.
    if (blocked)
        model().setBlockEditing(true);
    else
        model().setBookmarkSearchString(QStringLiteral("Webcam"));
    tab.release(tab.tile(4));
    tab.settle();
    QVERIFY(!tab.screen.draggingCell());
    // Three views of the order have to agree again after the refusal: the data source, the cells
    // and the files.
    QCOMPARE(tab.modelOrder(), ids(1, 6));
    QCOMPARE(tab.shown(), ids(1, 6));
    QCOMPARE(stored().bookmarks, ids(1, 6));
}

void tst_WebcamsiPadBookmarksViewController::cancelledDragRestoresTheGap()
{
    seedBookmarks(6);
    BookmarksTab tab;
    QVERIFY(tab.show());
    tab.press(tab.tile(1), WebcamsiPadBookmarksViewController::kLongPressDuration);
    tab.moveTo(tab.tile(5));
    QCOMPARE(tab.screen.dataStorage()->emptyCellIndex(), 5u);
    // Disabling the recognizer cancels the gesture in progress, and the gap goes back from 5 to
    // index 1, where the tile was lifted.
    tab.screen.longPressRecognizer()->setEnabled(false);
    QCOMPARE(tab.screen.dataStorage()->emptyCellIndex(), 1u);
    tab.screen.longPressRecognizer()->setEnabled(true);
    // The finger comes up only after the cancellation, with the recognizer enabled again; that
    // release must not be taken for a drop.
    tab.release(tab.tile(5));
    tab.settle();
    QVERIFY(!tab.screen.draggingCell());
    QCOMPARE(tab.shown(), ids(1, 6));
    QCOMPARE(tab.modelOrder(), ids(1, 6));
}

void tst_WebcamsiPadBookmarksViewController::pressesThatStartNoDrag_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPoint>("within");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("drags");
    const double longPress = WebcamsiPadBookmarksViewController::kLongPressDuration;
    const double shortPress = WebcamsiPadBookmarksViewController::kShortPressDuration;
    const int all = BookmarkCollectionAll;
    QTest::newRow("long press") << all << QString() << QPoint(100, 100) << false << longPress << true;
    // Half a second is too short for the long press that is needed outside edit mode.
    QTest::newRow("short press outside edit mode") << all << QString() << QPoint(100, 100) << false << 0.5 << false;
    QTest::newRow("short press in edit mode") << all << QString() << QPoint(100, 100) << true << shortPress << true;
    QTest::newRow("with a search text") << all << QStringLiteral("Webcam") << QPoint(100, 100) << false << longPress
                                        << false;
    QTest::newRow("video filter") << int(BookmarkCollectionVideo) << QString() << QPoint(100, 100) << false
                                  << longPress << false;
    // The rows close in on the edge of the area that lifts a tile: x = 8 starts nothing and x = 10
    // does, y = 4 starts nothing and y = 6 does. At the bottom, y = 197 of 200 is outside as well.
    QTest::newRow("left margin") << all << QString() << QPoint(8, 100) << false << longPress << false;
    QTest::newRow("top margin") << all << QString() << QPoint(100, 4) << false << longPress << false;
    QTest::newRow("just inside the corner") << all << QString() << QPoint(10, 6) << false << longPress << true;
    QTest::newRow("bottom margin") << all << QString() << QPoint(100, 197) << false << longPress << false;
}

void tst_WebcamsiPadBookmarksViewController::pressesThatStartNoDrag()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QPoint, within);
    QFETCH(bool, editing);
    QFETCH(double, seconds);
    QFETCH(bool, drags);
    // All four have a live address, so the video filter shows the same tiles as no filter, and it
    // is the filter itself that prevents the drag.
    seedBookmarks(4, {1, 2, 3, 4});
    model().setBookmarksCollectionType(type);
    model().orderBookmarks();
    BookmarksTab tab;
    QVERIFY(tab.show());
    if (!text.isEmpty()) {
        tab.screen.searchBar()->setText(text);
        tab.screen.textDidChange(tab.screen.searchBar(), text);
    }
    if (editing)
        tab.screen.invokeEditing();
    tab.settle();
    tab.press(tab.tile(1, within), seconds);
    QCOMPARE(bool(tab.screen.draggingCell()), drags);
    // Lifting a tile switches edit mode on, so the grid is editing if it was before or if the
    // press lifted one.
    QCOMPARE(tab.grid()->isEditing(), editing || drags);
    tab.release(tab.tile(1, within));
    tab.settle();
    // Holds for the rows that do lift a tile too: a tile released where it was picked up keeps its
    // place.
    QCOMPARE(tab.modelOrder(), ids(1, 4));
}

void tst_WebcamsiPadBookmarksViewController::copyAtTheBottomEdgeScrollsTheGrid()
{
    seedBookmarks(30);
    BookmarksTab tab;
    QVERIFY(tab.show());
    WebcamsGridView *grid = tab.grid();
    const qreal start = grid->contentOffset().y();
    tab.press(tab.tile(1), WebcamsiPadBookmarksViewController::kLongPressDuration);
    // The finger stops 30 above the lower edge, so a copy 200 high and centred on it reaches 70
    // past that edge. The move itself makes the first scroll step.
    tab.moveTo(QPoint(grid->width() / 2, grid->height() - 30));
    const qreal first = grid->contentOffset().y();
    QVERIFY2(first > start, qPrintable(QStringLiteral("%1 -> %2").arg(start).arg(first)));
    // It repeats every 0.3 s without a move until the content ends.
    Clock::advance(WebcamsiPadBookmarksViewController::kEdgeScrollInterval + 0.01);
    QVERIFY(grid->contentOffset().y() > first);
    // Forty further intervals of 0.31 s, 12.4 s on the fixed clock, leave ample time to reach the
    // end of the content.
    for (int step = 0; step < 40; ++step)
        Clock::advance(WebcamsiPadBookmarksViewController::kEdgeScrollInterval + 0.01);
    QCOMPARE(grid->contentOffset().y(), grid->maximumContentOffset().y());
    // The repeat has to stop by itself at the end. A call still pending would mean that it goes on
    // with nothing left to scroll.
    QCOMPARE(DelayedCall::pendingCount(&tab.screen, QStringLiteral("scrollGrid")), 0);
    tab.release(QPoint(grid->width() / 2, grid->height() - 30));
    tab.settle();
    QVERIFY(!tab.screen.draggingCell());
}

void tst_WebcamsiPadBookmarksViewController::theTabletsBookmarksTab()
{
    seedBookmarks(2);
    Window window;
    LocationsAppDelegate delegate;
    // Builds the program's own interface instead of a BookmarksTab, so the checks cover how the
    // real parts are connected to each other.
    MainInterface::load(delegate, window);
    auto *tabs = qobject_cast<TabBarController *>(delegate.tabBarController());
    QVERIFY(tabs);
    auto *screen = qobject_cast<WebcamsiPadBookmarksViewController *>(delegate.bookmarksiPadController());
    QVERIFY(screen);
    auto *stack = qobject_cast<NavigationController *>(tabs->viewControllers().at(MainTabIndexBookmarks));
    // QCOMPARE wants both sides to have the same type, hence the cast to the base class.
    QCOMPARE(stack->viewControllers().first(), static_cast<ViewController *>(screen));
    // The program's collection picker stands in the popover and answers to this grid.
    screen->view();
    screen->collectionsButton()->trigger();
    QVERIFY(screen->isPopOverCollectionsVisible());
    auto *popoverStack = qobject_cast<NavigationController *>(screen->popOverCollections()->contentViewController());
    QVERIFY(popoverStack);
    // The type of the screen shows that the program's openers are in place, and its delegate that
    // it can report back.
    auto *picker = qobject_cast<CollectionsViewController *>(popoverStack->topViewController());
    QVERIFY(picker);
    QVERIFY(picker->delegate());
    screen->collectionsButton()->trigger();
    QVERIFY(!screen->isPopOverCollectionsVisible());
    // The add button presents the editor of a new webcam in the general stack; a webcam it stores
    // is announced to this grid.
    screen->addButton()->trigger();
    QCOMPARE(screen->presentedViewController(), delegate.generalNavigationController());
    auto *editor = qobject_cast<AddManualViewController *>(delegate.generalNavigationController()->topViewController());
    QVERIFY(editor);
    QVERIFY(editor->delegate());
    // Stands in for a camera being stored in the editor; the flag on the delegate shows that the
    // announcement got through.
    editor->delegate()->addManualCamDone();
    QVERIFY(delegate.isBookmarkAdded());
    screen->dismissViewController(false);
}

// An imported id stays without title and place while the directory does not describe it.
void tst_WebcamsiPadBookmarksViewController::anIdTheDirectoryDoesNotKnowShowsItself()
{
    seedBookmarks(1);
    // The entry has an id and nothing else, so the imported bookmark has neither a title nor a
    // place to show.
    const BookmarkImport import = BookmarkImport::read(QByteArrayLiteral(R"({"webcams":[{"id":"1999999999"}]})"));
    QCOMPARE(import.apply(), BookmarkImport::Outcome::Imported);
    // The import's saves are finished before the tab is built.
    QVERIFY(model().waitForSaves());
    BookmarksTab tab;
    QVERIFY(tab.show());
    const auto drawingAt = [&tab](int index) {
        auto *tile = qobject_cast<WebcamiPadCell *>(tab.grid()->cellForItemAtIndex(index));
        // Without a cell the lambda gives an empty drawing, so the comparisons below fail with a
        // message instead of following a null pointer.
        return tile ? tile->webcamCellView()->drawing() : WebcamiPadCellView::Drawing{};
    };
    const WebcamiPadCellView::Drawing unknown = drawingAt(1);
    QCOMPARE(unknown.title, QStringLiteral("1999999999"));
    QCOMPARE(unknown.city, QStringLiteral("Not in the directory"));
    // The right text alone is not enough: an empty rectangle would leave it undrawn.
    QVERIFY(!unknown.titleRect.isEmpty());
    QVERIFY(!unknown.cityRect.isEmpty());
    // The seeded bookmark next to it keeps its own title and place, so the substitute texts apply
    // to the unknown id alone.
    const WebcamiPadCellView::Drawing known = drawingAt(0);
    QCOMPARE(known.title, QStringLiteral("Webcam 1"));
    QCOMPARE(known.city, QStringLiteral("Norway, Town 1"));
}

void tst_WebcamsiPadBookmarksViewController::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/tabletgrids");
    QVERIFY(QDir().mkpath(dir));
    seedBookmarks(14, {2, 5, 9});
    // The thumbnails are written before the tab exists, and before each picture the tiles are
    // checked for showing them.
    QVERIFY(writeBookmarkThumbnails());
    for (const bool landscape : {false, true}) {
        const QString suffix = landscape ? QStringLiteral("-landscape.png") : QStringLiteral("-portrait.png");
        BookmarksTab tab;
        const auto save = [&](const QString &name) {
            return screenpicture::save(&tab.window, dir + QLatin1Char('/') + name + suffix,
                                       [&tab] { return gridtab::tileThumbnailsShown(tab.grid()); });
        };
        QVERIFY(tab.show());
        // Turned once the tab is on show. The wait that follows compares width with height, as the
        // window may take its new shape on a later turn of the event loop.
        Device::currentDevice().setOrientation(landscape ? InterfaceOrientation::LandscapeLeft
                                                         : InterfaceOrientation::Portrait);
        QTRY_COMPARE_WITH_TIMEOUT(tab.window.width() > tab.window.height(), landscape, kTimeout);
        tab.settle();
        // Pulled to the top, where the search bar shows.
        tab.grid()->setContentOffset(QPointF(0, 0));
        QVERIFY(save(QStringLiteral("bookmarks")));
        tab.screen.invokeEditing();
        tab.settle();
        tab.grid()->selectItemAtIndex(1);
        tab.grid()->selectItemAtIndex(3);
        tab.screen.updateEditButtonState();
        QVERIFY(save(QStringLiteral("bookmarks-editing")));
        tab.screen.selectNone();
        // Edit mode is already on, so the short press is enough to lift the tile.
        tab.press(tab.tile(1), WebcamsiPadBookmarksViewController::kShortPressDuration);
        tab.moveTo(tab.tile(4));
        // The second move stays within tile 4 but off its middle, so the picture shows the copy
        // shifted against the gap beneath it.
        tab.moveTo(tab.tile(4) + QPoint(30, 20));
        QVERIFY(save(QStringLiteral("bookmarks-dragging")));
        // This drop is a real one. The bookmarks are seeded once for both rounds, so the landscape
        // pictures start from the order 1, 3, 4, 5, 2, 6 and so on.
        tab.release(tab.tile(4));
        tab.settle();
    }
}

// Supplies main() with the application object that widgets need. The class is declared in this
// source and not in a header, so the generated meta-object code has to be included below for its
// slots to be found.
QTEST_MAIN(tst_WebcamsiPadBookmarksViewController)
#include "tst_WebcamsiPadBookmarksViewController.moc"
