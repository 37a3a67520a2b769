/*
 * Tests the shared bookmarks model: adding, removing, moving, sorting, filtering and the saves
 * that follow. Records have two orders, that of the array, which orderBookmarks() sorts for the
 * chosen collection type, and the user's own, kept in each record's position; many cases check
 * that a change made in one leaves the other right. The model is a single object, so init() and
 * cleanup() reset it around each case, which has its own folders and delegate. Saves end in the
 * background, so cases call waitForSaves() before they look for a saved file, whose existence or
 * content shows whether a save took place.
 */
#include <memory>

#include <QFile>
#include <QTest>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamLogins.h"
#include "Foundation/Clock.h"
#include "Security/Keychain.h"
#include "support/TestKeychain.h"
#include "support/TestPaths.h"

using Bookmark = std::shared_ptr<WebcamElement>;

namespace {

// The id is what the model uses to recognise a webcam again, so tests that need duplicates pass
// the same one twice.
Bookmark directoryWebcam(const QString &id, const QString &title, const QString &city = QString())
{
    Bookmark webcam = WebcamElement::initNewWebcamTravel();
    webcam->setWebcamtravelid(id);
    webcam->setTitle(title);
    webcam->setCity(city);
    return webcam;
}

// No id is given here; a test that needs one asks the record for its webcamtravelid().
Bookmark manualWebcam(const QString &title, const QString &url)
{
    Bookmark webcam = WebcamElement::initNewManual();
    webcam->setTitle(title);
    webcam->setUrl(url);
    return webcam;
}

QStringList titlesOf(const QList<Bookmark> &bookmarks)
{
    QStringList titles;
    for (const Bookmark &bookmark : bookmarks)
        titles.append(bookmark->title());
    return titles;
}

// A record without a position shows as -1, which no expected list contains, so it fails the
// comparison instead of passing for position 0.
QList<qint64> positionsOf(const QList<Bookmark> &bookmarks)
{
    QList<qint64> positions;
    for (const Bookmark &bookmark : bookmarks)
        positions.append(bookmark->position().value_or(-1));
    return positions;
}

// Worked out at each call, because the Documents folder lies under the root of the current case's
// TestPaths.
QString bookmarksFile()
{
    return ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName);
}

} // namespace

class tst_LocationsList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void sharedInstanceIsOne();
    void addLocationAppendsACopyAndSaves();
    void addRefusesABookmarkedIdAndBlockedEditing();
    void addManualLocationAppendsTheRecordWithoutSaving();
    void addLocationAtGivenPositionKeepsThePosition();
    void removeUnderCountryFilterKeepsTheUserOrder();
    void removeDropsTheIdFromSetAndCollections();
    void removeOfOneOfTwoRecordsOfAWebcamKeepsItBookmarked();
    void removeRefusedOutsideTheView();
    void removeReachesTheFile_data();
    void removeReachesTheFile();
    void removeManualWebcamDropsItsKeychainItems();
    void changeOrder_data();
    void changeOrder();
    void adjustPositionsSavesOnlyWhenSomethingChanged();
    void orderBookmarks_data();
    void orderBookmarks();
    void filteredCountAndElements();
    void accessByOtherListTypes();
    void getElementForWebcamsTravelIDFindsTheFirst();
    void recordAsksTheModelWhetherItIsBookmarked();

private:
    // The same object in all cases, so a collection type, search string or editing block set by
    // one would reach the next without a reset.
    LocationsList *model() const { return LocationsList::sharedLocationsList(); }
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<ApplicationDelegate> m_delegate;
};

void tst_LocationsList::init()
{
    // The paths are in place before the delegate is made and the model is reset.
    m_paths = std::make_unique<TestPaths>();
    m_delegate = std::make_unique<ApplicationDelegate>();
    ApplicationDelegate::setShared(m_delegate.get());
    model()->resetForTesting();
}

void tst_LocationsList::cleanup()
{
    // Undoes init() in reverse: the model is reset while its delegate and folders still exist. The
    // clock goes back to system time because one case fixes it.
    model()->resetForTesting();
    Clock::useSystemTime();
    m_delegate.reset();
    m_paths.reset();
}

