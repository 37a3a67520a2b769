#include "WebcamElement.h"

#include <cmath>
#include <limits>
#include <utility>

#include <QDataStream>
#include <QMutex>
#include <QUrl>

#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/SQLiteDatabase.h"
#include "Foundation/UrlUserInfo.h"
#include "Foundation/UserDefaults.h"
#include "Security/Keychain.h"
#include "Services/Logger.h"

#include "Configuration.h"
#include "Database.h"
#include "Global.h"
#include "LocationsList.h"
#include "ModelFiles.h"
#include "Networking/ImageCacheFiles.h"
#include "ScreenTraits.h"
#include "StringHelpers.h"
#include "WebcamAgeTexts.h"
#include "WebcamLogins.h"
#include "WebcamTravelAnswer.h"

static LogLevel s_webcamElementLog{"WebcamElement"};

namespace {

constexpr qint64 kDefaultUpdateInterval = 360;
// A bookmark just handed to bookmark refresh counts as removed for this long without a title.
constexpr qint64 kRemovedCheckWindowSeconds = 11;

bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

QString textOr(const QVariant &value, const QString &fallback)
{
    return isText(value) ? value.toString() : fallback;
}

// The integer value of a boxed number, the fraction cut; nothing for anything else.
std::optional<qint64> integerValue(const QVariant &value)
{
    if (!Global::isNumber(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double number = std::trunc(value.toDouble());
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return std::nullopt;
        return qint64(number);
    }
    if (value.typeId() == QMetaType::ULongLong && value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return value.toLongLong();
}

std::optional<double> doubleValue(const QVariant &value)
{
    if (!Global::isNumber(value))
        return std::nullopt;
    return value.toDouble();
}

QVariant boxed(const std::optional<qint64> &number)
{
    return number ? QVariant(*number) : QVariant();
}

QVariant boxed(const std::optional<double> &number)
{
    return number ? QVariant(*number) : QVariant();
}

QVariant boxed(const std::optional<bool> &flag)
{
    return flag ? QVariant(*flag) : QVariant();
}

// Stores the value when it differs (two absent values are equal); true when it did.
template <class T> bool assignChanged(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// A directory id stored as a number keeps its identity; anything else undecodable gets a new one.
QString decodedIdentity(const QVariant &value)
{
    if (isText(value))
        return value.toString();
    const std::optional<qint64> number = value.typeId() == QMetaType::Bool ? std::nullopt : integerValue(value);
    if (number && *number >= 0)
        return QString::number(*number);
    return StringHelpers::stringWithNewUUID();
}

bool sizeMatches(const QVariantMap &dictionary, int size)
{
    const std::optional<qint64> value = integerValue(dictionary.value(QStringLiteral("size")));
    return value && *value == size;
}

const QString kUserService = QString::fromLatin1(WebcamElement::kKeychainUserService);
const QString kPasswordService = QString::fromLatin1(WebcamElement::kKeychainPasswordService);

// Each change that lasts passes the model's step mark, where a test may stop the process.
bool storeItem(const QString &secret, const QString &service, const QString &account)
{
    const bool stored = Keychain::storePassword(secret, service, account);
    if (!stored)
        DDLogWarn(s_webcamElementLog, QStringLiteral("Could not store the %1 item of a webcam").arg(service));
    ModelFiles::stepDone();
    return stored;
}

bool removeItem(const QString &service, const QString &account)
{
    const bool removed = Keychain::deletePassword(service, account);
    if (!removed)
        DDLogWarn(s_webcamElementLog, QStringLiteral("Could not remove the %1 item of a webcam").arg(service));
    ModelFiles::stepDone();
    return removed;
}

const QString kImageBaseKey = QStringLiteral("DirectoryImageBaseURL");
const QString kArchiveBaseKey = QStringLiteral("DirectoryArchiveBaseURL");
const QString kWebBaseKey = QStringLiteral("DirectoryWebBaseURL");
const QString kSharePageBaseKey = QStringLiteral("SharePageBaseURL");
const QString kDeveloperIdKey = QStringLiteral("DirectoryDeveloperID");
const QString kAxisPath = QStringLiteral("/axis-cgi/");

QString setting(const QString &key)
{
    return UserDefaults::standardUserDefaults().stringForKey(key);
}

QString localized(TextKey key, const QString &argument = QString())
{
    const QString text = Bundle::localizedString(key);
    // A missing translation shows the key, which has no place for the argument.
    return argument.isNull() || !text.contains(QLatin1String("%1")) ? text : text.arg(argument);
}

// The text with accents and other combining marks removed, for comparisons that ignore them.
QString withoutDiacritics(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            result.append(c);
    }
    return result;
}

} // namespace

std::shared_ptr<WebcamElement> WebcamElement::initNew(qint64 type)
{
    return initNew(type, StringHelpers::stringWithNewUUID());
}

std::shared_ptr<WebcamElement> WebcamElement::initNew(qint64 type, const QString &id)
{
    std::shared_ptr<WebcamElement> element(new WebcamElement);
    element->m_type = type;
    element->m_active = WebcamStateActive;
    element->m_webcamtravelid = id;
    element->m_updateInterval = type == WebcamSourceManual ? kDefaultUpdateInterval : 0;
    element->m_geoRSSPoint = type == WebcamSourceManual ? QString() : QStringLiteral("0 0");
    element->m_position = 0;
    element->m_lastUpdate = 0.0;
    element->m_lastUpdateCheck = element->m_lastUpdate;
    element->m_lastFullscreenLoad = element->m_lastUpdate;
    element->m_browserAgentRequired = false;
    element->m_distance = -1.0;
    element->m_rating = 0;
    element->m_views = 0;
    return element;
}

std::optional<double> WebcamElement::plausibleTime(std::optional<double> secondsSince1970)
{
    constexpr double kMaxSeconds = 1e11;
    if (!secondsSince1970 || !std::isfinite(*secondsSince1970) || std::fabs(*secondsSince1970) > kMaxSeconds)
        return std::nullopt;
    return secondsSince1970;
}

std::shared_ptr<WebcamElement> WebcamElement::initNewManual()
{
    return initNew(WebcamSourceManual);
}

std::shared_ptr<WebcamElement> WebcamElement::initNewWebcamTravel()
{
    return initNew(WebcamSourceDirectory);
}

std::shared_ptr<WebcamElement> WebcamElement::initNewWebcamTravel(const QString &webcamtravelid)
{
    return initNew(WebcamSourceDirectory, webcamtravelid);
}

std::shared_ptr<WebcamElement> WebcamElement::initNewWithCopy(const WebcamElement &other)
{
    std::shared_ptr<WebcamElement> element(new WebcamElement);
    element->takeValuesOf(other);
    // The copy stands for the same keychain items.
    element->m_keychainAccount = other.m_keychainAccount;
    element->m_keychainUser = other.m_keychainUser;
    element->m_keychainPassword = other.m_keychainPassword;
    element->m_addressKeychainAccount = other.m_addressKeychainAccount;
    element->m_loginUnread = other.m_loginUnread;
    element->m_decodedUrl = other.m_decodedUrl;
    return element;
}

void WebcamElement::takeValuesOf(const WebcamElement &other)
{
    if (&other == this)
        return;
    takeKnownLogin();
    other.takeKnownLogin();
    m_user = other.m_user;
    m_password = other.m_password;
    // Still unread, the values copied are not the login: the keychain's win once read.
    m_loginUnread = other.m_loginUnread;
    if (m_loginUnread)
        m_decodedUrl = other.m_decodedUrl;
    m_title = other.m_title;
    m_geoRSSPoint = other.m_geoRSSPoint;
    m_position = other.m_position;
    m_url = other.m_url;
    m_liveurl = other.m_liveurl;
    m_type = other.m_type;
    m_active = other.m_active;
    m_webcamtravelid = other.m_webcamtravelid;
    m_updateInterval = other.m_updateInterval;
    m_lastUpdate = other.m_lastUpdate;
    m_lastUpdateCheck = other.m_lastUpdate;
    m_lastFullscreenLoad = other.m_lastUpdate;
    m_browserAgentRequired = other.m_browserAgentRequired;
    m_distance = other.m_distance;
    m_rating = other.m_rating;
    m_views = other.m_views;
    m_city = other.m_city;
    m_ratingcount = other.m_ratingcount;
    m_timelapseURL = other.m_timelapseURL;
    m_refererurl = other.m_refererurl;
    m_imageSize = other.m_imageSize;
    m_serverUpdateDone = false;
    m_networkFailures = 0;
    m_dirty = false;
}

std::shared_ptr<WebcamElement> WebcamElement::initWithCoder(KeyedUnarchiver &coder)
{
    std::shared_ptr<WebcamElement> element(new WebcamElement);
    const auto decode = [&coder](const char *key) { return Global::safeDecode(coder, QString::fromLatin1(key)); };

    element->m_title = textOr(decode("title"), QString());
    element->m_position = integerValue(decode("position")).value_or(0);
    element->m_url = textOr(decode("url"), QString());
    element->m_liveurl = textOr(decode("liveurl"), QString());
    element->m_geoRSSPoint = textOr(decode("georsspoint"), QString());
    element->m_type = integerValue(decode("type")).value_or(WebcamSourceDirectory);
    element->m_active = integerValue(decode("active")).value_or(WebcamStateActive);
    element->m_webcamtravelid = decodedIdentity(decode("webcamtravelid"));
    element->m_updateInterval = integerValue(decode("updateinterval")).value_or(kDefaultUpdateInterval);
    element->m_lastUpdate = plausibleTime(doubleValue(decode("lastupdate"))).value_or(0.0);
    element->m_rating = integerValue(decode("rating")).value_or(0);
    // Older archives may hold the count as a number; its default is the number 0.
    const QVariant ratingcount = decode("ratingcount");
    const std::optional<double> ratingNumber = doubleValue(ratingcount);
    element->m_ratingcount = isText(ratingcount) ? ratingcount.toString() : QString::number(ratingNumber.value_or(0.0));
    element->m_views = integerValue(decode("views")).value_or(0);
    element->m_city = textOr(decode("city"), QString());
    const std::optional<double> agent = doubleValue(decode("agent"));
    element->m_browserAgentRequired = agent.value_or(0.0) != 0.0;
    element->m_refererurl = textOr(decode("referer"), QString());
    element->m_timelapseURL = textOr(decode("timelapseURL"), QString());

    element->m_distance = -1.0;
    element->m_lastUpdateCheck = element->m_lastUpdate;
    element->m_lastFullscreenLoad = element->m_lastUpdate;
    if (element->isManualWebcam()) {
        // The keychain is read when the login is needed, not here: a start with thousands of these
        // would wait on the keyring twice for each.
        element->noteLoginUnread();
        element->takeCredentialsFromAddress();
    }
    return element;
}

namespace {

constexpr quint8 kSyncRecordVersion = 1;

template <typename T> void writeSyncOptional(QDataStream &out, const std::optional<T> &value)
{
    out << value.has_value() << value.value_or(T{});
}

template <typename T> void readSyncOptional(QDataStream &in, std::optional<T> &value)
{
    bool has = false;
    T read{};
    in >> has >> read;
    value = has ? std::optional<T>(read) : std::nullopt;
}

} // namespace

QByteArray WebcamElement::syncRecord() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kSyncRecordVersion << m_title << Configuration::sharedDirectoryAddress(m_url)
        << Configuration::sharedDirectoryAddress(m_liveurl) << m_geoRSSPoint << m_ratingcount << m_city
        << Configuration::sharedDirectoryAddress(m_refererurl) << Configuration::sharedDirectoryAddress(m_timelapseURL);
    writeSyncOptional(out, m_type);
    writeSyncOptional(out, m_active);
    writeSyncOptional(out, m_updateInterval);
    writeSyncOptional(out, m_lastUpdate);
    writeSyncOptional(out, m_rating);
    writeSyncOptional(out, m_views);
    writeSyncOptional(out, m_browserAgentRequired);
    return bytes;
}

std::shared_ptr<WebcamElement> WebcamElement::initWithSyncRecord(const QString &webcamtravelid, const QByteArray &record)
{
    std::shared_ptr<WebcamElement> element(new WebcamElement);
    if (!element->readSyncRecord(record))
        return nullptr;
    WebcamElement &e = *element;
    for (QString *address : {&e.m_url, &e.m_liveurl, &e.m_refererurl, &e.m_timelapseURL})
        *address = Configuration::localDirectoryAddress(*address);
    e.m_webcamtravelid = webcamtravelid;
    e.m_distance = -1.0;
    e.m_lastUpdateCheck = e.m_lastUpdate;
    e.m_lastFullscreenLoad = e.m_lastUpdate;
    // As when decoded: a login kept here for this camera is read when it is needed.
    if (e.isManualWebcam())
        e.noteLoginUnread();
    return element;
}

bool WebcamElement::canReadSyncRecord(const QByteArray &record)
{
    WebcamElement scratch;
    return scratch.readSyncRecord(record);
}

bool WebcamElement::readSyncRecord(const QByteArray &record)
{
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 version = 0;
    in >> version;
    if (version != kSyncRecordVersion)
        return false;
    WebcamElement &e = *this;
    in >> e.m_title >> e.m_url >> e.m_liveurl >> e.m_geoRSSPoint >> e.m_ratingcount >> e.m_city >> e.m_refererurl
        >> e.m_timelapseURL;
    readSyncOptional(in, e.m_type);
    readSyncOptional(in, e.m_active);
    readSyncOptional(in, e.m_updateInterval);
    readSyncOptional(in, e.m_lastUpdate);
    readSyncOptional(in, e.m_rating);
    readSyncOptional(in, e.m_views);
    readSyncOptional(in, e.m_browserAgentRequired);
    return in.status() == QDataStream::Ok && in.atEnd();
}

void WebcamElement::noteLoginUnread()
{
    m_keychainAccount = keychainAccount();
    m_loginUnread = true;
    m_decodedUrl = m_url;
    WebcamLogins::markUnread(m_keychainAccount, m_url);
}

KeyedUnarchiver::Factory WebcamElement::archiveFactory()
{
    return [](KeyedUnarchiver &coder) -> KeyedObject { return initWithCoder(coder); };
}

void WebcamElement::registerArchiveClass(KeyedUnarchiver &coder)
{
    coder.setClass(QString::fromLatin1(kArchiveClassName), archiveFactory());
}

void WebcamElement::encodeWithCoder(KeyedArchiver &coder) const
{
    coder.encodeObject(m_title, QStringLiteral("title"));
    coder.encodeObject(boxed(m_position), QStringLiteral("position"));
    coder.encodeObject(m_url, QStringLiteral("url"));
    coder.encodeObject(m_liveurl, QStringLiteral("liveurl"));
    coder.encodeObject(m_geoRSSPoint, QStringLiteral("georsspoint"));
    coder.encodeObject(boxed(m_type), QStringLiteral("type"));
    coder.encodeObject(boxed(m_active), QStringLiteral("active"));
    coder.encodeObject(m_webcamtravelid, QStringLiteral("webcamtravelid"));
    coder.encodeObject(boxed(m_updateInterval), QStringLiteral("updateinterval"));
    coder.encodeObject(boxed(m_lastUpdate), QStringLiteral("lastupdate"));
    coder.encodeObject(boxed(m_rating), QStringLiteral("rating"));
    coder.encodeObject(m_ratingcount, QStringLiteral("ratingcount"));
    coder.encodeObject(boxed(m_views), QStringLiteral("views"));
    coder.encodeObject(m_city, QStringLiteral("city"));
    coder.encodeObject(boxed(m_browserAgentRequired), QStringLiteral("agent"));
    coder.encodeObject(m_refererurl, QStringLiteral("referer"));
    coder.encodeObject(m_timelapseURL, QStringLiteral("timelapseURL"));
}

QString WebcamElement::keychainAccount() const
{
    return isManualWebcam() ? m_webcamtravelid : QString();
}

bool WebcamElement::isLoginUnread() const
{
    takeKnownLogin();
    return m_loginUnread;
}

void WebcamElement::readLogin() const
{
    if (!isLoginUnread())
        return;
    std::optional<WebcamLogins::Login> login = WebcamLogins::read(m_keychainAccount);
    if (!login) {
        WebcamLogins::markUnread(m_keychainAccount, m_decodedUrl);
        login = WebcamLogins::read(m_keychainAccount);
    }
    if (!login)
        return;
    takeLogin(*login);
    // Copied to the record's own items at once, so that an address changed before the next save
    // still has them; that save removes those under the address.
    if (!m_addressKeychainAccount.isEmpty())
        storeKeychainItems();
}

void WebcamElement::readLoginLater(QObject *context, std::function<void()> done) const
{
    if (!isLoginUnread()) {
        done();
        return;
    }
    WebcamLogins::readLater(m_keychainAccount, m_decodedUrl, context, std::move(done));
}

void WebcamElement::takeKnownLogin() const
{
    if (!m_loginUnread)
        return;
    if (const std::optional<WebcamLogins::Login> login = WebcamLogins::known(m_keychainAccount))
        takeLogin(*login);
}

// Items stored before each record had its own, under the address, are used until the next save moves
// them to the record's own account and removes them. Items win over a login written in the address.
void WebcamElement::takeLogin(const WebcamLogins::Login &login) const
{
    m_loginUnread = false;
    m_keychainUser = login.user;
    m_keychainPassword = login.password;
    m_addressKeychainAccount = login.addressAccount;
    if (const QString user = login.effectiveUser(); !user.isEmpty())
        m_user = user;
    if (const QString password = login.effectivePassword(); !password.isEmpty())
        m_password = password;
}

// Addresses saved with a name and password in them, before they were taken out when typed: the next
// save stores the bare addresses and the login in items. Items already stored win over the addresses.
void WebcamElement::takeCredentialsFromAddress()
{
    for (QString *address : {&m_url, &m_liveurl}) {
        const UrlUserInfo::Parts parts = UrlUserInfo::split(*address);
        if (!parts.found)
            continue;
        *address = parts.address;
        if (m_user.isEmpty())
            m_user = parts.user;
        if (m_password.isEmpty())
            m_password = parts.password;
    }
}

bool WebcamElement::storeKeychainItems() const
{
    const QString account = keychainAccount();
    if (account.isEmpty())
        return true;
    // A login taken from the address must not replace items it has not seen, and items former
    // versions kept under the address must move before the address is no longer known.
    if (isLoginUnread() && (!m_user.isEmpty() || !m_password.isEmpty() || m_url != m_decodedUrl))
        readLogin();
    // Items of an identity the record no longer has are removed afterwards.
    if (m_keychainAccount != account) {
        if (!m_keychainAccount.isEmpty())
            m_formerKeychainAccounts.append(m_keychainAccount);
        m_keychainAccount = account;
        m_keychainUser.clear();
        m_keychainPassword.clear();
    }
    bool stored = true;
    if (!m_user.isEmpty() && m_user != m_keychainUser) {
        if (storeItem(m_user, kUserService, account))
            m_keychainUser = m_user;
        else
            stored = false;
    }
    if (!m_password.isEmpty() && m_password != m_keychainPassword) {
        if (storeItem(m_password, kPasswordService, account))
            m_keychainPassword = m_password;
        else
            stored = false;
    }
    if (!m_loginUnread)
        WebcamLogins::update(account, m_keychainUser, m_keychainPassword);
    return stored;
}

// ---- Legacy database rows

namespace {

QMutex s_legacyRowMutex;

const QString kRowHeadSql = QStringLiteral("SELECT title, position, type, active, webcamtravelid, lastupdate FROM "
                                           "bookmarks WHERE id=?");
const QString kRowRestSql = QStringLiteral("SELECT user, password, geoRSSPoint, url, liveurl, homepage, "
                                           "updateinterval, streetcam, rating, views, city, ratingcount FROM "
                                           "bookmarks WHERE id=?");

SQLiteDatabase *connectionOrShared(SQLiteDatabase *connection)
{
    return connection ? connection : Database::sharedDatabase()->getDatabase();
}

// The row's statement with the row id bound, stepped to its row; invalid when there is none.
SQLiteStatement selectRow(SQLiteDatabase *connection, const QString &sql, qint64 rowId)
{
    if (!connection)
        return SQLiteStatement();
    SQLiteStatement statement = connection->prepare(sql);
    if (!statement.bind(1, rowId) || statement.step() != SQLiteStatement::Step::Row)
        return SQLiteStatement();
    return statement;
}

} // namespace

std::shared_ptr<WebcamElement> WebcamElement::initWithPrimaryKey(qint64 rowId, SQLiteDatabase *connection)
{
    // Taken before the lock: the shared database's first use reads rows itself.
    SQLiteDatabase *database = connectionOrShared(connection);
    QMutexLocker locker(&s_legacyRowMutex);
    std::shared_ptr<WebcamElement> element(new WebcamElement);
    element->m_primaryKey = rowId;
    element->m_title = QStringLiteral("");
    element->m_position = 0;
    element->m_type = 0;
    element->m_active = WebcamStateActive;
    element->m_webcamtravelid = StringHelpers::stringWithNewUUID();
    element->m_lastUpdate = 0.0;
    if (const SQLiteStatement row = selectRow(database, kRowHeadSql, rowId); row.isValid()) {
        element->m_title = row.text(0).value_or(QString());
        element->m_position = row.integer(1).value_or(0);
        element->m_type = row.integer(2).value_or(0);
        if (const std::optional<qint64> active = row.integer(3); active && *active != 0)
            element->m_active = active;
        const QString id = row.text(4).value_or(QString());
        if (id.size() >= 2 && !Global::canonicalId(id).isEmpty())
            element->m_webcamtravelid = Global::canonicalId(id);
        element->m_lastUpdate = plausibleTime(row.real(5)).value_or(0.0);
    }
    element->m_lastUpdateCheck = element->m_lastUpdate;
    element->m_lastFullscreenLoad = element->m_lastUpdate;
    element->m_distance = -1.0;
    element->m_dirty = false;
    return element;
}

bool WebcamElement::hydrate(SQLiteDatabase *connection)
{
    SQLiteDatabase *database = connectionOrShared(connection);
    QMutexLocker locker(&s_legacyRowMutex);
    if (m_hydrated)
        return true;
    m_user = QStringLiteral("");
    m_password = QStringLiteral("");
    m_geoRSSPoint = QStringLiteral("");
    m_url = QStringLiteral("");
    m_liveurl = QStringLiteral("");
    m_updateInterval = 0;
    m_browserAgentRequired = false;
    m_rating = 0;
    m_views = 0;
    m_city = QStringLiteral("");
    m_ratingcount = QStringLiteral("");
    bool stored = true;
    if (const SQLiteStatement row = selectRow(database, kRowRestSql, m_primaryKey);
        row.isValid()) {
        setGeoRSSPoint(row.text(2).value_or(QString()));
        // A login written in an address of one's own camera moves to the fields; the columns win.
        // A camera keeps one login: the image address's, when both addresses bring one.
        const QString image = row.text(3).value_or(QString());
        const QString live = row.text(4).value_or(QString());
        setUrl(image);
        const QString imageUser = m_user;
        const QString imagePassword = m_password;
        if (setLiveurl(live) && UrlUserInfo::split(image).found) {
            m_droppedLiveLogin = m_user != imageUser || m_password != imagePassword;
            m_user = imageUser;
            m_password = imagePassword;
        }
        setUpdateInterval(row.integer(6).value_or(0));
        setBrowserAgentRequired(row.integer(7).value_or(0));
        m_rating = row.integer(8).value_or(0);
        m_views = row.integer(9).value_or(0);
        m_city = row.text(10).value_or(QString());
        m_ratingcount = row.text(11).value_or(QString());
        const QString addressUser = m_user;
        const QString addressPassword = m_password;
        if (const QString user = row.text(0).value_or(QString()); !user.isEmpty())
            m_user = user;
        if (const QString password = row.text(1).value_or(QString()); !password.isEmpty())
            m_password = password;
        // The columns' login won over one the addresses brought.
        m_droppedLiveLogin |= UrlUserInfo::split(live).found && (m_user != addressUser || m_password != addressPassword);
        m_droppedImageLogin = UrlUserInfo::split(image).found && (m_user != addressUser || m_password != addressPassword);
    }
    // Former versions kept a login in the keychain under the camera's address; a row whose login
    // was moved there already finds it again.
    const bool manual = m_webcamtravelid.isEmpty() || isManualWebcam();
    const std::pair<QString *, const QString *> fields[] = {{&m_user, &kUserService}, {&m_password, &kPasswordService}};
    for (const auto &[value, service] : fields) {
        if (m_url.isEmpty())
            break;
        if (!value->isEmpty())
            stored = storeItem(*value, *service, m_url) && stored;
        else if (manual)
            *value = Keychain::readPassword(*service, m_url).value_or(QString());
    }
    updateActive();
    m_hydrated = true;
    return stored;
}

void WebcamElement::removeStaleKeychainItems() const
{
    // The items under the address go first: while a cleared value's own item is gone, they would
    // bring it back.
    if (!m_addressKeychainAccount.isEmpty() && (m_user.isEmpty() || m_user == m_keychainUser)
        && (m_password.isEmpty() || m_password == m_keychainPassword)) {
        bool removed = removeItem(kUserService, m_addressKeychainAccount);
        removed = removeItem(kPasswordService, m_addressKeychainAccount) && removed;
        if (removed)
            m_addressKeychainAccount.clear();
    }
    while (!m_formerKeychainAccounts.isEmpty()) {
        const QString former = m_formerKeychainAccounts.first();
        if (!removeItem(kUserService, former) || !removeItem(kPasswordService, former))
            break;
        m_formerKeychainAccounts.removeFirst();
    }
    if (m_keychainAccount.isEmpty())
        return;
    if (m_user.isEmpty() && !m_keychainUser.isEmpty() && removeItem(kUserService, m_keychainAccount))
        m_keychainUser.clear();
    if (m_password.isEmpty() && !m_keychainPassword.isEmpty() && removeItem(kPasswordService, m_keychainAccount))
        m_keychainPassword.clear();
    if (!m_loginUnread)
        WebcamLogins::update(m_keychainAccount, m_keychainUser, m_keychainPassword);
}

void WebcamElement::removeKeychainItems() const
{
    // Items former versions kept under the address are this record's to remove only once seen.
    readLogin();
    if (!m_addressKeychainAccount.isEmpty())
        m_formerKeychainAccounts.append(std::exchange(m_addressKeychainAccount, QString()));
    if (!m_keychainAccount.isEmpty()) {
        WebcamLogins::update(m_keychainAccount, QString(), QString());
        m_formerKeychainAccounts.append(std::exchange(m_keychainAccount, QString()));
        m_keychainUser.clear();
        m_keychainPassword.clear();
    }
    removeStaleKeychainItems();
}

bool WebcamElement::takeAddress(QString &field, const QString &address)
{
    if (!isManualWebcam()) {
        m_dirty |= assignChanged(field, address);
        return false;
    }
    // Typed into an address, the name and password would be stored and shown with it.
    const UrlUserInfo::Parts parts = UrlUserInfo::split(address);
    m_dirty |= assignChanged(field, parts.address);
    if (parts.found) {
        m_user = parts.user;
        m_password = parts.password;
    }
    return parts.found;
}

void WebcamElement::setTitle(const QString &title)
{
    m_dirty |= assignChanged(m_title, title);
}

bool WebcamElement::setUrl(const QString &url)
{
    // Items former versions kept under the address are found by it: read (and copied) before it goes.
    if (url != m_url)
        readLogin();
    return takeAddress(m_url, url);
}

bool WebcamElement::setLiveurl(const QString &liveurl)
{
    return takeAddress(m_liveurl, liveurl);
}

void WebcamElement::setRefererurl(const QString &refererurl)
{
    m_dirty |= assignChanged(m_refererurl, refererurl);
}

void WebcamElement::setGeoRSSPoint(const QString &geoRSSPoint)
{
    m_dirty |= assignChanged(m_geoRSSPoint, geoRSSPoint);
}

void WebcamElement::setWebcamtravelid(const QString &webcamtravelid)
{
    m_dirty |= assignChanged(m_webcamtravelid, webcamtravelid);
}

void WebcamElement::setPosition(std::optional<qint64> position)
{
    m_dirty |= assignChanged(m_position, position);
}

void WebcamElement::setType(std::optional<qint64> type)
{
    m_dirty |= assignChanged(m_type, type);
}

void WebcamElement::setUpdateInterval(const QVariant &updateInterval)
{
    if (updateInterval.isValid() && !Global::isNumber(updateInterval))
        return;
    m_dirty |= assignChanged(m_updateInterval, integerValue(updateInterval));
}

void WebcamElement::setBrowserAgentRequired(const QVariant &browserAgentRequired)
{
    if (browserAgentRequired.isValid() && !Global::isNumber(browserAgentRequired))
        return;
    std::optional<bool> required;
    if (browserAgentRequired.isValid())
        required = browserAgentRequired.toDouble() != 0.0;
    m_dirty |= assignChanged(m_browserAgentRequired, required);
}

void WebcamElement::updateWebcamTravelLocation(const QString &title, std::optional<double> newLastUpdate,
                                               std::optional<double> newLastUpdateCheck,
                                               std::optional<qint64> newViews, std::optional<qint64> newRating,
                                               const QString &newRatingCount, const QString &newGeoRSSPoint,
                                               const QString &newCity, const QString &newTimelapse,
                                               const QString &newDirectURL, const QVariant &newDirectInterval,
                                               const QString &newVideoURL, std::optional<qint64> newActive,
                                               const QString &newRefererURL)
{
    setTitle(title);
    setLastUpdate(newLastUpdate);
    setLastUpdateCheck(newLastUpdateCheck);
    setViews(newViews);
    setRating(newRating);
    setRatingcount(newRatingCount);
    setGeoRSSPoint(newGeoRSSPoint);
    setCity(newCity);
    setTimelapseURL(newTimelapse);
    setUrl(newDirectURL);
    setUpdateInterval(newDirectInterval);
    setLiveurl(newVideoURL);
    setActive(newActive);
    setRefererurl(newRefererURL);
    updateActive();
}

void WebcamElement::getWebcamTravelLocation(const QJsonObject &webcam)
{
    WebcamTravelAnswer::fillRecord(*this, webcam);
}

bool WebcamElement::isManualWebcam() const
{
    return m_webcamtravelid.isEmpty() || !StringHelpers::isInteger(m_webcamtravelid);
}

std::optional<WebcamElement::GeoPoint> WebcamElement::geoPointFromText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 2)
        return std::nullopt;
    bool latitudeRead = false;
    bool longitudeRead = false;
    const GeoPoint point{parts.at(0).toDouble(&latitudeRead), parts.at(1).toDouble(&longitudeRead)};
    if (!latitudeRead || !longitudeRead || !Global::isOnEarth(point.latitude, point.longitude))
        return std::nullopt;
    if (point.latitude == 0 && point.longitude == 0)
        return std::nullopt;
    return point;
}

