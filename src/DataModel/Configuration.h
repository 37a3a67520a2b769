#pragma once

#include <optional>

#include <QCommandLineOption>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The program's configuration: the addresses and accounts of the services it talks to, and the
// program's own settings (log level, remote log viewer, screen form, store build). The default file in
// the resources holds every service key; a value stored in the user-defaults store wins over a
// default, and a `--set Key=Value` option wins over both for the run. Readers ask UserDefaults.
class Configuration final {
public:
    Configuration() = delete;

    static inline const QString kDirectoryServiceBaseURL = QStringLiteral("DirectoryServiceBaseURL");
    static inline const QString kDirectoryDeveloperID = QStringLiteral("DirectoryDeveloperID");
    static inline const QString kDirectoryImageBaseURL = QStringLiteral("DirectoryImageBaseURL");
    static inline const QString kDirectoryArchiveBaseURL = QStringLiteral("DirectoryArchiveBaseURL");
    static inline const QString kDirectoryWebBaseURL = QStringLiteral("DirectoryWebBaseURL");
    static inline const QString kSharePageBaseURL = QStringLiteral("SharePageBaseURL");
    static inline const QString kGeoServiceBaseURL = QStringLiteral("GeoServiceBaseURL");
    static inline const QString kGeoServiceAccount = QStringLiteral("GeoServiceAccount");
    static inline const QString kGeoServiceToken = QStringLiteral("GeoServiceToken");
    // A reverse geocoding service of the Nominatim interface that names the place of a position
    // (its "/reverse" goes right after it); empty: none, and positions are kept without a place.
    static inline const QString kReverseGeocodingBaseURL = QStringLiteral("ReverseGeocodingBaseURL");
    // The maps' tile service: an address with {z}, {x} and {y}; empty shows the offline base map.
    static inline const QString kMapTileURLTemplate = QStringLiteral("MapTileURLTemplate");
    // The host of the web map that the maps' button opens a position on (https, "/maps?q=…").
    static inline const QString kWebMapHost = QStringLiteral("WebMapHost");
    // The social network: its login page, its token endpoint, the address graph paths go right
    // after, and the program's identifier there. Empty by default: nothing offers posting then.
    static inline const QString kSocialAuthorizationURL = QStringLiteral("SocialAuthorizationURL");
    static inline const QString kSocialTokenURL = QStringLiteral("SocialTokenURL");
    static inline const QString kSocialGraphBaseURL = QStringLiteral("SocialGraphBaseURL");
    static inline const QString kFacebookAppID = QStringLiteral("FacebookAppID");
    // A host name with an optional port: nothing that could carry a path, a query or a login.
    static bool isUsableHost(const QString &host);
    // The outside weather site's forecast pages: a scheme (http or https) and a host, nothing more.
    static inline const QString kWeatherSitePhoneBaseURL = QStringLiteral("WeatherSitePhoneBaseURL");
    static inline const QString kWeatherSiteTabletBaseURL = QStringLiteral("WeatherSiteTabletBaseURL");
    static bool isSchemeAndHost(const QString &address);
    // The hosts the in-app browser may load: host suffixes separated by commas, a leading dot for
    // the hosts below a domain only, none for the domain itself and the hosts below it.
    static inline const QString kBrowserAllowedHostSuffixes = QStringLiteral("BrowserAllowedHostSuffixes");
    // The suffixes of such a text, lower-cased as hosts are compared; nullopt when one is blank or
    // carries a scheme, port, path or anything else a host name cannot hold.
    static std::optional<QStringList> hostSuffixes(const QString &text);
    // The directory service's name as pages of its web site are headed.
    static inline const QString kDirectoryServiceName = QStringLiteral("DirectoryServiceName");

    static inline const QString kDeviceIdiom = QStringLiteral("DeviceIdiom");
    // A recorded NMEA log whose fixes stand in for the desktop's location service; empty: the service.
    static inline const QString kPositionLogFile = QStringLiteral("PositionLogFile");