void tst_LocationsList::sharedInstanceIsOne()
{
    QCOMPARE(LocationsList::sharedLocationsList(), LocationsList::sharedLocationsList());
    QVERIFY(model()->bookmarkLocations().isEmpty());
    // The values below are those a reset leaves behind; -1 stands for no custom collection chosen.
    QCOMPARE(model()->bookmarksCustomCollectionID(), -1);
    QCOMPARE(model()->bookmarksCollectionFilterString(), QStringLiteral(""));
    QVERIFY(model()->bookmarkSearchString().isNull());
    QVERIFY(model()->isiCloudActivated());
    QVERIFY(model()->canDoiCloud());
    QCOMPARE(model()->storagePath(), m_paths->root() + QStringLiteral("/Documents"));
}

void tst_LocationsList::addLocationAppendsACopyAndSaves()
{
    // A fixed time lets the delegate's timestamp be compared exactly; the half second has an exact
    // value in a double.
    Clock::setFixedSeconds(1700000000.5);
    QVERIFY(model()->addLocation(directoryWebcam(QStringLiteral("1"), QStringLiteral("First"))));
    const Bookmark second = directoryWebcam(QStringLiteral("2"), QStringLiteral("Second"));
    // The position a record brings along is ignored: the copy in the model gets the next free one,
    // 1, while the caller's record keeps its 17.
    second->setPosition(17);
    QVERIFY(model()->addLocation(second));

    const QList<Bookmark> &bookmarks = model()->bookmarkLocations();
    QCOMPARE(titlesOf(bookmarks), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    QCOMPARE(positionsOf(bookmarks), (QList<qint64>{0, 1}));
    // The model holds a copy, so the caller's record and the bookmark are separate objects from
    // here on.
    QVERIFY(bookmarks.at(1) != second);
    QCOMPARE(second->position(), 17);
    QCOMPARE(model()->bookmarkWebcamsTravelIDs(), (QSet<QString>{QStringLiteral("1"), QStringLiteral("2")}));
    // The file is written in the background, so looking for it without this wait could come too
    // early.
    QVERIFY(model()->waitForSaves());
    QVERIFY(ModelFiles::existsWithContent(bookmarksFile()));
    QVERIFY(m_delegate->isBookmarkAdded());
    QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), 1700000000.5);
}

void tst_LocationsList::addRefusesABookmarkedIdAndBlockedEditing()
{
    QVERIFY(model()->addLocation(directoryWebcam(QStringLiteral("42"), QStringLiteral("Once"))));
    QVERIFY(!model()->addLocation(directoryWebcam(QStringLiteral("42"), QStringLiteral("Twice"))));
    // The id is checked for a manual add too, so neither way in lets the same webcam in twice.
    QVERIFY(!model()->addManualLocation(directoryWebcam(QStringLiteral("42"), QStringLiteral("Thrice"))));
    QCOMPARE(titlesOf(model()->bookmarkLocations()), QStringList{QStringLiteral("Once")});

    // The adds below use ids not yet bookmarked and the removal names an existing row, so each
    // refusal comes from the block.
    model()->setBlockEditing(true);
    QVERIFY(!model()->addLocation(directoryWebcam(QStringLiteral("43"), QStringLiteral("Blocked"))));
    QVERIFY(!model()->addManualLocation(manualWebcam(QStringLiteral("Blocked"), QString())));
    QVERIFY(!model()->addLocationAtGivenPosition(directoryWebcam(QStringLiteral("44"), QStringLiteral("Blocked")), true));
    QVERIFY(!model()->removeLocation(WebcamListTypeBookmarks, 0));
    QCOMPARE(model()->bookmarkLocations().size(), 1);
    QVERIFY(!model()->addLocation(nullptr));
}

// Unlike addLocation(), this puts the given record itself into the list, numbers it and leaves
// both the save and the word to the delegate to the caller.
void tst_LocationsList::addManualLocationAppendsTheRecordWithoutSaving()
{
    model()->addManualLocation(manualWebcam(QStringLiteral("A"), QString()));
    const Bookmark record = manualWebcam(QStringLiteral("B"), QStringLiteral("http://cam.example.org/b.jpg"));
    QVERIFY(model()->addManualLocation(record));
    QCOMPARE(model()->bookmarkLocations().at(1), record);
    // "A" has position 0, so the next record gets 1, set on the caller's own object.
    QCOMPARE(record->position(), 1);
    QVERIFY(model()->isBookmarked(record->webcamtravelid()));
    QVERIFY(!QFile::exists(bookmarksFile()));
    QVERIFY(!m_delegate->isBookmarkAdded());
}

