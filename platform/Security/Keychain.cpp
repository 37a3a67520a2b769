#include "Keychain.h"

#include <atomic>
#include <memory>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDebug>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QUuid>

#include "Foundation/PluginModule.h"
#include "Security/KeychainBackend.h"

namespace {

// QtKeychain runs its jobs through one executor object created in the thread of the first job, and
// tracks the running job through signal connections to it. Jobs from several threads would cross
// those connections between threads, so every job runs on one thread of ours; callers block on it.
constexpr int kAnswerTimeoutMs = 120 * 1000; // the store may be showing an unlock prompt

using JobResult = KeychainBackend::Result;
using Error = KeychainBackend::Error;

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

// QtKeychain comes with the first call, in a module of its own; loaded on the jobs' thread.
KeychainBackend *backend(QString *problem)
{
    return PluginModule::loadOnce<KeychainBackend>(Keychain::kModuleName, "Keychain: the secret store's module", problem);
}

std::atomic<int> s_mainThreadCalls{0};

JobResult runJob(KeychainBackend::Operation operation, const QString &service, const QString &account,
                 const QString &secret = {})
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        ++s_mainThreadCalls;
    QObject *context = jobContext();
    if (!context)
        return {Error::Other, 0, {}, QStringLiteral("no application runs")};
    // Shared with the job, so that an answer arriving after a time-out has somewhere to go.
    auto pending = std::make_shared<PendingJob>();
    QMetaObject::invokeMethod(
        context,
        [pending, operation, service, account, secret] {
            QString problem;
            KeychainBackend *store = backend(&problem);
            if (!store) {
                pending->result = {Error::NoStore, 0, {}, problem};
                pending->done.release();
                return;
            }
            store->start(operation, service, account, secret, [pending](const JobResult &result) {
                pending->result = result;
                pending->done.release();
            });
        },
        Qt::QueuedConnection);
    if (!pending->done.tryAcquire(1, kAnswerTimeoutMs)) {
        qWarning("Keychain: the secret store did not answer");
        return {Error::Other, 0, {}, QStringLiteral("the keyring did not answer within %1 s").arg(kAnswerTimeoutMs / 1000)};
    }
    return pending->result;
}

void logFailure(const char *what, const QString &service, const JobResult &result)
{
    // Service and error only: the account and the secret stay out of the log.
    qWarning().nospace() << "Keychain: " << what << " failed for service " << service << " (error "
                         << result.code << ")";
}

// The store's reason for a failed call, for the person.
QString refusalText(const JobResult &result)
{
    switch (result.error) {
    case Error::NoStore:
        return QStringLiteral("no keyring is available");
    case Error::AccessDenied:
        return QStringLiteral("the keyring is locked or refused access");
    default:
        return result.errorText.isEmpty() ? QStringLiteral("error %1").arg(result.code) : result.errorText;
    }
}

// The attributes the store client writes on each item (its schema, the service as "server", the
// account as "user"), and how long a search may take before it counts as failed.
const QString kSecretsService = QStringLiteral("org.freedesktop.secrets");
constexpr int kSearchTimeoutMs = 20 * 1000;
using Attributes = QMap<QString, QString>;

QDBusMessage secretsCall(const QString &path, const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kSecretsService, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, kSearchTimeoutMs);
}

bool itemIsGone(const QString &errorName)
{
    return errorName == QLatin1String("org.freedesktop.Secret.Error.NoSuchObject")
           || errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
           || errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod");
}

} // namespace

std::optional<QStringList> Keychain::accounts(const QString &service)
{
    static const int registered = [] {
        qDBusRegisterMetaType<Attributes>();
        return 0;
    }();
    Q_UNUSED(registered);
    if (!QDBusConnection::sessionBus().isConnected())
        return std::nullopt;
    const Attributes wanted{{QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")},
                            {QStringLiteral("server"), service}};
    const QDBusMessage found = secretsCall(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                                           QStringLiteral("SearchItems"), {QVariant::fromValue(wanted)});
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2)
        return std::nullopt;
    // Unlocked items, then locked ones: the attributes of both are readable.
    QList<QDBusObjectPath> items = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0));
    items += qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(1));
    QStringList accounts;
    for (const QDBusObjectPath &item : std::as_const(items)) {
        const QDBusMessage answer = secretsCall(item.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                                {QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Attributes")});
        // An item removed since the search (another program, or this one's own removals) is no
        // failure of the search: it is skipped.
        if (answer.type() == QDBusMessage::ErrorMessage && itemIsGone(answer.errorName()))
            continue;
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
            return std::nullopt;
        const QVariant value = qvariant_cast<QDBusVariant>(answer.arguments().first()).variant();
        const Attributes attributes = qdbus_cast<Attributes>(value);
        // The search matched these already; a store that ignores an attribute is not believed.
        if (attributes.value(QStringLiteral("server")) != service || !attributes.contains(QStringLiteral("user")))
            continue;
        accounts.append(attributes.value(QStringLiteral("user")));
    }
    return accounts;
}

bool Keychain::storePassword(const QString &secret, const QString &service, const QString &account, QString *refusal)
{
    const JobResult result = runJob(KeychainBackend::Operation::Store, service, account, secret);
    if (result.error != Error::None) {
        logFailure("store", service, result);
        if (refusal)
            *refusal = refusalText(result);
    }
    return result.error == Error::None;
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
    const JobResult result = runJob(KeychainBackend::Operation::Read, service, account);
    if (result.error == Error::None)
        return result.secret;
    if (result.error != Error::EntryNotFound)
        logFailure("read", service, result);
    return std::nullopt;
}

bool Keychain::deletePassword(const QString &service, const QString &account)
{
    const JobResult result = runJob(KeychainBackend::Operation::Delete, service, account);
    if (result.error != Error::None && result.error != Error::EntryNotFound)
        logFailure("delete", service, result);
    return result.error == Error::None || result.error == Error::EntryNotFound;
}

int Keychain::mainThreadCalls()
{
    return s_mainThreadCalls.load();
}
