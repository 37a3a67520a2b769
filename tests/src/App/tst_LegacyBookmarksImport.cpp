#include <csignal>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "CamLists/WebcamsBookmarksDataSource.h"
#include "DataModel/ApplicationDelegate.h"
#include "DataModel/CustomCollectionsElement.h"
#include "DataModel/Database.h"
#include "DataModel/Logging.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"
#include "CamLists/LandscapeNavigation.h"
#include "App/LocationsAppDelegate.h"
#include "ImageBrowsing/MoviePlaybackLoader.h"
#include "App/ProgramLaunchServices.h"
#include "Security/Keychain.h"
#include "Services/Logger.h"
#include "DataModel/LegacyDatabaseCopy.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "UI/AlertView.h"
#include "UI/Device.h"
#include "UI/Window.h"
#include "support/LegacyBookmarksFile.h"
#include "support/RecordingLogSink.h"
#include "support/SanitizerBuild.h"
#include "support/TestFolders.h"
#include "support/TestKeychain.h"
#include "support/TestPaths.h"

// The former versions' bookmarks database read at start: what Documents, the settings and the
// keychain hold afterwards, and what the next start does.
namespace {

// Generous: a loaded two-core machine meets it; under the sanitizers, a machine loaded by several
// copies of the suite took more than a minute for one start's import.
constexpr int kTimeout = SanitizerBuild::kActive ? 240000 : 60000;

using Row = LegacyBookmarksFile::Row;
using Bookmark = std::shared_ptr<WebcamElement>;

const QString kUserService = QString::fromLatin1(WebcamElement::kKeychainUserService);
const QString kPasswordService = QString::fromLatin1(WebcamElement::kKeychainPasswordService);
const QString kLoginUrl = QStringLiteral("http://127.0.0.1:9/legacy-login.jpg");
const QString kStarted = QStringLiteral("Importing old bookmarks started");

Row legacyRow(qint64 id, const QString &webcamtravelid, const QString &url)
{
    Row row;
    row.id = id;
    row.title = QStringLiteral("Legacy %1").arg(id);
    row.position = id;
    row.type = webcamtravelid.isEmpty() ? 0 : 2;
    row.webcamtravelid = webcamtravelid;
    row.geoRSSPoint = QStringLiteral("46.5 7.9");
    row.url = url;
    return row;
}

// A directory webcam, a camera of one's own with a login, a second directory webcam.
QList<Row> legacyRows()
{
    Row login = legacyRow(2, QString(), kLoginUrl);
    login.user = QStringLiteral("viewer");
    login.password = QStringLiteral("s3cret pw");
    return {legacyRow(1, QStringLiteral("1200000001"), QStringLiteral("http://127.0.0.1:9/1.jpg")), login,
            legacyRow(3, QStringLiteral("1200000002"), QStringLiteral("http://127.0.0.1:9/3.jpg"))};
}

QString documents(const char *name)
{
    return Paths::documentsDirectory() + QLatin1Char('/') + QString::fromLatin1(name);
}

QList<Bookmark> bookmarksFile()
{
    LocationsList::sharedLocationsList()->waitForSaves();
    const std::optional<QByteArray> data = ModelFiles::readFile(ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName));
    return data ? ModelFiles::unarchiveBookmarks(*data).value_or(QList<Bookmark>()) : QList<Bookmark>();
}

QStringList titles(const QList<Bookmark> &bookmarks)
{
    QStringList result;
    for (const Bookmark &element : bookmarks)
        result.append(element->title());
    result.sort();
    return result;
}

bool flag(const QString &key)
{
    UserDefaults::standardUserDefaults().reset();
    return UserDefaults::standardUserDefaults().boolForKey(key);
}

QProcessEnvironment childEnvironment(const QString &home, bool secretStore)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("DEDERU_HOME"), Paths::root());
    if (!secretStore)
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=%1/no-bus").arg(home));
    return environment;
}

} // namespace

