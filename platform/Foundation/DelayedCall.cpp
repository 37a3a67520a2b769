/*
 * Keeps the waiting calls in one map sorted by due time. On real time perform gives a call a
 * single-shot timer that runs it by its key; under a fixed clock the call waits until runDue or
 * Clock::advance takes it from the front of the map. Cancelling just removes the entry. The map
 * has no lock, so everything here belongs on the main thread.
 */
#include "DelayedCall.h"

#include <limits>
#include <map>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>

#include "Clock.h"
#include "DispatchQueue.h"

namespace {

struct Entry {
    QPointer<QObject> target;
    QString name;
    double due = 0;       // Clock seconds
    quint64 order = 0;    // keeps calls of the same due time in the order they were made
    DelayedCall::Callback callback;
    QPointer<QTimer> timer; // null while the Clock is fixed
};

// Keyed by (due, order) so the next call is always the first entry.
using Key = std::pair<double, quint64>;
std::map<Key, Entry> &entries()
{
    static std::map<Key, Entry> s_entries;
    return s_entries;
}
quint64 s_nextOrder = 0;

void run(const Key &key);

void armTimer(const Key &key, Entry &entry)
{
    // An entry keeps the timer it has, so runDue can pass over all entries again without arming
    // one twice.
    if (entry.timer || Clock::isFixed())
        return;
    // Owned by the application, so timers still waiting at quit go with it.
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    const double remaining = entry.due - Clock::secondsSince1970();
    timer->setInterval(remaining <= 0 ? 0 : int(std::min(remaining * 1000.0, double(std::numeric_limits<int>::max()))));
    QObject::connect(timer, &QTimer::timeout, timer, [key] { run(key); });
    entry.timer = timer;
    timer->start();
}

void erase(std::map<Key, Entry>::iterator it)
{
    if (it->second.timer)
        it->second.timer->deleteLater();
    entries().erase(it);
}

void run(const Key &key)
{
    // A cancelled call's timer may still fire before it is deleted; its key is then gone and
    // nothing runs.
    auto it = entries().find(key);
    if (it == entries().end())
        return;
    // Taken out of the map before the callback runs, so the callback may itself make or cancel
    // calls. The key may refer into the erased entry, so it must not be read after that.
    Entry entry = std::move(it->second);
    erase(it);
    if (entry.target && entry.callback)
        entry.callback();
}

template<typename Predicate>
void cancelWhere(Predicate predicate)
{
    auto &all = entries();
    for (auto it = all.begin(); it != all.end();) {
        // Erasing invalidates only this iterator, so the next one is taken first.
        auto next = std::next(it);
        if (predicate(it->second))
            erase(it);
        it = next;
    }
}

} // namespace

void DelayedCall::perform(QObject *target, double seconds, Callback callback, const QString &name)
{
    Q_ASSERT(MainQueue::isMainThread());
    if (!target || !callback)
        return;
    // The order number keeps keys unique: two calls due at 100 become (100, 0) and (100, 1) and
    // run in that order instead of one overwriting the other. A negative delay counts as zero.
    const Key key{Clock::secondsSince1970() + std::max(0.0, seconds), s_nextOrder++};
    Entry &entry = entries()[key];
    entry.target = target;
    entry.name = name;
    entry.due = key.first;
    entry.order = key.second;
    entry.callback = std::move(callback);
    // A destroyed target's calls are swept at once so they do not pile up.
    static QSet<const QObject *> watched;
    if (!watched.contains(target)) {
        watched.insert(target);
        QObject::connect(target, &QObject::destroyed, [target] {
            // Forgotten here so that a new object at the same address gets a connection of its
            // own.
            watched.remove(target);
            // Qt clears QPointers before it emits destroyed, so the dying target's entries already
            // read as null.
            cancelWhere([](const Entry &e) { return e.target.isNull(); });
        });
    }
    armTimer(key, entry);
}

void DelayedCall::cancelPreviousPerformRequests(QObject *target)
{
    cancelWhere([target](const Entry &e) { return e.target == target; });
}

void DelayedCall::cancelPreviousPerformRequests(QObject *target, const QString &name)
{
    cancelWhere([target, &name](const Entry &e) { return e.target == target && e.name == name; });
}

int DelayedCall::pendingCount(const QObject *target, const QString &name)
{
    int count = 0;
    for (const auto &[key, entry] : entries()) {
        if (entry.target.isNull())
            continue;
        if ((!target || entry.target == target) && (name.isEmpty() || entry.name == name))
            ++count;
    }
    return count;
}

void DelayedCall::runDue()
{
    if (!MainQueue::isMainThread()) {
        runOnMain([] { runDue(); });
        return;
    }
    if (!Clock::isFixed()) {
        for (auto &[key, entry] : entries())
            armTimer(key, entry);
        return;
    }
    // The front is read anew each round, so a call that a callback makes with no delay runs in
    // this same loop.
    while (nextDueTime() <= Clock::secondsSince1970() + 1e-9)
        runNextDue();
}

double DelayedCall::nextDueTime()
{
    // Infinity for an empty map ends the loops here and in Clock::advance without a separate
    // check.
    const auto &all = entries();
    return all.empty() ? std::numeric_limits<double>::infinity() : all.begin()->first.first;
}

void DelayedCall::runNextDue()
{
    // Does not look at the due time; the caller has to compare nextDueTime first.
    if (!entries().empty())
        run(entries().begin()->first);
}
