/*
 * Runs the authorization code flow on Qt NetworkAuth and passes its signals on to the openPage,
 * granted and failed callbacks. The reply handler must be listening before grant, because the
 * login page is given its address to return to.
 */
#include "OAuthSocialLoginFlow.h"

#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>

OAuthSocialLoginFlow::OAuthSocialLoginFlow(const Settings &settings)
    : m_flow(std::make_unique<QOAuth2AuthorizationCodeFlow>())
{
    // By default it would listen on every address of the machine.
    m_replyHandler = new QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, m_flow.get());
    m_replyHandler->setCallbackText(settings.callbackText);
    m_flow->setReplyHandler(m_replyHandler);
    m_flow->setAuthorizationUrl(settings.authorizationUrl);
    m_flow->setAccessTokenUrl(settings.tokenUrl);
    m_flow->setClientIdentifier(settings.clientId);
    // The callbacks are looked up when a signal comes, so the owner can set them after
    // construction.
    QObject::connect(m_flow.get(), &QAbstractOAuth::authorizeWithBrowser, m_flow.get(), [this](const QUrl &url) {
        if (openPage)
            openPage(url);
    });
    QObject::connect(m_flow.get(), &QAbstractOAuth::granted, m_flow.get(), [this] {
        if (granted)
            granted();
    });
    QObject::connect(m_flow.get(), &QAbstractOAuth2::error, m_flow.get(),
                     [this](const QString &error, const QString &, const QUrl &) {
                         if (failed)
                             failed(error);
                     });
    // Failed requests arrive by a signal of their own, without a service error code, so a fixed
    // text stands in.
    QObject::connect(m_flow.get(), &QAbstractOAuth::requestFailed, m_flow.get(), [this](QAbstractOAuth::Error) {
        if (failed)
            failed(QStringLiteral("request failed"));
    });
}

// Defined here, where the Qt flow is a complete type and unique_ptr can delete it.
OAuthSocialLoginFlow::~OAuthSocialLoginFlow() = default;

bool OAuthSocialLoginFlow::listen()
{
    // Port 0 lets the system pick a free port, so the callback address can differ after each
    // listen.
    return m_replyHandler->listen(QHostAddress::LocalHost, 0);
}

bool OAuthSocialLoginFlow::isListening() const
{
    return m_replyHandler->isListening();
}

void OAuthSocialLoginFlow::close()
{
    m_replyHandler->close();
}

QUrl OAuthSocialLoginFlow::callback() const
{
    return QUrl(m_replyHandler->callback());
}

void OAuthSocialLoginFlow::grant(const QString &scope)
{
    m_flow->setScope(scope);
    m_flow->grant();
}

QString OAuthSocialLoginFlow::token() const
{
    return m_flow->token();
}

QDateTime OAuthSocialLoginFlow::expiration() const
{
    return m_flow->expirationAt();
}

void OAuthSocialLoginFlow::forgetTokens()
{
    m_flow->setToken(QString());
    // The refresh token goes too, as it could obtain a new access token.
    m_flow->setRefreshToken(QString());
}
