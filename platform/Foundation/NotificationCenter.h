#pragma once

#include <functional>

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

struct Notification {
    QString name;
    QVariant object;
};

// Named notifications with one object each. Observers are tied to a QObject's life: an observer that
// is destroyed is never called again. Handlers always run on the main thread: synchronously when the
// notification is posted there, queued otherwise.
class NotificationCenter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationCenter)

public:
    using Handler = std::function<void(const Notification &)>;

    static NotificationCenter &defaultCenter();

    void addObserver(QObject *observer, const QString &name, Handler handler);
    void removeObserver(QObject *observer);
    void removeObserver(QObject *observer, const QString &name);

    void postNotification(const QString &name, const QVariant &object = {});

    int observerCount(const QString &name) const;

private:
    NotificationCenter();
    void deliver(const Notification &notification);
    void observerDestroyed();

    struct Entry {
        quint64 id = 0;
        QPointer<QObject> observer;
        QString name;
        Handler handler;
    };
    mutable QMutex m_mutex;
    QList<Entry> m_entries;
    quint64 m_nextId = 1;
};
