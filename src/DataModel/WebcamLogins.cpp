/*
 * Keeps a table of camera logins, one entry for each noted account, and fills an entry from the
 * keychain when its login is first asked for. An account has to be noted before a read finds
 * anything; one call does both, and another runs that on a pool thread and then posts the callback
 * to the application's event loop. One mutex lets a single keychain read run at a time, the other
 * guards the table and is free during the keychain calls, so lookups and saves need not wait for
 * them.
 */
#include "WebcamLogins.h"

#include <atomic>

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include "Security/Keychain.h"

#include "WebcamElement.h"

namespace {

// The login is unset until the keychain was asked. A read that found no items still sets it, with
// empty texts, so it is not repeated.
struct Entry {
    QString address;
    std::optional<WebcamLogins::Login> login;
};

QMutex s_mutex;
QHash<QString, Entry> s_entries;
// One reader at a time, so that two threads needing one login read it once.
QMutex s_readMutex;
std::atomic<int> s_mainThreadReads{0};

QString readItem(const char *service, const QString &account)
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        ++s_mainThreadReads;
    return Keychain::readPassword(QString::fromLatin1(service), account).value_or(QString());
}

} // namespace

void WebcamLogins::markUnread(const QString &account, const QString &address)
{
    if (account.isEmpty())
        return;
    QMutexLocker locker(&s_mutex);
    // Noting an account again drops the login held for it, and the next read asks the keychain
    // anew.
    s_entries.insert(account, Entry{address, std::nullopt});
}

std::optional<WebcamLogins::Login> WebcamLogins::read(const QString &account)
{
    // Taken before s_mutex, never after it: the opposite order elsewhere could deadlock.
    QMutexLocker reading(&s_readMutex);
    QString address;
    {
        QMutexLocker locker(&s_mutex);
        const auto found = s_entries.constFind(account);
        if (found == s_entries.cend())
            return std::nullopt;
        if (found->login)
            return found->login;
        // Copied out, because the entry may change or go once the table is unlocked; it is looked
        // up again below.
        address = found->address;
    }
    Login login;
    login.user = readItem(WebcamElement::kKeychainUserService, account);
    login.password = readItem(WebcamElement::kKeychainPasswordService, account);
    if (!address.isEmpty() && (login.user.isEmpty() || login.password.isEmpty())) {
        login.addressUser = readItem(WebcamElement::kKeychainUserService, address);
        login.addressPassword = readItem(WebcamElement::kKeychainPasswordService, address);
        if (!login.addressUser.isEmpty() || !login.addressPassword.isEmpty())
            login.addressAccount = address;
    }
    QMutexLocker locker(&s_mutex);
    const auto found = s_entries.find(account);
    // Changed meanwhile by a save: its values are newer than this read.
    if (found == s_entries.end())
        return std::nullopt;
    if (!found->login)
        found->login = login;
    return found->login;
}

std::optional<WebcamLogins::Login> WebcamLogins::readNoting(const QString &account, const QString &address)
{
    if (std::optional<Login> login = read(account))
        return login;
    // Noted only after the read gave nothing, as noting would discard a login already held.
    markUnread(account, address);
    return read(account);
}

void WebcamLogins::readLater(const QString &account, const QString &address, QObject *context, std::function<void()> done)
{
    QThreadPool::globalInstance()->start([account, address, context = QPointer<QObject>(context), done = std::move(done)] {
        readNoting(account, address);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [context, done] {
            if (context)
                done();
        }, Qt::QueuedConnection);
    });
}

std::optional<WebcamLogins::Login> WebcamLogins::known(const QString &account)
{
    QMutexLocker locker(&s_mutex);
    const auto found = s_entries.constFind(account);
    return found == s_entries.cend() ? std::nullopt : found->login;
}

void WebcamLogins::update(const QString &account, const QString &user, const QString &password)
{
    QMutexLocker locker(&s_mutex);
    const auto found = s_entries.find(account);
    if (found == s_entries.end())
        return;
    // The address items stay empty, so a login removed by a save is not replaced by one found
    // under the address before.
    Login login;
    login.user = user;
    login.password = password;
    found->login = login;
}

int WebcamLogins::mainThreadReads()
{
    return s_mainThreadReads.load();
}
