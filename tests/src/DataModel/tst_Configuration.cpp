#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include "DataModel/Configuration.h"
#include "DataModel/PlaceSearch.h"
#include "DataModel/StringHelpers.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/UserDefaults.h"
#include "Services/Logger.h"
#include "support/TestPaths.h"

class tst_Configuration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void defaultFileHoldsEveryServiceSetting();
    void storedValuesAndOptionsWinInThatOrder();
    void refusesBadAssignments_data();
    void refusesBadAssignments();
    void refusalsShowNoValue_data();
    void refusalsShowNoValue();
    void programSettingsTakeTypedValues();
    void readersSeeTheConfiguredImageBase();
    void configuredSecretsNeverReachALogLine_data();
    void configuredSecretsNeverReachALogLine();
    void standInAddressesTravelUnderTheUsualPort_data();
    void standInAddressesTravelUnderTheUsualPort();

private:
    std::unique_ptr<TestPaths> m_paths;
};

void tst_Configuration::init()
{
    m_paths = std::make_unique<TestPaths>();
}

void tst_Configuration::cleanup()
{
    m_paths.reset();
    Logger::clearRegisteredSecrets();
    Configuration::setStandInDirectory(QString());
}

// An address of this run's offline directory goes to other machines under its usual port and comes
// back under this run's; nothing else is touched.
void tst_Configuration::standInAddressesTravelUnderTheUsualPort_data()
{
    QTest::addColumn<QString>("standIn");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("shared");
    const QString usual = QStringLiteral("http://127.0.0.1:47361");
    const QString other = QStringLiteral("http://127.0.0.1:50123");
    QTest::newRow("on another port") << other << other + "/webcam/1234500000.jpg" << usual + "/webcam/1234500000.jpg";
    QTest::newRow("on the usual port") << usual << usual + "/mjpeg/1" << usual + "/mjpeg/1";
    QTest::newRow("a longer port that begins alike") << other << other + "4/webcam/1.jpg" << other + "4/webcam/1.jpg";
    QTest::newRow("the base alone") << other << other << other;
    QTest::newRow("another host") << other << "https://images.example.net/1.jpg" << "https://images.example.net/1.jpg";
    QTest::newRow("the address further on") << other << "http://example.net/?u=" + other + "/1.jpg"
                                            << "http://example.net/?u=" + other + "/1.jpg";
    QTest::newRow("no stand-in") << QString() << other + "/webcam/1.jpg" << other + "/webcam/1.jpg";
    QTest::newRow("no stand-in, the usual port") << QString() << usual + "/webcam/1.jpg" << usual + "/webcam/1.jpg";
    QTest::newRow("empty") << other << QString() << QString();
}

void tst_Configuration::standInAddressesTravelUnderTheUsualPort()
{
    QFETCH(QString, standIn);
    QFETCH(QString, local);
    QFETCH(QString, shared);
    Configuration::setStandInDirectory(standIn);
    QCOMPARE(Configuration::sharedDirectoryAddress(local), shared);
    QCOMPARE(Configuration::localDirectoryAddress(shared), local);
}

