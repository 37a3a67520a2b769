#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "DataModel/ModelFiles.h"
#include "DataModel/WebcamElement.h"
#include "support/TestFolders.h"

// Two real programs on their own data folders and one shared folder, as two machines whose folders
// a sync tool keeps in step.
namespace {

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kWaitMs = 90000;
constexpr double kOlder = 1600000000;
constexpr double kNewer = 1600000500;
const QString kUploaded = QStringLiteral("Bookmarks uploaded to iCloud");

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
        int uploads() const { return int(readFile(log()).count(kUploaded.toUtf8())); }
    };

    QTemporaryDir m_home;
    QString shared() const { return m_home.path() + QStringLiteral("/shared"); }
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
        QVERIFY(QDir().mkpath(shared()));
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
};

QTEST_GUILESS_MAIN(tst_CloudSyncPrograms)
#include "tst_CloudSyncPrograms.moc"
