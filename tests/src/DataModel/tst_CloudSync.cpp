#include <memory>

#include <QDir>
#include <QFile>
#include <QTest>

#include "Cloud/CloudContainer.h"
#include "Cloud/CloudDocument.h"
#include "DataModel/ApplicationDelegate.h"
#include "DataModel/BookmarkDocument.h"
#include "DataModel/CloudBlockHold.h"
#include "DataModel/CloudSync.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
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
    element->setPosition(0);
    return element;
}

QDateTime at(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
}

QStringList ids(const QList<Bookmark> &bookmarks)
{
    QStringList list;
    for (const Bookmark &bookmark : bookmarks)
        list.append(bookmark->webcamtravelid());
    return list;
}

} // namespace

// The phases of the model's cloud sync over a real shared folder: looking, opening, creating,
// deleting, the crash paths, the busy retry, closing and the state changes.
class tst_CloudSync : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        LogLevel::named(QStringLiteral("LocationsList")).set(LogFlag::Error | LogFlag::Warning | LogFlag::Info | LogFlag::Verbose);
        Logger::shared().addSink(m_log);
    }
    void cleanupTestCase() { Logger::shared().removeSink(m_log); }
    void init()
    {
        m_paths = std::make_unique<TestPaths>();
        m_delegate = std::make_unique<Delegate>();
        ApplicationDelegate::setShared(m_delegate.get());
        model()->resetForTesting();
        m_container = m_paths->root() + QStringLiteral("/shared");
        QDir().mkpath(m_container);
        m_package = m_container + QStringLiteral("/Documents/Bookmarks.qnb");
        UserDefaults::standardUserDefaults().setObject(m_container, QStringLiteral("CloudContainerFolder"));
        m_log->clear();
    }
    void cleanup()
    {
        CloudDocument::setOpenDelayForTesting(0);
        model()->resetForTesting();
        Clock::useSystemTime();
        m_delegate.reset();
        m_paths.reset();
    }

    void startPhases_data();
    void startPhases();
    void openTakesNewerCloudDataAndClearsTheCrashCount();
    void busyDocumentRetriesEveryTenSeconds();
    void closingRefusesWithoutRetry();
    void stateChangesWhileReadingOrBlockedOnlyTouchTheResponseTime();
    void stateChangeDuringAnEditRunsOnceAfterDone();
    void lateOpenCompletionDoesNothing();
    void freezeClosesAndUnfreezeOpensAgain();
    void firstChangeAfterAnIdleStartCreatesTheDocument();
    void registrationFollowsTheSwitch();

private:
    class Delegate final : public ApplicationDelegate {
    public:
        int refreshes = 0;
        void refreshBookmarksFromiCloud() override { ++refreshes; }
    };

    static LocationsList *model() { return LocationsList::sharedLocationsList(); }
    QStringList logged(int flag) const
    {
        Logger::shared().flush();
        return m_log->messagesWithFlag(flag);
    }
    bool settled() const { return !model()->isiCloudOpeningOrClosing(); }
    void writePackage(const QStringList &bookmarkIds, double seconds);
    std::optional<QStringList> packageBookmarks() const;

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<Delegate> m_delegate;
    std::shared_ptr<RecordingLogSink> m_log = std::make_shared<RecordingLogSink>();
    QString m_container;
    QString m_package;
};

void tst_CloudSync::writePackage(const QStringList &bookmarkIds, double seconds)
{
    BookmarkDocument writer(m_package);
    BookmarkDocument::Bookmarks list;
    for (const QString &id : bookmarkIds)
        list.append(webcam(id));
    writer.setBookmarks(list);
    writer.setLastBookmarksUpdate(at(seconds));
    std::optional<bool> saved;
    writer.saveToURL(m_package, CloudDocument::SaveForCreating, [&](bool success) { saved = success; });
    QTRY_VERIFY_WITH_TIMEOUT(saved.has_value(), kTimeout);
    QVERIFY(*saved);
}

std::optional<QStringList> tst_CloudSync::packageBookmarks() const
{
    const auto data = ModelFiles::readFile(m_package + QStringLiteral("/bookmarks.plist"));
    if (!data)
        return std::nullopt;
    const auto list = ModelFiles::unarchiveBookmarks(*data, ModelFiles::kCloudBookmarksRootKey);
    return list ? std::optional<QStringList>(ids(*list)) : std::nullopt;
}