void tst_Configuration::defaultFileHoldsEveryServiceSetting()
{
    const std::optional<QVariantMap> values = Configuration::readFile(Configuration::kDefaultFile);
    QVERIFY(values);
    const QStringList bases{Configuration::kDirectoryServiceBaseURL, Configuration::kDirectoryImageBaseURL,
                            Configuration::kDirectoryArchiveBaseURL, Configuration::kDirectoryWebBaseURL,
                            Configuration::kSharePageBaseURL};
    for (const QString &key : bases) {
        const QUrl url(values->value(key).toString());
        QVERIFY2(url.scheme() == QLatin1String("https") && !url.host().isEmpty(), qPrintable(key));
        QVERIFY2(url.host().endsWith(QLatin1String(".example.net")), qPrintable(key));
        QVERIFY2(!url.toString().endsWith(QLatin1Char('/')), qPrintable(key));
    }
    QVERIFY(values->value(Configuration::kGeoServiceBaseURL).toString().endsWith(QLatin1Char('/')));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                .match(values->value(Configuration::kDirectoryDeveloperID).toString())
                .hasMatch());
    QVERIFY(values->contains(Configuration::kGeoServiceAccount));
    QVERIFY(values->contains(Configuration::kGeoServiceToken));
    // No tile service out of the box: the maps draw the offline base map.
    QVERIFY(values->contains(Configuration::kMapTileURLTemplate));
    QCOMPARE(values->value(Configuration::kMapTileURLTemplate).toString(), QString());
    QVERIFY(Configuration::setup({QStringLiteral("MapTileURLTemplate=https://tiles.example.net/{z}/{x}/{y}.png")}));
    QCOMPARE(Configuration::stringForKey(Configuration::kMapTileURLTemplate),
             QStringLiteral("https://tiles.example.net/{z}/{x}/{y}.png"));
    // The maps' web map has a host out of the box; another one, with a port, may be set.
    QVERIFY(Configuration::isUsableHost(values->value(Configuration::kWebMapHost).toString()));
    QVERIFY(Configuration::setup({QStringLiteral("WebMapHost=maps.example.net:8443")}));
    QCOMPARE(Configuration::stringForKey(Configuration::kWebMapHost), QStringLiteral("maps.example.net:8443"));
    // The weather site's two addresses, a scheme and a host each.
    for (const QString &key : {Configuration::kWeatherSitePhoneBaseURL, Configuration::kWeatherSiteTabletBaseURL})
        QVERIFY(Configuration::isSchemeAndHost(values->value(key).toString()));
    QVERIFY(Configuration::setup({QStringLiteral("WeatherSiteTabletBaseURL=http://127.0.0.1:8080")}));
    QCOMPARE(Configuration::stringForKey(Configuration::kWeatherSiteTabletBaseURL), QStringLiteral("http://127.0.0.1:8080"));
    // The status screen's Report opens without a recipient out of the box; its network settings
    // take another group, port, interface and name for a run.
    QVERIFY(values->contains(Configuration::kSupportMailAddress));
    QCOMPARE(values->value(Configuration::kSupportMailAddress).toString(), QString());
    QVERIFY(Configuration::setup({QStringLiteral("CloudStatusMulticastGroup=239.1.2.3"),
                                  QStringLiteral("CloudStatusPort=23457"), QStringLiteral("CloudStatusInterface=lo"),
                                  QStringLiteral("DeviceName=Kitchen")}));
    QCOMPARE(Configuration::programSetting(Configuration::kCloudStatusPort).toInt(), 23457);
    QCOMPARE(Configuration::stringForKey(Configuration::kDeviceName), QStringLiteral("Kitchen"));
    // The browser's five allowed host suffixes: the directory's, the encyclopaedia's and the weather
    // site's hosts below their domains, the maker's domain itself, the map service's hosts.
    const std::optional<QStringList> suffixes =
        Configuration::hostSuffixes(values->value(Configuration::kBrowserAllowedHostSuffixes).toString());
    QVERIFY(suffixes);
    QCOMPARE(suffixes->size(), 5);
    for (int i : {0, 1, 2, 4})
        QVERIFY(suffixes->at(i).startsWith(QLatin1Char('.')));
    QVERIFY(!suffixes->at(3).startsWith(QLatin1Char('.')));
    const QString webHost = QUrl(values->value(Configuration::kDirectoryWebBaseURL).toString()).host();
    QCOMPARE(suffixes->at(0), webHost.mid(webHost.indexOf(QLatin1Char('.'))));
}

