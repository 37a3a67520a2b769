/*
 * Drives tap, long press, pan and pinch recognizers with simulated input on a window and a child
 * inside it, and compares what they report. logAs() supplies actions that write state and place
 * into m_log, so a test reads as a list of expected lines. Time is a fixed clock that passTime()
 * moves a little past a delay; a test must let time pass itself, or a long press does not begin
 * and a waiting tap does not give up. init() builds fresh widgets and cleanup() removes them with
 * the recognizers attached to them.
 */
#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QPushButton>
#include <QTest>

#include "Foundation/Clock.h"
#include "UI/LongPressGestureRecognizer.h"
#include "UI/PanGestureRecognizer.h"
#include "UI/PinchGestureRecognizer.h"
#include "UI/TapGestureRecognizer.h"

namespace {

// Answers as told and writes what it is asked.
class GestureDelegate : public QObject, public GestureRecognizerDelegate {
public:
    // Asked when a gesture is about to begin; false makes it fail without a call of its action.
    bool gestureRecognizerShouldBegin(GestureRecognizer *) override { return allowBegin; }
    bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer *, GestureRecognizer *) override
    {
        return simultaneous;
    }
    bool allowBegin = true;
    bool simultaneous = false;
};

QString stateName(GestureRecognizer::State state)
{
    switch (state) {
    case GestureRecognizer::StatePossible: return QStringLiteral("possible");
    case GestureRecognizer::StateBegan: return QStringLiteral("began");
    case GestureRecognizer::StateChanged: return QStringLiteral("changed");
    case GestureRecognizer::StateEnded: return QStringLiteral("ended");
    case GestureRecognizer::StateCancelled: return QStringLiteral("cancelled");
    case GestureRecognizer::StateFailed: return QStringLiteral("failed");
    }
    return {};
}

} // namespace

class TestGestureRecognizer : public QObject {
    Q_OBJECT

    QStringList m_log;
    QWidget *m_window = nullptr;
    // Placed at 20,20 in the window, so a point 10,10 here is 30,30 for a recognizer on m_window.
    QWidget *m_child = nullptr;

    // An action that writes "<name> <state> <x>,<y>" (location in the recognizer's view).
    GestureRecognizer::Action logAs(const QString &name)
    {
        // The name is captured by value because the action runs after logAs() has returned. State
        // and place are read when the action runs, so one action can log the whole course of a
        // gesture.
        return [this, name](GestureRecognizer *recognizer) {
            const QPoint at = recognizer->locationInView(recognizer->view()).toPoint();
            m_log.append(QStringLiteral("%1 %2 %3,%4").arg(name, stateName(recognizer->state())).arg(at.x()).arg(at.y()));
        };
    }

