/*
 * Drives the screen that lists webcam collections and puts webcams into them, using clicks and
 * keys on real widgets, and checks the outcome in the shared model and in the saved collections
 * file. Around each test, init() loads two fixture collections into the model and shows a window
 * with a navigation stack, and cleanup() takes it all down. A test pushes the screen with show(),
 * acts through tap(), field() and dragRowToTop(), and lets time pass with settle(), because the
 * clock stands still otherwise. modelTitles() reads the result from memory, while
 * storedCollections() waits for saves and reads it from disk.
 */
#include <memory>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "DataModel/CustomCollectionsElement.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "Details/CollectionTableViewCell.h"
#include "Details/CollectionsAssignViewController.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"
#include "App/LocationsAppDelegate.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/Keyboard.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Window.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

using Mode = CollectionsAssignViewController::Mode;
// In the fixtures this id is a member of both Alps and Home, while kGarden is in Home alone. The
// expected checkmarks, counts and member lists below all follow from that.
const QString kZermatt = QStringLiteral("1234567890");
const QString kGarden = QStringLiteral("0F6A7E0C-3D1B-4E25-9C0B-7A1E5B2C9D44");

// The list is shared by the whole process, so its contents outlive a test. That is why init() and
// cleanup() both reset it.
LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

// The QVERIFY inside returns from this helper alone. A failed copy marks the test as failed, but
// init() still goes on to its next line.
void copyFixture(const QString &name)
{
    QDir().mkpath(Paths::documentsDirectory());
    const QString target = QDir(Paths::documentsDirectory()).filePath(name);
    // QFile::copy refuses to overwrite, so a copy that is already there has to go first.
    QFile::remove(target);
    QVERIFY(QFile::copy(TestFolders::fixtures() + QStringLiteral("/keyed-archive/") + name, target));
    // The copy can take over the permissions of a read-only fixture, and the model must be able to
    // write its changes back to this file.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

// What collections.plist holds now: "title: member, member" per collection, in file order.
QStringList storedCollections()
{
    // Saves may still be pending when a test asks. Without this wait the file could show the state
    // from before the last change.
    LocationsList::sharedLocationsList()->waitForSaves();
    const auto bytes = ModelFiles::readFile(ModelFiles::pathInDocuments(ModelFiles::kCollectionsFileName));
    // This function returns a value, so it cannot use QVERIFY. A marker text in the list makes the
    // caller's QCOMPARE fail and print the reason.
    if (!bytes)
        return {QStringLiteral("(no file)")};
    const auto collections = ModelFiles::unarchiveCollections(*bytes);
    if (!collections)
        return {QStringLiteral("(unreadable)")};
    QStringList shown;
    for (const auto &collection : *collections) {
        QStringList ids;
        for (const auto &member : collection->webcamElements())
            ids.append(member->webcamsTravelID());
        // A collection without members gives its title, a colon and a trailing space, as in
        // "Coast: ". The expected values in the tests carry that space too.
        shown.append(collection->title() + QStringLiteral(": ") + ids.join(QStringLiteral(", ")));
    }
    return shown;
}

// Titles as the model holds them now, in row order. It does not wait for saves, so it says nothing
// about what has reached the file.
QStringList modelTitles()
{
    QStringList titles;
    for (const auto &collection : model().bookmarksCustomCollections())
        titles.append(collection->title());
    return titles;
}

} // namespace

// The fixture's objects refer to each other by raw pointer, so the order in which init() builds
// them and cleanup() destroys them matters. Tests reach the screen through m_screen, which show()
// sets.
class tst_CollectionsAssignViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The translations are installed once, before any data function runs, because the data
    // functions and the tests look up their expected texts with Bundle::localizedString().
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }
    void init();
    void cleanup();

    // Qt Test runs a test once for each row its _data function adds, with init() and cleanup()
    // around every row, so the rows do not build on one another.
    void modesShowTheirTitlesAndChecks_data();
    void modesShowTheirTitlesAndChecks();
    void addingCreatesOrRefusesTheTitle_data();
    void addingCreatesOrRefusesTheTitle();
    void titlesAreLimitedToTwentyUnits_data();
    void titlesAreLimitedToTwentyUnits();
    void returnWhileTheKeyboardComesIsIgnored();
    void newRowTakesTheKeysAsItFadesIn();
    void assigningOneWebcamToggles();
    void assigningSeveralFollowsTheSwitchedOnState();
    void listEditsKeepTheFilterOnItsCollection_data();
    void listEditsKeepTheFilterOnItsCollection();
    void renamingStoresEachTextOnItsOwnRow_data();
    void renamingStoresEachTextOnItsOwnRow();
    void renameFromTheAddRowIsSavedOnLeaving();
    void renameAfterAMoveRenamesThatCollection();
    void switchedOnCollectionsFollowMovesAndDeletes();
    void listEditingGivesBackTheCloudBlockItFound();
    void leavingWhileEditingSavesAndLiftsTheCloudBlock();
    void footerFollowsTheState();
    void afterARenameTheButtonsComeBackAndNamesReadFromTheirStart();
    void aShortNameStandsWholeBesideTheDeleteButton();
    void rendersToPng();

private:
    // With both arguments left out the screen opens in Manage mode, one id gives AssignOne and a
    // list of ids gives AssignSeveral. Returns null if the screen does not appear in time, hence
    // the QVERIFY around the calls.
    CollectionsAssignViewController *show(const QString &id = {}, const QStringList &ids = {}, bool modal = false);
    // Lets delayed calls and the keyboard settle.
    void settle(double seconds = 1.0);
    void tap(int row);
    // Drags the row's reorder handle up past the first row, as a finger would.
    void dragRowToTop(int row);
    // Null when the row has no cell. The pointer belongs to the cell, so tests ask again after the
    // rows change.
    TextField *field(int row);
    void leave();

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<ViewController> m_root;
    std::unique_ptr<NavigationController> m_navigation;
    std::unique_ptr<Window> m_window;
    // Owned by the fixture although it is a raw pointer: popping the screen leaves it alive, so
    // tests can still look at it after leave(). Whoever deletes it early must set it to null,
    // because cleanup() deletes it as well.
    CollectionsAssignViewController *m_screen = nullptr;
};

