/*
 * Runs the real program as a child process in a temporary home and checks what a later start says
 * about an earlier one that died. One helper ends a run by a signal once its marker file is there;
 * the other lets a run quit by itself and returns its output. The marker and the report in the
 * shared home link these runs, so their order matters. A separate test checks that a configuration
 * address with plain http ends the program with status 2.
 */
#include <csignal>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "support/TestFolders.h"

namespace {

constexpr int kTimeout = 90000;
const QString kReport = QStringLiteral("CrashReports/LastCrash.txt");
const QString kMarker = QStringLiteral("CrashReports/Running");

// HOME, the XDG folders set here and DEDERU_HOME all point below home, so runs given the same home
// find each other's files. Leak detection is off because a leak report at exit would change the
// exit code that the tests compare.
QProcessEnvironment environment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("DEDERU_HOME"), home + QStringLiteral("/dederu"));
    // The program's own handler must see the fault, not the sanitizer's.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("handle_segv=0:detect_leaks=0"));
    return environment;
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class tst_ProgramCrashes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nextStartReportsTheCrash();
    void plainHttpConfigurationAddressIsRefused();

private:
    // Starts the program, waits until its crash reporter runs, then ends it with the signal; the
    // seconds the child lived.
    double runAndEnd(const QString &home, int signalNumber);
    // A start that quits in order after a while; its log.
    QString runAndQuit(const QString &home);
};

// Gives -1 when the program does not start, shows no marker in time, or ends in another way than
// by this signal, so a caller need only check for a value above zero.
double tst_ProgramCrashes::runAndEnd(const QString &home, int signalNumber)
{
    QProcess program;
    program.setProcessEnvironment(environment(home));
    program.setProcessChannelMode(QProcess::MergedChannels);
    auto guard = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(kTimeout);
        }
    });
    // Started before the process, so the result covers the child's whole life and can serve the
    // caller as an upper bound.
    QElapsedTimer life;
    life.start();
    program.start(TestFolders::program(), {});
    if (!program.waitForStarted(kTimeout))
        return -1;
    // Called only after an orderly quit, which leaves no marker: the one that appears is this run's.
    const QString marker = home + QStringLiteral("/dederu/") + kMarker;
    QElapsedTimer waited;
    waited.start();
    // The wait of up to 50 ms paces the loop and lets QProcess notice an exit, as no event loop
    // runs here; the output is read only to be thrown away.
    while (!QFileInfo::exists(marker) && waited.elapsed() < kTimeout && program.state() == QProcess::Running) {
        program.waitForReadyRead(50);
        program.readAll();
    }
    if (!QFileInfo::exists(marker))
        return -1;
    ::kill(pid_t(program.processId()), signalNumber);
    program.waitForFinished(kTimeout);
    const double lived = life.elapsed() / 1000.0;
    // On Unix, QProcess gives the signal's number as the exit code of a crashed child, 11 for
    // SIGSEGV on Linux. A handler that caught the signal and then exited normally would fail here.
    if (program.exitStatus() != QProcess::CrashExit || program.exitCode() != signalNumber)
        return -1;
    return lived;
}

QString tst_ProgramCrashes::runAndQuit(const QString &home)
{
    QProcess program;
    program.setProcessEnvironment(environment(home));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(TestFolders::program(), {QStringLiteral("--quit-after"), QStringLiteral("1500")});
    const bool finished = program.waitForStarted(kTimeout) && program.waitForFinished(kTimeout);
    if (!finished) {
        program.kill();
        program.waitForFinished(kTimeout);
    }
    return QString::fromLocal8Bit(program.readAll());
}

void tst_ProgramCrashes::nextStartReportsTheCrash()
{
    QTemporaryDir home;
    const QString report = home.path() + QStringLiteral("/dederu/") + kReport;

    // Killed by a fault: the report names the seconds it lived, at most.
    const double lived = runAndEnd(home.path(), SIGSEGV);
    QVERIFY2(lived > 0, "the program did not die of the fault");
    // The dying program does not write the report itself; the next start does.
    QVERIFY(!QFileInfo::exists(report));
    QString log = runAndQuit(home.path());
    QVERIFY2(log.contains(QLatin1String("Crash detected in last session!")), qPrintable(log));
    QString text = readFile(report);
    const QRegularExpressionMatch seconds = QRegularExpression(QStringLiteral("^Crash after: (\\d+)s\n")).match(text);
    QVERIFY2(seconds.hasMatch(), qPrintable(text));
    // Rounded up: a measured life of 2.3 s allows a reported value of 3 at most.
    QVERIFY2(seconds.captured(1).toInt() <= qCeil(lived), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("\niCloud Crash: 0\nLanguage: en\nLog:\n")), qPrintable(text));
    // The orderly quit of that start left no marker: the next start reports nothing new.
    QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/dederu/") + kMarker));
    log = runAndQuit(home.path());
    QVERIFY2(!log.contains(QLatin1String("Crash detected in last session!")), qPrintable(log));

    // Killed outright: no time is known; the newer report replaces the older.
    QVERIFY2(runAndEnd(home.path(), SIGKILL) > 0, "the program did not die of the kill");
    log = runAndQuit(home.path());
    QVERIFY2(log.contains(QLatin1String("Crash detected in last session!")), qPrintable(log));
    text = readFile(report);
    QVERIFY2(text.startsWith(QLatin1String("Crash after: unknown\n")), qPrintable(text));
    QCOMPARE(QDir(home.path() + QStringLiteral("/dederu/CrashReports")).entryList(QDir::Files), QStringList{QStringLiteral("LastCrash.txt")});
}

void tst_ProgramCrashes::plainHttpConfigurationAddressIsRefused()
{
    QTemporaryDir home;
    QProcess program;
    program.setProcessEnvironment(environment(home.path()));
    program.start(TestFolders::program(),
                  {QStringLiteral("--set"), QStringLiteral("RemoteConfigurationBaseURL=http://config.example.net")});
    QVERIFY(program.waitForStarted(kTimeout));
    // No --quit-after is given, so the program has to end by itself, through the refusal, for this
    // wait to succeed.
    QVERIFY(program.waitForFinished(kTimeout));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(program.readAllStandardError().contains("RemoteConfigurationBaseURL"));
}

QTEST_MAIN(tst_ProgramCrashes)
#include "tst_ProgramCrashes.moc"
