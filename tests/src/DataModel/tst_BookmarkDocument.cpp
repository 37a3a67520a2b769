#include <memory>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include "Cloud/CloudContainer.h"
#include "DataModel/ApplicationDelegate.h"
#include "DataModel/BookmarkDocument.h"
#include "DataModel/CloudAgreement.h"
#include "DataModel/CustomCollectionsElement.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"
#include "Services/Logger.h"
#include "support/RecordingLogSink.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

using Bookmark = std::shared_ptr<WebcamElement>;

Bookmark webcam(const QString &id)
{
    Bookmark element = WebcamElement::initNewWebcamTravel();
    element->setWebcamtravelid(id);
    element->setTitle(QStringLiteral("Cam ") + id);
    return element;
}

std::shared_ptr<CustomCollectionsElement> collection(const QString &title)
{
    return CustomCollectionsElement::initWithTitle(title, 0);
}

std::shared_ptr<SearchLocationElement> place(const QString &name)
{
    auto entry = std::make_shared<SearchLocationElement>();
    entry->setName(name);
    return entry;
}

QDateTime at(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
}

template <class Call> std::optional<bool> finished(Call call)
{
    std::optional<bool> result;
    call([&result](bool success) { result = success; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, kTimeout))
        return std::nullopt;
    return result;
}

void writeMember(const QString &package, const char *name, const QByteArray &bytes, double seconds = 1000)
{
    QDir().mkpath(package);
    QFile file(QDir(package).filePath(QString::fromLatin1(name)));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(at(seconds), QFileDevice::FileModificationTime));
}

} // namespace

class tst_BookmarkDocument : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        LogLevel::named(QStringLiteral("BookmarkDocument")).set(LogFlag::Error | LogFlag::Warning | LogFlag::Info);
        Logger::shared().addSink(m_log);
    }
    void cleanupTestCase() { Logger::shared().removeSink(m_log); }
    void init()
    {
        m_paths = std::make_unique<TestPaths>();
        m_delegate = std::make_unique<ApplicationDelegate>();
        ApplicationDelegate::setShared(m_delegate.get());
        LocationsList::sharedLocationsList()->resetForTesting();
        m_package = m_paths->root() + QStringLiteral("/cloud/Documents/Bookmarks.qnb");
        m_log->clear();
    }
    void cleanup()
    {
        LocationsList::sharedLocationsList()->resetForTesting();
        m_delegate.reset();
        m_paths.reset();
    }

    void writesAndReadsThePackage_data();
    void writesAndReadsThePackage();
    void membersThatCannotBeReadGiveNullLists_data();
    void membersThatCannotBeReadGiveNullLists();
    void randomBytesGiveNullListsAndNoCrash();
    void crashCopyIsWrittenOnceWhileTheCountIsOne_data();
    void crashCopyIsWrittenOnceWhileTheCountIsOne();
    void pushSavesTheModelsListsAndTimes();

private:
    QStringList logged(int flag) const
    {
        Logger::shared().flush();
        return m_log->messagesWithFlag(flag);
    }

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<ApplicationDelegate> m_delegate;
    std::shared_ptr<RecordingLogSink> m_log = std::make_shared<RecordingLogSink>();
    QString m_package;
};

void tst_BookmarkDocument::writesAndReadsThePackage_data()
{
    QTest::addColumn<int>("bookmarks"); // -1: null
    QTest::addColumn<int>("collections");
    QTest::addColumn<int>("history");
    QTest::addColumn<QStringList>("members"); // empty: the save fails and nothing is written
    QTest::newRow("all three") << 2 << 1 << 1 << QStringList{"bookmarks.plist", "collections.plist", "searchhistory.plist"};
    // Empty lists travel as empty lists with their times, so that a deletion reaches the others.
    QTest::newRow("empty collections and history")
        << 2 << 0 << 0 << QStringList{"bookmarks.plist", "collections.plist", "searchhistory.plist"};
    QTest::newRow("an empty bookmark list") << 0 << -1 << -1 << QStringList{"bookmarks.plist"};
    QTest::newRow("only history: bookmarks written empty") << -1 << -1 << 1
                                                           << QStringList{"bookmarks.plist", "searchhistory.plist"};
    QTest::newRow("all null") << -1 << -1 << -1 << QStringList{};
}

