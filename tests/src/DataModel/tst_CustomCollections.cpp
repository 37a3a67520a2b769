/*
 * Exercises the custom bookmark collections kept by the shared LocationsList: creating, renaming,
 * moving and deleting them, changing their members, and decoding them from an archive. Every test
 * starts with an emptied model and a new TestPaths, sets up collections in memory with
 * mergeCollections, calls the model and compares titles, positions or the selected filter index.
 * Whether a call saves is tested too: waitForSaves runs first, then the test looks for the
 * collections file. Setup therefore passes false to assignBookmark, since a file written by setup
 * would hide the answer.
 */
#include <memory>

#include <QFile>
#include <QTest>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/CustomCollectionWebcamElement.h"
#include "DataModel/CustomCollectionsElement.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/UserDefaults.h"
#include "support/RawKeyedObject.h"
#include "support/TestPaths.h"

using Collection = std::shared_ptr<CustomCollectionsElement>;

namespace {

// Wraps hand-built objects in a list under the same root key that unarchiveCollections is expected
// to read. This bypasses the model, so a test can feed the decoder objects with missing or wrongly
// typed keys.
QByteArray archiveOf(const QList<KeyedObject> &objects)
{
    QVariantList list;
    for (const KeyedObject &object : objects)
        list.append(QVariant::fromValue(object));
    return KeyedArchiver::archivedData(QString::fromLatin1(ModelFiles::kCollectionsRootKey), list);
}

QString collectionsFile()
{
    return ModelFiles::pathInDocuments(ModelFiles::kCollectionsFileName);
}

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

// Qt Test runs the private slots as tests, apart from init, cleanup and those ending in _data. It
// calls init and cleanup around each test, and around each row of a data-driven one. A _data slot
// is paired with its test by name, so the two must be renamed together.
class tst_CustomCollections : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void createRefusesAnExactTitleTwice();
    void changeTitleDoesNotSave();
    void assignAndRemoveMembers();
    void removeFromAllCollections();
    void moveMember_data();
    void moveMember();
    void moveMemberToItsOwnPlaceSavesNothing();
    void moveCollection_data();
    void moveCollection();
    void deleteRenumbersAndTheFilterFollows();
    void deletingTheSelectedCollectionShowsAll();
    void positionInCustomCollection();
    void outOfRangeIndexes();
    void decodesMissingAndBadKeysAsDefaults();

private:
    // The model is one object shared by all tests, so anything a test leaves in it would reach the
    // next one without the resets in init and cleanup.
    LocationsList *model() const { return LocationsList::sharedLocationsList(); }
    // Three collections "A", "B", "C" (not saved); B holds ids 1, 2; C holds id 2.
    void makeThree();
    QStringList titles() const;
    // Declared before m_delegate so that member destruction, which runs in reverse order, drops
    // the delegate first, the same order cleanup uses.
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<ApplicationDelegate> m_delegate;
};

void tst_CustomCollections::init()
{
    m_paths = std::make_unique<TestPaths>();
    m_delegate = std::make_unique<ApplicationDelegate>();
    // Only a raw pointer is handed over; m_delegate keeps ownership, so it has to stay alive for
    // as long as the test uses the shared delegate.
    ApplicationDelegate::setShared(m_delegate.get());
    model()->resetForTesting();
}

// Undoes init in reverse: the model is emptied while the delegate and the paths still exist, then
// the delegate goes, then the paths.
void tst_CustomCollections::cleanup()
{
    model()->resetForTesting();
    m_delegate.reset();
    m_paths.reset();
}

void tst_CustomCollections::makeThree()
{
    model()->mergeCollections({CustomCollectionsElement::initWithTitle(QStringLiteral("A"), 0),
                               CustomCollectionsElement::initWithTitle(QStringLiteral("B"), 1),
                               CustomCollectionsElement::initWithTitle(QStringLiteral("C"), 2)});
    // The last argument asks for a save. It is false here so that tests built on this setup can
    // read the presence of the file as the effect of their own calls.
    QVERIFY(model()->assignBookmark(QStringLiteral("1"), 1, false));
    QVERIFY(model()->assignBookmark(QStringLiteral("2"), 1, false));
    QVERIFY(model()->assignBookmark(QStringLiteral("2"), 2, false));
}

// Joins each title with its stored position, in list order, as in "A0", "B1". One comparison then
// catches both a wrong order and a position that no longer matches the index.
QStringList tst_CustomCollections::titles() const
{
    QStringList result;
    for (const Collection &collection : model()->bookmarksCustomCollections())
        result.append(collection->title() + QString::number(collection->position()));
    return result;
}