void tst_LocationsList::addLocationAtGivenPositionKeepsThePosition()
{
    const Bookmark record = directoryWebcam(QStringLiteral("7"), QStringLiteral("Kept"));
    // Kept as 5 although the list is empty, so positions may have gaps after this call until
    // adjustPositions() closes them.
    record->setPosition(5);
    // The second argument decides about saving: with false no file appears, with true one does.
    QVERIFY(model()->addLocationAtGivenPosition(record, false));
    QVERIFY(!QFile::exists(bookmarksFile()));
    QVERIFY(model()->addLocationAtGivenPosition(directoryWebcam(QStringLiteral("8"), QStringLiteral("Saved")), true));
    QVERIFY(model()->waitForSaves());
    QVERIFY(ModelFiles::existsWithContent(bookmarksFile()));
    const Bookmark kept = model()->getElementForWebcamsTravelID(QStringLiteral("7"));
    QCOMPARE(kept->position().value_or(-1), 5);
    // Like addLocation(), this stores a copy; only the position is treated differently.
    QVERIFY(kept != record);
    QVERIFY(!model()->addLocationAtGivenPosition(nullptr, true));
}

// The row passed to removeLocation() counts in the filtered view, not in the array, and the user's
// order must survive a removal made while the array is sorted by title.
void tst_LocationsList::removeUnderCountryFilterKeepsTheUserOrder()
{
    // User order: Delta, Alpha, Charlie, Bravo (all Swiss), then one Austrian.
    const QStringList titles{QStringLiteral("Delta"), QStringLiteral("Alpha"), QStringLiteral("Charlie"),
                             QStringLiteral("Bravo")};
    // Ids 100 to 103 get positions 0 to 3 in the order of the list, so Bravo is 103 at position 3.
    // The country that the filter picks stands in the city text.
    for (int i = 0; i < titles.size(); ++i)
        model()->addManualLocation(directoryWebcam(QString::number(100 + i), titles.at(i), QStringLiteral("Switzerland, X")));
    // Aaron, at position 4, sorts before the Swiss ones but is not in the view. The array then
    // starts Aaron, Alpha, Bravo, so row 1 of the view is index 2 of the array; taking the row for
    // an index would remove Alpha.
    model()->addManualLocation(directoryWebcam(QStringLiteral("200"), QStringLiteral("Aaron"), QStringLiteral("Austria, Wien")));
    model()->setBookmarksCollectionType(BookmarkCollectionCountry);
    model()->setBookmarksCollectionFilterString(QStringLiteral("Switzerland"));
    model()->orderBookmarks();

    // The view reads Alpha, Bravo, Charlie, Delta; its second row is Bravo.
    QCOMPARE(model()->getElement(WebcamListTypeBookmarks, 1)->title(), QStringLiteral("Bravo"));
    QVERIFY(model()->removeLocation(WebcamListTypeBookmarks, 1));

    QCOMPARE(model()->getCount(WebcamListTypeBookmarks), 3);
    QVERIFY(!model()->isBookmarked(QStringLiteral("103")));
    // A copy is sorted by position here, so the model's own array keeps its title order for the
    // check further down.
    QList<Bookmark> byPosition = model()->bookmarkLocations();
    std::sort(byPosition.begin(), byPosition.end(), [](const Bookmark &a, const Bookmark &b) {
        return a->position() < b->position();
    });
    QCOMPARE(titlesOf(byPosition), (QStringList{QStringLiteral("Delta"), QStringLiteral("Alpha"),
                                                QStringLiteral("Charlie"), QStringLiteral("Aaron")}));
    // Bravo left a gap at 3, which Aaron fills by moving from 4 to 3; the others keep their
    // numbers.
    QCOMPARE(positionsOf(byPosition), (QList<qint64>{0, 1, 2, 3}));
    // The array itself still shows the filter's order.
    QCOMPARE(titlesOf(model()->bookmarkLocations()), (QStringList{QStringLiteral("Aaron"), QStringLiteral("Alpha"),
                                                                  QStringLiteral("Charlie"), QStringLiteral("Delta")}));

    // Back to all bookmarks, the array is sorted by position again and shows the user's order
    // without Bravo.
    model()->setBookmarksCollectionType(BookmarkCollectionAll);
    model()->orderBookmarks();
    QCOMPARE(titlesOf(model()->bookmarkLocations()), (QStringList{QStringLiteral("Delta"), QStringLiteral("Alpha"),
                                                                  QStringLiteral("Charlie"), QStringLiteral("Aaron")}));
}