bool WebcamElement::hasDirectAccess() const
{
    return m_updateInterval.value_or(0) >= 1 && !m_url.isEmpty();
}

bool WebcamElement::isBookmarked() const
{
    return LocationsList::sharedLocationsList()->isBookmarked(m_webcamtravelid);
}

void WebcamElement::updateActive()
{
    if (m_type == WebcamSourceManual)
        m_active = WebcamStateActive;
    else if (!m_serverUpdateDone && isBookmarked())
        m_active = WebcamStateActive;
    else if (m_geoRSSPoint.isEmpty())
        m_active = WebcamStateRemoved;
}

bool WebcamElement::isActive()
{
    updateActive();
    return m_active == WebcamStateActive;
}

bool WebcamElement::isInactive()
{
    return !isActive() || (m_type != WebcamSourceManual && m_title.isEmpty());
}

bool WebcamElement::isRemoved() const
{
    if (m_type == WebcamSourceManual || !m_title.isEmpty())
        return false;
    if (!isBookmarked())
        return true;
    const auto secondsSinceCheck = qint64(Clock::secondsSince1970() - m_lastUpdateCheck.value_or(0.0));
    return m_serverUpdateDone && std::abs(secondsSinceCheck) < kRemovedCheckWindowSeconds;
}

QString WebcamElement::shownPlace() const
{
    return isUndescribed() ? localized("NotInDirectory"_tk) : m_city;
}

