/*
 * Runs the logging screen inside a small window and operates it with simulated clicks and the Esc
 * key. Shown builds the window, stack and screen for a test and offers helpers that scroll to a
 * row, tap it, go back and read what is displayed. The run shares one data folder and one logs
 * directory, while init() restores the configuration, the global level and two known log files
 * before each test. The tests then compare the texts on screen with the state of Logging, the
 * stored defaults, a recording log sink or the arguments handed to a recorded mail program.
 */
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "App/LocationsAppDelegate.h"
#include "DataModel/Configuration.h"
#include "DataModel/Logging.h"
#include "Foundation/Bundle.h"
#include "Foundation/UserDefaults.h"
#include "Services/FileLogSink.h"
#include "Services/Logger.h"
#include "Services/MailComposer.h"
#include "Settings/FileContentViewController.h"
#include "Settings/LogLevelViewController.h"
#include "Settings/LoggingSetupViewController.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/NavigationController.h"
#include "UI/TableViewCell.h"
#include "UI/TextView.h"
#include "UI/Window.h"
#include "support/RecordingLauncher.h"
#include "support/RecordingLogSink.h"
#include "support/ScreenPicture.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// init() stores this as DeveloperMailAddress, and mail() expects it back as the last argument of
// the mail program.
const QString kDeveloper = QStringLiteral("logs@example.com");
// Must be a registered class, otherwise classRow() gives -1 and the tests stop at their row check.
const QString kClass = QStringLiteral("Database");

// True only if the file opened and took the full data; a short write counts as failure. The file
// closes on return, so a reader that follows sees the complete content.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The logging screen at the root of a stack in a phone-sized window, driven as a person would.
struct Shown {
    Shown()
    {
        window.setRootViewController(&navigation);
        window.resize(320, 480);
        window.show();
    }
    // Waits in two stages, first for the window to be exposed, then for the screen's own appeared
    // state, because rows are read and tapped right after this.
    bool appeared()
    {
        window.activateWindow();
        return QTest::qWaitForWindowExposed(&window) && QTest::qWaitFor([this] { return screen.isAppeared(); }, kTimeout);
    }
    // Looks at the controller that is on top at the moment of the call, then waits for it to
    // appear. A controller of another type, or one that does not appear in time, gives nullptr, so
    // callers verify the result before using it.
    template <class Screen> Screen *top()
    {
        auto *screen = qobject_cast<Screen *>(navigation.topViewController());
        return screen && QTest::qWaitFor([screen] { return screen->isAppeared(); }, kTimeout) ? screen : nullptr;
    }
    // Scrolled into view first: only rows in view have cells.
    static TableViewCell *cell(TableView *table, int section, int row)
    {
        table->scrollToRowAtIndexPath(IndexPath(row, section), TableView::ScrollPositionNone, false);
        // Delivers what the scroll has posted, so that the lookup below sees the table in its new
        // position.
        QCoreApplication::sendPostedEvents();
        return table->cellForRowAtIndexPath(IndexPath(row, section));
    }
    // A missing row fails the test here, but QVERIFY leaves only this helper and the caller goes
    // on to its next line.
    static void tap(TableView *table, int section, int row)
    {
        TableViewCell *target = cell(table, section, row);
        QVERIFY(target);
        // Clicks near the left edge at half the row's height: a row 44 pixels high would be hit at
        // (40, 22).
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(40, target->height() / 2));
    }
    // Back by the key that does what the back button does.
    bool back()
    {
        // The depth is read before the key press because the wait compares with it: from 2
        // controllers it waits for 1. Call it only with a screen pushed above the root.
        const qsizetype depth = navigation.viewControllers().size();
        QTest::keyClick(&window, Qt::Key_Escape);
        return QTest::qWaitFor([this, depth] { return navigation.viewControllers().size() == depth - 1 && navigation.topViewController()->isAppeared(); }, kTimeout);
    }
    // The position in registeredClasses() is also the row in section 2; an unknown name gives -1.
    int classRow(const QString &name) const { return int(screen.registeredClasses().indexOf(name)); }
    // An empty detail text has a meaning of its own on this screen (no common level), so a row
    // without a cell gives a marker text instead.
    QString detail(int section, int row)
    {
        TableViewCell *target = cell(screen.tableView(), section, row);
        return target ? target->detailTextLabel()->text() : QStringLiteral("<no cell>");
    }
    // Brings the rows into view one after another, which leaves the table scrolled to the last
    // level. The result is in ascending order, and an empty list means no row has the checkmark.
    static QList<int> checkedRows(LogLevelViewController *levels)
    {
        QList<int> rows;
        for (int row = 0; row < LogLevelViewController::kLevelCount; ++row) {
            if (cell(levels->tableView(), 0, row)->accessoryType() == TableViewCell::AccessoryCheckmark)
                rows.append(row);
        }
        return rows;
    }
    // Finds the button by its visible English text and stops at the first match; false means no
    // such button is showing.
    bool clickMail()
    {
        for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
            if (button->isVisible() && button->text() == QLatin1String("Mail")) {
                QTest::mouseClick(button, Qt::LeftButton);
                return true;
            }
        }
        return false;
    }

    // Members are built in this order, so the screen exists before navigation takes its address,
    // and they are destroyed in reverse.
    Window window;
    LoggingSetupViewController screen;
    NavigationController navigation{&screen};
};

} // namespace