void tst_CustomCollections::createRefusesAnExactTitleTwice()
{
    model()->mergeCollections({CustomCollectionsElement::initWithTitle(QStringLiteral("One"), 0),
                               CustomCollectionsElement::initWithTitle(QStringLiteral("Two"), 1)});
    // The return value is the index of the new collection: two exist already, so the first new one
    // is 2. A refused title gives -1.
    QCOMPARE(model()->createNewCustomCollectionWithTitle(QStringLiteral("Alps")), 2);
    QVERIFY(model()->waitForSaves());
    QVERIFY(ModelFiles::existsWithContent(collectionsFile()));
    QCOMPARE(model()->createNewCustomCollectionWithTitle(QStringLiteral("Alps")), -1);
    // Titles are compared with case, so "alps" is accepted beside "Alps" and lands at index 3.
    QCOMPARE(model()->createNewCustomCollectionWithTitle(QStringLiteral("alps")), 3);
    QCOMPARE(titles(), (QStringList{QStringLiteral("One0"), QStringLiteral("Two1"), QStringLiteral("Alps2"),
                                    QStringLiteral("alps3")}));
    QCOMPARE(model()->getBookmarkCountForCustomCollection(3), 0);
}

void tst_CustomCollections::changeTitleDoesNotSave()
{
    makeThree();
    // Renaming does not apply the uniqueness rule that creation has: index 2 is already called
    // "C", and index 0 may still take that title.
    QVERIFY(model()->changeTitle(QStringLiteral("C"), 0));
    QCOMPARE(model()->titleForCustomCollection(0), QStringLiteral("C"));
    // Valid indexes are 0 to 2 here, so 3 is the first one past the end.
    QVERIFY(!model()->changeTitle(QStringLiteral("X"), 3));
    QVERIFY(model()->waitForSaves());
    QVERIFY(!QFile::exists(collectionsFile()));
}

void tst_CustomCollections::assignAndRemoveMembers()
{
    makeThree();
    QVERIFY(model()->assignBookmark(QStringLiteral("7"), 0, true));
    QVERIFY(model()->waitForSaves());
    QVERIFY(ModelFiles::existsWithContent(collectionsFile()));
    // Assigning an id that is already a member returns false and leaves the count at 1, even with
    // saving requested.
    QVERIFY(!model()->assignBookmark(QStringLiteral("7"), 0, true));
    QCOMPARE(model()->getBookmarkCountForCustomCollection(0), 1);
    QVERIFY(!model()->assignBookmark(QString(), 0, false));
    QVERIFY(!model()->assignBookmark(QStringLiteral("8"), 3, false));
    QVERIFY(!model()->assignBookmark(QStringLiteral("8"), -1, false));

    QVERIFY(model()->removeBookmark(QStringLiteral("1"), 1, false));
    const auto &members = model()->bookmarksCustomCollections().at(1)->webcamElements();
    QCOMPARE(members.size(), 1);
    QCOMPARE(members.first()->webcamsTravelID(), QStringLiteral("2"));
    // Id 2 was at position 1; removing id 1 in front of it must close the gap and renumber it to
    // 0.
    QCOMPARE(members.first()->position(), 0);
    QVERIFY(!model()->removeBookmark(QStringLiteral("1"), 1, false));
    QVERIFY(!model()->removeBookmark(QStringLiteral("2"), 5, false));
}

void tst_CustomCollections::removeFromAllCollections()
{
    makeThree();
    model()->removeBookmarkFromAllCollections(QStringLiteral("2"));
    QVERIFY(!model()->isBookmark(QStringLiteral("2"), 1));
    QVERIFY(!model()->isBookmark(QStringLiteral("2"), 2));
    QVERIFY(model()->isBookmark(QStringLiteral("1"), 1));

    QVERIFY(model()->waitForSaves());
    const std::optional<QByteArray> data = ModelFiles::readFile(collectionsFile());
    QVERIFY(data.has_value());
    const auto stored = ModelFiles::unarchiveCollections(*data);
    QVERIFY(stored.has_value());
    QCOMPARE(stored->at(1)->webcamElements().size(), 1);
    // C lost its only member but is still written to the file, as an empty collection.
    QCOMPARE(stored->at(2)->webcamElements().size(), 0);

    // Saved also when the id was nowhere.
    QFile::remove(collectionsFile());
    // The file from the first save has just been deleted, so finding one afterwards proves that
    // this call wrote it.
    model()->removeBookmarkFromAllCollections(QStringLiteral("99"));
    QVERIFY(model()->waitForSaves());
    QVERIFY(QFile::exists(collectionsFile()));
}