// TestPaths comes first because copyFixture() asks Paths for the documents folder. The fixtures
// must then be in place before the model loads them, and the model must be filled before a screen
// shows it.
void tst_CollectionsAssignViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    // From here time moves only when Clock::advance() is called, which settle() does in small
    // steps. Delays in the screen therefore do not depend on how fast the machine is.
    Clock::setFixedSeconds(1'800'000'000);
    Animator::setDurationsZero(true);
    copyFixture(QStringLiteral("bookmarks.plist"));
    copyFixture(QStringLiteral("collections.plist"));
    // Drops whatever the previous test left in the shared list, so that the loads below start from
    // nothing.
    model().resetForTesting();
    model().loadBookmarks();
    model().loadCustomCollections();
    // The tests address collections by row number, with Alps as 0 and Home as 1. Changed fixtures
    // show up here at once and not as puzzling failures further down.
    QCOMPARE(modelTitles(), QStringList({"Alps", "Home"}));
    m_delegate = std::make_unique<LocationsAppDelegate>();
    m_root = std::make_unique<ViewController>();
    m_navigation = std::make_unique<NavigationController>(m_root.get());
    m_window = std::make_unique<Window>();
    // The window and the navigation controller receive plain pointers, and the unique_ptr members
    // stay the owners.
    m_window->setRootViewController(m_navigation.get());
    m_delegate->setWindow(m_window.get());
    m_window->show();
    // Later checks of focus and visibility need a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The stack lets go of the screen before the screen is deleted, the delegate goes before the
// window it points to, and the model is reset once no controller is left to read it.
void tst_CollectionsAssignViewController::cleanup()
{
    m_window->hide();
    m_navigation->popToRootViewController(false);
    // Gives events still queued by the hide and the pop a chance to run while their receivers
    // exist.
    QTest::qWait(10);
    // Null is fine here: a test may not have opened a screen, or may have deleted it itself.
    delete m_screen;
    m_screen = nullptr;
    m_delegate.reset();
    m_navigation.reset();
    m_window.reset();
    m_root.reset();
    model().resetForTesting();
    Animator::setDurationsZero(false);
    Clock::useSystemTime();
    // Undoes the tablet idiom that one data row sets, which would otherwise carry over into the
    // tests after it.
    Device::currentDevice().reset();
    // Last, mirroring init(): the folders stay in place until everything that might use them is
    // gone.
    m_paths.reset();
}

CollectionsAssignViewController *tst_CollectionsAssignViewController::show(const QString &id, const QStringList &ids,
                                                                          bool modal)
{
    // The member is set before the wait below, so cleanup() deletes the screen even if it never
    // appears and null is returned.
    m_screen = new CollectionsAssignViewController;
    m_screen->setModalMode(modal);
    m_screen->setWebcamTravelID(id);
    m_screen->setWebcamTravelIDs(ids);
    // The ids and the modal flag are set before the push, so the screen already knows its mode
    // when it first appears. No animation is asked for, and the wait is for isAppeared() to turn
    // true.
    m_navigation->pushViewController(m_screen, false);
    if (!QTest::qWaitFor([this] { return m_screen->isAppeared(); }))
        return nullptr;
    return m_screen;
}

void tst_CollectionsAssignViewController::settle(double seconds)
{
    for (double waited = 0; waited < seconds; waited += 0.1) {
        QTest::qWait(5);
        Clock::advance(0.1);
    }
    // The last advance can make a delayed call due, and this wait lets it run before the caller
    // checks anything.
    QTest::qWait(5);
}

// Brings the row into view first, since a row outside it may have no cell to click. A failed check
// here ends this helper and not the test that called it.
void tst_CollectionsAssignViewController::tap(int row)
{
    TableView *table = m_screen->tableView();
    table->scrollToRowAtIndexPath(IndexPath(row, 0), TableView::ScrollPositionNone, false);
    TableViewCell *cell = table->cellForRowAtIndexPath(IndexPath(row, 0));
    QVERIFY2(cell, qPrintable(QStringLiteral("no cell at row %1").arg(row)));
    // The click is aimed at the cell itself, 30 pixels in from its right edge and at half height,
    // so the spot does not depend on how long the title is.
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() - 30, cell->height() / 2));
    QTest::qWait(5);
}

