/*
 * Runs the bookmarks list, the collection picker, the collection assigner and the webcam details
 * together in a real window, and checks that they open, change the shared model and close as one
 * program. The shared locations list is the state behind them: init loads it from fixture files
 * copied to the documents directory, and cleanup resets it. Tests build a BookmarksTab, usually
 * show it, act by clicks, keys or direct calls, then wait for screens to appear or go. Several
 * tests call startModel again, which drops the model and reads the files back, to prove that a
 * change was saved and not just held in memory.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "CamLists/WebcamsBookmarksDataSource.h"
#include "CamLists/WebcamsBookmarksViewController.h"
#include "CamLists/WebcamsTableView.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "Details/CollectionTableViewCell.h"
#include "Details/CollectionsAssignViewController.h"
#include "Details/CollectionsViewController.h"
#include "Details/DetailViewController.h"
#include "Details/WebcamScreens.h"
#include "Foundation/Bundle.h"
#include "Foundation/Paths.h"
#include "Interface/EGOGradientView.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButton.h"
#include "App/LocationsAppDelegate.h"
#include "App/MainTabBarController.h"
#include "App/ProgramScreens.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Window.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// Both webcams are bookmarks in the fixtures. Collection 0, "Alps", shows only kZermatt;
// collection 1, "Home", shows kGarden and then kZermatt. The tests rely on these indexes, titles
// and this order, so a change to the plists must be matched here.
const QString kZermatt = QStringLiteral("1234567890");
const QString kGarden = QStringLiteral("0F6A7E0C-3D1B-4E25-9C0B-7A1E5B2C9D44");

LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

// QFile::copy refuses to overwrite, so an earlier copy is removed first. It also carries over the
// source's permissions, and a read-only fixture would give a file the model cannot save to, hence
// the explicit owner write right at the end.
void copyFixture(const QString &name)
{
    QDir().mkpath(Paths::documentsDirectory());
    const QString target = QDir(Paths::documentsDirectory()).filePath(name);
    QFile::remove(target);
    QVERIFY(QFile::copy(TestFolders::fixtures() + QStringLiteral("/keyed-archive/") + name, target));
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

// Stands in for a program start: memory is cleared, then the state is rebuilt from what is on
// disk. The filter can point at a custom collection, so the collections are loaded before it is
// restored, and ordering comes last because it works on all of that.
void startModel()
{
    model().resetForTesting();
    model().loadBookmarks();
    model().loadCustomCollections();
    model().restoreBookmarkFilter();
    model().orderBookmarks();
}

// Reads through the data source and not the model, so the result has the filter applied and keeps
// the order of the list.
QStringList shownIDs(WebcamsBookmarksDataSource *dataSource)
{
    QStringList ids;
    for (int i = 0; i < dataSource->count(); ++i)
        ids.append(dataSource->getWebcam(i)->webcamtravelid());
    return ids;
}

// The bookmarks tab as the program shows it on a phone, with the program's screens behind its
// buttons and the two stacks the collection screens are shown in.
struct BookmarksTab {
    // The body runs once the members exist. Their declaration order matters: the two stacks need
    // the window as parent and navigation needs screen, and destruction runs backwards, so
    // navigation and screen are gone before the window deletes the stacks.
    BookmarksTab()
    {
        ProgramScreens::install();
        delegate.setCurrentViewIndex(MainTabIndexBookmarks);
        delegate.setBookmarksController(&screen);
        delegate.setGeneralNavigationController(general);
        delegate.setCollectionsNavigationController(collections);
        delegate.setWindow(&window);
        screen.setOpeners(ProgramScreens::sharedInstance());
        window.setRootViewController(&navigation);
    }
    // The maker is shared by the whole process, so it is cleared before the members it may lead to
    // are destroyed. Two tabs must not overlap: the first one's end would take the maker away from
    // the second.
    ~BookmarksTab() { WebcamScreens::setMaker({}); }
    bool show()
    {
        // An exposed window does not yet mean that the screen has finished appearing, so both are
        // awaited. False means that one of the waits timed out.
        window.show();
        return QTest::qWaitForWindowExposed(&window) && QTest::qWaitFor([this] { return screen.isAppeared(); });
    }

    Window window;
    LocationsAppDelegate delegate;
    WebcamsBookmarksViewController screen;
    NavigationController navigation{&screen};
    // Owned by the window, as the program's are.
    NavigationController *general = new NavigationController(nullptr, &window);
    NavigationController *collections = new NavigationController(nullptr, &window);
};

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each one and around each
// row of a _data slot, so no test sees the files or model state of another.
class tst_ProgramScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }
    void init();
    void cleanup();

    void chosenCollectionFiltersTheBookmarksAfterARestart();
    void deletingTheShownCollectionShowsAllBookmarks();
    void aFilterLeftEmptySaysSoAndKeepsItsPicker();
    void backKeysCloseTheFilterPicker_data();
    void backKeysCloseTheFilterPicker();
    void assignActionPresentsTheAssignerAndFreesIt();
    void webcamScreensMakeTheAssigner_data();
    void webcamScreensMakeTheAssigner();
    void viewerPresentationFreesTheAssigner();
    void detailsCollectionsRowPushesTheAssigner();

private:
    std::unique_ptr<TestPaths> m_paths;
};

void tst_ProgramScreens::init()
{
    // Must come first: copyFixture asks Paths for the documents directory, and the model then
    // loads from there.
    m_paths = std::make_unique<TestPaths>();
    Animator::setDurationsZero(true);
    copyFixture(QStringLiteral("bookmarks.plist"));
    copyFixture(QStringLiteral("collections.plist"));
    startModel();
}

void tst_ProgramScreens::cleanup()
{
    // The model is reset while the test paths still exist; they are dropped last.
    model().resetForTesting();
    Animator::setDurationsZero(false);
    Device::currentDevice().reset();
    m_paths.reset();
}

// Picks "Home" in the picker, then rebuilds model and screen to see that the choice was stored.
void tst_ProgramScreens::chosenCollectionFiltersTheBookmarksAfterARestart()
{
    {
        // The inner scope destroys this tab before the model is reloaded and the second tab is
        // made.
        BookmarksTab tab;
        QVERIFY(tab.show());
        QCOMPARE(tab.screen.dataStorage()->count(), 3);
        QVERIFY(tab.screen.collectionButton());
        tab.screen.collectionButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(tab.screen.presentedViewController(), tab.collections, kTimeout);
        auto *picker = qobject_cast<CollectionsViewController *>(tab.collections->topViewController());
        QVERIFY(picker);
        QTRY_VERIFY_WITH_TIMEOUT(picker->isAppeared(), kTimeout);
        // Setting the index from code is followed by the handler call that a user's tap would lead
        // to.
        picker->sectionSegment()->setSelectedSegmentIndex(1);
        picker->toggleSegment();
        // IndexPath takes the row first, then the section: (1, 0) is the second collection,
        // "Home".
        TableViewCell *home = picker->tableView()->cellForRowAtIndexPath(IndexPath(1, 0));
        QVERIFY(home);
        QTest::mouseClick(home, Qt::LeftButton, {}, home->rect().center());

        // The list shows the collection's members in its order, under its name; the picker closed.
        QCOMPARE(shownIDs(tab.screen.dataStorage()), QStringList({kGarden, kZermatt}));
        QCOMPARE(tab.screen.tableView()->numberOfRowsInSection(0), 2);
        QCOMPARE(tab.screen.collectionButton()->text(), QStringLiteral("Home"));
        QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.presentedViewController(), kTimeout);

        // The same picker comes again, on the segment last shown.
        tab.screen.collectionButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(picker->isAppeared(), kTimeout);
        // The picker stays on its stack after closing, so the same object is expected back. The
        // assigners in the tests below are freed instead.
        QCOMPARE(tab.collections->topViewController(), picker);
        QCOMPARE(picker->currentSegment(), 1);
        picker->actionDone();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.presentedViewController(), kTimeout);
    }
    startModel();
    BookmarksTab again;
    QVERIFY(again.show());
    QCOMPARE(shownIDs(again.screen.dataStorage()), QStringList({kGarden, kZermatt}));
}

// Deleting the one bookmark a filter shows keeps the list, its search bar and the title that picks
// the filter, with a line that says why the list is empty; the other bookmarks stay.
void tst_ProgramScreens::aFilterLeftEmptySaysSoAndKeepsItsPicker()
{
    model().setBookmarksCollectionType(BookmarkCollectionManual);
    model().orderBookmarks();
    BookmarksTab tab;
    QVERIFY(tab.show());
    QVERIFY(shownIDs(tab.screen.dataStorage()).contains(kGarden));
    const qsizetype shown = shownIDs(tab.screen.dataStorage()).size();
    const qsizetype all = model().bookmarkLocations().size();
    // The filter must hide at least one bookmark. Otherwise the deletion would empty the whole
    // list, which is a different case from an empty filter.
    QVERIFY(shown < all);
    const QString filterTitle = tab.screen.collectionButton()->text();
    QTest::mouseClick(tab.screen.editButton()->barWidget(), Qt::LeftButton);
    QVERIFY(tab.screen.tableView()->isEditing());
    // While editing, a click marks a row and removes nothing, so the indexes stay valid until the
    // delete button is pressed.
    for (int index = 0; index < shown; ++index) {
        TableViewCell *row = tab.screen.tableView()->cellForRowAtIndexPath(IndexPath(index, 0));
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    }
    QTest::mouseClick(tab.screen.deleteSelectedButton()->barWidget(), Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.tableView()->isEditing(), kTimeout);
    QCOMPARE(tab.screen.dataStorage()->count(), 0);
    QCOMPARE(model().bookmarkLocations().size(), all - shown);
    QVERIFY(tab.screen.tableView()->isVisible());
    // The blank view must stay hidden, because bookmarks remain outside the filter; the filter's
    // own text explains the empty list.
    QVERIFY(!tab.screen.blankView()->isVisible());
    QVERIFY(tab.screen.filteredEmptyText() && tab.screen.filteredEmptyText()->isVisible());
    QCOMPARE(tab.screen.filteredEmptyText()->text(), Bundle::localizedString("BookmarksFilterEmpty"_tk));
    QVERIFY(tab.screen.collectionButton());
    QCOMPARE(tab.screen.navigationItem()->titleView(), tab.screen.collectionButton());
    QCOMPARE(tab.screen.collectionButton()->text(), filterTitle);
    QTest::mouseClick(tab.screen.collectionButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(tab.screen.presentedViewController(), tab.collections, kTimeout);
    auto *picker = qobject_cast<CollectionsViewController *>(tab.collections->topViewController());
    QVERIFY(picker);
    QTRY_VERIFY_WITH_TIMEOUT(picker->isAppeared(), kTimeout);
    picker->actionDone();
    QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.presentedViewController(), kTimeout);
}

void tst_ProgramScreens::backKeysCloseTheFilterPicker_data()
{
    // The column name must match the QFETCH in the test, which runs once per row.
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape);
    QTest::newRow("Alt+Left") << QKeySequence(Qt::ALT | Qt::Key_Left);
}

// The list presents the picker itself: the keys reach it there, step back from Manage to the
// picker, and close the picker as its Done does, leaving the filter as it was.
void tst_ProgramScreens::backKeysCloseTheFilterPicker()
{
    QFETCH(QKeySequence, keys);
    // Splits the first combination of the sequence: Alt+Left becomes Key_Left with the Alt
    // modifier, Esc a key with no modifier.
    const auto press = [&](QWidget *target) { QTest::keyClick(target, keys[0].key(), keys[0].keyboardModifiers()); };
    BookmarksTab tab;
    QVERIFY(tab.show());
    QTest::mouseClick(tab.screen.collectionButton(), Qt::LeftButton);
    auto *picker = qobject_cast<CollectionsViewController *>(tab.collections->topViewController());
    QVERIFY(picker);
    QTRY_VERIFY_WITH_TIMEOUT(picker->isAppeared(), kTimeout);
    picker->sectionSegment()->setSelectedSegmentIndex(1);
    picker->toggleSegment();
    TableViewCell *manage = picker->tableView()->cellForRowAtIndexPath(IndexPath(0, 1));
    QVERIFY(manage);
    QTest::mouseClick(manage, Qt::LeftButton, {}, manage->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<CollectionsAssignViewController *>(tab.collections->topViewController()),
                             kTimeout);
    // The key goes to the window, not to the screen on top, so its way to that screen is tested
    // too. This first press only leaves Manage; the stack must still be presented.
    press(&tab.window);
    QTRY_VERIFY_WITH_TIMEOUT(picker->isAppeared(), kTimeout);
    QCOMPARE(tab.screen.presentedViewController(), tab.collections);

    press(&tab.window);
    QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.presentedViewController(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(tab.screen.isAppeared(), kTimeout);
    // Three bookmarks again: switching the segment without choosing a collection leaves the filter
    // alone.
    QCOMPARE(tab.screen.dataStorage()->count(), 3);
}

void tst_ProgramScreens::deletingTheShownCollectionShowsAllBookmarks()
{
    // Starts with "Alps", collection 0, as the filter, so the list shows one of the three
    // bookmarks. The filter is set and applied before the screen is built.
    model().setBookmarksCollectionType(BookmarkCollectionCustom);
    model().setBookmarksCustomCollectionID(0);
    model().orderBookmarks();
    BookmarksTab tab;
    QVERIFY(tab.show());
    QCOMPARE(shownIDs(tab.screen.dataStorage()), QStringList({kZermatt}));
    QCOMPARE(tab.screen.collectionButton()->text(), QStringLiteral("Alps"));

    tab.screen.collectionButton()->click();
    auto *picker = qobject_cast<CollectionsViewController *>(tab.collections->topViewController());
    QVERIFY(picker);
    QTRY_VERIFY_WITH_TIMEOUT(picker->isAppeared(), kTimeout);
    // No segment is switched here: with a custom filter active, the picker already has Manage in
    // row 0 of section 1.
    TableViewCell *manage = picker->tableView()->cellForRowAtIndexPath(IndexPath(0, 1));
    QVERIFY(manage);
    QTest::mouseClick(manage, Qt::LeftButton, {}, manage->rect().center());
    auto *manager = qobject_cast<CollectionsAssignViewController *>(tab.collections->topViewController());
    QVERIFY(manager);
    QTRY_VERIFY_WITH_TIMEOUT(manager->isAppeared(), kTimeout);
    manager->editAction();
    // Calls the table's delete handler directly for row 0, the very collection the list is
    // filtered by.
    manager->commitEditingStyle(manager->tableView(), TableViewCell::EditingStyleDelete, IndexPath(0, 0));
    tab.collections->popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(picker->isAppeared(), kTimeout);
    picker->actionDone();
    QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.presentedViewController(), kTimeout);

    // With its collection gone the filter falls back to all three bookmarks. The reload then shows
    // that both the fallback and the deletion were saved, leaving one collection of two.
    QCOMPARE(tab.screen.dataStorage()->count(), 3);
    QCOMPARE(tab.screen.collectionButton()->text(), model().titleForCollectionType(BookmarkCollectionAll, {}, -1));
    startModel();
    QCOMPARE(model().bookmarksCollectionType(), int(BookmarkCollectionAll));
    QCOMPARE(model().bookmarksCustomCollections().size(), 1);
}

void tst_ProgramScreens::assignActionPresentsTheAssignerAndFreesIt()
{
    BookmarksTab tab;
    QVERIFY(tab.show());
    tab.screen.invokeEditing();
    const QStringList shown = shownIDs(tab.screen.dataStorage());
    // Rows are looked up by ID, so the test does not depend on how the list is sorted.
    for (const QString &id : {kZermatt, kGarden}) {
        QVERIFY(shown.contains(id));
        tab.screen.tableView()->selectRowAtIndexPath(IndexPath(int(shown.indexOf(id)), 0), false,
                                                     TableView::ScrollPositionNone);
    }
    // The rows were selected from code, so the buttons are brought up to date by hand before the
    // action is triggered.
    tab.screen.updateEditButtonState();
    tab.screen.assignCollection()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(tab.screen.presentedViewController(), tab.general, kTimeout);
    // QPointer turns null when the object is destroyed, which is how the last check sees that
    // closing freed the assigner.
    QPointer<CollectionsAssignViewController> assigner =
        qobject_cast<CollectionsAssignViewController *>(tab.general->topViewController());
    QVERIFY(assigner);
    QCOMPARE(assigner->webcamTravelIDs(), QStringList({kZermatt, kGarden}));
    QVERIFY(assigner->modalMode());
    QTRY_VERIFY_WITH_TIMEOUT(assigner->isAppeared(), kTimeout);
    QVERIFY(assigner->doneItem());
    assigner->doneItem()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.presentedViewController(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!assigner, kTimeout);
}

void tst_ProgramScreens::webcamScreensMakeTheAssigner_data()
{
    // The enum travels as an int, a type QFETCH handles without registration. Only the presented
    // place is expected to be modal.
    QTest::addColumn<int>("place");
    QTest::addColumn<bool>("modal");
    QTest::newRow("pushed by the details") << int(WebcamScreens::Place::Pushed) << false;
    QTest::newRow("presented by the viewer") << int(WebcamScreens::Place::Presented) << true;
    QTest::newRow("in a viewer popover") << int(WebcamScreens::Place::Popover) << false;
}

void tst_ProgramScreens::webcamScreensMakeTheAssigner()
{
    QFETCH(int, place);
    QFETCH(bool, modal);

    // Never shown; its constructor installs the program's screens, which make() needs.
    BookmarksTab tab;
    const auto webcam = model().getElementForWebcamsTravelID(kGarden);
    QVERIFY(webcam);
    // The caller owns the controller that make() returns, here through the unique_ptr.
    std::unique_ptr<ViewController> screen(
        WebcamScreens::make(WebcamScreens::Kind::Collections, webcam, WebcamScreens::Place(place)));
    auto *assigner = qobject_cast<CollectionsAssignViewController *>(screen.get());
    QVERIFY(assigner);
    QCOMPARE(assigner->webcamTravelID(), kGarden);
    QCOMPARE(int(assigner->mode()), int(CollectionsAssignViewController::Mode::AssignOne));
    QCOMPARE(assigner->modalMode(), modal);
    // Never without a webcam.
    QVERIFY(!WebcamScreens::make(WebcamScreens::Kind::Collections, nullptr, WebcamScreens::Place(place)));
}

void tst_ProgramScreens::viewerPresentationFreesTheAssigner()
{
    BookmarksTab tab;
    QVERIFY(tab.show());
    const auto webcam = model().getElementForWebcamsTravelID(kZermatt);
    QVERIFY(WebcamScreens::presentInGeneralNavigation(&tab.screen, WebcamScreens::Kind::Collections, webcam, true));
    QPointer<CollectionsAssignViewController> assigner =
        qobject_cast<CollectionsAssignViewController *>(tab.general->topViewController());
    QVERIFY(assigner);
    QTRY_VERIFY_WITH_TIMEOUT(assigner->isAppeared(), kTimeout);
    // Taking the webcam out of the first collection is saved at once.
    TableViewCell *alps = assigner->tableView()->cellForRowAtIndexPath(IndexPath(0, 0));
    QVERIFY(alps);
    // Aims 30 pixels in from the right edge at half height, so a row 320 wide and 44 high is hit
    // at (290, 22), not at its centre.
    QTest::mouseClick(alps, Qt::LeftButton, {}, QPoint(alps->width() - 30, alps->height() / 2));
    assigner->actionDone();
    QTRY_VERIFY_WITH_TIMEOUT(!tab.screen.presentedViewController(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!assigner, kTimeout);
    QVERIFY(tab.general->viewControllers().isEmpty());
    startModel();
    // Only collection 0 lost the webcam; "Home", collection 1, still has it after the reload.
    QVERIFY(!model().isBookmark(kZermatt, 0));
    QVERIFY(model().isBookmark(kZermatt, 1));
}

void tst_ProgramScreens::detailsCollectionsRowPushesTheAssigner()
{
    BookmarksTab tab;
    QVERIFY(tab.show());
    const auto webcam = model().getElementForWebcamsTravelID(kGarden);
    auto *details = new DetailViewController(&tab.screen);
    details->initController(webcam, tab.screen.dataStorage(), 0);
    tab.navigation.pushViewController(details, false);
    QTRY_VERIFY_WITH_TIMEOUT(details->isAppeared(), kTimeout);
    QVERIFY(details->hasCollectionsSection());
    details->didSelectRowAtIndexPath(details->tableView(), IndexPath(0, 2));
    // The details push onto the stack they are in, not the general one, so the assigner is not
    // modal and goes away by a pop.
    QPointer<CollectionsAssignViewController> assigner =
        qobject_cast<CollectionsAssignViewController *>(tab.navigation.topViewController());
    QVERIFY(assigner);
    QCOMPARE(assigner->webcamTravelID(), kGarden);
    QVERIFY(!assigner->modalMode());
    QTRY_VERIFY_WITH_TIMEOUT(assigner->isAppeared(), kTimeout);
    // Row 1 is "Home", which contains kGarden, so it carries the checkmark.
    QCOMPARE(assigner->cellAtRow(1)->accessoryType(), TableViewCell::AccessoryCheckmark);
    tab.navigation.popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(details->isAppeared(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!assigner, kTimeout);
    tab.navigation.popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!details->isAppeared(), kTimeout);
    // Popping frees the assigner but not the details, which the test created and so deletes
    // itself, while the tab they point to is still alive.
    delete details;
}

// The class is declared in a source file, so its moc output has to be included here, after the
// declaration.
QTEST_MAIN(tst_ProgramScreens)
#include "tst_ProgramScreens.moc"
