#include <QtTest>
#include <QWidget>

#include "UI/Animator.h"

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
        QTRY_VERIFY(done);

        qreal last = -1;
        done = false;
        Animator::drive(&widget, 1.0, [&](qreal p) { last = p; }, [&] { done = true; });
        QCOMPARE(last, 1.0);
        QVERIFY(!done);
        QTRY_VERIFY(done);
    }

    void realDurationsAnimateAndComplete()
    {
        QCOMPARE(Animator::milliseconds(0.3), 300);
        QWidget widget;
        bool done = false;
        QList<qreal> steps;
        QVERIFY(Animator::drive(&widget, 0.05, [&](qreal p) { steps << p; }, [&] { done = true; }));
        QTRY_VERIFY(done);
        QVERIFY(steps.size() >= 2);
        QCOMPARE(steps.last(), 1.0);
    }

    void noCompletionOnceItsOwnerIsGone()
    {
        bool done = false;
        auto *widget = new QWidget;
        Animator::drive(widget, 0.05, {}, [&] { done = true; });
        delete widget;
        QTest::qWait(150);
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
        QTRY_VERIFY(done);
        QVERIFY(!child->isVisible());
        QTRY_COMPARE(parent.findChildren<QWidget *>().size(), 1);

        done = false;
        Animator::fade(child, true, 0.05, [&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(child->isVisible());

        done = false;
        bool changed = false;
        Animator::crossFade(child, 0.05, [&] { changed = true; }, [&] { done = true; });
        QVERIFY(changed);
        QTRY_VERIFY(done);
        QTRY_COMPARE(parent.findChildren<QWidget *>().size(), 1);
    }
};

QTEST_MAIN(tst_Animator)
#include "tst_Animator.moc"