double WebcamElement::currentAge() const
{
    return std::trunc(std::fabs(Clock::secondsSince1970() - m_lastUpdate.value_or(0.0)));
}

bool WebcamElement::isSameAsDictionary(const QVariantMap &dictionary) const
{
    const QVariant webcamtravelid = dictionary.value(QStringLiteral("webcamtravelid"));
    if (!m_webcamtravelid.isEmpty() && isText(webcamtravelid) && webcamtravelid.toString() == m_webcamtravelid)
        return true;
    const QVariant url = dictionary.value(QStringLiteral("url"));
    return !m_url.isEmpty() && isText(url) && url.toString() == m_url;
}

bool WebcamElement::isSameAsDictionary(const QVariantMap &dictionary, int size) const
{
    return isSameAsDictionary(dictionary) && sizeMatches(dictionary, size);
}

bool WebcamElement::isSameAsWebcamsTravelDictionary(const QVariantMap &dictionary, int size) const
{
    const QVariant webcamtravelid = dictionary.value(QStringLiteral("webcamtravelid"));
    const QVariant url = dictionary.value(QStringLiteral("url"));
    return !m_webcamtravelid.isEmpty() && isText(webcamtravelid) && webcamtravelid.toString() == m_webcamtravelid
           && isText(url) && url.toString() == getImageURL(size, false) && sizeMatches(dictionary, size);
}