void tst_LocationsList::removeReachesTheFile_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("removed");
    // Neither renumbers anything, so only the removal itself can save.
    QTest::newRow("the only bookmark") << 1 << 0;
    // Positions 0 and 1 stay as they are when position 2 goes.
    QTest::newRow("the last in the user's order") << 3 << 2;
}

void tst_LocationsList::removeReachesTheFile()
{
    QFETCH(int, count);
    QFETCH(int, removed);
    QStringList kept;
    for (int i = 0; i < count; ++i) {
        const QString title = QStringLiteral("Cam %1").arg(i);
        // addLocation() saves by itself, so the file can exist before the removal.
        QVERIFY(model()->addLocation(directoryWebcam(QString::number(300 + i), title)));
        if (i != removed)
            kept.append(title);
    }
    QVERIFY(model()->removeLocation(WebcamListTypeBookmarks, removed));
    QVERIFY(model()->waitForSaves());

    // With a file there already, only its content can tell whether the removal was saved, so the
    // list is read back from the disk.
    const std::optional<QByteArray> data = ModelFiles::readFile(bookmarksFile());
    const std::optional<ModelFiles::Bookmarks> saved = data ? ModelFiles::unarchiveBookmarks(*data) : std::nullopt;
    QCOMPARE(saved ? titlesOf(*saved) : QStringList(), kept);
}

void tst_LocationsList::removeDropsTheIdFromSetAndCollections()
{
    model()->addManualLocation(directoryWebcam(QStringLiteral("1"), QStringLiteral("One")));
    model()->addManualLocation(directoryWebcam(QStringLiteral("2"), QStringLiteral("Two")));
    // The returned numbers are the indexes by which the calls below name the two collections.
    QCOMPARE(model()->createNewCustomCollectionWithTitle(QStringLiteral("Alps")), 0);
    QCOMPARE(model()->createNewCustomCollectionWithTitle(QStringLiteral("Home")), 1);
    model()->assignBookmark(QStringLiteral("2"), 0, true);
    model()->assignBookmark(QStringLiteral("1"), 1, true);
    // Webcam 2 is now in both collections and webcam 1 in the second only. The removal has to
    // clear 2 from each and leave 1 where it is.
    model()->assignBookmark(QStringLiteral("2"), 1, true);

    QVERIFY(model()->removeLocation(WebcamListTypeBookmarks, 1));
    QCOMPARE(titlesOf(model()->bookmarkLocations()), QStringList{QStringLiteral("One")});
    QCOMPARE(model()->bookmarkWebcamsTravelIDs(), QSet<QString>{QStringLiteral("1")});
    QVERIFY(!model()->isBookmark(QStringLiteral("2"), 0));
    QVERIFY(!model()->isBookmark(QStringLiteral("2"), 1));
    QVERIFY(model()->isBookmark(QStringLiteral("1"), 1));
    QCOMPARE(model()->getBookmarkCountForCustomCollection(0), 0);
}

void tst_LocationsList::removeOfOneOfTwoRecordsOfAWebcamKeepsItBookmarked()
{
    // Lists read from files may hold a webcam twice; removing one record must not orphan the other.
    model()->addLocationAtGivenPosition(directoryWebcam(QStringLiteral("5"), QStringLiteral("Twin")), false);
    // addLocation() would refuse a second record with this id; this call accepts it and so makes
    // the list that a file could hold.
    model()->addLocationAtGivenPosition(directoryWebcam(QStringLiteral("5"), QStringLiteral("Twin")), false);
    // Gives the two records the positions 0 and 1, as neither brought one of its own.
    model()->adjustPositions();
    model()->createNewCustomCollectionWithTitle(QStringLiteral("Alps"));
    model()->assignBookmark(QStringLiteral("5"), 0, true);

    QVERIFY(model()->removeLocation(WebcamListTypeBookmarks, 0));
    QCOMPARE(model()->bookmarkLocations().size(), 1);
    // The id and its place in the collection belong to the webcam, not to one record, so they stay
    // while the twin is there.
    QVERIFY(model()->isBookmarked(QStringLiteral("5")));
    QVERIFY(model()->isBookmark(QStringLiteral("5"), 0));

    // With the last record of that id, the id leaves the set and the collection too.
    QVERIFY(model()->removeLocation(WebcamListTypeBookmarks, 0));
    QVERIFY(!model()->isBookmarked(QStringLiteral("5")));
    QVERIFY(!model()->isBookmark(QStringLiteral("5"), 0));
}

