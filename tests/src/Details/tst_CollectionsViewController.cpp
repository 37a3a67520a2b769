/*
 * Runs the collections picker in a real window and checks how choosing a row changes the filter on
 * the bookmarks list. Before each test, init() loads fixture bookmarks and collections into the
 * shared LocationsList and adds two webcams. present() then shows the picker modally inside a
 * navigation controller, rows() reads what its table displays, and choose() clicks a row with the
 * mouse. A choice is followed through the model, the stored user defaults and the calls counted by
 * RecordingDelegate. The model outlives a single test, so init() and cleanup() both reset it.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "Details/CollectionsAssignViewController.h"
#include "Details/CollectionsViewController.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/ZRBarButtonItem.h"
#include "App/LocationsAppDelegate.h"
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

// The list is one object for the whole process, so whatever a test changes here stays until
// resetForTesting() is called.
LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

// QVERIFY returns from the function it stands in. A failed copy marks the running test as failed,
// but the caller still carries on with its next line.
void copyFixture(const QString &name)
{
    QDir().mkpath(Paths::documentsDirectory());
    const QString target = QDir(Paths::documentsDirectory()).filePath(name);
    // QFile::copy never overwrites, so a copy left at the target would make it return false.
    QFile::remove(target);
    QVERIFY(QFile::copy(TestFolders::fixtures() + QStringLiteral("/keyed-archive/") + name, target));
    // The copy takes over the permissions of its source. Granting owner write keeps it writable
    // even where the fixtures are read-only, since the model works on this file.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

// Two directory webcams of countries whose names share their start.
void addCountryBookmarks()
{
    // The country is the part before the comma. "Nigeria" starts with "Niger", so matching by
    // prefix would count 2 webcams for Niger, where matching whole names counts 1.
    const struct {
        const char *id;
        const char *city;
    } webcams[] = {{"2001", "Nigeria, Lagos"}, {"2002", "Niger, Agadez"}};
    for (const auto &made : webcams) {
        auto webcam = WebcamElement::initNewWebcamTravel(QString::fromLatin1(made.id));
        webcam->setTitle(QString::fromLatin1(made.city));
        webcam->setCity(QString::fromLatin1(made.city));
        webcam->setGeoRSSPoint(QStringLiteral("10 10"));
        webcam->setType(2);
        // addLocation() reports whether the webcam was taken. A refusal stops the loop here, and
        // the totals expected later would no longer add up.
        QVERIFY(model().addLocation(webcam));
    }
}

// Counts the picker's calls back to its owner. Assigning {} sets both counters to zero and keeps
// the object's address, so the pointer handed to the picker stays good in the middle of a test.
struct RecordingDelegate final : CollectionsViewControllerDelegate {
    void updateBookmarksView() override { ++updates; }
    void dismissingModalView() override { ++dismissals; }
    int updates = 0;
    int dismissals = 0;
};

// The three values that together make up the model's filter. A customID of -1 means no custom
// collection is chosen, and an empty country means no country is.
struct Filter {
    int type;
    QString country;
    int customID;
};

} // namespace

// Lets QTest carry a Filter in a data column and QFETCH read it back. The macro has to stand
// outside any namespace, hence its place after the closing brace.
Q_DECLARE_METATYPE(Filter)

class tst_CollectionsViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }
    void init();
    void cleanup();

    void autoRowsCountTheBookmarks();
    void customRowsCountTheirMembers();
    void choosingARowSetsAndStoresTheFilter_data();
    void choosingARowSetsAndStoresTheFilter();
    void theSegmentFollowsACustomFilter();
    void manageRowPushesTheManager();
    void doneDropsAFilterOnAMissingCollection();
    void aTabletPickerStaysOpenForSeveralChoices();
    void rendersToPng();

private:
    // Returns null when the picker does not appear in time, so callers wrap the call in QVERIFY.
    CollectionsViewController *present();
    QStringList rows(int section);
    void choose(int section, int row);

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<ViewController> m_root;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<CollectionsViewController> m_picker;
    std::unique_ptr<NavigationController> m_navigation;
    RecordingDelegate m_listener;
};

// TestPaths comes first because the fixtures are copied into the documents directory, and the
// model reads them from there. The two country webcams are added after loading and join the three
// from the fixture, which gives the total of 5 that the tests expect.
void tst_CollectionsViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    Clock::setFixedSeconds(1'800'000'000);
    Animator::setDurationsZero(true);
    copyFixture(QStringLiteral("bookmarks.plist"));
    copyFixture(QStringLiteral("collections.plist"));
    // Drops what an earlier test left in the shared list before the fixtures are read.
    model().resetForTesting();
    model().loadBookmarks();
    model().loadCustomCollections();
    addCountryBookmarks();
    m_listener = {};
    m_delegate = std::make_unique<LocationsAppDelegate>();
    m_root = std::make_unique<ViewController>();
    m_window = std::make_unique<Window>();
    m_window->setRootViewController(m_root.get());
    m_delegate->setWindow(m_window.get());
    m_window->show();
    // Mouse clicks and visibility checks need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// Each object goes before the one whose raw pointer it was given: the navigation controller before
// the picker, the app delegate before the window, the window before its root controller. TestPaths
// goes last, so the folders are there during the whole teardown.
void tst_CollectionsViewController::cleanup()
{
    m_window->hide();
    m_root->dismissViewController(false);
    // Runs the event loop briefly so that work queued by the dismissal is done while its objects
    // still exist.
    QTest::qWait(10);
    m_navigation.reset();
    m_picker.reset();
    m_delegate.reset();
    m_window.reset();
    m_root.reset();
    model().resetForTesting();
    Animator::setDurationsZero(false);
    Clock::useSystemTime();
    Device::currentDevice().reset();
    m_paths.reset();
}

// Builds the picker on the first call in a test and shows the same one on later calls, so state
// such as the chosen segment carries over. An earlier presentation must be closed before calling
// again.
CollectionsViewController *tst_CollectionsViewController::present()
{
    if (!m_picker) {
        m_picker = std::make_unique<CollectionsViewController>();
        m_picker->setDelegate(&m_listener);
        m_navigation = std::make_unique<NavigationController>(m_picker.get());
    }
    m_root->presentViewController(m_navigation.get(), false);
    if (!QTest::qWaitFor([this] { return m_picker->isAppeared(); }))
        return nullptr;
    return m_picker.get();
}

// "title | detail | mark" per row of the section.
QStringList tst_CollectionsViewController::rows(int section)
{
    QStringList shown;
    TableView *table = m_picker->tableView();
    for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
        // A table holds cells for the rows in view, so the row is scrolled in before its cell is
        // asked for.
        table->scrollToRowAtIndexPath(IndexPath(row, section), TableView::ScrollPositionNone, false);
        TableViewCell *cell = table->cellForRowAtIndexPath(IndexPath(row, section));
        // A missing cell becomes text in the result, so the comparison fails with a readable
        // difference instead of a null access.
        if (!cell) {
            shown << QStringLiteral("(no cell)");
            continue;
        }
        const char *mark = cell->accessoryType() == TableViewCell::AccessoryCheckmark           ? "check"
                           : cell->accessoryType() == TableViewCell::AccessoryDisclosureIndicator ? "more"
                                                                                                  : "";
        // The detail is taken untrimmed. A row without a check mark has four spaces after its
        // count, as in "(2)    ", while a checked row ends right after the bracket.
        shown << cell->textLabel()->text() + QStringLiteral(" | ") + cell->detailTextLabel()->text()
                     + QStringLiteral(" | ") + QLatin1String(mark);
    }
    return shown;
}

// Sends a real click, so the choice passes through the table's own event handling. The row must
// belong to the segment on show. A missing cell fails the test but returns only from this helper.
void tst_CollectionsViewController::choose(int section, int row)
{
    TableView *table = m_picker->tableView();
    table->scrollToRowAtIndexPath(IndexPath(row, section), TableView::ScrollPositionNone, false);
    TableViewCell *cell = table->cellForRowAtIndexPath(IndexPath(row, section));
    QVERIFY(cell);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    QTest::qWait(5);
}

void tst_CollectionsViewController::autoRowsCountTheBookmarks()
{
    QVERIFY(present());
    QCOMPARE(m_picker->currentSegment(), 0);
    QCOMPARE(m_picker->sectionSegment()->selectedSegmentIndex(), 0);
    QCOMPARE(m_picker->title(), Bundle::localizedString("TitleCollections"_tk));
    QCOMPARE(m_picker->tableView()->numberOfSections(), 3);
    // Titles come from the model with no country and no collection (-1), so the expected text
    // follows the installed language.
    const auto title = [](int type) { return model().titleForCollectionType(type, QString(), -1); };
    QCOMPARE(rows(0), QStringList({title(BookmarkCollectionAll) + " | (5) | check"}));
    // The four counts add up to 6 with just 5 bookmarks, so a webcam can count under more than one
    // kind.
    QCOMPARE(rows(1), QStringList({title(BookmarkCollectionLive) + " | (2)     | ",
                                   title(BookmarkCollectionManual) + " | (2)     | ",
                                   title(BookmarkCollectionVideo) + " | (1)     | ",
                                   title(BookmarkCollectionTimelapse) + " | (1)     | "}));
    // Whole countries: "Niger" does not count the webcam of "Nigeria".
    QCOMPARE(m_picker->titleForHeaderInSection(m_picker->tableView(), 2), Bundle::localizedString("Countries"_tk));
    // The rows are sorted by name. The counts add up to 3, so two of the five bookmarks belong to
    // no country listed here.
    QCOMPARE(rows(2), QStringList({"Niger | (1)     | ", "Nigeria | (1)     | ", "Switzerland | (1)     | "}));
}

void tst_CollectionsViewController::customRowsCountTheirMembers()
{
    QVERIFY(present());
    // The test sets the index and then calls toggleSegment() itself, which switches the table to
    // the sections of that segment.
    m_picker->sectionSegment()->setSelectedSegmentIndex(1);
    m_picker->toggleSegment();
    QCOMPARE(m_picker->tableView()->numberOfSections(), 2);
    QCOMPARE(rows(0), QStringList({"Alps | (1)     | ", "Home | (2)     | "}));
    QCOMPARE(rows(1), QStringList({Bundle::localizedString("Manage"_tk) + " |  | more"}));

    // Without collections only the way to the manager is left.
    m_root->dismissViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!m_picker->isAppeared(), kTimeout);
    // The higher index goes first. Deleting index 0 first would move the other collection down to
    // 0 and leave nothing at index 1.
    model().deleteCustomCollectionAtIndex(1);
    model().deleteCustomCollectionAtIndex(0);
    QVERIFY(present());
    // The picker is the same object as before, so it opens on the segment it last showed although
    // the filter is not a custom one.
    QCOMPARE(m_picker->currentSegment(), 1);
    QCOMPARE(rows(0), QStringList());
    QCOMPARE(rows(1).size(), 1);
}

// The "checked" column holds "section/row" of the expected check mark. It is compared just in the
// cases where "stored" is false.
void tst_CollectionsViewController::choosingARowSetsAndStoresTheFilter_data()
{
    QTest::addColumn<Filter>("before");
    QTest::addColumn<int>("segment");
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("row");
    QTest::addColumn<Filter>("after");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("checked");

    const Filter all{BookmarkCollectionAll, QString(), -1};
    // Section 1 lists Live, Manual, Video, Timelapse in that order, so row 1 is Manual. Likewise
    // row 1 of section 2 below is Nigeria, after Niger.
    QTest::newRow("a kind") << all << 0 << 1 << 1 << Filter{BookmarkCollectionManual, QString(), -1} << true
                            << QStringLiteral("1/1");
    QTest::newRow("a country") << all << 0 << 2 << 1 << Filter{BookmarkCollectionCountry, "Nigeria", -1} << true
                               << QStringLiteral("2/1");
    QTest::newRow("live after a country keeps the country")
        << Filter{BookmarkCollectionCountry, "Niger", -1} << 0 << 1 << 0
        << Filter{BookmarkCollectionLive, "Niger", -1} << true << QStringLiteral("1/0");
    // Row 1 of the custom segment is "Home", the collection with ID 1.
    QTest::newRow("a collection") << all << 1 << 0 << 1 << Filter{BookmarkCollectionCustom, QString(), 1} << true
                                  << QStringLiteral("0/1");
    QTest::newRow("the checked row writes nothing") << all << 0 << 0 << 0 << all << false << QStringLiteral("0/0");
    QTest::newRow("the checked collection writes nothing")
        << Filter{BookmarkCollectionCustom, QString(), 0} << 1 << 0 << 0
        << Filter{BookmarkCollectionCustom, QString(), 0} << false << QStringLiteral("0/0");
}

// Starts from the "before" filter, clicks one row, and compares the model, the delegate counts and
// the stored defaults. Cases that store something also go through a simulated restart; the others
// reopen the picker and look at its check mark.
void tst_CollectionsViewController::choosingARowSetsAndStoresTheFilter()
{
    QFETCH(Filter, before);
    QFETCH(int, segment);
    QFETCH(int, section);
    QFETCH(int, row);
    QFETCH(Filter, after);
    QFETCH(bool, stored);
    QFETCH(QString, checked);

    model().setBookmarksCollectionType(before.type);
    model().setBookmarksCollectionFilterString(before.country);
    model().setBookmarksCustomCollectionID(before.customID);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // With the keys gone beforehand, a valid type value afterwards can come only from this choice.
    for (const char *key : {LocationsList::kLastBookmarkCollectionTypeKey, LocationsList::kLastBookmarkCollectionCountryKey,
                            LocationsList::kLastBookmarkCollectionCustomIDKey})
        defaults.removeObjectForKey(QString::fromLatin1(key));
    QVERIFY(present());
    // A custom filter already opens the picker on segment 1, so the case that starts with a
    // collection must not switch again.
    if (m_picker->currentSegment() != segment) {
        m_picker->sectionSegment()->setSelectedSegmentIndex(segment);
        m_picker->toggleSegment();
    }
    const QStringList place = checked.split(QLatin1Char('/'));
    choose(section, row);

    QCOMPARE(model().bookmarksCollectionType(), after.type);
    QCOMPARE(model().bookmarksCollectionFilterString(), after.country);
    QCOMPARE(model().bookmarksCustomCollectionID(), after.customID);
    // The owner is told once per choice, even when the row was already checked and nothing is
    // written.
    QCOMPARE(m_listener.updates, 1);
    QCOMPARE(m_listener.dismissals, 0);
    // A phone picker closes after every choice.
    QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
    QVERIFY(!m_picker->isAppeared());

    const QString typeKey = QString::fromLatin1(LocationsList::kLastBookmarkCollectionTypeKey);
    QCOMPARE(defaults.objectForKey(typeKey).isValid(), stored);
    if (stored) {
        QCOMPARE(int(defaults.integerForKey(typeKey)), after.type);
        QCOMPARE(defaults.stringForKey(QString::fromLatin1(LocationsList::kLastBookmarkCollectionCountryKey)),
                 after.country);
        QCOMPARE(int(defaults.integerForKey(QString::fromLatin1(LocationsList::kLastBookmarkCollectionCustomIDKey))),
                 after.customID);
        // Holds after a restart.
        model().resetForTesting();
        // The collections are loaded before the filter is restored, because a custom filter refers
        // to one of them by ID.
        model().loadBookmarks();
        model().loadCustomCollections();
        model().restoreBookmarkFilter();
        QCOMPARE(model().bookmarksCollectionType(), after.type);
        QCOMPARE(model().bookmarksCustomCollectionID(), after.customID);
        return;
    }
    // The check mark stays where it was.
    QVERIFY(present());
    // IndexPath takes the row first and the section second, while "checked" is written the other
    // way round. "1/0" would become IndexPath(0, 1).
    TableViewCell *cell = m_picker->tableView()->cellForRowAtIndexPath(IndexPath(place.at(1).toInt(), place.at(0).toInt()));
    QVERIFY(cell);
    QCOMPARE(cell->accessoryType(), TableViewCell::AccessoryCheckmark);
}

void tst_CollectionsViewController::theSegmentFollowsACustomFilter()
{
    model().setBookmarksCollectionType(BookmarkCollectionCustom);
    // ID 1 is "Home", so its row carries the check mark below and "Alps" does not.
    model().setBookmarksCustomCollectionID(1);
    QVERIFY(present());
    QCOMPARE(m_picker->currentSegment(), 1);
    QCOMPARE(m_picker->sectionSegment()->selectedSegmentIndex(), 1);
    QCOMPARE(rows(0), QStringList({"Alps | (1)     | ", "Home | (2) | check"}));
    choose(0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);

    // Another filter later keeps the segment last shown.
    model().setBookmarksCollectionType(BookmarkCollectionAll);
    QVERIFY(present());
    QCOMPARE(m_picker->currentSegment(), 1);
    m_picker->sectionSegment()->setSelectedSegmentIndex(0);
    m_picker->toggleSegment();
    QCOMPARE(m_picker->tableView()->numberOfSections(), 3);
}

void tst_CollectionsViewController::manageRowPushesTheManager()
{
    QVERIFY(present());
    m_picker->sectionSegment()->setSelectedSegmentIndex(1);
    m_picker->toggleSegment();
    // Section 1 of the custom segment has the single Manage row.
    choose(1, 0);
    auto *manager = qobject_cast<CollectionsAssignViewController *>(m_navigation->topViewController());
    QVERIFY(manager);
    QCOMPARE(int(manager->mode()), int(CollectionsAssignViewController::Mode::Manage));
    QTRY_VERIFY_WITH_TIMEOUT(manager->isAppeared(), kTimeout);
    // Opening the manager is no choice of filter, so the owner has heard nothing and the picker's
    // presentation stays up.
    QCOMPARE(m_listener.updates, 0);
    QVERIFY(m_root->presentedViewController());

    // A collection made there shows in the picker on return; the manager is freed.
    QPointer<CollectionsAssignViewController> guard(manager);
    QVERIFY(model().createNewCustomCollectionWithTitle(QStringLiteral("Coast")) >= 0);
    m_navigation->popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(m_picker->isAppeared(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!guard, kTimeout);
    // "Alps" and "Home" from the fixture plus the new "Coast" make 3.
    QCOMPARE(rows(0).size(), 3);
    // The list behind hears of it when the picker closes.
    m_picker->actionDone();
    QCOMPARE(m_listener.updates, 1);
}

void tst_CollectionsViewController::doneDropsAFilterOnAMissingCollection()
{
    // With nothing changed Done only closes.
    QVERIFY(present());
    m_picker->actionDone();
    QCOMPARE(m_listener.dismissals, 1);
    QCOMPARE(m_listener.updates, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
    // Clears the counters from the first half, so that the checks below see just the second Done.
    m_listener = {};

    model().setBookmarksCollectionType(BookmarkCollectionCustom);
    // The fixture has the collections 0 and 1, so ID 5 refers to none.
    model().setBookmarksCustomCollectionID(5);
    QVERIFY(present());
    QVERIFY(m_picker->doneItem());
    QCOMPARE(m_picker->navigationItem()->leftBarButtonItem(), m_picker->doneItem());
    // Triggers the bar button item instead of calling actionDone(), which also proves that the
    // button is connected.
    m_picker->doneItem()->trigger();
    QCOMPARE(model().bookmarksCollectionType(), int(BookmarkCollectionAll));
    QCOMPARE(model().bookmarksCustomCollectionID(), -1);
    QCOMPARE(m_listener.dismissals, 1);
    // The list behind still showed the missing collection.
    QCOMPARE(m_listener.updates, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
}

void tst_CollectionsViewController::aTabletPickerStaysOpenForSeveralChoices()
{
    // The idiom has to be set before present() builds the picker, which decides there whether to
    // have a Done button. cleanup() resets it.
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    QVERIFY(present());
    QVERIFY(!m_picker->doneItem());
    const QString typeKey = QString::fromLatin1(LocationsList::kLastBookmarkCollectionTypeKey);
    // Row 3 of section 1 is Timelapse, and row 2 of section 2 further down is Switzerland. Both
    // choices are made in one presentation.
    choose(1, 3);
    QCOMPARE(model().bookmarksCollectionType(), int(BookmarkCollectionTimelapse));
    QCOMPARE(int(UserDefaults::standardUserDefaults().integerForKey(typeKey)), int(BookmarkCollectionTimelapse));
    choose(2, 2);
    QCOMPARE(model().bookmarksCollectionType(), int(BookmarkCollectionCountry));
    QCOMPARE(model().bookmarksCollectionFilterString(), QStringLiteral("Switzerland"));
    QCOMPARE(int(UserDefaults::standardUserDefaults().integerForKey(typeKey)), int(BookmarkCollectionCountry));
    QCOMPARE(m_listener.updates, 2);
    // Gives a dismissal time to take effect, so the check that follows would notice a picker that
    // closes.
    QTest::qWait(20);
    QVERIFY(m_picker->isAppeared());
    QCOMPARE(rows(2).at(2), QStringLiteral("Switzerland | (1) | check"));
}

// Saves a picture of each segment to look at by eye. Nothing compares the images; the test fails
// only if the picker does not appear or a file cannot be written.
void tst_CollectionsViewController::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/details");
    QVERIFY(QDir().mkpath(dir));
    model().setBookmarksCollectionType(BookmarkCollectionCountry);
    model().setBookmarksCollectionFilterString(QStringLiteral("Nigeria"));
    QVERIFY(present());
    QTest::qWait(20);
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/collections-picker-auto.png")));
    m_picker->sectionSegment()->setSelectedSegmentIndex(1);
    m_picker->toggleSegment();
    QTest::qWait(20);
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/collections-picker-custom.png")));
}

// Supplies main() for this test program. The moc include after it is needed because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_MAIN(tst_CollectionsViewController)
#include "tst_CollectionsViewController.moc"