class tst_LegacyBookmarksImport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void outcomes_data();
    void outcomes();
    void killedMidwayAndStartedAgain_data();
    void killedMidwayAndStartedAgain();
    void refusedFileIsPutAsideAndToldOnce_data();
    void refusedFileIsPutAsideAndToldOnce();
    void backupOfAHostileFileHoldsNoPassword();
    void aLoginNotKeptIsToldOnce();

private:
    // One start of the program in this process, up to its second step; answers the log lines of
    // the import. With `alerts`, waits for the import's alert and gives the texts of those shown.
    QStringList startInProcess(bool pad, bool pagerWaits, QStringList *alerts = nullptr);
    // One start of the built program that quits on its own.
    QStringList startChild(bool secretStore);
    void newRun();
    void forgetItems();

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<QTemporaryDir> m_home;
    std::shared_ptr<RecordingLogSink> m_log;
    QStringList m_accounts; // keychain items under addresses
};

void tst_LegacyBookmarksImport::initTestCase()
{
    MoviePlaybackLoader::setModuleDirectory(TestFolders::modules());
    // The refusal's alert is read in the program's English texts.
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"), TestFolders::buildTree() + QStringLiteral("/src")));
    if (!TestKeychain::answers())
        QSKIP("no secret store answers (run inside scripts/keyring-session)");
}

void tst_LegacyBookmarksImport::init()
{
    m_paths = std::make_unique<TestPaths>();
    m_home = std::make_unique<QTemporaryDir>();
    newRun();
    Device::currentDevice().reset();
    m_log = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(m_log);
    forgetItems();
}

void tst_LegacyBookmarksImport::cleanup()
{
    LegacyDatabaseCopy::setTimeLimitForTesting(0);
    Logger::shared().flush();
    Logger::shared().removeSink(m_log);
    forgetItems();
    newRun();
    Device::currentDevice().reset();
    m_paths.reset();
}

void tst_LegacyBookmarksImport::forgetItems()
{
    m_accounts.append(kLoginUrl);
    for (const QString &account : std::as_const(m_accounts)) {
        Keychain::deletePassword(kUserService, account);
        Keychain::deletePassword(kPasswordService, account);
    }
    m_accounts.clear();
    for (const Bookmark &element : bookmarksFile())
        element->removeKeychainItems();
}

void tst_LegacyBookmarksImport::newRun()
{
    LocationsList::sharedLocationsList()->resetForTesting();
    Database::resetSharedForTesting();
    UserDefaults::standardUserDefaults().reset();
}

QStringList tst_LegacyBookmarksImport::startInProcess(bool pad, bool pagerWaits, QStringList *alerts)
{
    newRun();
    Logger::shared().flush();
    m_log->clear();
    Device::currentDevice().setUserInterfaceIdiom(pad ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
    Window window;
    WebcamsBookmarksDataSource bookmarks;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::make_unique<ProgramLaunchServices>());
    delegate.setWindow(&window);
    delegate.launchApplication();
    // The launch step imports nothing, also when it resets the bookmarks.
    Logger::shared().flush();
    [&] { QVERIFY(!m_log->messagesWithFlag(LogFlag::Event).contains(kStarted)); }();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(delegate.isStartupMaintenanceDoneExecuted(), kTimeout); }();
    [&] { QTRY_COMPARE_WITH_TIMEOUT(delegate.startupCleaningOperationQueue().operationCount(), 0, kTimeout); }();
    if (pad)
        [&] { QVERIFY(!delegate.landscapePager()); }();
    Logger::shared().flush();
    QStringList lines = m_log->messagesWithFlag(LogFlag::Event) + m_log->messagesWithFlag(LogFlag::Error)
                        + m_log->messagesWithFlag(LogFlag::Warning);
    if (alerts) {
        [&] {
            QTRY_COMPARE_WITH_TIMEOUT(DelayedCall::pendingCount(&delegate, QStringLiteral("legacyImportAlert")), 0,
                                      kTimeout);
        }();
        for (AlertView *alert : AlertView::visibleAlertViews()) {
            alerts->append(alert->title() + QLatin1Char('\n') + alert->message());
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        }
    }
    if (pagerWaits) {
        // The pager exists once start-up made it: an import while it waits for its bookmarks (the
        // settings' re-import) hands them to it.
        [&] {
            LandscapeNavigation *pager = delegate.landscapePager();
            QVERIFY(pager);
            pager->initControllers(&bookmarks, 0);
            LocationsList *model = LocationsList::sharedLocationsList();
            model->removeAllLocations();
            model->deleteBookmarks();
            pager->viewWillAppear(false);
            QVERIFY(pager->isWaitingForContent());
            Database::sharedDatabase()->initializeDatabase(true);
            QVERIFY(!pager->isWaitingForContent());
            QCOMPARE(pager->pageCount(), 1);
        }();
    }
    return lines;
}