// Log levels set for all classes or one, and log files read and mailed.
class tst_LoggingSetupViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
        // With zero durations a push, pop or dismissal does not spend time on animation.
        Animator::setDurationsZero(true);
        // The shared logging keeps the folder it first sees: one data folder for the whole run.
        m_paths = std::make_unique<TestPaths>();
        // Asked for only once TestPaths is in place, since this call can settle the folder for
        // good. mkpath() also succeeds if the folder exists already.
        m_logs = Logging::fileLogger()->logsDirectory();
        QVERIFY(QDir().mkpath(m_logs));
    }
    void init()
    {
        QVERIFY(Configuration::setup({QStringLiteral("DeveloperMailAddress=") + kDeveloper}));
        // Puts the classes back to 15, shown as "Verb", and so undoes the level an earlier test
        // gave to Database alone.
        Logging::setGlobalLogLevel(15);
        // Tests rewrite and delete log files, and logFilesShowTheirText() counts exactly two rows,
        // so leftovers must go first.
        for (const QString &path : QDir(m_logs).entryList(QDir::Files))
            QFile::remove(QDir(m_logs).filePath(path));
        QVERIFY(writeFile(QDir(m_logs).filePath(QStringLiteral("dederu.log")), "2026/12/15 10:00:00:000  newest line\n"));
        QVERIFY(writeFile(QDir(m_logs).filePath(QStringLiteral("dederu.1.log")), "2026/12/14 10:00:00:000  older line\n"));
    }
    // The failing mail case leaves its alert open; it would be counted by the next test that looks
    // at visible alerts.
    void cleanup()
    {
        for (AlertView *alert : AlertView::visibleAlertViews())
            delete alert;
    }
    void cleanupTestCase() { m_paths.reset(); }

    void mixedLevelsThenOneEverywhere();
    void offForOneClassKeepsItsEvents();
    void logFilesShowTheirText();
    void deletedFileShowsEmpty();
    void mail_data();
    void mail();
    void pictures();

private:
    // Lives for the whole run and not for one test, because the logs directory below lies where it
    // was first determined.
    std::unique_ptr<TestPaths> m_paths;
    QString m_logs;
};