void tst_CloudSync::startPhases_data()
{
    QTest::addColumn<bool>("container");
    QTest::addColumn<bool>("packageThere");
    QTest::addColumn<bool>("changedLocally");
    QTest::addColumn<bool>("crashedInRead");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("packageAfter"); // "none", "local", "cloud"
    QTest::addColumn<bool>("sync");
    QTest::newRow("no shared folder") << false << false << true << false << "No iCloud access" << "none" << false;
    QTest::newRow("first start, nothing changed") << true << false << false << false
                                                  << "No data on iCloud and local data never ever changed. Do nothing."
                                                  << "none" << true;
    QTest::newRow("no document, local changes") << true << false << true << false << "Start with local data."
                                                << "local" << true;
    QTest::newRow("crash in the last read, local changes")
        << true << true << true << true << "Last loading/saving iCloud data crashed, so we save the current data to iCloud!"
        << "local" << true;
    QTest::newRow("crash in the last read, nothing changed")
        << true << true << false << true
        << "Last loading/saving iCloud data crashed, local data never ever changed. Delete data from iCloud!" << "none"
        << true;
    QTest::newRow("document there") << true << true << true << false << "Opened bookmarks from iCloud successfuly."
                                    << "cloud" << true;
}

void tst_CloudSync::startPhases()
{
    QFETCH(bool, container);
    QFETCH(bool, packageThere);
    QFETCH(bool, changedLocally);
    QFETCH(bool, crashedInRead);
    QFETCH(QString, line);
    QFETCH(QString, packageAfter);
    QFETCH(bool, sync);

    if (!container)
        UserDefaults::standardUserDefaults().setObject(QString(), QStringLiteral("CloudContainerFolder"));
    if (packageThere)
        writePackage({QStringLiteral("cloud")}, 1600000000);
    model()->addManualLocation(webcam(QStringLiteral("local")));
    m_delegate->setLastBookmarkChangeTimestamp(changedLocally ? 1600000000 : 1.0);
    if (crashedInRead) {
        // The marker as the crashed run left it on disk.
        CloudSync::setReadingProgress(1);
        UserDefaults::standardUserDefaults().reset();
        UserDefaults::standardUserDefaults().setObject(m_container, QStringLiteral("CloudContainerFolder"));
        model()->setDidCrashInLastSession(true);
        QVERIFY(model()->didLoadingICloudCrash(false));
    }

    model()->loadiCloudData();
    QTRY_VERIFY_WITH_TIMEOUT(logged(LogFlag::Info | LogFlag::Warning).contains(line) ||
                                 logged(LogFlag::Warning).contains(line) || logged(LogFlag::Info).contains(line),
                             kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), kTimeout);
    if (packageAfter == QLatin1String("local")) {
        QTRY_COMPARE_WITH_TIMEOUT(CloudSync::readingProgress(), 2, kTimeout);
        QCOMPARE(packageBookmarks(), std::optional<QStringList>(QStringList{QStringLiteral("local")}));
        // What went up is what the cloud now holds: the status screen must not call this device newer.
        QCOMPARE(model()->latestiCloudTimestamp(), 1600000000.0);
    } else if (packageAfter == QLatin1String("cloud")) {
        QCOMPARE(ids(model()->bookmarkLocations()), QStringList{QStringLiteral("local")}); // equal times: kept
        QCOMPARE(packageBookmarks(), std::optional<QStringList>(QStringList{QStringLiteral("cloud")}));
        QVERIFY(model()->isiCoudDocumentOpen());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_package), kTimeout);
    }
    QCOMPARE(model()->isiCloud(), sync);
    QCOMPARE(model()->query(), nullptr);
    if (crashedInRead)
        QVERIFY(!model()->didLoadingICloudCrash(false));
}

void tst_CloudSync::openTakesNewerCloudDataAndClearsTheCrashCount()
{
    writePackage({QStringLiteral("c1"), QStringLiteral("c2")}, 1600000500);
    UserDefaults::standardUserDefaults().setInteger(1, QStringLiteral("kiCloudmountCrashes"));
    model()->addManualLocation(webcam(QStringLiteral("local")));
    m_delegate->setLastBookmarkChangeTimestamp(1600000000);

    model()->loadiCloudData();
    QTRY_VERIFY_WITH_TIMEOUT(model()->isiCoudDocumentOpen() && settled(), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(ids(model()->bookmarkLocations()), (QStringList{"c1", "c2"}), kTimeout);
    QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), 1600000500.0);
    QVERIFY(model()->waitForSaves());
    QCOMPARE(ModelFiles::modificationDate(ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName)), at(1600000500));
    QCOMPARE(m_delegate->refreshes, 1);
    QCOMPARE(CloudSync::readingProgress(), 2);
    // The read went through: the count of crashes in reads starts again and its copy is gone.
    QCOMPARE(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("kiCloudmountCrashes")), 0);
    QVERIFY(!QFileInfo::exists(ModelFiles::pathInDocuments(BookmarkDocument::kCorruptFileName)));
    // Collections and history are absent in the package and never changed here: nothing to push.
    QCOMPARE(DelayedCall::pendingCount(nullptr, QStringLiteral("bookmarksChanged")), 0);
}

