/*
 * Tests CrashReporter both inside this process and with child processes that really die. start()
 * leaves a marker file in the reports folder and stop() removes it, so a marker found by the next
 * start() means the previous run crashed, and its text gives the seconds from launch to crash. The
 * executable plays two roles: main() turns it into a child when an environment variable is set,
 * and otherwise runs the tests, which start it again as that child. Reports written by
 * sendReport() are checked separately, through the outcome passed to a callback.
 */
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Services/CrashReporter.h"

namespace {

constexpr int kTimeout = 60000;
// Its presence alone selects the child role in main(). The second variable says how that child
// ends, so the two are set together.
const char *const kChildFolderVariable = "CRASH_REPORTER_CHILD_FOLDER";
const char *const kChildEndVariable = "CRASH_REPORTER_CHILD_END";

// The child: starts a reporter on the folder, lives a moment, then ends as it is told.
[[noreturn]] void runChild(const char *folder, const char *end)
{
    CrashReporter reporter(QString::fromLocal8Bit(folder));
    // Exit codes 10 and 11 match no expected ending, so a child that fails here or survives its
    // crash fails the test in the parent.
    if (!reporter.start())
        std::_Exit(10);
    // 400 ms, the lower bound of 0.4 s that realChildren() expects for the recorded crash time.
    const timespec pause{0, 400 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    const QByteArray how(end);
    if (how == "segv") {
        // volatile keeps the compiler from dropping the write.
        volatile int *nowhere = nullptr;
        *nowhere = 1;
    } else if (how == "abort") {
        std::abort();
    } else if (how == "quit") {
        reporter.stop();
        // Leaves at once, without exit handlers or static destructors; stop() has already removed
        // the marker.
        std::_Exit(0);
    } else if (how == "wait") {
        // Killed from outside.
        for (;;)
            nanosleep(&pause, nullptr);
    }
    std::_Exit(11);
}

} // namespace

class tst_CrashReporter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lastRunFromTheMarker_data();
    void lastRunFromTheMarker();
    void orderlyStopLeavesNoCrash();
    void realChildren_data();
    void realChildren();
    void reportKeepsTheNewestAndComesLater();
    void reportThatCannotBeWrittenFails();
};

void tst_CrashReporter::lastRunFromTheMarker_data()
{
    // A missing marker and an empty one mean different things, an orderly end and a crash without
    // a time, so "-" stands for the missing file.
    QTest::addColumn<QByteArray>("marker"); // "-" for none
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<double>("after");      // -1 unknown
    QTest::newRow("no marker") << QByteArray("-") << false << -1.0;
    QTest::newRow("crashed at 3.4 s") << QByteArray("3.400\n") << true << 3.4;
    QTest::newRow("crashed at 10 s") << QByteArray("10.000\n") << true << 10.0;
    // An empty marker is what start() leaves until a handler writes to it. A run killed outright
    // never gets that far: it counts as crashed, with the time unknown.
    QTest::newRow("killed: nothing written") << QByteArray() << true << -1.0;
    QTest::newRow("unreadable time") << QByteArray("\x01\x02garbage") << true << -1.0;
    // A number, but not a possible time, so the crash counts and the time is dropped.
    QTest::newRow("negative time") << QByteArray("-3") << true << -1.0;
}