// Classes at different levels: no global level, no checkmark; a level chosen there sets every class.
void tst_LoggingSetupViewController::mixedLevelsThenOneEverywhere()
{
    // Set before the screen is built: Database is at 1 and the others stay at 15, so there is no
    // level to show for all of them.
    Logging::setLogLevel(1, kClass);
    Shown shown;
    QVERIFY(shown.appeared());
    QCOMPARE(shown.screen.title(), QStringLiteral("Logging"));
    QCOMPARE(shown.screen.titleForHeaderInSection(shown.screen.tableView(), 0), QStringLiteral("General"));
    QCOMPARE(shown.screen.titleForHeaderInSection(shown.screen.tableView(), 1), QStringLiteral("Log Files"));
    QCOMPARE(shown.screen.titleForHeaderInSection(shown.screen.tableView(), 2), QStringLiteral("Individual Log Levels"));
    QCOMPARE(Shown::cell(shown.screen.tableView(), 0, 0)->textLabel()->text(), QStringLiteral("Log Level"));
    QCOMPARE(shown.detail(0, 0), QString());
    const int row = shown.classRow(kClass);
    QVERIFY(row >= 0);
    QCOMPARE(shown.detail(2, row), QStringLiteral("Err!"));
    QCOMPARE(shown.detail(2, shown.classRow(QStringLiteral("LocationsList"))), QStringLiteral("Verb"));

    Shown::tap(shown.screen.tableView(), 0, 0);
    LogLevelViewController *levels = shown.top<LogLevelViewController>();
    QVERIFY(levels);
    QCOMPARE(levels->title(), QStringLiteral("Log Level"));
    // An index of -1 marks the level screen that was opened for all classes.
    QCOMPARE(levels->index(), -1);
    QCOMPARE(Shown::checkedRows(levels), QList<int>{});
    // The row number is the index here, from 0 for "Off" to 4 for "Verb". The logging screen shows
    // shorter words for some levels, such as "Warn" for "Warning".
    const QStringList titles{"Off", "Error", "Warning", "Info", "Verb"};
    for (int level = 0; level < titles.size(); ++level)
        QCOMPARE(Shown::cell(levels->tableView(), 0, level)->textLabel()->text(), titles.at(level));

    Shown::tap(levels->tableView(), 0, 2);
    QCOMPARE(Shown::checkedRows(levels), QList<int>{2});
    // The tapped row must not stay selected; the checkmark alone tells the choice.
    QVERIFY(!levels->tableView()->indexPathForSelectedRow().isValid());
    // The level in use is 19 while the defaults hold 3 for the same choice, so the two numbers
    // must not be compared with each other.
    QCOMPARE(Logging::globalLogLevel(), 19);
    for (const LogLevel *level : LogLevel::all())
        QCOMPARE(level->value(), 19);
    QCOMPARE(UserDefaults::standardUserDefaults().integerForKey(Logging::kGlobalLogLevelKey), 3);

    QVERIFY(shown.back());
    // The logging screen was built before the change, so these texts show that it refreshes on
    // return.
    QCOMPARE(shown.detail(0, 0), QStringLiteral("Warn"));
    QCOMPARE(shown.detail(2, row), QStringLiteral("Warn"));
}

// "Off" for one class silences it but for its events.
void tst_LoggingSetupViewController::offForOneClassKeepsItsEvents()
{
    Shown shown;
    QVERIFY(shown.appeared());
    const int row = shown.classRow(kClass);
    QVERIFY(row >= 0);
    Shown::tap(shown.screen.tableView(), 2, row);
    LogLevelViewController *levels = shown.top<LogLevelViewController>();
    QVERIFY(levels);
    QCOMPARE(levels->title(), kClass);
    QCOMPARE(levels->className(), kClass);
    // Level 15 from init() corresponds to row 4.
    QCOMPARE(Shown::checkedRows(levels), QList<int>{4});

    Shown::tap(levels->tableView(), 0, 0);
    QCOMPARE(Shown::checkedRows(levels), QList<int>{0});
    QVERIFY(shown.back());
    QCOMPARE(shown.detail(2, row), QStringLiteral("Off"));
    QCOMPARE(shown.detail(2, shown.classRow(QStringLiteral("LocationsList"))), QStringLiteral("Verb"));
    // One class now differs from the rest, so the row for all classes has no level to show.
    QCOMPARE(shown.detail(0, 0), QString());

    // The test keeps its own share of the sink, so the recorded messages can still be read after
    // the logger has let go of it.
    auto sink = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(sink);
    // A separate LogLevel object with the same class name: it has to follow the level chosen on
    // the screen for that name.
    LogLevel database{"Database"};
    DDLogError(database, QStringLiteral("an error"));
    DDLogEvent(database, QStringLiteral("an event"));
    // Flushed while the sink is still attached, so that both messages have been handled before the
    // result is read.
    Logger::shared().flush();
    Logger::shared().removeSink(sink);
    QCOMPARE(sink->messagesWithFlag(LogFlag::Event), QStringList{QStringLiteral("an event")});
    QCOMPARE(sink->messagesWithFlag(LogFlag::Error), QStringList{});
}