// Works only while the list is being edited, since the reorder handle has to be visible. Both
// callers click Edit and settle first.
void tst_CollectionsAssignViewController::dragRowToTop(int row)
{
    TableView *table = m_screen->tableView();
    TableViewCell *cell = table->cellForRowAtIndexPath(IndexPath(row, 0));
    QVERIFY(cell);
    QWidget *handle = cell->reorderControl();
    QVERIFY(handle && handle->isVisible());
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    // Positions are tracked in the table's coordinates because the table stays put, while the
    // handle may travel with its row during the drag. Each event is mapped back to the handle just
    // before it is sent.
    const QPoint start = handle->mapTo(table, grip);
    QMouseEvent press(QEvent::MouseButtonPress, grip, table->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    // Past the first row: the row stops at the top.
    const int distance = cell->height() * (row + 2);
    // Keeps the last point of the drag after the loop, so the release happens exactly where the
    // final move ended.
    QPoint at = start;
    for (int step = 1; step <= 4; ++step) {
        // For row 1 the distance is three cell heights, so each of the four moves climbs three
        // quarters of a height; for row 2 it is four heights, one per move. Multiplying before
        // dividing makes the fourth step cover the full distance despite integer division.
        at = start - QPoint(0, distance * step / 4);
        // A move has no button that changed, hence NoButton, but the left one is still held. The
        // release below has it the other way round: the left button changed and none is held.
        QMouseEvent move(QEvent::MouseMove, handle->mapFrom(table, at), table->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, handle->mapFrom(table, at), table->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
    QTest::qWait(5);
}

TextField *tst_CollectionsAssignViewController::field(int row)
{
    CollectionTableViewCell *cell = m_screen->cellAtRow(row);
    return cell ? cell->textField() : nullptr;
}

// The pop is what several tests rely on to commit unsaved edits. Waiting until the screen no
// longer counts as appeared makes sure its leaving work has begun before the file is read.
void tst_CollectionsAssignViewController::leave()
{
    m_navigation->popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->isAppeared(), kTimeout);
}

// The checks column holds the expected checkmark per row, Alps first. With several ids a
// collection is checked only if it holds all of them: Alps has just one of the two, so that row
// expects false, true.
void tst_CollectionsAssignViewController::modesShowTheirTitlesAndChecks_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QList<bool>>("checks");
    QTest::addColumn<bool>("modal");
    QTest::addColumn<bool>("pad");

    const QString manage = Bundle::localizedString("Manage"_tk);
    const QString collections = Bundle::localizedString("TitleCollections"_tk);
    QTest::newRow("manage") << QString() << QStringList() << int(Mode::Manage) << manage
                            << QList<bool>{false, false} << false << false;
    QTest::newRow("one webcam in both") << kZermatt << QStringList() << int(Mode::AssignOne) << collections
                                        << QList<bool>{true, true} << true << false;
    QTest::newRow("one webcam in one") << kGarden << QStringList() << int(Mode::AssignOne) << collections
                                       << QList<bool>{false, true} << false << false;
    QTest::newRow("several, all in the second") << QString() << QStringList({kZermatt, kGarden})
                                                << int(Mode::AssignSeveral) << collections
                                                << QList<bool>{false, true} << true << false;
    // Same ids and modal flag as the first assigning row, but on a tablet. Only the Done button is
    // expected to differ.
    QTest::newRow("tablet popover") << kZermatt << QStringList() << int(Mode::AssignOne) << collections
                                    << QList<bool>{true, true} << true << true;
}

void tst_CollectionsAssignViewController::modesShowTheirTitlesAndChecks()
{
    QFETCH(QString, id);
    QFETCH(QStringList, ids);
    QFETCH(int, mode);
    QFETCH(QString, title);
    QFETCH(QList<bool>, checks);
    QFETCH(bool, modal);
    QFETCH(bool, pad);

    // The idiom has to be set before show(), so that the screen is built for a tablet from the
    // start.
    if (pad)
        Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    QVERIFY(show(id, ids, modal));
    QCOMPARE(int(m_screen->mode()), mode);
    QCOMPARE(m_screen->title(), title);
    QCOMPARE(m_screen->tableView()->numberOfRowsInSection(0), 2);
    // Member counts of the fixtures: Alps holds one webcam and Home two, in every mode.
    const QStringList counts{"(1)", "(2)"};
    for (int row = 0; row < checks.size(); ++row) {
        CollectionTableViewCell *cell = m_screen->cellAtRow(row);
        QVERIFY(cell);
        QCOMPARE(cell->textField()->text(), modelTitles().at(row));
        // A title is a text field even when nobody edits it. It stays disabled until a rename, so
        // a tap goes to the row and not into the text.
        QVERIFY(!cell->textField()->isEnabled());
        QCOMPARE(cell->label()->text(), counts.at(row));
        QCOMPARE(cell->accessoryType() == TableViewCell::AccessoryCheckmark, checks.at(row));
        QCOMPARE(cell->selectionStyle() == TableViewCell::SelectionStyleNone, mode == int(Mode::Manage));
    }
    // Only a phone stack presented on its own offers Done.
    QCOMPARE(bool(m_screen->doneItem()), modal && !pad);
    if (m_screen->doneItem())
        QCOMPARE(m_screen->navigationItem()->rightBarButtonItem(), m_screen->doneItem());

    // In the manager a tap changes nothing.
    if (mode == int(Mode::Manage)) {
        // Taken from disk before the tap, so the comparison also catches a change that was saved
        // but is not visible in the row.
        const QStringList before = storedCollections();
        tap(0);
        QCOMPARE(storedCollections(), before);
    }
}

// The stored column is the whole file after the attempt, in the form storedCollections() gives. A
// refused title leaves the two fixture lines, an accepted one adds a third with no members.
void tst_CollectionsAssignViewController::addingCreatesOrRefusesTheTitle_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("stored");

    const QStringList fixture{"Alps: 1234567890", "Home: 0F6A7E0C-3D1B-4E25-9C0B-7A1E5B2C9D44, 1234567890"};
    QTest::newRow("new title at the end") << QStringLiteral("Coast") << fixture + QStringList{"Coast: "};
    QTest::newRow("same title refused") << QStringLiteral("Alps") << fixture;
    // Titles are compared with regard to case, so "alps" may stand next to "Alps".
    QTest::newRow("other letter case is another title") << QStringLiteral("alps") << fixture + QStringList{"alps: "};
    QTest::newRow("empty text creates nothing") << QString() << fixture;
}

void tst_CollectionsAssignViewController::addingCreatesOrRefusesTheTitle()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, stored);

    QVERIFY(show());
    const QStringList before = storedCollections();
    QVERIFY(m_screen->addButton());
    m_screen->addButton()->click();
    QVERIFY(m_screen->addMode());
    // Two collections plus the temporary row for the new title, which sits at index 2. The model
    // has no third collection yet.
    QCOMPARE(m_screen->tableView()->numberOfRowsInSection(0), 3);
    // The footer with the buttons takes no height while a title is being typed.
    QCOMPARE(m_screen->heightForFooterInSection(m_screen->tableView(), 0), 0.0);
    // Return is ignored while the keyboard is still coming up, so the test has to let it settle
    // before it types and confirms.
    settle();
    TextField *typing = field(2);
    QVERIFY(typing);
    QVERIFY(typing->isFirstResponder());
    QVERIFY(typing->text().isEmpty());
    QTest::keyClicks(typing, typed);
    QTest::keyClick(typing, Qt::Key_Return);
    QTest::qWait(5);

    QVERIFY(!m_screen->addMode());
    // The temporary row has either become a collection or gone again: three rows for "Coast", two
    // for a refused or an empty title.
    QCOMPARE(m_screen->tableView()->numberOfRowsInSection(0), stored.size());
    if (stored == before)
        QCOMPARE(storedCollections(), before);
    else
        QCOMPARE(storedCollections(), stored);
    settle();
    // The footer is back once the keyboard went.
    QVERIFY(m_screen->footerView() && m_screen->footerView()->isVisible());
}