    // Delays run on the fixed clock: no real waiting.
    void passTime(double seconds) { Clock::advance(seconds + 0.01); }

private Q_SLOTS:
    void init()
    {
        Clock::setFixedSeconds(1'700'000'000);
        m_log.clear();
        m_window = new QWidget;
        m_window->resize(320, 480);
        m_child = new QWidget(m_window);
        m_child->setGeometry(20, 20, 200, 200);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanup()
    {
        // Deleting the window takes the child and the recognizers with it, as a recognizer is
        // parented to its view. A test may delete m_child itself, since a deleted child leaves its
        // parent's list.
        delete m_window;
        Clock::useSystemTime();
    }

    void tapsCountAndMovementFails_data()
    {
        QTest::addColumn<int>("required");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("moveBy");
        QTest::addColumn<bool>("recognized");
        QTest::newRow("one tap") << 1 << 1 << 0 << true;
        // 8 points are within the allowed wobble; the 30 of the next row are beyond it.
        QTest::newRow("a small wobble still taps") << 1 << 1 << 8 << true;
        QTest::newRow("a drag is no tap") << 1 << 1 << 30 << false;
        QTest::newRow("two taps of two") << 2 << 2 << 0 << true;
        QTest::newRow("one tap of two") << 2 << 1 << 0 << false;
    }

    void tapsCountAndMovementFails()
    {
        QFETCH(int, required);
        QFETCH(int, clicks);
        QFETCH(int, moveBy);
        QFETCH(bool, recognized);
        auto *tap = new TapGestureRecognizer(this, logAs(QStringLiteral("tap")));
        tap->setNumberOfTapsRequired(required);
        tap->addToView(m_window);
        QCOMPARE(tap->parent(), m_window);
        // Presses inside a child reach the recognizer of its parent.
        for (int i = 0; i < clicks; ++i) {
            QTest::mousePress(m_child, Qt::LeftButton, {}, QPoint(50, 50));
            if (moveBy)
                QTest::mouseMove(m_child, QPoint(50 + moveBy, 50));
            QTest::mouseRelease(m_child, Qt::LeftButton, {}, QPoint(50 + moveBy, 50));
        }
        // Without this wait one click of two would still be pending, neither ended nor failed.
        passTime(TapGestureRecognizer::MultiTapInterval);
        // The recognizer sits on the window and the click in the child, so 50 + 20 = 70 on both
        // axes. With the wobble of 8 the expected line is "tap ended 78,70".
        QCOMPARE(m_log, recognized ? QStringList{QStringLiteral("tap ended %1,70").arg(70 + moveBy)} : QStringList{});
        QCOMPARE(tap->state(), recognized ? GestureRecognizer::StateEnded : GestureRecognizer::StateFailed);
    }

    void aPressWithoutReleaseDoesNotBlockTheNext()
    {
        auto *press = new LongPressGestureRecognizer(this, logAs(QStringLiteral("press")));
        press->setMinimumPressDuration(0.2);
        press->addToView(m_child);
        auto *tap = new TapGestureRecognizer(this, logAs(QStringLiteral("tap")));
        tap->addToView(m_child);
        QTest::mousePress(m_child, Qt::LeftButton, {}, QPoint(10, 10));
        passTime(0.2);
        // The release went elsewhere; the next press starts afresh.
        QTest::mousePress(m_child, Qt::LeftButton, {}, QPoint(30, 30));
        QTest::mouseRelease(m_child, Qt::LeftButton, {}, QPoint(30, 30));
        // The abandoned press is cancelled at its last known place, 10,10, not at the new one. No
        // time passes during the second press, so it ends as a tap and the long press does not
        // begin again.
        QCOMPARE(m_log, (QStringList{"press began 10,10", "press cancelled 10,10", "tap ended 30,30"}));
    }

    void singleTapWaitsForTheDoubleTapToFail()
    {
        auto *doubleTap = new TapGestureRecognizer(this, logAs(QStringLiteral("double")));
        doubleTap->setNumberOfTapsRequired(2);
        doubleTap->addToView(m_child);
        auto *singleTap = new TapGestureRecognizer(this, logAs(QStringLiteral("single")));
        // Holds the single tap back until the double tap has failed; without it the first click of
        // a double tap would already be reported as a single one.
        singleTap->requireGestureRecognizerToFail(doubleTap);
        singleTap->addToView(m_child);

        QTest::mouseClick(m_child, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(m_log.isEmpty()); // waiting for the double tap to give up
        passTime(TapGestureRecognizer::MultiTapInterval);
        QCOMPARE(m_log, QStringList{QStringLiteral("single ended 10,10")});
        QCOMPARE(doubleTap->state(), GestureRecognizer::StateFailed);

        m_log.clear();
        QTest::mouseClick(m_child, Qt::LeftButton, {}, QPoint(12, 10));
        QTest::mouseClick(m_child, Qt::LeftButton, {}, QPoint(12, 10));
        passTime(TapGestureRecognizer::MultiTapInterval);
        QCOMPARE(m_log, QStringList{QStringLiteral("double ended 12,10")});
        QCOMPARE(singleTap->state(), GestureRecognizer::StateFailed);
    }

    void longPressBeginsAfterItsDurationAndTakesTheRestOfThePress()
    {
        // The button lies inside m_child, so the recognizer has to follow presses that are meant
        // for another widget.
        auto *button = new QPushButton(QStringLiteral("under"), m_child);
        button->setGeometry(0, 0, 150, 60);
        button->show();
        int buttonClicks = 0;
        connect(button, &QPushButton::clicked, this, [&buttonClicks] { ++buttonClicks; });
        auto *press = new LongPressGestureRecognizer(this, logAs(QStringLiteral("press")));
        press->setMinimumPressDuration(0.3);
        press->addToView(m_child);

        // Released early: nothing, and the button is clicked as usual.
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10, 10));
        // Time runs on after the release to show that a press already over does not begin late.
        passTime(0.3);
        QVERIFY(m_log.isEmpty());
        QCOMPARE(buttonClicks, 1);

        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
        passTime(0.3);
        QTest::mouseMove(button, QPoint(40, 30));
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 30));
        QCOMPARE(m_log, (QStringList{"press began 10,10", "press changed 40,30", "press ended 40,30"}));
        // Once the long press has begun the button is cut off: its count stays at 1 although the
        // mouse was released over it.
        QCOMPARE(buttonClicks, 1);
        QVERIFY(!button->isDown());