void tst_LocationsList::removeRefusedOutsideTheView()
{
    model()->addManualLocation(directoryWebcam(QStringLiteral("1"), QStringLiteral("One")));
    // Row 1 is one past the only bookmark, and a negative row is refused as well; the next call
    // names a list other than the bookmarks.
    QVERIFY(!model()->removeLocation(WebcamListTypeBookmarks, 1));
    QVERIFY(!model()->removeLocation(WebcamListTypeBookmarks, -1));
    QVERIFY(!model()->removeLocation(WebcamListTypeNew, 0));
    // A directory webcam is not in the manual view, so the view is empty and row 0 is refused
    // although the array holds one record.
    model()->setBookmarksCollectionType(BookmarkCollectionManual);
    QVERIFY(!model()->removeLocation(WebcamListTypeBookmarks, 0));
    QCOMPARE(model()->bookmarkLocations().size(), 1);
}

// Two records of one address must have separate logins in the keychain, and removing one record
// must drop its items alone. The address holds the process id, so runs side by side do not meet
// each other's items.
void tst_LocationsList::removeManualWebcamDropsItsKeychainItems()
{
    if (!TestKeychain::answers())
        QSKIP("No secret store answers; run under scripts/keyring-session");
    // A guest and an administrator of one camera.
    const QString url = QStringLiteral("http://cam.example.org/remove-%1.jpg").arg(QCoreApplication::applicationPid());
    const QString user = QString::fromLatin1(WebcamElement::kKeychainUserService);
    const QString password = QString::fromLatin1(WebcamElement::kKeychainPasswordService);
    const Bookmark first = manualWebcam(QStringLiteral("First"), url);
    first->setUser(QStringLiteral("ann"));
    first->setPassword(QStringLiteral("secret"));
    const Bookmark second = manualWebcam(QStringLiteral("Second"), url);
    second->setUser(QStringLiteral("admin"));
    second->setPassword(QStringLiteral("adm1n"));
    // The accounts are taken now because the keychain is asked about them after the records are
    // gone.
    const QString firstAccount = first->keychainAccount();
    const QString secondAccount = second->keychainAccount();
    model()->addManualLocation(first);
    model()->addManualLocation(second);
    model()->saveBookmarks();
    QVERIFY(model()->waitForSaves());

    // Read back as at a new start, each keeps its own login (read when shown).
    model()->resetForTesting();
    model()->loadBookmarks();
    QCOMPARE(model()->bookmarkLocations().size(), 2);
    // Loading leaves the logins unread, so each has to be read before user() and password() can be
    // compared with what was saved.
    for (const auto &record : model()->bookmarkLocations())
        record->readLogin();
    QCOMPARE(model()->bookmarkLocations().at(0)->user(), QStringLiteral("ann"));
    QCOMPARE(model()->bookmarkLocations().at(0)->password(), QStringLiteral("secret"));
    QCOMPARE(model()->bookmarkLocations().at(1)->user(), QStringLiteral("admin"));
    QCOMPARE(model()->bookmarkLocations().at(1)->password(), QStringLiteral("adm1n"));
    // Both records have this address, so a password stored under the address alone could not be
    // told apart; each is kept under the record's account.
    QVERIFY(!Keychain::readPassword(password, url).has_value());

    // The other record of the same address keeps its items.
    QVERIFY(model()->removeLocation(WebcamListTypeBookmarks, 1));
    // After this wait the save has ended, and the keychain items of the removed record must be
    // gone with it.
    QVERIFY(model()->waitForSaves());
    QVERIFY(!Keychain::readPassword(user, secondAccount).has_value());
    QVERIFY(!Keychain::readPassword(password, secondAccount).has_value());
    QCOMPARE(Keychain::readPassword(password, firstAccount), QStringLiteral("secret"));

    QVERIFY(model()->removeLocation(WebcamListTypeBookmarks, 0));
    QVERIFY(model()->waitForSaves());
    QVERIFY(!Keychain::readPassword(user, firstAccount).has_value());
    QVERIFY(!Keychain::readPassword(password, firstAccount).has_value());

    // One read back and never shown: the save's worker reads its login, which tells its items, so
    // the removal waits on no keychain read.
    const Bookmark third = manualWebcam(QStringLiteral("Third"), url + QStringLiteral("?third"));
    third->setUser(QStringLiteral("carl"));
    third->setPassword(QStringLiteral("th1rd"));
    // Asked before the reset, while the record still has its login in memory.
    const QString thirdAccount = third->keychainAccount();
    model()->addManualLocation(third);
    model()->saveBookmarks();
    QVERIFY(model()->waitForSaves());
    model()->resetForTesting();
    model()->loadBookmarks();
    QCOMPARE(model()->bookmarkLocations().size(), 1);
    // Makes sure of the starting point: nothing has read this login since the load.
    QVERIFY(model()->bookmarkLocations().first()->isLoginUnread());
    // Compared with its own later value and not with zero, because the readLogin() calls above
    // also ran on the main thread.
    const int reads = WebcamLogins::mainThreadReads();
    QVERIFY(model()->removeLocation(WebcamListTypeBookmarks, 0));
    QVERIFY(model()->waitForSaves());
    QCOMPARE(WebcamLogins::mainThreadReads(), reads);
    QVERIFY(!Keychain::readPassword(user, thirdAccount).has_value());
    QVERIFY(!Keychain::readPassword(password, thirdAccount).has_value());
}