QStringList tst_LegacyBookmarksImport::startChild(bool secretStore)
{
    Logger::shared().flush();
    QProcess program;
    program.setProcessEnvironment(childEnvironment(m_home->path(), secretStore));
    program.start(TestFolders::program(), {QStringLiteral("--quit-after"), QStringLiteral("4000")});
    [&] {
        QVERIFY2(program.waitForStarted(kTimeout), qPrintable(program.errorString()));
        QVERIFY(program.waitForFinished(kTimeout));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    }();
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(kTimeout);
    }
    QFile log(Logging::logFilePath());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
}

void tst_LegacyBookmarksImport::outcomes_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("imported");      // the legacy rows are bookmarks afterwards
    QTest::addColumn<bool>("moved");         // the legacy file has its backup name
    QTest::addColumn<bool>("loginsInBackup"); // the backup keeps user names and passwords
    QTest::addColumn<bool>("remembered");    // LegacyBookmarksImportedKey
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("nextStart"); // "loads", "imports" again, "moves" the file

    const QString backedUp = QStringLiteral("Old bookmarks database backed is now backed up.");
    QTest::newRow("success") << "success" << true << true << false << false << backedUp << "loads";
    QTest::newRow("no bookmarks table") << "no table" << false << false << false << false
                                        << "Importing old bookmarks failed!" << "imports";
    QTest::newRow("random bytes") << "random bytes" << false << false << false << false
                                  << "Importing old bookmarks failed!" << "imports";
    QTest::newRow("former files beside it") << "former files" << true << true << false << false << backedUp << "loads";
    QTest::newRow("backup name taken by a folder") << "folder" << true << false << false << true
                                                   << "Could not move the old bookmarks database" << "moves";
    QTest::newRow("older backup file") << "older backup" << true << true << false << false << backedUp << "loads";
    QTest::newRow("keychain store fails") << "no secret store" << true << true << true << false
                                          << "The keychain did not take every login" << "loads";
    QTest::newRow("re-import from the backup") << "re-import" << true << true << false << false << "Read 3 bookmarks"
                                               << "loads";
    QTest::newRow("launch reset with a legacy file") << "launch reset" << true << true << false << false << backedUp
                                                     << "loads";
    QTest::newRow("phone whose pager waits") << "pager" << true << true << false << false << backedUp << "loads";
    QTest::newRow("tablet") << "tablet" << true << true << false << false << backedUp << "loads";
}

