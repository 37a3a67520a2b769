#pragma once

#include <functional>
#include <optional>

#include <QObject>

#include <QString>

// The logins of cameras of one's own as the keychain holds them, read only when one is needed and
// never by decoding: a list of thousands of such cameras loads without a single keychain call, and a
// picture's worker thread reads the login it needs itself. A camera decoded from a file is noted as
// unread (with the address it had then, under which former versions kept the login); the first
// read of it keeps the answer here for its record (and the record's copies) to take. Any thread.
class WebcamLogins final {
public:
    WebcamLogins() = delete;

    struct Login {
        // Under the record's own account; empty where there is no item.
        QString user;
        QString password;
        // Under the address, where the own account lacks a value and former versions left one.
        QString addressUser;
        QString addressPassword;
        // The address account when items were found under it, else empty.
        QString addressAccount;

        // What the camera is asked with: the own items first, then the address's.
        QString effectiveUser() const { return user.isEmpty() ? addressUser : user; }
        QString effectivePassword() const { return password.isEmpty() ? addressPassword : password; }
    };

    static void markUnread(const QString &account, const QString &address);
    // The login, read from the keychain when it is not yet (blocking: for worker threads, and for a
    // screen that cannot go on without it); nothing when the account was not noted.
    static std::optional<Login> read(const QString &account);
    // Reads the login on a worker thread (noting the account with this address first when it was
    // not), then runs `done` on the context's thread, unless the context is gone by then. For a
    // screen: its thread waits on no keychain.
    // As read, noting the account with this address first when it was not. Any thread.
    static std::optional<Login> readNoting(const QString &account, const QString &address);
    static void readLater(const QString &account, const QString &address, QObject *context, std::function<void()> done);
    // The login when it was read already, without a keychain call.
    static std::optional<Login> known(const QString &account);
    // The account's own items now hold these values (a save stored or removed them); an account not
    // noted stays so.
    static void update(const QString &account, const QString &user, const QString &password);
    // How many keychain calls this class made on the application's main thread.
    static int mainThreadReads();
};