// The limit is 20 UTF-16 units. Pasting " and more" onto "Alps" gives 4 + 9 = 13 and fits, while "
// and the whole valley" gives 4 + 21 = 25 and is refused as a whole, not cut. In the last row 16
// digits and three emoji are 19 characters but 16 + 6 = 22 units, so nothing is inserted.
void tst_CollectionsAssignViewController::titlesAreLimitedToTwentyUnits_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("result");

    QTest::newRow("21st key refused") << QString() << QStringLiteral("abcdefghijklmnopqrstu") << QString()
                                      << QStringLiteral("abcdefghijklmnopqrst");
    QTest::newRow("paste that fits") << QStringLiteral("Alps") << QString() << QStringLiteral(" and more")
                                     << QStringLiteral("Alps and more");
    QTest::newRow("paste too long refused whole") << QStringLiteral("Alps") << QString()
                                                  << QStringLiteral(" and the whole valley")
                                                  << QStringLiteral("Alps");
    // Units, not characters: two emoji are four units.
    QTest::newRow("units count") << QStringLiteral("0123456789012345") << QString()
                                 << QStringLiteral("\U0001F3D4\U0001F3D4\U0001F3D4") << QStringLiteral("0123456789012345");
}

void tst_CollectionsAssignViewController::titlesAreLimitedToTwentyUnits()
{
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, result);

    QVERIFY(show());
    m_screen->addAction();
    settle();
    TextField *typing = field(2);
    QVERIFY(typing && typing->isFirstResponder());
    // Sets the starting text directly. Typing then sends one key at a time, while insert() offers
    // the text in one piece, as a paste does.
    typing->setText(start);
    QTest::keyClicks(typing, typed);
    if (!pasted.isEmpty())
        typing->insert(pasted);
    QCOMPARE(typing->text(), result);
}

// Covers the short span in which the new field already has the focus but blockScrollResignAction()
// is still true. Return must neither end the adding nor lose the typed text there.
void tst_CollectionsAssignViewController::returnWhileTheKeyboardComesIsIgnored()
{
    QVERIFY(show());
    m_screen->addAction();
    QTest::qWait(5);
    // Far less than settle() would advance: enough for the field to become first responder, too
    // little for the block to be lifted.
    Clock::advance(0.35);
    QTest::qWait(5);
    TextField *typing = field(2);
    QVERIFY(typing && typing->isFirstResponder());
    QVERIFY(m_screen->blockScrollResignAction());
    QTest::keyClicks(typing, QStringLiteral("Coast"));
    QTest::keyClick(typing, Qt::Key_Return);
    QTest::qWait(5);
    QVERIFY(m_screen->addMode());
    QCOMPARE(typing->text(), QStringLiteral("Coast"));
    QCOMPARE(modelTitles(), QStringList({"Alps", "Home"}));

    // The collection comes when editing ends later.
    settle();
    QVERIFY(!m_screen->blockScrollResignAction());
    // Typing resumes in the same field with "Coast" still in it. The Return that follows comes
    // after the block has gone, so now it creates the collection.
    QVERIFY(typing->becomeFirstResponder());
    settle();
    QTest::keyClick(typing, Qt::Key_Return);
    QVERIFY(!m_screen->addMode());
    QCOMPARE(modelTitles(), QStringList({"Alps", "Home", "Coast"}));
}