void tst_Configuration::storedValuesAndOptionsWinInThatOrder()
{
    UserDefaults &store = UserDefaults::standardUserDefaults();
    const QString key = Configuration::kDirectoryWebBaseURL;
    QVERIFY(Configuration::setup());
    const QString fromFile = Configuration::stringForKey(key);
    QVERIFY(fromFile.startsWith(QLatin1String("https://")));

    store.setObject(QStringLiteral("http://127.0.0.1:1"), key);
    QCOMPARE(Configuration::stringForKey(key), QStringLiteral("http://127.0.0.1:1"));

    QVERIFY(Configuration::setup({key + QStringLiteral("=http://127.0.0.1:2"),
                                  Configuration::kGeoServiceToken + QStringLiteral("=a=b")}));
    QCOMPARE(Configuration::stringForKey(key), QStringLiteral("http://127.0.0.1:2"));
    QCOMPARE(Configuration::stringForKey(Configuration::kGeoServiceToken), QStringLiteral("a=b"));
    // An option lasts for the run only.
    QVERIFY(store.synchronize());
    QCOMPARE(store.objectForKey(key), QVariant(QStringLiteral("http://127.0.0.1:2")));
    store.setArgumentValues({});
    QCOMPARE(Configuration::stringForKey(key), QStringLiteral("http://127.0.0.1:1"));
}

void tst_Configuration::refusesBadAssignments_data()
{
    QTest::addColumn<QString>("assignment");
    QTest::newRow("no equals sign") << QStringLiteral("DirectoryServiceBaseURL");
    QTest::newRow("no key") << QStringLiteral("=http://127.0.0.1");
    QTest::newRow("unknown key") << QStringLiteral("DirectoryServiceBaseUrl=http://127.0.0.1");
    QTest::newRow("level not a number") << QStringLiteral("GlobalLogLevel=banana");
    QTest::newRow("level too high") << QStringLiteral("GlobalLogLevel=16");
    QTest::newRow("port not a number") << QStringLiteral("RemoteLogViewerPort=http");
    QTest::newRow("negative port") << QStringLiteral("RemoteLogViewerPort=-1");
    QTest::newRow("flag not a flag") << QStringLiteral("RemoteLogViewerEnabled=sometimes");
    QTest::newRow("unknown screen form") << QStringLiteral("DeviceIdiom=watch");
    QTest::newRow("tile address without its row") << QStringLiteral("MapTileURLTemplate=https://tiles.example.net/{z}/{x}.png");
    QTest::newRow("tile address not on the web") << QStringLiteral("MapTileURLTemplate=file:///tiles/{z}/{x}/{y}.png");
    QTest::newRow("web map host with a scheme") << QStringLiteral("WebMapHost=https://maps.example.net");
    QTest::newRow("web map host with a path") << QStringLiteral("WebMapHost=maps.example.net/x?q=1#");
    QTest::newRow("web map host with a login") << QStringLiteral("WebMapHost=user@maps.example.net");
    QTest::newRow("empty web map host") << QStringLiteral("WebMapHost=");
    QTest::newRow("weather site without scheme") << QStringLiteral("WeatherSitePhoneBaseURL=m.weather.example.net");
    QTest::newRow("weather site not on the web") << QStringLiteral("WeatherSitePhoneBaseURL=file:///forecast");
    QTest::newRow("weather site with a path") << QStringLiteral("WeatherSiteTabletBaseURL=https://weather.example.net/x");
    QTest::newRow("weather site with a trailing slash") << QStringLiteral("WeatherSiteTabletBaseURL=https://weather.example.net/");
    QTest::newRow("weather site with a login") << QStringLiteral("WeatherSiteTabletBaseURL=https://u@weather.example.net");
    QTest::newRow("geocoder not on the web") << QStringLiteral("ReverseGeocodingBaseURL=file:///places");
    QTest::newRow("geocoder with a login") << QStringLiteral("ReverseGeocodingBaseURL=https://u:p@places.example.net");
    QTest::newRow("geocoder with a query") << QStringLiteral("ReverseGeocodingBaseURL=https://places.example.net/?key=1");
    QTest::newRow("status port zero") << QStringLiteral("CloudStatusPort=0");
    QTest::newRow("status port too high") << QStringLiteral("CloudStatusPort=65536");
    QTest::newRow("status group not multicast") << QStringLiteral("CloudStatusMulticastGroup=192.0.2.1");
    QTest::newRow("status group not an address") << QStringLiteral("CloudStatusMulticastGroup=all-devices");
}

