#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "DataModel/CustomCollectionsElement.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/WebcamElement.h"
#include "support/LinkVictim.h"
#include "support/TestFolders.h"

// Two real programs on their own data folders and one shared folder, as two machines whose folders
// a sync tool keeps in step.
namespace {

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kWaitMs = 90000;
constexpr double kOlder = 1600000000;
constexpr double kNewer = 1600000500;
const QString kUploaded = QStringLiteral("Bookmarks uploaded to iCloud");
const QString kCreated = QStringLiteral("Saved new document to iCloud successfuly.");
const QString kRefused = QStringLiteral("Refusing the symbolic link");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList bookmarkIds(const QString &path, const char *rootKey)
{
    const auto list = ModelFiles::unarchiveBookmarks(readFile(path), rootKey);
    QStringList ids;
    for (const auto &bookmark : list.value_or(ModelFiles::Bookmarks()))
        ids.append(bookmark->webcamtravelid());
    return ids;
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

// The length of a list file (-1: none or unreadable) of the kind "bookmarks", "collections" or
// "history", local or in the package.
qsizetype listLength(const QString &path, const QString &kind, bool cloud)
{
    const QByteArray bytes = readFile(path);
    if (kind == QLatin1String("bookmarks")) {
        const auto list = ModelFiles::unarchiveBookmarks(bytes, cloud ? ModelFiles::kCloudBookmarksRootKey
                                                                      : ModelFiles::kBookmarksRootKey);
        return list ? list->size() : -1;
    }
    if (kind == QLatin1String("collections")) {
        const auto list = ModelFiles::unarchiveCollections(bytes);
        return list ? list->size() : -1;
    }
    const auto list = ModelFiles::unarchiveSearchHistory(bytes);
    return list ? list->size() : -1;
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
        // Pushes of changes and creations of the document.
        int uploads() const
        {
            const QByteArray log = readFile(this->log());
            return int(log.count(kUploaded.toUtf8()) + log.count(kCreated.toUtf8()));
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
    // Writes one local list of the machine, dated; ids are bookmark ids, collection titles or
    // search names.
    static bool writeList(const Machine &machine, const QString &kind, const QStringList &ids, double changed)
    {
        QByteArray bytes;
        if (kind == QLatin1String("bookmarks")) {
            bytes = ModelFiles::archiveBookmarks(bookmarkList(ids));
        } else if (kind == QLatin1String("collections")) {
            ModelFiles::Collections list;
            for (const QString &title : ids)
                list.append(CustomCollectionsElement::initWithTitle(title, list.size()));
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
    // The creating save has run, whichever way it went.
    static bool saveEnded(const Machine &machine)
    {
        return machine.logged(QStringLiteral("Failed to save new document to iCloud.")) || machine.logged(kCreated);
    }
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

    void start(QProcess &program, const Machine &machine, int openDelayMs = 0)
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
        if (openDelayMs > 0)
            environment.insert(QStringLiteral("DEDERU_TEST_CLOUD_OPEN_DELAY_MS"), QString::number(openDelayMs));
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

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        useSharedFolder(QStringLiteral("shared"));
    }

    // The first creates the document from its lists; the second's newer lists go up and come down
    // into the first; then all three agree and nobody uploads any more.
    void twoProgramsAgreeThroughTheSharedFolder()
    {
        const Machine first = seed(QStringLiteral("first"), {QStringLiteral("1")}, kOlder);
        const Machine second = seed(QStringLiteral("second"), {QStringLiteral("2"), QStringLiteral("3")}, kNewer);
        QProcess a;
        QProcess b;
        start(a, first);
        QTRY_VERIFY_WITH_TIMEOUT(bookmarkIds(package() + QStringLiteral("/bookmarks.plist"), "bookmarks") ==
                                     QStringList{QStringLiteral("1")},
                                 kWaitMs);
        start(b, second);
        const QStringList expected{QStringLiteral("2"), QStringLiteral("3")};
        QTRY_COMPARE_WITH_TIMEOUT(bookmarkIds(package() + QStringLiteral("/bookmarks.plist"), "bookmarks"), expected, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(bookmarkIds(first.bookmarks(), "Bookmarks"), expected, kWaitMs);
        QCOMPARE(bookmarkIds(second.bookmarks(), "Bookmarks"), expected);
        QCOMPARE(ModelFiles::modificationDate(first.bookmarks()), ModelFiles::dateFromSeconds(kNewer));

        // Settled: a bounded number of uploads, then none for ten seconds.
        QTest::qWait(3000);
        const int uploadsA = first.uploads();
        const int uploadsB = second.uploads();
        QVERIFY2(uploadsA + uploadsB >= 1 && uploadsA + uploadsB <= 6,
                 qPrintable(QStringLiteral("%1 + %2 uploads").arg(uploadsA).arg(uploadsB)));
        QTest::qWait(10000);
        QCOMPARE(first.uploads(), uploadsA);
        QCOMPARE(second.uploads(), uploadsB);
        QCOMPARE(bookmarkIds(first.bookmarks(), "Bookmarks"), expected);
        QCOMPARE(bookmarkIds(package() + QStringLiteral("/bookmarks.plist"), "bookmarks"), expected);
        stop(a);
        stop(b);
    }

    // Killed while it reads the document, a program leaves the crash marker at 1 on disk; started
    // again, it takes the crash path: the document it crashed on is replaced by its own list.
    void killInsideTheOpenLeavesTheMarker()
    {
        QVERIFY(QFileInfo::exists(package()));
        const Machine third = seed(QStringLiteral("third"), {QStringLiteral("4")}, kOlder);
        QProcess program;
        start(program, third, 600000);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(third.log()).contains("Opening bookmarks from iCloud in progress."), kWaitMs);
        program.kill();
        QVERIFY(program.waitForFinished(kWaitMs));
        QSettings stored(third.defaults(), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("iCloudReadingProgress")).toInt(), 1);
        // Its local list is untouched.
        QCOMPARE(bookmarkIds(third.bookmarks(), "Bookmarks"), QStringList{QStringLiteral("4")});
        QVERIFY(QFileInfo::exists(third.running()));

        start(program, third);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(third.log()).contains(
                                     "Last loading/saving iCloud data crashed, so we save the current data to iCloud!"),
                                 kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(bookmarkIds(package() + QStringLiteral("/bookmarks.plist"), "bookmarks"),
                                  QStringList{QStringLiteral("4")}, kWaitMs);
        stop(program);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        const QByteArray log = readFile(third.log());
        QVERIFY(log.contains("Crash detected in last session!"));
        QVERIFY(!log.contains("Opened bookmarks from iCloud successfuly."));
        QVERIFY(readFile(third.data + QStringLiteral("/CrashReports/LastCrash.txt")).contains("iCloud Crash: 1\n"));
        QVERIFY(!QFileInfo::exists(third.running()));
        QSettings restarted(third.defaults(), QSettings::IniFormat);
        QCOMPARE(restarted.value(QStringLiteral("kiCloudmountCrashes")).toInt(), 1);
        QCOMPARE_NE(restarted.value(QStringLiteral("iCloudReadingProgress")).toInt(), 1);
        // One crash does not turn sync off, and nothing was read that could be kept as corrupt.
        QVERIFY(restarted.value(QStringLiteral("ActivateiCloudKey"), true).toBool());
        QVERIFY(!QFileInfo::exists(third.data + QStringLiteral("/Documents/corrupt_icloud.plist")));
        QCOMPARE(bookmarkIds(third.bookmarks(), "Bookmarks"), QStringList{QStringLiteral("4")});
    }

    // A symbolic link where the package or its Documents folder should be, there from the start,
    // swapped in while the program runs, or there when a program starts again after a kill inside
    // its read: the folder it points to stays byte for byte as it was, and the program says so.
    void linksInTheSharedFolderLeadNowhere_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("package link at the start") << "package";
        QTest::newRow("Documents a link") << "Documents";
        QTest::newRow("package swapped in while running") << "swapped";
        QTest::newRow("package link after a kill in the read") << "kill";
    }
    void linksInTheSharedFolderLeadNowhere()
    {
        QFETCH(QString, when);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        useSharedFolder(QStringLiteral("shared-") + tag);
        const QString victim = m_home.path() + QStringLiteral("/victim-") + tag;
        QVERIFY(LinkVictim::fill(victim));
        const QMap<QString, QString> before = LinkVictim::snapshot(victim);
        const QString documents = shared() + QStringLiteral("/Documents");
        // Someone else's older document, for the cases that need one to start from.
        const auto placeOlderPackage = [&] {
            QVERIFY(ModelFiles::writeAtomically(package() + QStringLiteral("/bookmarks.plist"),
                                                ModelFiles::archiveBookmarks(bookmarkList({QStringLiteral("7")}),
                                                                             ModelFiles::kCloudBookmarksRootKey),
                                                nullptr, ModelFiles::dateFromSeconds(kOlder)));
        };
        const auto swapInTheLink = [&] {
            QVERIFY(QDir().rename(package(), package() + QStringLiteral(".old")));
            QVERIFY(QFile::link(victim, package()));
        };

        QProcess program;
        QString log;
        QStringList lines;
        if (when == QLatin1String("Documents")) {
            QVERIFY(QFile::link(victim, documents));
            const Machine machine = seed(QStringLiteral("documents-link"), {QStringLiteral("1")}, kNewer);
            start(program, machine);
            QTRY_VERIFY_WITH_TIMEOUT(saveEnded(machine), kWaitMs);
            log = machine.log();
            lines << QStringLiteral("Failed to save new document to iCloud.");
        } else if (when == QLatin1String("package")) {
            QVERIFY(QDir().mkpath(documents));
            QVERIFY(QFile::link(victim, package()));
            const Machine machine = seed(QStringLiteral("package-link"), {QStringLiteral("1")}, kNewer);
            start(program, machine);
            QTRY_VERIFY_WITH_TIMEOUT(saveEnded(machine), kWaitMs);
            log = machine.log();
            lines << QStringLiteral("Failed to save new document to iCloud.");
        } else if (when == QLatin1String("swapped")) {
            placeOlderPackage();
            const Machine machine = seed(QStringLiteral("swapped-link"), {QStringLiteral("1")}, kNewer);
            start(program, machine);
            // The local list is newer: its push follows a second later, onto what is there by then.
            QTRY_VERIFY_WITH_TIMEOUT(machine.logged(QStringLiteral("Bookmarks: Local data is newer than iCloud!")), kWaitMs);
            swapInTheLink();
            QTRY_VERIFY_WITH_TIMEOUT(machine.logged(kRefused) || machine.uploads() > 0, kWaitMs);
            // Whatever the push and the re-read of the changed folder do, they have done it by now.
            QTest::qWait(3000);
            log = machine.log();
        } else {
            placeOlderPackage();
            // Never changed here: after the crash the program removes the document it crashed on.
            const Machine machine{m_home.path() + QStringLiteral("/killed-link")};
            start(program, machine, 600000);
            QTRY_VERIFY_WITH_TIMEOUT(machine.logged(QStringLiteral("Opening bookmarks from iCloud in progress.")), kWaitMs);
            program.kill();
            QVERIFY(program.waitForFinished(kWaitMs));
            swapInTheLink();
            start(program, machine);
            QTRY_VERIFY_WITH_TIMEOUT(machine.logged(QStringLiteral("Delete data from iCloud!")), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(machine.logged(QStringLiteral("iCloud data could not be deleted from iCloud!")), kWaitMs);
            log = machine.log();
        }
        stop(program);
        QCOMPARE(LinkVictim::snapshot(victim), before);
        lines << kRefused;
        for (const QString &line : std::as_const(lines))
            QVERIFY2(readFile(log).contains(line.toUtf8()), qPrintable(line));
        QVERIFY(QFileInfo(when == QLatin1String("Documents") ? documents : package()).isSymLink());
    }

    // The last collection, every bookmark or the whole search history deleted on one machine: the
    // empty list reaches the other, and then neither uploads anything more.
    void deletionReachesTheOtherAndBothSettle_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("collections") << "collections";
        QTest::newRow("bookmarks") << "bookmarks";
        QTest::newRow("search history") << "history";
    }
    void deletionReachesTheOtherAndBothSettle()
    {
        QFETCH(QString, kind);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        useSharedFolder(QStringLiteral("shared-delete-") + tag);
        QList<Machine> machines;
        for (const QString &name : {QStringLiteral("delete-a-"), QStringLiteral("delete-b-")}) {
            const Machine machine = seed(name + tag, {QStringLiteral("1"), QStringLiteral("2")}, kOlder);
            QVERIFY(writeList(machine, QStringLiteral("collections"), {QStringLiteral("Alps")}, kOlder + 0.5));
            QVERIFY(writeList(machine, QStringLiteral("history"), {QStringLiteral("Bergen")}, kOlder + 0.25));
            machines.append(machine);
        }
        const Machine &a = machines[0];
        const Machine &b = machines[1];
        QProcess first;
        QProcess second;
        start(first, a);
        QTRY_VERIFY_WITH_TIMEOUT(listLength(packageMember(kind), kind, true) == (kind == QLatin1String("bookmarks") ? 2 : 1),
                                 kWaitMs);
        start(second, b);
        QTRY_VERIFY_WITH_TIMEOUT(b.logged(QStringLiteral("Opened bookmarks from iCloud successfuly.")), kWaitMs);

        // Deleted on the first machine while it was not running; started again, it brings the
        // deletion along.
        stop(first);
        QVERIFY(writeList(a, kind, {}, now()));
        start(first, a);
        QTRY_COMPARE_WITH_TIMEOUT(listLength(b.list(kind), kind, false), 0, kWaitMs);
        QCOMPARE(listLength(packageMember(kind), kind, true), 0);

        QTest::qWait(3000);
        const int uploadsA = a.uploads();
        const int uploadsB = b.uploads();
        QTest::qWait(30000);
        QCOMPARE(a.uploads(), uploadsA);
        QCOMPARE(b.uploads(), uploadsB);
        QCOMPARE(listLength(a.list(kind), kind, false), 0);
        QCOMPARE(listLength(b.list(kind), kind, false), 0);
        QCOMPARE(listLength(packageMember(kind), kind, true), 0);
        stop(first);
        stop(second);
    }

    // Each machine adds a bookmark, a second apart, before they meet again: both end with both. A
    // bookmark deleted on one then stays deleted on both.
    void additionsOnBothMachinesSurvive()
    {
        useSharedFolder(QStringLiteral("shared-add"));
        const Machine a = seed(QStringLiteral("add-a"), {QStringLiteral("1")}, kOlder);
        const Machine b = seed(QStringLiteral("add-b"), {QStringLiteral("1")}, kOlder);
        QProcess first;
        QProcess second;
        start(first, a);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(packageMember(QStringLiteral("bookmarks"))), kWaitMs);
        start(second, b);
        QTRY_VERIFY_WITH_TIMEOUT(b.logged(QStringLiteral("Bookmarks: iCloud has equal data.")), kWaitMs);
        stop(first);
        stop(second);

        const double added = now();
        QVERIFY(writeList(a, QStringLiteral("bookmarks"), {QStringLiteral("1"), QStringLiteral("10")}, added - 1));
        QVERIFY(writeList(b, QStringLiteral("bookmarks"), {QStringLiteral("1"), QStringLiteral("20")}, added));
        start(first, a);
        QTRY_COMPARE_WITH_TIMEOUT(sortedIds(packageMember(QStringLiteral("bookmarks")), "bookmarks"),
                                  (QStringList{"1", "10"}), kWaitMs);
        start(second, b);
        const QStringList both{QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("20")};
        QTRY_COMPARE_WITH_TIMEOUT(sortedIds(a.bookmarks(), "Bookmarks"), both, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(sortedIds(b.bookmarks(), "Bookmarks"), both, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(sortedIds(packageMember(QStringLiteral("bookmarks")), "bookmarks"), both, kWaitMs);

        stop(first);
        QVERIFY(writeList(a, QStringLiteral("bookmarks"), {QStringLiteral("1"), QStringLiteral("20")}, now() + 1));
        start(first, a);
        const QStringList left{QStringLiteral("1"), QStringLiteral("20")};
        QTRY_COMPARE_WITH_TIMEOUT(sortedIds(b.bookmarks(), "Bookmarks"), left, kWaitMs);
        QTest::qWait(5000);
        QCOMPARE(sortedIds(a.bookmarks(), "Bookmarks"), left);
        QCOMPARE(sortedIds(b.bookmarks(), "Bookmarks"), left);
        QCOMPARE(sortedIds(packageMember(QStringLiteral("bookmarks")), "bookmarks"), left);
        stop(first);
        stop(second);
    }
};

QTEST_GUILESS_MAIN(tst_CloudSyncPrograms)
#include "tst_CloudSyncPrograms.moc"
