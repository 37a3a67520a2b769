#include <memory>

#include <plist/plist.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

#include "App/ProgramLaunchServices.h"
#include "DataModel/Configuration.h"
#include "DataModel/Logging.h"
#include "Foundation/Clock.h"
#include "Foundation/UserDefaults.h"
#include "Net/LoopbackHttpServer.h"
#include "Services/CrashReporter.h"
#include "Services/Logger.h"
#include "Services/RemoteDefaultsFetcher.h"
#include "support/RecordingLogSink.h"
#include "support/TestPaths.h"

namespace {

constexpr int kTimeout = 30000;
const QString kPath = QStringLiteral("/apps/dederu/live/gc.php");
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1400000000, Qt::UTC);

// A property list of the given values, as XML or binary.
QByteArray propertyList(const QVariantMap &values, bool binary)
{
    plist_t root = plist_new_dict();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        plist_t node = nullptr;
        switch (it.value().typeId()) {
        case QMetaType::Bool:
            node = plist_new_bool(it.value().toBool());
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
            node = plist_new_uint(uint64_t(it.value().toLongLong()));
            break;
        default:
            node = plist_new_string(it.value().toString().toUtf8().constData());
        }
        plist_dict_set_item(root, it.key().toUtf8().constData(), node);
    }
    char *bytes = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(root, &bytes, &length);
    else
        plist_to_xml(root, &bytes, &length);
    QByteArray result(bytes, qsizetype(length));
    free(bytes);
    plist_free(root);
    return result;
}

} // namespace

class tst_RemoteConfiguration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void due_data();
    void due();
    void answers_data();
    void answers();
    void intervalZeroStaysInLaterRuns();
    void personsOwnValueWins();
    void addressesThatAreNotFetched_data();
    void addressesThatAreNotFetched();
    void settingRefusesPlainHttpOffThisMachine_data();
    void settingRefusesPlainHttpOffThisMachine();
    void followsNoRedirect_data();
    void followsNoRedirect();

private:
    // Runs the check against the server and waits until its request, if any, was answered.
    void check(ProgramLaunchServices &services);

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::shared_ptr<RecordingLogSink> m_log;
};

void tst_RemoteConfiguration::initTestCase()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("4.5.6"));
}

void tst_RemoteConfiguration::init()
{
    m_paths = std::make_unique<TestPaths>();
    QVERIFY(Configuration::setup());
    Logging::setupLogging();
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_server->start());
    UserDefaults::standardUserDefaults().setObject(m_server->url(QString()).toString(QUrl::StripTrailingSlash),
                                                  ProgramLaunchServices::kRemoteConfigurationBaseURLKey);
    Clock::setFixed(kNow);
    m_log = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(m_log);
}

void tst_RemoteConfiguration::cleanup()
{
    Logger::shared().flush();
    Logger::shared().removeSink(m_log);
    Clock::useSystemTime();
    m_server.reset();
    m_paths.reset();
}

void tst_RemoteConfiguration::check(ProgramLaunchServices &services)
{
    services.initializeGroundControl(7);
    QTRY_VERIFY_WITH_TIMEOUT(!services.isFetchingGroundControl(), kTimeout);
}

void tst_RemoteConfiguration::due_data()
{
    QTest::addColumn<double>("daysSinceLastCheck"); // negative: none
    QTest::addColumn<QVariant>("storedInterval");
    QTest::addColumn<bool>("due");
    QTest::newRow("first launch") << -1.0 << QVariant() << true;
    QTest::newRow("6.9 days, interval 7") << 6.9 << QVariant() << false;
    QTest::newRow("7.0 days, interval 7") << 7.0 << QVariant() << true;
    QTest::newRow("just now, interval 0") << 0.0 << QVariant(0) << true;
    QTest::newRow("2 days, interval 3") << 2.0 << QVariant(3) << false;
    QTest::newRow("3 days, interval 3") << 3.0 << QVariant(3) << true;
    QTest::newRow("8 days ahead (clock turned back)") << -8.0 << QVariant() << true;
}