void tst_CustomCollections::moveMember_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("result");
    // Qt Test stores a string literal streamed into a row as a QString, which is why plain
    // literals match this column.
    QTest::addColumn<QString>("order");
    // Taking "a" out of "abcd" leaves "bcd"; destination 10 is beyond the end, so "a" is appended,
    // giving "bcda".
    QTest::newRow("first past the end goes last") << 0 << 10 << true << "bcda";
    QTest::newRow("last to the top") << 3 << 0 << true << "dabc";
    QTest::newRow("source past the end") << 4 << 0 << false << "abcd";
    QTest::newRow("negative source") << -1 << 0 << false << "abcd";
    // Only a destination that is too large is pulled back to the end; a negative one is refused
    // and the order stays as it was.
    QTest::newRow("negative destination") << 1 << -1 << false << "abcd";
}

void tst_CustomCollections::moveMember()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, result);
    QFETCH(QString, order);

    model()->mergeCollections({CustomCollectionsElement::initWithTitle(QStringLiteral("Four"), 0)});
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")})
        model()->assignBookmark(id, 0, false);
    QCOMPARE(model()->changeBookmarkOrderFromLocation(from, to, 0), result);
    QString ids;
    QList<qint64> positions;
    for (const auto &member : model()->bookmarksCustomCollections().first()->webcamElements()) {
        ids += member->webcamsTravelID();
        positions.append(member->position());
    }
    QCOMPARE(ids, order);
    // Positions must run from 0 to 3 after accepted and refused moves alike, whatever order the
    // ids are in.
    QCOMPARE(positions, (QList<qint64>{0, 1, 2, 3}));
    QVERIFY(model()->waitForSaves());
    // Setup saved nothing, so the file exists exactly when the move was accepted.
    QCOMPARE(QFile::exists(collectionsFile()), result);
}

void tst_CustomCollections::moveMemberToItsOwnPlaceSavesNothing()
{
    makeThree();
    // Equal source and destination count as success before any range is checked: collection 0 is
    // empty and collection 7 below does not exist, yet both calls return true.
    QVERIFY(model()->changeBookmarkOrderFromLocation(2, 2, 0));
    QVERIFY(model()->changeBookmarkOrderFromLocation(1, 1, 7));
    QVERIFY(model()->waitForSaves());
    QVERIFY(!QFile::exists(collectionsFile()));
    // With different places the collection index does matter, and 5 is refused.
    QVERIFY(!model()->changeBookmarkOrderFromLocation(0, 1, 5));
}

void tst_CustomCollections::moveCollection_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("selectedAfter");
    // The filter selects B (index 1) before the move.
    QTest::newRow("selected to the top") << 1 << 0 << true << "B0A1C2" << 0;
    // A leaves index 0 and goes to the end, so B slides from 1 to 0 and the selected index has to
    // follow it.
    QTest::newRow("other past the end") << 0 << 10 << true << "B0C1A2" << 0;
    // C is inserted at 0, ahead of B, which pushes the selected index from 1 up to 2.
    QTest::newRow("other over the selected") << 2 << 0 << true << "C0A1B2" << 2;
    QTest::newRow("selected past the end") << 1 << 5 << true << "A0C1B2" << 2;
    QTest::newRow("source past the end") << 3 << 0 << false << "A0B1C2" << 1;
    QTest::newRow("negative destination") << 0 << -2 << false << "A0B1C2" << 1;
}

void tst_CustomCollections::moveCollection()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, result);
    QFETCH(QString, order);
    QFETCH(int, selectedAfter);

    makeThree();
    model()->setBookmarksCollectionType(BookmarkCollectionCustom);
    model()->setBookmarksCustomCollectionID(1);
    QCOMPARE(model()->changeCustomCollectionOrderFromLocation(from, to), result);
    QCOMPARE(titles().join(QString()), order);
    QCOMPARE(model()->bookmarksCustomCollectionID(), selectedAfter);
    QCOMPARE(model()->bookmarksCollectionType(), int(BookmarkCollectionCustom));
    // The filter follows the collection and not the number, so in every row, refused moves
    // included, the selected index must still lead to B.
    QCOMPARE(model()->titleForCustomCollection(selectedAfter), QStringLiteral("B"));
    // The stored default is compared only where the move changed the selected index from its
    // starting value of 1.
    if (result && selectedAfter != 1) {
        QCOMPARE(UserDefaults::standardUserDefaults().integerForKey(key(LocationsList::kLastBookmarkCollectionCustomIDKey)),
                 selectedAfter);
    }
}

