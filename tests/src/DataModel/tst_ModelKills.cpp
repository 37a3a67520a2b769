#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/BookmarkImport.h"
#include "DataModel/CustomCollectionWebcamElement.h"
#include "DataModel/CustomCollectionsElement.h"
#include "DataModel/KeychainLeftovers.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Paths.h"
#include "Security/Keychain.h"
#include "support/TestKeychain.h"
#include "support/TestPaths.h"
#include "support/TestShard.h"
#include "support/TestFolders.h"

// A process killed between any two lasting steps of a change of the bookmarks (a file written, a
// keychain item stored or removed) leaves every camera with its login and every collection whole.
namespace {

using Bookmark = std::shared_ptr<WebcamElement>;
constexpr int kProcessTimeoutMs = 60000;
const QString kUserService = QString::fromLatin1(WebcamElement::kKeychainUserService);
const QString kPasswordService = QString::fromLatin1(WebcamElement::kKeychainPasswordService);
const QString kFrontUrl = QStringLiteral("http://cam.example.org/kill-front.jpg");
const QString kMovedUrl = QStringLiteral("http://cam.example.org/kill-moved.jpg");
const QString kGardenUrl = QStringLiteral("http://cam.example.org/kill-garden.jpg");

struct Camera {
    QString title;
    QString url;
    QString user;
    QString password;
};
const Camera kFront{QStringLiteral("Front"), kFrontUrl, QStringLiteral("viewer"), QStringLiteral("Fr0nt/#pw")};
const Camera kGarden{QStringLiteral("Garden"), kGardenUrl, QStringLiteral("guest"), QStringLiteral("G4rden pw")};

void removeItems(const QString &account)
{
    Keychain::deletePassword(kUserService, account);
    Keychain::deletePassword(kPasswordService, account);
}

LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

} // namespace

class tst_ModelKills : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void aStopAtAnyStepKeepsLoginsAndCollections_data();
    void aStopAtAnyStepKeepsLoginsAndCollections();
    void aKillWhileALongListIsWrittenKeepsTheOldOrTheNewList();
    void aKilledImportIsWholeAfterTheNextStart();
    void theNextStartRemovesTheLoginsAKilledRemovalLeft_data();
    void theNextStartRemovesTheLoginsAKilledRemovalLeft();

private:
    // Two cameras with logins, both in the collection "Alps"; with storedBefore their items are
    // under their addresses, as former versions stored them. Answers the ids, front first.
    QStringList prepare(bool storedBefore);
    // Runs the helper; the number of steps it took, or -1 when it did not end as asked.
    int runHelper(const QStringList &change, int stopAfter);
    void forgetItems();

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<ApplicationDelegate> m_delegate;
    QStringList m_ids;
};

void tst_ModelKills::init()
{
    m_delegate = std::make_unique<ApplicationDelegate>();
    ApplicationDelegate::setShared(m_delegate.get());
    // Each row starts the helper once a step; the rows share the work between the test's parts.
    if (!TestShard::takesNext())
        QSKIP("another part of this test runs it");
}

void tst_ModelKills::cleanup()
{
    forgetItems();
    model().resetForTesting();
    m_delegate.reset();
    m_paths.reset();
}

void tst_ModelKills::forgetItems()
{
    for (const QString &account : std::as_const(m_ids))
        removeItems(account);
    for (const QString &account : {kFrontUrl, kMovedUrl, kGardenUrl})
        removeItems(account);
    m_ids.clear();
}