void tst_LocationsList::changeOrder_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("saves");
    QTest::addColumn<bool>("blocked");

    // A destination past the end counts as the last place, so 10 gives the same order as 4 in the
    // next row.
    QTest::newRow("first past the end goes last") << 0 << 10 << "BCDEA" << true << false;
    QTest::newRow("to the end index") << 0 << 4 << "BCDEA" << true << false;
    QTest::newRow("last to the top") << 4 << 0 << "EABCD" << true << false;
    // The destination is an index in the list without the moved record: B leaves ACDE, and index 3
    // there gives ACDBE.
    QTest::newRow("middle down") << 1 << 3 << "ACDBE" << true << false;
    QTest::newRow("same index saves nothing") << 3 << 3 << "ABCDE" << false << false;
    QTest::newRow("source past the end") << 5 << 0 << "ABCDE" << false << false;
    QTest::newRow("negative source") << -1 << 0 << "ABCDE" << false << false;
    // Refused, unlike a destination past the end, which is brought back into range.
    QTest::newRow("negative destination") << 2 << -1 << "ABCDE" << false << false;
    // The same move as in the second row, so only the block makes the difference.
    QTest::newRow("editing blocked") << 0 << 4 << "ABCDE" << false << true;
}

void tst_LocationsList::changeOrder()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, order);
    QFETCH(bool, saves);
    QFETCH(bool, blocked);

    for (int i = 0; i < 5; ++i) {
        const Bookmark webcam = directoryWebcam(QString::number(i + 1), QString(QChar(u'A' + i)));
        webcam->removeDirty();
        model()->addManualLocation(webcam);
        // Cleared again, since adding gave the record its position. A dirty record is itself a
        // reason to save, so a flag left here could write the file in a row that expects none.
        webcam->removeDirty();
    }
    // Set only after the adds, which would be refused under the block.
    model()->setBlockEditing(blocked);
    model()->changeOrder(from, to);
    QCOMPARE(titlesOf(model()->bookmarkLocations()).join(QString()), order);
    // Holds for each row: after a move the records are renumbered to match the array, and after a
    // refused one they still do.
    QCOMPARE(positionsOf(model()->bookmarkLocations()), (QList<qint64>{0, 1, 2, 3, 4}));
    QVERIFY(model()->waitForSaves());
    QCOMPARE(QFile::exists(bookmarksFile()), saves);
}