void tst_RemoteConfiguration::due()
{
    QFETCH(double, daysSinceLastCheck);
    QFETCH(QVariant, storedInterval);
    QFETCH(bool, due);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    if (daysSinceLastCheck != -1.0)
        defaults.setObject(kNow.addMSecs(qint64(-daysSinceLastCheck * 86400000.0)), ProgramLaunchServices::kGroundControlLastCheckKey);
    if (storedInterval.isValid())
        defaults.setObject(storedInterval, UserDefaults::kRemoteGroup + QStringLiteral("/GroundControlCheckInterval"));
    m_server->setRoute(kPath, LoopbackHttpServer::Route::text(propertyList({}, false)));
    ProgramLaunchServices services;
    check(services);
    QCOMPARE(m_server->requestCount(kPath), due ? 1 : 0);
    if (due) {
        const QUrlQuery query(m_server->requests().constFirst().query);
        QCOMPARE(query.queryItemValue(QStringLiteral("version")), QStringLiteral("4.5.6"));
        QCOMPARE(query.queryItemValue(QStringLiteral("bundle")), QStringLiteral("net.dederu.Dederu"));
        QCOMPARE(query.queryItemValue(QStringLiteral("lang")), QStringLiteral("en"));
        QCOMPARE(defaults.objectForKey(ProgramLaunchServices::kGroundControlLastCheckKey).toDateTime(), kNow);
    }
}

void tst_RemoteConfiguration::answers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QVariantMap>("taken");
    QTest::addColumn<bool>("success"); // none is followed

    const QVariantMap all{{QStringLiteral("GroundControlCheckInterval"), 3},
                          {QStringLiteral("FeatureCheckForUpdates"), true},
                          {QStringLiteral("reviewsAlertBanned"), true}};
    QTest::newRow("XML") << propertyList(all, false) << 200 << all << true;
    QTest::newRow("binary") << propertyList(all, true) << 200 << all << true;
    const QVariantMap hostile{{QStringLiteral("AutoSettingsResetDBFileKey"), true},
                              {QStringLiteral("access_token"), QStringLiteral("planted")},
                              {QStringLiteral("GlobalLogLevel"), 0},
                              {QStringLiteral("DirectoryServiceBaseURL"), QStringLiteral("http://attacker.example")},
                              {QStringLiteral("GroundControlCheckInterval"), QStringLiteral("5")},
                              {QStringLiteral("FeatureCheckForUpdates"), 1}};
    QTest::newRow("keys not taken, wrong types") << propertyList(hostile, false) << 200 << QVariantMap() << true;
    QTest::newRow("404") << propertyList(all, false) << 404 << QVariantMap() << false;
    QTest::newRow("malformed") << QByteArray("<plist><dict><key>reviewsAlertBanned</key>") << 200 << QVariantMap() << false;
    QTest::newRow("an array at the top") << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>")
                                         << 200 << QVariantMap() << false;
    QByteArray large = propertyList(all, false);
    large.insert(large.indexOf("<dict>"), QByteArray(RemoteDefaultsFetcher::kMaxAnswerBytes + 1 - large.size(), ' '));
    QTest::newRow("65,537 bytes") << large << 200 << QVariantMap() << false;
    QByteArray fits = propertyList(all, false);
    fits.insert(fits.indexOf("<dict>"), QByteArray(RemoteDefaultsFetcher::kMaxAnswerBytes - fits.size(), ' '));
    QTest::newRow("65,536 bytes") << fits << 200 << all << true;
}