void tst_BookmarkDocument::writesAndReadsThePackage()
{
    QFETCH(int, bookmarks);
    QFETCH(int, collections);
    QFETCH(int, history);
    QFETCH(QStringList, members);

    BookmarkDocument writer(m_package);
    if (bookmarks >= 0) {
        BookmarkDocument::Bookmarks list;
        for (int i = 0; i < bookmarks; ++i)
            list.append(webcam(QString::number(100 + i)));
        writer.setBookmarks(list);
    }
    if (collections >= 0)
        writer.setCollections(BookmarkDocument::Collections(collections, collection(QStringLiteral("Alps"))));
    if (history >= 0)
        writer.setSearchHistory(BookmarkDocument::SearchEntries(history, place(QStringLiteral("Bergen"))));
    writer.setLastBookmarksUpdate(at(1356998400));
    writer.setLastCollectionUpdate(at(1356998400.5));
    writer.setLastSearchHistoryUpdate(at(1356998401.25));
    const auto saved = finished([&](auto done) { writer.saveToURL(m_package, CloudDocument::SaveForCreating, done); });
    QVERIFY(saved);
    QCOMPARE(*saved, !members.isEmpty());
    if (members.isEmpty()) {
        QVERIFY(!QFileInfo::exists(m_package));
        QVERIFY(logged(LogFlag::Info).contains(QStringLiteral("Nothing to save to iCloud")));
        return;
    }
    QCOMPARE(QDir(m_package).entryList(QDir::Files), members);

    BookmarkDocument reader(m_package);
    QCOMPARE(finished([&](auto done) { reader.openWithCompletionHandler(done); }), std::optional<bool>(true));
    QVERIFY(reader.bookmarks());
    QCOMPARE(reader.bookmarks()->size(), qMax(bookmarks, 0));
    if (bookmarks > 0)
        QCOMPARE(reader.bookmarks()->last()->webcamtravelid(), QString::number(100 + bookmarks - 1));
    QCOMPARE(reader.lastBookmarksUpdate(), at(1356998400));
    QCOMPARE(reader.lastBookmarksUpdate().toSecsSinceEpoch(), 1356998400LL);
    QCOMPARE(reader.collections().has_value(), collections >= 0);
    QCOMPARE(reader.collections().value_or(BookmarkDocument::Collections()).size(), qMax(collections, 0));
    QCOMPARE(reader.lastCollectionUpdate(), collections >= 0 ? at(1356998400.5) : QDateTime());
    QCOMPARE(reader.searchHistory().has_value(), history >= 0);
    QCOMPARE(reader.searchHistory().value_or(BookmarkDocument::SearchEntries()).size(), qMax(history, 0));
    QCOMPARE(reader.lastSearchHistoryUpdate(), history >= 0 ? at(1356998401.25) : QDateTime());
    if (collections > 0)
        QCOMPARE(reader.collections()->first()->title(), QStringLiteral("Alps"));
}

void tst_BookmarkDocument::membersThatCannotBeReadGiveNullLists_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("upper-case root key") << "Bookmarks" << "Unexpected error: Corrupt data in iCloud file wrapper in";
    QTest::newRow("no keyed archive") << "garbage" << "Unexpected error: Corrupt data in iCloud file wrapper in";
    QTest::newRow("empty member") << "empty" << "Unexpected error: No data in iCloud file wrapper in";
    QTest::newRow("not downloaded") << "not downloaded"
                                    << "Unexpected error: Content in iCloud file wrapper is not yet downloaded";
    QTest::newRow("missing member") << "missing" << "Unexpected error: Couldn't find bookmarks.plist in iCloud file wrapper!";
}

