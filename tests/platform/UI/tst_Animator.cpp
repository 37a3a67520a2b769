#include <algorithm>

#include <QAnimationDriver>
#include <QtTest>
#include <QWidget>

#include "UI/Animator.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

// Animation time that moves only when the test moves it: what an animation does at each step is the
// same however busy the machine is.
class SteppedAnimationDriver final : public QAnimationDriver {
public:
    SteppedAnimationDriver() { install(); }
    ~SteppedAnimationDriver() override { uninstall(); }

    qint64 elapsed() const override { return m_now; }

    // Animations join the timer on a later turn of the loop: the turn comes first.
    void advanceBy(qint64 milliseconds)
    {
        QCoreApplication::processEvents();
        m_now += milliseconds;
        advance();
    }

private:
    qint64 m_now = 0;
};

} // namespace

class tst_Animator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Animator::setDurationsZero(false); }

    void zeroDurationsSetAtOnceAndCompleteOnALaterTurn()
    {
        Animator::setDurationsZero(true);
        QCOMPARE(Animator::milliseconds(0.3), 0);
        QWidget widget;
        bool done = false;
        QVERIFY(!Animator::animate(&widget, "windowOpacity", 0.5, 0.3, [&] { done = true; }));
        QVERIFY(qAbs(widget.windowOpacity() - 0.5) < 0.01); // stored in steps of 1/255
        QVERIFY(!done);
        QTRY_VERIFY_WITH_TIMEOUT(done, kTimeout);

        qreal last = -1;
        done = false;
        Animator::drive(&widget, 1.0, [&](qreal p) { last = p; }, [&] { done = true; });
        QCOMPARE(last, 1.0);
        QVERIFY(!done);
        QTRY_VERIFY_WITH_TIMEOUT(done, kTimeout);
    }

    void realDurationsAnimateAndComplete()
    {
        QCOMPARE(Animator::milliseconds(0.3), 300);
        SteppedAnimationDriver driver;
        QWidget widget;
        bool done = false;
        QList<qreal> steps;
        QVERIFY(Animator::drive(&widget, 0.05, [&](qreal p) { steps << p; }, [&] { done = true; },
                                QEasingCurve::Linear));
        QVERIFY(!steps.contains(1.0));
        for (int turn = 0; turn < 3; ++turn)
            driver.advanceBy(15);
        QVERIFY(!done);
        QVERIFY(steps.size() >= 2);
        QVERIFY(std::is_sorted(steps.cbegin(), steps.cend()));
        QVERIFY(steps.last() > 0.5 && steps.last() < 1.0);
        driver.advanceBy(15);
        QCOMPARE(steps.last(), 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(done, kTimeout);
    }

    void noCompletionOnceItsOwnerIsGone()
    {
        bool done = false;
        auto *widget = new QWidget;
        Animator::drive(widget, 0.05, {}, [&] { done = true; });
        delete widget;
        // A twin whose owner lives runs its course: by its end the first one's would have come.
        QWidget witness;
        bool witnessDone = false;
        Animator::drive(&witness, 0.05, {}, [&] { witnessDone = true; });
        QTRY_VERIFY_WITH_TIMEOUT(witnessDone, kTimeout);
        QVERIFY(!done);

        Animator::setDurationsZero(true);
        widget = new QWidget;
        Animator::drive(widget, 0.05, {}, [&] { done = true; });
        delete widget;
        QCoreApplication::processEvents();
        QVERIFY(!done);
    }

    void fadesLeaveTheWidgetShownOrHiddenWithoutASnapshotBehind()
    {
        QWidget parent;
        parent.resize(100, 100);
        auto *child = new QWidget(&parent);
        child->setGeometry(10, 10, 50, 50);
        parent.show();

        bool done = false;
        Animator::fade(child, false, 0.05, [&] { done = true; });
        QVERIFY(!child->isVisible()); // the snapshot stands in while it fades
        QTRY_VERIFY_WITH_TIMEOUT(done, kTimeout);
        QVERIFY(!child->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(parent.findChildren<QWidget *>().size(), 1, kTimeout);

        done = false;
        Animator::fade(child, true, 0.05, [&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, kTimeout);
        QVERIFY(child->isVisible());

        done = false;
        bool changed = false;
        Animator::crossFade(child, 0.05, [&] { changed = true; }, [&] { done = true; });
        QVERIFY(changed);
        QTRY_VERIFY_WITH_TIMEOUT(done, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(parent.findChildren<QWidget *>().size(), 1, kTimeout);
    }
};

QTEST_MAIN(tst_Animator)
#include "tst_Animator.moc"
