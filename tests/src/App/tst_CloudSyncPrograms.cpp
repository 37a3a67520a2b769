#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "Cloud/CloudContainer.h"
#include "DataModel/BookmarkImport.h"
#include "DataModel/CloudSync.h"
#include "DataModel/CustomCollectionWebcamElement.h"
#include "DataModel/CustomCollectionsElement.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/SyncReplicaFile.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"
#include "support/LinkVictim.h"
#include "support/ProgramErrorOutput.h"
#include "support/SanitizerBuild.h"
#include "support/TestFolders.h"
#include "support/TestShard.h"
#include "support/TestWait.h"

// Two real programs on their own data folders and one shared folder, as two machines whose folders
// a sync tool keeps in step.
namespace {

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kWaitMs = 90000;
constexpr double kOlder = 1600000000;
constexpr double kNewer = 1600000500;
const QString kRefused = QStringLiteral("cannot be used");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}


// The ids in name order, or "unreadable".
QStringList sortedIds(const QString &path, const char *rootKey)
{
    const auto list = ModelFiles::unarchiveBookmarks(readFile(path), rootKey);
    if (!list)
        return {QStringLiteral("unreadable")};
    QStringList ids;
    for (const auto &bookmark : *list)
        ids.append(bookmark->webcamtravelid());
    ids.sort();
    return ids;
}

ModelFiles::Bookmarks bookmarkList(const QStringList &ids)
{
    ModelFiles::Bookmarks list;
    for (const QString &id : ids) {
        auto webcam = WebcamElement::initNewWebcamTravel();
        webcam->setWebcamtravelid(id);
        webcam->setTitle(QStringLiteral("Cam ") + id);
        webcam->setPosition(list.size());
        list.append(webcam);
    }
    return list;
}


// Webcams of the directory a program serves itself while none is configured.
const QString kCam1 = QStringLiteral("1234500000");
const QString kCam2 = QStringLiteral("1234500037");
const QString kCam3 = QStringLiteral("1234500074");
const QString kCam4 = QStringLiteral("1234500111");

// "Title#sync id" of each collection of a list file, sorted.
QStringList collectionIdsOf(const QString &path)
{
    QStringList out;
    for (const auto &c : ModelFiles::unarchiveCollections(readFile(path)).value_or(ModelFiles::Collections()))
        out.append(c->title() + QLatin1Char('#') + c->syncID());
    out.sort();
    return out;
}

// The exchange text an export writes: webcams by id, collections as "Title=id,id".
QByteArray exchangeText(const QStringList &ids, const QStringList &collections)
{
    QJsonArray webcams;
    for (const QString &id : ids)
        webcams.append(QJsonObject{{QStringLiteral("id"), id}});
    QJsonArray lists;
    for (const QString &collection : collections) {
        const QStringList parts = collection.split(QLatin1Char('='));
        QJsonArray members;
        for (const QString &id : parts.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            members.append(QJsonObject{{QStringLiteral("id"), id}});
        lists.append(QJsonObject{{QStringLiteral("title"), parts.first()}, {QStringLiteral("webcams"), members}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("webcams"), webcams}, {QStringLiteral("collections"), lists}})
        .toJson(QJsonDocument::Compact);
}

// The keys of a list's elements in a replica: those present, or all of them with the tombstones.
QStringList keysOf(const SyncReplica &replica, SyncState::List list, bool withRemoved = false)
{
    QStringList keys;
    const SyncState::Elements &elements = replica.state.elements(list);
    for (auto it = elements.cbegin(); it != elements.cend(); ++it) {
        if (withRemoved || it->present.value)
            keys.append(it.key());
    }
    keys.sort();
    return keys;
}

QString newMachineId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}


} // namespace

class tst_CloudSyncPrograms : public QObject {
    Q_OBJECT

private:
    struct Machine {
        QString data;
        QString log() const { return data + QStringLiteral("/Caches/Logs/dederu.log"); }
        QString bookmarks() const { return data + QStringLiteral("/Documents/bookmarks.plist"); }
        QString defaults() const { return data + QStringLiteral("/Preferences/defaults.ini"); }
        QString running() const { return data + QStringLiteral("/CrashReports/Running"); }
        QString list(const QString &kind) const
        {
            const char *name = kind == QLatin1String("bookmarks")     ? ModelFiles::kBookmarksFileName
                               : kind == QLatin1String("collections") ? ModelFiles::kCollectionsFileName
                                                                      : ModelFiles::kSearchHistoryFileName;
            return data + QStringLiteral("/Documents/") + QString::fromLatin1(name);
        }
        bool logged(const QString &line) const { return readFile(log()).contains(line.toUtf8()); }
    };