QStringList tst_ModelKills::prepare(bool storedBefore)
{
    forgetItems();
    model().resetForTesting();
    m_paths = std::make_unique<TestPaths>();
    QStringList ids;
    for (const Camera &camera : {kFront, kGarden}) {
        const Bookmark webcam = WebcamElement::initNewManual();
        webcam->setTitle(camera.title);
        webcam->setUrl(camera.url);
        webcam->setUser(camera.user);
        webcam->setPassword(camera.password);
        model().addManualLocation(webcam);
        ids << webcam->webcamtravelid();
    }
    m_ids = ids;
    const int alps = model().createNewCustomCollectionWithTitle(QStringLiteral("Alps"));
    for (const QString &id : ids)
        model().assignBookmark(id, alps, true);
    model().saveBookmarks();
    if (!model().waitForSaves())
        return {};
    if (storedBefore) {
        for (int i = 0; i < 2; ++i) {
            const Camera &camera = i == 0 ? kFront : kGarden;
            removeItems(ids.at(i));
            Keychain::storePassword(camera.user, kUserService, camera.url);
            Keychain::storePassword(camera.password, kPasswordService, camera.url);
        }
    }
    model().resetForTesting();
    return ids;
}

int tst_ModelKills::runHelper(const QStringList &change, int stopAfter)
{
    QProcess helper;
    helper.start(TestFolders::modelSteps(),
                 QStringList{Paths::root(), QString::number(stopAfter)} + change);
    if (!helper.waitForFinished(kProcessTimeoutMs)) {
        helper.kill();
        helper.waitForFinished();
        return -1;
    }
    if (stopAfter > 0 && helper.exitStatus() == QProcess::CrashExit)
        return stopAfter;
    // Saves of one file asked close together may be written once, so a run can end in fewer steps
    // than an earlier one counted: it then reports its own count.
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
        return -1;
    const QByteArray output = helper.readAllStandardOutput().trimmed();
    return output.startsWith("steps ") ? output.mid(6).toInt() : -1;
}

void tst_ModelKills::aStopAtAnyStepKeepsLoginsAndCollections_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("storedBefore");
    QTest::newRow("address change") << "change-address" << false;
    QTest::newRow("address change, logins stored before") << "change-address" << true;
    QTest::newRow("removal") << "remove" << false;
    QTest::newRow("removal, logins stored before") << "remove" << true;
}

void tst_ModelKills::aStopAtAnyStepKeepsLoginsAndCollections()
{
    if (!TestKeychain::answers())
        QSKIP("No secret store answers; run under scripts/keyring-session");
    QFETCH(QString, operation);
    QFETCH(bool, storedBefore);
    const bool removal = operation == QLatin1String("remove");

    QStringList ids = prepare(storedBefore);
    const auto change = [&ids, &operation, removal] {
        QStringList arguments{operation, ids.first()};
        if (!removal)
            arguments << kMovedUrl;
        return arguments;
    };
    const int steps = runHelper(change(), 0);
    QVERIFY(steps > 0);

    // Stopped after each step, and once run to the end.
    for (int stopAfter = 1; stopAfter <= steps + 1; ++stopAfter) {
        const QByteArray where = QByteArrayLiteral("after step ") + QByteArray::number(stopAfter);
        ids = prepare(storedBefore);
        const int run = stopAfter <= steps ? runHelper(change(), stopAfter) : runHelper(change(), 0);
        QVERIFY2(run > 0 && (stopAfter > steps || run <= stopAfter), where.constData());

        model().loadBookmarks();
        model().loadCustomCollections();
        const QList<LocationsList::Collection> &collections = model().bookmarksCustomCollections();
        QVERIFY2(collections.size() == 1 && collections.first()->title() == QLatin1String("Alps"), where.constData());
        const LocationsList::Collection alps = collections.first();
        bool frontKept = false;
        for (int i = 0; i < 2; ++i) {
            const Camera &camera = i == 0 ? kFront : kGarden;
            const Bookmark webcam = model().getElementForWebcamsTravelID(ids.at(i));
            if (!webcam) {
                // Only the removed camera may be gone, and from its collection too.
                QVERIFY2(removal && i == 0, where.constData());
                QVERIFY2(alps->indexOfMember(ids.at(i)) == -1, where.constData());
                continue;
            }
            frontKept = frontKept || i == 0;
            // As the editor shows it: the load itself reads no login.
            webcam->readLogin();
            QVERIFY2(webcam->user() == camera.user, where.constData());
            QVERIFY2(webcam->password() == camera.password, where.constData());
            QVERIFY2(alps->indexOfMember(ids.at(i)) >= 0, where.constData());
            if (i == 0 && !removal)
                QVERIFY2(webcam->url() == kFrontUrl || webcam->url() == kMovedUrl, where.constData());
        }
        // No collection names a camera that is no bookmark, in memory nor, once saved, in the file.
        const auto membersAreBookmarks = [&where](const QList<LocationsList::Collection> &collections) {
            for (const LocationsList::Collection &collection : collections) {
                for (const CustomCollectionsElement::Member &member : collection->webcamElements())
                    QVERIFY2(model().isBookmarked(member->webcamsTravelID()), where.constData());
            }
        };
        membersAreBookmarks(collections);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(model().waitForSaves());
        const std::optional<QByteArray> collectionsFile =
            ModelFiles::readFile(ModelFiles::pathInDocuments(ModelFiles::kCollectionsFileName));
        QVERIFY2(collectionsFile, where.constData());
        const std::optional<QList<LocationsList::Collection>> saved = ModelFiles::unarchiveCollections(*collectionsFile);
        QVERIFY2(saved && saved->size() == 1, where.constData());
        membersAreBookmarks(*saved);
        if (QTest::currentTestFailed())
            return;
        if (stopAfter > steps) {
            // Run to the end: the change is done, and nothing of the removed camera is left.
            QCOMPARE(frontKept, !removal);
            if (removal) {
                QCOMPARE(alps->indexOfMember(ids.first()), -1);
                QVERIFY(!Keychain::readPassword(kPasswordService, ids.first()).has_value());
                QVERIFY(!Keychain::readPassword(kPasswordService, kFrontUrl).has_value());
            } else {
                QCOMPARE(model().getElementForWebcamsTravelID(ids.first())->url(), kMovedUrl);
            }
        }
        model().resetForTesting();
    }
}

