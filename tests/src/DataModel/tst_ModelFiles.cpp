/*
 * Drives the shared LocationsList through saves, loads, deletes and merges and checks the result
 * in three places: the list files in the documents folder, the change times held by the
 * ApplicationDelegate, and the "bookmarksChanged" notices. The bookmarks, collections and search
 * history lists have a file and a change time apiece. init() builds new paths and a new delegate
 * before it resets the model, and cleanup() undoes this in reverse. A test that looks at a written
 * file first calls waitForSaves(), since a save may return before the file is in place. Notices
 * come later still, so tests that expect none wait well over a second before they look.
 */
#include <memory>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Clock.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Paths.h"
#include "Foundation/PropertyListReader.h"
#include "Services/Logger.h"
#include "support/RawKeyedObject.h"
#include "support/RecordingLogSink.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

using Bookmark = std::shared_ptr<WebcamElement>;

namespace {

// Initialised before main() runs, so TestFolders::fixtures() has to work without an application
// object.
const QString kFixtures = TestFolders::fixtures() + QStringLiteral("/keyed-archive");
// A whole second (1367409600 since 1970), so toSecsSinceEpoch() loses nothing in the comparisons.
// It lies far in the past, so a file that carries it can't have got it from the moment of writing.
const QDateTime kMay2013 = QDateTime(QDate(2013, 5, 1), QTime(12, 0), Qt::UTC);

// The values 0, 1 and 2 index the root key array in entriesOfOtherClassesAreLeftOut(), so the
// order here and there must stay the same.
enum ListFile { BookmarksFile, CollectionsFile, SearchHistoryFile };

// The default branch serves SearchHistoryFile and any number outside the enum. A list added to the
// enum needs its own case, or it silently takes the search history's name.
const char *fileNameOf(int list)
{
    switch (list) {
    case BookmarksFile:
        return ModelFiles::kBookmarksFileName;
    case CollectionsFile:
        return ModelFiles::kCollectionsFileName;
    default:
        return ModelFiles::kSearchHistoryFileName;
    }
}

// Has to stay a call rather than a constant, because init() sets up new paths before each test.
QString pathOf(int list)
{
    return ModelFiles::pathInDocuments(fileNameOf(list));
}

// Sets just the id and the title; the remaining fields keep what initNewWebcamTravel() gives them.
// The id is fixed by the caller so that tests can look the webcam up again.
Bookmark directoryWebcam(const QString &id, const QString &title)
{
    Bookmark webcam = WebcamElement::initNewWebcamTravel();
    webcam->setWebcamtravelid(id);
    webcam->setTitle(title);
    return webcam;
}

// The kind goes into textSearch unchanged. In the fixtures 1 goes with a bare search text and 0
// with a place that has a country and coordinates.
std::shared_ptr<SearchLocationElement> searchEntry(const QString &name, qint64 kind)
{
    auto entry = std::make_shared<SearchLocationElement>();
    entry->setName(name);
    entry->setCountry(QStringLiteral(""));
    entry->setCoordinates(QStringLiteral(""));
    entry->setTextSearch(kind);
    return entry;
}

// A failed QVERIFY in here leaves only this helper. The test is marked as failed but carries on
// without the file, so later failures in the same test may just follow from this one.
void copyFixture(const QString &name)
{
    QDir().mkpath(Paths::documentsDirectory());
    const QString target = QDir(Paths::documentsDirectory()).filePath(name);
    // QFile::copy() refuses to overwrite, so an existing target has to go first. The result is
    // ignored because usually there is nothing to remove.
    QFile::remove(target);
    QVERIFY(QFile::copy(kFixtures + QLatin1Char('/') + name, target));
    // The copy takes over the permissions of its source. Without this a fixture from a read-only
    // source tree could not be changed by the test.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

// Creates the parent folder first and replaces what the file held. The data reaches the disk when
// the QFile closes at the end of the function, and empty bytes leave a file of length zero, which
// one of the unreadable cases needs.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Every archived field of a webcam record.
QVariantList fieldsOf(const WebcamElement &webcam)
{
    // An unset optional becomes an invalid QVariant instead of a zero, so a field that was never
    // set isn't turned into a stored 0 here.
    const auto box = [](const auto &optional) { return optional ? QVariant(*optional) : QVariant(); };
    // savedModelLoadsTheSame() compares these lists from before and after a reload. A new archived
    // field has to be added here too, or its loss in the file goes unnoticed.
    return {webcam.title(),  webcam.url(),          webcam.liveurl(),     webcam.refererurl(),
            webcam.geoRSSPoint(), webcam.webcamtravelid(), box(webcam.position()), box(webcam.type()),
            box(webcam.active()), box(webcam.updateInterval()), box(webcam.lastUpdate()), box(webcam.rating()),
            webcam.ratingcount(), box(webcam.views()),  webcam.city(),        box(webcam.browserAgentRequired()),
            webcam.timelapseURL()};
}

} // namespace

// The test runner calls the private slots in the order they are declared. A slot ending in _data
// fills the table for the slot of the same name, which then runs once per row.
class tst_ModelFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The first two run once around the whole class; init() and cleanup() run around each test
    // function and around each row of a data table.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void saveWithDateSetsFileAndChangeTime();
    void temporaryFilesOfStoppedWritesGoAtStart();
    void loadRereadsWhenTheChangeTimeMoved();
    void changeTimesCompareInWholeMilliseconds_data();
    void changeTimesCompareInWholeMilliseconds();
    void saveWithoutDateTakesTheFileTime();
    void collectionAndHistoryChangeTimes();
    void blockedSavesWriteNothing();
    void burstOfSavesGivesOneNotice();
    void noticeOnlyWhileTheCloudIsInUse_data();
    void noticeOnlyWhileTheCloudIsInUse();
    void failedWriteKeepsTheChangeTime_data();
    void failedWriteKeepsTheChangeTime();
    void collectionsAndHistoryLoadOnlyIntoEmptyLists();
    void deleteSearchHistoryElementsThenDelete();
    void deletesAndTheirChangeTimes();
    void unreadableFilesLoadNothing_data();
    void unreadableFilesLoadNothing();
    void entriesOfOtherClassesAreLeftOut_data();
    void entriesOfOtherClassesAreLeftOut();
    void fixturesLoadWithEveryField();
    void aLargeListStaysWellInsideTheExpansionBound();
    void oneEncodingUnderSeveralKeysIsEachKeysArchive();
    void savedModelLoadsTheSame();
    void loadBookmarksOrdersByTheFilter();
    void mergeBookmarksCopiesWithSavingBlocked();

private:
    // One model lives for the whole run, so whatever a test leaves in it would reach the next one;
    // that is why both init() and cleanup() reset it.
    LocationsList *model() const { return LocationsList::sharedLocationsList(); }
    // Starts counting "bookmarksChanged" notices.
    void observeNotices();

    // Rebuilt for each test and released last in cleanup(), after the model and the delegate are
    // done with the folders.
    std::unique_ptr<TestPaths> m_paths;
    // Owned here; ApplicationDelegate::setShared() is handed the bare pointer.
    std::unique_ptr<ApplicationDelegate> m_delegate;
    // A single sink for the whole run. init() clears it, so the error counts in the tests are per
    // test.
    std::shared_ptr<RecordingLogSink> m_log = std::make_shared<RecordingLogSink>();
    // One entry per notice, in milliseconds since init() started m_clock. The size is the number
    // of notices, the values tell how long they took.
    QList<qint64> m_noticeTimes;
    QElapsedTimer m_clock;
};

