#include <csignal>

#include <QSignalSpy>
#include <QTest>

#include "Foundation/TerminationSignals.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

} // namespace

class tst_TerminationSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalArrivesOnTheEventLoopOnce()
    {
        TerminationSignals watcher;
        QVERIFY(watcher.isWatching());
        QSignalSpy spy(&watcher, &TerminationSignals::terminationRequested);
        QCOMPARE(::raise(SIGTERM), 0);
        QVERIFY(spy.isEmpty()); // not from inside the handler
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, kTimeout);
        QCOMPARE(spy.first().first().toInt(), SIGTERM);

        // A second signal would act as without the watcher: a quit that hangs can still be ended.
        struct sigaction action = {};
        QCOMPARE(::sigaction(SIGINT, nullptr, &action), 0);
        QVERIFY(action.sa_handler == SIG_DFL);
    }

    void signalsGoBackToTheirDefaultWithTheWatcher()
    {
        {
            TerminationSignals watcher;
            struct sigaction action = {};
            QCOMPARE(::sigaction(SIGHUP, nullptr, &action), 0);
            QVERIFY(action.sa_handler != SIG_DFL);
        }
        struct sigaction action = {};
        QCOMPARE(::sigaction(SIGHUP, nullptr, &action), 0);
        QVERIFY(action.sa_handler == SIG_DFL);
    }
};

QTEST_GUILESS_MAIN(tst_TerminationSignals)
#include "tst_TerminationSignals.moc"