QString WebcamElement::getImageURL(int type, bool live) const
{
    const QString imageBase = setting(kImageBaseKey);
    const QString id = StringHelpers::URLEncodedString(m_webcamtravelid);
    switch (type) {
    case 0:
        if (isManualWebcam())
            return m_url;
        if (ScreenTraits::isTablet())
            return imageBase + QStringLiteral("/toenail/%1.jpg").arg(id);
        return imageBase + QStringLiteral("/thumbnail/%1/%2.jpg")
                               .arg(StringHelpers::URLEncodedString(setting(kDeveloperIdKey)), id);
    case 1:
        return live ? m_url : imageBase + QStringLiteral("/webcam/%1.jpg").arg(id);
    case 2:
        return imageBase + QStringLiteral("/icon/%1.png").arg(id);
    default:
        return {};
    }
}

QString WebcamElement::getDaylightURL() const
{
    return setting(kArchiveBaseKey)
           + QStringLiteral("/daylight/webcam/%1.jpg").arg(StringHelpers::URLEncodedString(m_webcamtravelid));
}

QString WebcamElement::getLocationWebURLForBrowser(bool browser) const
{
    if (isManualWebcam())
        return m_url;
    const QString id = StringHelpers::URLEncodedString(m_webcamtravelid);
    if (browser)
        return setting(kWebBaseKey) + QStringLiteral("/webcam/%1").arg(id);
    return setting(kSharePageBaseKey) + QStringLiteral("/id/%1").arg(id);
}