void tst_LegacyBookmarksImport::outcomes()
{
    QFETCH(QString, scenario);
    QFETCH(bool, imported);
    QFETCH(bool, moved);
    QFETCH(bool, loginsInBackup);
    QFETCH(bool, remembered);
    QFETCH(QString, logged);
    QFETCH(QString, nextStart);

    const QString legacy = Database::legacyDatabasePath();
    const QString backup = Database::backupDatabasePath();
    if (scenario == QLatin1String("no table")) {
        QVERIFY(LegacyBookmarksFile::execute(legacy, QStringLiteral("CREATE TABLE other (id INTEGER)")));
    } else if (scenario == QLatin1String("random bytes")) {
        QFile file(legacy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes(8192, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + 13) % 251);
        file.write(bytes);
    } else {
        QVERIFY(LegacyBookmarksFile::write(legacy, legacyRows()));
    }
    QStringList formerTitles;
    if (scenario == QLatin1String("former files")) {
        LocationsList *model = LocationsList::sharedLocationsList();
        Bookmark same = WebcamElement::initNewWebcamTravel(QStringLiteral("1200000001"));
        same->setTitle(QStringLiteral("Former title of 1"));
        Bookmark own = WebcamElement::initNewWebcamTravel(QStringLiteral("1200000009"));
        own->setTitle(QStringLiteral("Former 9"));
        QVERIFY(model->addLocation(same));
        QVERIFY(model->addLocation(own));
        QCOMPARE(model->createNewCustomCollectionWithTitle(QStringLiteral("Alps")), 0);
        QVERIFY(model->assignBookmark(QStringLiteral("1200000009"), 0, true));
        formerTitles = titles(model->locationsDictionary());
    } else if (scenario == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(backup));
    } else if (scenario == QLatin1String("older backup")) {
        QVERIFY(LegacyBookmarksFile::write(backup, {legacyRow(7, QStringLiteral("1200000007"), QString())}));
    } else if (scenario == QLatin1String("launch reset")) {
        UserDefaults::standardUserDefaults().setBool(true, ApplicationDelegate::kAutoSettingsResetDBFileKey);
        QVERIFY(UserDefaults::standardUserDefaults().synchronize());
    }

    QStringList lines;
    if (scenario == QLatin1String("no secret store")) {
        lines = startChild(false);
    } else {
        lines = startInProcess(scenario == QLatin1String("tablet"), scenario == QLatin1String("pager"));
    }
    if (scenario == QLatin1String("re-import")) {
        // The settings' debug action: everything emptied, then the backup read again.
        LocationsList *model = LocationsList::sharedLocationsList();
        model->removeAllLocations();
        model->removeAllCollections();
        model->deleteBookmarks();
        m_log->clear();
        Database::sharedDatabase()->initializeDatabase(true);
        Logger::shared().flush();
        lines = m_log->messagesWithFlag(LogFlag::Event);
        QVERIFY(QFileInfo(backup).isFile());
        // The backup holds no logins any more: they come back from the keychain.
        const QList<Bookmark> &bookmarks = model->locationsDictionary();
        const auto login = std::find_if(bookmarks.cbegin(), bookmarks.cend(),
                                        [](const Bookmark &element) { return element->url() == kLoginUrl; });
        QVERIFY(login != bookmarks.cend());
        QCOMPARE((*login)->user(), QStringLiteral("viewer"));
        QCOMPARE((*login)->password(), QStringLiteral("s3cret pw"));
    }
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.contains(logged); }),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.filter(kStarted).size(), 1);

    // Documents afterwards.
    const QList<Bookmark> stored = bookmarksFile();
    const QStringList legacyTitles{QStringLiteral("Legacy 1"), QStringLiteral("Legacy 2"), QStringLiteral("Legacy 3")};
    if (scenario == QLatin1String("former files")) {
        // Nothing lost, nothing twice: the former record of webcam 1 stays as it was.
        QCOMPARE(titles(stored), (QStringList{QStringLiteral("Former 9"), QStringLiteral("Former title of 1"),
                                              QStringLiteral("Legacy 2"), QStringLiteral("Legacy 3")}));
        QVERIFY(QFileInfo::exists(documents(ModelFiles::kCollectionsFileName)));
        LocationsList::sharedLocationsList()->resetForTesting();
        LocationsList::sharedLocationsList()->loadCustomCollections();
        QCOMPARE(LocationsList::sharedLocationsList()->getBookmarkCountForCustomCollection(0), 1);
    } else if (imported) {
        QCOMPARE(titles(stored), legacyTitles);
        const auto login = std::find_if(stored.cbegin(), stored.cend(),
                                        [](const Bookmark &element) { return element->url() == kLoginUrl; });
        QVERIFY(login != stored.cend());
        QVERIFY((*login)->isManualWebcam());
        if (!loginsInBackup) {
            (*login)->readLogin();
            QCOMPARE((*login)->user(), QStringLiteral("viewer"));
            QCOMPARE((*login)->password(), QStringLiteral("s3cret pw"));
            QCOMPARE(Keychain::readPassword(kUserService, kLoginUrl), std::optional<QString>(QStringLiteral("viewer")));
            QCOMPARE(Keychain::readPassword(kPasswordService, kLoginUrl), std::optional<QString>(QStringLiteral("s3cret pw")));
        }
    } else {
        QVERIFY(LocationsList::sharedLocationsList()->waitForSaves());
        QVERIFY(!QFileInfo::exists(documents(ModelFiles::kBookmarksFileName)));
    }
    QCOMPARE(QFileInfo::exists(legacy), !moved);
    if (moved || remembered) {
        const QString kept = moved ? backup : legacy;
        QCOMPARE(QFile::permissions(kept) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QList<QVariant> users = LegacyBookmarksFile::column(kept, QStringLiteral("user"));
        const QList<QVariant> passwords = LegacyBookmarksFile::column(kept, QStringLiteral("password"));
        QCOMPARE(users.size(), 3);
        QCOMPARE(users.at(1).toString(), loginsInBackup ? QStringLiteral("viewer") : QString());
        QCOMPARE(passwords.at(1).toString(), loginsInBackup ? QStringLiteral("s3cret pw") : QString());
        QFile file(kept);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().contains("s3cret pw"), loginsInBackup);
    }
    QVERIFY(!flag(ApplicationDelegate::kAutoSettingsResetDBFileKey));
    QCOMPARE(flag(Database::kLegacyBookmarksImportedKey), remembered);

    // The next start.
    if (nextStart == QLatin1String("moves"))
        QVERIFY(QDir(backup).removeRecursively());
    lines = startInProcess(false, false);
    QCOMPARE(lines.filter(kStarted).size(), nextStart == QLatin1String("imports") ? 1 : 0);
    QVERIFY(!QFileInfo::exists(legacy) || nextStart == QLatin1String("imports"));
    QCOMPARE(QFileInfo(backup).isFile(), nextStart != QLatin1String("imports"));
    QVERIFY(!flag(Database::kLegacyBookmarksImportedKey));
    if (imported)
        QCOMPARE(LocationsList::sharedLocationsList()->locationsDictionary().size(), stored.size());
    if (nextStart == QLatin1String("moves")) {
        QCOMPARE(LegacyBookmarksFile::column(backup, QStringLiteral("user")).at(1).toString(), QString());
    }
}

