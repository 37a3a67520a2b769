/*
 * Declares the flow with Qt's classes only named, so that including it does not pull in the Qt
 * NetworkAuth headers.
 */
#pragma once

#include "Services/SocialLoginFlow.h"

class QOAuth2AuthorizationCodeFlow;
class QOAuthHttpServerReplyHandler;

// The flow on Qt NetworkAuth.
class OAuthSocialLoginFlow final : public SocialLoginFlow {
public:
    explicit OAuthSocialLoginFlow(const Settings &settings);
    ~OAuthSocialLoginFlow() override;

    bool listen() override;
    bool isListening() const override;
    void close() override;
    QUrl callback() const override;
    void grant(const QString &scope) override;
    QString token() const override;
    QDateTime expiration() const override;
    void forgetTokens() override;

private:
    // Owns the reply handler as well, which is its QObject child and must not be deleted
    // separately.
    std::unique_ptr<QOAuth2AuthorizationCodeFlow> m_flow;
    QOAuthHttpServerReplyHandler *m_replyHandler = nullptr; // owned by m_flow
};
