/*
 * Tests how the model merges a cloud BookmarkDocument with its local bookmarks, collections and
 * search history. Some tests fill a document in memory and call mergeElement for one list or
 * mergeDocument for all three. Others write member files into a package folder and open it, or let
 * the model load it, so that file times and conflict copies count too. The tests share the
 * singleton model, a delegate that holds the local change times and counts refreshes, and the
 * package path. Each test sets the local lists and their times first, merges, then compares the
 * lists, times, pending pushes and files.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QTest>

#include "Cloud/CloudContainer.h"
#include "Cloud/CloudDocument.h"
#include "DataModel/ApplicationDelegate.h"
#include "DataModel/BookmarkDocument.h"
#include "DataModel/CloudAgreement.h"
#include "DataModel/CloudMerge.h"
#include "DataModel/CustomCollectionsElement.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/UserDefaults.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

using Bookmark = std::shared_ptr<WebcamElement>;

// The id is what the tests compare later; the title follows from it, so "local" becomes "Cam
// local".
Bookmark webcam(const QString &id)
{
    Bookmark element = WebcamElement::initNewWebcamTravel();
    element->setWebcamtravelid(id);
    element->setTitle(QStringLiteral("Cam ") + id);
    element->setPosition(0);
    return element;
}

std::shared_ptr<SearchLocationElement> place(const QString &name)
{
    auto entry = std::make_shared<SearchLocationElement>();
    entry->setName(name);
    return entry;
}

// Converts seconds to whole milliseconds and cuts off the rest. Fractions such as 0.25 and 0.5 are
// exact in binary, so kLocal + 0.25 becomes exactly 1600000000250 ms.
QDateTime at(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
}

// Keeps order and duplicates, so a comparison with the result also checks the order of the
// bookmarks.
QStringList ids(const QList<Bookmark> &bookmarks)
{
    QStringList list;
    for (const Bookmark &bookmark : bookmarks)
        list.append(bookmark->webcamtravelid());
    return list;
}

// The reference time in seconds; the rows place either side a few seconds before or after it. It
// is a whole number, so cutting bookmark times to seconds leaves it unchanged.
constexpr double kLocal = 1600000000;

} // namespace

class tst_CloudMerge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every data row, not just once per test, so no row sees another's lists, times or
    // counts. The package is only a path at this point; writeMember creates the folder when a test
    // needs it on disk.
    void init()
    {
        m_paths = std::make_unique<TestPaths>();
        m_delegate = std::make_unique<Delegate>();
        ApplicationDelegate::setShared(m_delegate.get());
        model()->resetForTesting();
        m_package = m_paths->root() + QStringLiteral("/shared/Documents/Bookmarks.qnb");
    }
    // The model is reset first, while the delegate, which is registered by raw pointer, and the
    // test folders still exist.
    void cleanup()
    {
        model()->resetForTesting();
        m_delegate.reset();
        m_paths.reset();
    }

    void mergeOfOneList_data();
    void mergeOfOneList();
    void mergeOfTheDocument_data();
    void mergeOfTheDocument();
    void membersThatAreAbsentOrUnreadable_data();
    void membersThatAreAbsentOrUnreadable();
    void conflicts_data();
    void conflicts();
    void mergeGivesBackABlockItFound();
    void changesOnBothSidesSinceTheAgreement_data();
    void changesOnBothSidesSinceTheAgreement();

private:
    // Adds only a refresh count; the change times come from the base class. Each row gets a new
    // object, so the count starts at zero.
    class Delegate final : public ApplicationDelegate {
    public:
        int refreshes = 0;
        void refreshBookmarksFromiCloud() override { ++refreshes; }
    };
    static LocationsList *model() { return LocationsList::sharedLocationsList(); }
    // Counts pushes that are scheduled and still waiting, so a test can tell that the merge asked
    // for one without any push having to run.
    static int pushes() { return DelayedCall::pendingCount(nullptr, QStringLiteral("bookmarksChanged")); }
    void writeMember(const char *name, const QByteArray &bytes, double seconds);

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<Delegate> m_delegate;
    QString m_package;
};

// The modification time is the only change time such a member is given, so it decides which side
// is newer. A QVERIFY that fails here marks the test failed but returns only from this helper; the
// caller goes on.
void tst_CloudMerge::writeMember(const char *name, const QByteArray &bytes, double seconds)
{
    QDir().mkpath(m_package);
    QFile file(QDir(m_package).filePath(QString::fromLatin1(name)));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // The bytes must reach the file before its time is set, otherwise the write made on closing
    // would replace that time with the present one.
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(at(seconds), QFileDevice::FileModificationTime));
}

// The bookmarks list against the local one: the decision and what the model holds afterwards.
void tst_CloudMerge::mergeOfOneList_data()
{
    QTest::addColumn<int>("cloudCount"); // -1: none
    QTest::addColumn<double>("cloudTime");
    QTest::addColumn<double>("localTime");
    QTest::addColumn<bool>("blockEditing");
    // In these rows 3 goes with a local list that was replaced, 1 with equal times or a refused
    // replacement, 0 with a newer local list or no cloud list, and 2 with a newer empty cloud list
    // against a local time of 1.0.
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("taken");
    QTest::newRow("equal") << 2 << kLocal << kLocal << false << 1 << false;
    QTest::newRow("local newer") << 2 << kLocal - 5 << kLocal << false << 0 << false;
    QTest::newRow("cloud newer") << 2 << kLocal + 5 << kLocal << false << 3 << true;
    // A local time of 1.0 stands for a list never changed. The empty cloud list is far newer, yet
    // the local bookmark stays.
    QTest::newRow("cloud newer, empty, local never changed") << 0 << kLocal << 1.0 << false << 2 << false;
    // A newer empty list is a deletion made elsewhere: it empties a changed local list too.
    QTest::newRow("cloud newer, empty, local changed") << 0 << kLocal + 5 << kLocal << false << 3 << true;
    // No list is not an empty list: five seconds newer, it still removes nothing here, while the
    // empty list in the row above does.
    QTest::newRow("null cloud list") << -1 << kLocal + 5 << kLocal << false << 0 << false;
    // Bookmark times travel in whole seconds; a fraction on this side is no difference.
    QTest::newRow("whole seconds") << 2 << kLocal << kLocal + 0.7 << false << 1 << false;
    // The times are only 0.3 s apart, but in whole seconds they are 1600000001 and 1600000000, so
    // the cloud is newer.
    QTest::newRow("a second apart") << 2 << kLocal + 1 << kLocal + 0.7 << false << 3 << true;
    // Refused while editing is blocked: nothing saved, the time kept, so the next merge takes it.
    QTest::newRow("refused replacement") << 2 << kLocal + 5 << kLocal << true << 1 << false;
}

void tst_CloudMerge::mergeOfOneList()
{
    QFETCH(int, cloudCount);
    QFETCH(double, cloudTime);
    QFETCH(double, localTime);
    QFETCH(bool, blockEditing);
    QFETCH(int, result);
    QFETCH(bool, taken);

    model()->addManualLocation(webcam(QStringLiteral("local")));
    // Set after the bookmark is added, so that the merge sees the row's time whatever the adding
    // did to it.
    m_delegate->setLastBookmarkChangeTimestamp(localTime);
    BookmarkDocument document(m_package);
    // For -1 the setter is not called at all, which leaves the document without a list; 0 gives it
    // an empty one.
    if (cloudCount >= 0) {
        BookmarkDocument::Bookmarks list;
        for (int i = 0; i < cloudCount; ++i)
            list.append(webcam(QStringLiteral("cloud%1").arg(i)));
        document.setBookmarks(list);
    }
    document.setLastBookmarksUpdate(at(cloudTime));
    model()->setBlockEditing(blockEditing);

    QCOMPARE(model()->mergeElement(CloudMerge::KindBookmarks, &document), result);
    // The file checks below hold only once the saves have finished.
    QVERIFY(model()->waitForSaves());
    const QString file = ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName);
    if (taken) {
        QStringList cloudIds;
        for (int i = 0; i < cloudCount; ++i)
            cloudIds.append(QStringLiteral("cloud%1").arg(i));
        QCOMPARE(ids(model()->bookmarkLocations()), cloudIds);
        QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), cloudTime);
        // The saved file carries the cloud's time, not the moment of the save, so a list taken in
        // does not pass for a newer local change.
        QCOMPARE(ModelFiles::modificationDate(file), at(cloudTime));
    } else {
        QCOMPARE(ids(model()->bookmarkLocations()), QStringList{QStringLiteral("local")});
        QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), localTime);
        // No file at all shows that the merge saved nothing; adding the local bookmark above does
        // not write one either.
        QVERIFY(!QFileInfo::exists(file));
    }
    // The cloud time is remembered in every row, also where the list was older, missing or
    // refused.
    QCOMPARE(model()->latestiCloudTimestamp(), cloudTime);
}

// Part of the merge of all three lists: what is saved, pushed and refreshed.
void tst_CloudMerge::mergeOfTheDocument_data()
{
    QTest::addColumn<QList<int>>("cloudAgainstLocal"); // per list: -1 older, 0 equal, 1 newer
    QTest::addColumn<bool>("push");
    QTest::addColumn<bool>("refresh");
    // The push is due to the history, whose cloud copy is 10 s older than the local one; the
    // refresh is due to the bookmarks taken in.
    QTest::newRow("bookmarks newer, collections equal, history older") << QList<int>{1, 0, -1} << true << true;
    QTest::newRow("all equal") << QList<int>{0, 0, 0} << false << false;
    // A newer history is taken in, but only bookmarks and collections call for a refresh.
    QTest::newRow("only history newer") << QList<int>{0, 0, 1} << false << false;
    QTest::newRow("only collections newer") << QList<int>{0, 1, 0} << false << true;
}

void tst_CloudMerge::mergeOfTheDocument()
{
    QFETCH(QList<int>, cloudAgainstLocal);
    QFETCH(bool, push);
    QFETCH(bool, refresh);

    model()->addManualLocation(webcam(QStringLiteral("local")));
    model()->bookmarksCustomCollections().append(CustomCollectionsElement::initWithTitle(QStringLiteral("Local"), 0));
    model()->setSearchHistory({place(QStringLiteral("Local"))});
    m_delegate->setLastBookmarkChangeTimestamp(kLocal);
    m_delegate->setLastCollectionsChangeTimestamp(kLocal + 0.5);
    m_delegate->setLastSearchHistoryChangeTimestamp(kLocal + 0.25);
    model()->setIsiCloud(true);

    BookmarkDocument document(m_package);
    document.setBookmarks(BookmarkDocument::Bookmarks{webcam(QStringLiteral("cloud"))});
    document.setCollections(
        BookmarkDocument::Collections{CustomCollectionsElement::initWithTitle(QStringLiteral("Cloud"), 0)});
    document.setSearchHistory(BookmarkDocument::SearchEntries{place(QStringLiteral("Cloud"))});
    document.setLastBookmarksUpdate(at(kLocal + cloudAgainstLocal[0] * 10));
    document.setLastCollectionUpdate(at(kLocal + 0.5 + cloudAgainstLocal[1] * 10));
    document.setLastSearchHistoryUpdate(at(kLocal + 0.25 + cloudAgainstLocal[2] * 10));

    model()->mergeDocument(&document, true);
    // Each list follows its own time, so one merge may take the cloud's bookmarks and keep the
    // local history.
    QCOMPARE(model()->bookmarkLocations().first()->webcamtravelid(),
             cloudAgainstLocal[0] > 0 ? QStringLiteral("cloud") : QStringLiteral("local"));
    QCOMPARE(model()->bookmarksCustomCollections().first()->title(),
             cloudAgainstLocal[1] > 0 ? QStringLiteral("Cloud") : QStringLiteral("Local"));
    QCOMPARE(model()->searchHistory().first()->name(),
             cloudAgainstLocal[2] > 0 ? QStringLiteral("Cloud") : QStringLiteral("Local"));
    // The fraction must survive: a newer cloud history leaves kLocal + 10.25, an equal or older
    // one leaves kLocal + 0.25.
    QCOMPARE(m_delegate->lastSearchHistoryChangeTimestamp(), kLocal + 0.25 + qMax(0, cloudAgainstLocal[2]) * 10);
    QCOMPARE(pushes(), push ? 1 : 0);
    QCOMPARE(m_delegate->refreshes, refresh ? 1 : 0);
    // The merge's own saves asked for no push; the block is given back.
    QVERIFY(!model()->isBlockingiCloud());
}

void tst_CloudMerge::membersThatAreAbsentOrUnreadable_data()
{
    QTest::addColumn<QString>("member"); // how the collections member is
    QTest::addColumn<bool>("localCollections");
    QTest::addColumn<int>("result");
    QTest::newRow("absent, local empty") << "absent" << false << 1;
    // This text only selects the local time of 1.0 further down; in the package the member is just
    // as absent as in the row above.
    QTest::newRow("absent, local never changed") << "absent never changed" << true << 1;
    QTest::newRow("absent, local changed") << "absent" << true << 0;
    // The local list is empty here as in the first row, but the result is 0 instead of 1: a member
    // that cannot be read is not treated as an absent one.
    QTest::newRow("unreadable") << "unreadable" << false << 0;
    QTest::newRow("not downloaded") << "not downloaded" << false << 0;
}

void tst_CloudMerge::membersThatAreAbsentOrUnreadable()
{
    QFETCH(QString, member);
    QFETCH(bool, localCollections);
    QFETCH(int, result);
    // Written in every row, so the package exists and opens; only the collections member varies.
    writeMember(ModelFiles::kBookmarksFileName,
                ModelFiles::archiveBookmarks({webcam(QStringLiteral("c"))}, ModelFiles::kCloudBookmarksRootKey), kLocal);
    const QString memberPath = m_package + QStringLiteral("/collections.plist");
    if (member == QLatin1String("unreadable"))
        writeMember(ModelFiles::kCollectionsFileName, "not an archive", kLocal + 10);
    if (member == QLatin1String("not downloaded")) {
        writeMember(ModelFiles::kCollectionsFileName,
                    ModelFiles::archiveCollections({CustomCollectionsElement::initWithTitle(QStringLiteral("C"), 0)}),
                    kLocal + 10);
        // The file holds a valid archive, so the mark alone makes the difference in this row.
        CloudContainer::setNotDownloadedForTesting(memberPath, true);
    }
    if (localCollections)
        model()->bookmarksCustomCollections().append(CustomCollectionsElement::initWithTitle(QStringLiteral("L"), 0));
    m_delegate->setLastCollectionsChangeTimestamp(member == QLatin1String("absent never changed") ? 1.0 : kLocal);

    BookmarkDocument document(m_package);
    // Empty until the handler runs, which tells an open still under way from one that failed.
    std::optional<bool> opened;
    document.openWithCompletionHandler([&](bool success) { opened = success; });
    QTRY_VERIFY_WITH_TIMEOUT(opened.has_value(), kTimeout);
    QVERIFY(*opened);
    QCOMPARE(model()->mergeElement(CloudMerge::KindCollections, &document), result);
    // The mark is set through a static call and does not end with the document, so it is taken
    // back here.
    CloudContainer::setNotDownloadedForTesting(memberPath, false);
}

void tst_CloudMerge::conflicts_data()
{
    // One conflict copy per entry; entry i is written with the bookmark "copy" followed by i.
    QTest::addColumn<QList<double>>("copyTimes");
    QTest::addColumn<bool>("currentThere");
    QTest::addColumn<QString>("winner"); // the bookmarks member afterwards
    QTest::newRow("a tie keeps the current member") << QList<double>{kLocal, kLocal} << true << "current";
    QTest::newRow("an older copy goes") << QList<double>{kLocal - 100} << true << "current";
    // Copy 0 is 100 s older than the current member and copy 1 is 100 s newer, so the newest of
    // all three wins, not the first copy found.
    QTest::newRow("a newer copy wins") << QList<double>{kLocal - 100, kLocal + 100} << true << "copy1";
    QTest::newRow("no current version") << QList<double>{kLocal + 100} << false << "";
}

void tst_CloudMerge::conflicts()
{
    QFETCH(QList<double>, copyTimes);
    QFETCH(bool, currentThere);
    QFETCH(QString, winner);
    // The model finds the package itself in this test, so the container folder must be the one
    // m_package lies in.
    UserDefaults::standardUserDefaults().setObject(m_paths->root() + QStringLiteral("/shared"),
                                                   QStringLiteral("CloudContainerFolder"));
    const auto archive = [](const QString &id) {
        return ModelFiles::archiveBookmarks({webcam(id)}, ModelFiles::kCloudBookmarksRootKey);
    };
    if (currentThere)
        writeMember(ModelFiles::kBookmarksFileName, archive(QStringLiteral("current")), kLocal);
    QStringList copies;
    for (int i = 0; i < copyTimes.size(); ++i) {
        // The index makes the names distinct and sorts them in the order they are written, which
        // is how entryList returns them for the comparison below.
        const QString name = QStringLiteral("bookmarks.sync-conflict-2024010%1-000000-ABC.plist").arg(i);
        writeMember(qPrintable(name), archive(QStringLiteral("copy%1").arg(i)), copyTimes[i]);
        copies.append(name);
    }
    // Older than every member written above, so whichever version wins is also newer than the
    // local list and reaches the model.
    m_delegate->setLastBookmarkChangeTimestamp(kLocal - 1000);
    model()->setIsiCloud(true);
    model()->loadiCloudData();
    QTRY_VERIFY_WITH_TIMEOUT(model()->bookmarkDocument() && !model()->isiCloudOpeningOrClosing(), kTimeout);

    if (winner.isEmpty()) {
        // Nothing to compare with: the copies stay and editing is open again.
        QTRY_VERIFY_WITH_TIMEOUT(!model()->blockEditing(), kTimeout);
        // Leaves time for a late removal to show before the folder is listed.
        QTest::qWait(300);
        QCOMPARE(QDir(m_package).entryList(QDir::Files), copies);
        return;
    }
    // The copies are gone and only the plain member name is left, also when a copy won.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(m_package).entryList(QDir::Files), QStringList{QStringLiteral("bookmarks.plist")},
                              kTimeout);
    // The winner's lists arrive through the re-read and the merge that follows.
    QTRY_COMPARE_WITH_TIMEOUT(ids(model()->bookmarkLocations()), QStringList{winner}, kTimeout);
    QVERIFY(!model()->blockEditing());
    QVERIFY(m_delegate->refreshes >= 1);
}

// An editor holds the block while an open's merge runs: the editor's block outlives the merge.
// Both sides changed the list since they last agreed: what either added stays, what either deleted
// stays deleted, and the newer list decides the rest. Without an agreement the newer list wins.
void tst_CloudMerge::changesOnBothSidesSinceTheAgreement_data()
{
    QTest::addColumn<QString>("agreed"); // "-": none kept; "other": kept for another package
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("cloud");
    QTest::addColumn<bool>("cloudNewer");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("push");
    // Both sides still hold a and b, so x and y are additions. The newer list gives the order and
    // the other side's addition follows it: a b y, then x.
    QTest::newRow("both added, cloud newer") << "a b" << "a b x" << "a b y" << true << "a b y x" << true;
    QTest::newRow("both added, local newer") << "a b" << "a b x" << "a b y" << false << "a b x y" << true;
    // b was agreed and is missing here, so it was deleted here and goes although the newer cloud
    // list still has it. The cloud must learn of that, hence the push.
    QTest::newRow("deleted here, added there") << "a b" << "a" << "a b y" << true << "a y" << true;
    QTest::newRow("deleted there") << "a b" << "a b" << "a" << true << "a" << false;
    // The older list's deletion counts too: b goes although the newer local list holds it, and x
    // stays as an addition.
    QTest::newRow("deleted there, local newer") << "a b" << "a b x" << "a" << false << "a x" << true;
    QTest::newRow("all deleted there, added here") << "a" << "a x" << "" << true << "x" << true;
    QTest::newRow("all deleted there") << "a b" << "a b" << "" << true << "" << false;
    // Without an agreement nothing tells whether x was added here or deleted there, so the newer
    // list is taken as it is.
    QTest::newRow("no agreement kept") << "-" << "a x" << "a y" << true << "a y" << false;
    // The agreement kept for the other package is a, x, y. Used by mistake, it would make x
    // deleted there and y deleted here and leave only a, so the expected "a y" shows that it was
    // ignored.
    QTest::newRow("agreed with another package") << "other" << "a x" << "a y" << true << "a y" << false;
}

void tst_CloudMerge::changesOnBothSidesSinceTheAgreement()
{
    QFETCH(QString, agreed);
    QFETCH(QString, local);
    QFETCH(QString, cloud);
    QFETCH(bool, cloudNewer);
    QFETCH(QString, result);
    QFETCH(bool, push);
    // Skipping empty parts turns an empty text into an empty list, not a list with one empty id.
    const auto words = [](const QString &text) { return text.split(QLatin1Char(' '), Qt::SkipEmptyParts); };

    if (agreed == QLatin1String("other"))
        CloudAgreement::setAgreed(CloudAgreement::List::Bookmarks, m_package + QStringLiteral("2"), {"a", "x", "y"});
    else if (agreed != QLatin1String("-"))
        CloudAgreement::setAgreed(CloudAgreement::List::Bookmarks, m_package, words(agreed));
    for (const QString &id : words(local))
        model()->addManualLocation(webcam(id));
    const double localTime = cloudNewer ? kLocal : kLocal + 10;
    const double cloudTime = cloudNewer ? kLocal + 10 : kLocal;
    m_delegate->setLastBookmarkChangeTimestamp(localTime);
    // The other lists agree, so that only the bookmarks decide.
    m_delegate->setLastCollectionsChangeTimestamp(kLocal);
    m_delegate->setLastSearchHistoryChangeTimestamp(kLocal);
    model()->setIsiCloud(true);
    BookmarkDocument document(m_package);
    BookmarkDocument::Bookmarks list;
    for (const QString &id : words(cloud))
        list.append(webcam(id));
    document.setBookmarks(list);
    document.setLastBookmarksUpdate(at(cloudTime));
    document.setCollections(BookmarkDocument::Collections());
    document.setLastCollectionUpdate(at(kLocal));
    document.setSearchHistory(BookmarkDocument::SearchEntries());
    document.setLastSearchHistoryUpdate(at(kLocal));

    model()->mergeDocument(&document, true);
    QVERIFY(model()->waitForSaves());
    QCOMPARE(ids(model()->bookmarkLocations()), words(result));
    // True when the result is not simply the newer list. "a b y x" against the cloud's "a b y" is
    // merged; "a" against a newer cloud list "a" is not.
    const bool merged = words(result) != words(cloudNewer ? cloud : local);
    if (merged) {
        // Newer than both, so that the merged list wins everywhere.
        QVERIFY(m_delegate->lastBookmarkChangeTimestamp() > qMax(localTime, cloudTime));
    } else {
        QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), cloudNewer ? cloudTime : localTime);
    }
    // A newer local list has to be pushed whether or not the merge changed it.
    QCOMPARE(pushes() > 0, push || !cloudNewer);
    if (cloudNewer && !merged) {
        // Taken as it is: this is now what both sides agree on.
        const auto now = CloudAgreement::agreed(CloudAgreement::List::Bookmarks, m_package);
        QVERIFY(now);
        const QStringList cloudIds = words(cloud);
        // The agreement is compared as a set, so order plays no part. Where the cloud list is
        // empty it is an empty set, which still differs from having no agreement.
        QCOMPARE(*now, QSet<QString>(cloudIds.cbegin(), cloudIds.cend()));
    }
}

// The merge must leave the block as it found it rather than clear it at the end;
// mergeOfTheDocument covers the start without a block. This block does not stop mergeDocument
// itself: the newer cloud list is still taken.
void tst_CloudMerge::mergeGivesBackABlockItFound()
{
    m_delegate->setLastBookmarkChangeTimestamp(kLocal);
    BookmarkDocument document(m_package);
    document.setBookmarks(BookmarkDocument::Bookmarks{webcam(QStringLiteral("cloud"))});
    document.setLastBookmarksUpdate(at(kLocal + 10));
    model()->setBlockiCloud(true);
    model()->mergeDocument(&document, true);
    QCOMPARE(ids(model()->bookmarkLocations()), QStringList{QStringLiteral("cloud")});
    QVERIFY(model()->isBlockingiCloud());
    // Released by the test that set it, so the singleton model does not carry it further.
    model()->setBlockiCloud(false);
}

// Runs with a core application only: the waits get their event loop and no display is needed.
QTEST_GUILESS_MAIN(tst_CloudMerge)
#include "tst_CloudMerge.moc"