// Goes through three states: nothing changed, a dirty record at the right position, and a clean
// record at a wrong one. The last two must each cause a save by themselves.
void tst_LocationsList::adjustPositionsSavesOnlyWhenSomethingChanged()
{
    for (int i = 0; i < 3; ++i) {
        const Bookmark webcam = directoryWebcam(QString::number(i + 1), QString::number(i));
        model()->addManualLocation(webcam);
        webcam->removeDirty();
    }
    model()->adjustPositions();
    QVERIFY(model()->waitForSaves());
    QVERIFY(!QFile::exists(bookmarksFile()));

    model()->bookmarkLocations().at(1)->setTitle(QStringLiteral("Changed"));
    model()->adjustPositions();
    QVERIFY(model()->waitForSaves());
    QVERIFY(QFile::exists(bookmarksFile()));
    // The save takes the dirty flag away, so the same change would not be saved again.
    QVERIFY(!model()->bookmarkLocations().at(1)->isDirty());

    // With the file gone, its return below can only come from a new save.
    QFile::remove(bookmarksFile());
    model()->bookmarkLocations().at(2)->setPosition(9);
    // Setting the position may mark the record, so the flag is cleared and the wrong number 9 is
    // left as the one reason to save.
    model()->bookmarkLocations().at(2)->removeDirty();
    model()->adjustPositions();
    QCOMPARE(model()->bookmarkLocations().at(2)->position(), 2);
    QVERIFY(model()->waitForSaves());
    QVERIFY(QFile::exists(bookmarksFile()));
}

void tst_LocationsList::orderBookmarks_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("order");

    // Records in the array: z (position 2), A (position 0), b (position 1), C (position 3, no member).
    QTest::newRow("all by position") << int(BookmarkCollectionAll) << "Abz C";
    // By character code, a space comes before capitals and these before small letters, hence " C",
    // A, b, z.
    QTest::newRow("by title, case-sensitive") << int(BookmarkCollectionLive) << " CAbz";
    QTest::newRow("country by title") << int(BookmarkCollectionCountry) << " CAbz";
    // A and " C" both count as 0 and keep the order they had in the array, where A is second and "
    // C" fourth. Sorting the tie by title would put " C" first. z at 1 and b at 2 follow.
    QTest::newRow("custom collection by member position") << int(BookmarkCollectionCustom) << "A Czb";
    // No rule applies to 99, so the records stay in the order they were added.
    QTest::newRow("unknown type leaves the order") << 99 << "zAb C";
}

void tst_LocationsList::orderBookmarks()
{
    QFETCH(int, type);
    QFETCH(QString, order);

    // Collection order: A (member 0), z (member 1), b (member 2); " C" is no member and counts as 0.
    model()->createNewCustomCollectionWithTitle(QStringLiteral("Mine"));
    const QList<QPair<QString, int>> records{{QStringLiteral("z"), 2}, {QStringLiteral("A"), 0}, {QStringLiteral("b"), 1},
                                             {QStringLiteral(" C"), 3}};
    for (int i = 0; i < records.size(); ++i) {
        const Bookmark webcam = directoryWebcam(QString::number(i + 1), records.at(i).first);
        model()->addManualLocation(webcam);
        // Set after the add, because addManualLocation() gives each record the next position by
        // itself.
        webcam->setPosition(records.at(i).second);
    }
    // The order of these calls makes the member order: id 2 is A, id 1 is z, id 3 is b. Id 4, "
    // C", is left out on purpose.
    model()->assignBookmark(QStringLiteral("2"), 0, false);
    model()->assignBookmark(QStringLiteral("1"), 0, false);
    model()->assignBookmark(QStringLiteral("3"), 0, false);
    model()->setBookmarksCustomCollectionID(0);
    model()->setBookmarksCollectionType(type);
    model()->orderBookmarks();
    QCOMPARE(titlesOf(model()->bookmarkLocations()).join(QString()), order);
}

