/*
 * Tests how the app's logging is set up from the stored settings, which lines each level lets
 * through, and what the log file, the console and a remote viewer then receive. A test usually
 * puts settings in place first, then builds a Logging on the test's log folder and calls setup(),
 * since setup() is where the settings take effect. Levels appear in two forms: the stored number,
 * such as 7, and the number in force, which has the event bit 16 added, so 7 becomes 23. The
 * settings, the class levels and the logger are shared by the whole process, so each test sets
 * what it depends on.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "DataModel/Logging.h"
#include "DataModel/PSDDFormatter.h"
#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"
#include "Services/ConsoleLogSink.h"
#include "Services/CrashReporter.h"
#include "Services/FileLogSink.h"
#include "Services/Logger.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// The folder handed to each Logging built here. It has to match the one the shared setup picks by
// itself, which sharedSetupWritesBelowCaches compares.
QString logsDirectory() {
    return QDir(Paths::cachesDirectory()).filePath(QStringLiteral("Logs"));
}

// Flushes the logger before reading, so that lines logged just before the call are in the file. A
// file that can't be opened gives an empty array, which would satisfy a check that a line is
// absent; pair such a check with one for a line that must be present.
QByteArray currentLogText(const Logging &logging) {
    Logger::shared().flush();
    QFile file(logging.file()->currentLogFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders and replaces whatever the file held. The QFile closes on return, so
// the text is on disk for the next reader. A failed QVERIFY leaves this helper but not the calling
// test, which runs on although it is already marked as failed.
void writeFile(const QString &path, const QString &text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// Builds a text in which a shifted cut shows up: the mark and a running digit alternate, as in
// "o0o1o2". Pairs are added until the length is reached and the surplus is cut, so an odd length
// such as 3999 ends on the mark.
QString numbered(QChar mark, int length) {
    QString text;
    for (int i = 0; text.size() < length; ++i)
        text += mark + QString::number(i % 10);
    return text.left(length);
}

} // namespace

class tst_Logging : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() and cleanup() around every test function and every data row, so each
    // gets its own TestPaths. The first-launch tests rely on this: one stores the store-build key,
    // the next expects it to be gone.
    void init() { m_paths = std::make_unique<TestPaths>(); }
    void cleanup() { m_paths.reset(); }

    void firstLaunchOfStoreBuild();
    void firstLaunchOfTestBuild();
    void setupKeepsStoredLevelAndSendsToConfiguredViewer();
    void bonjourSwitchIsStoredOnChange();
    void badLevelInTheFileIsReportedAndKept_data();
    void badLevelInTheFileIsReportedAndKept();
    void levelForTheRunIsNotStored();
    void consoleShowsWhatTheLevelAsks_data();
    void consoleShowsWhatTheLevelAsks();
    void setGlobalLogLevelSetsEveryClass();
    void setLogLevelForOneClass();
    void logLevelTitle_data();
    void logLevelTitle();
    void logFilesContentIsCutToItsEnd();
    void consoleLineFormat_data();
    void consoleLineFormat();
    void sharedSetupWritesBelowCaches();

private:
    std::unique_ptr<TestPaths> m_paths;
};

void tst_Logging::firstLaunchOfStoreBuild() {
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Must be stored before setup(), which picks the first level by the kind of build: 3 here, 15
    // for a test build.
    defaults.setBool(true, CrashReporter::kStoreBuildKey);
    QVERIFY(CrashReporter::shared().isStoreBuild());

    Logging logging(logsDirectory());
    logging.setup();
    QCOMPARE(defaults.integerForKey(Logging::kGlobalLogLevelKey), 3);
    QVERIFY(!defaults.hasStoredValue(Logging::kRemoteLogViewerEnabledKey));
    QCOMPARE(Logging::globalLogLevel(), 19);

    // The level in force is 19, that is 16 for events plus 3 for errors and warnings. The info
    // line is therefore dropped while the event line passes, although the stored 3 doesn't mention
    // events.
    LogLevel &level = LogLevel::named(QStringLiteral("WebcamElement"));
    DDLogInfo(level, QStringLiteral("an info line"));
    DDLogWarn(level, QStringLiteral("a warning line"));
    DDLogEvent(level, QStringLiteral("an event line"));
    const QByteArray text = currentLogText(logging);
    QVERIFY(text.contains("  Startup\n"));
    QVERIFY(!text.contains("an info line"));
    QVERIFY(text.contains("a warning line"));
    QVERIFY(text.contains("an event line"));
}

void tst_Logging::firstLaunchOfTestBuild() {
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    QVERIFY(!CrashReporter::shared().isStoreBuild());

    Logging logging(logsDirectory());
    logging.setup();
    QCOMPARE(defaults.integerForKey(Logging::kGlobalLogLevelKey), 15);
    // boolForKey alone can't tell a stored false from a missing value, so the presence of the key
    // is checked first. A store build leaves this key unset.
    QVERIFY(defaults.hasStoredValue(Logging::kRemoteLogViewerEnabledKey));
    QCOMPARE(defaults.boolForKey(Logging::kRemoteLogViewerEnabledKey), false);
    QVERIFY(!logging.bonjourOn());
    QCOMPARE(Logging::globalLogLevel(), 31);

    // find() gives null for a name without a level, so this catches a listed class that has none.
    for (const QString &name : Logging::classNamesWithLogLevel())
        QVERIFY2(LogLevel::find(name), qPrintable(name));
    DDLogVerbose(LogLevel::named(QStringLiteral("Database")), QStringLiteral("a verbose line"));
    QVERIFY(currentLogText(logging).contains("a verbose line"));
}

void tst_Logging::setupKeepsStoredLevelAndSendsToConfiguredViewer() {
    QTcpServer server;
    // Without a port argument the system picks a free one, so the port can go into the settings
    // only after listen() has succeeded.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QByteArray received;
    // TCP may deliver a line in pieces, so the bytes are gathered until the expected text is
    // complete. The event loop that accepts and reads them runs inside QTRY_VERIFY_WITH_TIMEOUT
    // below.
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, this, [&received, socket] { received += socket->readAll(); });
    });

    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger(7, Logging::kGlobalLogLevelKey);
    defaults.setBool(true, Logging::kRemoteLogViewerEnabledKey);
    defaults.setObject(QStringLiteral("127.0.0.1"), Logging::kRemoteLogViewerHostKey);
    defaults.setInteger(server.serverPort(), Logging::kRemoteLogViewerPortKey);

    Logging logging(logsDirectory());
    logging.setup();
    QVERIFY(logging.bonjourOn());
    QCOMPARE(Logging::globalLogLevel(), 23);
    QCOMPARE(defaults.integerForKey(Logging::kGlobalLogLevelKey), 7);
    QTRY_VERIFY_WITH_TIMEOUT(received.contains(" Event Startup <"), kTimeout);
    QVERIFY(received.endsWith(">\n"));
}

void tst_Logging::badLevelInTheFileIsReportedAndKept_data() {
    QTest::addColumn<QString>("level");
    QTest::newRow("word") << "banana";
    // A cast of either to an integer would be undefined or would silently drop the fraction.
    QTest::newRow("beyond any integer") << "1e300";
    QTest::newRow("fraction") << "7.5";
}

void tst_Logging::badLevelInTheFileIsReportedAndKept() {
    QFETCH(QString, level);
    const QString settings = Paths::preferencesDirectory() + QStringLiteral("/defaults.ini");
    // The file is written by hand, with a comment line in it, and reset() follows, so that setup()
    // meets the bad text as a user could have left it.
    writeFile(settings, QStringLiteral("[General]\n; mine\nGlobalLogLevel=%1\n").arg(level));
    UserDefaults::standardUserDefaults().reset();

    Logging logging(logsDirectory());
    logging.setup();
    QCOMPARE(Logging::globalLogLevel(), 31); // the default level
    const QByteArray log = currentLogText(logging);
    // Exactly one report is expected: the count fails if the message is missing and also if it is
    // repeated each time the level is read.
    QCOMPARE(log.count(QStringLiteral("GlobalLogLevel = %1 is not a whole number; 15 applies").arg(level).toUtf8()), 1);
    // Synchronizing first brings out pending writes, so a fallback of 15 stored over the user's
    // text, or a lost comment line, would show in the file.
    UserDefaults::standardUserDefaults().synchronize();
    QFile file(settings);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains(QStringLiteral("; mine\nGlobalLogLevel=%1\n").arg(level).toUtf8()), text);
}

void tst_Logging::levelForTheRunIsNotStored() {
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger(7, Logging::kGlobalLogLevelKey);
    // An argument value overrides the stored one: 1 gives 17 in force. Once the arguments are
    // cleared, the stored 7 must reappear, which fails if setup() had written the 1 back.
    defaults.setArgumentValues({{Logging::kGlobalLogLevelKey, 1}});
    Logging logging(logsDirectory());
    logging.setup();
    QCOMPARE(Logging::globalLogLevel(), 17);
    defaults.setArgumentValues({});
    QCOMPARE(defaults.integerForKey(Logging::kGlobalLogLevelKey), 7);
}

// The console follows the stored number more strictly than the classes do: at 0, 1 and 3 it leaves
// events out, though the class levels 16, 17 and 19 include them. Events join at 7, giving 23.
void tst_Logging::consoleShowsWhatTheLevelAsks_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("shown");
    QTest::newRow("off") << 0 << 0;
    QTest::newRow("errors") << 1 << int(LogFlag::Error);
    QTest::newRow("warnings") << 3 << (LogFlag::Error | LogFlag::Warning);
    QTest::newRow("info and events") << 7 << (LogFlag::Error | LogFlag::Warning | LogFlag::Info | LogFlag::Event);
    QTest::newRow("verbose") << 15 << 31;
}

void tst_Logging::consoleShowsWhatTheLevelAsks() {
    QFETCH(int, level);
    QFETCH(int, shown);
    UserDefaults::standardUserDefaults().setInteger(level, Logging::kGlobalLogLevelKey);
    Logging logging(logsDirectory());
    logging.setup();
    QVERIFY(logging.console());
    QCOMPARE(logging.console()->shownFlags(), shown);
    // Changed later (the log screens), the console follows.
    Logging::setGlobalLogLevel(level == 0 ? 15 : 0);
    QCOMPARE(logging.console()->shownFlags(), level == 0 ? 31 : 0);
}

void tst_Logging::bonjourSwitchIsStoredOnChange() {
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    Logging logging(logsDirectory());
    logging.setup();
    QVERIFY(!logging.bonjourOn());

    // setup() has stored false, so this is a real change and must be written.
    logging.setBonjourOn(true);
    QVERIFY(logging.bonjourOn());
    QCOMPARE(defaults.boolForKey(Logging::kRemoteLogViewerEnabledKey), true);

    // No change, no write.
    defaults.removeObjectForKey(Logging::kRemoteLogViewerEnabledKey);
    // The key was removed so that a write would be noticed. The switch is still on in the running
    // object, and that state decides: a comparison with the now missing setting would see a change
    // and store it again.
    logging.setBonjourOn(true);
    QVERIFY(!defaults.hasStoredValue(Logging::kRemoteLogViewerEnabledKey));

    logging.setBonjourOn(false);
    QVERIFY(defaults.hasStoredValue(Logging::kRemoteLogViewerEnabledKey));
    QCOMPARE(defaults.boolForKey(Logging::kRemoteLogViewerEnabledKey), false);
}

void tst_Logging::setGlobalLogLevelSetsEveryClass() {
    Logging::setGlobalLogLevel(7);
    QCOMPARE(Logging::globalLogLevel(), 23);
    QCOMPARE(Logging::logLevelTitle(Logging::globalLogLevel()), QStringLiteral("Info"));
    QCOMPARE(UserDefaults::standardUserDefaults().integerForKey(Logging::kGlobalLogLevelKey), 7);
    for (const QString &name : Logging::classNamesWithLogLevel())
        QCOMPARE(LogLevel::find(name)->value(), 23);

    // Level 0 still leaves 16 in force, so events pass while errors are held back.
    Logging::setGlobalLogLevel(0);
    QCOMPARE(Logging::globalLogLevel(), 16);
    QVERIFY(LogLevel::named(QStringLiteral("LocationsList")).passes(LogFlag::Event));
    QVERIFY(!LogLevel::named(QStringLiteral("LocationsList")).passes(LogFlag::Error));
}

void tst_Logging::setLogLevelForOneClass() {
    Logging::setGlobalLogLevel(3);
    Logging::setLogLevel(15, QStringLiteral("ImageQueueController"));
    QCOMPARE(LogLevel::find(QStringLiteral("ImageQueueController"))->value(), 31);
    // -1 stands for classes that differ: one is at 31 while the others stay at 19. Setting that
    // class back to 3 at the end makes them agree, and 19 returns.
    QCOMPARE(Logging::globalLogLevel(), -1);
    QCOMPARE(LogLevel::find(QStringLiteral("Database"))->value(), 19);

    // An unknown name must be ignored without creating a level for it.
    Logging::setLogLevel(3, QStringLiteral("NoSuchClass"));
    QCOMPARE(LogLevel::find(QStringLiteral("NoSuchClass")), nullptr);
    Logging::setLogLevel(3, QStringLiteral("ImageQueueController"));
    QCOMPARE(Logging::globalLogLevel(), 19);
}

void tst_Logging::logLevelTitle_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("title");
    QTest::newRow("off") << 16 << "Off";
    QTest::newRow("errors") << 17 << "Err!";
    QTest::newRow("warnings") << 19 << "Warn";
    QTest::newRow("info") << 23 << "Info";
    QTest::newRow("verbose") << 31 << "Verb";
    // Values outside the five known ones fall back to "Verb": the -1 for mixed levels as well as a
    // plain 7 that lacks the 16.
    QTest::newRow("mixed levels") << -1 << "Verb";
    QTest::newRow("without event flag") << 7 << "Verb";
}

void tst_Logging::logLevelTitle() {
    QFETCH(int, level);
    QFETCH(QString, title);
    QCOMPARE(Logging::logLevelTitle(level), title);
}

void tst_Logging::logFilesContentIsCutToItsEnd() {
    // setup() is left out, so no startup line mixes with the prepared texts and they can be
    // compared exactly.
    Logging logging(logsDirectory());
    const QString older = numbered(QLatin1Char('o'), 8000);
    const QString newer = numbered(QLatin1Char('n'), 3999) + QStringLiteral("Z");
    writeFile(QDir(logsDirectory()).filePath(QStringLiteral("dederu.1.log")), older);
    writeFile(QDir(logsDirectory()).filePath(QStringLiteral("dederu.log")), newer);

    // Together the files hold 8000 + 4000 = 12000 characters. A limit of 5000 keeps the last 1000
    // of the older file and all 4000 of the newer; 20000 exceeds the total, so everything comes
    // back, oldest first.
    const QString text = logging.logFilesContent(5000);
    QCOMPARE(text.size(), 5000);
    QCOMPARE(text, (older + newer).right(5000));
    QVERIFY(text.endsWith(QLatin1Char('Z')));
    QCOMPARE(logging.logFilesContent(20000), older + newer);

    // An empty newer file adds nothing.
    writeFile(QDir(logsDirectory()).filePath(QStringLiteral("dederu.log")), {});
    QCOMPARE(logging.logFilesContent(20000), older);
}

void tst_Logging::consoleLineFormat_data() {
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("tag");
    QTest::newRow("info") << LogFlag::Info << "    ";
    QTest::newRow("error") << LogFlag::Error << "Err!";
    QTest::newRow("warning") << LogFlag::Warning << "Warn";
    QTest::newRow("verbose") << LogFlag::Verbose << "Verb";
    QTest::newRow("event") << LogFlag::Event << "Event";
}

void tst_Logging::consoleLineFormat() {
    QFETCH(int, flag);
    QFETCH(QString, tag);
    LogMessage message;
    message.flag = flag;
    // The %1 belongs to the message and must come out unchanged, so a formatter that fills in
    // placeholders after inserting the message would fail here.
    message.message = QStringLiteral("Loaded %1 webcams");
    message.line = 57;
    message.threadId = 4242;
    // Built from local time, so the expected text holds in any time zone. The 12 milliseconds
    // check the padding to three digits, "012".
    message.timestampMs = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 12)).toMSecsSinceEpoch();
    QCOMPARE(PSDDFormatter().formatLogMessage(message), QStringLiteral("2024-03-05 07:08:09:012(4242) ") +
                                                            tag + QStringLiteral(" Loaded %1 webcams <57>"));
}

void tst_Logging::sharedSetupWritesBelowCaches() {
    Logging::setupLogging();
    QCOMPARE(Logging::fileLogger()->logsDirectory(), logsDirectory());
    QCOMPARE(Logging::fileLogger()->sortedLogFilePaths(),
             QStringList(QDir(logsDirectory()).filePath(QStringLiteral("dederu.log"))));
    // The user information and the devid value must both be masked with *** in the log, while the
    // host and the rest of the address stay readable.
    Logger::shared().log(LogFlag::Error, QStringLiteral("password in http://me:pw@cam.example/?devid=7"),
                         __FILE__, __LINE__, __func__);
    // No flush comes before this call, so the text it returns must already include the line just
    // logged.
    const QString text = Logging::getLogFilesContentWithMaxSize(5000);
    QVERIFY(text.contains(QStringLiteral("  Startup\n")));
    QVERIFY(text.contains(QStringLiteral("http://***@cam.example/?devid=***")));
    QVERIFY(!text.contains(QStringLiteral("pw@")));

    Logging::setBonjourLogging(true);
    QVERIFY(Logging::isBonjourLoggingOn());
    Logging::setBonjourLogging(false);
    QVERIFY(!Logging::isBonjourLoggingOn());
}

// A core application without a GUI is enough, and it supplies the event loop for the socket test.
// The moc file is included because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_Logging)
#include "tst_Logging.moc"
