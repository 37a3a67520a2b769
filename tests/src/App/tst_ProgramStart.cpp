#include <cstdio>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include "DataModel/WebcamTravelAnswer.h"
#include "Net/HttpClient.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "support/TestFolders.h"
#include "support/TestShard.h"

// Generous: a start and a quit of the program under the sanitizers on a loaded two-core machine.
constexpr int kTimeout = 120000;

// Runs the built program itself, headless, in a data folder of its own.
class TestProgramStart : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QString outcome; // how the program ended, for failure messages
        QString out;
        QString err;
        QString report() const { return outcome + QLatin1Char('\n') + err; }
    };

    static QProcessEnvironment environment(const QString &home, const QString &dataFolder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("DEDERU_HOME"), dataFolder);
        // The launcher says when it painted the launch screen, before the program is loaded.
        environment.insert(QStringLiteral("DEDERU_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        return environment;
    }

    Run run(const QStringList &arguments, const QProcessEnvironment &environment)
    {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(TestFolders::program(), arguments);
        Run result;
        const QString command = QStringLiteral("dederu ") + arguments.join(QLatin1Char(' '));
        if (!program.waitForStarted(kTimeout)) {
            result.outcome = command + QStringLiteral(": did not start: ") + program.errorString();
        } else if (!program.waitForFinished(kTimeout)) {
            result.outcome = command + QStringLiteral(": still running after %1 ms, killed").arg(kTimeout);
            program.kill();
            program.waitForFinished(kTimeout);
        } else if (program.exitStatus() == QProcess::CrashExit) {
            // Qt keeps the signal's number as the exit code of a crash.
            result.outcome = command + QStringLiteral(": crashed (exit status CrashExit, signal %1)").arg(program.exitCode());
        } else {
            result.exitCode = program.exitCode();
            result.outcome = command + QStringLiteral(": exit status NormalExit, exit code %1").arg(result.exitCode);
        }
        result.out = QString::fromLocal8Bit(program.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(program.readAllStandardError());
        // A failure message is cut short; a sanitizer report needs its whole stack.
        if (result.exitCode != 0)
            std::fputs(qPrintable(result.report()), stderr);
        return result;
    }

    // The console's log line: "yyyy-MM-dd HH:mm:ss:SSS(thread) ...".
    static const QRegularExpression &logLine()
    {
        static const QRegularExpression line(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\\("),
                                             QRegularExpression::MultilineOption);
        return line;
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        // Each function starts the program; the test's parts share them.
        if (!TestShard::takesNext())
            QSKIP("another part of this test runs it");
    }

    void startsAndQuits_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("phone") << QStringList{"--idiom", "phone"};
        QTest::newRow("tablet") << QStringList{"--idiom", "tablet"};
        QTest::newRow("with an option of Qt's own") << QStringList{"-platform", "offscreen", "--idiom=tablet"};
    }

    void startsAndQuits()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir home;
        const Run result = run(arguments + QStringList{"--quit-after", "800"},
                               environment(home.path(), home.path() + QStringLiteral("/dederu")));
        QVERIFY2(result.exitCode == 0, qPrintable(result.report()));
    }

    void badCommandLinesAreRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown idiom") << QStringList{"--idiom", "banana"} << "--idiom banana: must be phone or tablet";
        QTest::newRow("quit-after not a number") << QStringList{"--quit-after", "abc"} << "--quit-after abc: must be";
        QTest::newRow("negative quit-after") << QStringList{"--quit-after", "-5"} << "--quit-after -5: must be";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "Unknown option 'bogus'";
        QTest::newRow("unknown setting lists the known ones")
            << QStringList{"--set", "LogLevel=3"}
            << "DirectoryArchiveBaseURL, DirectoryDeveloperID, DirectoryImageBaseURL";
        QTest::newRow("level not a number") << QStringList{"--set", "GlobalLogLevel=banana"}
                                            << "GlobalLogLevel: the value must be a whole number";
        QTest::newRow("level with a fraction") << QStringList{"--set", "GlobalLogLevel=7.5"}
                                               << "GlobalLogLevel: the value must be a whole number";
        QTest::newRow("level beyond any integer") << QStringList{"--set", "GlobalLogLevel=1e300"}
                                                  << "GlobalLogLevel: the value must be a whole number";
        QTest::newRow("level out of range") << QStringList{"--set", "GlobalLogLevel=99"}
                                            << "GlobalLogLevel: the value must be a level from 0 to 15";
        QTest::newRow("flag not a flag") << QStringList{"--set", "StoreBuild=perhaps"}
                                         << "StoreBuild: the value must be true or false";
        QTest::newRow("port out of range") << QStringList{"--set", "RemoteLogViewerPort=70000"}
                                           << "RemoteLogViewerPort: the value must be a port";
        QTest::newRow("unknown screen form") << QStringList{"--set", "DeviceIdiom=watch"}
                                             << "DeviceIdiom: the value must be phone or tablet";
    }

    void badCommandLinesAreRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir home;
        // A bounded run stays bounded should the refusal ever fail; a later --quit-after wins.
        const Run result = run(QStringList{"--quit-after", "100"} + arguments,
                               environment(home.path(), home.path() + QStringLiteral("/dederu")));
        QVERIFY2(result.exitCode == 2, qPrintable(result.report()));
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        // Refused before any window showed.
        QVERIFY2(!result.out.contains(QLatin1String("First frame painted")), qPrintable(result.out));
    }

    // What was typed after --set may be a password put in the wrong place: a refused one is never
    // printed back, and no address setting takes a login.
    void refusedSettingsAreNeverEchoed_data()
    {
        QTest::addColumn<QString>("assignment");
        QTest::addColumn<QString>("message");
        QTest::newRow("a token without the sign") << "hunter2s3cr3t" << "not of the form Key=Value";
        QTest::newRow("an unknown key") << "hunter2s3cr3t=1" << "names an unknown setting";
        QTest::newRow("directory service with a login")
            << "DirectoryServiceBaseURL=http://u:hunter2s3cr3t@127.0.0.1:9/" << "DirectoryServiceBaseURL: the value must be without a login";
    }

    void refusedSettingsAreNeverEchoed()
    {
        QFETCH(QString, assignment);
        QFETCH(QString, message);
        QTemporaryDir home;
        const Run result = run({"--quit-after", "100", "--set", assignment},
                               environment(home.path(), home.path() + QStringLiteral("/dederu")));
        QVERIFY2(result.exitCode == 2, qPrintable(result.report()));
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        QVERIFY2(!result.err.contains(QLatin1String("hunter2s3cr3t")) && !result.out.contains(QLatin1String("hunter2s3cr3t")),
                 qPrintable(result.report()));
    }

    void everyDocumentedSettingCanBeSetForOneRun()
    {
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/dederu");
        const Run result = run({"--quit-after", "300", "--set", "GlobalLogLevel=0", "--set", "RemoteLogViewerEnabled=false",
                                "--set", "RemoteLogViewerHost=127.0.0.1", "--set", "RemoteLogViewerPort=9",
                                "--set", "DeviceIdiom=tablet", "--set", "StoreBuild=false",
                                "--set", "DirectoryServiceBaseURL=http://127.0.0.1:9"},
                               environment(home.path(), folder));
        QVERIFY2(result.exitCode == 0, qPrintable(result.report()));
        // Level 0: no log line on the console; and the run's values stay out of the settings file.
        QVERIFY2(!logLine().match(result.err).hasMatch(), qPrintable(result.err));
        const QByteArray settings = readFile(folder + QStringLiteral("/Preferences/defaults.ini"));
        QVERIFY2(settings.contains("GlobalLogLevel=15\n") && !settings.contains("127.0.0.1"), settings);
    }

    // Without a Secret Service the start's search for former cameras' logins fails: one line says
    // so, and the start goes on.
    void aStartWithoutSecretServiceSaysSoOnce()
    {
        QTemporaryDir home;
        QProcessEnvironment unreachable = environment(home.path(), home.path() + QStringLiteral("/dederu"));
        unreachable.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-bus"));
        const Run result = run({"--quit-after", "3000"}, unreachable);
        QVERIFY2(result.exitCode == 0, qPrintable(result.report()));
        QCOMPARE(result.err.count(QStringLiteral("The keyring could not be searched; no login item removed")), 1);
    }

    void consoleFollowsTheLogLevel()
    {
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/dederu");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/Preferences")));
        QFile settings(folder + QStringLiteral("/Preferences/defaults.ini"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nGlobalLogLevel = 7\n");
        settings.close();
        const Run result = run({"--quit-after", "300"}, environment(home.path(), folder));
        QVERIFY2(result.exitCode == 0, qPrintable(result.report()));
        QVERIFY2(result.err.contains(" Event Startup\n"), qPrintable(result.err));
        // Source lines only at the verbose level.
        static const QRegularExpression sourceLine(QStringLiteral("<\\d+>$"), QRegularExpression::MultilineOption);
        QVERIFY2(!sourceLine.match(result.err).hasMatch(), qPrintable(result.err));
    }

    void helpAndVersion()
    {
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/dederu");
        QProcessEnvironment headless = environment(home.path(), folder);
        headless.remove(QStringLiteral("QT_QPA_PLATFORM"));
        headless.remove(QStringLiteral("DISPLAY"));
        headless.remove(QStringLiteral("WAYLAND_DISPLAY"));
        const Run help = run({"--help"}, headless);
        QVERIFY2(help.exitCode == 0, qPrintable(help.report()));
        for (const QString &expected : {QStringLiteral("--idiom <phone|tablet>"), QStringLiteral("--quit-after <ms>"),
                                        QStringLiteral("--set <Key=Value>"), QStringLiteral("--version"),
                                        folder + QStringLiteral("/Preferences/defaults.ini"),
                                        folder + QStringLiteral("/Caches/Logs/dederu.log"),
                                        QStringLiteral("GlobalLogLevel")})
            QVERIFY2(help.out.contains(expected), qPrintable(expected + QStringLiteral(" missing from:\n") + help.out));
        QVERIFY2(!QFileInfo::exists(folder), "--help made the data folder");
        const Run version = run({"--version"}, headless);
        QVERIFY2(version.exitCode == 0, qPrintable(version.report()));
        QCOMPARE(version.out, QStringLiteral("Dederu+ %1\n").arg(QStringLiteral(DEDERU_VERSION)));

        const Run noDisplay = run({"--quit-after", "100"}, headless);
        QVERIFY2(noDisplay.exitCode == 1, qPrintable(noDisplay.report()));
        QVERIFY2(noDisplay.err.contains("no display") && noDisplay.err.contains("QT_QPA_PLATFORM=offscreen"),
                 qPrintable(noDisplay.err));
    }

    void terminationSignalSavesStateAndLog()
    {
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/dederu");
        const QString log = folder + QStringLiteral("/Caches/Logs/dederu.log");
        QProcess program;
        program.setProcessEnvironment(environment(home.path(), folder));
        program.start(TestFolders::program(), {QStringLiteral("--set"), QStringLiteral("GlobalLogLevel=0")});
        QVERIFY2(program.waitForStarted(kTimeout), qPrintable(program.errorString()));
        // The start-up line reaches the file without an error line or a quit to flush it.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("Startup"), kTimeout);
        QVERIFY(!readFile(folder + QStringLiteral("/Preferences/defaults.ini")).contains("LastMainTabIndex"));

        program.terminate(); // SIGTERM
        QVERIFY(program.waitForFinished(kTimeout));
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                 qPrintable(QStringLiteral("exit status %1, exit code %2\n")
                                .arg(program.exitStatus() == QProcess::NormalExit ? "NormalExit" : "CrashExit")
                                .arg(program.exitCode()) +
                            QString::fromLocal8Bit(program.readAllStandardError())));
        QVERIFY(readFile(folder + QStringLiteral("/Preferences/defaults.ini")).contains("LastMainTabIndex="));
        QVERIFY2(readFile(log).contains("Quitting on signal 15"), readFile(log));
    }

    // A start loads nothing for the movie player and starts no thread for the remote log viewer while
    // that is off: both cost every start and serve few runs.
    // A plain start shows the launch screen before the program is loaded, in the idiom the program
    // then starts in, and the program's window takes its place; a start with more on its command
    // line is the program's from the first.
    void launcherPaintsPlainStarts_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("painted"); // "phone", "tablet" or "" for no launcher's frame
        QTest::newRow("no argument") << QStringList{} << QByteArray() << "phone";
        QTest::newRow("tablet by argument") << QStringList{"--idiom", "tablet"} << QByteArray() << "tablet";
        QTest::newRow("tablet by the setting") << QStringList{} << QByteArray("DeviceIdiom = tablet\n") << "tablet";
        QTest::newRow("the argument over the setting") << QStringList{"--idiom", "phone"}
                                                       << QByteArray("DeviceIdiom = tablet\n") << "phone";
        QTest::newRow("a setting for the run") << QStringList{"--set", "DeviceIdiom=tablet"} << QByteArray() << "";
    }

    void launcherPaintsPlainStarts()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, settings);
        QFETCH(QString, painted);
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/dederu");
        if (!settings.isEmpty()) {
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/Preferences")));
            QFile file(folder + QStringLiteral("/Preferences/defaults.ini"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }
        const QString log = folder + QStringLiteral("/Caches/Logs/dederu.log");
        QProcess program;
        program.setProcessEnvironment(environment(home.path(), folder));
        program.start(TestFolders::program(), arguments + QStringList{"--quit-after", QString::number(2 * kTimeout)});
        QVERIFY2(program.waitForStarted(kTimeout), qPrintable(program.errorString()));
        const QByteArray takenOver = "Launch screen taken over from the launcher";
        QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("Launch screen painted") && readFile(log).contains("Start-up maintenance")
                                     && (painted.isEmpty() || readFile(log).contains(takenOver)),
                                 kTimeout);
        program.terminate();
        QVERIFY(program.waitForFinished(kTimeout));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        static const QRegularExpression frame(QStringLiteral("^First frame painted \\((\\d+)x(\\d+)\\)$"),
                                              QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = frame.match(out);
        QCOMPARE(match.hasMatch(), !painted.isEmpty());
        QCOMPARE(readFile(log).contains(takenOver), !painted.isEmpty());
        if (painted.isEmpty())
            return;
        const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
        if (painted == QLatin1String("phone"))
            QCOMPARE(size, QSize(320, 480));
        else
            QVERIFY2(size.width() > 320 && size.width() * 4 == size.height() * 3, qPrintable(out));
        QCOMPARE(out.count(QLatin1String("First frame painted")), 1);
    }

    // The launcher loads the program from where it was built or installed beside it, and says so
    // when it is not there, rather than look anywhere else.
    void launcherWithoutTheProgramSaysSo()
    {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("bin"))));
        const QString launcher = home.filePath(QStringLiteral("bin/dederu"));
        QVERIFY(QFile::copy(TestFolders::program(), launcher));
        const QString besideIt = QDir(QFileInfo(TestFolders::program()).path()).relativeFilePath(TestFolders::modules());
        const QString expected = QDir::cleanPath(home.filePath(QStringLiteral("bin/") + besideIt + QStringLiteral("/libdederu_program.so")));
        QProcess program;
        program.setProcessEnvironment(environment(home.path(), home.path() + QStringLiteral("/dederu")));
        // A module in the working folder's reach is not the launcher's.
        program.setWorkingDirectory(QFileInfo(TestFolders::program()).path());
        program.start(launcher, {QStringLiteral("--version")});
        QVERIFY(program.waitForFinished(kTimeout));
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(err.startsWith(QStringLiteral("dederu: cannot load the program from ") + expected + QStringLiteral(": ")),
                 qPrintable(err));
    }

    void startLoadsNeitherMoviesNorRemoteLogging()
    {
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/dederu");
        const QString log = folder + QStringLiteral("/Caches/Logs/dederu.log");
        QProcess program;
        program.setProcessEnvironment(environment(home.path(), folder));
        program.start(TestFolders::program(), {QStringLiteral("--quit-after"), QString::number(2 * kTimeout)});
        QVERIFY2(program.waitForStarted(kTimeout), qPrintable(program.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("Start-up maintenance"), kTimeout);
        const QString proc = QStringLiteral("/proc/%1").arg(program.processId());
        const QByteArray maps = readFile(proc + QStringLiteral("/maps"));
        QStringList threads;
        for (const QString &task : QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            threads.append(QString::fromLocal8Bit(readFile(proc + QStringLiteral("/task/") + task + QStringLiteral("/comm"))).trimmed());
        program.terminate();
        QVERIFY(program.waitForFinished(kTimeout));
        QVERIFY(!maps.isEmpty());
        // Nor what the rarely used parts need, which each loads on its first use: a legacy import,
        // XML property lists, the social login, the secret store, the position.
        for (const char *library : {"libQt6Multimedia", "dederu_movieplayback", "libsqlite3", "libplist",
                                    "libQt6NetworkAuth", "dederu_sociallogin", "libqt6keychain", "dederu_keychain",
                                    "libQt6Positioning", "dederu_positioning"})
            QVERIFY2(!maps.contains(library), library);
        QVERIFY2(!threads.contains(QStringLiteral("RemoteLogViewer")), qPrintable(threads.join(' ')));
    }

    // With no settings at all the program serves its own directory and says where; a list request
    // against it returns records; nothing of it reaches the settings file.
    void firstStartServesTheOfflineDirectory()
    {
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/dederu");
        QProcess program;
        program.setProcessEnvironment(environment(home.path(), folder));
        program.start(TestFolders::program(), {QStringLiteral("--quit-after"), QString::number(2 * kTimeout)});
        QVERIFY2(program.waitForStarted(kTimeout), qPrintable(program.errorString()));
        static const QRegularExpression inUse(QStringLiteral("offline directory is in use at (http://127\\.0\\.0\\.1:\\d+) "));
        QString err;
        QRegularExpressionMatch match;
        QVERIFY(QTest::qWaitFor([&] {
            err += QString::fromLocal8Bit(program.readAllStandardError());
            match = inUse.match(err);
            return match.hasMatch() || program.state() == QProcess::NotRunning;
        }, kTimeout));
        QVERIFY2(match.hasMatch(), qPrintable(err));

        QUrl list(match.captured(1) + QStringLiteral("/rest"));
        list.setQuery(QUrlQuery({{"method", "wct.webcams.list_new"}, {"format", "json"},
                                 {"devid", OfflineDirectoryServer::kDeveloperID}, {"per_page", "25"}, {"page", "1"}}));
        const HttpResponse response = HttpClient::getSync(HttpRequest(list));
        program.terminate();
        QVERIFY(program.waitForFinished(kTimeout));
        QCOMPARE(response.statusCode, 200);
        const std::optional<WebcamTravelAnswer::Page> page = WebcamTravelAnswer::parse(response.body);
        QVERIFY2(page, response.body.constData());
        QCOMPARE(page->entries, 25);
        QVERIFY(page->count >= 100);
        QVERIFY(!page->webcams.empty() && page->webcams.front().webcamId());
        const QByteArray settings = readFile(folder + QStringLiteral("/Preferences/defaults.ini"));
        QVERIFY2(!settings.contains("127.0.0.1") && !settings.contains("Directory"), settings);
    }

    void configuredDirectoryIsLeftAlone_data()
    {
        QTest::addColumn<bool>("inSettingsFile");
        QTest::newRow("in the settings file") << true;
        QTest::newRow("for the run") << false;
    }

    void configuredDirectoryIsLeftAlone()
    {
        QFETCH(bool, inSettingsFile);
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/dederu");
        const QString service = QStringLiteral("http://127.0.0.1:9");
        QStringList arguments{"--quit-after", "300", "--set", "GlobalLogLevel=15"};
        if (inSettingsFile) {
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/Preferences")));
            QFile settings(folder + QStringLiteral("/Preferences/defaults.ini"));
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write("[General]\nDirectoryServiceBaseURL = " + service.toUtf8() + "\n");
        } else {
            arguments << "--set" << QStringLiteral("DirectoryServiceBaseURL=") + service;
        }
        const Run result = run(arguments, environment(home.path(), folder));
        QVERIFY2(result.exitCode == 0, qPrintable(result.report()));
        QVERIFY2(result.err.contains(" Event Startup"), qPrintable(result.err));
        // Only the recorded places stand in, for the place service that is still the placeholder.
        QVERIFY2(!result.err.contains("the offline directory is in use"), qPrintable(result.err));
        QVERIFY2(result.err.contains("the offline directory's places are in use"), qPrintable(result.err));
        const QByteArray settings = readFile(folder + QStringLiteral("/Preferences/defaults.ini"));
        QCOMPARE(settings.contains(service.toUtf8()), inSettingsFile);
    }

    // The recorded position log of the settings stands in for the desktop's service from the first
    // detection on: a program started on the nearby tab finds its position.
    void positionLogFromTheSettingsIsUsedAtStart()
    {
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/dederu");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/Preferences")));
        QFile settings(folder + QStringLiteral("/Preferences/defaults.ini"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nLastMainTabIndex = 2\n");
        settings.close();
        const QString log = TestFolders::fixtures() + QStringLiteral("/location/zurich.nmea");
        // The run lasts until the detection is logged, as a slow build starts in seconds.
        QProcess program;
        program.setProcessEnvironment(environment(home.path(), folder));
        program.start(TestFolders::program(), {QStringLiteral("--quit-after"), QString::number(2 * kTimeout),
                                               QStringLiteral("--set"), QStringLiteral("GlobalLogLevel=15"),
                                               QStringLiteral("--set"), QStringLiteral("PositionLogFile=") + log});
        QVERIFY2(program.waitForStarted(kTimeout), qPrintable(program.errorString()));
        QString err;
        QVERIFY(QTest::qWaitFor([&] {
            err += QString::fromLocal8Bit(program.readAllStandardError());
            return err.contains(QStringLiteral("Location detected")) || program.state() == QProcess::NotRunning;
        }, kTimeout));
        // Through the module, loaded for it: a start maps no Qt Positioning.
        const QByteArray maps = readFile(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        program.terminate();
        QVERIFY(program.waitForFinished(kTimeout));
        err += QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("Location detected <")), qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("Location detected: none")), qPrintable(err));
        QVERIFY(maps.contains("libdederu_positioning.so") && maps.contains("libQt6Positioning"));
    }

    void missingPositionLogIsReportedAtStart()
    {
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/dederu");
        const QString log = home.path() + QStringLiteral("/nowhere.nmea");
        const Run result = run({"--quit-after", "300", "--set", "GlobalLogLevel=0", "--set",
                                QStringLiteral("PositionLogFile=") + log},
                               environment(home.path(), folder));
        QVERIFY2(result.exitCode == 0, qPrintable(result.report()));
        QVERIFY2(result.err.contains(QStringLiteral("dederu: The position log %1 cannot be read").arg(log)),
                 qPrintable(result.err));
    }

    void unusableDataFolderIsReportedAtStart()
    {
        QTemporaryDir home;
        const QString file = home.path() + QStringLiteral("/not-a-folder");
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const Run result = run({"--quit-after", "300", "--set", "GlobalLogLevel=0"}, environment(home.path(), file));
        QVERIFY2(result.exitCode == 0, qPrintable(result.report()));
        QVERIFY2(result.err.contains(QStringLiteral("dederu: The data folder %1 is not a folder.").arg(file)),
                 qPrintable(result.err));
    }
};

QTEST_GUILESS_MAIN(TestProgramStart)
#include "tst_ProgramStart.moc"