void tst_Configuration::refusesBadAssignments()
{
    QFETCH(QString, assignment);
    QVERIFY(Configuration::setup({QStringLiteral("GeoServiceAccount=someone")}));
    QString error;
    QVERIFY(!Configuration::setup({QStringLiteral("GeoServiceAccount=other"), assignment}, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(Configuration::stringForKey(Configuration::kGeoServiceAccount), QStringLiteral("someone"));
}

void tst_Configuration::refusalsShowNoValue_data()
{
    QTest::addColumn<QString>("assignment");
    QTest::addColumn<QString>("reason"); // a word the message must hold

    const QString login = QStringLiteral("login");
    QTest::newRow("configuration address with a login") << "RemoteConfigurationBaseURL=https://rc:s3cr3t@host/" << login;
    QTest::newRow("configuration address, plain http with a login") << "RemoteConfigurationBaseURL=http://rc:s3cr3t@config.example.net/" << login;
    QTest::newRow("social login page with a login") << "SocialAuthorizationURL=https://u:s3cr3t@social.example.net/dialog" << login;
    QTest::newRow("social token address with a login") << "SocialTokenURL=https://u:s3cr3t@social.example.net/token" << login;
    QTest::newRow("social graph with a login") << "SocialGraphBaseURL=https://u:s3cr3t@graph.example.net/" << login;
    QTest::newRow("social graph with a user name only") << "SocialGraphBaseURL=https://s3cr3t@graph.example.net/" << login;
    QTest::newRow("weather site with a login") << "WeatherSitePhoneBaseURL=https://u:s3cr3t@weather.example.net" << login;
    QTest::newRow("web map host with a login") << "WebMapHost=u:s3cr3t@maps.example.net" << login;
    QTest::newRow("plain http elsewhere") << "RemoteConfigurationBaseURL=http://s3cr3t.example.net/" << "https";
    QTest::newRow("level") << "GlobalLogLevel=s3cr3t" << "number";
    QTest::newRow("no key, an address") << "https://u:s3cr3t@host/" << "Key=Value";
    QTest::newRow("no key before the sign") << "=s3cr3t" << "Key=Value";
    QTest::newRow("an address as a key") << "https://u:s3cr3t@host/?a=b" << "unknown";
    QTest::newRow("a token without the sign") << "s3cr3tToken" << "Key=Value";
    QTest::newRow("an unknown key") << "s3cr3tKey=1" << "unknown";
    QTest::newRow("directory service with a login") << "DirectoryServiceBaseURL=https://u:s3cr3t@dir.example.net/" << login;
    QTest::newRow("directory service with a user name only") << "DirectoryServiceBaseURL=http://s3cr3t@127.0.0.1:9/" << login;
    QTest::newRow("directory images with a login") << "DirectoryImageBaseURL=https://u:s3cr3t@img.example.net" << login;
}

// What the program prints of a refused --set: the key and the reason, never what was typed as
// the value, which may be a password.
void tst_Configuration::refusalsShowNoValue()
{
    QFETCH(QString, assignment);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(!Configuration::setup({assignment}, &error));
    QVERIFY2(!error.contains(QLatin1String("s3cr3t")), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    const QString key = assignment.section(QLatin1Char('='), 0, 0);
    if (Configuration::settingNames().contains(key))
        QVERIFY2(error.startsWith(key + QLatin1Char(':')), qPrintable(error));
}

void tst_Configuration::programSettingsTakeTypedValues()
{
    QString error;
    QVERIFY(!Configuration::setup({QStringLiteral("Nonsense=1")}, &error));
    // The refusal names every setting there is.
    for (const QString &key : Configuration::settingNames())
        QVERIFY2(error.contains(key), qPrintable(error));
    QVERIFY(error.contains(QLatin1String("GlobalLogLevel")) && error.contains(QLatin1String("DirectoryServiceBaseURL")));

    QVERIFY(Configuration::setup({QStringLiteral("GlobalLogLevel= 3"), QStringLiteral("RemoteLogViewerEnabled=yes"),
                                  QStringLiteral("RemoteLogViewerPort=9000"), QStringLiteral("DeviceIdiom=Tablet"),
                                  QStringLiteral("StoreBuild=false"), QStringLiteral("RemoteLogViewerHost=10")}));
    const UserDefaults &store = UserDefaults::standardUserDefaults();
    QCOMPARE(store.objectForKey(QStringLiteral("GlobalLogLevel")), QVariant(3));
    QCOMPARE(store.objectForKey(QStringLiteral("RemoteLogViewerEnabled")), QVariant(true));
    QCOMPARE(store.objectForKey(QStringLiteral("RemoteLogViewerPort")), QVariant(9000));
    QCOMPARE(store.objectForKey(QStringLiteral("StoreBuild")), QVariant(false));
    QCOMPARE(store.stringForKey(QStringLiteral("DeviceIdiom")), QStringLiteral("Tablet"));
    QCOMPARE(store.objectForKey(QStringLiteral("RemoteLogViewerHost")), QVariant(QStringLiteral("10"))); // text stays text
}

void tst_Configuration::readersSeeTheConfiguredImageBase()
{
    QVERIFY(Configuration::setup({QStringLiteral("DirectoryImageBaseURL=http://127.0.0.1:9"),
                                  QStringLiteral("DirectoryDeveloperID=00112233445566778899aabbccddeeff")}));
    const auto webcam = WebcamElement::initNewWebcamTravel();
    webcam->setWebcamtravelid(QStringLiteral("1234500000"));
    QCOMPARE(webcam->getImageURL(0, false),
             QStringLiteral("http://127.0.0.1:9/thumbnail/00112233445566778899aabbccddeeff/1234500000.jpg"));
    QCOMPARE(webcam->getImageURL(2, false), QStringLiteral("http://127.0.0.1:9/icon/1234500000.png"));
}

// The phone thumbnail address carries the developer id in its path, out of reach of query redaction.
void tst_Configuration::configuredSecretsNeverReachALogLine_data()
{
    QTest::addColumn<QString>("devid");
    QTest::newRow("hexadecimal") << QStringLiteral("00112233445566778899aabbccddeeff");
    // The path holds it percent-encoded.
    QTest::newRow("reserved characters") << QStringLiteral("dev/id?#&=+ %key");
}

void tst_Configuration::configuredSecretsNeverReachALogLine()
{
    QFETCH(QString, devid);
    QVERIFY(Configuration::setup({QStringLiteral("DirectoryImageBaseURL=http://127.0.0.1:9"),
                                  QStringLiteral("DirectoryDeveloperID=") + devid,
                                  QStringLiteral("GeoServiceToken=tok-secret-1"),
                                  QStringLiteral("GeoServiceAccount=geo-account"),
                                  QStringLiteral("FacebookAppID=social-app-77")}));
    const auto webcam = WebcamElement::initNewWebcamTravel();
    webcam->setWebcamtravelid(QStringLiteral("1234500000"));
    const QString line = Logger::redact(QStringLiteral("Could not store image %1 - %2 (token tok-secret-1, app social-app-77, %3)")
                                            .arg(webcam->webcamtravelid(), webcam->getImageURL(0, false),
                                                 PlaceSearch::searchAddress(QStringLiteral("Bern"))));
    QVERIFY2(!line.contains(devid), qPrintable(line));
    QVERIFY2(!line.contains(StringHelpers::URLEncodedString(devid)), qPrintable(line));
    QVERIFY2(!line.contains(QLatin1String("tok-secret-1")), qPrintable(line));
    QVERIFY2(!line.contains(QLatin1String("geo-account")), qPrintable(line));
    QVERIFY2(!line.contains(QLatin1String("social-app-77")), qPrintable(line));
    QVERIFY2(line.contains(QLatin1String("1234500000")), qPrintable(line));
    // The account name is a word that paths may hold: it is redacted in the addresses it travels in,
    // never in a path or a text of the program's own.
    const QString path = QStringLiteral("/home/me/geo-account/Documents/bookmarks.plist");
    QCOMPARE(Logger::redact(QStringLiteral("Could not read %1").arg(path)), QStringLiteral("Could not read %1").arg(path));
}

QTEST_GUILESS_MAIN(tst_Configuration)
#include "tst_Configuration.moc"