void tst_ModelFiles::initTestCase()
{
    // Error is the flag the tests read back with messagesWithFlag().
    LogLevel::named(QStringLiteral("LocationsList")).set(LogFlag::Error | LogFlag::Warning | LogFlag::Event);
    Logger::shared().addSink(m_log);
}

void tst_ModelFiles::cleanupTestCase()
{
    Logger::shared().removeSink(m_log);
}

void tst_ModelFiles::init()
{
    // The folders come first, since the delegate and the model may use them as soon as they are
    // built or reset.
    m_paths = std::make_unique<TestPaths>();
    // A new delegate reports 1.0 for the change times. Several tests take that value as proof that
    // nothing was saved or loaded.
    m_delegate = std::make_unique<ApplicationDelegate>();
    ApplicationDelegate::setShared(m_delegate.get());
    model()->resetForTesting();
    // The log and the notices are cleared after the reset, so whatever the reset itself causes
    // isn't counted against the test.
    m_log->clear();
    m_noticeTimes.clear();
    m_clock.start();
}

void tst_ModelFiles::cleanup()
{
    // Removed first, because the callback holds this object and a notice can arrive a second or
    // more after its save. One still on its way would be counted in the next test.
    NotificationCenter::defaultCenter().removeObserver(this);
    model()->resetForTesting();
    // Some tests fix the clock. Undoing it here also covers a test that returned early on a failed
    // check.
    Clock::useSystemTime();
    m_delegate.reset();
    m_paths.reset();
}

// Registered under this object, which is the same key cleanup() uses to remove it. Tests must call
// this before the save whose notice they count.
void tst_ModelFiles::observeNotices()
{
    NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("bookmarksChanged"),
                                                    [this](const Notification &) { m_noticeTimes.append(m_clock.elapsed()); });
}

// What a write stopped by a kill leaves beside a list goes at the next start; nothing else does, and
// a link goes itself, never what it leads to.
void tst_ModelFiles::temporaryFilesOfStoppedWritesGoAtStart()
{
    const QDir documents(Paths::documentsDirectory());
    // The path "." stands for the documents folder itself, which has to exist before files can be
    // made in it.
    QVERIFY(documents.mkpath(QStringLiteral(".")));
    const auto make = [&documents](const QString &name) {
        QFile file(documents.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    // The pattern that must go: the file name of one of the three lists, a dot, then exactly six
    // letters or digits.
    const QStringList left{"bookmarks.plist.Ab3dE9", "collections.plist.zz0000", "searchhistory.plist.QWERTY"};
    // Near misses that must stay: a list itself, a suffix of five characters instead of six, a
    // further ending after a matching suffix, a name that is not one of the lists, and an
    // unrelated file.
    const QStringList kept{"bookmarks.plist", "bookmarks.plist.Ab3dE", "bookmarks.plist.Ab3dE9.old", "notes.plist.Ab3dE9",
                           "import-pending.json"};
    for (const QString &name : left + kept)
        QVERIFY(make(name));
    QTemporaryDir outside;
    // The target has a matching name as well, so its survival shows that the link was not
    // followed, not merely that the name didn't fit.
    const QString target = outside.filePath(QStringLiteral("bookmarks.plist.Zz9yY8"));
    QFile targetFile(target);
    QVERIFY(targetFile.open(QIODevice::WriteOnly) && targetFile.write("mine") == 4);
    targetFile.close();
    QVERIFY(QFile::link(target, documents.filePath(QStringLiteral("bookmarks.plist.Zz9yY8"))));

    ModelFiles::removeLeftTemporaryFiles();
    for (const QString &name : left)
        QVERIFY2(!QFileInfo::exists(documents.filePath(name)), qPrintable(name));
    for (const QString &name : kept)
        QVERIFY2(QFileInfo::exists(documents.filePath(name)), qPrintable(name));
    // Asks for the link itself. QFileInfo::exists() follows links, so it would report on the
    // target instead: true while the target lives, and false for a link left dangling.
    QVERIFY(!QFileInfo(documents.filePath(QStringLiteral("bookmarks.plist.Zz9yY8"))).isSymLink());
    QVERIFY(QFileInfo::exists(target));
}

void tst_ModelFiles::saveWithDateSetsFileAndChangeTime()
{
    model()->addManualLocation(directoryWebcam(QStringLiteral("1"), QStringLiteral("One")));
    model()->saveBookmarks(kMay2013);
    QVERIFY(model()->waitForSaves());
    // The date given to the save ends up in two places, the file's modification time and the
    // delegate's change time. loadBookmarks() relies on the two agreeing.
    QCOMPARE(ModelFiles::modificationDate(pathOf(BookmarksFile)), kMay2013);
    QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), double(kMay2013.toSecsSinceEpoch()));

    // The file is what the list already holds, so loading must not replace the records.
    const Bookmark before = model()->bookmarkLocations().first();
    model()->loadBookmarks();
    QCOMPARE(model()->bookmarkLocations().size(), 1);
    // Compares the pointers, not the contents: a reload makes new records, so the same pointer
    // shows that the file was not read into the list again.
    QCOMPARE(model()->bookmarkLocations().first(), before);

    // The date is on the file from the moment it replaces the old one: a kill right after the write
    // (the logins still to store) must not leave the new list with the time of the write.
    static QList<QDateTime> seenAtEachStep;
    seenAtEachStep.clear();
    // The plus sign turns the lambda into a plain function pointer, which can capture nothing.
    // That is why the list it fills is static, and why the list is emptied first.
    ModelFiles::setStepHook(+[] {
        seenAtEachStep.append(ModelFiles::modificationDate(ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName)));
    });
    model()->addManualLocation(directoryWebcam(QStringLiteral("2"), QStringLiteral("Two")));
    model()->saveBookmarks(kMay2013);
    QVERIFY(model()->waitForSaves());
    // Taken out before the checks, as a failed check returns at once and would otherwise leave the
    // hook in place for later tests.
    ModelFiles::setStepHook(nullptr);
    QVERIFY(!seenAtEachStep.isEmpty());
    QCOMPARE(seenAtEachStep.first(), kMay2013);
}

void tst_ModelFiles::loadRereadsWhenTheChangeTimeMoved()
{
    model()->addManualLocation(directoryWebcam(QStringLiteral("1"), QStringLiteral("One")));
    model()->saveBookmarks(kMay2013);
    QVERIFY(model()->waitForSaves());
    // Changes the record but not the file, so the title tells afterwards whether the load took the
    // file's version.
    model()->bookmarkLocations().first()->setTitle(QStringLiteral("Only in memory"));
    // The remembered time is now later than the file's, 1800000000 against 1367409600. The load
    // must still read the file: a difference is enough, even when the remembered time is the newer
    // one.
    m_delegate->setLastBookmarkChangeTimestamp(1800000000.0);

    model()->loadBookmarks();
    QCOMPARE(model()->bookmarkLocations().size(), 1);
    QCOMPARE(model()->bookmarkLocations().first()->title(), QStringLiteral("One"));
    // The load also puts the remembered time back to that of the file, so the next load sees the
    // two agree again.
    QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), double(kMay2013.toSecsSinceEpoch()));
}