void tst_CustomCollections::deleteRenumbersAndTheFilterFollows()
{
    makeThree();
    model()->setBookmarksCollectionType(BookmarkCollectionCustom);
    model()->setBookmarksCustomCollectionID(1);
    QVERIFY(model()->deleteCustomCollectionAtIndex(0));
    QCOMPARE(titles(), (QStringList{QStringLiteral("B0"), QStringLiteral("C1")}));
    QVERIFY(model()->waitForSaves());
    QVERIFY(ModelFiles::existsWithContent(collectionsFile()));
    // Still the collection it showed, B, now at index 0.
    QCOMPARE(model()->bookmarksCustomCollectionID(), 0);
    QCOMPARE(model()->bookmarksCollectionType(), int(BookmarkCollectionCustom));
    QCOMPARE(UserDefaults::standardUserDefaults().integerForKey(key(LocationsList::kLastBookmarkCollectionCustomIDKey)), 0);
    // B still holds ids 1 and 2 and C holds id 2, yet 0 is expected, so this count is not a tally
    // of stored member ids.
    QCOMPARE(model()->findMatchingBookmarksCount(BookmarkCollectionCustom, QString(), 0), 0);

    // Deleting a collection after the selected one leaves the selection alone.
    QVERIFY(model()->deleteCustomCollectionAtIndex(1));
    QCOMPARE(model()->bookmarksCustomCollectionID(), 0);
    // Two deletions leave only B at index 0, so index 1 is now past the end.
    QVERIFY(!model()->deleteCustomCollectionAtIndex(1));
    QVERIFY(!model()->deleteCustomCollectionAtIndex(-1));
}

void tst_CustomCollections::deletingTheSelectedCollectionShowsAll()
{
    makeThree();
    model()->setBookmarksCollectionType(BookmarkCollectionCustom);
    model()->setBookmarksCustomCollectionID(2);
    QVERIFY(model()->deleteCustomCollectionAtIndex(2));
    QCOMPARE(model()->bookmarksCollectionType(), int(BookmarkCollectionAll));
    QCOMPARE(model()->bookmarksCustomCollectionID(), -1);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The fallback is also written to the user defaults: type 0 and collection index -1, matching
    // what the model reports.
    QCOMPARE(defaults.integerForKey(key(LocationsList::kLastBookmarkCollectionTypeKey)), 0);
    QCOMPARE(defaults.integerForKey(key(LocationsList::kLastBookmarkCollectionCustomIDKey)), -1);

    // Another filter type keeps its type; only the stale collection index goes.
    model()->setBookmarksCollectionType(BookmarkCollectionVideo);
    // A and B remain at this point. The collection index is kept even while the type is Video, so
    // deleting A must still clear it.
    model()->setBookmarksCustomCollectionID(0);
    QVERIFY(model()->deleteCustomCollectionAtIndex(0));
    QCOMPARE(model()->bookmarksCollectionType(), int(BookmarkCollectionVideo));
    QCOMPARE(model()->bookmarksCustomCollectionID(), -1);
}

void tst_CustomCollections::positionInCustomCollection()
{
    makeThree();
    // No collection is selected after the reset, and the answer is 0.
    QCOMPARE(model()->positionInCustomCollection(QStringLiteral("2")), 0);
    // The filter type is not set in this test; the selected collection index alone decides which
    // collection is searched.
    model()->setBookmarksCustomCollectionID(1);
    QCOMPARE(model()->positionInCustomCollection(QStringLiteral("2")), 1);
    // An absent id also gives 0, the same as a member in first place, so callers cannot tell the
    // two apart by this result. Use isBookmark to test for membership.
    QCOMPARE(model()->positionInCustomCollection(QStringLiteral("9")), 0);
    model()->setBookmarksCustomCollectionID(3);
    QCOMPARE(model()->positionInCustomCollection(QStringLiteral("2")), 0);
}