QString WebcamElement::getCacheFilename(int type) const
{
    return ImageCacheFiles::path(type, m_webcamtravelid);
}

QImage WebcamElement::getWebcamImage() const
{
    for (const int type : {1, 0}) {
        const QString path = getCacheFilename(type);
        if (ImageCacheFiles::state(path).isUsable())
            return ImageCacheFiles::readImage(path);
    }
    return {};
}

bool WebcamElement::isAxis() const
{
    return isManualWebcam() && !m_url.isEmpty() && withoutDiacritics(m_url).contains(kAxisPath, Qt::CaseInsensitive);
}

QString WebcamElement::getAxisBaseURL() const
{
    const qsizetype index = m_url.indexOf(kAxisPath, 0, Qt::CaseInsensitive);
    return index >= 0 ? m_url.left(index) : m_url;
}

QString WebcamElement::getSharingText() const
{
    if (!m_city.isEmpty())
        return QStringLiteral("%1 %2").arg(m_title, m_city);
    return m_title;
}

QString WebcamElement::getSharingTitleForEmail() const
{
    return Bundle::localizedString("PromoteEmailSubject"_tk);
}

QString WebcamElement::getProgramLink() const
{
    // Percent-encoded as one query value, so that an address with its own query arrives whole, and
    // without its user name and password, which are not to be published.
    if (isManualWebcam())
        return QStringLiteral("dederu://?url=") + StringHelpers::URLEncodedString(UrlUserInfo::stripped(m_url));
    return QStringLiteral("dederu://?id=") + StringHelpers::URLEncodedString(m_webcamtravelid);
}