// The list is written on the save worker while the program goes on; a kill then finds the file
// whole: the list before or the list after, each camera with its login.
void tst_ModelKills::aKillWhileALongListIsWrittenKeepsTheOldOrTheNewList()
{
    if (!TestKeychain::answers())
        QSKIP("No secret store answers; run under scripts/keyring-session");
    constexpr int kGrown = 3000;
    for (int round = 0; round < 3; ++round) {
        const QByteArray where = QByteArrayLiteral("round ") + QByteArray::number(round);
        const QStringList ids = prepare(false);
        QProcess helper;
        helper.start(TestFolders::modelSteps(), QStringList{Paths::root(), QStringLiteral("0"),
                                                                     QStringLiteral("grow"), ids.first(),
                                                                     QString::number(kGrown)});
        QByteArray output;
        while (!output.contains("asked") && helper.waitForReadyRead(kProcessTimeoutMs))
            output += helper.readAllStandardOutput();
        QVERIFY2(output.contains("asked"), where.constData());
        // Later rounds let the writer get further before the kill.
        for (int turn = 0; turn < round * 20; ++turn)
            QCoreApplication::processEvents();
        helper.kill();
        QVERIFY(helper.waitForFinished(kProcessTimeoutMs));
        // The next start removes what the stopped write left beside the list.
        ModelFiles::removeLeftTemporaryFiles();
        const QStringList beside = QDir(Paths::documentsDirectory()).entryList({QStringLiteral("*.plist.*")}, QDir::Files | QDir::Hidden);
        QVERIFY2(beside.isEmpty(), qPrintable(beside.join(QLatin1Char(' '))));

        model().loadBookmarks();
        const qsizetype count = model().bookmarkLocations().size();
        QVERIFY2(count == 2 || count == 2 + kGrown, qPrintable(where + " count " + QByteArray::number(count)));
        for (int i = 0; i < 2; ++i) {
            const Camera &camera = i == 0 ? kFront : kGarden;
            const Bookmark webcam = model().getElementForWebcamsTravelID(ids.at(i));
            QVERIFY2(webcam, where.constData());
            webcam->readLogin();
            QVERIFY2(webcam->password() == camera.password, where.constData());
        }
        model().resetForTesting();
    }
}

