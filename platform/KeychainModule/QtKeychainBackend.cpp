/*
 * Runs one asynchronous QtKeychain job per request and reports its outcome in KeychainBackend's
 * terms. start() builds the job, connects its finished signal and only then starts it. The object
 * itself keeps no state between calls: the callback travels with the job's connection.
 */
#include "QtKeychainBackend.h"

#include <qt6keychain/keychain.h>

namespace {

// Both kinds of denial become one error. What has no counterpart becomes Other, and the number in
// Result::code still tells such cases apart.
KeychainBackend::Error errorOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return KeychainBackend::Error::None;
    case QKeychain::EntryNotFound:
        return KeychainBackend::Error::EntryNotFound;
    case QKeychain::NoBackendAvailable:
        return KeychainBackend::Error::NoStore;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return KeychainBackend::Error::AccessDenied;
    default:
        return KeychainBackend::Error::Other;
    }
}

} // namespace

void QtKeychainBackend::start(Operation operation, const QString &service, const QString &account,
                              const QString &secret, std::function<void(const Result &)> done)
{
    QKeychain::Job *job = nullptr;
    switch (operation) {
    case Operation::Store: {
        auto *write = new QKeychain::WritePasswordJob(service);
        write->setKey(account);
        write->setTextData(secret);
        job = write;
        break;
    }
    case Operation::Read: {
        auto *read = new QKeychain::ReadPasswordJob(service);
        read->setKey(account);
        job = read;
        break;
    }
    case Operation::Delete: {
        auto *remove = new QKeychain::DeletePasswordJob(service);
        remove->setKey(account);
        job = remove;
        break;
    }
    }
    // The finished handler deletes the job, so QtKeychain must not do it as well.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *finished) {
        Result result;
        result.error = errorOf(finished->error());
        result.code = int(finished->error());
        result.errorText = finished->errorString();
        // The cast is null for store and delete jobs, which leaves the secret unset.
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            result.secret = read->textData();
        // The job is still emitting its signal, so it may only be deleted later. The result is a
        // copy and does not depend on it.
        finished->deleteLater();
        done(result);
    });
    job->start();
}
