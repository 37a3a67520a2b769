#include "WebcamElementKeychain.h"

#include <utility>

#include "Security/Keychain.h"
#include "Services/Logger.h"

#include "ModelFiles.h"
#include "WebcamElement.h"

static LogLevel s_webcamElementLog{"WebcamElement"};

namespace {

const QString kUserService = QString::fromLatin1(WebcamElement::kKeychainUserService);
const QString kPasswordService = QString::fromLatin1(WebcamElement::kKeychainPasswordService);

} // namespace

bool WebcamElementKeychain::storeItem(const QString &secret, const QString &service, const QString &account)
{
    const bool stored = Keychain::storePassword(secret, service, account);
    if (!stored)
        DDLogWarn(s_webcamElementLog, QStringLiteral("Could not store the %1 item of a webcam").arg(service));
    ModelFiles::stepDone();
    return stored;
}

bool WebcamElementKeychain::removeItem(const QString &service, const QString &account)
{
    const bool removed = Keychain::deletePassword(service, account);
    if (!removed)
        DDLogWarn(s_webcamElementLog, QStringLiteral("Could not remove the %1 item of a webcam").arg(service));
    ModelFiles::stepDone();
    return removed;
}

void WebcamElementKeychain::readLogin() const
{
    const WebcamElement &e = m_webcam;
    if (!e.isLoginUnread())
        return;
    std::optional<WebcamLogins::Login> login = WebcamLogins::read(e.m_keychainAccount);
    if (!login) {
        WebcamLogins::markUnread(e.m_keychainAccount, e.m_decodedUrl);
        login = WebcamLogins::read(e.m_keychainAccount);
    }
    if (!login)
        return;
    takeLogin(*login);
    // Copied to the record's own items at once, so that an address changed before the next save
    // still has them; that save removes those under the address.
    if (!e.m_addressKeychainAccount.isEmpty())
        storeItems();
}

void WebcamElementKeychain::readLoginLater(QObject *context, std::function<void()> done) const
{
    const WebcamElement &e = m_webcam;
    if (!e.isLoginUnread()) {
        done();
        return;
    }
    WebcamLogins::readLater(e.m_keychainAccount, e.m_decodedUrl, context, std::move(done));
}

void WebcamElementKeychain::takeKnownLogin() const
{
    if (!m_webcam.m_loginUnread)
        return;
    if (const std::optional<WebcamLogins::Login> login = WebcamLogins::known(m_webcam.m_keychainAccount))
        takeLogin(*login);
}

// Items stored before each record had its own, under the address, are used until the next save moves
// them to the record's own account and removes them. Items win over a login written in the address.
void WebcamElementKeychain::takeLogin(const WebcamLogins::Login &login) const
{
    const WebcamElement &e = m_webcam;
    e.m_loginUnread = false;
    e.m_keychainUser = login.user;
    e.m_keychainPassword = login.password;
    e.m_addressKeychainAccount = login.addressAccount;
    if (const QString user = login.effectiveUser(); !user.isEmpty())
        e.m_user = user;
    if (const QString password = login.effectivePassword(); !password.isEmpty())
        e.m_password = password;
}

bool WebcamElementKeychain::storeItems() const
{
    const WebcamElement &e = m_webcam;
    const QString account = e.keychainAccount();
    if (account.isEmpty())
        return true;
    // A login taken from the address must not replace items it has not seen, and items former
    // versions kept under the address must move before the address is no longer known.
    if (e.isLoginUnread() && (!e.m_user.isEmpty() || !e.m_password.isEmpty() || e.m_url != e.m_decodedUrl))
        readLogin();
    // Items of an identity the record no longer has are removed afterwards.
    if (e.m_keychainAccount != account) {
        if (!e.m_keychainAccount.isEmpty())
            e.m_formerKeychainAccounts.append(e.m_keychainAccount);
        e.m_keychainAccount = account;
        e.m_keychainUser.clear();
        e.m_keychainPassword.clear();
    }
    bool stored = true;
    if (!e.m_user.isEmpty() && e.m_user != e.m_keychainUser) {
        if (storeItem(e.m_user, kUserService, account))
            e.m_keychainUser = e.m_user;
        else
            stored = false;
    }
    if (!e.m_password.isEmpty() && e.m_password != e.m_keychainPassword) {
        if (storeItem(e.m_password, kPasswordService, account))
            e.m_keychainPassword = e.m_password;
        else
            stored = false;
    }
    if (!e.m_loginUnread)
        WebcamLogins::update(account, e.m_keychainUser, e.m_keychainPassword);
    return stored;
}

void WebcamElementKeychain::removeStaleItems() const
{
    const WebcamElement &e = m_webcam;
    // The items under the address go first: while a cleared value's own item is gone, they would
    // bring it back.
    if (!e.m_addressKeychainAccount.isEmpty() && (e.m_user.isEmpty() || e.m_user == e.m_keychainUser)
        && (e.m_password.isEmpty() || e.m_password == e.m_keychainPassword)) {
        bool removed = removeItem(kUserService, e.m_addressKeychainAccount);
        removed = removeItem(kPasswordService, e.m_addressKeychainAccount) && removed;
        if (removed)
            e.m_addressKeychainAccount.clear();
    }
    while (!e.m_formerKeychainAccounts.isEmpty()) {
        const QString former = e.m_formerKeychainAccounts.first();
        if (!removeItem(kUserService, former) || !removeItem(kPasswordService, former))
            break;
        e.m_formerKeychainAccounts.removeFirst();
    }
    if (e.m_keychainAccount.isEmpty())
        return;
    if (e.m_user.isEmpty() && !e.m_keychainUser.isEmpty() && removeItem(kUserService, e.m_keychainAccount))
        e.m_keychainUser.clear();
    if (e.m_password.isEmpty() && !e.m_keychainPassword.isEmpty() && removeItem(kPasswordService, e.m_keychainAccount))
        e.m_keychainPassword.clear();
    if (!e.m_loginUnread)
        WebcamLogins::update(e.m_keychainAccount, e.m_keychainUser, e.m_keychainPassword);
}

void WebcamElementKeychain::removeItems() const
{
    const WebcamElement &e = m_webcam;
    // Items former versions kept under the address are this record's to remove only once seen.
    readLogin();
    if (!e.m_addressKeychainAccount.isEmpty())
        e.m_formerKeychainAccounts.append(std::exchange(e.m_addressKeychainAccount, QString()));
    if (!e.m_keychainAccount.isEmpty()) {
        WebcamLogins::update(e.m_keychainAccount, QString(), QString());
        e.m_formerKeychainAccounts.append(std::exchange(e.m_keychainAccount, QString()));
        e.m_keychainUser.clear();
        e.m_keychainPassword.clear();
    }
    removeStaleItems();
}
