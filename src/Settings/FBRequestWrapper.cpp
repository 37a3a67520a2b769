/*
 * Keeps the program's one connection to the social network and its token. FBSessionBegin creates
 * the client on first use and either takes up the token from the keychain or starts a login; a
 * token that arrives later is written back by store. m_isLoggedIn tells posts whether they can
 * send at once, and the stored token and expiry have to be present together to count as a login.
 * moveStoredToken brings a token from the settings store into the keychain, once.
 */
#include "FBRequestWrapper.h"

#include <QPointer>

#include "DataModel/Configuration.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "Security/Keychain.h"
#include "Services/Logger.h"
#include "Settings/FBFeedPost.h"

namespace {

LogLevel s_fbRequestWrapperLog{"FBRequestWrapper"};

// Turns null by itself when the wrapper is deleted, and the next defaultManager() call then builds
// a new one.
QPointer<FBRequestWrapper> s_defaultManager;

// The stored expiry is only checked for presence: an expired token shows as a refused request.
QDateTime distantFuture()
{
    return QDateTime(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace

FBRequestWrapper::FBRequestWrapper() = default;

FBRequestWrapper::~FBRequestWrapper()
{
    // Posts still waiting go first, while they can still reach this connection.
    qDeleteAll(findChildren<FBFeedPost *>(Qt::FindDirectChildrenOnly));
    if (m_facebook)
        m_facebook->setLoginDelegate(nullptr);
}

FBRequestWrapper *FBRequestWrapper::defaultManager()
{
    if (!s_defaultManager)
        s_defaultManager = new FBRequestWrapper;
    return s_defaultManager;
}

// The next wrapper starts without a client, so settings and keychain are read afresh. Pointers
// from earlier defaultManager() calls and the wrapper's posts are gone after this.
void FBRequestWrapper::resetDefaultManager()
{
    delete s_defaultManager.data();
}

// Read when a client is built; one that already exists keeps the settings it was made with.
SocialClient::Settings FBRequestWrapper::settings()
{
    return {QUrl(Configuration::stringForKey(Configuration::kSocialAuthorizationURL).trimmed()),
            QUrl(Configuration::stringForKey(Configuration::kSocialTokenURL).trimmed()),
            Configuration::stringForKey(Configuration::kSocialGraphBaseURL).trimmed(),
            Configuration::stringForKey(Configuration::kFacebookAppID).trimmed()};
}

bool FBRequestWrapper::hasSettings()
{
    // A throwaway client without a delegate applies its own check, so the rule for usable settings
    // stays in one place.
    return SocialClient(settings(), nullptr).hasUsableSettings();
}

QString FBRequestWrapper::storedAccessToken()
{
    const QString token = Keychain::readPassword(kKeychainService, kAccessTokenKey).value_or(QString());
    // Registered before the token is handed out, so the logger knows it as a secret ahead of its
    // first use.
    Logger::registerSecret(token);
    return token;
}

// A missing entry and a text that is no ISO date both give an invalid date, which callers test
// with isValid().
QDateTime FBRequestWrapper::storedExpirationDate()
{
    const std::optional<QString> text = Keychain::readPassword(kKeychainService, kExpirationDateKey);
    return text ? QDateTime::fromString(*text, Qt::ISODate) : QDateTime();
}

void FBRequestWrapper::store(const QString &token, const QDateTime &expireDate)
{
    Logger::registerSecret(token);
    // The expiry first: a token found without one starts a new login, never the reverse.
    const bool stored = Keychain::storePassword(expireDate.toUTC().toString(Qt::ISODate), kKeychainService, kExpirationDateKey)
                        && Keychain::storePassword(token, kKeychainService, kAccessTokenKey);
    // A failed write is only logged; the token the client holds in memory is not touched.
    if (!stored)
        DDLogWarn(s_fbRequestWrapperLog, QStringLiteral("Could not keep the social token in the keychain"));
}

void FBRequestWrapper::clear()
{
    Keychain::deletePassword(kKeychainService, kAccessTokenKey);
    Keychain::deletePassword(kKeychainService, kExpirationDateKey);
}

// Reads the settings store only while kTokenMovedKey is unset. On later runs whatever stands under
// the two keys is removed unread, so the keychain stays the single source of the token.
void FBRequestWrapper::moveStoredToken()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const bool moved = defaults.boolForKey(kTokenMovedKey);
    if (!moved) {
        const QString token = defaults.stringForKey(kAccessTokenKey);
        const QVariant date = defaults.objectForKey(kExpirationDateKey);
        QDateTime expiry = date.toDateTime();
        // The date may be kept as a date or as ISO text, so the second form is tried when the
        // first gives nothing valid.
        if (!expiry.isValid())
            expiry = QDateTime::fromString(date.toString(), Qt::ISODate);
        if (!token.isEmpty() && expiry.isValid()) {
            store(token, expiry);
        } else if (!token.isEmpty()) {
            Logger::registerSecret(token);
            // A token without a usable date is kept alone, but FBSessionBegin also asks for a
            // valid expiry before it counts as a login.
            Keychain::storePassword(token, kKeychainService, kAccessTokenKey);
        }
    }
    // Has to be asked before the removal below, after which both keys would look empty.
    const bool planted = defaults.hasStoredValue(kAccessTokenKey) || defaults.hasStoredValue(kExpirationDateKey);
    if (planted && moved)
        DDLogWarn(s_fbRequestWrapperLog, QStringLiteral("Removed a social token from the settings store without reading it"));
    defaults.removeObjectForKey(kAccessTokenKey);
    defaults.removeObjectForKey(kExpirationDateKey);
    // Set only after the token was handed to the keychain, so a run that stops earlier tries the
    // move again.
    if (!moved)
        defaults.setBool(true, kTokenMovedKey);
    // Writes to disk only when something changed: a value was removed or the flag was set.
    if (planted || !moved)
        defaults.synchronize();
}

void FBRequestWrapper::FBSessionBegin(SocialLoginDelegate *delegate)
{
    if (m_facebook) {
        // A client that exists keeps its token, and only the receiver of its login news changes.
        m_facebook->setLoginDelegate(delegate);
    } else {
        m_facebook = new SocialClient(settings(), delegate, this);
        connect(m_facebook, &SocialClient::loginFinished, this, [](bool loggedIn) {
            // Only a successful login is announced. Failed ones reach the login delegate alone.
            if (loggedIn)
                NotificationCenter::defaultCenter().postNotification(kFacebookNotification);
        });
        const QString token = storedAccessToken();
        // One or two characters do not count as a token. Without a stored pair that passes,
        // m_isLoggedIn stays as it was and the login below is started.
        if (token.size() > 2 && storedExpirationDate().isValid()) {
            m_isLoggedIn = true;
            m_facebook->setAccessToken(token);
            m_facebook->setExpirationDate(distantFuture());
        }
    }
    if (!m_isLoggedIn)
        m_facebook->authorize({kPermission});
}

// Beyond the flag this also changes the keychain: true stores the client's token if it has one
// with a valid expiry, and false wipes the stored pair.
void FBRequestWrapper::setIsLoggedIn(bool loggedIn)
{
    if (loggedIn && m_facebook && !m_facebook->accessToken().isEmpty() && m_facebook->expirationDate().isValid())
        store(m_facebook->accessToken(), m_facebook->expirationDate());
    else
        clear();
    m_isLoggedIn = loggedIn;
}

void FBRequestWrapper::FBExtendSessionWithToken(const QString &token, const QDateTime &expireDate)
{
    // Before the first session there is no client, and the keychain alone takes the token;
    // FBSessionBegin picks it up from there.
    if (m_facebook) {
        m_facebook->setAccessToken(token);
        m_facebook->setExpirationDate(expireDate);
    }
    store(token, expireDate);
}

void FBRequestWrapper::FBLogout()
{
    clear();
    // Flag and keychain are cleared before the client logs out, so whatever it calls back finds
    // the wrapper logged out. socialDidLogOut then repeats the clearing, which does no harm.
    m_isLoggedIn = false;
    if (m_facebook)
        m_facebook->logout(this);
}

// Needs a client, so FBSessionBegin has to come first. Without one, or with an empty path or no
// parameters, it returns without sending and no delegate is called. When the caller gives no
// delegate, the wrapper takes the answer, ignores a success and logs a failure.
void FBRequestWrapper::sendFBRequestWithGraphPath(const QString &path, const QVariantMap &params,
                                                  SocialRequestDelegate *delegate)
{
    if (path.isEmpty() || params.isEmpty() || !m_facebook)
        return;
    // The HTTP client counts the request on the network activity indicator itself.
    m_facebook->requestWithGraphPath(path, params, QStringLiteral("POST"), delegate ? delegate : this);
}

void FBRequestWrapper::resetDelegate()
{
    if (m_facebook)
        m_facebook->setLoginDelegate(nullptr);
}

// Counts as logged in only if the client holds a token and a valid expiry; otherwise the flag goes
// back to false and the stored pair is left alone.
void FBRequestWrapper::socialDidLogIn()
{
    m_isLoggedIn = true;
    if (m_facebook && !m_facebook->accessToken().isEmpty() && m_facebook->expirationDate().isValid())
        store(m_facebook->accessToken(), m_facebook->expirationDate());
    else
        m_isLoggedIn = false;
}

void FBRequestWrapper::socialDidNotLogIn(bool)
{
    m_isLoggedIn = false;
}

void FBRequestWrapper::socialDidExtendToken(const QString &accessToken, const QDateTime &expirationDate)
{
    FBExtendSessionWithToken(accessToken, expirationDate);
}

void FBRequestWrapper::socialDidLogOut()
{
    clear();
    m_isLoggedIn = false;
}

void FBRequestWrapper::socialSessionInvalidated()
{
    FBLogout();
}

void FBRequestWrapper::socialRequestDidLoad(const QVariant &) {}

void FBRequestWrapper::socialRequestDidFail(int statusCode, const QString &error)
{
    DDLogWarn(s_fbRequestWrapperLog, QStringLiteral("Social request failed (%1): %2").arg(statusCode).arg(error));
}
