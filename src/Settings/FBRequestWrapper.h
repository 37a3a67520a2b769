#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "Services/SocialClient.h"
#include "Services/SocialLoginDelegate.h"
#include "Services/SocialRequestDelegate.h"

// The program's one connection to the social network: login, the token kept in the keychain,
// logout and graph requests. Main thread only.
class FBRequestWrapper final : public QObject, public SocialLoginDelegate, public SocialRequestDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FBRequestWrapper)

public:
    // Keychain items (service, account) of the token and its expiry (ISO 8601, UTC).
    static inline const QString kKeychainService = QStringLiteral("DederuSocial");
    static inline const QString kAccessTokenKey = QStringLiteral("access_token");
    static inline const QString kExpirationDateKey = QStringLiteral("exp_date");
    // Set once a token of an earlier installation left the user-defaults store for the keychain.
    static inline const QString kTokenMovedKey = QStringLiteral("SocialTokenMoved");
    // Posted (no object) when a login finished with a token.
    static inline const QString kFacebookNotification = QStringLiteral("facebookNotification");
    static inline const QString kPermission = QStringLiteral("publish_stream");

    static FBRequestWrapper *defaultManager();
    // Ends the shared connection (tests, and the end of the program); the next use makes a new one.
    static void resetDefaultManager();

    // Whether the four social settings are there and safe: until they are, nothing offers posting.
    static bool hasSettings();
    static SocialClient::Settings settings();

    // Moves a token an earlier installation kept in the user-defaults store into the keychain, once;
    // after that, such values are removed unread: any program of the user can write there.
    static void moveStoredToken();

    void FBSessionBegin(SocialLoginDelegate *delegate);
    void setIsLoggedIn(bool loggedIn);
    bool isLoggedIn() const { return m_isLoggedIn; }
    void FBExtendSessionWithToken(const QString &token, const QDateTime &expireDate);
    void FBLogout();
    void sendFBRequestWithGraphPath(const QString &path, const QVariantMap &params, SocialRequestDelegate *delegate);
    void resetDelegate();
    SocialClient *facebook() const { return m_facebook; }

    // The stored token and expiry; empty when missing.
    static QString storedAccessToken();
    static QDateTime storedExpirationDate();

    void socialDidLogIn() override;
    void socialDidNotLogIn(bool cancelled) override;
    void socialDidExtendToken(const QString &accessToken, const QDateTime &expirationDate) override;
    void socialDidLogOut() override;
    void socialSessionInvalidated() override;
    void socialRequestDidLoad(const QVariant &result) override;
    void socialRequestDidFail(int statusCode, const QString &error) override;

private:
    FBRequestWrapper();
    ~FBRequestWrapper() override;

    static void store(const QString &token, const QDateTime &expireDate);
    static void clear();

    SocialClient *m_facebook = nullptr;
    bool m_isLoggedIn = false;
};
