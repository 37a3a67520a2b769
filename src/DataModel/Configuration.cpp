#include "Configuration.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QUrl>

#include "Foundation/UserDefaults.h"
#include "Logging.h"
#include "Cloud/CloudContainer.h"
#include "Location/Geocoder.h"
#include "Services/CrashReporter.h"
#include "Services/RemoteDefaultsFetcher.h"
#include "Services/Logger.h"
#include "Services/SocialClient.h"
#include "StringHelpers.h"

// The resources live in a static library: nothing would pull their initializer into the program.
static void initCoreResources()
{
    // Q_INIT_RESOURCE must not be used inside a namespace, so this function stays outside the
    // unnamed one below.
    Q_INIT_RESOURCE(core);
}

namespace {

void setError(QString *error, const QString &text)
{
    // A caller that needs no reason passes no pointer, as settingNames and hasPlaceholderValue do
    // when they read the defaults.
    if (error)
        *error = text;
}

// Whether the text, an address or a host, has a user name or password written before its host.
bool carriesLogin(const QString &text)
{
    const QString trimmed = text.trimmed();
    const qsizetype schemeEnd = trimmed.indexOf(QLatin1String("://"));
    const QString rest = schemeEnd < 0 ? trimmed : trimmed.mid(schemeEnd + 3);
    static const QRegularExpression authorityEnd(QStringLiteral("[/?#]"));
    return rest.left(rest.indexOf(authorityEnd)).contains(QLatin1Char('@'));
}

// Values that have the right type yet mean nothing; empty when the value is fine.
QString rangeProblem(const QString &key, const QVariant &value)
{
    // Each text returned here completes the sentence "the value must be ..." in parseAssignments,
    // so it describes what is accepted, not what was wrong.
    if (key == Logging::kGlobalLogLevelKey && (value.toLongLong() < 0 || value.toLongLong() > 15))
        return QStringLiteral("a level from 0 to 15 (0 off, 1 errors, 3 warnings, 7 info, 15 verbose)");
    // Zero passes here as "none", while the cloud status port further down has to be at least 1.
    if (key == Logging::kRemoteLogViewerPortKey && (value.toLongLong() < 0 || value.toLongLong() > 65535))
        return QStringLiteral("a port from 1 to 65535 (0 for none)");
    if (key == Configuration::kMapTileURLTemplate) {
        const QString address = value.toString().trimmed();
        const bool web = address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://"));
        const bool placeholders = address.contains(QLatin1String("{z}")) && address.contains(QLatin1String("{x}"))
                                  && address.contains(QLatin1String("{y}"));
        if (!address.isEmpty() && (!web || !placeholders))
            return QStringLiteral("an http or https address with {z}, {x} and {y}, or empty for the offline map");
    }
    if (key == Configuration::kReverseGeocodingBaseURL) {
        const QString address = value.toString().trimmed();
        if (!address.isEmpty() && !Geocoder::isUsableBaseURL(QUrl(address, QUrl::StrictMode)))
            return QStringLiteral("an http or https address without login, query or fragment, or empty for none");
    }
    // Unlike the addresses above, the host is checked untrimmed and may not be empty: the pattern
    // needs at least one letter or digit.
    if (key == Configuration::kWebMapHost && !Configuration::isUsableHost(value.toString()))
        return QStringLiteral("a host name such as maps.example.net, without scheme or path");
    if ((key == Configuration::kWeatherSitePhoneBaseURL || key == Configuration::kWeatherSiteTabletBaseURL)
        && !Configuration::isSchemeAndHost(value.toString()))
        return QStringLiteral("an http or https scheme and host such as https://weather.example.net, without path");
    if (key == Configuration::kSocialAuthorizationURL || key == Configuration::kSocialTokenURL
        || key == Configuration::kSocialGraphBaseURL) {
        const QString address = value.toString().trimmed();
        if (!address.isEmpty() && !SocialClient::isAcceptableAddress(QUrl(address)))
            return QStringLiteral("an https address, or http on 127.0.0.1, or empty");
    }
    if (key == Configuration::kDeviceIdiom) {
        // Case and outer blanks are ignored for the check alone; the value is kept as it was
        // typed.
        const QString idiom = value.toString().trimmed().toLower();
        if (idiom != QLatin1String("phone") && idiom != QLatin1String("tablet"))
            return QStringLiteral("phone or tablet");
    }
    if (key == Configuration::kCloudStatusPort && (value.toLongLong() < 1 || value.toLongLong() > 65535))
        return QStringLiteral("a port from 1 to 65535");
    if (key == Configuration::kCloudStatusMulticastGroup) {
        const QHostAddress group(value.toString().trimmed());
        // Text that is no address at all has no IPv4 protocol either, so the first test covers it
        // along with IPv6 groups.
        if (group.protocol() != QAbstractSocket::IPv4Protocol || !group.isMulticast())
            return QStringLiteral("an IPv4 multicast group such as 224.0.0.1");
    }
    if (key == QLatin1String("RemoteConfigurationBaseURL")) {
        // What a configuration brings changes settings: only from a server that proved who it is,
        // or from this machine.
        const QString address = value.toString().trimmed();
        if (!address.isEmpty() && !RemoteDefaultsFetcher::isAcceptableAddress(QUrl(address, QUrl::StrictMode)))
            return QStringLiteral("an https address (http only to 127.0.0.1), or empty for none");
    }
    if (key == Configuration::kBrowserAllowedHostSuffixes && !Configuration::hostSuffixes(value.toString()))
        return QStringLiteral("host suffixes separated by commas, such as .example.net,example.org, "
                              "without scheme, port, path or blanks");
    if (key == Configuration::kTestSuiteRequestTimeout && (value.toLongLong() < 1 || value.toLongLong() > 600))
        return QStringLiteral("a number of seconds from 1 to 600");
    // Empty means accepted, which is also the answer for a key that has no check above.
    return {};
}

// Secrets stand in addresses and image paths too, where query redaction does not reach them, and
// there percent-encoded. The geographic service's account name stands only in queries, which are
// redacted whole; as a word of its own (the default is the program's name) it would blank every
// path that holds the data folder.
void registerSecrets(const UserDefaults &store)
{
    for (const QString &key : {Configuration::kDirectoryDeveloperID, Configuration::kGeoServiceToken,
                               Configuration::kFacebookAppID, Configuration::kTestGeocodingAPIKey}) {
        // This reads the value in force, so it has to run after the store got its defaults and
        // arguments; setup and setForThisRun both call it last.
        const QString secret = store.stringForKey(key);
        Logger::registerSecret(secret);
        Logger::registerSecret(StringHelpers::URLEncodedString(secret));
    }
}

} // namespace