void tst_LegacyBookmarksImport::killedMidwayAndStartedAgain_data()
{
    QTest::addColumn<bool>("formerFile");
    QTest::addColumn<bool>("whileReading"); // else right after the bookmarks file was written
    QTest::newRow("no former file, killed while reading") << false << true;
    QTest::newRow("no former file, killed after the save") << false << false;
    QTest::newRow("former file, killed while reading") << true << true;
    QTest::newRow("former file, killed after the save") << true << false;
}

void tst_LegacyBookmarksImport::killedMidwayAndStartedAgain()
{
    QFETCH(bool, formerFile);
    QFETCH(bool, whileReading);
    // The sanitizers make the program several times slower: a fifth of the rows keeps the test
    // within its bounds there, and the kill still comes midway.
    constexpr int kRows = SanitizerBuild::kActive ? 2000 : 10000;
    constexpr int kMiddle = kRows / 2;
    QList<Row> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        // Directory webcams, every thousandth one of one's own; three in the middle carry a login,
        // and the first of them tells the test that the reading got there.
        const bool own = i % 1000 == 0 || (i >= kMiddle && i < kMiddle + 3);
        Row row = legacyRow(i + 1, own ? QString() : QString::number(1500000000 + i),
                            QStringLiteral("http://127.0.0.1:9/kill/%1.jpg").arg(i));
        if (i >= kMiddle && i < kMiddle + 3) {
            row.user = QStringLiteral("viewer %1").arg(i);
            row.password = QStringLiteral("pw %1").arg(i);
            m_accounts.append(row.url.toString());
        }
        rows.append(row);
    }
    const QString trigger = rows.at(kMiddle).url.toString();
    QVERIFY(LegacyBookmarksFile::write(Database::legacyDatabasePath(), rows));
    QStringList expected;
    for (const Row &row : std::as_const(rows))
        expected.append(row.title.toString());
    const QString bookmarksPath = ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName);
    if (formerFile) {
        LocationsList *model = LocationsList::sharedLocationsList();
        // One former bookmark is also a legacy row, the other only a former one.
        Bookmark same = WebcamElement::initNewWebcamTravel(QStringLiteral("1500000001"));
        same->setTitle(QStringLiteral("Legacy 2"));
        Bookmark own = WebcamElement::initNewWebcamTravel(QStringLiteral("1200000009"));
        own->setTitle(QStringLiteral("Former 9"));
        QVERIFY(model->addLocation(same));
        QVERIFY(model->addLocation(own));
        expected.append(QStringLiteral("Former 9"));
        newRun();
    }
    expected.sort();
    const QDateTime formerSave = ModelFiles::modificationDate(bookmarksPath);

    QProcess program;
    program.setProcessEnvironment(childEnvironment(m_home->path(), true));
    program.start(TestFolders::program(), QStringList());
    QVERIFY2(program.waitForStarted(kTimeout), qPrintable(program.errorString()));
    const auto reached = [&] {
        if (whileReading)
            return Keychain::readPassword(kUserService, trigger).has_value();
        return ModelFiles::modificationDate(bookmarksPath) != formerSave;
    };
    QTRY_VERIFY_WITH_TIMEOUT(reached() || program.state() == QProcess::NotRunning, kTimeout);
    ::kill(pid_t(program.processId()), SIGKILL);
    QVERIFY(program.waitForFinished(kTimeout));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    if (whileReading) {
        // Midway indeed: nothing saved yet, the database keeps its name.
        QCOMPARE(ModelFiles::modificationDate(bookmarksPath), formerSave);
        QVERIFY(QFileInfo::exists(Database::legacyDatabasePath()));
    }

    startChild(true);
    QVERIFY(!QFileInfo::exists(Database::legacyDatabasePath()));
    QVERIFY(QFileInfo(Database::backupDatabasePath()).isFile());
    QCOMPARE(titles(bookmarksFile()), expected);
    QVERIFY(!flag(ApplicationDelegate::kAutoSettingsResetDBFileKey));
}

