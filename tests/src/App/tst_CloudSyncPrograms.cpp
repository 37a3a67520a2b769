#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "DataModel/CloudSync.h"
#include "DataModel/CustomCollectionWebcamElement.h"
#include "DataModel/CustomCollectionsElement.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/SyncReplicaFile.h"
#include "DataModel/WebcamElement.h"
#include "support/LinkVictim.h"
#include "support/TestFolders.h"
#include "support/TestShard.h"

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
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
            QTRY_COMPARE_WITH_TIMEOUT(sortedIds(machine.bookmarks(), "Bookmarks"), ids, kWaitMs);
            if (!collections.isEmpty()) {
                QTRY_COMPARE_WITH_TIMEOUT(
                    [&] { QStringList c = collectionsOf(machine.list(QStringLiteral("collections"))); c.sort(); return c; }(),
                    collections, kWaitMs);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(sortedIds(packageMember(QStringLiteral("bookmarks")), "bookmarks"), ids, kWaitMs);
    }
    // Two machines that have met once, each with its own lists, now stopped.
    void metOnce(const QString &tag, const QStringList &idsA, const QStringList &idsB, QList<Machine> &machines)
    {
        const Machine a = seed(QStringLiteral("a-") + tag, idsA, kOlder);
        const Machine b = seed(QStringLiteral("b-") + tag, idsB, kOlder);
        QProcess first;
        QProcess second;
        start(first, a);
        QTRY_VERIFY_WITH_TIMEOUT(replicaOf(a).has_value(), kWaitMs);
        start(second, b);
        QStringList all = idsA + idsB;
        all.removeDuplicates();
        expectEverywhere({a, b}, all, {});
        QTRY_VERIFY_WITH_TIMEOUT(replicaOf(b) && replicaOf(a) && replicaOf(a)->state == replicaOf(b)->state, kWaitMs);
        stop(first);
        stop(second);
        machines = {a, b};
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
        QTRY_VERIFY_WITH_TIMEOUT(replicaOf(a) && replicaOf(b) && replicaOf(a)->state == replicaOf(b)->state, kWaitMs);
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
        QTRY_VERIFY_WITH_TIMEOUT(replicaOf(a).has_value(), kWaitMs);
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
        QTRY_VERIFY_WITH_TIMEOUT(replicaOf(a).has_value(), kWaitMs);
        start(second, b);
        expectEverywhere({a, b}, {"1", "2", "3"}, {QStringLiteral("Alps=2,3")});
        stop(first);
        {
            QSettings defaults(a.defaults(), QSettings::IniFormat);
            defaults.setValue(QStringLiteral("AutoSettingsResetDBFileKey"), true);
        }
        start(first, a);
        QTRY_VERIFY_WITH_TIMEOUT(a.logged(QStringLiteral("Resetting the bookmarks, collections and image cache")), kWaitMs);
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
        QTRY_VERIFY_WITH_TIMEOUT(replicaOf(a).has_value(), kWaitMs);
        start(second, b);
        const auto directoryOf = [](const Machine &machine) {
            const QRegularExpression line(QStringLiteral("the offline directory is in use at (http://127\\.0\\.0\\.1:[0-9]+) "));
            return line.match(QString::fromUtf8(readFile(machine.log()))).captured(1);
        };
        QTRY_VERIFY_WITH_TIMEOUT(!directoryOf(a).isEmpty() && !directoryOf(b).isEmpty(), kWaitMs);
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
        QTRY_VERIFY_WITH_TIMEOUT(filledIn(a) && filledIn(b), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(replicaOf(a) && replicaOf(b) && replicaOf(a)->state == replicaOf(b)->state, kWaitMs);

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

    // Killed while it reads the shared folder, a program leaves its marker; started again it says
    // so, keeps to its own lists for that start, and its lists are untouched.
    void killInsideTheReadLeavesTheMarker()
    {
        useSharedFolder(QStringLiteral("shared-kill"));
        QList<Machine> machines;
        metOnce(QStringLiteral("kill"), {"1"}, {"2"}, machines);
        QVERIFY(!QTest::currentTestFailed());
        const Machine &a = machines[0];
        QProcess program;
        start(program, a, 600000);
        QTRY_VERIFY_WITH_TIMEOUT(a.logged(QStringLiteral("Reading the shared folder")), kWaitMs);
        program.kill();
        QVERIFY(program.waitForFinished(kWaitMs));
        QVERIFY(QFileInfo::exists(a.data + QStringLiteral("/Documents/") + QString::fromLatin1(CloudSync::kReadingMarkerFileName)));
        start(program, a);
        QTRY_VERIFY_WITH_TIMEOUT(a.logged(QStringLiteral("Last loading/saving iCloud data crashed")), kWaitMs);
        stop(program);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sortedIds(a.bookmarks(), "Bookmarks"), (QStringList{"1", "2"}));
        QVERIFY(readFile(a.data + QStringLiteral("/CrashReports/LastCrash.txt")).contains("iCloud Crash: 1\n"));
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
        QTRY_VERIFY_WITH_TIMEOUT(machine.logged(kRefused), kWaitMs);
        QTest::qWait(2000);
        stop(program);
        QCOMPARE(LinkVictim::snapshot(victim), before);
        QVERIFY(QFileInfo(shared() + QLatin1Char('/') + link).isSymLink());
        QCOMPARE(sortedIds(machine.bookmarks(), "Bookmarks"), QStringList{"1"});
    }
};

QTEST_GUILESS_MAIN(tst_CloudSyncPrograms)
#include "tst_CloudSyncPrograms.moc"
