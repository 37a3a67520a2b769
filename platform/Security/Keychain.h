#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// Generic passwords by service and account in the desktop's secret store (Secret Service through
// QtKeychain, in a module loaded by the first call). There is no plain-text fallback: when no secret store answers, calls fail. The calls
// block until the store answers and may be made from any thread.
class Keychain final {
public:
    Keychain() = delete;

    // The module that reaches the store (KeychainBackend), loaded by the first call.
    static inline const QString kModuleName = QStringLiteral("dederu_keychain");

    // Stores the secret, replacing an existing item of the same service and account. On failure the
    // store's reason, in its own words, goes to `refusal` (never the account or the secret).
    static bool storePassword(const QString &secret, const QString &service, const QString &account,
                              QString *refusal = nullptr);
    // Whether the store keeps a secret now: stores an item of its own and removes it again. Empty
    // when it did; else the store's reason (no store answers, a locked or refusing one).
    static QString writeRefusal();
    // The secret, or nothing when there is no such item or the store fails.
    static std::optional<QString> readPassword(const QString &service, const QString &account);
    // True when the item is gone afterwards (also when there was none).
    static bool deletePassword(const QString &service, const QString &account);
    // The accounts of every item this program's store client keeps under the service, found with
    // one search of the Secret Service (over the session bus, not through the module); nothing when
    // the search fails or no Secret Service answers. Blocking: for worker threads.
    static std::optional<QStringList> accounts(const QString &service);
    // How many calls so far were made on the application's main thread, where each one holds the
    // window until the store answers.
    static int mainThreadCalls();
};
