/*
 * Drives a scroll view through synthetic mouse, wheel, key and enter/leave events and through its
 * own setters, then checks offsets, zoom scales and the order of delegate calls. A recording
 * delegate turns those calls into short strings, so a whole interaction can be compared as one
 * list. Time comes from two sources: the rest after wheel, key and bar input ends when a test
 * advances the fixed clock, while drags use real millisecond delays between events. Animations run
 * with zero duration, yet some results still arrive on a later turn of the event loop, and the
 * tests wait for those with a bounded retry.
 */
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "Foundation/Clock.h"
#include "UI/Animator.h"
#include "UI/ScrollView.h"
#include "UI/TapGestureRecognizer.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

} // namespace

namespace {

// Writes every delegate call into a log, with its flag where it has one.
class RecordingDelegate : public QObject, public ScrollViewDelegate {
public:
    // Entries stay in call order. Tests clear it between phases, so a later comparison sees just
    // the calls of its own phase.
    QStringList log;
    // Null means there is nothing to zoom. Tests switch it back to null to check what the view
    // does then.
    QWidget *zoomed = nullptr;
    // The answer to the scroll-to-top question; set to false, it makes the delegate refuse.
    bool allowTop = true;

    // Did-scroll calls come in runs; one entry stands for a run.
    void note(const QString &call)
    {
        // Only neighbouring scroll entries merge. A flick still shows two of them, one from the
        // drag and one from the deceleration, because endDrag+ and beginDecel stand between. The
        // expected lists therefore don't depend on how many moves or animation steps there were.
        if (call == QLatin1String("scroll") && !log.isEmpty() && log.last() == call)
            return;
        log.append(call);
    }
    void scrollViewDidScroll(ScrollView *) override { note(QStringLiteral("scroll")); }
    void scrollViewWillBeginDragging(ScrollView *) override { note(QStringLiteral("beginDrag")); }
    void scrollViewDidEndDragging(ScrollView *, bool decelerate) override
    {
        // The plus sign marks an end of dragging after which the view goes on moving or settling
        // by itself.
        note(decelerate ? QStringLiteral("endDrag+") : QStringLiteral("endDrag"));
    }
    void scrollViewWillBeginDecelerating(ScrollView *) override { note(QStringLiteral("beginDecel")); }
    void scrollViewDidEndDecelerating(ScrollView *) override { note(QStringLiteral("endDecel")); }
    void scrollViewDidEndScrollingAnimation(ScrollView *) override { note(QStringLiteral("endAnimation")); }
    bool scrollViewShouldScrollToTop(ScrollView *) override { return allowTop; }
    void scrollViewDidScrollToTop(ScrollView *) override { note(QStringLiteral("top")); }
    QWidget *viewForZoomingInScrollView(ScrollView *) override { return zoomed; }
    void scrollViewWillBeginZooming(ScrollView *, QWidget *) override { note(QStringLiteral("beginZoom")); }
    void scrollViewDidEndZooming(ScrollView *, QWidget *, qreal) override { note(QStringLiteral("endZoom")); }
};

// Sends a wheel event straight to the widget, handled before the call returns. The pixel delta is
// null and there is no scroll phase, as with a plain mouse wheel, so the angle alone carries the
// movement. The cursor is put at the widget's middle, which is the point a Ctrl+wheel zoom is
// expected to hold still.
void sendWheel(QWidget *target, const QPoint &angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// A drag from one point to another in steps of a given number of milliseconds, then a rest
// before the release when asked.
void drag(QWidget *target, QPoint from, QPoint to, int steps, int stepMs, int restMs)
{
    // The delays are waited out before the event they belong to, so restMs is the time the pointer
    // stands still before the release. A long rest such as 200 lets the speed die away; a rest of
    // 1 leaves a flick.
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, from);
    // Multiplying before dividing makes the last step land exactly on the end point: from y 300 to
    // 100 in 10 steps the moves go to 280, 260 and so on down to 100.
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(target, from + (to - from) * i / steps, stepMs);
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, to, restMs);
}