void tst_CloudSync::busyDocumentRetriesEveryTenSeconds()
{
    writePackage({QStringLiteral("c")}, 1600000000);
    m_delegate->setLastBookmarkChangeTimestamp(1600000000);
    model()->loadiCloudData();
    QTRY_VERIFY_WITH_TIMEOUT(model()->isiCloudDocumentNormalOrBusy() && settled(), kTimeout);
    const BookmarkDocument *open = model()->bookmarkDocument();
    Clock::setFixedSeconds(1700000000);
    m_log->clear();
    const QString busy = QStringLiteral("iCloud data is busy! Continuing with the local data and retry once in 10 seconds.");
    model()->loadiCloudData();
    QCOMPARE(logged(LogFlag::Error).count(busy), 1);
    QCOMPARE(DelayedCall::pendingCount(nullptr, QStringLiteral("loadiCloudData")), 1);
    Clock::advance(9.9);
    QCOMPARE(logged(LogFlag::Error).count(busy), 1);
    Clock::advance(0.2);
    QCOMPARE(logged(LogFlag::Error).count(busy), 2);
    Clock::advance(10);
    QCOMPARE(logged(LogFlag::Error).count(busy), 3);
    QCOMPARE(DelayedCall::pendingCount(nullptr, QStringLiteral("loadiCloudData")), 1);
    QCOMPARE(model()->query(), nullptr);
    QCOMPARE(model()->bookmarkDocument(), open);
}

void tst_CloudSync::closingRefusesWithoutRetry()
{
    model()->setIsClosingiCloudDocument(true);
    model()->loadiCloudData();
    QVERIFY(logged(LogFlag::Error).contains(QStringLiteral("iCloud data is already opening or closing!")));
    QCOMPARE(DelayedCall::pendingCount(nullptr, QStringLiteral("loadiCloudData")), 0);
    QTest::qWait(100);
    QCOMPARE(model()->query(), nullptr);
}

void tst_CloudSync::stateChangesWhileReadingOrBlockedOnlyTouchTheResponseTime()
{
    writePackage({QStringLiteral("c")}, 1600000000);
    m_delegate->setLastBookmarkChangeTimestamp(1600000000);
    model()->loadiCloudData();
    QTRY_VERIFY_WITH_TIMEOUT(model()->isiCoudDocumentOpen() && settled(), kTimeout);
    const QVariant document = QVariant::fromValue<QObject *>(model()->bookmarkDocument());
    const QString notice = QString::fromLatin1(CloudDocument::kStateChangedNotification);

    for (const QString &phase : {QStringLiteral("marker 1"), QStringLiteral("blocked")}) {
        if (phase == QLatin1String("marker 1"))
            CloudSync::setReadingProgress(1);
        else
            model()->setBlockiCloud(true);
        model()->setLatestiCloudResponseTimestamp(0);
        m_log->clear();
        NotificationCenter::defaultCenter().postNotification(notice, document);
        QVERIFY2(model()->latestiCloudResponseTimestamp() > 0, qPrintable(phase));
        QVERIFY2(!logged(LogFlag::Verbose).contains(QStringLiteral("iCloud bookmarks changed event")), qPrintable(phase));
        CloudSync::setReadingProgress(2);
    }
}

// A state change that comes while an editor holds the block is taken up once, after Done.
void tst_CloudSync::stateChangeDuringAnEditRunsOnceAfterDone()
{
    writePackage({QStringLiteral("c")}, 1600000000);
    m_delegate->setLastBookmarkChangeTimestamp(1600000000);
    model()->loadiCloudData();
    QTRY_VERIFY_WITH_TIMEOUT(model()->isiCoudDocumentOpen() && settled(), kTimeout);
    const QVariant document = QVariant::fromValue<QObject *>(model()->bookmarkDocument());
    const QString notice = QString::fromLatin1(CloudDocument::kStateChangedNotification);
    const QString merged = QStringLiteral("Document state is UIDocumentStateNormal");

    CloudBlockHold edit;
    edit.hold();
    m_log->clear();
    NotificationCenter::defaultCenter().postNotification(notice, document);
    NotificationCenter::defaultCenter().postNotification(notice, document);
    QTest::qWait(100);
    QCOMPARE(logged(LogFlag::Info).count(merged), 0);
    edit.release();
    QTRY_COMPARE_WITH_TIMEOUT(logged(LogFlag::Info).count(merged), 1, kTimeout);
    QTest::qWait(200);
    QCOMPARE(logged(LogFlag::Info).count(merged), 1);
}