void tst_CrashReporter::lastRunFromTheMarker()
{
    QFETCH(QByteArray, marker);
    QFETCH(bool, crashed);
    QFETCH(double, after);
    QTemporaryDir folder;
    CrashReporter reporter(folder.path());
    if (marker != "-") {
        // The old marker has to be in place before start(), which reads it and then puts its own
        // in the same spot.
        QVERIFY(QDir().mkpath(folder.filePath(CrashReporter::kReportsFolder)));
        QFile file(reporter.markerFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(marker);
    }
    QVERIFY(reporter.start());
    QCOMPARE(reporter.didCrashInLastSession(), crashed);
    if (after < 0)
        QVERIFY(!reporter.timeIntervalCrashAfterLaunch());
    else
        QCOMPARE(reporter.timeIntervalCrashAfterLaunch().value_or(-1), after);
    // This run's marker replaces the old one, empty until a crash writes into it.
    QFile current(reporter.markerFilePath());
    QVERIFY(current.open(QIODevice::ReadOnly));
    QCOMPARE(current.readAll(), QByteArray());
    QCOMPARE(QDir(folder.filePath(CrashReporter::kReportsFolder)).entryList(QDir::Files), QStringList{CrashReporter::kMarkerFileName});
    reporter.stop();
}

void tst_CrashReporter::orderlyStopLeavesNoCrash()
{
    QTemporaryDir folder;
    {
        // Two reporters on one folder stand for two runs in a row.
        CrashReporter first(folder.path());
        QVERIFY(first.start());
        QVERIFY(QFile::exists(first.markerFilePath()));
        first.stop();
        QVERIFY(!QFile::exists(first.markerFilePath()));
    }
    CrashReporter second(folder.path());
    QVERIFY(second.start());
    QVERIFY(!second.didCrashInLastSession());
    second.stop();
}

void tst_CrashReporter::realChildren_data()
{
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<int>("signalNumber"); // 0: an orderly exit
    QTest::addColumn<bool>("timeKnown");
    QTest::newRow("segmentation fault") << QByteArray("segv") << int(SIGSEGV) << true;
    QTest::newRow("abort") << QByteArray("abort") << int(SIGABRT) << true;
    QTest::newRow("killed") << QByteArray("wait") << int(SIGKILL) << false;
    QTest::newRow("orderly quit") << QByteArray("quit") << 0 << false;
}

// A child process that really crashes: the handler writes the time and the signal still ends it.
void tst_CrashReporter::realChildren()
{
    QFETCH(QByteArray, end);
    QFETCH(int, signalNumber);
    QFETCH(bool, timeKnown);
    QTemporaryDir folder;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFolderVariable), folder.path());
    environment.insert(QString::fromLatin1(kChildEndVariable), QString::fromLatin1(end));
    // The sanitizers would report the fault themselves instead of letting it happen.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("handle_segv=0:handle_abort=0:detect_leaks=0"));
    child.setProcessEnvironment(environment);
    // A failed check returns early, and the "wait" child would otherwise loop on forever.
    auto guard = qScopeGuard([&child] {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(kTimeout);
        }
    });
    QElapsedTimer life;
    // Started before the child, so the measured life is never shorter than the time the child
    // counts from its own launch.
    life.start();
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(kTimeout));
    const QString marker = folder.filePath(CrashReporter::kReportsFolder + QLatin1Char('/') + CrashReporter::kMarkerFileName);
    if (signalNumber == SIGKILL) {
        // SIGKILL cannot be caught. Waiting for the marker makes sure the child's start() got as
        // far as creating it; killed earlier, the child would look like a run that never crashed.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), kTimeout);
        child.kill();
    }
    QVERIFY(child.waitForFinished(kTimeout));
    const double lived = life.elapsed() / 1000.0;
    if (signalNumber == 0) {
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    } else {
        // After a crash on Unix, exitCode() holds the number of the signal that ended the process.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // The handler handed the signal back: the child died of it, not of something else.
        QCOMPARE(child.exitCode(), signalNumber);
    }

    // Plays the next launch, on the folder the child left behind.
    CrashReporter next(folder.path());
    QVERIFY(next.start());
    QCOMPARE(next.didCrashInLastSession(), signalNumber != 0);
    const std::optional<double> after = next.timeIntervalCrashAfterLaunch();
    QCOMPARE(after.has_value(), timeKnown);
    if (after) {
        // A child that records 0.45 s in a measured life of 0.6 s passes; 0.3 s would be shorter
        // than its pause, and 0.7 s longer than its life.
        QVERIFY2(*after >= 0.4 && *after <= lived, qPrintable(QStringLiteral("%1 of %2 s").arg(*after).arg(lived)));
    }
    next.stop();
}

void tst_CrashReporter::reportKeepsTheNewestAndComesLater()
{
    QTemporaryDir folder;
    CrashReporter reporter(folder.path());
    QObject context;
    QList<CrashReporter::SendOutcome> outcomes;
    for (const QString &text : {QStringLiteral("first report"), QStringLiteral("second")}) {
        reporter.sendReport(text, &context, [&outcomes](CrashReporter::SendOutcome outcome) { outcomes.append(outcome); });
        // The callback must not run inside sendReport(): the count is still 0 right after the
        // first call and 1 right after the second, and grows only once the event loop turns.
        QCOMPARE(outcomes.size(), text == QLatin1String("second") ? 1 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), text == QLatin1String("second") ? 2 : 1, kTimeout);
        QFile file(reporter.reportFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The second text is shorter on purpose of the check: written over the first without
        // truncating, the file would read "secondreport".
        QCOMPARE(QString::fromUtf8(file.readAll()), text);
    }
    QCOMPARE(outcomes, (QList<CrashReporter::SendOutcome>{CrashReporter::SendOutcome::Finished,
                                                          CrashReporter::SendOutcome::Finished}));
    // start() was never called, so there is no marker, and the report must be the only file left.
    QCOMPARE(QDir(folder.filePath(CrashReporter::kReportsFolder)).entryList(QDir::Files), QStringList{CrashReporter::kReportFileName});

    // Gone with its context: nothing is heard.
    bool heard = false;
    {
        // Destroyed before the event loop turns again, so the pending callback has to be dropped
        // with it.
        QObject shortLived;
        reporter.sendReport(QStringLiteral("third"), &shortLived, [&heard](CrashReporter::SendOutcome) { heard = true; });
    }
    QCoreApplication::processEvents();
    QVERIFY(!heard);
}

void tst_CrashReporter::reportThatCannotBeWrittenFails()
{
    QTemporaryDir folder;
    // A file where the reports folder belongs.
    QFile blocker(folder.filePath(CrashReporter::kReportsFolder));
    // With a plain file under that name the folder cannot be created, which makes the write fail
    // whatever the user's permissions are.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CrashReporter reporter(folder.path());
    QObject context;
    std::optional<CrashReporter::SendOutcome> outcome;
    reporter.sendReport(QStringLiteral("report"), &context, [&outcome](CrashReporter::SendOutcome value) { outcome = value; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), kTimeout);
    QCOMPARE(*outcome, CrashReporter::SendOutcome::Failed);
}

// Written out by hand because the role has to be chosen before a QCoreApplication exists.
// runChild() never returns, so a child does not reach the tests and cannot start children of its
// own.
int main(int argc, char *argv[])
{
    if (const char *folder = std::getenv(kChildFolderVariable))
        runChild(folder, std::getenv(kChildEndVariable));
    QCoreApplication application(argc, argv);
    tst_CrashReporter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CrashReporter.moc"