void tst_ModelFiles::changeTimesCompareInWholeMilliseconds_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("same time") << 0.0 << false;
    // 0.0003 s is 0.3 ms: 123.3 ms rounds back to 123, so the times count as equal. A double near
    // 1.4 billion still resolves less than a microsecond, so the offset isn't lost in the
    // addition.
    QTest::newRow("less than half a millisecond off") << 0.0003 << false;
    // 123 ms becomes 125 ms, which differs after rounding too.
    QTest::newRow("two milliseconds off") << 0.002 << true;
}

void tst_ModelFiles::changeTimesCompareInWholeMilliseconds()
{
    QFETCH(double, offset);
    QFETCH(bool, reloads);

    model()->addManualLocation(directoryWebcam(QStringLiteral("1"), QStringLiteral("One")));
    // The 123 ms give the time a fraction that a double can't hold exactly. Comparing the raw
    // seconds could then differ although nothing changed.
    model()->saveBookmarks(kMay2013.addMSecs(123));
    QVERIFY(model()->waitForSaves());
    // Guards the rest of the test: on a file system that keeps only whole seconds it fails here,
    // and not in the reload check below with a misleading result.
    QCOMPARE(ModelFiles::modificationDate(pathOf(BookmarksFile)).toMSecsSinceEpoch(),
             kMay2013.toMSecsSinceEpoch() + 123);
    m_delegate->setLastBookmarkChangeTimestamp(m_delegate->lastBookmarkChangeTimestamp() + offset);
    const Bookmark before = model()->bookmarkLocations().first();
    model()->loadBookmarks();
    // New pointer means reloaded, same pointer means left alone.
    QCOMPARE(model()->bookmarkLocations().first() != before, reloads);
}

// With no date given the change time is the one the file system put on the file, so the expected
// value can only be read from the file once it is written.
void tst_ModelFiles::saveWithoutDateTakesTheFileTime()
{
    model()->addManualLocation(directoryWebcam(QStringLiteral("1"), QStringLiteral("One")));
    model()->saveBookmarks();
    QVERIFY(model()->waitForSaves());
    const QDateTime modified = ModelFiles::modificationDate(pathOf(BookmarksFile));
    QVERIFY(modified.isValid());
    QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), ModelFiles::secondsSince1970(modified));
}

void tst_ModelFiles::collectionAndHistoryChangeTimes()
{
    // The quarter second is exact in binary and far larger than the tolerance of QCOMPARE for
    // doubles, which is about 0.0016 at this size. A time cut to whole seconds would therefore
    // fail.
    Clock::setFixedSeconds(1600000000.25);
    // Making a collection saves the collections by itself, which sets the change time from the
    // clock.
    model()->createNewCustomCollectionWithTitle(QStringLiteral("Alps"));
    QCOMPARE(m_delegate->lastCollectionsChangeTimestamp(), 1600000000.25);
    model()->saveCustomCollections(kMay2013);
    // Checked before waitForSaves(): for collections and search history the change time is already
    // set when the save call returns, while bookmarks without a date need the file first. A given
    // date wins over the clock.
    QCOMPARE(m_delegate->lastCollectionsChangeTimestamp(), double(kMay2013.toSecsSinceEpoch()));
    QVERIFY(model()->waitForSaves());
    QCOMPARE(ModelFiles::modificationDate(pathOf(CollectionsFile)), kMay2013);

    model()->setSearchHistory({searchEntry(QStringLiteral("harbour"), 1)});
    model()->saveSearchHistory();
    QCOMPARE(m_delegate->lastSearchHistoryChangeTimestamp(), 1600000000.25);
    model()->saveSearchHistory(kMay2013);
    QCOMPARE(m_delegate->lastSearchHistoryChangeTimestamp(), double(kMay2013.toSecsSinceEpoch()));
    QVERIFY(model()->waitForSaves());
    QCOMPARE(ModelFiles::modificationDate(pathOf(SearchHistoryFile)), kMay2013);
}

// With both blocks up, the saves must leave no trace: no file, no change time, no notice.
void tst_ModelFiles::blockedSavesWriteNothing()
{
    observeNotices();
    // Turned on so that the missing notice is due to the blocks. burstOfSavesGivesOneNotice() gets
    // its notice with this same setting.
    model()->setIsiCloud(true);
    // Added before the blocks go up, yet no file may exist at the end, so addManualLocation() must
    // not save on its own.
    model()->addManualLocation(directoryWebcam(QStringLiteral("1"), QStringLiteral("One")));
    model()->setBlockSaveBookmarks(true);
    model()->setBlockSaveCustomCollection(true);
    model()->saveBookmarks(kMay2013);
    QCOMPARE(model()->createNewCustomCollectionWithTitle(QStringLiteral("Alps")), 0);
    model()->saveCustomCollections();

    QVERIFY(model()->waitForSaves());
    QVERIFY(!QFile::exists(pathOf(BookmarksFile)));
    QVERIFY(!QFile::exists(pathOf(CollectionsFile)));
    QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), 1.0);
    QCOMPARE(m_delegate->lastCollectionsChangeTimestamp(), 1.0);
    // A notice comes at least 900 ms after its save, so a shorter wait could miss one that should
    // not be there.
    QTest::qWait(1400);
    QVERIFY(m_noticeTimes.isEmpty());
}

// Saves that follow closely must share one notice, sent after the last of them, whichever list was
// saved.
void tst_ModelFiles::burstOfSavesGivesOneNotice()
{
    observeNotices();
    model()->setIsiCloud(true);
    model()->addManualLocation(directoryWebcam(QStringLiteral("1"), QStringLiteral("One")));
    qint64 lastSave = 0;
    for (int i = 0; i < 10; ++i) {
        // i = 0, 3, 6 and 9 save the collections and the other six rounds the bookmarks, so the
        // burst also shows that the two kinds share one delay.
        if (i % 3 == 0)
            model()->saveCustomCollections();
        else
            model()->saveBookmarks();
        lastSave = m_clock.elapsed();
        // Runs the event loop, so a notice sent too early would arrive and be counted during the
        // burst.
        QTest::qWait(50);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_noticeTimes.size(), 1, kTimeout);
    // Measured from the last save, which follows the first by at least 450 ms (nine waits of 50
    // ms). Each save thus has to start the delay anew. There is no tight upper limit, since a
    // loaded machine may be late.
    QVERIFY2(m_noticeTimes.first() - lastSave >= 900,
             qPrintable(QStringLiteral("notice %1 ms after the last save").arg(m_noticeTimes.first() - lastSave)));
    // Leaves time for a second notice before the count is checked again.
    QTest::qWait(1300);
    QCOMPARE(m_noticeTimes.size(), 1);
}

void tst_ModelFiles::noticeOnlyWhileTheCloudIsInUse_data()
{
    QTest::addColumn<bool>("activated");
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<bool>("notice");
    // The one combination that gives a notice. Each row below changes a single flag from this one,
    // so each condition is tested alone.
    QTest::newRow("in use") << true << true << false << true;
    QTest::newRow("document not in use") << true << false << false << false;
    QTest::newRow("switched off") << false << true << false << false;
    QTest::newRow("blocked while editing") << true << true << true << false;
}