// Each log file, newest first, opens with its text and a "Mail" button.
void tst_LoggingSetupViewController::logFilesShowTheirText()
{
    Shown shown;
    QVERIFY(shown.appeared());
    TableView *table = shown.screen.tableView();
    QCOMPARE(table->numberOfRowsInSection(1), 2);
    QCOMPARE(Shown::cell(table, 1, 0)->textLabel()->text(), QStringLiteral("dederu.log"));
    QCOMPARE(Shown::cell(table, 1, 1)->textLabel()->text(), QStringLiteral("dederu.1.log"));
    QCOMPARE(Shown::cell(table, 1, 1)->accessoryType(), TableViewCell::AccessoryDisclosureIndicator);
    // Opens the second row, so a screen that showed the newest file regardless of the tap would
    // fail.
    Shown::tap(table, 1, 1);
    FileContentViewController *file = shown.top<FileContentViewController>();
    QVERIFY(file);
    QCOMPARE(file->title(), QStringLiteral("dederu.1.log"));
    QCOMPARE(file->textView()->text(), QStringLiteral("2026/12/14 10:00:00:000  older line\n"));
    QVERIFY(file->mailItem());
    // Taken before going back: a QPointer turns null when its object is deleted, which may happen
    // only after later events, hence the timed check.
    QPointer<FileContentViewController> freed(file);
    QVERIFY(shown.back());
    QTRY_VERIFY_WITH_TIMEOUT(!freed, kTimeout);
}

// A file gone between listing and opening shows nothing, and its screen still works.
void tst_LoggingSetupViewController::deletedFileShowsEmpty()
{
    Shown shown;
    QVERIFY(shown.appeared());
    // Deleted after the screen has appeared, so row 0 still stands for the missing file.
    QVERIFY(QFile::remove(QDir(m_logs).filePath(QStringLiteral("dederu.log"))));
    Shown::tap(shown.screen.tableView(), 1, 0);
    FileContentViewController *file = shown.top<FileContentViewController>();
    QVERIFY(file);
    QCOMPARE(file->title(), QStringLiteral("dederu.log"));
    QCOMPARE(file->textView()->text(), QString());
}

// mailProgram chooses between a program that succeeds, one that exits with an error and none at
// all; large chooses a text beyond the limit for one argument.
void tst_LoggingSetupViewController::mail_data()
{
    QTest::addColumn<QString>("mailProgram");
    QTest::addColumn<bool>("large");
    QTest::newRow("body") << "works" << false;
    QTest::newRow("past one command line: attached") << "works" << true;
    QTest::newRow("no mail program: nothing") << "none" << false;
    QTest::newRow("failing mail program: alert") << "fails" << false;
}

