#include "Keychain.h"

#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QUuid>

#include <qt6keychain/keychain.h>

namespace {

// QtKeychain runs its jobs through one executor object created in the thread of the first job, and
// tracks the running job through signal connections to it. Jobs from several threads would cross
// those connections between threads, so every job runs on one thread of ours; callers block on it.
constexpr int kAnswerTimeoutMs = 120 * 1000; // the store may be showing an unlock prompt

struct JobResult {
    QKeychain::Error error = QKeychain::OtherError;
    QString secret;
    QString errorText;
};

struct PendingJob {
    QSemaphore done;
    JobResult result;
};

QMutex s_threadMutex;
QThread *s_thread = nullptr;
QObject *s_context = nullptr; // lives in s_thread; jobs are started through it

void stopThread()
{
    QMutexLocker locker(&s_threadMutex);
    if (!s_thread)
        return;
    QObject::connect(s_thread, &QThread::finished, s_context, &QObject::deleteLater);
    s_thread->quit();
    s_thread->wait();
    delete s_thread;
    s_thread = nullptr;
    s_context = nullptr;
}

QObject *jobContext()
{
    QMutexLocker locker(&s_threadMutex);
    if (s_context)
        return s_context;
    if (!QCoreApplication::instance()) {
        qWarning("Keychain: no application");
        return nullptr;
    }
    s_thread = new QThread;
    s_thread->setObjectName(QStringLiteral("Keychain"));
    s_context = new QObject;
    s_context->moveToThread(s_thread);
    s_thread->start();
    qAddPostRoutine(stopThread);
    return s_context;
}

JobResult runJob(std::function<QKeychain::Job *()> makeJob)
{
    QObject *context = jobContext();
    if (!context)
        return {QKeychain::OtherError, {}, QStringLiteral("no application runs")};
    // Shared with the job, so that an answer arriving after a time-out has somewhere to go.
    auto pending = std::make_shared<PendingJob>();
    QMetaObject::invokeMethod(
        context,
        [pending, makeJob = std::move(makeJob)] {
            QKeychain::Job *job = makeJob();
            job->setAutoDelete(false);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [pending](QKeychain::Job *finished) {
                pending->result.error = finished->error();
                pending->result.errorText = finished->errorString();
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                    pending->result.secret = read->textData();
                finished->deleteLater();
                pending->done.release();
            });
            job->start();
        },
        Qt::QueuedConnection);
    if (!pending->done.tryAcquire(1, kAnswerTimeoutMs)) {
        qWarning("Keychain: the secret store did not answer");
        return {QKeychain::OtherError, {}, QStringLiteral("the keyring did not answer within %1 s").arg(kAnswerTimeoutMs / 1000)};
    }
    return pending->result;
}

void logFailure(const char *what, const QString &service, QKeychain::Error error)
{
    // Service and error only: the account and the secret stay out of the log.
    qWarning().nospace() << "Keychain: " << what << " failed for service " << service << " (error "
                         << int(error) << ")";
}

// The store's reason for a failed call, for the person.
QString refusalText(const JobResult &result)
{
    switch (result.error) {
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("no keyring is available");
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("the keyring is locked or refused access");
    default:
        return result.errorText.isEmpty() ? QStringLiteral("error %1").arg(int(result.error)) : result.errorText;
    }
}

} // namespace

bool Keychain::storePassword(const QString &secret, const QString &service, const QString &account, QString *refusal)
{
    const JobResult result = runJob([=] {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setTextData(secret);
        return job;
    });
    if (result.error != QKeychain::NoError) {
        logFailure("store", service, result.error);
        if (refusal)
            *refusal = refusalText(result);
    }
    return result.error == QKeychain::NoError;
}

QString Keychain::writeRefusal()
{
    const QString service = QStringLiteral("DederuKeyringCheck");
    const QString account = QStringLiteral("check");
    QString refusal;
    if (!storePassword(QUuid::createUuid().toString(QUuid::WithoutBraces), service, account, &refusal))
        return refusal;
    deletePassword(service, account);
    return {};
}

std::optional<QString> Keychain::readPassword(const QString &service, const QString &account)
{
    const JobResult result = runJob([=] {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        return job;
    });
    if (result.error == QKeychain::NoError)
        return result.secret;
    if (result.error != QKeychain::EntryNotFound)
        logFailure("read", service, result.error);
    return std::nullopt;
}

bool Keychain::deletePassword(const QString &service, const QString &account)
{
    const JobResult result = runJob([=] {
        auto *job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        return job;
    });
    if (result.error != QKeychain::NoError && result.error != QKeychain::EntryNotFound)
        logFailure("delete", service, result.error);
    return result.error == QKeychain::NoError || result.error == QKeychain::EntryNotFound;
}
