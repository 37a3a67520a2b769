/*
 * Plays launches that follow a crash, with the traces of the last run laid out beforehand, and
 * checks what the launch makes of them: whether the start-up work waits for the crash report,
 * whether the cloud is switched off, and which question, report text and mail follow. The marker
 * files and settings must be written before launch(), which acts on them. Delays run on the fixed
 * Clock and pass only through Clock::advance(), while the report's outcome needs a turn of the
 * real event loop, so a test can have either one without the other.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include "App/LaunchViewController.h"
#include "App/LocationsAppDelegate.h"
#include "App/ProgramLaunchServices.h"
#include "DataModel/CloudSync.h"
#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"
#include "ImageBrowsing/MoviePlaybackLoader.h"
#include "Services/CrashReporter.h"
#include "Services/Logger.h"
#include "UI/AlertView.h"
#include "UI/Device.h"
#include "UI/Window.h"
#include "support/RecordingLauncher.h"
#include "support/RecordingLogSink.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

namespace {

// Real milliseconds for the QTRY waits; the delays under test are seconds on the fixed Clock
// instead.
constexpr int kTimeout = 30000;
const QString kCountKey = ProgramLaunchServices::kCloudCrashCountKey;
// The marker a sync round leaves while it reads the shared folder.
void setReadingCloud(bool reading)
{
    const QString marker = Paths::documentsDirectory() + QLatin1Char('/') + QString::fromLatin1(CloudSync::kReadingMarkerFileName);
    if (reading) {
        QDir().mkpath(Paths::documentsDirectory());
        QFile file(marker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        // Removing a marker that is not there just returns false, so a test can ask for "not
        // reading" in a fresh folder.
        QFile::remove(marker);
    }
}

// Found by its tag, so that another alert on screen, such as the one for a failed mail, is not
// taken for it. Null when the question is not up.
AlertView *questionShown()
{
    for (AlertView *alert : AlertView::visibleAlertViews()) {
        if (alert->tag() == ProgramLaunchServices::kCorruptFileQuestionTag)
            return alert;
    }
    return nullptr;
}

} // namespace

class tst_CrashGuard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void guard_data();
    void guard();
    void reportLogText();
    void corruptDataMail_data();
    void corruptDataMail();

private:
    // The last run's marker below the data folder; "-" for none (no crash), empty for a kill.
    static void writeMarker(const QByteArray &content);
    // The launch step, then (optionally) the report's outcome from the event loop.
    struct Launched {
        // The order of the members matters: they are destroyed from the last to the first, so the
        // delegate goes before the window and the reporter, to which it and its services were
        // given plain pointers.
        std::unique_ptr<CrashReporter> reporter;
        std::unique_ptr<Window> window;
        std::unique_ptr<LocationsAppDelegate> delegate;
        // Not owned: the services are moved into the delegate, so this pointer is of use only
        // while the delegate lives.
        ProgramLaunchServices *services = nullptr;
    };
    static Launched launch();

    std::unique_ptr<TestPaths> m_paths;
    // Shared with the Logger; kept here so that guard() can read the messages and cleanup() can
    // remove the same sink.
    std::shared_ptr<RecordingLogSink> m_log;
};

void tst_CrashGuard::initTestCase()
{
    MoviePlaybackLoader::setModuleDirectory(TestFolders::modules());
}

void tst_CrashGuard::init()
{
    LocationsList::sharedLocationsList()->resetForTesting();
    m_paths = std::make_unique<TestPaths>();
    QVERIFY(Configuration::setup());
    Device::currentDevice().reset();
    // From here on time stands still until a test advances it, which is what lets guard() check a
    // delay to the millisecond.
    Clock::setFixedSeconds(1400000000);
    m_log = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(m_log);
}

void tst_CrashGuard::cleanup()
{
    // Some tests leave an alert open, as guard() does with the question it never answers; the next
    // row's questionShown() would find it.
    for (AlertView *alert : AlertView::visibleAlertViews())
        delete alert;
    // Flushed while the sink is still attached, then removed, so that the next test's new sink is
    // the only one from this class.
    Logger::shared().flush();
    Logger::shared().removeSink(m_log);
    Device::currentDevice().reset();
    Clock::useSystemTime();
    LocationsList::sharedLocationsList()->resetForTesting();
    m_paths.reset();
}

void tst_CrashGuard::writeMarker(const QByteArray &content)
{
    // No file at all stands for a run that ended well. Empty content goes on below and leaves an
    // empty file, which stands for a killed run.
    if (content == "-")
        return;
    // The folder has to be made here, because the test writes the marker before launch() builds
    // the reporter.
    QDir().mkpath(Paths::root() + QLatin1Char('/') + CrashReporter::kReportsFolder);
    QFile file(Paths::root() + QLatin1Char('/') + CrashReporter::kReportsFolder + QLatin1Char('/') + CrashReporter::kMarkerFileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

tst_CrashGuard::Launched tst_CrashGuard::launch()
{
    // Returning this by value is fine for the plain pointers handed out below: the objects sit on
    // the heap and keep their addresses when the unique_ptrs move.
    Launched launched;
    launched.reporter = std::make_unique<CrashReporter>(Paths::root());
    launched.window = std::make_unique<Window>();
    launched.delegate = std::make_unique<LocationsAppDelegate>();
    launched.delegate->setWindow(launched.window.get());
    auto services = std::make_unique<ProgramLaunchServices>(launched.reporter.get());
    // Taken before the move in the next line, which leaves the local unique_ptr null.
    launched.services = services.get();
    launched.delegate->setLaunchServices(std::move(services));
    launched.delegate->launchApplication();
    // The launch screen painted, as on screen, without a turn of the event loop that would bring the
    // crash report's outcome early: the second step does not take it down unpainted.
    launched.window->grab();
    // Only a warning, because QVERIFY ends in a bare return and this function has a value to
    // return.
    if (!launched.delegate->launchViewController()->isPainted())
        qWarning("The launch screen was not painted");
    return launched;
}

void tst_CrashGuard::guard_data()
{
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<bool>("readingCloud");
    // The stored count before the launch; the launch adds one to it when the crash fell into a
    // cloud read.
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("outcomeHeard"); // false: the report's outcome never comes
    // This column and the next are expectations: what the services report once launch() has
    // returned. Either one being true holds back the second step.
    QTest::addColumn<bool>("onStartup");
    QTest::addColumn<bool>("inCloud");

    QTest::newRow("no crash") << QByteArray("-") << false << 0 << true << false << false;
    // A reading marker without a crash is not held against the data: the count stays at 1 and the
    // cloud stays on.
    QTest::newRow("no crash, progress left at 1") << QByteArray("-") << true << 1 << true << false << false;
    QTest::newRow("3.4 s") << QByteArray("3.4") << false << 0 << true << true << false;
    QTest::newRow("10 s") << QByteArray("10.0") << false << 0 << true << false << false;
    QTest::newRow("killed") << QByteArray() << false << 0 << true << false << false;
    QTest::newRow("first crash reading cloud") << QByteArray("10.0") << true << 0 << true << false << true;
    QTest::newRow("second crash reading cloud") << QByteArray("10.0") << true << 1 << true << false << true;
    // Both reasons at once: 3.4 s counts as a crash on start-up, and the reading marker makes it
    // the second one in the cloud.
    QTest::newRow("second crash reading cloud at 3.4 s") << QByteArray("3.4") << true << 1 << true << true << true;
    // A run killed while reading says nothing of the data: it is not counted against it.
    QTest::newRow("killed reading cloud") << QByteArray() << true << 1 << true << false << false;
    QTest::newRow("3.4 s, no outcome: 10 s fallback") << QByteArray("3.4") << false << 0 << false << true << false;
}

void tst_CrashGuard::guard()
{
    QFETCH(QByteArray, marker);
    QFETCH(bool, readingCloud);
    QFETCH(int, count);
    QFETCH(bool, outcomeHeard);
    QFETCH(bool, onStartup);
    QFETCH(bool, inCloud);
    // True for the empty marker of a killed run as well. Such a run gets the warning and a report,
    // yet the model does not call it a crash, which is why that check also asks for content.
    const bool crashed = marker != "-";
    writeMarker(marker);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    setReadingCloud(readingCloud);
    defaults.setInteger(count, kCountKey);
    // Switched on explicitly, so that finding it off after the launch can only be the launch's
    // doing.
    defaults.setBool(true, LocationsAppDelegate::kActivateiCloudKey);

    Launched launched = launch();
    LocationsAppDelegate &delegate = *launched.delegate;
    ProgramLaunchServices &services = *launched.services;
    LocationsList *model = LocationsList::sharedLocationsList();

    // launch() does not turn the event loop, so these answers, the raised count and the
    // switched-off cloud must all be there by the end of the launch step.
    QCOMPARE(services.didCrashInLastSessionOnStartup(), onStartup);
    QCOMPARE(services.didCrashInLastSessionInICloud(), inCloud);
    QCOMPARE(model->didCrashInLastSession(), crashed && !marker.isEmpty());
    Logger::shared().flush();
    QCOMPARE(m_log->messagesWithFlag(LogFlag::Warning).contains(QStringLiteral("Crash detected in last session!")), crashed);
    // For example, a first crash while reading goes from 0 to 1, and a second from 1 to 2. The
    // killed run stays at 1.
    QCOMPARE(defaults.integerForKey(kCountKey), qint64(inCloud ? count + 1 : count));
    // A count above 0 before this launch means this is at least the second crash in a cloud read,
    // and only then is the cloud switched off.
    const bool switchedOff = inCloud && count > 0;
    QCOMPARE(model->isiCloudActivated(), !switchedOff);
    QCOMPARE(defaults.boolForKey(LocationsAppDelegate::kActivateiCloudKey), !switchedOff);

    const bool held = onStartup || inCloud;
    Clock::advance(0.1);
    // Without a reason to wait, the second step comes 0.1 s after the launch. Otherwise that time
    // passes without it.
    QCOMPARE(delegate.isStartupMaintenanceDoneExecuted(), !held);
    if (held) {
        if (outcomeHeard) {
            // The outcome comes from the event loop after the launch step; 0.1 s later the second step.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(launched.reporter->reportFilePath()), kTimeout);
            // The Clock stands still during the wait above and this turn, so the 0.1 s that
            // follows is counted from the outcome: 0.099 s is too early, 0.001 s more is enough.
            QCoreApplication::processEvents();
            QVERIFY(!delegate.isStartupMaintenanceDoneExecuted());
            Clock::advance(0.099);
            QVERIFY(!delegate.isStartupMaintenanceDoneExecuted());
            Clock::advance(0.001);
            QVERIFY(delegate.isStartupMaintenanceDoneExecuted());
        } else {
            // Nothing in this branch turns the event loop, so the outcome stays unheard. With the
            // 0.1 s above this makes 9.99 s, just short of the 10 s fallback; the next advance
            // brings it to 10.1 s.
            Clock::advance(9.89);
            QVERIFY(!delegate.isStartupMaintenanceDoneExecuted());
            Clock::advance(0.11);
            QVERIFY(delegate.isStartupMaintenanceDoneExecuted());
        }
    }
    // The report is kept whenever the last run crashed, held or not.
    QCoreApplication::processEvents();
    QCOMPARE(QFileInfo::exists(launched.reporter->reportFilePath()), crashed);

    // The question 1.0 s after the second step, for the second crash while reading cloud data.
    Clock::advance(0.999);
    QVERIFY(!questionShown());
    Clock::advance(0.001);
    // Compared rather than just verified, so that the rows without a second cloud crash also prove
    // that no question appears.
    QCOMPARE(questionShown() != nullptr, switchedOff);
    if (switchedOff) {
        // Asking the question starts the count afresh: a later crash while reading is a first one
        // again and leaves the cloud on.
        QCOMPARE(defaults.integerForKey(kCountKey), qint64(0));
        QVERIFY(!CloudSync::isReading());
    }
    // A late outcome or fallback changes nothing.
    QCoreApplication::processEvents();
    // Longer than the 10 s fallback, so one still waiting from the launch would fire now.
    Clock::advance(11);
    QCOMPARE(questionShown() != nullptr, switchedOff);
    launched.reporter->stop();
}

void tst_CrashGuard::reportLogText()
{
    // The marker's seconds are rounded to the nearest whole one in the report: 3.4 gives 3s and
    // 3.6 gives 4s. An empty marker has no time to give and reads "unknown".
    struct Case {
        QByteArray marker;
        bool readingCloud;
        QString firstLines;
    };
    const QList<Case> cases{
        {"3.4", false, QStringLiteral("Crash after: 3s\niCloud Crash: 0\nLanguage: en\n")},
        {"3.6", true, QStringLiteral("Crash after: 4s\niCloud Crash: 1\nLanguage: en\n")},
        {"", false, QStringLiteral("Crash after: unknown\niCloud Crash: 0\nLanguage: en\n")},
    };
    for (const Case &c : cases) {
        // The cases share one test function, so init() runs only once for them. Each needs its own
        // folder, or the report of the case before could satisfy the wait below.
        m_paths = std::make_unique<TestPaths>();
        LocationsList::sharedLocationsList()->resetForTesting();
        QVERIFY(Configuration::setup());
        writeMarker(c.marker);
        setReadingCloud(c.readingCloud);
        Launched launched = launch();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(launched.reporter->reportFilePath()), kTimeout);
        QFile report(launched.reporter->reportFilePath());
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(report.readAll());
        QVERIFY2(text.startsWith(c.firstLines), qPrintable(text));
        // The end of the log follows, as far as there is one.
        QVERIFY2(text.mid(c.firstLines.size()).isEmpty() || text.mid(c.firstLines.size()).startsWith(QStringLiteral("Log:\n")),
                 qPrintable(text));
        launched.reporter->stop();
        QCoreApplication::processEvents();
        // Runs out the 10 s fallback and the shorter delays while this launch still exists, so
        // that none of them fires during the next case.
        Clock::advance(11);
    }
}

void tst_CrashGuard::corruptDataMail_data()
{
    QTest::addColumn<bool>("withData");
    QTest::addColumn<QString>("answer"); // "yes" or "no"
    QTest::addColumn<QString>("mailProgram"); // "ok", "fails", "none"
    QTest::newRow("yes, with data") << true << "yes" << "ok";
    QTest::newRow("yes, without data") << false << "yes" << "ok";
    QTest::newRow("no") << true << "no" << "ok";
    QTest::newRow("yes, no mail program") << true << "yes" << "none";
    QTest::newRow("yes, mail program fails") << true << "yes" << "fails";
}

void tst_CrashGuard::corruptDataMail()
{
    QFETCH(bool, withData);
    QFETCH(QString, answer);
    QFETCH(QString, mailProgram);
    // The set names the programs the launcher can find; an empty one plays a system without a mail
    // program. It is declared before the launch so that it also outlives it.
    RecordingLauncher launcher(mailProgram == QLatin1String("none") ? QSet<QString>{} : QSet<QString>{QStringLiteral("xdg-email")});
    launcher.setExitCode(mailProgram == QLatin1String("fails") ? 1 : 0);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("developer@example.com"), ProgramLaunchServices::kDeveloperMailAddressKey);
    const QByteArray data("<plist>bytes that crashed</plist>");
    if (withData) {
        QDir().mkpath(Paths::documentsDirectory());
        QFile file(ProgramLaunchServices::corruptFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // The same state as the row "second crash reading cloud" in guard(): 10 s is no start-up
    // crash, and the count of 1 becomes 2, which brings the question.
    writeMarker("10");
    setReadingCloud(true);
    defaults.setInteger(1, kCountKey);
    Launched launched = launch();
    QCoreApplication::processEvents();
    // Covers both delays after the outcome, 0.1 s to the second step and 1.0 s more to the
    // question, with 0.1 s to spare.
    Clock::advance(1.2);
    AlertView *question = questionShown();
    QVERIFY(question);
    const int index = answer == QLatin1String("no") ? question->cancelButtonIndex() : question->firstOtherButtonIndex();
    question->clickButtonAtIndex(index);

    // Whatever the answer, the saved data goes.
    QVERIFY(!QFileInfo::exists(ProgramLaunchServices::corruptFilePath()));
    // A mail program that fails counts as started: its exit code of 1 is known only after the
    // start has been recorded.
    const bool mailed = answer == QLatin1String("yes") && mailProgram != QLatin1String("none");
    QCOMPARE(launcher.starts().size(), mailed ? 1 : 0);
    if (mailed) {
        const QStringList arguments = launcher.starts().constFirst().arguments;
        // The places of the arguments matter: the subject is at 2, the text at 4 and the address
        // comes last. value() gives an empty string for a missing place, so a short list fails the
        // comparison instead of crashing the test.
        QCOMPARE(arguments.value(2), QStringLiteral("Cloud Crash File Content"));
        QCOMPARE(arguments.last(), QStringLiteral("developer@example.com"));
        const qsizetype attach = arguments.indexOf(QStringLiteral("--attach"));
        QCOMPARE(attach >= 0, withData);
        if (withData) {
            QCOMPARE(arguments.value(4), QStringLiteral("Find attached the file that caused Cloud to crash the app."));
            // The saved file is already gone at this point, so the attachment has to be a separate
            // copy with the same bytes, still there for the mail program to read.
            QFile attached(arguments.value(attach + 1));
            QCOMPARE(QFileInfo(attached).fileName(), QStringLiteral("corrupt_icloud.plist"));
            QVERIFY(attached.open(QIODevice::ReadOnly));
            QCOMPARE(attached.readAll(), data);
        } else {
            QCOMPARE(arguments.value(4),
                     QStringLiteral("No data file available, since writing the temp file caused the app to crash also."));
        }
    }
    // A failing mail program, with no mail link to fall back on, tells the person.
    const auto failureAlert = [] {
        for (AlertView *alert : AlertView::visibleAlertViews()) {
            if (alert->tag() != ProgramLaunchServices::kCorruptFileQuestionTag)
                return true;
        }
        return false;
    };
    // The failure is heard some time after the start, hence the wait. In the other rows, including
    // the one where no mail program exists, one turn of the loop must bring no alert.
    if (mailProgram == QLatin1String("fails"))
        QTRY_VERIFY_WITH_TIMEOUT(failureAlert(), kTimeout);
    else {
        QCoreApplication::processEvents();
        QVERIFY(!failureAlert());
    }
    launched.reporter->stop();
}

// The class with Q_OBJECT is defined in a .cpp, so the moc output for it has to be included after
// it.
QTEST_MAIN(tst_CrashGuard)
#include "tst_CrashGuard.moc"