void tst_ModelFiles::noticeOnlyWhileTheCloudIsInUse()
{
    QFETCH(bool, activated);
    QFETCH(bool, inUse);
    QFETCH(bool, blocked);
    QFETCH(bool, notice);

    observeNotices();
    // The three flags are set before the save, as that is what they have to hold back or let
    // through.
    model()->setIsiCloudActivated(activated);
    model()->setIsiCloud(inUse);
    model()->setBlockiCloud(blocked);
    model()->saveSearchHistory();
    QVERIFY(model()->waitForSaves());
    QTest::qWait(1500);
    QCOMPARE(m_noticeTimes.size(), notice ? 1 : 0);
    // The files are written all the same.
    QVERIFY(ModelFiles::existsWithContent(pathOf(SearchHistoryFile)));
}

void tst_ModelFiles::failedWriteKeepsTheChangeTime_data()
{
    // The column is an int, and QFETCH needs exactly the type of the column, hence the casts of
    // the enum values.
    QTest::addColumn<int>("list");
    QTest::newRow("bookmarks") << int(BookmarksFile);
    QTest::newRow("collections") << int(CollectionsFile);
    QTest::newRow("search history") << int(SearchHistoryFile);
}

void tst_ModelFiles::failedWriteKeepsTheChangeTime()
{
    QFETCH(int, list);

    observeNotices();
    model()->setIsiCloud(true);
    // A folder where the file should be cannot be replaced by a file.
    QVERIFY(QDir().mkpath(pathOf(list)));
    // 1234 is neither the 1.0 of a new delegate nor a time a save could set, so finding it
    // afterwards shows that the failed save left the old time in place.
    m_delegate->setLastBookmarkChangeTimestamp(1234.0);
    m_delegate->setLastCollectionsChangeTimestamp(1234.0);
    m_delegate->setLastSearchHistoryChangeTimestamp(1234.0);
    model()->addManualLocation(directoryWebcam(QStringLiteral("1"), QStringLiteral("One")));

    switch (list) {
    case BookmarksFile:
        model()->saveBookmarks();
        QVERIFY(model()->waitForSaves());
        QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), 1234.0);
        break;
    // The time of this list and of the search history can be set when the save is called, before
    // the write has failed. The check therefore comes after waitForSaves(), when the old value
    // must be back or still there.
    case CollectionsFile:
        model()->saveCustomCollections();
        QVERIFY(model()->waitForSaves());
        QCOMPARE(m_delegate->lastCollectionsChangeTimestamp(), 1234.0);
        break;
    default:
        // Saved with a date, so that a given date is shown not to outlive a failed write either.
        model()->saveSearchHistory(kMay2013);
        QVERIFY(model()->waitForSaves());
        QCOMPARE(m_delegate->lastSearchHistoryChangeTimestamp(), 1234.0);
        break;
    }
    const QStringList errors = m_log->messagesWithFlag(LogFlag::Error);
    // Exactly one error, and it names the file. Unlike a save that worked, a failed one must not
    // announce a change, which the wait below checks.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QString::fromLatin1(fileNameOf(list))), qPrintable(errors.first()));
    QTest::qWait(1400);
    QVERIFY(m_noticeTimes.isEmpty());
}

void tst_ModelFiles::collectionsAndHistoryLoadOnlyIntoEmptyLists()
{
    copyFixture(QStringLiteral("collections.plist"));
    copyFixture(QStringLiteral("searchhistory.plist"));
    // Dates the file a day ahead, so a load that went by the newer time would pick it. The entries
    // in memory must win all the same.
    ModelFiles::setModificationDate(pathOf(CollectionsFile), QDateTime::currentDateTimeUtc().addDays(1));
    // Must fill the list without saving it: the load further down expects the fixture's two
    // collections still in the file.
    model()->mergeCollections({CustomCollectionsElement::initWithTitle(QStringLiteral("Mine"), 0)});
    model()->setSearchHistory({searchEntry(QStringLiteral("mine"), 1)});

    model()->loadCustomCollections();
    model()->loadSearchHistory();
    QCOMPARE(model()->bookmarksCustomCollections().size(), 1);
    QCOMPARE(model()->titleForCustomCollection(0), QStringLiteral("Mine"));
    QCOMPARE(model()->searchHistory().size(), 1);
    // A load that was passed over leaves the change time alone as well, at its starting value.
    QCOMPARE(m_delegate->lastCollectionsChangeTimestamp(), 1.0);

    // Empties only the lists in memory. If this saved, the loads below would find empty files and
    // not 2 collections and 3 searches.
    model()->removeAllCollections();
    model()->removeAllSearchHistory();
    model()->loadCustomCollections();
    model()->loadSearchHistory();
    QCOMPARE(model()->bookmarksCustomCollections().size(), 2);
    QCOMPARE(model()->searchHistory().size(), 3);
    QCOMPARE(m_delegate->lastCollectionsChangeTimestamp(),
             ModelFiles::secondsSince1970(ModelFiles::modificationDate(pathOf(CollectionsFile))));
    QCOMPARE(m_delegate->lastSearchHistoryChangeTimestamp(),
             ModelFiles::secondsSince1970(ModelFiles::modificationDate(pathOf(SearchHistoryFile))));
}

void tst_ModelFiles::deleteSearchHistoryElementsThenDelete()
{
    Clock::setFixedSeconds(1650000000.0);
    model()->setSearchHistory({searchEntry(QStringLiteral("harbour"), 1)});
    // Empties the list and saves it, so the file stays and holds an archive with no entries.
    // deleteSearchHistory() below removes the file instead and sets the change time back to 1.0.
    model()->deleteSearchHistoryElements();
    QVERIFY(model()->waitForSaves());
    QVERIFY(model()->searchHistory().isEmpty());
    QCOMPARE(m_delegate->lastSearchHistoryChangeTimestamp(), 1650000000.0);
    const std::optional<QByteArray> data = ModelFiles::readFile(pathOf(SearchHistoryFile));
    QVERIFY(data.has_value());
    // An optional without a value means the data could not be read, while an empty list means it
    // was read and held nothing. The test needs the second.
    const auto stored = ModelFiles::unarchiveSearchHistory(*data);
    QVERIFY(stored.has_value());
    QVERIFY(stored->isEmpty());

    model()->deleteSearchHistory();
    QVERIFY(!QFile::exists(pathOf(SearchHistoryFile)));
    QCOMPARE(m_delegate->lastSearchHistoryChangeTimestamp(), 1.0);
}

void tst_ModelFiles::deletesAndTheirChangeTimes()
{
    model()->addManualLocation(directoryWebcam(QStringLiteral("1"), QStringLiteral("One")));
    model()->saveBookmarks(kMay2013);
    model()->createNewCustomCollectionWithTitle(QStringLiteral("Alps"));

    // There is no waitForSaves() after the saves above, so the delete also has to deal with a
    // write that may still be under way: no file may turn up afterwards.
    model()->deleteBookmarks();
    QVERIFY(!QFile::exists(pathOf(BookmarksFile)));
    // Deleting the bookmarks file keeps its change time, while deleting the collections file below
    // puts theirs back to 1.0.
    QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), double(kMay2013.toSecsSinceEpoch()));
    // A second delete finds no file and must not log an error for bookmarks; for collections the
    // same situation is logged.
    model()->deleteBookmarks();
    QVERIFY(m_log->messagesWithFlag(LogFlag::Error).isEmpty());

    model()->deleteCustomCollections();
    QVERIFY(!QFile::exists(pathOf(CollectionsFile)));
    QCOMPARE(m_delegate->lastCollectionsChangeTimestamp(), 1.0);
    // Only the file goes; the collection made above stays in memory.
    QCOMPARE(model()->bookmarksCustomCollections().size(), 1);

    // Removing a file that is not there is logged and changes nothing.
    m_delegate->setLastCollectionsChangeTimestamp(5.0);
    model()->deleteCustomCollections();
    QCOMPARE(m_delegate->lastCollectionsChangeTimestamp(), 5.0);
    const QStringList errors = m_log->messagesWithFlag(LogFlag::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().startsWith(QStringLiteral("Error removing document path: ")));
}