void tst_CollectionsAssignViewController::newRowTakesTheKeysAsItFadesIn()
{
    QVERIFY(show());
    // The new row fades in at its real pace, as a person sees it, while the clock runs the
    // screen's own delays.
    Animator::setDurationsZero(false);
    QTest::mouseClick(m_screen->addButton(), Qt::LeftButton);
    QVERIFY(m_screen->addMode());
    TextField *typing = field(2);
    QVERIFY(typing);
    QCOMPARE(typing->placeholderText(), Bundle::localizedString("NewCollectionPlaceholder"_tk));
    QVERIFY(typing->text().isEmpty());
    // The animation runs in real time here while the screen's delays run on the fixed clock, so
    // each poll pushes that clock on by 0.05 s. Both conditions are needed: Qt's keyboard focus
    // decides where keys go, and the first responder state is what the screen itself works with.
    QVERIFY(QTest::qWaitFor([&] {
        Clock::advance(0.05);
        return QApplication::focusWidget() == typing && typing->isFirstResponder();
    }, kTimeout));
    QVERIFY(typing->isVisible());
    settle();

    // Typed as a person types: into whatever has the focus.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Coast"));
    QCOMPARE(typing->text(), QStringLiteral("Coast"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::qWait(5);
    QVERIFY(!m_screen->addMode());
    QCOMPARE(modelTitles(), QStringList({"Alps", "Home", "Coast"}));
}

// Starts with the webcam in Home only. The first tap adds it to Alps, the next removes it from
// Home, and the last adds it to Home again, each saved at once.
void tst_CollectionsAssignViewController::assigningOneWebcamToggles()
{
    QVERIFY(show(kGarden));
    tap(0);
    QVERIFY(m_screen->cellAtRow(0)->accessoryType() == TableViewCell::AccessoryCheckmark);
    QCOMPARE(storedCollections(), QStringList({"Alps: 1234567890, " + kGarden, "Home: " + kGarden + ", 1234567890"}));
    tap(1);
    QVERIFY(m_screen->cellAtRow(1)->accessoryType() == TableViewCell::AccessoryNone);
    QCOMPARE(m_screen->cellAtRow(1)->label()->text(), QStringLiteral("(1)"));
    QCOMPARE(storedCollections(), QStringList({"Alps: 1234567890, " + kGarden, "Home: 1234567890"}));
    // Adding appends, so after being removed and added again the webcam stands behind 1234567890
    // and no longer in front of it.
    tap(1);
    QCOMPARE(storedCollections(), QStringList({"Alps: 1234567890, " + kGarden, "Home: 1234567890, " + kGarden}));
}

// A checkmark and being switched on are two different things: Home is checked from the start
// because it holds both webcams, but it enters activatedCollections() only with a tap. That state,
// not the checkmark, decides whether the next tap adds or removes.
void tst_CollectionsAssignViewController::assigningSeveralFollowsTheSwitchedOnState()
{
    QVERIFY(show(QString(), {kZermatt, kGarden}));
    const QString both = QStringLiteral("Home: ") + kGarden + QStringLiteral(", 1234567890");

    // The collection that holds them all: the first tap switches it on and keeps them.
    tap(1);
    QVERIFY(m_screen->activatedCollections().contains(1));
    QVERIFY(m_screen->cellAtRow(1)->accessoryType() == TableViewCell::AccessoryCheckmark);
    QCOMPARE(storedCollections().at(1), both);
    // The second removes them all.
    tap(1);
    QVERIFY(m_screen->activatedCollections().isEmpty());
    QVERIFY(m_screen->cellAtRow(1)->accessoryType() == TableViewCell::AccessoryNone);
    QCOMPARE(storedCollections().at(1), QStringLiteral("Home: "));

    // A collection holding one of them gets the other, once.
    tap(0);
    QVERIFY(m_screen->cellAtRow(0)->accessoryType() == TableViewCell::AccessoryCheckmark);
    QCOMPARE(storedCollections().at(0), QStringLiteral("Alps: 1234567890, ") + kGarden);
    QCOMPARE(m_screen->cellAtRow(0)->label()->text(), QStringLiteral("(2)"));
}

// For moves, row and to are the old and the new position; a delete ignores to. The filter is
// stored as an index, so it has to be shifted along with the list: filter 2 becomes 1 when row 1
// is deleted, and filter 1 becomes 2 when row 2 moves to the top.
void tst_CollectionsAssignViewController::listEditsKeepTheFilterOnItsCollection_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("filtered");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("index");

    const QStringList three{"Alps", "Home", "Coast"};
    QTest::newRow("delete below the filter") << true << 1 << 0 << 2 << QStringList{"Alps", "Coast"}
                                             << int(BookmarkCollectionCustom) << 1;
    QTest::newRow("delete above the filter") << true << 2 << 0 << 1 << QStringList{"Alps", "Home"}
                                             << int(BookmarkCollectionCustom) << 1;
    // With its collection gone the filter has nothing to point at, so it falls back to all
    // bookmarks and the index becomes -1.
    QTest::newRow("delete the filter") << true << 1 << 0 << 1 << QStringList{"Alps", "Coast"}
                                       << int(BookmarkCollectionAll) << -1;
    QTest::newRow("move the filter") << false << 0 << 2 << 0 << QStringList{"Home", "Coast", "Alps"}
                                     << int(BookmarkCollectionCustom) << 2;
    QTest::newRow("move past the filter") << false << 2 << 0 << 1 << QStringList{"Coast", "Alps", "Home"}
                                          << int(BookmarkCollectionCustom) << 2;
}

void tst_CollectionsAssignViewController::listEditsKeepTheFilterOnItsCollection()
{
    QFETCH(bool, deleting);
    QFETCH(int, row);
    QFETCH(int, to);
    QFETCH(int, filtered);
    QFETCH(QStringList, titles);
    QFETCH(int, type);
    QFETCH(int, index);

    // The third collection must land at index 2, because the data rows count on the order Alps,
    // Home, Coast.
    QCOMPARE(model().createNewCustomCollectionWithTitle(QStringLiteral("Coast")), 2);
    model().setBookmarksCollectionType(BookmarkCollectionCustom);
    model().setBookmarksCustomCollectionID(filtered);
    model().storeBookmarkFilter();
    QVERIFY(show());
    m_screen->editButton()->click();
    // Editing the list blocks iCloud until it ends, and the second click on the same button
    // further down has to lift that block again.
    QVERIFY(model().isBlockingiCloud());
    QVERIFY(m_screen->tableView()->isEditing());
    settle();
    QCOMPARE(m_screen->editButton()->text(), Bundle::localizedString("Done"_tk));

    // Deleting takes two steps, as for a user: the control at the row brings up the confirmation
    // button, and only that one deletes.
    if (deleting) {
        CollectionTableViewCell *cell = m_screen->cellAtRow(row);
        QVERIFY(cell && cell->editingControl());
        QTest::mouseClick(cell->editingControl(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(cell->deleteConfirmationButton() && cell->deleteConfirmationButton()->isVisible(), kTimeout);
        cell->deleteConfirmationButton()->click();
    } else {
        // Calls the move method directly with both positions, since dragRowToTop() could not bring
        // a row from the top to the bottom.
        m_screen->moveRowAtIndexPath(m_screen->tableView(), IndexPath(row, 0), IndexPath(to, 0));
    }
    QTest::qWait(5);
    QCOMPARE(modelTitles(), titles);
    QCOMPARE(model().bookmarksCollectionType(), type);
    QCOMPARE(model().bookmarksCustomCollectionID(), index);
    m_screen->editButton()->click();
    QVERIFY(!model().isBlockingiCloud());

    // All of it holds after a restart.
    model().resetForTesting();
    // The filter is restored last because it is an index into the custom collections, which have
    // to be loaded by then.
    model().loadBookmarks();
    model().loadCustomCollections();
    model().restoreBookmarkFilter();
    QCOMPARE(modelTitles(), titles);
    QCOMPARE(model().bookmarksCollectionType(), type);
    QCOMPARE(model().bookmarksCustomCollectionID(), index);
}

// When keyboardSettled is false the test goes from one row to the next without waiting, so the
// second rename starts while the keyboard for the first is still coming. The texts must still not
// swap rows.
void tst_CollectionsAssignViewController::renamingStoresEachTextOnItsOwnRow_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("keyboardSettled");
    QTest::addColumn<QStringList>("titles");

    QTest::newRow("two renames") << QStringLiteral("Peaks") << QStringLiteral("House") << true
                                 << QStringList{"Peaks", "House"};
    QTest::newRow("tap before the keyboard settled") << QStringLiteral("Peaks") << QStringLiteral("House") << false
                                                     << QStringList{"Peaks", "House"};
    QTest::newRow("an emptied title keeps the old one") << QString() << QStringLiteral("House") << true
                                                        << QStringList{"Alps", "House"};
}

void tst_CollectionsAssignViewController::renamingStoresEachTextOnItsOwnRow()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, keyboardSettled);
    QFETCH(QStringList, titles);

    QVERIFY(show());
    m_screen->editButton()->click();
    settle();
    // A tap while the list edits leaves editing and renames that row.
    tap(0);
    QVERIFY(!m_screen->tableView()->isEditing());
    QVERIFY(m_screen->editMode());
    QCOMPARE(m_screen->editingRowIndex(), 0);
    QVERIFY(!m_screen->footerView() || !m_screen->footerView()->isVisible());
    QVERIFY(field(0)->isFirstResponder());
    if (keyboardSettled)
        settle();
    // Selecting and typing alone would not do here: in the row with an empty first text no key
    // would follow, and the old title would stay. Backspace really empties the field.
    field(0)->selectAll();
    QTest::keyClick(field(0), Qt::Key_Backspace);
    QTest::keyClicks(field(0), first);

    tap(1);
    // Tapping another row finishes the running rename and starts the next one, with no Return in
    // between. The first field is disabled again, so later keys cannot reach it.
    QCOMPARE(m_screen->editingRowIndex(), 1);
    QVERIFY(field(1)->isFirstResponder());
    QVERIFY(!field(0)->isEnabled());
    if (keyboardSettled)
        settle();
    field(1)->selectAll();
    QTest::keyClicks(field(1), second);
    settle();
    QTest::keyClick(field(1), Qt::Key_Return);
    QCOMPARE(modelTitles(), titles);

    leave();
    QVERIFY(!model().isBlockingiCloud());
    // Each line is checked with its members, which shows that a rename changed the title of the
    // right collection and left its webcams alone.
    QCOMPARE(storedCollections(), QStringList({titles.at(0) + ": 1234567890",
                                               titles.at(1) + ": " + kGarden + ", 1234567890"}));
}