// A picture of the given size as the view's zoomed view, between the two limits.
QLabel *zoomPicture(ScrollView &view, RecordingDelegate &delegate, const QSize &viewSize, const QSize &pictureSize,
                    qreal minimum, qreal maximum)
{
    // The picture's geometry and the content size are both given at scale 1, before any zoom. The
    // delegate must outlive its use by the view or be forgotten by it; callers declare it after
    // the view, so it is destroyed first.
    view.setDelegate(&delegate);
    view.resize(viewSize);
    auto *picture = new QLabel(view.contentView());
    picture->setGeometry(QRect(QPoint(), pictureSize));
    delegate.zoomed = picture;
    view.setContentSize(QSizeF(pictureSize));
    view.setMaximumZoomScale(maximum);
    view.setMinimumZoomScale(minimum);
    return picture;
}

// Keeps its zoomed view in the middle of the bounds where the view is smaller, as a picture
// viewer does.
class CentringScrollView : public ScrollView {
public:
    // Stays null until a test sets it, and until then layoutContent moves nothing.
    QWidget *zoomed = nullptr;

protected:
    void layoutContent() override
    {
        if (!zoomed)
            return;
        // Each axis is settled by itself. A picture of 240 by 320 in a view of 480 by 320 goes to
        // x = (480 - 240) / 2 = 120, while its height is not smaller than the view's, so y is 0.
        zoomed->move(zoomed->width() < width() ? (width() - zoomed->width()) / 2 : 0,
                     zoomed->height() < height() ? (height() - zoomed->height()) / 2 : 0);
    }
};

} // namespace