void tst_LegacyBookmarksImport::refusedFileIsPutAsideAndToldOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("outcome");
    QTest::newRow("a view of endless rows") << "endless" << int(LegacyDatabaseCopy::Outcome::TooManyRows);
    QTest::newRow("a view that sorts endless rows") << "endless sorted" << int(LegacyDatabaseCopy::Outcome::TooSlow);
    QTest::newRow("one row past the bound") << "too many" << int(LegacyDatabaseCopy::Outcome::TooManyRows);
    QTest::newRow("a value a byte past the bound") << "long value" << int(LegacyDatabaseCopy::Outcome::ValueTooLong);
    QTest::newRow("a link to a database elsewhere") << "link" << int(LegacyDatabaseCopy::Outcome::Link);
}

// A camera keeps one login: an old bookmark whose two addresses brought different ones keeps the
// image's, and the window says once whose other login was not kept, never the login itself.
void tst_LegacyBookmarksImport::aLoginNotKeptIsToldOnce()
{
    Row row = legacyRow(5, QString(), QStringLiteral("http://img:imagepw@127.0.0.1:9/two-logins.jpg"));
    row.title = QStringLiteral("Two logins");
    row.liveurl = QStringLiteral("http://live:livepw@127.0.0.1:9/two-logins.mjpg");
    m_accounts.append(QStringLiteral("http://127.0.0.1:9/two-logins.jpg"));
    QVERIFY(LegacyBookmarksFile::write(Database::legacyDatabasePath(), {row}));

    QStringList alerts;
    startInProcess(false, false, &alerts);
    QCOMPARE(alerts.size(), 1);
    QVERIFY2(alerts.first().startsWith(Bundle::localizedString("LegacyLoginsNotKeptTitle"_tk) + QLatin1Char('\n')),
             qPrintable(alerts.first()));
    QVERIFY2(alerts.first().contains(QStringLiteral("Two logins")), qPrintable(alerts.first()));
    QVERIFY(!alerts.first().contains(QStringLiteral("pw")));

    alerts.clear();
    startInProcess(false, false, &alerts);
    QVERIFY2(alerts.isEmpty(), qPrintable(alerts.join(QLatin1Char('\n'))));
}