// Goes from adding straight into renaming, then leaves without pressing Return. Neither step may
// create an untitled collection or lose the text being typed.
void tst_CollectionsAssignViewController::renameFromTheAddRowIsSavedOnLeaving()
{
    QVERIFY(show());
    m_screen->addAction();
    settle();
    QVERIFY(field(2) && field(2)->isFirstResponder());
    // Leaving the empty new row for a rename drops the row.
    tap(1);
    QTest::qWait(5);
    QVERIFY(!m_screen->addMode());
    QVERIFY(m_screen->editMode());
    // The temporary row is gone, so row 1 is Home both before and after it is removed.
    QCOMPARE(m_screen->tableView()->numberOfRowsInSection(0), 2);
    settle();
    field(1)->selectAll();
    QTest::keyClicks(field(1), QStringLiteral("Garden"));
    // Still typing when the screen goes: the text counts.
    leave();
    QCOMPARE(storedCollections(), QStringList({"Alps: 1234567890", "Garden: " + kGarden + ", 1234567890"}));
}

// The rows a rename and a tap go to are the collections shown there now, after the rows moved.
void tst_CollectionsAssignViewController::renameAfterAMoveRenamesThatCollection()
{
    QVERIFY(show());
    m_screen->editButton()->click();
    settle();
    // Home moves to row 0 and pushes Alps down to row 1. A screen that still went by the old row
    // numbers would rename Home below.
    dragRowToTop(1);
    QCOMPARE(modelTitles(), QStringList({"Home", "Alps"}));
    // A tap on Alps leaves the list editing and renames Alps.
    tap(1);
    QVERIFY(m_screen->editMode());
    QCOMPARE(m_screen->editingRowIndex(), 1);
    settle();
    TextField *typing = field(1);
    QVERIFY(typing && typing->isFirstResponder());
    QCOMPARE(typing->text(), QStringLiteral("Alps"));
    // End puts the cursor behind the present title, so the typed text is added to "Alps" and does
    // not replace it.
    QTest::keyClick(typing, Qt::Key_End);
    QTest::keyClicks(typing, QStringLiteral(" Peaks"));
    QTest::keyClick(typing, Qt::Key_Return);
    QCOMPARE(modelTitles(), QStringList({"Home", "Alps Peaks"}));
    leave();
    QCOMPARE(storedCollections(), QStringList({"Home: " + kGarden + ", 1234567890", "Alps Peaks: 1234567890"}));
}

