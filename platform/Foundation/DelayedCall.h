#pragma once

#include <functional>

#include <QString>

class QObject;

// Calls run later on the main thread, aimed at an object: they die with it and can be cancelled
// together ("cancel every delayed call aimed at this object"), or by name. While a test has fixed
// the Clock, no real timer runs: calls fall due as Clock::advance moves time past them, so delays,
// debounces and countdowns are tested without real waits.
class DelayedCall final {
public:
    using Callback = std::function<void()>;
    DelayedCall() = delete;

    // A call is never run inside perform, even with a delay of zero: it comes on a later turn of the
    // event loop (or, under a fixed Clock, at the next advance or runDue). Main thread only.
    static void perform(QObject *target, double seconds, Callback callback, const QString &name = {});
    static void cancelPreviousPerformRequests(QObject *target);
    static void cancelPreviousPerformRequests(QObject *target, const QString &name);
    // Calls waiting for the target (all targets when null), optionally of one name.
    static int pendingCount(const QObject *target = nullptr, const QString &name = {});

    // Runs, in order of their due time, the calls that are due by the fixed Clock; on real time, gives
    // calls still waiting for a fixed clock their timers (Clock::useSystemTime calls it).
    static void runDue();
    // Moves a fixed Clock forward to each due call up to the time and runs it (Clock::advance).
    static void runDueUntil(double secondsSince1970);
};