namespace {

constexpr int kImportedDirectoryWebcams = 40;
constexpr int kImportedOwnCameras = 5;
constexpr int kImportedCollections = 3;

// An exchange text of directory webcams and cameras of one's own, in three collections of 15.
QByteArray importedList(QStringList *ids)
{
    QJsonArray webcams;
    for (int i = 0; i < kImportedDirectoryWebcams; ++i) {
        ids->append(QString::number(1500000000 + i));
        webcams.append(QJsonObject{{"id", ids->last()}});
    }
    for (int i = 0; i < kImportedOwnCameras; ++i) {
        ids->append(QStringLiteral("5A0E6B1C-2D3F-4A5B-8C7D-%1").arg(i, 12, 10, QLatin1Char('0')));
        webcams.append(QJsonObject{{"id", ids->last()},
                                   {"title", QStringLiteral("Yard %1").arg(i)},
                                   {"image", QStringLiteral("http://yard%1.example.org/still.jpg").arg(i)}});
    }
    QJsonArray collections;
    const int size = int(ids->size()) / kImportedCollections;
    for (int c = 0; c < kImportedCollections; ++c) {
        QJsonArray members;
        for (int m = 0; m < size; ++m)
            members.append(QJsonObject{{"id", ids->at(c * size + m)}});
        collections.append(QJsonObject{{"title", QStringLiteral("Trip %1").arg(c)}, {"webcams", members}});
    }
    return QJsonDocument(QJsonObject{{"webcams", webcams}, {"collections", collections}}).toJson(QJsonDocument::Compact);
}

// The ids the bookmarks file names, and whether every member of the collections file is one of them.
bool filesAgree(QString *why)
{
    const auto bookmarksFile = ModelFiles::readFile(ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName));
    const auto collectionsFile = ModelFiles::readFile(ModelFiles::pathInDocuments(ModelFiles::kCollectionsFileName));
    const auto bookmarks = bookmarksFile ? ModelFiles::unarchiveBookmarks(*bookmarksFile) : std::nullopt;
    const auto collections = collectionsFile ? ModelFiles::unarchiveCollections(*collectionsFile) : std::nullopt;
    if (!bookmarks || !collections) {
        *why = QStringLiteral("a list file is unreadable");
        return false;
    }
    QSet<QString> saved;
    for (const Bookmark &bookmark : *bookmarks)
        saved.insert(bookmark->webcamtravelid());
    for (const LocationsList::Collection &collection : *collections) {
        for (const CustomCollectionsElement::Member &member : collection->webcamElements()) {
            if (!saved.contains(member->webcamsTravelID())) {
                *why = QStringLiteral("%1 names %2, which the bookmarks file lacks").arg(collection->title(), member->webcamsTravelID());
                return false;
            }
        }
    }
    return true;
}

} // namespace