void tst_ModelFiles::unreadableFilesLoadNothing_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<QByteArray>("bytes");

    QByteArray random(4096, Qt::Uninitialized);
    QRandomGenerator generator(20130501);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. The range is
    // counted in 32-bit words: 4096 bytes are 1024 of them.
    generator.fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    const QByteArray bookmarks = ModelFiles::archiveBookmarks({directoryWebcam(QStringLiteral("5"), QStringLiteral("Five"))});
    // A sound archive whose list sits under a root key that none of the three lists uses, so the
    // failure is in finding the list and not in parsing.
    const QByteArray otherRoot = KeyedArchiver::archivedData(QStringLiteral("Other"), QVariantList{});
    const QByteArray notAList = KeyedArchiver::archivedData(QStringLiteral("Bookmarks"), QStringLiteral("text"));

    for (int list : {int(BookmarksFile), int(CollectionsFile), int(SearchHistoryFile)}) {
        const QByteArray name = fileNameOf(list);
        QTest::newRow(name + " random bytes") << list << random;
        // Starts with the header of a binary property list, so looking at the header alone would
        // accept it and the parser has to reject what follows.
        QTest::newRow(name + " property list header and garbage") << list << QByteArray("bplist00").append(random);
        // Half of a real archive. A binary property list ends in a trailer that leads to its
        // objects, and the cut removes it.
        QTest::newRow(name + " cut archive") << list << bookmarks.left(bookmarks.size() / 2);
        QTest::newRow(name + " other root key") << list << otherRoot;
    }
    QTest::newRow("bookmarks root is no array") << int(BookmarksFile) << notAList;
    QTest::newRow("bookmarks empty file") << int(BookmarksFile) << QByteArray();
}

void tst_ModelFiles::unreadableFilesLoadNothing()
{
    QFETCH(int, list);
    QFETCH(QByteArray, bytes);

    writeBytes(pathOf(list), bytes);
    if (list == BookmarksFile) {
        // A record in memory shows that a failed load leaves the list as it was and doesn't empty
        // it first.
        model()->addManualLocation(directoryWebcam(QStringLiteral("1"), QStringLiteral("Kept")));
        model()->loadBookmarks();
        QCOMPARE(model()->bookmarkLocations().size(), 1);
        QCOMPARE(model()->bookmarkLocations().first()->title(), QStringLiteral("Kept"));
        // The file's time must not be taken over from a failed load, or a later load would take
        // the list for up to date and skip the file.
        QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), 1.0);
    } else {
        // Goes through the path used at start, with both lists empty. Only one of the files exists
        // in a given row, so this also covers a start with missing files.
        model()->initialLoadBookmarks();
        QVERIFY(model()->bookmarksCustomCollections().isEmpty());
        QVERIFY(model()->searchHistory().isEmpty());
        QCOMPARE(m_delegate->lastCollectionsChangeTimestamp(), 1.0);
        QCOMPARE(m_delegate->lastSearchHistoryChangeTimestamp(), 1.0);
    }
}

void tst_ModelFiles::entriesOfOtherClassesAreLeftOut_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<QString>("kept");
    QTest::newRow("bookmarks") << int(BookmarksFile) << "webcam Five";
    // The number in brackets is the id of the one member that may survive in the collection.
    QTest::newRow("collections") << int(CollectionsFile) << "collection Alps [5]";
    QTest::newRow("search history") << int(SearchHistoryFile) << "search Bern";
}

// Each file decodes only its own record classes: whatever else an archive holds, at the top or
// among a collection's members, is left out and the rest still loads.
void tst_ModelFiles::entriesOfOtherClassesAreLeftOut()
{
    QFETCH(int, list);
    QFETCH(QString, kept);

    auto collection = CustomCollectionsElement::initWithTitle(QStringLiteral("Alps"), 0);
    collection->webcamElements().append(CustomCollectionWebcamElement::initWithWebcamsTravelID(QStringLiteral("5"), 0));
    // Written as raw keys under the collection's class name, because webcamElements() can't hold
    // foreign records. Of its three members, a collection webcam, a whole collection and a
    // bookmark with id 6, only the first belongs there.
    const KeyedObject strayMembers = std::make_shared<RawKeyedObject>(
        QString::fromLatin1(CustomCollectionsElement::kArchiveClassName),
        RawKeyedObject::Keys{{QStringLiteral("title"), QStringLiteral("Alps")},
                             {QStringLiteral("position"), 0},
                             {QStringLiteral("webcamElements"),
                              QVariantList{QVariant::fromValue<KeyedObject>(collection->webcamElements().first()),
                                           QVariant::fromValue<KeyedObject>(collection),
                                           QVariant::fromValue<KeyedObject>(directoryWebcam(QStringLiteral("6"), QStringLiteral("Six")))}}});
    // One entry per class: bookmark, collection, collection member, search and a foreign class.
    // Whichever list is read, exactly one entry fits. The foreign one has a title too, so a reader
    // that went by keys and not by class would let it in.
    const QVariantList mixed{
        QVariant::fromValue<KeyedObject>(directoryWebcam(QStringLiteral("5"), QStringLiteral("Five"))),
        QVariant::fromValue(strayMembers),
        QVariant::fromValue<KeyedObject>(CustomCollectionWebcamElement::initWithWebcamsTravelID(QStringLiteral("7"), 0)),
        QVariant::fromValue<KeyedObject>(searchEntry(QStringLiteral("Bern"), 0)),
        QVariant::fromValue<KeyedObject>(std::make_shared<RawKeyedObject>(
            QStringLiteral("NSURL"), RawKeyedObject::Keys{{QStringLiteral("title"), QStringLiteral("Stray")}})),
    };
    const char *rootKeys[] = {ModelFiles::kBookmarksRootKey, ModelFiles::kCollectionsRootKey,
                              ModelFiles::kSearchHistoryRootKey};
    const QByteArray data = KeyedArchiver::archivedData(QString::fromLatin1(rootKeys[list]), mixed);

    QStringList decoded;
    if (list == BookmarksFile) {
        const auto bookmarks = ModelFiles::unarchiveBookmarks(data);
        QVERIFY(bookmarks.has_value());
        for (const Bookmark &webcam : *bookmarks)
            decoded.append(QStringLiteral("webcam ") + webcam->title());
    } else if (list == CollectionsFile) {
        const auto collections = ModelFiles::unarchiveCollections(data);
        QVERIFY(collections.has_value());
        for (const auto &decodedCollection : *collections) {
            QStringList ids;
            for (const auto &member : decodedCollection->webcamElements())
                ids.append(member->webcamsTravelID());
            // The ids are joined with commas, so a stray member would show up as something like
            // [5,6] and not go unseen.
            decoded.append(QStringLiteral("collection %1 [%2]").arg(decodedCollection->title(), ids.join(u',')));
        }
    } else {
        const auto history = ModelFiles::unarchiveSearchHistory(data);
        QVERIFY(history.has_value());
        for (const auto &entry : *history)
            decoded.append(QStringLiteral("search ") + entry->name());
    }
    // Compares the whole list, which catches both an entry too many and the right one missing.
    QCOMPARE(decoded, QStringList{kept});
}

