#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::NotificationCenter()
{
    // The first user may be a worker thread; deliveries belong to the main thread all the same.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

void NotificationCenter::addObserver(QObject *observer, const QString &name, Handler handler)
{
    if (!observer || !handler)
        return;
    // Direct, so that the entry is gone before a queued delivery could reach it.
    connect(observer, &QObject::destroyed, this, &NotificationCenter::observerDestroyed,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    QMutexLocker locker(&m_mutex);
    m_entries.append(Entry{m_nextId++, observer, name, std::move(handler)});
}

void NotificationCenter::removeObserver(QObject *observer)
{
    QMutexLocker locker(&m_mutex);
    m_entries.removeIf([observer](const Entry &entry) { return entry.observer == observer; });
}

void NotificationCenter::removeObserver(QObject *observer, const QString &name)
{
    QMutexLocker locker(&m_mutex);
    m_entries.removeIf(
        [observer, &name](const Entry &entry) { return entry.observer == observer && entry.name == name; });
}

void NotificationCenter::postNotification(const QString &name, const QVariant &object)
{
    Notification notification{name, object};
    if (QThread::currentThread() == thread()) {
        deliver(notification);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, notification] { deliver(notification); }, Qt::QueuedConnection);
}

int NotificationCenter::observerCount(const QString &name) const
{
    QMutexLocker locker(&m_mutex);
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [&name](const Entry &entry) {
        return entry.name == name && !entry.observer.isNull();
    }));
}

void NotificationCenter::deliver(const Notification &notification)
{
    // Handlers may add or remove observers and post again: walk a list of ids, and look each one up
    // again right before its call so that a removed or destroyed observer is skipped.
    QList<quint64> ids;
    {
        QMutexLocker locker(&m_mutex);
        for (const Entry &entry : std::as_const(m_entries)) {
            if (entry.name == notification.name)
                ids.append(entry.id);
        }
    }
    for (quint64 id : std::as_const(ids)) {
        Handler handler;
        {
            QMutexLocker locker(&m_mutex);
            const auto it = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                         [id](const Entry &entry) { return entry.id == id; });
            if (it == m_entries.cend() || it->observer.isNull())
                continue;
            handler = it->handler;
        }
        handler(notification);
    }
}

void NotificationCenter::observerDestroyed()
{
    QMutexLocker locker(&m_mutex);
    m_entries.removeIf([](const Entry &entry) { return entry.observer.isNull(); });
}