// QTest runs the private slots in the order they are declared, apart from initTestCase, init and
// cleanup, which it calls by name around them, and a slot ending in _data, which supplies rows to
// the test of the same name. Each test builds its own views, so what they share is the animation
// setting and the clock.
class TestScrollView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test, and holds for all of them.
    void initTestCase() { Animator::setDurationsZero(true); }
    // Rests after the wheel, keys and bars come as the fixed clock moves.
    void init() { Clock::setFixedSeconds(1.5e9); }
    // QTest calls this after a failed test too, so the fixed clock doesn't outlast the test that
    // used it.
    void cleanup() { Clock::useSystemTime(); }

    // The least offset is minus the top inset, here -44. The greatest is content height less view
    // height plus the bottom inset: 2000 - 480 = 1520, and 1540 with the inset of 20.
    void geometryFollowsContentOffsetAndInset()
    {
        ScrollView view;
        view.resize(320, 480);
        view.setContentSize(QSizeF(320, 2000));
        QCOMPARE(view.minimumContentOffset(), QPointF(0, 0));
        QCOMPARE(view.maximumContentOffset(), QPointF(0, 1520));
        view.setContentInset(QMarginsF(0, 44, 0, 20));
        QCOMPARE(view.minimumContentOffset(), QPointF(0, -44));
        QCOMPARE(view.maximumContentOffset(), QPointF(0, 1540));

        view.setContentOffset(QPointF(0, -44));
        // The content view is moved by the negated offset, so an offset of -44 leaves a gap of 44
        // above the content. The bounds have the offset as their origin and the view's size.
        QCOMPARE(view.contentView()->pos(), QPoint(0, 44));
        view.setContentOffset(QPointF(0, 300));
        QCOMPARE(view.contentView()->pos(), QPoint(0, -300));
        QCOMPARE(view.bounds(), QRectF(0, 300, 320, 480));
        QVERIFY(view.contentView()->height() >= 2000);

        // A content smaller than the view still scrolls nowhere.
        view.setContentInset(QMarginsF());
        // 100 - 320 and 100 - 480 are negative, so the greatest offset must be held at 0 and not
        // follow the plain subtraction.
        view.setContentSize(QSizeF(100, 100));
        QCOMPARE(view.maximumContentOffset(), QPointF(0, 0));
        QVERIFY(view.verticalScrollBar()->isHidden());
    }

    // A rectangle below the visible part is brought to its lower edge, one above to its upper
    // edge. The first ends at 900 + 90 = 990, so the offset becomes 990 - 400 = 590. The second,
    // 700 to 790, already lies within 590 to 990. The last would need 3080 - 400 = 2680, beyond
    // the greatest offset of 3000 - 400 = 2600.
    void scrollRectToVisibleMovesTheLeast()
    {
        ScrollView view;
        view.resize(320, 400);
        view.setContentSize(QSizeF(320, 3000));
        view.scrollRectToVisible(QRectF(0, 900, 320, 90), false);
        QCOMPARE(view.contentOffset(), QPointF(0, 590));
        view.scrollRectToVisible(QRectF(0, 700, 320, 90), false); // already visible
        QCOMPARE(view.contentOffset(), QPointF(0, 590));
        view.scrollRectToVisible(QRectF(0, 100, 320, 90), false);
        QCOMPARE(view.contentOffset(), QPointF(0, 100));
        view.scrollRectToVisible(QRectF(0, 2990, 320, 90), false); // past the end: clamped
        QCOMPARE(view.contentOffset(), QPointF(0, 2600));
    }

    void wheelAndKeysEndWithDidEndDecelerating_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<qreal>("expectedOffset");
        // Key 0 stands for the wheel, and its -1 is a filler that is not compared. In the other
        // rows, page down moves 40 less than the view's height of 400, and end goes to 2000 - 400
        // = 1600.
        QTest::newRow("wheel") << 0 << -1.0;
        QTest::newRow("down") << int(Qt::Key_Down) << 40.0;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 360.0;
        QTest::newRow("end") << int(Qt::Key_End) << 1600.0;
    }

    void wheelAndKeysEndWithDidEndDecelerating()
    {
        QFETCH(int, key);
        QFETCH(qreal, expectedOffset);
        ScrollView view;
        RecordingDelegate delegate;
        view.setDelegate(&delegate);
        view.resize(320, 400);
        view.setContentSize(QSizeF(320, 2000));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        if (key == 0) {
            // Two notches, so that the log also shows that they count as one movement with a
            // single beginDrag.
            sendWheel(&view, QPoint(0, -120));
            sendWheel(&view, QPoint(0, -120));
            QVERIFY(view.contentOffset().y() > 0);
        } else {
            QTest::keyClick(&view, Qt::Key(key));
            QCOMPARE(view.contentOffset().y(), expectedOffset);
        }
        QVERIFY(view.isDragging());
        QCOMPARE(delegate.log, (QStringList{QStringLiteral("beginDrag"), QStringLiteral("scroll")}));
        // Each movement puts the end off again.
        Clock::advance(0.2);
        // After 0.2 seconds without input the movement still counts as going on; the further 0.1
        // seconds ends it. The clock is fixed, so a slow machine can't end it early.
        QCOMPARE(delegate.log.size(), 2);
        Clock::advance(0.1);
        // Wheel and key input ends with endDrag+ and endDecel, but without a beginDecel between
        // them, unlike a flick with the mouse.
        QCOMPARE(delegate.log, (QStringList{QStringLiteral("beginDrag"), QStringLiteral("scroll"),
                                            QStringLiteral("endDrag+"), QStringLiteral("endDecel")}));
        QVERIFY(!view.isDragging());

        // Home goes back to the top; a key that cannot move does nothing at all.
        delegate.log.clear();
        QTest::keyClick(&view, Qt::Key_Home);
        QCOMPARE(view.contentOffset(), QPointF(0, 0));
        Clock::advance(0.3);
        // A whole movement again: the beginning, one run of scrolling and the two ends.
        QCOMPARE(delegate.log.size(), 4);
        delegate.log.clear();
        QTest::keyClick(&view, Qt::Key_Up);
        QVERIFY(!view.isDragging());
        QVERIFY(delegate.log.isEmpty());
    }

    void scrollBarMovementEndsAfterRest()
    {
        ScrollView view;
        RecordingDelegate delegate;
        view.setDelegate(&delegate);
        view.resize(320, 400);
        view.setContentSize(QSizeF(320, 2000));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QScrollBar *bar = view.verticalScrollBar();
        QEvent leave(QEvent::Leave);
        // Where the real pointer stands when the window appears is not known, so a Leave sent by
        // hand gives the bar a definite starting state.
        QApplication::sendEvent(&view, &leave);
        QVERIFY(bar->isHidden()); // until the content moves or the mouse comes over it
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&view, &enter);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->maximum(), 1600);
        // A page step of the bar is the full view height of 400, whereas the Page Down key moves
        // 360.
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(view.contentOffset(), QPointF(0, 400));
        Clock::advance(0.3);
        QCOMPARE(delegate.log.last(), QStringLiteral("endDecel"));
        QCOMPARE(delegate.log.first(), QStringLiteral("beginDrag"));

        // An offset set in code moves the bar without counting as the user's movement.
        delegate.log.clear();
        view.setContentOffset(QPointF(0, 1000));
        QCOMPARE(bar->value(), 1000);
        // The single entry shows that no beginDrag came with the offset set in code, though the
        // bar's value changed too.
        QCOMPARE(delegate.log, QStringList{QStringLiteral("scroll")});
        QApplication::sendEvent(&view, &leave);
        // The mouse has left, but the recent movement keeps the bar in sight until the clock has
        // moved on by a second.
        QVERIFY(bar->isVisible()); // it just moved
        Clock::advance(1);
        QVERIFY(bar->isHidden());
    }

    void dragWithoutFlickDoesNotDecelerate()
    {
        ScrollView view;
        RecordingDelegate delegate;
        view.setDelegate(&delegate);
        view.resize(320, 400);
        view.setContentSize(QSizeF(320, 2000));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // Ten moves of 20 pixels, then 200 ms of rest, which leaves no speed at the release:
        // endDrag comes without the plus and no deceleration follows. The offset is the full 200,
        // so no part of the path is lost to recognising the drag.
        drag(&view, QPoint(100, 300), QPoint(100, 100), 10, 5, 200);
        QCOMPARE(view.contentOffset(), QPointF(0, 200));
        QCOMPARE(delegate.log, (QStringList{QStringLiteral("beginDrag"), QStringLiteral("scroll"),
                                            QStringLiteral("endDrag")}));
        QVERIFY(!view.isDragging());
        QVERIFY(!view.isDecelerating());

        // The same through the window, as the platform delivers it: the window sees each event
        // before the widget under the pointer.
        delegate.log.clear();
        // The native window exists only once the view has been shown. The drag of 100 pixels adds
        // to the 200 already scrolled, which gives 300; an event handled twice, by window and by
        // widget, would show up in the offset or in the log.
        QWindow *window = view.windowHandle();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 300));
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(window, QPoint(100, 300 - 10 * i), 5);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 200), 200);
        QCOMPARE(view.contentOffset(), QPointF(0, 300));
        QCOMPARE(delegate.log, (QStringList{QStringLiteral("beginDrag"), QStringLiteral("scroll"),
                                            QStringLiteral("endDrag")}));
    }

    void flickDeceleratesWithinTheContent()
    {
        ScrollView view;
        RecordingDelegate delegate;
        view.setDelegate(&delegate);
        view.resize(320, 400);
        view.setContentSize(QSizeF(320, 5000));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // Four moves of 50 pixels at 10 ms each and a release 1 ms later, so the pointer is still
        // fast when it lets go.
        drag(&view, QPoint(100, 300), QPoint(100, 100), 4, 10, 1);
        QTRY_COMPARE_WITH_TIMEOUT(delegate.log.last(), QStringLiteral("endDecel"), kTimeout);
        QCOMPARE(delegate.log, (QStringList{QStringLiteral("beginDrag"), QStringLiteral("scroll"),
                                            QStringLiteral("endDrag+"), QStringLiteral("beginDecel"),
                                            QStringLiteral("scroll"), QStringLiteral("endDecel")}));
        // The drag alone accounts for 200; anything above it came from the deceleration, which
        // must stop at 5000 - 400 = 4600 at the latest.
        QVERIFY(view.contentOffset().y() > 200);
        QVERIFY(view.contentOffset().y() <= 4600);
        QVERIFY(!view.isDecelerating());
    }

    void pullingBeyondTheTopBouncesBack()
    {
        ScrollView view;
        RecordingDelegate delegate;
        view.setDelegate(&delegate);
        view.resize(320, 400);
        view.setContentSize(QSizeF(320, 2000));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(&view, QPoint(100, 100 + 10 * i), 5);
        // The pointer has gone down by 100 pixels, but beyond the edge the content follows by less
        // than that.
        QVERIFY(view.contentOffset().y() < 0);
        QVERIFY(view.contentOffset().y() > -100); // resisted
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 200), 200);
        QTRY_COMPARE_WITH_TIMEOUT(delegate.log.last(), QStringLiteral("endDecel"), kTimeout);
        QCOMPARE(view.contentOffset(), QPointF(0, 0));
        // The pointer rested before the release, so the plus comes from the way back to the edge
        // and not from speed.
        QVERIFY(delegate.log.contains(QStringLiteral("endDrag+")));
    }

    void dragCancelsThePressOfTheWidgetBelow()
    {
        ScrollView view;
        view.resize(320, 400);
        view.setContentSize(QSizeF(320, 2000));
        auto *button = new QPushButton(QStringLiteral("Row"), view.contentView());
        // The button covers content y 100 to 300, so a press at its y 50 is y 150 in the view,
        // where the moves below start. They end at y 50, a path of 100 pixels.
        button->setGeometry(0, 100, 320, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy clicked(button, &QPushButton::clicked);

        // The button moves with the content, so the finger's path is told in the view's terms.
        QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
        QVERIFY(button->isDown());
        for (int i = 1; i <= 5; ++i)
            QTest::mouseMove(&view, QPoint(100, 150 - 20 * i), 5);
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50), 200);
        QCOMPARE(view.contentOffset(), QPointF(0, 100));
        // The drag has to take the press away from the button, or the release would count as a
        // click on a row the user only scrolled.
        QVERIFY(!button->isDown());
        QCOMPARE(clicked.count(), 0);

        // A tap without movement still reaches it.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
        QCOMPARE(clicked.count(), 1);
    }

    void nestedViewsShareDragsByDirection()
    {
        // A sideways pager whose page scrolls up and down, as the viewer's pages when zoomed.
        ScrollView pager;
        pager.resize(300, 400);
        pager.setPagingEnabled(true);
        pager.setContentSize(QSizeF(900, 400));
        auto *page = new ScrollView(pager.contentView());
        page->setGeometry(0, 0, 300, 400);
        page->setContentSize(QSizeF(300, 1200));
        pager.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pager));

        // An upright drag belongs to the inner page alone; the pager can only move sideways and
        // stays at 0.
        drag(page, QPoint(150, 300), QPoint(150, 100), 10, 5, 200);
        QCOMPARE(page->contentOffset(), QPointF(0, 200));
        QCOMPARE(pager.contentOffset(), QPointF(0, 0));

        // The press goes to the page but the moves go to the pager, because the page shifts with
        // the pager's content and its coordinates would shift too. Both start at the same corner,
        // so the points agree. The path of 200 is more than half of the 300 wide page, and the
        // pager settles on the next one.
        QTest::mousePress(page, Qt::LeftButton, Qt::NoModifier, QPoint(250, 200));
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(&pager, QPoint(250 - 20 * i, 200), 5);
        QTest::mouseRelease(&pager, Qt::LeftButton, Qt::NoModifier, QPoint(50, 200), 200);
        QTRY_COMPARE_WITH_TIMEOUT(pager.contentOffset(), QPointF(300, 0), kTimeout);
        QCOMPARE(page->contentOffset(), QPointF(0, 200));
    }

    void dragIsNoTapForTheGesturesBelow()
    {
        // The program's gesture dispatch is in place before any scroll view, as in a running program.
        QWidget earlier;
        (new TapGestureRecognizer)->addToView(&earlier);

        ScrollView pager;
        pager.resize(300, 400);
        pager.setPagingEnabled(true);
        pager.setContentSize(QSizeF(900, 400));
        // Gives the content view the full width of the three pages, so that points on the second
        // page lie inside it.
        pager.contentView()->resize(900, 400);
        int taps = 0;
        auto *tap = new TapGestureRecognizer(&pager, [&taps](GestureRecognizer *) { ++taps; });
        tap->addToView(pager.contentView());
        pager.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pager));

        // QTest hands a press to the widget named, as the window hands it to the one under the mouse.
        QWidget *pages = pager.contentView();
        QTest::mouseClick(pages, Qt::LeftButton, Qt::NoModifier, QPoint(150, 200));
        QCOMPARE(taps, 1);

        // A swipe to the next page.
        QTest::mousePress(pages, Qt::LeftButton, Qt::NoModifier, QPoint(250, 200), 400);
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(&pager, QPoint(250 - 20 * i, 200), 5);
        QTest::mouseRelease(&pager, Qt::LeftButton, Qt::NoModifier, QPoint(50, 200), 200);
        QTRY_COMPARE_WITH_TIMEOUT(pager.contentOffset(), QPointF(300, 0), kTimeout);
        QCOMPARE(taps, 1);

        // Given in content coordinates: with the pager resting at 300, x 450 is the middle of the
        // second page. The count going up shows that the swipe didn't leave the recogniser stuck.
        QTest::mouseClick(pages, Qt::LeftButton, Qt::NoModifier, QPoint(450, 200), 400);
        QCOMPARE(taps, 2);
    }

    void pagingRestsOnWholePages()
    {
        ScrollView view;
        RecordingDelegate delegate;
        view.setDelegate(&delegate);
        view.resize(300, 400);
        view.setContentSize(QSizeF(1500, 400));
        view.setPagingEnabled(true);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // A slow drag less than half a page falls back, more than half goes on.
        drag(&view, QPoint(250, 200), QPoint(150, 200), 10, 5, 200);
        QTRY_COMPARE_WITH_TIMEOUT(delegate.log.last(), QStringLiteral("endDecel"), kTimeout);
        QCOMPARE(view.contentOffset(), QPointF(0, 0));
        drag(&view, QPoint(280, 200), QPoint(80, 200), 10, 5, 200);
        QTRY_COMPARE_WITH_TIMEOUT(view.contentOffset(), QPointF(300, 0), kTimeout);

        // A short flick goes one page on.
        delegate.log.clear();
        // Only 50 pixels, well under half a page, but released while moving, so speed decides here
        // and the view goes from 300 to 600.
        drag(&view, QPoint(200, 200), QPoint(150, 200), 2, 10, 1);
        QTRY_COMPARE_WITH_TIMEOUT(delegate.log.last(), QStringLiteral("endDecel"), kTimeout);
        QCOMPARE(view.contentOffset(), QPointF(600, 0));

        // The wheel of a sideways view pages too.
        delegate.log.clear();
        sendWheel(&view, QPoint(0, -120));
        // The view settles on a page only after the rest, and real waiting doesn't move the fixed
        // clock, so it has to be advanced before the retry below.
        Clock::advance(0.3);
        QTRY_COMPARE_WITH_TIMEOUT(delegate.log.last(), QStringLiteral("endDecel"), kTimeout);
        QCOMPARE(view.contentOffset(), QPointF(900, 0));
        QTest::keyClick(&view, Qt::Key_Left);
        Clock::advance(0.3);
        QTRY_COMPARE_WITH_TIMEOUT(view.contentOffset(), QPointF(600, 0), kTimeout);
    }

    void zoomKeepsToItsLimits()
    {
        ScrollView view;
        RecordingDelegate delegate;
        view.setDelegate(&delegate);
        view.resize(320, 480);
        auto *image = new QLabel(view.contentView());
        image->setGeometry(0, 0, 640, 480);
        delegate.zoomed = image;
        view.setContentSize(QSizeF(640, 480));
        view.setMaximumZoomScale(2);
        view.setMinimumZoomScale(0.5);

        // Picture and content size are both scaled from 640 by 480. Values beyond the limits are
        // clamped and not refused: 5 becomes 2, and 0.1 becomes 0.5.
        view.setZoomScale(0.5);
        QCOMPARE(view.zoomScale(), 0.5);
        QCOMPARE(image->size(), QSize(320, 240));
        QCOMPARE(view.contentSize(), QSizeF(320, 240));
        view.setZoomScale(5);
        QCOMPARE(view.zoomScale(), 2.0);
        QCOMPARE(image->size(), QSize(1280, 960));
        view.setZoomScale(0.1);
        QCOMPARE(view.zoomScale(), 0.5);

        // The rectangle's centre comes to the middle of the view.
        view.zoomToRect(QRectF(400, 200, 160, 240), false);
        QCOMPARE(view.zoomScale(), 2.0);
        QCOMPARE(view.contentOffset(), QPointF(960 - 160, 640 - 240));
        // Beyond the edge the offset stays within the content.
        view.zoomToRect(QRectF(600, 440, 40, 40), false);
        QCOMPARE(view.contentOffset(), view.maximumContentOffset());
        view.zoomToRect(QRectF(0, 0, 640, 960), false);
        QCOMPARE(view.zoomScale(), 0.5);

        // Animated, the end is told on a later turn, once the view is where it goes.
        delegate.log.clear();
        view.zoomToRect(QRectF(400, 200, 160, 240), true);
        // Even with zero duration the end must not be reported inside the call, so a caller can
        // finish its own work before the delegate hears of it.
        QVERIFY(!delegate.log.contains(QStringLiteral("endAnimation")));
        QTRY_COMPARE_WITH_TIMEOUT(delegate.log.last(), QStringLiteral("endAnimation"), kTimeout);
        QCOMPARE(view.zoomScale(), 2.0);
        QCOMPARE(view.contentOffset(), QPointF(800, 400));
    }

    void animatedZoomEndsExactlyOnItsTarget()
    {
        // From 1.5 back to a third, start + (end - start) comes out a rounding below the third; a
        // view resting there would not read as resting on its minimum.
        ScrollView view;
        RecordingDelegate delegate;
        QLabel *image = zoomPicture(view, delegate, QSize(480, 320), QSize(1440, 960), 480.0 / 1440.0, 1.5);

        view.setZoomScale(1.5);
        // The rectangle would fit at 480 / 2880, a sixth, which is below the minimum, so the
        // target is the minimum of a third.
        view.zoomToRect(QRectF(0, 0, 2880, 1920), true);
        QTRY_COMPARE_WITH_TIMEOUT(delegate.log.last(), QStringLiteral("endAnimation"), kTimeout);
        // An exact comparison on purpose: QCOMPARE compares floating-point values with a tolerance
        // and would let the rounding error pass.
        QVERIFY(view.zoomScale() == view.minimumZoomScale());
        QCOMPARE(image->size(), QSize(480, 320));

        view.setZoomScale(1.5);
        view.setZoomScale(view.minimumZoomScale(), true);
        QVERIFY(view.zoomScale() == view.minimumZoomScale());
    }

    void zoomCountsWhereTheSubclassPlacesTheView()
    {
        // A portrait picture in a landscape view stands centred at its fit.
        CentringScrollView view;
        RecordingDelegate delegate;
        QLabel *image = zoomPicture(view, delegate, QSize(480, 320), QSize(960, 1280), 0.25, 2);
        view.zoomed = image;
        view.setZoomScale(0.25);
        QCOMPARE(image->geometry(), QRect(120, 0, 240, 320));

        // The picture's point under the cursor, (720, 640), stays under it.
        view.zoomBy(4, QPointF(300, 160));
        QCOMPARE(view.zoomScale(), 1.0);
        QCOMPARE(image->pos(), QPoint(0, 0));
        QCOMPARE(view.contentOffset(), QPointF(420, 480));

        // The rectangle's centre comes to the middle, animated or not.
        for (const bool animated : {false, true}) {
            // Back to the centred state, so that both passes start with the picture at x 120. The
            // target at scale 2 is wider than the view and has no such margin.
            view.setZoomScale(0.25);
            view.zoomToRect(QRectF(600, 500, 240, 160), animated);
            QTRY_COMPARE_WITH_TIMEOUT(view.zoomScale(), 2.0, kTimeout);
            QCOMPARE(view.contentOffset(), QPointF(720 * 2 - 240, 580 * 2 - 160));
        }
    }

    void zoomedViewTakesANewSizeAtTheSameZoom()
    {
        ScrollView view;
        RecordingDelegate delegate;
        QLabel *image = zoomPicture(view, delegate, QSize(320, 480), QSize(640, 480), 0.5, 2);
        view.setZoomScale(0.5);

        // The new size is the one at scale 1. At the present 0.5 it shows as 400 by 300, and
        // setting the scale to 1 afterwards gives the full 800 by 600.
        view.resizeViewForZooming(QSizeF(800, 600));
        QCOMPARE(view.zoomScale(), 0.5);
        QCOMPARE(image->size(), QSize(400, 300));
        QCOMPARE(view.contentSize(), QSizeF(400, 300));
        view.setZoomScale(1);
        QCOMPARE(image->size(), QSize(800, 600));

        // Without a view to zoom there is nothing to size.
        delegate.zoomed = nullptr;
        view.resizeViewForZooming(QSizeF(100, 100));
        QCOMPARE(view.contentSize(), QSizeF(800, 600));
    }

    void ctrlWheelZoomsAroundTheCursorUntilItRests()
    {
        ScrollView view;
        RecordingDelegate delegate;
        view.setDelegate(&delegate);
        view.resize(320, 480);
        auto *image = new QLabel(view.contentView());
        image->setGeometry(0, 0, 320, 480);
        delegate.zoomed = image;
        view.setContentSize(QSizeF(320, 480));
        view.setMaximumZoomScale(3);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        sendWheel(&view, QPoint(0, 120), Qt::ControlModifier);
        QVERIFY(view.isZooming());
        // One notch up multiplies the scale by 1.2. Keeping the middle (160, 240) in place takes
        // an offset of (160 * 1.2 - 160, 240 * 1.2 - 240) = (32, 48).
        QCOMPARE(view.zoomScale(), 1.2);
        // The point under the cursor (the middle) stays under it.
        QCOMPARE(view.contentOffset(), QPointF(32, 48));
        // Eleven notches in all would give more than 7, so the maximum of 3 is reached on the way
        // and holds for the rest.
        for (int i = 0; i < 10; ++i)
            sendWheel(&view, QPoint(0, 120), Qt::ControlModifier);
        QCOMPARE(view.zoomScale(), 3.0);
        Clock::advance(0.3);
        QVERIFY(!view.isZooming());
        QCOMPARE(delegate.log.first(), QStringLiteral("beginZoom"));
        QCOMPARE(delegate.log.last(), QStringLiteral("endZoom"));
        // All the notches up to the rest make one zoom, with one beginning and one end.
        QCOMPARE(delegate.log.count(QStringLiteral("beginZoom")), 1);

        // Without a view to zoom, Ctrl+wheel scrolls.
        delegate.zoomed = nullptr;
        delegate.log.clear();
        // The content is still at scale 3, 960 by 1440, so there is room to scroll down.
        sendWheel(&view, QPoint(0, -120), Qt::ControlModifier);
        QCOMPARE(delegate.log.first(), QStringLiteral("beginDrag"));
    }

    void statusBarTapScrollsTheOnlyViewThatAllowsIt()
    {
        QWidget window;
        window.resize(320, 480);
        auto *first = new ScrollView(&window);
        auto *second = new ScrollView(&window);
        RecordingDelegate firstDelegate;
        first->setDelegate(&firstDelegate);
        for (ScrollView *view : {first, second}) {
            view->resize(320, 200);
            view->setContentInset(QMarginsF(0, 44, 0, 0));
            view->setContentSize(QSizeF(320, 1000));
            view->setContentOffset(QPointF(0, 500));
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The second view has no delegate and still counts, so a missing delegate means consent.
        // With two candidates neither is moved and the result is null.
        QCOMPARE(ScrollView::scrollToTopInWindow(&window), nullptr); // two would
        QCOMPARE(first->contentOffset(), QPointF(0, 500));

        second->setScrollsToTop(false);
        QCOMPARE(ScrollView::scrollToTopInWindow(&window), first);
        // The top lies at minus the inset of 44, not at 0.
        QCOMPARE(first->contentOffset(), QPointF(0, -44));
        QVERIFY(!firstDelegate.log.contains(QStringLiteral("top"))); // not inside the call
        QTRY_COMPARE_WITH_TIMEOUT(firstDelegate.log.last(), QStringLiteral("top"), kTimeout);

        // A hidden view does not count; a delegate may refuse.
        first->setContentOffset(QPointF(0, 500));
        second->setScrollsToTop(true);
        second->hide();
        firstDelegate.allowTop = false;
        // With the second view hidden the first is the only candidate, and its delegate says no,
        // so nothing moves.
        QCOMPARE(ScrollView::scrollToTopInWindow(&window), nullptr);
        QCOMPARE(first->contentOffset(), QPointF(0, 500));
    }

    void delegateThatDiesIsForgotten()
    {
        ScrollView view;
        view.resize(320, 400);
        view.setContentSize(QSizeF(320, 2000));
        auto *delegate = new RecordingDelegate;
        view.setDelegate(delegate);
        QCOMPARE(view.delegate(), delegate);
        delete delegate;
        QCOMPARE(view.delegate(), nullptr);
        // Setting an offset normally calls the delegate, so a pointer kept after the delete would
        // be used here.
        view.setContentOffset(QPointF(0, 100)); // no call to the dead screen
        QCOMPARE(view.contentOffset(), QPointF(0, 100));
    }
};

// The class with Q_OBJECT is declared in this source, so the generated moc code has to be included
// after it; otherwise the link fails.
QTEST_MAIN(TestScrollView)
#include "tst_ScrollView.moc"