    // The cloud sync status screen: the group, port and interface (by name; empty: the system's
    // choice) its statuses travel on, the name this device goes by there (empty: the host name),
    // and where its Report is mailed (empty: the mail opens without a recipient).
    static inline const QString kCloudStatusMulticastGroup = QStringLiteral("CloudStatusMulticastGroup");
    static inline const QString kCloudStatusPort = QStringLiteral("CloudStatusPort");
    static inline const QString kCloudStatusInterface = QStringLiteral("CloudStatusInterface");
    static inline const QString kDeviceName = QStringLiteral("DeviceName");
    static inline const QString kSupportMailAddress = QStringLiteral("SupportMailAddress");
    // The value of a setting, else its default among programSettings() (a store without defaults
    // registered, as in tests).
    static QVariant programSetting(const QString &key);

    static inline const QString kDefaultFile = QStringLiteral(":/configuration.json");

    // The option main adds to its parser; its values go to setup().
    static QCommandLineOption commandLineOption();

    // The values of a configuration file: a JSON object of texts and numbers.
    static std::optional<QVariantMap> readFile(const QString &path, QString *error = nullptr);
    // Every key `--set` and defaults.ini take, sorted.
    static QStringList settingNames();
    // The program's own settings with their defaults; their type is the type a value must have.
    static QVariantMap programSettings();
    // "Key=Value" texts, each for a key of `known`; the value may be empty and may hold "=". A value
    // for a key whose default is a number or a flag must be one, and is converted.
    static std::optional<QVariantMap> parseAssignments(const QStringList &assignments, const QVariantMap &known,
                                                       QString *error = nullptr);

    // Registers the default file's values as defaults and the assignments as the run's argument
    // values. Nothing changes when the file or an assignment is refused.
    static bool setup(const QStringList &assignments = {}, QString *error = nullptr);

    static QString stringForKey(const QString &key);

    // Whether the directory service is still the default file's placeholder, which serves nothing.
    static bool hasPlaceholderDirectory();
    // Whether the place service is still the default file's placeholder.
    static bool hasPlaceholderPlaceService();
    // Gives the keys the person set no value for (neither stored nor for this run) the values, for
    // this run only; they are never written. The keys given their value, sorted.
    static QStringList setForThisRun(const QVariantMap &values);

    // The offline directory serves this run at the address (empty: it does not). It knows only its
    // own webcams, so its silence on another is no word on that one. Any thread.
    static void setStandInDirectory(const QString &baseURL);
    // Whether the directory this run talks to is that stand-in.
    static bool isStandInDirectoryInUse();
    // The stand-in's port unless another program holds it: it is then on a free port for the run.
    static constexpr quint16 kStandInDirectoryPort = 47361;
    // An address of this run's stand-in as it goes to other machines: under its usual port, so that
    // two programs on one computer, each serving it on a port of its own, write the same address;
    // any other address as it is. Any thread.
    static QString sharedDirectoryAddress(const QString &address);
    // Such an address as this run's stand-in serves it; any other as it is. Any thread.
    static QString localDirectoryAddress(const QString &address);

    // The diagnostic test screen: the outside place search it tries and that service's key (a secret;
    // empty by default), the still images of three public cameras, and how many seconds a request may
    // stay silent.
    static inline const QString kTestGeocodingBaseURL = QStringLiteral("TestGeocodingBaseURL");
    static inline const QString kTestGeocodingAPIKey = QStringLiteral("TestGeocodingAPIKey");
    static inline const QString kTestLiveImageURL1 = QStringLiteral("TestLiveImageURL1");
    static inline const QString kTestLiveImageURL2 = QStringLiteral("TestLiveImageURL2");
    static inline const QString kTestLiveImageURL3 = QStringLiteral("TestLiveImageURL3");
    static inline const QString kTestSuiteRequestTimeout = QStringLiteral("TestSuiteRequestTimeout");

private:
    static bool hasPlaceholderValue(const QString &key);
};