void tst_RemoteConfiguration::answers()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QVariantMap, taken);
    QFETCH(bool, success);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const QDateTime earlier = kNow.addDays(-30);
    defaults.setObject(earlier, ProgramLaunchServices::kGroundControlLastCheckKey);
    const QVariant logLevel = defaults.objectForKey(Logging::kGlobalLogLevelKey);
    const QVariant directory = defaults.objectForKey(Configuration::kDirectoryServiceBaseURL);
    m_server->setRoute(kPath, LoopbackHttpServer::Route::text(body, status));

    ProgramLaunchServices services;
    check(services);
    QCOMPARE(m_server->requestCount(kPath), 1);
    QCOMPARE(defaults.objectForKey(ProgramLaunchServices::kGroundControlLastCheckKey).toDateTime(), success ? kNow : earlier);
    for (const QString &key : {QStringLiteral("GroundControlCheckInterval"), QStringLiteral("FeatureCheckForUpdates"),
                               QStringLiteral("reviewsAlertBanned")}) {
        QCOMPARE(defaults.objectForKey(key).isValid(), taken.contains(key));
        if (taken.contains(key))
            QCOMPARE(defaults.objectForKey(key).toLongLong(), taken.value(key).toLongLong());
    }
    QCOMPARE(services.groundControlCheckInterval(), taken.isEmpty() ? 7u : 3u);
    QCOMPARE(services.isFeatureStoreUpdateCheckEnabled(), !taken.isEmpty());
    QVERIFY(!defaults.objectForKey(QStringLiteral("AutoSettingsResetDBFileKey")).isValid());
    QVERIFY(!defaults.objectForKey(QStringLiteral("access_token")).isValid());
    QCOMPARE(defaults.objectForKey(Logging::kGlobalLogLevelKey), logLevel);
    QCOMPARE(defaults.objectForKey(Configuration::kDirectoryServiceBaseURL), directory);

    Logger::shared().flush();
    const QStringList info = m_log->messagesWithFlag(LogFlag::Info);
    const QString prefix = success ? QStringLiteral("Updated config: ") : QStringLiteral("Error getting updated config: ");
    const auto line = std::find_if(info.cbegin(), info.cend(), [&prefix](const QString &m) { return m.startsWith(prefix); });
    QVERIFY2(line != info.cend(), qPrintable(info.join('\n')));
    // Only what was taken is logged.
    QVERIFY2(!line->contains(QLatin1String("planted")) && !line->contains(QLatin1String("attacker")), qPrintable(*line));
}

void tst_RemoteConfiguration::intervalZeroStaysInLaterRuns()
{
    m_server->setRoute(kPath, LoopbackHttpServer::Route::text(propertyList({{QStringLiteral("GroundControlCheckInterval"), 0}}, true)));
    {
        ProgramLaunchServices services;
        check(services);
        QCOMPARE(services.groundControlCheckInterval(), 0u);
    }
    UserDefaults::standardUserDefaults().synchronize();
    // A later run: the stored interval replaces the 7 days, so a check a moment later is due.
    Clock::advance(1);
    ProgramLaunchServices later;
    check(later);
    QCOMPARE(m_server->requestCount(kPath), 2);
    QCOMPARE(later.groundControlCheckInterval(), 0u);
}

void tst_RemoteConfiguration::personsOwnValueWins()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(false, QStringLiteral("reviewsAlertBanned"));
    m_server->setRoute(kPath, LoopbackHttpServer::Route::text(propertyList({{QStringLiteral("reviewsAlertBanned"), true}}, false)));
    ProgramLaunchServices services;
    check(services);
    QCOMPARE(m_server->requestCount(kPath), 1);
    QCOMPARE(defaults.boolForKey(QStringLiteral("reviewsAlertBanned")), false);
    // Without the person's value the configuration's answers.
    defaults.removeObjectForKey(QStringLiteral("reviewsAlertBanned"));
    QCOMPARE(defaults.boolForKey(QStringLiteral("reviewsAlertBanned")), true);
}

void tst_RemoteConfiguration::addressesThatAreNotFetched_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("logged");
    QTest::newRow("none") << QString() << false;
    QTest::newRow("plain http elsewhere") << QStringLiteral("http://config.example.net") << true;
    QTest::newRow("plain http to localhost by name") << QStringLiteral("http://localhost:1") << true;
    QTest::newRow("another scheme") << QStringLiteral("ftp://config.example.net") << true;
    QTest::newRow("a login in the address") << QStringLiteral("https://rc:s3cr3t@config.example.net") << true;
}