// Accepts dot-separated labels that begin and end with a letter or digit, and an optional port:
// "maps.example.net:8080" passes, "-a.net" and "a..net" do not. The length limit counts the port
// too.
bool Configuration::isUsableHost(const QString &host)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*(?::[0-9]{1,5})?$"));
    return host.size() <= 253 && pattern.match(host).hasMatch();
}

bool Configuration::isSchemeAndHost(const QString &address)
{
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")}) {
        if (address.startsWith(scheme))
            return isUsableHost(address.mid(scheme.size()));
    }
    return false;
}

// One bad part refuses the whole list, so a caller never gets a shortened one.
// ".Example.NET,foo.org" gives ".example.net" and "foo.org", in the order given and with the
// leading dot kept.
std::optional<QStringList> Configuration::hostSuffixes(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\.?[a-z0-9](?:[a-z0-9-]*[a-z0-9])?(?:\\.[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)*$"));
    QStringList suffixes;
    // Empty parts are kept by split and then fail the pattern: both an empty text and
    // "a.net,,b.net" are refused. Blanks after a comma are not trimmed and fail too.
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString suffix = part.toLower();
        if (suffix.size() > 253 || !pattern.match(suffix).hasMatch())
            return std::nullopt;
        suffixes.append(suffix);
    }
    return suffixes;
}

QVariantMap Configuration::programSettings()
{
    // The type of each value matters as much as the value: parseAssignments converts an assignment
    // to the type it finds here. A new entry thereby becomes a name that --set accepts, and
    // programSetting falls back on this table.
    return {{Logging::kGlobalLogLevelKey, 15},
            {Logging::kRemoteLogViewerEnabledKey, false},
            {Logging::kRemoteLogViewerHostKey, QString()},
            {Logging::kRemoteLogViewerPortKey, 0},
            {kDeviceIdiom, QStringLiteral("phone")},
            {kPositionLogFile, QString()},
            {CrashReporter::kStoreBuildKey, false},
            {kCloudStatusMulticastGroup, QStringLiteral("224.0.0.1")},
            {kCloudStatusPort, 23456},
            {kCloudStatusInterface, QString()},
            {kDeviceName, QString()},
            {QString::fromLatin1(CloudContainer::kFolderKey), QString()},
            {kTestSuiteRequestTimeout, 10}};
}

