#pragma once

#include <QObject>

#include "Security/KeychainBackend.h"

// The module's entry, on QtKeychain through Secret Service: no plain-text fallback.
class QtKeychainBackend final : public QObject, public KeychainBackend {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KeychainBackend_iid)
    Q_INTERFACES(KeychainBackend)

public:
    void start(Operation operation, const QString &service, const QString &account, const QString &secret,
               std::function<void(const Result &)> done) override;
};