// The switched-on state is kept as row numbers, so it has to be renumbered with every edit of the
// list. Coast is switched on at 2, moves to 0, and must stay 0 when Alps behind it is deleted.
void tst_CollectionsAssignViewController::switchedOnCollectionsFollowMovesAndDeletes()
{
    QCOMPARE(model().createNewCustomCollectionWithTitle(QStringLiteral("Coast")), 2);
    QVERIFY(show(QString(), {kZermatt, kGarden}));
    tap(2);
    // Coast held neither webcam, so both are added, in the order in which show() received them.
    QCOMPARE(storedCollections().at(2), QStringLiteral("Coast: 1234567890, ") + kGarden);
    QCOMPARE(m_screen->activatedCollections(), QSet<int>({2}));

    m_screen->editButton()->click();
    settle();
    dragRowToTop(2);
    QCOMPARE(modelTitles(), QStringList({"Coast", "Alps", "Home"}));
    // Alps is fetched by its new row: after the drag the order is Coast, Alps, Home.
    CollectionTableViewCell *alps = m_screen->cellAtRow(1);
    QVERIFY(alps && alps->editingControl());
    QTest::mouseClick(alps->editingControl(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(alps->deleteConfirmationButton() && alps->deleteConfirmationButton()->isVisible(), kTimeout);
    alps->deleteConfirmationButton()->click();
    QTest::qWait(5);
    QCOMPARE(modelTitles(), QStringList({"Coast", "Home"}));
    m_screen->editButton()->click();
    settle();
    QCOMPARE(m_screen->activatedCollections(), QSet<int>({0}));

    // Coast is still the one switched on: a tap switches it off and takes both out.
    tap(0);
    QCOMPARE(storedCollections(), QStringList({"Coast: ", "Home: " + kGarden + ", 1234567890"}));
    QVERIFY(m_screen->cellAtRow(0)->accessoryType() == TableViewCell::AccessoryNone);
    // Home was never switched on: a tap keeps both in it.
    tap(1);
    QCOMPARE(storedCollections(), QStringList({"Coast: ", "Home: " + kGarden + ", 1234567890"}));
    QCOMPARE(m_screen->activatedCollections(), QSet<int>({1}));
}

// An editor underneath (the bookmarks being edited) holds the cloud block: the manager's own list
// editing gives it back as it found it, on Done and on leaving.
void tst_CollectionsAssignViewController::listEditingGivesBackTheCloudBlockItFound()
{
    // Stands for the editor underneath and must come before show(), so that the block is already
    // there when list editing begins.
    model().setBlockiCloud(true);
    QVERIFY(show(QString(), {kZermatt}));
    m_screen->editButton()->click();
    settle();
    QVERIFY(model().isBlockingiCloud());
    m_screen->editButton()->click();
    settle();
    // Still blocked after Done, because the block was there before Edit. Simply lifting it would
    // let iCloud in while the outer editor is at work.
    QVERIFY(model().isBlockingiCloud());
    m_screen->editButton()->click();
    settle();
    // Changed in the model behind the screen's back while editing is on, so the new title can
    // reach the file only through the save on leaving.
    QVERIFY(model().changeTitle(QStringLiteral("Summits"), 0));
    leave();
    QVERIFY(model().isBlockingiCloud());
    QCOMPARE(storedCollections().at(0), QStringLiteral("Summits: 1234567890"));
}

// The counterpart to the test above: no block existed before editing, so leaving the screen
// without Done has to lift it as well as save.
void tst_CollectionsAssignViewController::leavingWhileEditingSavesAndLiftsTheCloudBlock()
{
    QVERIFY(show());
    m_screen->editAction();
    QVERIFY(model().isBlockingiCloud());
    // A change the model makes without saving.
    QVERIFY(model().changeTitle(QStringLiteral("Summits"), 0));
    leave();
    QVERIFY(!model().isBlockingiCloud());
    QCOMPARE(storedCollections().at(0), QStringLiteral("Summits: 1234567890"));
}

void tst_CollectionsAssignViewController::footerFollowsTheState()
{
    // From the end backwards: deleting index 0 first would move Home to 0 and leave nothing at
    // index 1.
    model().deleteCustomCollectionAtIndex(1);
    model().deleteCustomCollectionAtIndex(0);
    QVERIFY(show());
    QVERIFY(m_screen->footerView());
    QCOMPARE(m_screen->addButton()->text(), Bundle::localizedString("TwitterAddType"_tk));
    QCOMPARE(m_screen->editButton()->text(), Bundle::localizedString("Edit"_tk));
    // Without collections there is nothing to edit, so the button is disabled until the first one
    // has been added.
    QVERIFY(!m_screen->editButton()->isEnabled());
    QCOMPARE(m_screen->heightForFooterInSection(m_screen->tableView(), 0), 60.0);

    m_screen->addAction();
    settle();
    // The list is empty, so the new row is at index 0 here and not at 2 as in the other tests.
    QTest::keyClicks(field(0), QStringLiteral("Coast"));
    QTest::keyClick(field(0), Qt::Key_Return);
    settle();
    QVERIFY(m_screen->editButton()->isEnabled());
    QCOMPARE(storedCollections(), QStringList({"Coast: "}));
}

// Walks through rename, edit, a delete that is not confirmed, and add in one go, since each step
// has to leave the buttons usable for the next. The new title has 19 units: within the limit of
// 20, yet too wide to fit beside the delete button.
void tst_CollectionsAssignViewController::afterARenameTheButtonsComeBackAndNamesReadFromTheirStart()
{
    const QString dir = TestFolders::output() + QStringLiteral("/details");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(show());
    QTest::mouseClick(m_screen->editButton(), Qt::LeftButton);
    settle();
    tap(0);
    QVERIFY(m_screen->editMode());
    settle();
    field(0)->selectAll();
    QTest::keyClicks(field(0), QStringLiteral("Night views of Alps"));
    QTest::keyClick(field(0), Qt::Key_Return);
    settle();
    QCOMPARE(modelTitles(), QStringList({"Night views of Alps", "Home"}));
    QVERIFY(!m_screen->editMode());
    QVERIFY(!field(0)->isEnabled());
    QVERIFY(m_screen->footerView() && m_screen->footerView()->isVisible());
    QVERIFY(m_screen->addButton()->isVisible());
    QVERIFY(m_screen->editButton()->isVisible() && m_screen->editButton()->isEnabled());
    QCOMPARE(m_screen->editButton()->text(), Bundle::localizedString("Edit"_tk));
    // The pictures are there to be looked at. The test checks only that they were written, not
    // what they show.
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/collections-manager-renamed.png")));

    // The buttons work: Edit, and a delete control shows the delete button beside the whole name's
    // start.
    QTest::mouseClick(m_screen->editButton(), Qt::LeftButton);
    settle();
    QVERIFY(m_screen->tableView()->isEditing());
    CollectionTableViewCell *cell = m_screen->cellAtRow(0);
    QVERIFY(cell && cell->editingControl()->isVisible());
    QTest::mouseClick(cell->editingControl(), Qt::LeftButton);
    settle();
    QVERIFY(cell->showingDeleteConfirmation());
    // Makes sure the next check means something: if the name did fit, a cursor at the start would
    // prove nothing about which part is visible.
    QVERIFY2(field(0)->width() < field(0)->fontMetrics().horizontalAdvance(field(0)->text()),
             "the name should not fit beside the delete button");
    // A text field scrolls to its cursor. After typing, the cursor is at the end and would show
    // the tail of a long name, so it has to be back at 0.
    QCOMPARE(field(0)->cursorPosition(), 0);
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/collections-manager-confirming-delete.png")));
    // The confirmation is left open without deleting: the control is clicked again, and editing
    // then ends through the button.
    QTest::mouseClick(cell->editingControl(), Qt::LeftButton);
    settle();
    QTest::mouseClick(m_screen->editButton(), Qt::LeftButton);
    settle();
    QVERIFY(m_screen->addButton()->isVisible());
    QTest::mouseClick(m_screen->addButton(), Qt::LeftButton);
    QVERIFY(m_screen->addMode());
}

// A name that fits beside the delete button is not cut for the count's fixed column.
void tst_CollectionsAssignViewController::aShortNameStandsWholeBesideTheDeleteButton()
{
    const QString dir = TestFolders::output() + QStringLiteral("/details");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(show());
    QTest::mouseClick(m_screen->editButton(), Qt::LeftButton);
    settle();
    tap(0);
    settle();
    field(0)->selectAll();
    QTest::keyClicks(field(0), QStringLiteral("Night views"));
    QTest::keyClick(field(0), Qt::Key_Return);
    settle();
    QCOMPARE(modelTitles().value(0), QStringLiteral("Night views"));
    QTest::mouseClick(m_screen->editButton(), Qt::LeftButton);
    settle();
    CollectionTableViewCell *cell = m_screen->cellAtRow(0);
    QVERIFY(cell && cell->editingControl()->isVisible());
    QTest::mouseClick(cell->editingControl(), Qt::LeftButton);
    settle();
    QVERIFY(cell->showingDeleteConfirmation());
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/collections-manager-confirming-delete-short.png")));
    TextField *name = field(0);
    // The room left for text: the field's width less the frame on both sides and 4 more pixels.
    // With a frame of 2, a field 100 wide has 100 - 4 - 4 = 92 for the name.
    const int textRoom = name->width() - 2 * name->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, name) - 4;
    QVERIFY2(name->fontMetrics().horizontalAdvance(name->text()) <= textRoom,
             qPrintable(QStringLiteral("%1 wide in %2").arg(name->fontMetrics().horizontalAdvance(name->text())).arg(textRoom)));
    // The count still shows whole, and nothing overlaps the delete button.
    QLabel *count = cell->label();
    QVERIFY(count);
    // The name must not gain its room at the cost of the count, so the label still has to be as
    // wide as its own text.
    QVERIFY(count->fontMetrics().horizontalAdvance(count->text()) <= count->width());
    QTest::mouseClick(cell->editingControl(), Qt::LeftButton);
    settle();
}

void tst_CollectionsAssignViewController::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/details");
    QVERIFY(QDir().mkpath(dir));
    // Settles before each picture, so that it shows the finished state and not a step on the way
    // there. The result of the save goes back to the caller's QVERIFY.
    const auto save = [&](const QString &name) {
        settle();
        return m_window->grab().save(dir + QLatin1Char('/') + name);
    };
    QVERIFY(show(kGarden));
    QCOMPARE(m_screen->mode(), CollectionsAssignViewController::Mode::AssignOne);
    QVERIFY(save(QStringLiteral("collections-assign.png")));
    leave();
    // A second show() overwrites m_screen, and cleanup() deletes only the last one. The first
    // screen has been popped by now, so it can be deleted here.
    delete m_screen;
    m_screen = nullptr;

    // The manager as the picker's "Manage" row opens it: its own title, no checks, rows that do not
    // highlight.
    QVERIFY(show());
    QCOMPARE(m_screen->mode(), CollectionsAssignViewController::Mode::Manage);
    QCOMPARE(m_screen->title(), Bundle::localizedString("Manage"_tk));
    QCOMPARE(m_navigation->topViewController(), m_screen);
    for (int row = 0; row < 2; ++row)
        QCOMPARE(m_screen->cellAtRow(row)->accessoryType(), TableViewCell::AccessoryNone);
    QVERIFY(save(QStringLiteral("collections-manager.png")));
    QTest::mouseClick(m_screen->editButton(), Qt::LeftButton);
    QVERIFY(m_screen->tableView()->isEditing());
    QVERIFY(save(QStringLiteral("collections-manager-editing.png")));
    // The list is still being edited, so this tap ends that and starts renaming Home, which is the
    // state the last picture needs.
    tap(1);
    QCOMPARE(m_screen->editingRowIndex(), 1);
    QVERIFY(field(1)->isFirstResponder());
    QVERIFY(save(QStringLiteral("collections-manager-renaming.png")));
}

// Supplies main() with an application object and runs the private slots. The moc file is included
// after it because the Q_OBJECT class is declared in a .cpp file, so its generated code has to be
// compiled here.
QTEST_MAIN(tst_CollectionsAssignViewController)
#include "tst_CollectionsAssignViewController.moc"