void tst_CustomCollections::outOfRangeIndexes()
{
    makeThree();
    // Covers just below the range, the first index past the three collections, and one far beyond.
    for (int index : {-1, 3, 100}) {
        QCOMPARE(model()->getBookmarkCountForCustomCollection(index), 0);
        QCOMPARE(model()->titleForCustomCollection(index), QStringLiteral(""));
        QVERIFY(!model()->isBookmark(QStringLiteral("1"), index));
        model()->adjustWebcamsPositionsOfCustomCollection(index);
    }
    // Puts two positions out of step with the list order on purpose; the adjust calls must rewrite
    // them from the indexes, 7 back to 2 and 5 back to 1, without saving.
    model()->bookmarksCustomCollections().at(2)->setPosition(7);
    model()->bookmarksCustomCollections().at(1)->webcamElements().at(1)->setPosition(5);
    model()->adjustCustomCollectionPositions();
    model()->adjustWebcamsPositionsOfCustomCollection(1);
    QCOMPARE(titles(), (QStringList{QStringLiteral("A0"), QStringLiteral("B1"), QStringLiteral("C2")}));
    QCOMPARE(model()->bookmarksCustomCollections().at(1)->webcamElements().at(1)->position(), 1);
    QVERIFY(model()->waitForSaves());
    QVERIFY(!QFile::exists(collectionsFile()));
}

void tst_CustomCollections::decodesMissingAndBadKeysAsDefaults()
{
    // RawKeyedObject carries the real archive class name with freely chosen keys, so the decoder
    // takes it for a collection.
    const KeyedObject onlyTitle = std::make_shared<RawKeyedObject>(
        QString::fromLatin1(CustomCollectionsElement::kArchiveClassName), RawKeyedObject::Keys{{QStringLiteral("title"), QStringLiteral("Bare")}});
    const KeyedObject badKeys = std::make_shared<RawKeyedObject>(
        QString::fromLatin1(CustomCollectionsElement::kArchiveClassName),
        RawKeyedObject::Keys{{QStringLiteral("title"), 12},
                                        {QStringLiteral("position"), QStringLiteral("first")},
                                        {QStringLiteral("webcamElements"), QStringLiteral("none")}});
    const KeyedObject bareMember = std::make_shared<RawKeyedObject>(
        QString::fromLatin1(CustomCollectionWebcamElement::kArchiveClassName), RawKeyedObject::Keys{});
    const KeyedObject withBareMember = std::make_shared<RawKeyedObject>(
        QString::fromLatin1(CustomCollectionsElement::kArchiveClassName),
        RawKeyedObject::Keys{{QStringLiteral("title"), QStringLiteral("Members")},
                                        {QStringLiteral("position"), 4},
                                        {QStringLiteral("webcamElements"),
                                         QVariantList{QVariant::fromValue(bareMember), QStringLiteral("stray")}}});

    const auto decoded = ModelFiles::unarchiveCollections(archiveOf({onlyTitle, badKeys, withBareMember}));
    QVERIFY(decoded.has_value());
    QCOMPARE(decoded->size(), 3);
    QCOMPARE(decoded->at(0)->title(), QStringLiteral("Bare"));
    QCOMPARE(decoded->at(0)->position(), 0);
    QVERIFY(decoded->at(0)->webcamElements().isEmpty());
    // A value of the wrong type is not converted: the number 12 becomes an empty title, not "12",
    // and the text "first" becomes position 0.
    QCOMPARE(decoded->at(1)->title(), QStringLiteral(""));
    QCOMPARE(decoded->at(1)->position(), 0);
    QVERIFY(decoded->at(1)->webcamElements().isEmpty());
    // Decoding keeps the stored position, 4, although this collection sits at index 2; nothing is
    // renumbered at this stage.
    QCOMPARE(decoded->at(2)->position(), 4);
    // The list held one member object and one plain string; the string is dropped without failing
    // the whole archive.
    QCOMPARE(decoded->at(2)->webcamElements().size(), 1);
    // A member archived without an id does not end up with an empty one; it gets a 36-character
    // id.
    QCOMPARE(decoded->at(2)->webcamElements().first()->webcamsTravelID().size(), 36);
    QCOMPARE(decoded->at(2)->webcamElements().first()->position(), 0);

    // A collection read without members takes new ones.
    model()->mergeCollections(*decoded);
    QVERIFY(model()->assignBookmark(QStringLiteral("5"), 0, false));
    QCOMPARE(model()->getBookmarkCountForCustomCollection(0), 1);
}

// Builds a main with no GUI application, as these tests need no windows. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_CustomCollections)
#include "tst_CustomCollections.moc"
