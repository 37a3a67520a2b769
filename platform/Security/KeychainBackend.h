#pragma once

#include <functional>

#include <QString>
#include <QtPlugin>

// The desktop's secret store as Keychain reaches it. It lives in a module of its own, loaded by the
// first call to Keychain, so that a run that needs no password never loads QtKeychain. Header only:
// the module and the program each build it, and nothing but these virtual calls crosses between
// them.
class KeychainBackend {
public:
    enum class Operation { Store, Read, Delete };
    enum class Error { None, EntryNotFound, NoStore, AccessDenied, Other };
    struct Result {
        Error error = Error::Other;
        int code = 0; // the store's own number, for the log
        QString secret;
        QString errorText;
    };

    virtual ~KeychainBackend() = default;
    // Starts the operation on the calling thread, whose event loop brings `done` once.
    virtual void start(Operation operation, const QString &service, const QString &account, const QString &secret,
                       std::function<void(const Result &)> done) = 0;
};

#define KeychainBackend_iid "net.dederu.KeychainBackend/1"
Q_DECLARE_INTERFACE(KeychainBackend, KeychainBackend_iid)