// An import killed after any of its lasting steps (its note, the bookmarks file, the collections
// file, the note's removal): the files never have a collection name a camera they lack, and the next
// start completes the import, so the lists hold all of it and each new collection all its members.
void tst_ModelKills::aKilledImportIsWholeAfterTheNextStart()
{
    QStringList importedIds;
    const QByteArray list = importedList(&importedIds);
    const auto run = [&list, this](int stopAfter) {
        prepare(false);
        const QString file = Paths::root() + QStringLiteral("/list.json");
        if (!ModelFiles::writeAtomically(file, list))
            return -1;
        return runHelper({QStringLiteral("import"), file}, stopAfter);
    };
    const int steps = run(0);
    QVERIFY2(steps >= 4, qPrintable(QString::number(steps)));

    const auto verifyWhole = [&importedIds, &list](const QByteArray &where) {
        QString why;
        QVERIFY2(filesAgree(&why), qPrintable(where + ": " + why.toUtf8()));
        QCOMPARE(model().bookmarkLocations().size(), 2 + kImportedDirectoryWebcams + kImportedOwnCameras);
        const QList<LocationsList::Collection> &collections = model().bookmarksCustomCollections();
        QCOMPARE(collections.size(), 1 + kImportedCollections);
        for (const LocationsList::Collection &collection : collections) {
            const qsizetype expected = collection->title() == QLatin1String("Alps")
                                           ? 2
                                           : importedIds.size() / kImportedCollections;
            QVERIFY2(collection->webcamElements().size() == expected,
                     qPrintable(where + " " + collection->title().toUtf8()));
        }
        // Imported again, the same list brings nothing new.
        QCOMPARE(BookmarkImport::read(list).reading(), BookmarkImport::Reading::NothingNew);
    };

    for (int stopAfter = 1; stopAfter <= steps + 1; ++stopAfter) {
        const QByteArray where = QByteArrayLiteral("after step ") + QByteArray::number(stopAfter);
        const int ran = run(stopAfter <= steps ? stopAfter : 0);
        QVERIFY2(ran > 0, where.constData());
        QString why;
        QVERIFY2(filesAgree(&why), qPrintable(where + ": " + why.toUtf8()));
        const QStringList files{ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName),
                                ModelFiles::pathInDocuments(ModelFiles::kCollectionsFileName)};
        QList<std::optional<QByteArray>> left;
        for (const QString &file : files)
            left.append(ModelFiles::readFile(file));

        // The next start: the lists load, then what the import left undone is done.
        model().loadBookmarks();
        model().loadCustomCollections();
        BookmarkImport::completePendingImport();
        QVERIFY(model().waitForSaves());
        QVERIFY2(!QFileInfo::exists(ModelFiles::pathInDocuments(BookmarkImport::kPendingImportFileName)), where.constData());
        verifyWhole(where + " (completed)");
        if (QTest::currentTestFailed())
            return;

        // The lists the kill left without the note (a run that could not write it, or an older
        // version, left them so): the same list imported again makes them whole.
        model().resetForTesting();
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (left.at(i))
                QVERIFY(ModelFiles::writeAtomically(files.at(i), *left.at(i)));
            else
                QFile::remove(files.at(i));
        }
        model().loadBookmarks();
        model().loadCustomCollections();
        QVERIFY(model().waitForSaves());
        const BookmarkImport again = BookmarkImport::read(list);
        if (again.reading() == BookmarkImport::Reading::Importable) {
            QCOMPARE(again.apply(), BookmarkImport::Outcome::Imported);
            QVERIFY(model().waitForSaves());
        }
        QFile::remove(ModelFiles::pathInDocuments(BookmarkImport::kPendingImportFileName));
        verifyWhole(where + " (imported again)");
        if (QTest::currentTestFailed())
            return;
        model().resetForTesting();
    }
}

void tst_ModelKills::theNextStartRemovesTheLoginsAKilledRemovalLeft_data()
{
    QTest::addColumn<bool>("storedBefore");
    // The pending import note at the next start: none, one naming the camera, or one not readable.
    QTest::addColumn<QString>("note");
    QTest::newRow("leftover under its own account") << false << QString();
    QTest::newRow("leftover under its address") << true << QString();
    QTest::newRow("named by a pending import") << false << QStringLiteral("names it");
    QTest::newRow("named by a pending import, under its address") << true << QStringLiteral("names it");
    QTest::newRow("unreadable pending import") << false << QStringLiteral("{\"webcams\": [");
}

