#pragma once

#include <functional>

#include <QString>

#include "WebcamLogins.h"

class QObject;
class WebcamElement;

// The keychain items of a user-defined webcam's login: reading them when needed, storing what the
// record holds anew, removing those no longer needed. Works on what the record knows the keychain
// holds (its keychain fields); main thread, but for readLogin, which workers and saves call.
class WebcamElementKeychain final {
public:
    explicit WebcamElementKeychain(const WebcamElement &webcam)
        : m_webcam(webcam)
    {}

    bool storeItems() const;
    void removeStaleItems() const;
    void removeItems() const;
    void readLogin() const;
    void readLoginLater(QObject *context, std::function<void()> done) const;
    // Takes the login once another reader has read it; no keychain call.
    void takeKnownLogin() const;

    // One item stored or removed; each change that lasts passes the model's step mark, where a test
    // may stop the process. False, with a warning logged, when the keychain refused.
    static bool storeItem(const QString &secret, const QString &service, const QString &account);
    static bool removeItem(const QString &service, const QString &account);

private:
    void takeLogin(const WebcamLogins::Login &login) const;

    const WebcamElement &m_webcam;
};