// "Mail" writes to the developer: the text as the body, or attached when it is too long.
void tst_LoggingSetupViewController::mail()
{
    QFETCH(QString, mailProgram);
    QFETCH(bool, large);
    QByteArray text = "2026/12/15 10:00:00:000  first line\n";
    // The filler alone is as long as the limit, and the lines around it add 47 bytes, so the text
    // is too long whatever the limit is.
    if (large)
        text += QByteArray(MailComposer::kMaxArgumentBytes, 'x') + "\nlast line\n";
    QVERIFY(writeFile(QDir(m_logs).filePath(QStringLiteral("dederu.log")), text));
    // Without xdg-open no mail link stands in for a failing mail program.
    RecordingLauncher launcher(mailProgram == QLatin1String("none") ? QSet<QString>{}
                                                                    : QSet<QString>{QStringLiteral("xdg-email")});
    // The exit code decides between the last two outcomes: the program is started in both, but 1
    // reports a failure.
    launcher.setExitCode(mailProgram == QLatin1String("fails") ? 1 : 0);
    Shown shown;
    QVERIFY(shown.appeared());
    Shown::tap(shown.screen.tableView(), 1, 0);
    FileContentViewController *file = shown.top<FileContentViewController>();
    QVERIFY(file);
    QVERIFY(shown.clickMail());

    if (mailProgram == QLatin1String("none")) {
        // Lets pending events run, so that a start or an alert that was merely queued would be
        // noticed below.
        QCoreApplication::processEvents();
        QVERIFY(launcher.starts().isEmpty());
        QVERIFY(AlertView::visibleAlertViews().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(launcher.starts().size(), 1, kTimeout);
    const QStringList arguments = launcher.starts().first().arguments;
    // The value follows its option. If the option were missing, indexOf() gives -1 and the first
    // argument is compared instead, which does not match.
    QCOMPARE(arguments.value(arguments.indexOf(QStringLiteral("--subject")) + 1), QStringLiteral("Log File Content"));
    QCOMPARE(arguments.last(), kDeveloper);
    const QString body = arguments.value(arguments.indexOf(QStringLiteral("--body")) + 1);
    const qsizetype attach = arguments.indexOf(QStringLiteral("--attach"));
    if (large) {
        QCOMPARE(body, QStringLiteral("The log file dederu.log is attached."));
        QVERIFY(attach > 0);
        QFile attached(arguments.value(attach + 1));
        QCOMPARE(QFileInfo(attached).fileName(), QStringLiteral("dederu.log"));
        QVERIFY(attached.open(QIODevice::ReadOnly));
        // Comparing the whole content, including the line after the filler, shows that the
        // attachment is not cut short.
        QCOMPARE(attached.readAll(), text);
    } else {
        QCOMPARE(body, QString::fromUtf8(text));
        QCOMPARE(attach, -1);
    }
    // The alert depends on the program's exit, which comes after its start, so this case waits for
    // it.
    if (mailProgram == QLatin1String("fails"))
        QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlertViews().size(), 1, kTimeout);
    else
        QVERIFY(AlertView::visibleAlertViews().isEmpty());
}

// For a person to look at.
void tst_LoggingSetupViewController::pictures()
{
    const QString folder = TestFolders::output();
    Logging::setLogLevel(1, kClass);
    Shown shown;
    QVERIFY(shown.appeared());
    QVERIFY(screenpicture::save(&shown.window, folder + QStringLiteral("/logging.png")));
    // No class name is cut short on a phone.
    for (int row = 0; row < shown.screen.registeredClasses().size(); ++row) {
        TableViewCell *cell = Shown::cell(shown.screen.tableView(), 2, row);
        QVERIFY(cell);
        QLabel *label = cell->textLabel();
        // Measures the text in the label's own font against the room inside it; the class name is
        // printed if it does not fit.
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                 qPrintable(label->text()));
        // The name must also end before the level text begins, or the two would overlap.
        QVERIFY(label->geometry().right() < cell->detailTextLabel()->geometry().left());
    }
    Shown::tap(shown.screen.tableView(), 2, shown.classRow(kClass));
    QVERIFY(shown.top<LogLevelViewController>());
    QVERIFY(screenpicture::save(&shown.window, folder + QStringLiteral("/log-level.png")));
    // The log files are rows of the root screen, so the level screen has to be left first.
    QVERIFY(shown.back());
    Shown::tap(shown.screen.tableView(), 1, 0);
    QVERIFY(shown.top<FileContentViewController>());
    QVERIFY(screenpicture::save(&shown.window, folder + QStringLiteral("/log-file.png")));
}

// The moc include below belongs to this: a Q_OBJECT class declared in a .cpp file needs its
// generated code included there.
QTEST_MAIN(tst_LoggingSetupViewController)
#include "tst_LoggingSetupViewController.moc"
