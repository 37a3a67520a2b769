#pragma once

#include <QDeadlineTimer>
#include <QTest>

// Waits as Qt's QTRY_ macros do, looking every 50 ms, but reads the condition once a look and
// ends on the first look that holds. Those macros read it again after their wait, a third time to
// report: a condition over files that other programs or threads keep rewriting (two replicas alike,
// a list as expected) can hold at one read and not at the next, and failed a test that had seen it
// hold.
class TestWait final {
public:
    TestWait() = delete;

    template <typename Holds> [[nodiscard]] static bool until(Holds holds, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!holds()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(kLookMs);
        }
        return true;
    }

    // The value read at the first look that found it equal to the expected one, else the last read.
    template <typename Read, typename Expected> static auto valueOf(Read read, const Expected &expected, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        auto value = read();
        while (!(value == expected) && !deadline.hasExpired()) {
            QTest::qWait(kLookMs);
            value = read();
        }
        return value;
    }

private:
    static constexpr int kLookMs = 50;
};

#define WAIT_VERIFY(expression, timeoutMs)                                                                            \
    QVERIFY2(TestWait::until([&] { return bool(expression); }, (timeoutMs)), #expression " did not hold in time")

#define WAIT_COMPARE(actual, expected, timeoutMs)                                                                     \
    QCOMPARE(TestWait::valueOf([&] { return (actual); }, (expected), (timeoutMs)), (expected))