    QTemporaryDir m_home;
    ProgramErrorOutput m_errors{m_home.path()};
    QString m_shared;
    QString shared() const { return m_shared; }
    QString packageMember(const QString &kind) const
    {
        return package() + QLatin1Char('/') + QFileInfo(Machine{}.list(kind)).fileName();
    }
    // A shared folder of its own for the test that calls it.
    void useSharedFolder(const QString &name)
    {
        m_shared = m_home.path() + QLatin1Char('/') + name;
        QVERIFY(QDir().mkpath(m_shared));
    }
    // Writes one local list of the machine, dated; ids are bookmark ids, collection titles (a title
    // "Name=1,2" holds those bookmarks) or search names. A collection written anew is a new one, as
    // an import or the person makes it.
    static bool writeList(const Machine &machine, const QString &kind, const QStringList &ids, double changed)
    {
        QByteArray bytes;
        if (kind == QLatin1String("bookmarks")) {
            bytes = ModelFiles::archiveBookmarks(bookmarkList(ids));
        } else if (kind == QLatin1String("collections")) {
            ModelFiles::Collections list;
            for (const QString &title : ids) {
                const QStringList parts = title.split(QLatin1Char('='));
                auto collection = CustomCollectionsElement::initWithTitle(parts.first(), list.size());
                for (const QString &member : parts.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts))
                    collection->webcamElements().append(
                        CustomCollectionWebcamElement::initWithWebcamsTravelID(member, collection->webcamElements().size()));
                list.append(collection);
            }
            bytes = ModelFiles::archiveCollections(list);
        } else {
            ModelFiles::SearchEntries list;
            for (const QString &name : ids) {
                auto entry = std::make_shared<SearchLocationElement>();
                entry->setName(name);
                list.append(entry);
            }
            bytes = ModelFiles::archiveSearchHistory(list);
        }
        return ModelFiles::writeAtomically(machine.list(kind), bytes, nullptr, ModelFiles::dateFromSeconds(changed));
    }
    static double now() { return double(QDateTime::currentSecsSinceEpoch()); }
    QString package() const { return shared() + QStringLiteral("/Documents/Bookmarks.qnb"); }

    Machine seed(const QString &name, const QStringList &ids, double changed)
    {
        Machine machine{m_home.path() + QLatin1Char('/') + name};
        ModelFiles::Bookmarks list;
        for (const QString &id : ids) {
            auto webcam = WebcamElement::initNewWebcamTravel();
            webcam->setWebcamtravelid(id);
            webcam->setTitle(QStringLiteral("Cam ") + id);
            webcam->setPosition(list.size());
            list.append(webcam);
        }
        const bool written = ModelFiles::writeAtomically(machine.bookmarks(), ModelFiles::archiveBookmarks(list)) &&
                             ModelFiles::setModificationDate(machine.bookmarks(), ModelFiles::dateFromSeconds(changed));
        if (!written)
            qWarning("could not seed %s", qPrintable(machine.bookmarks()));
        return machine;
    }

    void start(QProcess &program, const Machine &machine, int readDelayMs = 0)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path() + QStringLiteral("/runtime-") +
                                                                   QFileInfo(machine.data).fileName());
        QDir().mkpath(environment.value(QStringLiteral("XDG_RUNTIME_DIR")));
        QFile::setPermissions(environment.value(QStringLiteral("XDG_RUNTIME_DIR")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QStringLiteral("DEDERU_HOME"), machine.data);
        if (readDelayMs > 0)
            environment.insert(QStringLiteral("DEDERU_TEST_CLOUD_READ_DELAY_MS"), QString::number(readDelayMs));
        program.setProcessEnvironment(environment);
        m_errors.attach(program, QFileInfo(machine.data).fileName(), machine.log());
        program.start(TestFolders::program(),
                      {QStringLiteral("--quit-after"), QStringLiteral("240000"), QStringLiteral("--set"),
                       QStringLiteral("CloudContainerFolder=") + shared(), QStringLiteral("--set"),
                       QStringLiteral("GlobalLogLevel=15")});
        QVERIFY(program.waitForStarted(kWaitMs));
    }

    static void stop(QProcess &program)
    {
        if (program.state() == QProcess::NotRunning)
            return;
        program.terminate();
        if (!program.waitForFinished(kWaitMs)) {
            program.kill();
            program.waitForFinished();
        }
    }

    QString replicas() const { return shared() + QStringLiteral("/Documents/Bookmarks.replicas"); }
    // The machine's own file in the shared folder, once it wrote one.
    std::optional<SyncReplica> replicaOf(const Machine &machine) const
    {
        const QString id = QString::fromUtf8(readFile(machine.data + QStringLiteral("/Documents/") +
                                                      QString::fromLatin1(CloudSync::kMachineIdFileName))).trimmed();
        if (id.isEmpty())
            return std::nullopt;
        return SyncReplicaFile::decode(readFile(replicas() + QLatin1Char('/') + id + QStringLiteral(".replica")));
    }
    // The collections of a list file as "Title=member,member", in order.
    static QStringList collectionsOf(const QString &path)
    {
        QStringList out;
        for (const auto &c : ModelFiles::unarchiveCollections(readFile(path)).value_or(ModelFiles::Collections())) {
            QStringList members;
            for (const auto &m : c->webcamElements())
                members.append(m->webcamsTravelID());
            out.append(c->title() + QLatin1Char('=') + members.join(QLatin1Char(',')));
        }
        return out;
    }
    // Both machines and the package show these bookmarks (in any order) and collections.
    void expectEverywhere(const QList<Machine> &machines, QStringList ids, const QStringList &collections)
    {
        ids.sort();
        for (const Machine &machine : machines) {
            WAIT_COMPARE(sortedIds(machine.bookmarks(), "Bookmarks"), ids, kWaitMs);
            if (!collections.isEmpty()) {
                WAIT_COMPARE(
                    [&] { QStringList c = collectionsOf(machine.list(QStringLiteral("collections"))); c.sort(); return c; }(),
                    collections, kWaitMs);
            }
        }
        WAIT_COMPARE(sortedIds(packageMember(QStringLiteral("bookmarks")), "bookmarks"), ids, kWaitMs);
    }
    // Two machines that have met once, each with its own lists, now stopped.
    void metOnce(const QString &tag, const QStringList &idsA, const QStringList &idsB, QList<Machine> &machines)
    {
        const Machine a = seed(QStringLiteral("a-") + tag, idsA, kOlder);
        const Machine b = seed(QStringLiteral("b-") + tag, idsB, kOlder);
        QProcess first;
        QProcess second;
        start(first, a);
        WAIT_VERIFY(replicaOf(a).has_value(), kWaitMs);
        start(second, b);
        QStringList all = idsA + idsB;
        all.removeDuplicates();
        expectEverywhere({a, b}, all, {});
        WAIT_VERIFY(replicaOf(b) && replicaOf(a) && replicaOf(a)->state == replicaOf(b)->state, kWaitMs);
        stop(first);
        stop(second);
        machines = {a, b};
    }

    // What is in the shared folder's replica folder: names, sizes and change times.
    QStringList folderPrints() const
    {
        QStringList prints;
        for (const QFileInfo &file : QDir(replicas()).entryInfoList(QDir::Files))
            prints.append(file.fileName() + QLatin1Char(' ') + QString::number(file.size()) + QLatin1Char(' ') +
                          QString::number(file.lastModified().toMSecsSinceEpoch()));
        return prints;
    }
    // A file in the replica folder as another machine wrote it.
    bool writeReplica(const SyncReplica &replica) const
    {
        return ModelFiles::writeAtomically(replicas() + QLatin1Char('/') + replica.machineId + QLatin1String(SyncReplicaFile::kSuffix),
                                           SyncReplicaFile::encode(replica));
    }
    // An import the machine's program completes at its next start, as when it stopped after the
    // person said yes to the list.
    static bool importAtStart(const Machine &machine, const QByteArray &text)
    {
        return ModelFiles::writeAtomically(machine.data + QStringLiteral("/Documents/") +
                                               QString::fromLatin1(BookmarkImport::kPendingImportFileName),
                                           text);
    }
    // Every machine's file in the folder and every machine's own file agree on these collections.
    void expectCollectionElements(const QList<Machine> &machines, int present, int all)
    {
        for (const Machine &machine : machines) {
            WAIT_VERIFY(replicaOf(machine).has_value(), kWaitMs);
            WAIT_COMPARE(keysOf(*replicaOf(machine), SyncState::Collections).size(), present, kWaitMs);
            if (all >= 0)
                QCOMPARE(keysOf(*replicaOf(machine), SyncState::Collections, true).size(), all);
        }
    }

    // This test's own process as one of the machines: the model and its sync as the program runs
    // them, on that machine's data folder, for what a test cannot reach in a program from outside
    // (a reset while a round runs) or what only the model tells (the files it could not read).
    class ModelMachine {
    public:
        ModelMachine(const Machine &machine, const QString &shared)
        {
            Paths::setRoot(machine.data);
            UserDefaults::standardUserDefaults().reset();
            UserDefaults::standardUserDefaults().setObject(shared, QString::fromLatin1(CloudContainer::kFolderKey));
            model->resetForTesting();
            model->initialLoadBookmarks();
        }
        ~ModelMachine()
        {
            qunsetenv("DEDERU_TEST_CLOUD_READ_DELAY_MS");
            model->cloudSync().waitUntilIdle(kWaitMs);
            model->setIsiCloudActivated(false);
            model->waitForSaves();
            model->resetForTesting();
            Paths::setRoot({});
            UserDefaults::standardUserDefaults().reset();
        }
        LocationsList *const model = LocationsList::sharedLocationsList();
        bool idle() const { return !model->cloudSync().isRoundRunning(); }
    };

    // The model on the data folder of a machine whose program is stopped, changed as its windows
    // change it; returns once the changes are on disk.
    template <typename Change> static void onModelOf(const Machine &machine, Change change)
    {
        Paths::setRoot(machine.data);
        UserDefaults::standardUserDefaults().reset();
        LocationsList *model = LocationsList::sharedLocationsList();
        model->resetForTesting();
        model->setIsiCloudActivated(false);
        model->loadBookmarks();
        model->loadCustomCollections();
        change(*model);
        const bool saved = model->waitForSaves();
        model->resetForTesting();
        Paths::setRoot({});
        UserDefaults::standardUserDefaults().reset();
        if (!saved)
            qWarning("the lists of %s were not saved in time", qPrintable(machine.data));
    }
    // A machine's lists as "B id" lines and "C title#id=member,member" lines, sorted.
    static QStringList listsOf(const Machine &machine)
    {
        QStringList lines;
        for (const QString &id : sortedIds(machine.bookmarks(), "Bookmarks"))
            lines.append(QStringLiteral("B ") + id);
        for (const auto &c : ModelFiles::unarchiveCollections(readFile(machine.list(QStringLiteral("collections"))))
                                 .value_or(ModelFiles::Collections())) {
            QStringList members;
            for (const auto &m : c->webcamElements())
                members.append(m->webcamsTravelID());
            members.sort();
            lines.append(QStringLiteral("C ") + c->title() + QLatin1Char('#') + c->syncID() + QLatin1Char('=') +
                         members.join(QLatin1Char(',')));
        }
        lines.sort();
        return lines;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
    }
    void init()
    {
        // Every function starts programs; the test's parts share them.
        if (!TestShard::takesNext())
            QSKIP("another part of this test runs it");
    }
    void cleanup() { m_errors.check(); }

    // Changed on both machines before either saw the other's change, the two started 0, 0.5 or 1 s
    // apart: every change survives on both and in the package, and then the folder stays still.
    void changesOnBothMachinesSurvive_data()
    {
        QTest::addColumn<int>("apartMs");
        QTest::addColumn<QStringList>("changedA");
        QTest::addColumn<QStringList>("changedB");
        QTest::addColumn<QStringList>("expected");
        const QStringList a{"1", "2", "10"};
        const QStringList b{"1", "2", "20"};
        QTest::newRow("additions at once") << 0 << a << b << QStringList{"1", "2", "10", "20"};
        QTest::newRow("additions 0.5 s apart") << 500 << a << b << QStringList{"1", "2", "10", "20"};
        QTest::newRow("additions 1 s apart") << 1000 << a << b << QStringList{"1", "2", "10", "20"};
        QTest::newRow("deletion against addition") << 300 << QStringList{"1"} << b << QStringList{"1", "20"};
    }
    void changesOnBothMachinesSurvive()
    {
        QFETCH(int, apartMs);
        QFETCH(QStringList, changedA);
        QFETCH(QStringList, changedB);
        QFETCH(QStringList, expected);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        useSharedFolder(QStringLiteral("shared-") + tag);
        QList<Machine> machines;
        metOnce(tag, {"1", "2"}, {"1", "2"}, machines);
        QVERIFY(!QTest::currentTestFailed());
        const Machine &a = machines[0];
        const Machine &b = machines[1];
        QVERIFY(writeList(a, QStringLiteral("bookmarks"), changedA, now()));
        QVERIFY(writeList(b, QStringLiteral("bookmarks"), changedB, now()));
        QProcess first;
        QProcess second;
        start(first, a);
        QTest::qWait(apartMs);
        start(second, b);
        expectEverywhere({a, b}, expected, {});

        // Settled: nothing more is written to the folder.
        WAIT_VERIFY(replicaOf(a) && replicaOf(b) && replicaOf(a)->state == replicaOf(b)->state, kWaitMs);
        const auto still = [&] {
            QStringList prints;
            for (const QFileInfo &file : QDir(replicas()).entryInfoList(QDir::Files))
                prints.append(file.fileName() + QString::number(file.lastModified().toMSecsSinceEpoch()));
            return prints;
        };
        const QStringList before = still();
        QTest::qWait(8000);
        QCOMPARE(still(), before);
        stop(first);
        stop(second);
        QStringList sorted = expected;
        sorted.sort();
        QCOMPARE(sortedIds(a.bookmarks(), "Bookmarks"), sorted);
        QCOMPARE(sortedIds(b.bookmarks(), "Bookmarks"), sorted);
    }

    // A second machine that turns sync on keeps its own bookmarks and collection and takes the
    // folder's: a union, nothing dropped.
    void aJoiningMachineKeepsItsOwnLists()
    {
        useSharedFolder(QStringLiteral("shared-join"));
        const Machine a = seed(QStringLiteral("join-a"), {"1", "2"}, kOlder);
        QVERIFY(writeList(a, QStringLiteral("collections"), {QStringLiteral("Alps=1,2")}, kOlder));
        const Machine b = seed(QStringLiteral("join-b"), {"3", "4"}, kNewer);
        QVERIFY(writeList(b, QStringLiteral("collections"), {QStringLiteral("Lakes=3")}, kNewer));
        QProcess first;
        QProcess second;
        start(first, a);
        WAIT_VERIFY(replicaOf(a).has_value(), kWaitMs);
        start(second, b);
        expectEverywhere({a, b}, {"1", "2", "3", "4"}, {QStringLiteral("Alps=1,2"), QStringLiteral("Lakes=3")});
        stop(first);
        stop(second);
    }

    // Reset Bookmarks on one machine empties that machine only: the other keeps its lists, and the
    // shared lists come back to the one that reset, with the other's later change.
    void aResetOnOneMachineKeepsTheOthersLists()
    {
        useSharedFolder(QStringLiteral("shared-reset"));
        const Machine a = seed(QStringLiteral("reset-a"), {"1"}, kOlder);
        const Machine b = seed(QStringLiteral("reset-b"), {"2", "3"}, kOlder);
        QVERIFY(writeList(b, QStringLiteral("collections"), {QStringLiteral("Alps=2,3")}, kOlder));
        QProcess first;
        QProcess second;
        start(first, a);
        WAIT_VERIFY(replicaOf(a).has_value(), kWaitMs);
        start(second, b);
        expectEverywhere({a, b}, {"1", "2", "3"}, {QStringLiteral("Alps=2,3")});
        stop(first);
        {
            QSettings defaults(a.defaults(), QSettings::IniFormat);
            defaults.setValue(QStringLiteral("AutoSettingsResetDBFileKey"), true);
        }
        start(first, a);
        WAIT_VERIFY(a.logged(QStringLiteral("Resetting the bookmarks, collections and image cache")), kWaitMs);
        stop(second);
        QVERIFY(writeList(b, QStringLiteral("bookmarks"), {"1", "2", "3", "4"}, now()));
        start(second, b);
        expectEverywhere({a, b}, {"1", "2", "3", "4"}, {QStringLiteral("Alps=2,3")});
        stop(first);
        stop(second);
    }

    // A collection an import brings reaches the other machine, and stays after a change of the
    // collections there and a restart of both.
    void anImportedCollectionReachesTheOtherAndStays()
    {
        useSharedFolder(QStringLiteral("shared-import"));
        QList<Machine> machines;
        metOnce(QStringLiteral("import"), {"1"}, {"1"}, machines);
        QVERIFY(!QTest::currentTestFailed());
        const Machine &a = machines[0];
        const Machine &b = machines[1];
        // The import puts the collections' change time back; the collection is new all the same.
        QVERIFY(writeList(a, QStringLiteral("bookmarks"), {"1", "5", "6"}, now()));
        QVERIFY(writeList(a, QStringLiteral("collections"), {QStringLiteral("Imported=5,6")}, kOlder));
        QProcess first;
        QProcess second;
        start(first, a);
        start(second, b);
        expectEverywhere({a, b}, {"1", "5", "6"}, {QStringLiteral("Imported=5,6")});
        stop(second);
        QStringList collections = collectionsOf(b.list(QStringLiteral("collections")));
        QVERIFY(writeList(b, QStringLiteral("collections"), {QStringLiteral("Night=1")}, now()));
        // The rewrite made every collection anew: what was there keeps its id by the stored file.
        QVERIFY(ModelFiles::writeAtomically(
            b.list(QStringLiteral("collections")),
            [&] {
                auto list = ModelFiles::unarchiveCollections(readFile(b.list(QStringLiteral("collections")))).value();
                auto kept = ModelFiles::unarchiveCollections(readFile(a.list(QStringLiteral("collections")))).value();
                return ModelFiles::archiveCollections(kept + list);
            }()));
        start(second, b);
        const QStringList both{QStringLiteral("Imported=5,6"), QStringLiteral("Night=1")};
        expectEverywhere({a, b}, {"1", "5", "6"}, both);
        stop(first);
        stop(second);
        start(first, a);
        start(second, b);
        QTest::qWait(5000);
        expectEverywhere({a, b}, {"1", "5", "6"}, both);
        stop(first);
        stop(second);
    }

    // An exported list taken in on the other machine, and lists taken in on both: each collection
    // is one, known by one id on both machines, the id it was made with, through rounds and
    // restarts; no collection was ever removed and added anew.
    void collectionsKeepTheirIdsThroughImports()
    {
        useSharedFolder(QStringLiteral("shared-import-ids"));
        const Machine a = seed(QStringLiteral("ids-a"), {kCam1, kCam2}, kOlder);
        QVERIFY(writeList(a, QStringLiteral("collections"), {QStringLiteral("Evening=") + kCam1}, kOlder));
        const Machine b = seed(QStringLiteral("ids-b"), {kCam1}, kOlder);
        QProcess first;
        QProcess second;
        start(first, a);
        WAIT_VERIFY(replicaOf(a).has_value(), kWaitMs);
        start(second, b);
        expectEverywhere({a, b}, {kCam1, kCam2}, {QStringLiteral("Evening=") + kCam1});
        const QStringList evening = collectionIdsOf(a.list(QStringLiteral("collections")));
        QCOMPARE(evening.size(), 1);
        WAIT_COMPARE(collectionIdsOf(b.list(QStringLiteral("collections"))), evening, kWaitMs);
        stop(first);
        stop(second);

        QVERIFY(importAtStart(a, exchangeText({kCam3}, {QStringLiteral("Alps=") + kCam3})));
        QVERIFY(importAtStart(b, exchangeText({kCam1, kCam2, kCam4}, {QStringLiteral("Evening=") + kCam1 + QLatin1Char(',') + kCam2,
                                                                    QStringLiteral("Lakes=") + kCam4})));
        const QStringList all{QStringLiteral("Alps=") + kCam3, QStringLiteral("Evening=") + kCam1 + QLatin1Char(',') + kCam2,
                              QStringLiteral("Lakes=") + kCam4};
        const auto ids = [](const Machine &machine) { return collectionIdsOf(machine.list(QStringLiteral("collections"))); };
        QStringList settled;
        for (int run = 0; run < 2; ++run) {
            start(first, a);
            start(second, b);
            expectEverywhere({a, b}, {kCam1, kCam2, kCam3, kCam4}, all);
            if (run == 0) {
                QVERIFY(a.logged(QStringLiteral("Completing an import")));
                QVERIFY(b.logged(QStringLiteral("Completing an import")));
                WAIT_COMPARE(ids(b), ids(a), kWaitMs);
                settled = ids(a);
                QCOMPARE(settled.size(), 3);
                QVERIFY2(settled.contains(evening.first()), qPrintable(settled.join(QLatin1Char(' '))));
            }
            // Rounds come and go (the folder is polled every few seconds): the ids stay.
            QTest::qWait(4 * CloudSync::kPollMilliseconds);
            QCOMPARE(ids(a), settled);
            QCOMPARE(ids(b), settled);
            expectCollectionElements({a, b}, 3, 3);
            stop(first);
            stop(second);
        }
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    }

    // The settings' reset on one machine while a round of it reads the shared folder: the round
    // sees no half state, every machine keeps its collections, and they come back to the one that
    // reset.
    void aResetWhileARoundReadsKeepsEveryMachinesCollections()
    {
        useSharedFolder(QStringLiteral("shared-reset-in-round"));
        const Machine a = seed(QStringLiteral("reset-round-a"), {"1", "2"}, kOlder);
        QVERIFY(writeList(a, QStringLiteral("collections"), {QStringLiteral("Alps=1,2")}, kOlder));
        const Machine b = seed(QStringLiteral("reset-round-b"), {"3"}, kOlder);
        QVERIFY(writeList(b, QStringLiteral("collections"), {QStringLiteral("Lakes=3")}, kOlder));
        const QStringList both{QStringLiteral("Alps=1,2"), QStringLiteral("Lakes=3")};
        QProcess second;
        {
            ModelMachine first(a, shared());
            LocationsList *model = first.model;
            WAIT_VERIFY(replicaOf(a).has_value(), kWaitMs);
            start(second, b);
            expectEverywhere({a, b}, {"1", "2", "3"}, both);
            WAIT_VERIFY(model->bookmarksCustomCollections().size() == 2 && first.idle(), kWaitMs);

            // Held inside its read of the shared folder, with the local lists read already: a round
            // reads what is new there, here the empty file of a third machine.
            const QString marker = a.data + QStringLiteral("/Documents/") + QString::fromLatin1(CloudSync::kReadingMarkerFileName);
            qputenv("DEDERU_TEST_CLOUD_READ_DELAY_MS", "5000");
            SyncReplica third;
            third.machineId = newMachineId();
            third.machineName = QStringLiteral("Third");
            third.writtenMillis = QDateTime::currentMSecsSinceEpoch();
            HybridLogicalClock clock(third.machineId);
            SyncView dunes;
            dunes.bookmarks.append({QStringLiteral("4"), bookmarkList({"4"}).first()->syncRecord()});
            dunes.collections.append({newMachineId(), QStringLiteral("Dunes"), {QStringLiteral("4")}});
            third.state.record(dunes, clock);
            QVERIFY(writeReplica(third));
            model->loadiCloudData();
            WAIT_VERIFY(QFileInfo::exists(marker), kWaitMs);
            qunsetenv("DEDERU_TEST_CLOUD_READ_DELAY_MS");
            QVERIFY(!first.idle());
            // As the reset switch's Done does.
            model->forgetSyncedLists(true, false);
            model->deleteCustomCollections();
            model->removeAllCollections();
            model->removeAllLocations();
            model->deleteBookmarks();
            WAIT_VERIFY(!QFileInfo::exists(marker), kWaitMs);

            const QStringList three{QStringLiteral("Alps=1,2"), QStringLiteral("Dunes=4"), QStringLiteral("Lakes=3")};
            expectEverywhere({a, b}, {"1", "2", "3", "4"}, three);
            WAIT_COMPARE(model->bookmarksCustomCollections().size(), 3, kWaitMs);
            // And through the rounds that follow.
            QTest::qWait(3 * CloudSync::kPollMilliseconds);
            expectEverywhere({a, b}, {"1", "2", "3", "4"}, three);
            expectCollectionElements({a, b}, 3, -1);
        }
        stop(second);
    }

    // A machine of a later version shares an element whose record this one cannot read: it stays,
    // on every machine, through an unrelated change, and is not shown here.
    void aRecordOfAnotherVersionStaysOnEveryMachine_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("record");
        QByteArray trailing = WebcamElement::initNewWebcamTravel(QStringLiteral("77"))->syncRecord();
        trailing.append("\x00\x07later", 7);
        QTest::newRow("bookmark of a later record version")
            << int(SyncState::Bookmarks) << "77" << QByteArray("\x02\x00\x00\x00\x04later", 10);
        QTest::newRow("bookmark with trailing bytes") << int(SyncState::Bookmarks) << "77" << trailing;
        QTest::newRow("search of a later record version")
            << int(SyncState::Searches) << QStringList{"0", "Later", "1,2", "CH"}.join(QChar(0x1f)) << QByteArray("\x02\x00\x00\x00\x04later", 10);
    }
    void aRecordOfAnotherVersionStaysOnEveryMachine()
    {
        QFETCH(int, list);
        QFETCH(QString, key);
        QFETCH(QByteArray, record);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        useSharedFolder(QStringLiteral("shared-") + tag);
        QList<Machine> machines;
        metOnce(tag, {"1"}, {"1"}, machines);
        QVERIFY(!QTest::currentTestFailed());
        const Machine &a = machines[0];
        const Machine &b = machines[1];

        SyncReplica later;
        later.machineId = newMachineId();
        later.machineName = QStringLiteral("Later");
        later.writtenMillis = QDateTime::currentMSecsSinceEpoch();
        HybridLogicalClock clock(later.machineId);
        const HlcStamp stamp = clock.now();
        SyncState::Element element;
        element.present = {stamp, true};
        element.record = {stamp, record};
        element.order = {stamp, 1000.0};
        later.state.elements(SyncState::List(list)).insert(key, element);
        QVERIFY(writeReplica(later));
        const auto holds = [&](const Machine &machine) {
            const std::optional<SyncReplica> replica = replicaOf(machine);
            if (!replica)
                return false;
            const SyncState::Element kept = replica->state.elements(SyncState::List(list)).value(key);
            return kept.present.value && kept.record.value == record;
        };
        QProcess first;
        QProcess second;
        // Both take it in first; the change comes after.
        start(first, a);
        start(second, b);
        for (const Machine &machine : {a, b})
            WAIT_VERIFY(holds(machine), kWaitMs);
        stop(first);
        stop(second);

        QVERIFY(writeList(a, QStringLiteral("bookmarks"), {"1", "5"}, now()));
        start(first, a);
        start(second, b);
        expectEverywhere({a, b}, {"1", "5"}, {});
        WAIT_VERIFY(replicaOf(a) && replicaOf(b) && replicaOf(a)->state == replicaOf(b)->state &&
                                     keysOf(*replicaOf(a), SyncState::Bookmarks).contains(QStringLiteral("5")),
                                 kWaitMs);
        // Another round or two after the change.
        QTest::qWait(2 * CloudSync::kPollMilliseconds);
        stop(first);
        stop(second);
        for (const Machine &machine : {a, b})
            QVERIFY2(holds(machine), qPrintable(machine.data));
        QCOMPARE(sortedIds(a.bookmarks(), "Bookmarks"), (QStringList{"1", "5"}));
        QCOMPARE(sortedIds(b.bookmarks(), "Bookmarks"), (QStringList{"1", "5"}));
    }

    // A file stamped a hundred years ahead, with the counter at its end, removing a bookmark: it is
    // refused and reported, the bookmark stays, and no machine's clock follows it.
    void aStampFromTheFarFutureIsRefused()
    {
        useSharedFolder(QStringLiteral("shared-future"));
        const Machine a = seed(QStringLiteral("future-a"), {"1", "2"}, kOlder);
        const Machine b = seed(QStringLiteral("future-b"), {"1", "2"}, kOlder);
        QProcess second;
        const QString futureId = newMachineId();
        const QString futureFile = futureId + QLatin1String(SyncReplicaFile::kSuffix);
        {
            ModelMachine first(a, shared());
            WAIT_VERIFY(replicaOf(a).has_value(), kWaitMs);
            start(second, b);
            WAIT_VERIFY(replicaOf(b) && replicaOf(a) && replicaOf(a)->state == replicaOf(b)->state, kWaitMs);

            const qint64 ahead = QDateTime::currentMSecsSinceEpoch() + qint64(36525) * 24 * 3600 * 1000;
            SyncReplica future;
            future.machineId = futureId;
            future.machineName = QStringLiteral("Ahead");
            future.writtenMillis = ahead;
            const HlcStamp stamp{ahead, 0xFFFFFFFFu, futureId};
            SyncState::Element removed;
            removed.present = {stamp, false};
            removed.record = {stamp, QByteArray()};
            removed.order = {stamp, 0.0};
            future.state.elements(SyncState::Bookmarks).insert(QStringLiteral("1"), removed);
            QVERIFY(writeReplica(future));

            // An unrelated change here, which the clock stamps.
            auto added = WebcamElement::initNewWebcamTravel(QStringLiteral("3"));
            added->setTitle(QStringLiteral("Cam 3"));
            QVERIFY(first.model->addLocation(added));
            expectEverywhere({a, b}, {"1", "2", "3"}, {});
            WAIT_VERIFY(std::any_of(first.model->cloudSync().unreadFiles().cbegin(),
                                                 first.model->cloudSync().unreadFiles().cend(),
                                                 [&](const CloudSync::UnreadFile &file) {
                                                     return file.name.endsWith(futureFile) && !file.reason.isEmpty();
                                                 }),
                                     kWaitMs);
            QVERIFY(!first.model->cloudSync().allMachinesMerged());
            WAIT_VERIFY(replicaOf(a) && replicaOf(b) && replicaOf(a)->state == replicaOf(b)->state &&
                                         keysOf(*replicaOf(a), SyncState::Bookmarks).contains(QStringLiteral("3")),
                                     kWaitMs);
            QTest::qWait(2 * CloudSync::kPollMilliseconds);
            const qint64 soon = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
            for (const Machine &machine : {a, b}) {
                const std::optional<SyncReplica> replica = replicaOf(machine);
                QVERIFY(replica);
                QVERIFY2(replica->state.latestStamp().millis < soon, qPrintable(machine.data));
                QCOMPARE(keysOf(*replica, SyncState::Bookmarks), (QStringList{"1", "2", "3"}));
            }
            QVERIFY(first.model->isBookmarked(QStringLiteral("1")));
        }
        stop(second);
        QCOMPARE(sortedIds(b.bookmarks(), "Bookmarks"), (QStringList{"1", "2", "3"}));
    }

    // A FIFO with a replica's name and 300 undecodable files whose names come first: neither
    // holds a round, and the two machines still sync.
    void oddFilesInTheFolderDoNotStopSync()
    {
        useSharedFolder(QStringLiteral("shared-odd"));
        QList<Machine> machines;
        metOnce(QStringLiteral("odd"), {"1"}, {"1"}, machines);
        QVERIFY(!QTest::currentTestFailed());
        const Machine &a = machines[0];
        const Machine &b = machines[1];
        QCOMPARE(::mkfifo(QFile::encodeName(replicas() + QStringLiteral("/x.replica")).constData(), 0600), 0);
        // Each undecodable file is logged once; the much slower sanitizer build reads fewer.
        for (int i = 0; i < (SanitizerBuild::kActive ? 8 : 300); ++i) {
            QByteArray junk(100 + i, '\0');
            for (char &c : junk)
                c = char(QRandomGenerator::global()->bounded(256));
            QVERIFY(ModelFiles::writeAtomically(replicas() + QStringLiteral("/00-junk-%1.replica").arg(i, 3, 10, QLatin1Char('0')), junk));
        }
        QVERIFY(writeList(a, QStringLiteral("bookmarks"), {"1", "10"}, now()));
        QVERIFY(writeList(b, QStringLiteral("bookmarks"), {"1", "20"}, now()));
        QProcess first;
        QProcess second;
        start(first, a);
        start(second, b);
        expectEverywhere({a, b}, {"1", "10", "20"}, {});
        stop(first);
        stop(second);
        // Neither was held in an open of the FIFO at its quit.
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    }

    // Two programs on one computer, each serving the offline directory on a port of its own (the
    // usual one is the first's), with the bookmarks tab in front: each refresh fills the bookmarks in
    // with its own directory's addresses, and once both hold them nothing more is written to the
    // folder.
    void twoOfflineDirectoriesSettle()
    {
        useSharedFolder(QStringLiteral("shared-offline"));
        // Webcams of the offline directory: a live image, a stream, a time-lapse, one behind a referer.
        const QStringList ids{"1234500000", "1234500037", "1234500148", "1234500407"};
        const Machine a = seed(QStringLiteral("offline-a"), ids, kOlder);
        const Machine b = seed(QStringLiteral("offline-b"), ids, kOlder);
        for (const Machine &machine : {a, b}) {
            QSettings defaults(machine.defaults(), QSettings::IniFormat);
            defaults.setValue(QStringLiteral("LastMainTabIndex"), 0);
        }
        QProcess first;
        QProcess second;
        start(first, a);
        WAIT_VERIFY(replicaOf(a).has_value(), kWaitMs);
        start(second, b);
        const auto directoryOf = [](const Machine &machine) {
            const QRegularExpression line(QStringLiteral("the offline directory is in use at (http://127\\.0\\.0\\.1:[0-9]+) "));
            return line.match(QString::fromUtf8(readFile(machine.log()))).captured(1);
        };
        WAIT_VERIFY(!directoryOf(a).isEmpty() && !directoryOf(b).isEmpty(), kWaitMs);
        QVERIFY(directoryOf(a) != directoryOf(b));
        // Filled in by the refresh: titles from the directory, every address its own directory's.
        const auto filledIn = [&](const Machine &machine) {
            const auto list = ModelFiles::unarchiveBookmarks(readFile(machine.bookmarks()), "Bookmarks");
            if (!list || list->size() != ids.size())
                return false;
            for (const auto &bookmark : *list) {
                if (bookmark->title().startsWith(QLatin1String("Cam ")) || bookmark->url().isEmpty())
                    return false;
                for (const QString &address : {bookmark->url(), bookmark->liveurl(), bookmark->refererurl(), bookmark->timelapseURL()}) {
                    if (!address.isEmpty() && !address.startsWith(directoryOf(machine) + QLatin1Char('/')))
                        return false;
                }
            }
            return true;
        };
        WAIT_VERIFY(filledIn(a) && filledIn(b), kWaitMs);
        WAIT_VERIFY(replicaOf(a) && replicaOf(b) && replicaOf(a)->state == replicaOf(b)->state, kWaitMs);

        // Settled within 30 s: ten seconds pass without a file of the folder written.
        const auto prints = [&] {
            QStringList files;
            for (const QFileInfo &file : QDir(replicas()).entryInfoList(QDir::Files))
                files.append(file.fileName() + QString::number(file.lastModified().toMSecsSinceEpoch()));
            return files;
        };
        QElapsedTimer settling;
        settling.start();
        bool settled = false;
        while (!settled && settling.elapsed() < 30000) {
            const QStringList before = prints();
            QTest::qWait(10000);
            settled = prints() == before;
        }
        QVERIFY2(settled, "the two programs still write to the shared folder");
        QVERIFY(filledIn(a) && filledIn(b));
        stop(first);
        stop(second);
    }

    // Random changes on two machines through the model's own actions (add and remove bookmarks;
    // make, rename, move and delete collections; add and take out members), a batch at a time on
    // one machine or on both at once, each machine changing only what it made itself, so that the
    // outcome is known. Between batches both programs run and sync. After each: both hold what was
    // done, every collection under the id it was made with; at the end the shared folder holds no
    // more than a size linear in what was ever made. A few dozen changes in the ordinary suite;
    // DEDERU_SYNC_SOAK_OPERATIONS (which scripts/stress sets) asks for more.
    void randomChangesOnTwoMachinesSettle()
    {
        const int operations = qMax(12, qEnvironmentVariableIsSet("DEDERU_SYNC_SOAK_OPERATIONS")
                                            ? qEnvironmentVariableIntValue("DEDERU_SYNC_SOAK_OPERATIONS")
                                            : 40);
        const quint32 randomSeed = QRandomGenerator::global()->generate();
        QRandomGenerator random(randomSeed);
        qInfo("soak: %d changes, seed %u", operations, randomSeed);
        useSharedFolder(QStringLiteral("shared-soak"));
        const QList<Machine> machines{seed(QStringLiteral("soak-a"), {}, kOlder), seed(QStringLiteral("soak-b"), {}, kOlder)};

        struct Collection {
            QString id;
            QString title;
            QStringList members;
            int owner;
        };
        QHash<QString, int> bookmarks; // id: the machine that made it
        QList<Collection> collections;
        int made = 0;
        int bookmarksMade = 0;
        int bookmarksRemoved = 0;
        int collectionsMade = 0;
        int membershipsMade = 0;
        const auto expected = [&] {
            QStringList lines;
            for (auto it = bookmarks.cbegin(); it != bookmarks.cend(); ++it)
                lines.append(QStringLiteral("B ") + it.key());
            for (const Collection &c : collections) {
                QStringList members = c.members;
                members.sort();
                lines.append(QStringLiteral("C ") + c.title + QLatin1Char('#') + c.id + QLatin1Char('=') + members.join(QLatin1Char(',')));
            }
            lines.sort();
            return lines;
        };
        const auto own = [](const QStringList &keys, const auto &isOwn) {
            QStringList out;
            for (const QString &key : keys) {
                if (isOwn(key))
                    out.append(key);
            }
            return out;
        };
        const auto collectionIndex = [](LocationsList &model, const QString &id) {
            for (int i = 0; i < model.bookmarksCustomCollections().size(); ++i) {
                if (model.bookmarksCustomCollections().at(i)->syncID() == id)
                    return i;
            }
            return -1;
        };

        const int batchSize = qMax(12, operations / 20);
        int done = 0;
        QString failure;
        while (done < operations && failure.isEmpty()) {
            // One machine or both change before either sees the other's changes.
            const int choice = random.bounded(3);
            const QList<int> changing = choice == 2 ? QList<int>{0, 1} : QList<int>{choice};
            for (const int m : changing) {
                const int count = qMin(batchSize / int(changing.size()), operations - done);
                onModelOf(machines[m], [&](LocationsList &model) {
                    for (int i = 0; i < count && failure.isEmpty(); ++i, ++done) {
                        const QStringList ownBookmarks =
                            own(bookmarks.keys(), [&](const QString &id) { return bookmarks.value(id) == m; });
                        QList<int> ownCollections;
                        for (int c = 0; c < collections.size(); ++c) {
                            if (collections[c].owner == m)
                                ownCollections.append(c);
                        }
                        const int kind = random.bounded(13);
                        if (kind < 4 || ownBookmarks.isEmpty()) {
                            const QString id = QString::number(700000 + ++made);
                            auto webcam = WebcamElement::initNewWebcamTravel();
                            webcam->setWebcamtravelid(id);
                            webcam->setTitle(QStringLiteral("Soak webcam %1 over the lake at the harbour").arg(id));
                            webcam->setUrl(QStringLiteral("http://127.0.0.1:9/cameras/%1/current.jpg").arg(id));
                            webcam->setCity(QStringLiteral("Lakeside"));
                            if (!model.addLocation(webcam))
                                failure = QStringLiteral("could not add ") + id;
                            bookmarks.insert(id, m);
                            ++bookmarksMade;
                        } else if (kind < 6) {
                            const QString id = ownBookmarks.at(random.bounded(int(ownBookmarks.size())));
                            int index = -1;
                            for (int b = 0; b < model.bookmarkLocations().size(); ++b) {
                                if (model.bookmarkLocations().at(b)->webcamtravelid() == id)
                                    index = b;
                            }
                            if (index < 0 || !model.removeLocation(WebcamListTypeBookmarks, index))
                                failure = QStringLiteral("could not remove ") + id;
                            bookmarks.remove(id);
                            for (Collection &c : collections)
                                c.members.removeAll(id);
                            ++bookmarksRemoved;
                        } else if (kind < 8 || ownCollections.isEmpty()) {
                            const QString title = QStringLiteral("Collection %1").arg(++made);
                            const int index = model.createNewCustomCollectionWithTitle(title);
                            if (index < 0)
                                failure = QStringLiteral("could not make ") + title;
                            else
                                collections.append({model.bookmarksCustomCollections().at(index)->syncID(), title, {}, m});
                            ++collectionsMade;
                        } else {
                            const int c = ownCollections.at(random.bounded(int(ownCollections.size())));
                            Collection &collection = collections[c];
                            const int index = collectionIndex(model, collection.id);
                            if (index < 0) {
                                failure = QStringLiteral("collection %1 (%2) lost its id").arg(collection.title, collection.id);
                            } else if (kind < 10) {
                                const QString id = ownBookmarks.at(random.bounded(int(ownBookmarks.size())));
                                if (!collection.members.contains(id)) {
                                    model.assignBookmark(id, index, true);
                                    collection.members.append(id);
                                    ++membershipsMade;
                                } else {
                                    model.removeBookmark(id, index, true);
                                    collection.members.removeAll(id);
                                }
                            } else if (kind == 10) {
                                collection.title = QStringLiteral("Collection %1").arg(++made);
                                model.changeTitle(collection.title, index);
                                model.saveCustomCollections();
                            } else if (kind == 11) {
                                model.changeCustomCollectionOrderFromLocation(index, random.bounded(int(model.bookmarksCustomCollections().size())));
                            } else {
                                model.deleteCustomCollectionAtIndex(index);
                                collections.removeAt(c);
                            }
                        }
                    }
                });
            }
            if (!failure.isEmpty())
                break;

            QProcess first;
            QProcess second;
            start(first, machines[0]);
            start(second, machines[1]);
            const QStringList want = expected();
            // Failing, the figures below still tell how far it got.
            const bool agreed = QTest::qWaitFor(
                [&] {
                    return listsOf(machines[0]) == want && listsOf(machines[1]) == want && replicaOf(machines[0]) &&
                           replicaOf(machines[1]) && replicaOf(machines[0])->state == replicaOf(machines[1])->state;
                },
                kWaitMs);
            stop(first);
            stop(second);
            if (!agreed) {
                QStringList lists;
                for (const Machine &machine : machines)
                    lists.append(listsOf(machine).join(QStringLiteral("; ")).left(2000));
                failure = QStringLiteral("after %1 changes the machines hold\n%2\nwhere this was done:\n%3")
                              .arg(done)
                              .arg(lists.join(QStringLiteral("\n")), want.join(QStringLiteral("; ")));
            }
        }

        // Linear in what was made: a bookmark's record, a removal's key and stamps, a collection's
        // title, a membership's keys, with room for each file's head.
        const qint64 bound = 4096 + 1024 * qint64(bookmarks.size()) + 160 * qint64(bookmarksMade) +
                             256 * qint64(collectionsMade) + 256 * qint64(membershipsMade);
        qint64 largest = 0;
        QStringList sizes;
        for (const QFileInfo &file : QDir(replicas()).entryInfoList(QDir::Files)) {
            sizes.append(QStringLiteral("%1 %2 bytes").arg(file.fileName()).arg(file.size()));
            largest = qMax(largest, file.size());
        }
        const std::optional<SyncReplica> replica = replicaOf(machines[0]);
        QVERIFY(replica);
        qInfo("soak: %d changes; %lld bookmarks (%d made, %d removed), %lld collections (%d made), %d members added",
              done, qint64(bookmarks.size()), bookmarksMade, bookmarksRemoved, qint64(collections.size()), collectionsMade,
              membershipsMade);
        qInfo("soak: elements in a replica: %lld bookmarks (%lld present), %lld collections (%lld present), %lld memberships",
              qint64(keysOf(*replica, SyncState::Bookmarks, true).size()), qint64(keysOf(*replica, SyncState::Bookmarks).size()),
              qint64(keysOf(*replica, SyncState::Collections, true).size()),
              qint64(keysOf(*replica, SyncState::Collections).size()),
              qint64(keysOf(*replica, SyncState::Memberships, true).size()));
        qInfo("soak: replica files: %s; package %lld bytes", qPrintable(sizes.join(QStringLiteral(", "))),
              qint64(QFileInfo(package()).size()));
        // What one element takes in a file: the file encoded with and without them.
        const auto share = [&](const auto &keep) {
            SyncReplica without = *replica;
            qint64 removed = 0;
            for (int list = 0; list < SyncState::ListCount; ++list) {
                SyncState::Elements &elements = without.state.elements(SyncState::List(list));
                for (auto it = elements.begin(); it != elements.end();) {
                    if (keep(SyncState::List(list), *it)) {
                        ++it;
                    } else {
                        it = elements.erase(it);
                        ++removed;
                    }
                }
            }
            const qint64 bytes = SyncReplicaFile::encode(*replica).size() - SyncReplicaFile::encode(without).size();
            return removed ? double(bytes) / double(removed) : 0.0;
        };
        qInfo("soak: %.0f bytes per bookmark, %.0f per removal (a tombstone), %.0f per bookmark ever made in the "
              "largest file (bound %lld bytes)",
              share([](SyncState::List list, const SyncState::Element &e) { return list != SyncState::Bookmarks || !e.present.value; }),
              share([](SyncState::List, const SyncState::Element &e) { return e.present.value; }),
              double(largest) / qMax(1, bookmarksMade), bound);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(largest <= bound, qPrintable(QStringLiteral("%1 bytes > %2").arg(largest).arg(bound)));
    }

    // Killed while it reads the shared folder, a program leaves its marker; a kill is no fault of
    // the data: started again it reads the folder as ever, its lists untouched, and a complete read
    // puts the count of earlier reads that ended badly back to nothing.
    void killInsideTheReadLeavesTheMarker()
    {
        useSharedFolder(QStringLiteral("shared-kill"));
        QList<Machine> machines;
        metOnce(QStringLiteral("kill"), {"1"}, {"2"}, machines);
        QVERIFY(!QTest::currentTestFailed());
        const Machine &a = machines[0];
        QProcess program;
        start(program, a, 600000);
        WAIT_VERIFY(a.logged(QStringLiteral("Reading the shared folder")), kWaitMs);
        program.kill();
        QVERIFY(program.waitForFinished(kWaitMs));
        const QString marker = a.data + QStringLiteral("/Documents/") + QString::fromLatin1(CloudSync::kReadingMarkerFileName);
        QVERIFY(QFileInfo::exists(marker));
        const auto crashes = [&] {
            return QSettings(a.defaults(), QSettings::IniFormat).value(QString::fromLatin1(CloudSync::kMountCrashesKey)).toInt();
        };
        {
            QSettings defaults(a.defaults(), QSettings::IniFormat);
            defaults.setValue(QString::fromLatin1(CloudSync::kMountCrashesKey), 1);
        }
        QVERIFY(writeList(machines[1], QStringLiteral("bookmarks"), {"1", "2", "3"}, now()));
        QProcess other;
        start(other, machines[1]);
        start(program, a);
        expectEverywhere(machines, {"1", "2", "3"}, {});
        WAIT_VERIFY(!QFileInfo::exists(marker) && crashes() == 0, kWaitMs);
        stop(program);
        stop(other);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY(!a.logged(QStringLiteral("Last loading/saving iCloud data crashed")));
    }

    // A symbolic link where the folder of the replicas or the Documents folder should be: the
    // folder it points to stays byte for byte as it was, and the program says why it cannot sync.
    void linksInTheSharedFolderLeadNowhere_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("replicas") << "Documents/Bookmarks.replicas";
        QTest::newRow("Documents") << "Documents";
    }
    void linksInTheSharedFolderLeadNowhere()
    {
        QFETCH(QString, link);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        useSharedFolder(QStringLiteral("shared-link-") + tag);
        const QString victim = m_home.path() + QStringLiteral("/victim-") + tag;
        QVERIFY(LinkVictim::fill(victim));
        const QMap<QString, QString> before = LinkVictim::snapshot(victim);
        QVERIFY(QDir().mkpath(QFileInfo(shared() + QLatin1Char('/') + link).path()));
        QVERIFY(QFile::link(victim, shared() + QLatin1Char('/') + link));
        const Machine machine = seed(QStringLiteral("link-") + tag, {"1"}, kNewer);
        QProcess program;
        start(program, machine);
        WAIT_VERIFY(machine.logged(kRefused), kWaitMs);
        QTest::qWait(2000);
        stop(program);
        QCOMPARE(LinkVictim::snapshot(victim), before);
        QVERIFY(QFileInfo(shared() + QLatin1Char('/') + link).isSymLink());
        QCOMPARE(sortedIds(machine.bookmarks(), "Bookmarks"), QStringList{"1"});
    }
};

QTEST_GUILESS_MAIN(tst_CloudSyncPrograms)
#include "tst_CloudSyncPrograms.moc"