void tst_ModelFiles::fixturesLoadWithEveryField()
{
    copyFixture(QStringLiteral("bookmarks.plist"));
    copyFixture(QStringLiteral("collections.plist"));
    copyFixture(QStringLiteral("searchhistory.plist"));
    model()->setIsiCloud(true);
    model()->initialLoadBookmarks();
    // With no shared folder set, the cloud step reads the bookmarks again, which ends sync.
    QTRY_VERIFY(!model()->isiCloud());

    const QList<Bookmark> &bookmarks = model()->bookmarkLocations();
    QCOMPARE(bookmarks.size(), 3);
    // Sorted by position; the record without one counts as 0 and keeps its place after the first.
    QCOMPARE(bookmarks.at(0)->title(), QStringLiteral("Zermatt – Matterhorn"));
    QCOMPARE(bookmarks.at(1)->title(), QStringLiteral("Only a title"));
    QCOMPARE(bookmarks.at(2)->title(), QStringLiteral("Garden cam"));

    // Refers to a record owned by the model. A reload replaces the records, so this is safe to
    // take only after the wait above, when the second read is over.
    const WebcamElement &zermatt = *bookmarks.at(0);
    QCOMPARE(zermatt.webcamtravelid(), QStringLiteral("1234567890"));
    QCOMPARE(zermatt.position(), 0);
    QCOMPARE(zermatt.type(), 2);
    QCOMPARE(zermatt.active(), 1);
    QCOMPARE(zermatt.geoRSSPoint(), QStringLiteral("45.9763 7.6586"));
    QCOMPARE(zermatt.lastUpdate(), 1700000000.0);
    QCOMPARE(zermatt.rating(), 4);
    QCOMPARE(zermatt.ratingcount(), QStringLiteral("17"));
    QCOMPARE(zermatt.views(), 12345);
    QCOMPARE(zermatt.city(), QStringLiteral("Switzerland, Zermatt"));
    QCOMPARE(zermatt.browserAgentRequired(), false);
    QCOMPARE(zermatt.url(), QStringLiteral("http://images.example.net/full/1234567890.jpg"));
    QCOMPARE(zermatt.liveurl(), QStringLiteral(""));
    QCOMPARE(zermatt.refererurl(), QStringLiteral(""));
    // A stored 0 must stay 0. The record with only a title, checked further down, has no interval
    // and gets 360 instead.
    QCOMPARE(zermatt.updateInterval(), 0);
    QCOMPARE(zermatt.timelapseURL(), QStringLiteral("http://archive.example.net/1234567890.mp4"));
    QVERIFY(!zermatt.isManualWebcam());

    const WebcamElement &garden = *bookmarks.at(2);
    QCOMPARE(garden.webcamtravelid(), QStringLiteral("0F6A7E0C-3D1B-4E25-9C0B-7A1E5B2C9D44"));
    QCOMPARE(garden.position(), 1);
    QCOMPARE(garden.type(), 0);
    QCOMPARE(garden.updateInterval(), 30);
    QCOMPARE(garden.browserAgentRequired(), true);
    QCOMPARE(garden.refererurl(), QStringLiteral("http://cam.example.org/"));
    QCOMPARE(garden.url(), QStringLiteral("http://cam.example.org/axis-cgi/jpg/image.cgi"));
    QCOMPARE(garden.liveurl(), QStringLiteral("http://cam.example.org/axis-cgi/mjpg/video.cgi"));
    QCOMPARE(garden.lastUpdate(), 0.0);
    QVERIFY(garden.isManualWebcam());

    // This record has just a title in the file, so the values below are the ones the reader fills
    // in for missing keys.
    const WebcamElement &onlyTitle = *bookmarks.at(1);
    QCOMPARE(onlyTitle.position(), 0);
    QCOMPARE(onlyTitle.type(), 2);
    QCOMPARE(onlyTitle.active(), 1);
    // 36 characters is the length of a UUID with hyphens and without braces, the form of the
    // garden camera's id. The id is made on loading, so only its length can be checked.
    QCOMPARE(onlyTitle.webcamtravelid().size(), 36);
    QCOMPARE(onlyTitle.updateInterval(), 360);
    QCOMPARE(onlyTitle.lastUpdate(), 0.0);
    QCOMPARE(onlyTitle.rating(), 0);
    QCOMPARE(onlyTitle.ratingcount(), QStringLiteral("0"));
    QCOMPARE(onlyTitle.views(), 0);
    QVERIFY(onlyTitle.city().isEmpty());
    QVERIFY(onlyTitle.url().isEmpty());
    QCOMPARE(onlyTitle.browserAgentRequired(), false);

    QCOMPARE(model()->bookmarkWebcamsTravelIDs().size(), 3);
    QVERIFY(model()->isBookmarked(QStringLiteral("1234567890")));
    QVERIFY(model()->isBookmarked(QStringLiteral("0F6A7E0C-3D1B-4E25-9C0B-7A1E5B2C9D44")));

    const auto &collections = model()->bookmarksCustomCollections();
    QCOMPARE(collections.size(), 2);
    QCOMPARE(collections.at(0)->title(), QStringLiteral("Alps"));
    QCOMPARE(collections.at(0)->position(), 0);
    QCOMPARE(collections.at(0)->webcamElements().size(), 1);
    QCOMPARE(collections.at(0)->webcamElements().at(0)->webcamsTravelID(), QStringLiteral("1234567890"));
    QCOMPARE(collections.at(0)->webcamElements().at(0)->position(), 0);
    QCOMPARE(collections.at(1)->title(), QStringLiteral("Home"));
    QCOMPARE(collections.at(1)->position(), 1);
    QCOMPARE(collections.at(1)->webcamElements().size(), 2);
    QCOMPARE(collections.at(1)->webcamElements().at(0)->webcamsTravelID(),
             QStringLiteral("0F6A7E0C-3D1B-4E25-9C0B-7A1E5B2C9D44"));
    QCOMPARE(collections.at(1)->webcamElements().at(0)->position(), 0);
    QCOMPARE(collections.at(1)->webcamElements().at(1)->webcamsTravelID(), QStringLiteral("1234567890"));
    QCOMPARE(collections.at(1)->webcamElements().at(1)->position(), 1);

    const auto &history = model()->searchHistory();
    QCOMPARE(history.size(), 3);
    QCOMPARE(history.at(0)->name(), QStringLiteral("Zermatt"));
    QCOMPARE(history.at(0)->country(), QStringLiteral("Switzerland, Valais"));
    QCOMPARE(history.at(0)->coordinates(), QStringLiteral("7.7491,46.0207"));
    QCOMPARE(history.at(0)->countryCode(), QStringLiteral(""));
    QCOMPARE(history.at(0)->textSearch(), 0);
    QCOMPARE(history.at(1)->name(), QStringLiteral("Iceland"));
    QCOMPARE(history.at(1)->country(), QStringLiteral("Iceland"));
    QCOMPARE(history.at(1)->coordinates(), QStringLiteral("-18.0,65.0"));
    QCOMPARE(history.at(1)->countryCode(), QStringLiteral("IS"));
    QCOMPARE(history.at(1)->textSearch(), 0);
    QCOMPARE(history.at(2)->name(), QStringLiteral("harbour"));
    QCOMPARE(history.at(2)->country(), QStringLiteral(""));
    QCOMPARE(history.at(2)->coordinates(), QStringLiteral(""));
    QCOMPARE(history.at(2)->textSearch(), 1);

    // After a load the change time of each list equals the time of its file, which is what lets a
    // later loadBookmarks() skip the file.
    for (int list : {int(BookmarksFile), int(CollectionsFile), int(SearchHistoryFile)}) {
        const double fileTime = ModelFiles::secondsSince1970(ModelFiles::modificationDate(pathOf(list)));
        const double changeTime = list == BookmarksFile ? m_delegate->lastBookmarkChangeTimestamp()
            : list == CollectionsFile                   ? m_delegate->lastCollectionsChangeTimestamp()
                                                        : m_delegate->lastSearchHistoryChangeTimestamp();
        QCOMPARE(changeTime, fileTime);
    }
}