// A file that a bound or a link stops ends the import at once: the start goes on, the file is put
// aside, the person is told, and the next start neither reads it nor tells again.
void tst_LegacyBookmarksImport::refusedFileIsPutAsideAndToldOnce()
{
    QFETCH(QString, kind);
    QFETCH(int, outcome);
    const QString legacy = Database::legacyDatabasePath();
    const QString elsewhere = m_home->filePath(QStringLiteral("elsewhere.sqlite"));
    if (kind == QLatin1String("endless")) {
        QVERIFY(LegacyBookmarksFile::writeEndlessView(legacy, false));
    } else if (kind == QLatin1String("endless sorted")) {
        LegacyDatabaseCopy::setTimeLimitForTesting(1000);
        QVERIFY(LegacyBookmarksFile::writeEndlessView(legacy, true));
    } else if (kind == QLatin1String("too many")) {
        QVERIFY(LegacyBookmarksFile::writeNumberedRows(legacy, LegacyDatabaseCopy::kMaxRows + 1));
    } else if (kind == QLatin1String("long value")) {
        QVERIFY(LegacyBookmarksFile::write(legacy, legacyRows()));
        QVERIFY(LegacyBookmarksFile::execute(legacy, QStringLiteral("INSERT INTO bookmarks (id, position, url) "
                                                                    "VALUES (4, 4, zeroblob(%1))")
                                                         .arg(LegacyDatabaseCopy::kMaxValueBytes + 1)));
    } else {
        QVERIFY(LegacyBookmarksFile::write(elsewhere, legacyRows()));
        QVERIFY(QFile::setPermissions(elsewhere, QFile::permissions(elsewhere) | QFileDevice::ReadOther));
        QVERIFY(QFile::link(elsewhere, legacy));
    }
    const QByteArray outside = QFileInfo::exists(elsewhere) ? [&] {
        QFile file(elsewhere);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }() : QByteArray();
    const QFileDevice::Permissions outsidePermissions = QFile::permissions(elsewhere);

    QStringList alerts;
    const QStringList lines = startInProcess(false, false, &alerts);
    const QString reason = LegacyDatabaseCopy::reason(LegacyDatabaseCopy::Outcome(outcome));
    QVERIFY2(lines.contains(QStringLiteral("Importing old bookmarks failed!")), qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(alerts.size(), 1);
    QVERIFY2(alerts.first().startsWith(Bundle::localizedString("LegacyImportRefusedTitle"_tk) + QLatin1Char('\n')),
             qPrintable(alerts.first()));
    QVERIFY2(alerts.first().contains(QStringLiteral("were not imported: ") + reason), qPrintable(alerts.first()));
    QVERIFY2(alerts.first().contains(QStringLiteral("not_imported_roriduzoro.sqlite")), qPrintable(alerts.first()));
    // Put aside; nothing became a bookmark, no backup was made.
    QVERIFY(!QFileInfo::exists(legacy) && !QFileInfo(legacy).isSymLink());
    const QFileInfo aside(Database::notImportedPath());
    QVERIFY(aside.exists() || aside.isSymLink());
    QCOMPARE(aside.isSymLink(), kind == QLatin1String("link"));
    QVERIFY(!QFileInfo::exists(Database::backupDatabasePath()) && !QFileInfo(Database::backupDatabasePath()).isSymLink());
    QVERIFY(LocationsList::sharedLocationsList()->locationsDictionary().isEmpty());
    QVERIFY(!flag(ApplicationDelegate::kAutoSettingsResetDBFileKey));
    if (kind == QLatin1String("link")) {
        // What the link leads to is left as it was, logins, mode and all.
        QFile file(elsewhere);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), outside);
        QCOMPARE(QFile::permissions(elsewhere), outsidePermissions);
        QCOMPARE(Keychain::readPassword(kPasswordService, kLoginUrl), std::nullopt);
    }

    alerts.clear();
    const QStringList next = startInProcess(false, false, &alerts);
    QCOMPARE(next.filter(kStarted).size(), 0);
    QVERIFY(alerts.isEmpty());
}