        // Moving away before the duration fails it.
        m_log.clear();
        QTest::mousePress(m_child, Qt::LeftButton, {}, QPoint(100, 100));
        // 30 points exceed the movement allowed by default, so the recognizer has failed before
        // the duration is reached.
        QTest::mouseMove(m_child, QPoint(130, 100));
        passTime(0.3);
        QTest::mouseRelease(m_child, Qt::LeftButton, {}, QPoint(130, 100));
        QVERIFY(m_log.isEmpty());
        QCOMPARE(press->state(), GestureRecognizer::StateFailed);
    }

    void delegateMayRefuseTheBeginning()
    {
        GestureDelegate delegate;
        delegate.allowBegin = false;
        auto *press = new LongPressGestureRecognizer(this, logAs(QStringLiteral("press")));
        press->setMinimumPressDuration(0.2);
        press->setDelegate(&delegate);
        press->addToView(m_child);
        QTest::mousePress(m_child, Qt::LeftButton, {}, QPoint(10, 10));
        passTime(0.2);
        QTest::mouseRelease(m_child, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(m_log.isEmpty());
        QCOMPARE(press->state(), GestureRecognizer::StateFailed);
        // A refusal holds for one press; the delegate is asked again at the next.
        delegate.allowBegin = true;
        QTest::mousePress(m_child, Qt::LeftButton, {}, QPoint(10, 10));
        passTime(0.2);
        QTest::mouseRelease(m_child, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(m_log, (QStringList{"press began 10,10", "press ended 10,10"}));
    }

    void oneGestureExcludesTheOthersUnlessSimultaneous_data()
    {
        QTest::addColumn<bool>("simultaneous");
        QTest::newRow("exclusive") << false;
        QTest::newRow("together") << true;
    }

    void oneGestureExcludesTheOthersUnlessSimultaneous()
    {
        QFETCH(bool, simultaneous);
        GestureDelegate delegate;
        delegate.simultaneous = simultaneous;
        // The map's own pan on the parent, a long press of the screen on the child.
        auto *pan = new PanGestureRecognizer(this, logAs(QStringLiteral("pan")));
        pan->addToView(m_window);
        auto *press = new LongPressGestureRecognizer(this, logAs(QStringLiteral("press")));
        press->setMinimumPressDuration(0.2);
        // Far more than the 20-point move below, so that movement cannot be what fails the press
        // and only the exclusion is tested.
        press->setAllowableMovement(100);
        press->setDelegate(&delegate);
        press->addToView(m_child);

        QTest::mousePress(m_child, Qt::LeftButton, {}, QPoint(10, 10));
        // The pan begins here, before the press has lasted long enough. On the window the place is
        // 30 + 20 = 50 and 10 + 20 = 30.
        QTest::mouseMove(m_child, QPoint(30, 10));
        passTime(0.2);
        QTest::mouseRelease(m_child, Qt::LeftButton, {}, QPoint(30, 10));
        const QStringList panOnly{"pan began 50,30", "pan ended 50,30"};
        // On release the child's recognizer ends before the parent's.
        const QStringList both{"pan began 50,30", "press began 30,10", "press ended 30,10", "pan ended 50,30"};
        QCOMPARE(m_log, simultaneous ? both : panOnly);
    }

    void panTranslatesAndResets()
    {
        QList<QPointF> translations;
        auto *pan = new PanGestureRecognizer(this, [&translations](GestureRecognizer *recognizer) {
            translations.append(static_cast<PanGestureRecognizer *>(recognizer)->translationInView(nullptr));
        });
        pan->addToView(m_child);
        QTest::mousePress(m_child, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(m_child, QPoint(14, 10)); // under the start distance
        QVERIFY(translations.isEmpty());
        // The distance counts from the press at 10, not from where the pan began: 25 - 10 = 15.
        QTest::mouseMove(m_child, QPoint(25, 10));
        QTest::mouseMove(m_child, QPoint(25, 40));
        // Makes 25,40 the new zero, so the next move to 30,40 gives 5,0 instead of 20,30. The
        // release repeats the last value.
        pan->setTranslation(QPointF(0, 0), nullptr);
        QTest::mouseMove(m_child, QPoint(30, 40));
        QTest::mouseRelease(m_child, Qt::LeftButton, {}, QPoint(30, 40));
        QCOMPARE(translations, (QList<QPointF>{{15, 0}, {15, 30}, {5, 0}, {5, 0}}));
        QCOMPARE(pan->state(), GestureRecognizer::StateEnded);
    }

    void pinchFollowsTheTouchpadZoom()
    {
        QList<qreal> scales;
        auto *pinch = new PinchGestureRecognizer(this, [&scales](GestureRecognizer *recognizer) {
            scales.append(static_cast<PinchGestureRecognizer *>(recognizer)->scale());
        });
        pinch->addToView(m_child);
        const QPointF local(50, 50);
        const QPointF global = m_child->mapToGlobal(local);
        auto send = [&](Qt::NativeGestureType type, qreal value) {
            QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, local, local, global, value,
                                      QPointF());
            QApplication::sendEvent(m_child, &event);
        };
        send(Qt::BeginNativeGesture, 0);
        send(Qt::ZoomNativeGesture, 0.5);
        send(Qt::ZoomNativeGesture, 1.0);
        send(Qt::EndNativeGesture, 0);
        // A zoom value is a relative step: 1 * (1 + 0.5) = 1.5, then 1.5 * (1 + 1.0) = 3.0. The
        // begin event reports nothing and the end event repeats the last scale.
        QCOMPARE(scales, (QList<qreal>{1.5, 3.0, 3.0}));
        QCOMPARE(pinch->state(), GestureRecognizer::StateEnded);
        // A mouse press is no pinch; the next pinch starts again at 1.
        QTest::mouseClick(m_child, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(pinch->state(), GestureRecognizer::StateFailed);
        // No begin event this time: the zoom itself starts the pinch, from 1 again, which gives 1
        // * (1 - 0.5) = 0.5.
        send(Qt::ZoomNativeGesture, -0.5);
        QCOMPARE(scales.last(), 0.5);
    }

    void switchingOffCancelsAndGoneTargetsHearNothing()
    {
        auto *target = new QObject;
        auto *press = new LongPressGestureRecognizer(target, logAs(QStringLiteral("press")));
        press->addTarget(this, logAs(QStringLiteral("other")));
        press->setMinimumPressDuration(0.2);
        press->addToView(m_child);
        QTest::mousePress(m_child, Qt::LeftButton, {}, QPoint(10, 10));
        passTime(0.2);
        // The target dies in the middle of the gesture. Its action captures the test and not the
        // target, yet it must not run any more.
        delete target;
        press->setEnabled(false);
        // The press is already cancelled, so the release adds no fourth line.
        QTest::mouseRelease(m_child, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(m_log, (QStringList{"press began 10,10", "other began 10,10", "other cancelled 10,10"}));

        // A recognizer goes with its view.
        QPointer<GestureRecognizer> owned = new TapGestureRecognizer;
        owned->addToView(m_child);
        delete m_child;
        // The child is gone, so the pointer is cleared; m_window lives on and is deleted by
        // cleanup().
        m_child = nullptr;
        QVERIFY(owned.isNull());
    }
};

QTEST_MAIN(TestGestureRecognizer)
#include "tst_GestureRecognizer.moc"