void tst_BookmarkDocument::membersThatCannotBeReadGiveNullLists()
{
    QFETCH(QString, fault);
    QFETCH(QString, logLine);
    const BookmarkDocument::Bookmarks list{webcam(QStringLiteral("7"))};
    const QString member = QDir(m_package).filePath(QStringLiteral("bookmarks.plist"));
    if (fault == QLatin1String("Bookmarks"))
        writeMember(m_package, "bookmarks.plist", ModelFiles::archiveBookmarks(list, ModelFiles::kBookmarksRootKey));
    else if (fault == QLatin1String("garbage"))
        writeMember(m_package, "bookmarks.plist", "bplist00 but not really");
    else if (fault == QLatin1String("empty"))
        writeMember(m_package, "bookmarks.plist", QByteArray());
    else if (fault != QLatin1String("missing"))
        writeMember(m_package, "bookmarks.plist", ModelFiles::archiveBookmarks(list, ModelFiles::kCloudBookmarksRootKey));
    writeMember(m_package, "searchhistory.plist", ModelFiles::archiveSearchHistory({place(QStringLiteral("Oslo"))}));
    if (fault == QLatin1String("not downloaded"))
        CloudContainer::setNotDownloadedForTesting(member, true);

    BookmarkDocument reader(m_package);
    QCOMPARE(finished([&](auto done) { reader.openWithCompletionHandler(done); }), std::optional<bool>(true));
    QVERIFY(!reader.bookmarks());
    QVERIFY(!reader.lastBookmarksUpdate().isValid());
    // The other members still arrive.
    QVERIFY(reader.searchHistory());
    QCOMPARE(reader.searchHistory()->size(), 1);
    const QStringList errors = logged(LogFlag::Error);
    QVERIFY2(std::any_of(errors.cbegin(), errors.cend(), [&](const QString &e) { return e.startsWith(logLine); }),
             qPrintable(errors.join(QLatin1Char('\n'))));

    if (fault == QLatin1String("not downloaded")) {
        // Its download was started: the next open reads it.
        QVERIFY(CloudContainer::isDownloaded(member));
        QCOMPARE(finished([&](auto done) { reader.revertToContentsOfURL(m_package, done); }), std::optional<bool>(true));
        QVERIFY(reader.bookmarks());
        QCOMPARE(reader.bookmarks()->size(), 1);
    }
}

void tst_BookmarkDocument::randomBytesGiveNullListsAndNoCrash()
{
    QRandomGenerator random(20130101);
    const QByteArray valid = ModelFiles::archiveBookmarks({webcam(QStringLiteral("1")), webcam(QStringLiteral("2"))},
                                                          ModelFiles::kCloudBookmarksRootKey);
    for (int round = 0; round < 60; ++round) {
        QByteArray bytes;
        if (round % 2 == 0) {
            bytes.resize(1 + random.bounded(4096));
            for (char &byte : bytes)
                byte = char(random.bounded(256));
        } else {
            // A real archive with some bytes changed: the header stays, the inside breaks.
            bytes = valid;
            for (int i = 0; i < 1 + round % 7; ++i)
                bytes[8 + random.bounded(int(bytes.size()) - 8)] = char(random.bounded(256));
        }
        writeMember(m_package, "bookmarks.plist", bytes);
        BookmarkDocument reader(m_package);
        QCOMPARE(finished([&](auto done) { reader.openWithCompletionHandler(done); }), std::optional<bool>(true));
        if (round % 2 == 0)
            QVERIFY(!reader.bookmarks());
    }
}

void tst_BookmarkDocument::crashCopyIsWrittenOnceWhileTheCountIsOne_data()
{
    QTest::addColumn<int>("crashes");
    QTest::addColumn<bool>("copyThere");
    QTest::addColumn<bool>("written");
    QTest::newRow("count 0") << 0 << false << false;
    QTest::newRow("count 1") << 1 << false << true;
    QTest::newRow("count 1, copy already there") << 1 << true << false;
    QTest::newRow("count 2") << 2 << false << false;
}