QStringList Configuration::settingNames()
{
    initCoreResources();
    // When the defaults cannot be read, the names from programSettings are still listed.
    QVariantMap known = readFile(kDefaultFile).value_or(QVariantMap());
    // Inserting a map replaces equal keys, so the program's own value wins over the file's, as it
    // does in setup.
    known.insert(programSettings());
    return known.keys();
}

QCommandLineOption Configuration::commandLineOption()
{
    return QCommandLineOption(QStringList{QStringLiteral("set")},
                              QStringLiteral("Sets a setting for this run only (repeatable); see Settings below."),
                              QStringLiteral("Key=Value"));
}

// Returns nothing on failure, which callers can tell from the empty map of an empty object. One
// unsuitable value fails the whole file.
std::optional<QVariantMap> Configuration::readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot read %1").arg(path));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A text that does not parse gives a null document, so this one test covers broken JSON as
    // well as a valid array.
    if (!document.isObject()) {
        setError(error, QStringLiteral("%1 is no JSON object: %2").arg(path, parseError.errorString()));
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    QVariantMap values;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Null, arrays and nested objects are refused, which keeps the settings flat. The type a
        // value has here is later the one demanded of an assignment.
        if (!it->isString() && !it->isDouble() && !it->isBool()) {
            setError(error, QStringLiteral("%1: the value of %2 is no text or number").arg(path, it.key()));
            return std::nullopt;
        }
        values.insert(it.key(), it->toVariant());
    }
    return values;
}

// Returns either all assignments, checked, or nothing: the first bad one ends the work with its
// reason in the error.
std::optional<QVariantMap> Configuration::parseAssignments(const QStringList &assignments, const QVariantMap &known,
                                                           QString *error)
{
    QVariantMap values;
    for (const QString &assignment : assignments) {
        // The first equals sign divides, so a value may hold more of them: "Key=a=b" gives the
        // value "a=b". Blanks around the key are dropped, those in the value are kept.
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        const QString key = assignment.left(equals).trimmed();
        // No value in a message, and no name that is not a setting's: either may be a secret typed
        // in the wrong place, so a refused token is never shown.
        if (equals <= 0 || key.isEmpty()) {
            setError(error, QStringLiteral("A --set value (not shown) is not of the form Key=Value"));
            return std::nullopt;
        }
        if (!known.contains(key)) {
            setError(error, QStringLiteral("A --set value names an unknown setting (not shown); the settings are: %1")
                                .arg(QStringList(known.keys()).join(QStringLiteral(", "))));
            return std::nullopt;
        }
        const QVariant example = known.value(key);
        const QString text = assignment.mid(equals + 1);
        // A text setting takes whatever was typed, even nothing. For other types an invalid
        // variant marks a failed conversion, and the message then names the kind of value wanted.
        const QVariant value = example.typeId() == QMetaType::QString ? QVariant(text)
                                                                      : UserDefaults::convertedLike(text, example);
        QString problem = value.isValid() ? rangeProblem(key, value) : UserDefaults::kindName(example);
        // The reason an address with a login is refused is the login, whatever else it is; and no
        // address setting takes one, whether its own check would notice or not.
        const bool address = key.endsWith(QLatin1String("URL")) || key.endsWith(QLatin1String("URLTemplate"));
        if ((!problem.isEmpty() || address) && example.typeId() == QMetaType::QString && carriesLogin(text))
            problem = QStringLiteral("without a login: a user name or password belongs in the keyring, "
                                     "never in a setting");
        if (!problem.isEmpty()) {
            setError(error, QStringLiteral("%1: the value must be %2").arg(key, problem));
            return std::nullopt;
        }
        // When a key is given twice, the later assignment replaces the earlier.
        values.insert(key, value);
    }
    return values;
}