void tst_LocationsList::filteredCountAndElements()
{
    // 30 bookmarks; those at 3, 11, 20 and 29 have a live image.
    for (int i = 0; i < 30; ++i) {
        // Two digits with a leading zero, so that sorting by title gives the same order as the
        // numbers.
        const Bookmark webcam = directoryWebcam(QString::number(1000 + i), QStringLiteral("Cam %1").arg(i, 2, 10, QLatin1Char('0')));
        // An image address together with an update interval is what puts these four into the live
        // view; the rest have neither.
        if (i == 3 || i == 11 || i == 20 || i == 29) {
            webcam->setUrl(QStringLiteral("http://images.example.net/%1.jpg").arg(i));
            webcam->setUpdateInterval(60);
        }
        model()->addManualLocation(webcam);
    }
    model()->setBookmarksCollectionType(BookmarkCollectionLive);
    model()->orderBookmarks();

    QCOMPARE(model()->getCount(WebcamListTypeBookmarks), 4);
    QCOMPARE(model()->getElement(WebcamListTypeBookmarks, 3)->title(), QStringLiteral("Cam 29"));
    QCOMPARE(model()->getElement(WebcamListTypeBookmarks, 0)->title(), QStringLiteral("Cam 03"));
    // Row 4 is past the four live ones, though the array holds 30 records: the bound is that of
    // the view. A row out of range gives null.
    QVERIFY(!model()->getElement(WebcamListTypeBookmarks, 4));
    QVERIFY(!model()->getElement(WebcamListTypeBookmarks, 30));
    QVERIFY(!model()->getElement(WebcamListTypeBookmarks, -1));

    // The search ignores case and narrows the current collection: of the live four only Cam 20 and
    // Cam 29 match.
    model()->setBookmarkSearchString(QStringLiteral("cam 2"));
    QCOMPARE(model()->getCount(WebcamListTypeBookmarks), 2);
    model()->setBookmarksCollectionType(BookmarkCollectionAll);
    model()->orderBookmarks();
    // Among all bookmarks, Cam 20 to Cam 29 match, which makes ten, and row 9 is the last of them.
    QCOMPARE(model()->getCount(WebcamListTypeBookmarks), 10);
    QCOMPARE(model()->getElement(WebcamListTypeBookmarks, 9)->title(), QStringLiteral("Cam 29"));
    // A null string ends the search, so all 30 are counted again.
    model()->setBookmarkSearchString(QString());
    QCOMPARE(model()->getCount(WebcamListTypeBookmarks), 30);
    QCOMPARE(model()->getElement(WebcamListTypeBookmarks, 29)->title(), QStringLiteral("Cam 29"));
}

void tst_LocationsList::accessByOtherListTypes()
{
    model()->addManualLocation(directoryWebcam(QStringLiteral("1"), QStringLiteral("One")));
    QCOMPARE(model()->getCount(WebcamListTypeNew), 0);
    // This list type has no storage at all, whereas the place results have one that is empty; the
    // count is 0 for both.
    QVERIFY(!model()->getStorage(WebcamListTypeNew).has_value());
    QVERIFY(!model()->getElement(WebcamListTypePlaceResults, 0));
    QCOMPARE(model()->getCount(WebcamListTypePlaceResults), 0);
    QCOMPARE(model()->getStorage(WebcamListTypePlaceResults)->size(), 0);

    model()->setBookmarksCollectionType(BookmarkCollectionManual);
    // The storage is the whole array whatever the collection type, so it holds the one record,
    // while getCount() below goes by the manual view and finds none.
    const std::optional<QList<KeyedObject>> storage = model()->getStorage(WebcamListTypeBookmarks);
    QVERIFY(storage.has_value());
    QCOMPARE(storage->size(), 1);
    QCOMPARE(storage->first(), KeyedObject(model()->bookmarkLocations().first()));
    QCOMPARE(model()->getCount(WebcamListTypeBookmarks), 0);
}

void tst_LocationsList::getElementForWebcamsTravelIDFindsTheFirst()
{
    model()->addLocationAtGivenPosition(directoryWebcam(QStringLiteral("9"), QStringLiteral("First")), false);
    // Both records are accepted under one id; the lookup goes through the array from the front, so
    // the earlier one is returned. An unknown id gives null.
    model()->addLocationAtGivenPosition(directoryWebcam(QStringLiteral("9"), QStringLiteral("Second")), false);
    QCOMPARE(model()->getElementForWebcamsTravelID(QStringLiteral("9"))->title(), QStringLiteral("First"));
    QVERIFY(!model()->getElementForWebcamsTravelID(QStringLiteral("10")));
}

void tst_LocationsList::recordAsksTheModelWhetherItIsBookmarked()
{
    const Bookmark webcam = directoryWebcam(QStringLiteral("77"), QStringLiteral("Asked"));
    QVERIFY(!webcam->isBookmarked());
    model()->addLocation(webcam);
    // The model holds a copy, yet the caller's record now reports itself bookmarked: the answer
    // goes by id, not by object.
    QVERIFY(webcam->isBookmarked());
    QVERIFY(model()->isBookmarked(webcam.get()));
    // The cast picks the overload that takes a record over the one that takes an id; a null record
    // counts as not bookmarked.
    QVERIFY(!model()->isBookmarked(static_cast<const WebcamElement *>(nullptr)));
}

QTEST_GUILESS_MAIN(tst_LocationsList)
#include "tst_LocationsList.moc"