void tst_BookmarkDocument::crashCopyIsWrittenOnceWhileTheCountIsOne()
{
    QFETCH(int, crashes);
    QFETCH(bool, copyThere);
    QFETCH(bool, written);
    const QByteArray bookmarks = ModelFiles::archiveBookmarks({webcam(QStringLiteral("1"))}, ModelFiles::kCloudBookmarksRootKey);
    writeMember(m_package, "bookmarks.plist", bookmarks);
    writeMember(m_package, "collections.plist", ModelFiles::archiveCollections({collection(QStringLiteral("A"))}));
    const QString copy = ModelFiles::pathInDocuments(BookmarkDocument::kCorruptFileName);
    if (copyThere)
        QVERIFY(ModelFiles::writeAtomically(copy, "earlier"));
    UserDefaults::standardUserDefaults().setInteger(crashes, QStringLiteral("kiCloudmountCrashes"));

    BookmarkDocument reader(m_package);
    QCOMPARE(finished([&](auto done) { reader.openWithCompletionHandler(done); }), std::optional<bool>(true));
    // Kept whether or not the bytes decode well; they do here.
    QVERIFY(reader.bookmarks());
    if (written)
        QCOMPARE(ModelFiles::readFile(copy), std::optional<QByteArray>(bookmarks));
    else
        QCOMPARE(ModelFiles::readFile(copy), copyThere ? std::optional<QByteArray>("earlier") : std::nullopt);
    const QStringList errors = logged(LogFlag::Error);
    QCOMPARE(errors.filter(QStringLiteral("into a backup file")).size(), crashes > 0 ? 2 : 0);
}

void tst_BookmarkDocument::pushSavesTheModelsListsAndTimes()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    model->addManualLocation(webcam(QStringLiteral("42")));
    model->bookmarksCustomCollections().append(collection(QStringLiteral("Coast")));
    m_delegate->setLastBookmarkChangeTimestamp(1700000000.75); // the push takes whole seconds
    m_delegate->setLastCollectionsChangeTimestamp(1700000100.5);
    m_delegate->setLastSearchHistoryChangeTimestamp(1.0);

    BookmarkDocument document(m_package);
    model->setIsiCloudActivated(false);
    model->triggerBookmarksChanged();
    QTest::qWait(50);
    QVERIFY(!QFileInfo::exists(m_package));

    model->setIsiCloudActivated(true);
    model->triggerBookmarksChanged();
    QTRY_VERIFY_WITH_TIMEOUT(logged(LogFlag::Info).contains(QStringLiteral("Bookmarks uploaded to iCloud")), kTimeout);
    // The empty history goes up too, with its time.
    QCOMPARE(QDir(m_package).entryList(QDir::Files),
             (QStringList{"bookmarks.plist", "collections.plist", "searchhistory.plist"}));
    QCOMPARE(model->latestiCloudTimestamp(), 1700000100.5);
    // What went up is what this machine and the shared folder now agree on.
    QCOMPARE(CloudAgreement::agreed(CloudAgreement::List::Bookmarks, m_package), std::optional<QSet<QString>>({"42"}));
    QCOMPARE(CloudAgreement::agreed(CloudAgreement::List::Collections, m_package),
             std::optional<QSet<QString>>({"Coast"}));
    QVERIFY(model->latestiCloudResponseTimestamp() > 0);

    BookmarkDocument reader(m_package);
    QCOMPARE(finished([&](auto done) { reader.openWithCompletionHandler(done); }), std::optional<bool>(true));
    QCOMPARE(reader.bookmarks()->first()->webcamtravelid(), QStringLiteral("42"));
    QCOMPARE(reader.lastBookmarksUpdate(), at(1700000000));
    QCOMPARE(reader.lastCollectionUpdate(), at(1700000100.5));
}

QTEST_GUILESS_MAIN(tst_BookmarkDocument)
#include "tst_BookmarkDocument.moc"