// The store is touched only after the defaults were read and every assignment passed, so a false
// return leaves it as it was.
bool Configuration::setup(const QStringList &assignments, QString *error)
{
    initCoreResources();
    const std::optional<QVariantMap> defaults = readFile(kDefaultFile, error);
    if (!defaults)
        return false;
    QVariantMap known = *defaults;
    known.insert(programSettings());
    const std::optional<QVariantMap> arguments = parseAssignments(assignments, known, error);
    if (!arguments)
        return false;
    UserDefaults &store = UserDefaults::standardUserDefaults();
    store.registerDefaults(known);
    store.setArgumentValues(*arguments);
    registerSecrets(store);
    return true;
}

bool Configuration::hasPlaceholderDirectory()
{
    return hasPlaceholderValue(kDirectoryServiceBaseURL);
}

bool Configuration::hasPlaceholderPlaceService()
{
    return hasPlaceholderValue(kGeoServiceBaseURL);
}

bool Configuration::hasPlaceholderValue(const QString &key)
{
    initCoreResources();
    const std::optional<QVariantMap> defaults = readFile(kDefaultFile);
    // A setting given the same text as the shipped one counts as a placeholder too. Unreadable
    // defaults give false.
    return defaults && stringForKey(key) == defaults->value(key).toString();
}

// Fills in only settings that have neither an argument nor a stored value, and returns the names
// it took. With A and B given and A set on the command line, only B is taken and returned. The
// values are not range-checked here.
QStringList Configuration::setForThisRun(const QVariantMap &values)
{
    UserDefaults &store = UserDefaults::standardUserDefaults();
    // Starting from the present arguments keeps them when the whole set is handed back below. A
    // value from an earlier call is among them and is therefore not replaced.
    QVariantMap arguments = store.argumentValues();
    QStringList given;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (arguments.contains(it.key()) || store.hasStoredValue(it.key()))
            continue;
        arguments.insert(it.key(), it.value());
        given.append(it.key());
    }
    store.setArgumentValues(arguments);
    registerSecrets(store);
    return given;
}

QString Configuration::stringForKey(const QString &key)
{
    return UserDefaults::standardUserDefaults().stringForKey(key);
}

namespace {

QMutex s_standInMutex;
QString s_standInDirectory;

} // namespace

void Configuration::setStandInDirectory(const QString &baseURL)
{
    QMutexLocker locker(&s_standInMutex);
    s_standInDirectory = baseURL;
}

bool Configuration::isStandInDirectoryInUse()
{
    QString standIn;
    {
        // The lock covers only the copy and is released before the settings are asked.
        QMutexLocker locker(&s_standInMutex);
        standIn = s_standInDirectory;
    }
    return !standIn.isEmpty() && stringForKey(kDirectoryServiceBaseURL) == standIn;
}

namespace {

QString standInDirectory()
{
    QMutexLocker locker(&s_standInMutex);
    return s_standInDirectory;
}

// Asked for every address of every record a take-in makes, on several threads at once: a reference,
// so that they do not all count the same text's uses.
const QString &usualStandInDirectory()
{
    static const QString usual = QStringLiteral("http://127.0.0.1:%1").arg(Configuration::kStandInDirectoryPort);
    return usual;
}

// The address under another base when it lies under `from`.
QString rebased(const QString &address, const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty() || from == to || !address.startsWith(from)
        || address.mid(from.size(), 1) != QLatin1String("/"))
        return address;
    return to + address.mid(from.size());
}

} // namespace

QString Configuration::sharedDirectoryAddress(const QString &address)
{
    return rebased(address, standInDirectory(), usualStandInDirectory());
}

QString Configuration::localDirectoryAddress(const QString &address)
{
    // Most addresses lie under no stand-in: they take no lock.
    if (!address.startsWith(usualStandInDirectory()))
        return address;
    // The prefix test above is only a quick filter; rebased still checks for the slash after the
    // base.
    return rebased(address, usualStandInDirectory(), standInDirectory());
}

QVariant Configuration::programSetting(const QString &key)
{
    const QVariant value = UserDefaults::standardUserDefaults().objectForKey(key);
    // The fallback gives the program's own settings a value even before setup has registered the
    // defaults. A key unknown to both gives an invalid variant.
    return value.isValid() ? value : programSettings().value(key);
}