void tst_ModelFiles::savedModelLoadsTheSame()
{
    const Bookmark directory = directoryWebcam(QStringLiteral("1234567890"), QStringLiteral("Zürich – See"));
    directory->setCity(QStringLiteral("Switzerland, Zürich"));
    directory->setGeoRSSPoint(QStringLiteral("47.37 8.54"));
    // The half second shows whether fractions survive the file.
    directory->setLastUpdate(1700000123.5);
    directory->setRating(5);
    directory->setRatingcount(QStringLiteral("9"));
    directory->setViews(42);
    directory->setTimelapseURL(QStringLiteral("http://archive.example.net/z.mp4"));
    // Differs from the 1 that a record without this field gets on loading, so a lost field can't
    // pass for a saved one.
    directory->setActive(0);
    const Bookmark manual = WebcamElement::initNewManual();
    manual->setTitle(QStringLiteral("Garden"));
    manual->setUrl(QStringLiteral("http://cam.example.org/image.jpg"));
    manual->setLiveurl(QStringLiteral("http://cam.example.org/video.mjpg"));
    manual->setRefererurl(QStringLiteral("http://cam.example.org/"));
    manual->setUpdateInterval(15);
    manual->setBrowserAgentRequired(true);
    // The test never calls saveBookmarks(), so the file read back below has to come from the saves
    // these calls make themselves.
    model()->addLocation(directory);
    model()->addLocation(manual);
    model()->createNewCustomCollectionWithTitle(QStringLiteral("Alps"));
    model()->createNewCustomCollectionWithTitle(QStringLiteral("Home"));
    // What sync knows each collection by is drawn when it is made, and no save changes it.
    const QStringList syncIDs{model()->bookmarksCustomCollections().at(0)->syncID(),
                              model()->bookmarksCustomCollections().at(1)->syncID()};
    QVERIFY(!syncIDs.at(0).isEmpty() && syncIDs.at(0) != syncIDs.at(1));
    model()->assignBookmark(QStringLiteral("1234567890"), 1, true);
    model()->assignBookmark(manual->webcamtravelid(), 1, true);
    // Moving the first collection behind the second twice gives Home, Alps and then Alps, Home
    // again. The order ends where it began, but it has been rewritten and saved on the way.
    model()->changeCustomCollectionOrderFromLocation(0, 1);
    model()->changeCustomCollectionOrderFromLocation(0, 1);
    auto place = std::make_shared<SearchLocationElement>();
    place->setName(QStringLiteral("Iceland"));
    place->setCountry(QStringLiteral("Iceland"));
    place->setCoordinates(QStringLiteral("-18,65"));
    place->setCountryCode(QStringLiteral("IS"));
    place->setTextSearch(0);
    model()->setSearchHistory({place, searchEntry(QStringLiteral("harbour"), 1)});
    model()->saveSearchHistory();

    // Taken as plain values before the reset, since the records themselves are gone afterwards.
    QList<QVariantList> bookmarksBefore;
    for (const Bookmark &bookmark : model()->bookmarkLocations())
        bookmarksBefore.append(fieldsOf(*bookmark));

    model()->resetForTesting();
    // Stands for the delegate of a new start: its change times are at their initial value, so
    // nothing suggests that the lists are already loaded.
    ApplicationDelegate fresh;
    ApplicationDelegate::setShared(&fresh);
    model()->initialLoadBookmarks();
    // Put back before any check can return, because the local delegate ends with this function
    // while cleanup() still resets the model.
    ApplicationDelegate::setShared(m_delegate.get());

    QList<QVariantList> bookmarksAfter;
    for (const Bookmark &bookmark : model()->bookmarkLocations())
        bookmarksAfter.append(fieldsOf(*bookmark));
    QCOMPARE(bookmarksAfter, bookmarksBefore);
    QCOMPARE(model()->bookmarkWebcamsTravelIDs(),
             (QSet<QString>{QStringLiteral("1234567890"), manual->webcamtravelid()}));

    QCOMPARE(model()->bookmarksCustomCollections().size(), 2);
    QCOMPARE(model()->titleForCustomCollection(0), QStringLiteral("Alps"));
    QCOMPARE(model()->titleForCustomCollection(1), QStringLiteral("Home"));
    QCOMPARE(model()->bookmarksCustomCollections().at(0)->syncID(), syncIDs.at(0));
    QCOMPARE(model()->bookmarksCustomCollections().at(1)->syncID(), syncIDs.at(1));
    QCOMPARE(model()->getBookmarkCountForCustomCollection(1), 2);
    QVERIFY(model()->isBookmark(manual->webcamtravelid(), 1));
    // The manual webcam was assigned second, so it has position 1 within the collection.
    QCOMPARE(model()->bookmarksCustomCollections().at(1)->webcamElements().at(1)->position(), 1);

    const auto &history = model()->searchHistory();
    QCOMPARE(history.size(), 2);
    QCOMPARE(history.at(0)->countryCode(), QStringLiteral("IS"));
    QCOMPARE(history.at(0)->coordinates(), QStringLiteral("-18,65"));
    QCOMPARE(history.at(1)->name(), QStringLiteral("harbour"));
    QCOMPARE(history.at(1)->textSearch(), 1);
}