QString WebcamElement::getSharingTextForEmail() const
{
    const QString browserLine =
        QStringLiteral("Browser URL: %1\n").arg(UrlUserInfo::stripped(getLocationWebURLForBrowser(false)));
    const QString linkLine = QStringLiteral("Dederu+ Linux URL: %1\n").arg(getProgramLink());
    if (isManualWebcam()) {
        return QStringLiteral("%1\n\n%2%3\n")
            .arg(Bundle::localizedString("PromoteManualEmailBody1"_tk), browserLine, linkLine);
    }
    return QStringLiteral("%1\n\n%2%3\n%4")
        .arg(Bundle::localizedString("PromoteEmailBody1"_tk), browserLine, linkLine,
             Bundle::localizedString("PromoteEmailBody2"_tk));
}

QVariantList WebcamElement::activitySharingItems() const
{
    QVariantList items;
    const QString text = getSharingText();
    if (!text.isEmpty())
        items.append(text);
    const QImage image = getWebcamImage();
    if (!image.isNull())
        items.append(image);
    const QString address = UrlUserInfo::stripped(getLocationWebURLForBrowser(false));
    if (!address.isEmpty())
        items.append(QUrl(address));
    return items;
}

QString WebcamElement::getAgeString()
{
    if (qint64(m_lastUpdate.value_or(0.0)) == 0)
        return QString();
    if (isInactive())
        return localized("WebcamInactive"_tk);
    return WebcamAgeTexts::age(qint64(currentAge()));
}

QString WebcamElement::getShortAgeString()
{
    if (qint64(m_lastUpdate.value_or(0.0)) == 0)
        return QString();
    if (isInactive())
        return localized("WebcamInactive"_tk);
    return WebcamAgeTexts::shortAge(qint64(currentAge()));
}

std::optional<QString> WebcamElement::getUpdateIntervalString() const
{
    const std::optional<QString> interval = updateIntervalText(false);
    if (!interval)
        return std::nullopt;
    return localized("LiveURLMultipleSeconds"_tk, *interval);
}

std::optional<QString> WebcamElement::getShortUpdateIntervalString() const
{
    return updateIntervalText(true);
}

std::optional<QString> WebcamElement::updateIntervalText(bool shortForm) const
{
    if (isRemoved())
        return std::nullopt;
    if (!isManualWebcam() && (m_url.isEmpty() || m_active != WebcamStateActive))
        return std::nullopt;
    return WebcamAgeTexts::updateInterval(m_updateInterval.value_or(0), shortForm);
}
