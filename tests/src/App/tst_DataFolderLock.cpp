#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "App/DataFolderCheck.h"
#include "App/DataFolderLock.h"
#include "Foundation/Bundle.h"
#include "UI/AlertView.h"
#include "UI/Window.h"
#include "support/TestFolders.h"

// Two programs on one data folder, as real processes: the second hands over to the first and ends
// before it touches a file there; one on another folder, or after the first ended, runs.
class tst_DataFolderLock : public QObject {
    Q_OBJECT

    static constexpr int kWaitMs = 60000;

    struct Folders {
        QTemporaryDir home;
        QString data() const { return home.path() + QStringLiteral("/dederu"); }
        QString runtime() const { return home.path() + QStringLiteral("/runtime"); }
        QString log() const { return data() + QStringLiteral("/Caches/Logs/dederu.log"); }
    };

    static QProcessEnvironment environment(const Folders &folders, const QString &dataFolder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), folders.home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folders.home.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folders.home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), folders.home.path() + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folders.runtime());
        environment.insert(QStringLiteral("DEDERU_HOME"), dataFolder);
        return environment;
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

    // The first program, running until the test ends it; its log file has its start-up line.
    static bool startFirst(QProcess &program, const Folders &folders)
    {
        program.setProcessEnvironment(environment(folders, folders.data()));
        program.start(TestFolders::program(), {QStringLiteral("--quit-after"), QStringLiteral("120000")});
        return program.waitForStarted(kWaitMs)
               // Its start is over, and with it the settings it holds back until the first paint.
               && QTest::qWaitFor([&] { return readFile(folders.log()).contains("Start-up maintenance"); }, kWaitMs);
    }

    struct Run {
        int exitCode = -1;
        QString err;
    };

    static Run runSecond(const Folders &folders, const QString &dataFolder)
    {
        QProcess program;
        program.setProcessEnvironment(environment(folders, dataFolder));
        program.start(TestFolders::program(), {QStringLiteral("--quit-after"), QStringLiteral("1500")});
        Run result;
        if (!program.waitForStarted(kWaitMs) || !program.waitForFinished(kWaitMs)) {
            stop(program);
            return result;
        }
        result.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        result.err = QString::fromLocal8Bit(program.readAllStandardError());
        return result;
    }

    // The names of the person's files: lists and settings (images come and go with the first one's lists).
    static QStringList listsAndSettings(const QString &folder)
    {
        QStringList names;
        for (const char *below : {"Documents", "Preferences"}) {
            const QDir dir(QDir(folder).filePath(QString::fromLatin1(below)));
            for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
                names.append(QString::fromLatin1(below) + QLatin1Char('/') + name);
        }
        return names;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }

    void secondProgramOnTheFolderEnds_data()
    {
        QTest::addColumn<bool>("throughALink");
        QTest::newRow("same path") << false;
        QTest::newRow("through a symbolic link") << true;
    }

    void secondProgramOnTheFolderEnds()
    {
        QFETCH(bool, throughALink);
        Folders folders;
        QVERIFY(QDir().mkpath(folders.runtime()));
        QVERIFY(QFile::setPermissions(folders.runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess first;
        const bool started = startFirst(first, folders);
        if (!started)
            stop(first);
        QVERIFY2(started, first.readAllStandardError().constData());

        QString secondFolder = folders.data();
        if (throughALink) {
            secondFolder = folders.home.path() + QStringLiteral("/link");
            QVERIFY(QFile::link(folders.data(), secondFolder));
        }
        const QStringList before = listsAndSettings(folders.data());
        const QByteArray logBefore = readFile(folders.log());
        const Run second = runSecond(folders, secondFolder);
        const QStringList after = listsAndSettings(folders.data());
        const QByteArray logAfter = readFile(folders.log());
        const bool firstStillRuns = first.state() == QProcess::Running;
        stop(first);

        // It handed over to the first (which brings its window to the front) and ended.
        QVERIFY2(second.exitCode == 0, qPrintable(second.err));
        QVERIFY2(second.err.isEmpty(), qPrintable(second.err));
        // It ended before it opened anything there: the first one's log goes on where it was, and
        // it left no file of its own.
        QVERIFY2(logAfter.startsWith(logBefore), logAfter.constData());
        QCOMPARE(after, before);
        QVERIFY(firstStillRuns);
        QVERIFY(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0);
    }

    void otherFoldersAndStartsAfterAKillRun()
    {
        Folders folders;
        QVERIFY(QDir().mkpath(folders.runtime()));
        QVERIFY(QFile::setPermissions(folders.runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess first;
        const bool started = startFirst(first, folders);
        if (!started)
            stop(first);
        QVERIFY(started);
        const Run elsewhere = runSecond(folders, folders.home.path() + QStringLiteral("/other"));
        QVERIFY2(elsewhere.exitCode == 0, qPrintable(elsewhere.err));

        // A program killed leaves its lock behind; the next start takes it over.
        first.kill();
        QVERIFY(first.waitForFinished(kWaitMs));
        const QStringList locks = QDir(folders.runtime()).entryList({QStringLiteral("dederu-*.lock")}, QDir::Files);
        QCOMPARE(locks.size(), 1); // the other program removed its own
        const Run later = runSecond(folders, folders.data());
        QVERIFY2(later.exitCode == 0, qPrintable(later.err));
    }

    void lockNamesFollowTheFolder()
    {
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/not/yet/made");
        QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/not")));
        QVERIFY(QFile::link(home.path() + QStringLiteral("/not"), home.path() + QStringLiteral("/link")));
        QCOMPARE(DataFolderLock::canonicalFolder(home.path() + QStringLiteral("/link/yet/made")),
                 QFileInfo(home.path()).canonicalFilePath() + QStringLiteral("/not/yet/made"));
        QCOMPARE(DataFolderLock::lockFilePathFor(folder), DataFolderLock::lockFilePathFor(folder + QStringLiteral("/")));
        QCOMPARE(DataFolderLock::lockFilePathFor(folder),
                 DataFolderLock::lockFilePathFor(home.path() + QStringLiteral("/link/yet/made")));
        QVERIFY(DataFolderLock::lockFilePathFor(folder) != DataFolderLock::lockFilePathFor(home.path()));
        QVERIFY(DataFolderLock::lockFilePathFor(folder).startsWith(
            QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1Char('/')));
    }

    // The lock is the system's, on the file: a second holder is refused while the first lives, a file
    // left without a holder is taken, and the file goes with its holder.
    void lockLastsAsLongAsItsHolder()
    {
        QTemporaryDir home;
        const QString path = DataFolderLock::lockFilePathFor(home.path());
        {
            QFile left(path);
            QVERIFY(left.open(QIODevice::WriteOnly));
            left.write("4242\n");
        }
        auto first = std::make_unique<DataFolderLock>(home.path());
        QCOMPARE(first->tryLock(), DataFolderLock::Outcome::Taken);
        QCOMPARE(first->tryLock(), DataFolderLock::Outcome::Taken);
        // Earlier versions read the holder as QLockFile writes it.
        qint64 pid = 0;
        QString host;
        QString program;
        QVERIFY(QLockFile(path).getLockInfo(&pid, &host, &program));
        QCOMPARE(pid, QCoreApplication::applicationPid());
        DataFolderLock second(home.path());
        QCOMPARE(second.tryLock(), DataFolderLock::Outcome::HeldByAnother);
        first.reset();
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(second.tryLock(), DataFolderLock::Outcome::Taken);
        QVERIFY(QFileInfo::exists(path));
        DataFolderLock third(home.path());
        QCOMPARE(third.tryLock(), DataFolderLock::Outcome::HeldByAnother);
    }

    // The two windows a start meets while a holder ends, each with another start inside it: whatever
    // the order, one holder at a time.
    void oneHolderThroughTheRaces()
    {
        QTemporaryDir home;
        const auto noHook = qScopeGuard([] { DataFolderLock::setStepHookForTesting({}); });
        auto first = std::make_unique<DataFolderLock>(home.path());
        QCOMPARE(first->tryLock(), DataFolderLock::Outcome::Taken);

        // A start opened the file; before it locks it, the holder ends and a third start takes the
        // lock on a new file: the file the start locks is no longer the one at the path.
        auto third = std::make_unique<DataFolderLock>(home.path());
        DataFolderLock::Outcome thirdGot{};
        bool once = false;
        DataFolderLock::setStepHookForTesting([&](DataFolderLock::Step step) {
            if (step != DataFolderLock::Step::Opened || std::exchange(once, true))
                return;
            first.reset();
            thirdGot = third->tryLock();
        });
        DataFolderLock second(home.path());
        QCOMPARE(second.tryLock(), DataFolderLock::Outcome::HeldByAnother);
        QCOMPARE(thirdGot, DataFolderLock::Outcome::Taken);

        // The holder lets go while a start comes: the start takes it, and a later one finds it held,
        // never a file of its own beside the start's.
        DataFolderLock fourth(home.path());
        DataFolderLock fifth(home.path());
        DataFolderLock::Outcome fourthGot{};
        once = false;
        DataFolderLock::setStepHookForTesting([&](DataFolderLock::Step step) {
            if (step != DataFolderLock::Step::LettingGo || std::exchange(once, true))
                return;
            fourthGot = fourth.tryLock();
        });
        third.reset();
        DataFolderLock::setStepHookForTesting({});
        QCOMPARE(fourthGot, DataFolderLock::Outcome::Taken);
        QCOMPARE(fifth.tryLock(), DataFolderLock::Outcome::HeldByAnother);
    }

    // The launcher hands the lock it took to the program: never let go on the way, and let go when
    // the program ends.
    void lockHandedOnStaysHeld()
    {
        QTemporaryDir home;
        const QString path = DataFolderLock::lockFilePathFor(home.path());
        auto launcher = std::make_unique<DataFolderLock>(home.path());
        QCOMPARE(launcher->tryLock(), DataFolderLock::Outcome::Taken);
        const int fd = launcher->release();
        QVERIFY(fd >= 0);
        launcher.reset();
        QVERIFY(QFileInfo::exists(path));
        DataFolderLock other(home.path());
        QCOMPARE(other.tryLock(), DataFolderLock::Outcome::HeldByAnother);

        auto program = std::make_unique<DataFolderLock>(home.path());
        program->adopt(fd);
        QCOMPARE(program->tryLock(), DataFolderLock::Outcome::Taken);
        QCOMPARE(other.tryLock(), DataFolderLock::Outcome::HeldByAnother);
        program.reset();
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(other.tryLock(), DataFolderLock::Outcome::Taken);
    }

    // The second start's alert says what its console line says.
    void alertNamesTheFolder()
    {
        QTemporaryDir home;
        Window window;
        window.makeKeyAndVisible();
        AlertView *alert = DataFolderCheck::showAlreadyRunningAlert(home.path(), &window);
        QVERIFY(alert->isVisible());
        QCOMPARE(AlertView::visibleAlertViews(), QList<AlertView *>{alert});
        QCOMPARE(alert->title(), Bundle::localizedString("AlreadyRunningTitle"_tk));
        QCOMPARE(alert->message(), DataFolderCheck::alreadyRunningMessage(home.path()));
        QVERIFY(alert->message().contains(QFileInfo(home.path()).canonicalFilePath()));
        alert->clickButtonAtIndex(0);
        QVERIFY(!alert->isVisible());
    }
};

QTEST_MAIN(tst_DataFolderLock)
#include "tst_DataFolderLock.moc"