void tst_ModelFiles::loadBookmarksOrdersByTheFilter()
{
    // Saved in this order, so b, c and a get the positions 0, 1 and 2. Order by title and order by
    // position thus give different results.
    const QStringList titles{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")};
    for (int i = 0; i < titles.size(); ++i)
        model()->addManualLocation(directoryWebcam(QString::number(i + 1), titles.at(i)));
    model()->saveBookmarks();
    model()->resetForTesting();
    // Set before the load, which is where the list gets sorted.
    model()->setBookmarksCollectionType(BookmarkCollectionDaylight);
    model()->loadBookmarks();
    QCOMPARE(model()->bookmarkLocations().at(0)->title(), QStringLiteral("a"));
    // The record now stands first but keeps position 2: sorting for this view must not renumber
    // the records, or the user's own order would be lost.
    QCOMPARE(model()->bookmarkLocations().at(0)->position(), 2);
    QCOMPARE(model()->bookmarkLocations().at(2)->title(), QStringLiteral("c"));
}

// A merge replaces the list with copies of what it is given, raising the save block for that time,
// and returns false when editing is blocked.
void tst_ModelFiles::mergeBookmarksCopiesWithSavingBlocked()
{
    model()->addManualLocation(directoryWebcam(QStringLiteral("9"), QStringLiteral("Old")));
    const Bookmark first = directoryWebcam(QStringLiteral("1"), QStringLiteral("First"));
    first->setPosition(4);
    const Bookmark second = directoryWebcam(QStringLiteral("2"), QStringLiteral("Second"));
    second->setPosition(3);

    // The null entry is skipped and "Old" is gone afterwards, leaving two records. They stay in
    // the order given although their positions are 4 and 3.
    QVERIFY(model()->mergeBookmarks({first, nullptr, second}));
    QCOMPARE(model()->bookmarkLocations().size(), 2);
    QCOMPARE(model()->bookmarkLocations().at(0)->title(), QStringLiteral("First"));
    QCOMPARE(model()->bookmarkLocations().at(0)->position(), 4);
    // Must be a different object, so that later changes to the caller's record don't reach the
    // model.
    QVERIFY(model()->bookmarkLocations().at(0) != first);
    QCOMPARE(model()->bookmarkWebcamsTravelIDs(), (QSet<QString>{QStringLiteral("1"), QStringLiteral("2")}));
    // The merge writes nothing, and the next check shows that it takes its own block down again.
    QVERIFY(!QFile::exists(pathOf(BookmarksFile)));
    QVERIFY(!model()->blockSaveBookmarks());

    // A block raised by the caller outlives the merge.
    model()->setBlockSaveBookmarks(true);
    model()->mergeBookmarks({first});
    QVERIFY(model()->blockSaveBookmarks());
    model()->setBlockSaveBookmarks(false);

    // Blocks the merges of all three lists, even empty ones, and they report it by returning
    // false. The single bookmark left is "First" from the merge just above.
    model()->setBlockEditing(true);
    QVERIFY(!model()->mergeBookmarks({second}));
    QVERIFY(!model()->mergeCollections({}));
    QVERIFY(!model()->mergeSearchHistory({}));
    QCOMPARE(model()->bookmarkLocations().size(), 1);
}

// Files that expand too far in memory are refused before parsing; a large real list must be far from
// that bound: 1,000 bookmarks within 1/80 of it, so that lists of 80,000 still load. (The
// expansion grows with the list; the binary writer's time grows with its square, which under the
// sanitizers made a larger list the slowest test of all.)
// The sync writes the list file and the shared package from one encoding: each must be the very
// bytes a single archive makes, which a restart compares with the list file.
void tst_ModelFiles::oneEncodingUnderSeveralKeysIsEachKeysArchive()
{
    copyFixture(QStringLiteral("bookmarks.plist"));
    const std::optional<QByteArray> fixture = ModelFiles::readFile(ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName));
    QVERIFY(fixture);
    const std::optional<ModelFiles::Bookmarks> every = ModelFiles::unarchiveBookmarks(*fixture);
    QVERIFY(every && !every->isEmpty());
    ModelFiles::Bookmarks many = *every;
    for (int i = 0; i < 300; ++i) {
        auto webcam = WebcamElement::initNewWebcamTravel(QString::number(2000000000 + i));
        // Seven titles and five dates are spread over 300 records, so many records hold equal
        // values, which an archive may store once and refer to repeatedly.
        webcam->setTitle(QStringLiteral("Webcam %1").arg(i % 7));
        webcam->setLastUpdate(1700000000.0 + i % 5);
        webcam->setPosition(i);
        many.append(webcam);
    }
    // An empty list, the fixture's few records, and 300 more on top. The long one has over 256
    // objects, so its references no longer fit in one byte and the layout of the binary file
    // differs from that of a short one.
    for (const ModelFiles::Bookmarks &list : {ModelFiles::Bookmarks(), *every, many}) {
        // The last key begins with a dollar sign, which keyed archives use for their own entries
        // such as $top and $objects, so it needs care when written.
        const QList<QByteArray> archives =
            ModelFiles::archiveBookmarks(list, QStringList{QString::fromLatin1(ModelFiles::kBookmarksRootKey), QStringLiteral("bookmarks"),
                                                           QStringLiteral("$odd")});
        QCOMPARE(archives.size(), 3);
        // Compared byte for byte against an archive made for that key alone. Called without a key,
        // archiveBookmarks() has to use the normal root key.
        QCOMPARE(archives[0], ModelFiles::archiveBookmarks(list));
        QCOMPARE(archives[1], ModelFiles::archiveBookmarks(list, "bookmarks"));
        QCOMPARE(archives[2], ModelFiles::archiveBookmarks(list, "$odd"));
        // Equal bytes could still be unreadable, so one archive is also read back under its own
        // key.
        const std::optional<ModelFiles::Bookmarks> read = ModelFiles::unarchiveBookmarks(archives[1], "bookmarks");
        QVERIFY(read);
        QCOMPARE(read->size(), list.size());
    }
}

void tst_ModelFiles::aLargeListStaysWellInsideTheExpansionBound()
{
    ModelFiles::Bookmarks bookmarks;
    constexpr int kBookmarks = 1000;
    // Ids, titles, addresses and dates differ from record to record, so there is little an archive
    // could share between them; only the towns repeat, after 300.
    for (int i = 0; i < kBookmarks; ++i) {
        auto webcam = WebcamElement::initNewWebcamTravel();
        const QString id = QString::number(1000000000 + i);
        webcam->setWebcamtravelid(id);
        webcam->setTitle(QStringLiteral("Webcam %1 – Lake view").arg(i));
        webcam->setCity(QStringLiteral("Switzerland, Town %1").arg(i % 300));
        webcam->setUrl(QStringLiteral("http://images.example.net/full/%1.jpg").arg(id));
        webcam->setGeoRSSPoint(QStringLiteral("46.%1 7.%2").arg(i % 1000).arg(i % 997));
        webcam->setTimelapseURL(QStringLiteral("http://archive.example.net/%1.mp4").arg(id));
        webcam->setLastUpdate(1700000000.0 + i);
        webcam->setPosition(i);
        bookmarks.append(webcam);
    }
    const QByteArray data = ModelFiles::archiveBookmarks(bookmarks);
    QCOMPARE(PropertyListReader::binaryShape(data, 32, PropertyListReader::kMaxExpandedBytes / 80),
             PropertyListReader::Shape::Acceptable);
    // The same data must also pass the reader's own check and decode in full. The last title,
    // number 999, shows that the order is kept and that the dash outside ASCII survives.
    const std::optional<ModelFiles::Bookmarks> decoded = ModelFiles::unarchiveBookmarks(data);
    QVERIFY(decoded);
    QCOMPARE(decoded->size(), kBookmarks);
    QCOMPARE(decoded->last()->title(), QStringLiteral("Webcam %1 – Lake view").arg(kBookmarks - 1));
}

// Makes a QCoreApplication without any GUI, which is enough for the event loop behind qWait() and
// the delayed notices. The moc file is included below because the Q_OBJECT class is declared in a
// source file, not a header.
QTEST_GUILESS_MAIN(tst_ModelFiles)
#include "tst_ModelFiles.moc"