// The backup is a new file of the rows alone: a trigger in the old file that puts the password
// back, and logins written into addresses, leave nothing of the passwords in it.
void tst_LegacyBookmarksImport::backupOfAHostileFileHoldsNoPassword()
{
    const QString legacy = Database::legacyDatabasePath();
    QList<Row> rows = legacyRows();
    Row inAddress = legacyRow(4, QString(), QStringLiteral("http://owner:Addr3ss-pw@127.0.0.1:9/4.jpg"));
    inAddress.homepage = QStringLiteral("http://site:H0me-pw@127.0.0.1:9/");
    rows.append(inAddress);
    m_accounts.append(QStringLiteral("http://127.0.0.1:9/4.jpg"));
    QVERIFY(LegacyBookmarksFile::write(legacy, rows));
    QVERIFY(LegacyBookmarksFile::execute(legacy, QStringLiteral("CREATE TRIGGER keep AFTER UPDATE ON bookmarks BEGIN "
                                                                "UPDATE bookmarks SET password = old.password WHERE "
                                                                "id = old.id; END; CREATE TABLE stash (login TEXT); "
                                                                "INSERT INTO stash SELECT password FROM bookmarks")));
    startInProcess(false, false);
    QVERIFY(!QFileInfo::exists(legacy));
    QFile backup(Database::backupDatabasePath());
    QVERIFY(backup.open(QIODevice::ReadOnly));
    const QByteArray bytes = backup.readAll();
    QVERIFY(!bytes.contains("s3cret pw") && !bytes.contains("Addr3ss-pw") && !bytes.contains("H0me-pw"));
    QVERIFY(!bytes.contains("stash") && !bytes.contains("TRIGGER"));
    QCOMPARE(backup.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    QCOMPARE(LegacyBookmarksFile::column(backup.fileName(), QStringLiteral("title")).size(), 4);
    QCOMPARE(Keychain::readPassword(kPasswordService, kLoginUrl), std::optional<QString>(QStringLiteral("s3cret pw")));
}

QTEST_MAIN(tst_LegacyBookmarksImport)
#include "tst_LegacyBookmarksImport.moc"
