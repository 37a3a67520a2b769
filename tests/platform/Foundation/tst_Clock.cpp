/*
 * Checks Clock in its two modes, a fixed time that moves when advanced and system time with an
 * optional shift. The mode and the shift are shared by the whole process, so a test sets the time
 * it needs and cleanup puts system time back. The last test moves a fixed clock from several
 * threads at once and checks the sum.
 */
#include <QtTest>

#include "Foundation/Clock.h"

class tst_Clock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after a failed test too, so a fixed or shifted time does not leak into
    // the next one.
    void cleanup() { Clock::useSystemTime(); }

    void fixedTimeStandsAndAdvances()
    {
        const QDateTime start(QDate(2013, 5, 17), QTime(8, 30, 15, 250), Qt::UTC);
        Clock::setFixed(start);
        QVERIFY(Clock::isFixed());
        QCOMPARE(Clock::now(), start);
        QCOMPARE(Clock::secondsSince1970(), start.toMSecsSinceEpoch() / 1000.0);

        Clock::advance(90.5);
        QCOMPARE(Clock::now(), start.addMSecs(90500));
        Clock::advance(-3600);
        // The steps add up in milliseconds: 90500 forward and 3600000 back leave the clock 3509500
        // ms before start.
        QCOMPARE(Clock::now(), start.addMSecs(90500 - 3600 * 1000));
    }

    void fixedSecondsKeepTheFraction()
    {
        // An eighth of a second is exact in binary, so the value times 1000 is a whole number of
        // milliseconds with no rounding.
        Clock::setFixedSeconds(1368779415.125);
        QCOMPARE(Clock::secondsSince1970(), 1368779415.125);
        QCOMPARE(Clock::now().toMSecsSinceEpoch(), qint64(1368779415125));
        QCOMPARE(Clock::now().timeSpec(), Qt::UTC);
    }

    void systemTimeFollowsTheSystemAndCanBeShifted()
    {
        Clock::setFixedSeconds(100);
        Clock::useSystemTime();
        QVERIFY(!Clock::isFixed());
        qint64 before = QDateTime::currentMSecsSinceEpoch();
        qint64 now = Clock::now().toMSecsSinceEpoch();
        qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(before <= now && now <= after);

        // Moving a running clock shifts it and keeps it running.
        Clock::advance(86400);
        QVERIFY(!Clock::isFixed());
        before = QDateTime::currentMSecsSinceEpoch();
        now = Clock::now().toMSecsSinceEpoch();
        after = QDateTime::currentMSecsSinceEpoch();
        // 86400 s is 86400000 ms, so the reading must lie between the two system readings moved by
        // that much.
        QVERIFY(before + 86400000 <= now && now <= after + 86400000);

        Clock::useSystemTime();
        now = Clock::now().toMSecsSinceEpoch();
        // Going back to system time also drops the shift; a kept one would leave now a day ahead.
        QVERIFY(now <= QDateTime::currentMSecsSinceEpoch());
    }

    void advancesFromManyThreadsAddUp()
    {
        Clock::setFixedSeconds(0);
        constexpr int threadCount = 4;
        constexpr int steps = 2000;
        QList<QThread *> threads;
        // Joined however a check ends.
        const auto joined = qScopeGuard([&threads] {
            // The list is captured by reference, so threads appended after this point are joined
            // too. Deleting a QThread that still runs would abort the program.
            for (QThread *thread : std::as_const(threads)) {
                thread->wait();
                delete thread;
            }
        });
        for (int i = 0; i < threadCount; ++i) {
            threads.append(QThread::create([] {
                for (int step = 0; step < steps; ++step) {
                    Clock::advance(0.5);
                    Clock::now();
                }
            }));
            threads.last()->start();
        }
        QDeadlineTimer deadline(60000);
        for (QThread *thread : std::as_const(threads))
            QVERIFY(thread->wait(deadline));
        // 4 threads times 2000 steps of 0.5 s make 4000 s; an advance lost between threads would
        // leave less.
        QCOMPARE(Clock::secondsSince1970(), threadCount * steps * 0.5);
    }
};

QTEST_GUILESS_MAIN(tst_Clock)
#include "tst_Clock.moc"