// A removal killed once the bookmarks file no longer names the camera leaves its login items; the
// next start finds and removes exactly those, and keeps every item a camera still needs.
void tst_ModelKills::theNextStartRemovesTheLoginsAKilledRemovalLeft()
{
    if (!TestKeychain::answers())
        QSKIP("No secret store answers; run under scripts/keyring-session");
    QFETCH(bool, storedBefore);
    QFETCH(QString, note);
    // A note that cannot be read may name any camera: then nothing goes.
    const bool kept = !note.isEmpty();

    const QStringList ids = prepare(storedBefore);
    QCOMPARE(ids.size(), 2);
    // After its second step the removal had noted the camera's accounts and written the bookmarks
    // file, and removed no item yet.
    QCOMPARE(runHelper({QStringLiteral("remove"), ids.first()}, 2), 2);
    const QString frontAccount = storedBefore ? kFrontUrl : ids.first();
    const QString gardenAccount = storedBefore ? kGardenUrl : ids.last();
    QCOMPARE(Keychain::readPassword(kPasswordService, frontAccount), std::optional<QString>(kFront.password));
    // Items of another program's service under the same account are not ours to remove, nor are
    // those of a camera of another data folder, which shares the keyring but no removal noted here.
    QVERIFY(Keychain::storePassword(QStringLiteral("other"), QStringLiteral("DederuOther"), frontAccount));
    const QString elsewhere = QStringLiteral("5F1E3C2A-0000-4000-8000-0000000000E1");
    QVERIFY(Keychain::storePassword(QStringLiteral("elsewhere"), kPasswordService, elsewhere));
    if (kept) {
        // An import stopped half-way brings the camera again: its note names the id and the address.
        const QJsonObject named{{QStringLiteral("webcams"),
                                QJsonArray{QJsonObject{{QStringLiteral("id"), ids.first()},
                                                       {QStringLiteral("title"), kFront.title},
                                                       {QStringLiteral("image"), kFrontUrl}}}},
                               {QStringLiteral("collections"), QJsonArray()}};
        const QByteArray bytes = note == QLatin1String("names it") ? QJsonDocument(named).toJson() : note.toUtf8();
        QVERIFY(ModelFiles::writeAtomically(ModelFiles::pathInDocuments(BookmarkImport::kPendingImportFileName), bytes));
    }

    model().loadBookmarks();
    model().loadCustomCollections();
    QVERIFY(!model().getElementForWebcamsTravelID(ids.first()));
    std::optional<std::optional<int>> removed;
    KeychainLeftovers::removeLater([&removed](std::optional<int> count) { removed = count; });
    QTRY_VERIFY_WITH_TIMEOUT(removed.has_value(), kProcessTimeoutMs);
    const std::optional<int> expected = note.isEmpty() ? 1 : note == QLatin1String("names it") ? std::optional<int>(0) : std::nullopt;
    QCOMPARE(*removed, expected);
    // Once its items are gone the removal's note is done with; a camera an import brings back keeps it.
    QCOMPARE(QFileInfo::exists(ModelFiles::pathInDocuments(KeychainLeftovers::kNoteFileName)), kept);

    for (const QString &service : {kUserService, kPasswordService})
        QCOMPARE(Keychain::readPassword(service, frontAccount).has_value(), kept);
    QCOMPARE(Keychain::readPassword(QStringLiteral("DederuOther"), frontAccount), std::optional<QString>(QStringLiteral("other")));
    Keychain::deletePassword(QStringLiteral("DederuOther"), frontAccount);
    QCOMPARE(Keychain::readPassword(kPasswordService, elsewhere), std::optional<QString>(QStringLiteral("elsewhere")));
    Keychain::deletePassword(kPasswordService, elsewhere);
    // Still a bookmark: its items stay, wherever they are kept.
    QCOMPARE(Keychain::readPassword(kUserService, gardenAccount), std::optional<QString>(kGarden.user));
    QCOMPARE(Keychain::readPassword(kPasswordService, gardenAccount), std::optional<QString>(kGarden.password));
    const Bookmark garden = model().getElementForWebcamsTravelID(ids.last());
    QVERIFY(garden);
    garden->readLogin();
    QCOMPARE(garden->password(), kGarden.password);
}

QTEST_GUILESS_MAIN(tst_ModelKills)
#include "tst_ModelKills.moc"
