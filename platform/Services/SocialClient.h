#pragma once

#include <memory>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include "Net/HttpClient.h"

class QTimer;
class SocialLoginDelegate;
class SocialLoginFlow;
class SocialRequestDelegate;

// The program's client of a social network: logs in with an OAuth 2 authorization code (the login
// page in the desktop's browser, the answer to a listener on 127.0.0.1 only, the state checked) and
// posts to the network's graph. The token travels in an "Authorization: Bearer" header, never in an
// address. Main thread only.
class SocialClient final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SocialClient)

public:
    struct Settings {
        QUrl authorizationUrl;
        QUrl tokenUrl;
        QString graphBaseUrl; // a graph path goes right after it
        QString appId;
    };

    // Values of a post that are images go as JPEG files of a multipart form; without any, the post
    // is a plain form.
    using Parameters = QVariantMap;

    SocialClient(const Settings &settings, SocialLoginDelegate *loginDelegate, QObject *parent = nullptr);
    ~SocialClient() override;

    // https, or http on 127.0.0.1: no token or code leaves the machine in the clear.
    static bool isAcceptableAddress(const QUrl &address);
    bool hasUsableSettings() const;

    void setLoginDelegate(SocialLoginDelegate *delegate) { m_loginDelegate = delegate; }
    SocialLoginDelegate *loginDelegate() const { return m_loginDelegate; }

    QString accessToken() const { return m_accessToken; }
    QDateTime expirationDate() const { return m_expirationDate; }
    void setAccessToken(const QString &token);
    void setExpirationDate(const QDateTime &date) { m_expirationDate = date; }
    bool isSessionValid() const;

    // Why the last login ended without a token, where the person did not end it themselves.
    enum class LoginProblem { None, PageNotOpened, TimedOut, Failed };

    // How long a login may wait for the browser's answer before it ends as not logged in.
    static constexpr int kDefaultLoginTimeLimitMs = 5 * 60 * 1000;
    static void setLoginTimeLimit(int milliseconds);
    static int loginTimeLimit();

    // Opens the login page in the desktop's browser; the outcome reaches the login delegate. A page
    // no program could open, or no answer within the time limit, ends the login at once.
    void authorize(const QStringList &permissions);
    bool isAuthorizing() const { return m_authorizing; }
    // Ends a waiting login as cancelled by the person; the login delegate hears of it.
    void cancelAuthorization();
    LoginProblem lastLoginProblem() const { return m_lastLoginProblem; }
    // The address the login's answer returns to, while a login waits; empty otherwise.
    QUrl callbackUrl() const;

    // Forgets the token and tells the given delegate.
    void logout(SocialLoginDelegate *delegate);

    // Sends the parameters to the graph path with the method ("POST" or "GET"); the outcome reaches
    // the delegate once. Nothing is sent without a token or to an address that is not acceptable:
    // the delegate hears of a failure.
    void requestWithGraphPath(const QString &path, const Parameters &parameters, const QString &method,
                              SocialRequestDelegate *delegate);

    // The graph path joined onto the base address's own path, on the base's scheme, host and port
    // whatever either holds; empty when the base is no address with a host.
    static QUrl graphAddress(const QString &baseUrl, const QString &path);

    static QByteArray formBody(const Parameters &parameters);
    // The body and its content type; images as "<name>.jpg" parts of type image/jpeg.
    static QPair<QByteArray, QByteArray> multipartBody(const Parameters &parameters, const QByteArray &boundary);

Q_SIGNALS:
    // A login ended, after the login delegate heard of it.
    void loginFinished(bool loggedIn);

private:
    // False when the login's module cannot be loaded.
    bool makeFlow();
    void onGranted();
    void onLoginError(const QString &error, LoginProblem problem = LoginProblem::Failed);
    void finishRequest(SocialRequestDelegate *delegate, const HttpResponse &response);

    Settings m_settings;
    SocialLoginDelegate *m_loginDelegate = nullptr;
    QString m_accessToken;
    QDateTime m_expirationDate;
    std::unique_ptr<SocialLoginFlow> m_flow;
    bool m_authorizing = false;
    LoginProblem m_lastLoginProblem = LoginProblem::None;
    QTimer *m_loginTimer = nullptr;
    quint64 m_loginCount = 0;
};