void tst_CloudSync::lateOpenCompletionDoesNothing()
{
    writePackage({QStringLiteral("c")}, 1600000500);
    model()->addManualLocation(webcam(QStringLiteral("local")));
    m_delegate->setLastBookmarkChangeTimestamp(1600000000);
    CloudDocument::setOpenDelayForTesting(400);
    model()->loadiCloudData();
    QTRY_VERIFY_WITH_TIMEOUT(model()->bookmarkDocument() != nullptr, kTimeout);
    QCOMPARE(CloudSync::readingProgress(), 1);
    model()->cloudSync().setBookmarkDocument(nullptr);
    QTest::qWait(1000);
    QVERIFY(!logged(LogFlag::Info).contains(QStringLiteral("Opened bookmarks from iCloud successfuly.")));
    QCOMPARE(ids(model()->bookmarkLocations()), QStringList{QStringLiteral("local")});
    QCOMPARE(CloudSync::readingProgress(), 1);
}

void tst_CloudSync::freezeClosesAndUnfreezeOpensAgain()
{
    writePackage({QStringLiteral("c")}, 1600000000);
    m_delegate->setLastBookmarkChangeTimestamp(1600000000);
    model()->loadiCloudData();
    QTRY_VERIFY_WITH_TIMEOUT(model()->isiCoudDocumentOpen() && settled(), kTimeout);
    const QString notice = QString::fromLatin1(CloudDocument::kStateChangedNotification);
    QCOMPARE(NotificationCenter::defaultCenter().observerCount(notice), 1);

    model()->iCloudOnFreeze();
    QCOMPARE(NotificationCenter::defaultCenter().observerCount(notice), 0);
    QVERIFY(model()->isClosingiCloudDocument());
    QTRY_VERIFY_WITH_TIMEOUT(model()->bookmarkDocument() == nullptr && settled(), kTimeout);
    QCOMPARE(model()->backgroundTaskIdentifier(), LocationsList::kInvalidBackgroundTask);

    model()->iCloudOnUnfreeze();
    QCOMPARE(NotificationCenter::defaultCenter().observerCount(notice), 1);
    QTRY_VERIFY_WITH_TIMEOUT(model()->isiCoudDocumentOpen() && settled(), kTimeout);
    // Back from the background, a conflict is still resolved: a newer copy wins.
    m_log->clear();
    QFile::copy(m_package + QStringLiteral("/bookmarks.plist"),
                m_package + QStringLiteral("/bookmarks.sync-conflict-20240101-000000-XYZ.plist"));
    QTRY_VERIFY_WITH_TIMEOUT(logged(LogFlag::Info).contains(QStringLiteral("Document state is UIDocumentStateInConflict")),
                             kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(QDir(m_package).entryList(QDir::Files) == QStringList{QStringLiteral("bookmarks.plist")},
                             kTimeout);
}

// Nothing in the shared folder and nothing ever changed: the first bookmark creates the document
// in this run, not at the next start.
void tst_CloudSync::firstChangeAfterAnIdleStartCreatesTheDocument()
{
    model()->loadiCloudData();
    QTRY_VERIFY_WITH_TIMEOUT(
        logged(LogFlag::Info).contains(QStringLiteral("No data on iCloud and local data never ever changed. Do nothing.")),
        kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), kTimeout);
    QVERIFY(model()->addLocation(webcam(QStringLiteral("first"))));
    QTRY_COMPARE_WITH_TIMEOUT(packageBookmarks(), std::optional<QStringList>(QStringList{QStringLiteral("first")}),
                              kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(model()->isiCoudDocumentOpen() && settled(), kTimeout);
}

// Sync switched on after a trip to the background made while it was off hears the document's state
// changes at once; switched off, it hears nothing; in the background it waits for the return.
void tst_CloudSync::registrationFollowsTheSwitch()
{
    const QString notice = QString::fromLatin1(CloudDocument::kStateChangedNotification);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    model()->setIsiCloudActivated(false);
    model()->iCloudOnFreeze();
    model()->iCloudOnUnfreeze();
    QCOMPARE(center.observerCount(notice), 0);
    model()->setIsiCloudActivated(true);
    QCOMPARE(center.observerCount(notice), 1);
    model()->setIsiCloudActivated(true);
    QCOMPARE(center.observerCount(notice), 1);
    model()->setIsiCloudActivated(false);
    QCOMPARE(center.observerCount(notice), 0);

    model()->iCloudOnFreeze();
    model()->setIsiCloudActivated(true);
    QCOMPARE(center.observerCount(notice), 0);
    model()->iCloudOnUnfreeze();
    QCOMPARE(center.observerCount(notice), 1);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), kTimeout);
}

QTEST_GUILESS_MAIN(tst_CloudSync)
#include "tst_CloudSync.moc"
