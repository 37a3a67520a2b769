#pragma once

#include <functional>
#include <memory>

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QtPlugin>

// The OAuth 2 authorization code flow of a social login, with its answer's listener on 127.0.0.1.
// It lives in a module of its own, loaded on the first login, so that a run that logs in nowhere
// never loads Qt NetworkAuth. Header only: the module and the program each build it, and nothing but
// these virtual calls crosses between them.
class SocialLoginFlow {
public:
    struct Settings {
        QUrl authorizationUrl;
        QUrl tokenUrl;
        QString clientId;
        QString callbackText; // the page the browser shows once the answer came
    };

    virtual ~SocialLoginFlow() = default;
    // Listens for the answer on 127.0.0.1 (a free port), never on another address.
    virtual bool listen() = 0;
    virtual bool isListening() const = 0;
    virtual void close() = 0;
    // The address the answer returns to.
    virtual QUrl callback() const = 0;
    // Starts a login for the scope: the page to open comes to openPage.
    virtual void grant(const QString &scope) = 0;
    virtual QString token() const = 0;
    // Invalid when the answer named none.
    virtual QDateTime expiration() const = 0;
    virtual void forgetTokens() = 0;

    std::function<void(const QUrl &page)> openPage;
    std::function<void()> granted;
    // The service's error code ("access_denied" when the person refused) or what failed.
    std::function<void(const QString &error)> failed;
};

class SocialLoginFlowFactory {
public:
    virtual ~SocialLoginFlowFactory() = default;
    virtual std::unique_ptr<SocialLoginFlow> createFlow(const SocialLoginFlow::Settings &settings) = 0;
};

#define SocialLoginFlowFactory_iid "net.dederu.SocialLoginFlowFactory/1"
Q_DECLARE_INTERFACE(SocialLoginFlowFactory, SocialLoginFlowFactory_iid)