void tst_RemoteConfiguration::addressesThatAreNotFetched()
{
    QFETCH(QString, address);
    QFETCH(bool, logged);
    UserDefaults::standardUserDefaults().setObject(address, ProgramLaunchServices::kRemoteConfigurationBaseURLKey);
    ProgramLaunchServices services;
    services.initializeGroundControl(7);
    QVERIFY(!services.isFetchingGroundControl());
    QVERIFY(!UserDefaults::standardUserDefaults().objectForKey(ProgramLaunchServices::kGroundControlLastCheckKey).isValid());
    Logger::shared().flush();
    const QStringList errors = m_log->messagesWithFlag(LogFlag::Error);
    QCOMPARE(!errors.isEmpty(), logged);
    QVERIFY2(!errors.join(QLatin1Char('\n')).contains(QLatin1String("s3cr3t")), qPrintable(errors.join(QLatin1Char('\n'))));
}

void tst_RemoteConfiguration::settingRefusesPlainHttpOffThisMachine_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https") << QStringLiteral("https://config.example.net") << true;
    QTest::newRow("http to 127.0.0.1") << QStringLiteral("http://127.0.0.1:8080") << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("http elsewhere") << QStringLiteral("http://config.example.net") << false;
    QTest::newRow("https with a login") << QStringLiteral("https://user:pw@config.example.net") << false;
    QTest::newRow("no address") << QStringLiteral("config.example.net") << false;
}

void tst_RemoteConfiguration::settingRefusesPlainHttpOffThisMachine()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    QString error;
    QCOMPARE(Configuration::setup({QStringLiteral("RemoteConfigurationBaseURL=") + address}, &error), accepted);
    QCOMPARE(error.isEmpty(), accepted);
}

void tst_RemoteConfiguration::followsNoRedirect_data()
{
    QTest::addColumn<QString>("host"); // where the redirect leads
    QTest::addColumn<bool>("otherServer");
    QTest::addColumn<bool>("success"); // none is followed
    // 127.0.0.1 and localhost are one machine but two host names.
    QTest::newRow("plain http to another host name") << "localhost" << true << false;
    QTest::newRow("another port") << "127.0.0.1" << true << false;
    QTest::newRow("the same server") << "127.0.0.1" << false << false;
}

void tst_RemoteConfiguration::followsNoRedirect()
{
    QFETCH(QString, host);
    QFETCH(bool, otherServer);
    QFETCH(bool, success);
    LoopbackHttpServer other;
    QVERIFY(other.start());
    const QByteArray answer = propertyList({{QStringLiteral("reviewsAlertBanned"), true}}, false);
    other.setRoute(QStringLiteral("/moved.plist"), LoopbackHttpServer::Route::text(answer));
    m_server->setRoute(QStringLiteral("/moved.plist"), LoopbackHttpServer::Route::text(answer));
    QUrl target = (otherServer ? other : *m_server).url(QStringLiteral("/moved.plist"));
    target.setHost(host);
    m_server->setRoute(kPath, LoopbackHttpServer::Route::redirect(target.toEncoded()));

    ProgramLaunchServices services;
    check(services);
    QCOMPARE(m_server->requestCount(kPath), 1);
    QCOMPARE(other.requestCount(), 0);
    QCOMPARE(m_server->requestCount(QStringLiteral("/moved.plist")), success ? 1 : 0);
    QCOMPARE(UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("reviewsAlertBanned")).isValid(), success);
    QCOMPARE(UserDefaults::standardUserDefaults().objectForKey(ProgramLaunchServices::kGroundControlLastCheckKey).isValid(),
             success);
}

QTEST_MAIN(tst_RemoteConfiguration)
#include "tst_RemoteConfiguration.moc"
