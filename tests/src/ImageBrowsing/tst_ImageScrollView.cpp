/*
 * Drives ImageScrollView through its public calls and through synthetic clicks, pinches and wheel
 * turns, then checks zoom limits, offsets, picture geometry, logging and rendered pixels. Tests
 * build a fresh window around one view with page(), feed it pictures made by picture(), and
 * compare against numbers worked out by hand from the view and picture sizes. Device, screen
 * scale, clock, animation durations and log level are process-wide, so init() and cleanup() put
 * most of them into a known state around each run. Time moves by Clock::advance(), which lets
 * waiting taps and delayed pictures run at chosen moments; just the fade itself plays in real
 * time.
 */
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPointingDevice>
#include <QTest>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "ImageBrowsing/ImageScrollView.h"
#include "Services/Logger.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/ImageView.h"
#include "UI/TapGestureRecognizer.h"
#include "support/RecordingLogSink.h"
#include "support/TestFolders.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// A camera picture: sky, hills, a sun and a grid with the picture's size written on it, through
// the JPEG codec and back as the cache would hand it over.
QImage picture(const QSize &size, const QColor &sky = QColor(90, 150, 215))
{
    QImage drawn(size, QImage::Format_RGB32);
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient air(0, 0, 0, size.height());
    air.setColorAt(0, sky.darker(130));
    air.setColorAt(1, sky.lighter(140));
    painter.fillRect(drawn.rect(), air);
    painter.setBrush(QColor(250, 215, 90));
    painter.setPen(Qt::NoPen);
    // A tenth of the shorter side, used as the sun's radius. At 1280 by 960 it is 96, around the
    // point (960, 240), which rendersFittedZoomedAndFading() taps and samples.
    const qreal unit = std::min(size.width(), size.height()) / 10.0;
    painter.drawEllipse(QPointF(size.width() * 0.75, size.height() * 0.25), unit, unit);
    QPainterPath hills;
    hills.moveTo(0, size.height());
    hills.lineTo(0, size.height() * 0.7);
    hills.quadTo(size.width() * 0.3, size.height() * 0.45, size.width() * 0.55, size.height() * 0.68);
    hills.quadTo(size.width() * 0.8, size.height() * 0.55, size.width(), size.height() * 0.72);
    hills.lineTo(size.width(), size.height());
    painter.setBrush(QColor(70, 130, 60));
    painter.drawPath(hills);
    painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
    for (int x = 0; x < size.width(); x += 80)
        painter.drawLine(x, 0, x, size.height());
    for (int y = 0; y < size.height(); y += 80)
        painter.drawLine(0, y, size.width(), y);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    // Small pictures need the lower bound: 100 by 100 gives a unit of 10 and would ask for 8
    // pixels, so 10 is used.
    font.setPixelSize(std::max(10, int(unit * 0.8)));
    painter.setFont(font);
    painter.drawText(drawn.rect().adjusted(0, 0, 0, -int(unit)), Qt::AlignHCenter | Qt::AlignBottom,
                     QStringLiteral("%1 × %2").arg(size.width()).arg(size.height()));
    // Painting ends here so that the image is complete and no longer held by a painter when it is
    // encoded.
    painter.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG loses detail, so pixel checks on the picture's own content use thresholds, not exact
    // colours.
    drawn.save(&buffer, "JPEG", 90);
    // Decoding yields a new image with its own cacheKey(), so two calls with equal arguments can
    // still be told apart, while copies of one result share the key.
    return QImage::fromData(bytes, "JPEG");
}

// Sends two full clicks rather than Qt's double click event. The fixed clock does not move between
// them, so the second falls within the wait for another tap. The point is in the given widget's
// own coordinates: on the image view that means the picture at its current zoom.
void doubleTap(QWidget *widget, const QPoint &at)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

// One step of a touchpad pinch over a widget, at its middle.
void pinch(QWidget *widget, Qt::NativeGestureType type, qreal value = 0)
{
    // A zoom step's value is a relative change: 0.2 takes a zoom of 0.5 to 0.5 × 1.2 = 0.6. Begin
    // and end steps leave it at 0. sendEvent() delivers at once, so the view's state can be
    // checked right after the call.
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, local, local,
                              widget->mapToGlobal(local), value, QPointF());
    QApplication::sendEvent(widget, &event);
}

// The point of the picture (at zoom 1) in the middle of the view.
QPointF pictureCentre(const ImageScrollView &view)
{
    // Subtracting the image view's position removes the margin that centres a small picture. For
    // 1280 by 960 at 0.25 in a 320 by 480 view the position is (0, 120), so (160, 240) becomes
    // (160, 120) / 0.25 = (640, 480).
    return (view.bounds().center() - QPointF(view.imageView()->pos())) / view.zoomScale();
}

// Counts reported single taps, so a test can tell a tap that is still held back, or was taken as
// half of a double tap, from one that arrived.
class TapCounter : public QObject, public ImageScrollViewDelegate {
public:
    int taps = 0;
    void singleTapDetected() override { ++taps; }
};

} // namespace

// QTest calls the private slots as tests and feeds each one from its _data twin where there is
// one. init() and cleanup() run around every data row, not just around each function, so a row
// cannot inherit the device or zoom of the row before.
class tst_ImageScrollView : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

    // A page of the given size inside a shown window, as a screen holds it.
    ImageScrollView *page(const QSize &size)
    {
        // Replaces the window of an earlier page() call, deleting it together with its child view.
        // A view pointer from before that call must not be used afterwards.
        m_window = std::make_unique<QWidget>();
        m_window->resize(size);
        // The window owns the view as its Qt parent, so the returned pointer is borrowed and ends
        // with the window in cleanup() or at the next page().
        auto *view = new ImageScrollView(QRect(QPoint(), size), m_window.get());
        m_window->show();
        // QVERIFY leaves a function with a plain return and so cannot stand in one that returns a
        // value. Null reports the failure instead, and callers check it before using the view.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return nullptr;
        return view;
    }

    static void setDevice(bool tablet, int scale)
    {
        // Both settings feed the zoom limits, so tests that change them do so before building the
        // page and displaying a picture.
        Device::currentDevice().setUserInterfaceIdiom(tablet ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
        Bundle::setScreenScale(scale);
    }

private Q_SLOTS:
    // With zero durations a zoom or picture change is complete when the call returns, and results
    // can be compared on the next line. Tests about fading switch durations on for a while.
    void initTestCase() { Animator::setDurationsZero(true); }
    // Tap waits and retries during a pinch run on the fixed clock.
    void init()
    {
        Clock::setFixedSeconds(1'800'000'000);
        // A phone at scale 2 is the starting point of each run; tests for a tablet or another
        // scale override it.
        setDevice(false, 2);
    }
    void cleanup()
    {
        // The window goes first, so no view is alive while the clock, scale and device change.
        // QTest calls cleanup() after a failed check too, which matters because a failing test
        // returns early.
        m_window.reset();
        Clock::useSystemTime();
        // Undoes the switch for tests that left durations on, either by a failed check or by
        // ending that way.
        Animator::setDurationsZero(true);
        Bundle::setScreenScale(0);
        Device::currentDevice().reset();
    }

    // The minimum is the smaller of view width / picture width and view height / picture height.
    // The rows for large pictures expect a maximum of 3 / screen scale, the others twice the
    // minimum. The frame is the picture's size at the minimum, centred in a dimension where room
    // is left.
    void zoomLimitsFollowPictureViewAndDevice_data()
    {
        QTest::addColumn<bool>("tablet");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QSize>("viewSize");
        QTest::addColumn<QSize>("imageSize");
        QTest::addColumn<bool>("scaleToFit");
        QTest::addColumn<qreal>("minimum");
        QTest::addColumn<qreal>("maximum");
        QTest::addColumn<QRect>("frame");

        const QSize phone(320, 480);
        const QSize tablet(768, 1004);
        // min(320 / 640, 480 / 480) = 0.5 gives 320 by 240, and the 240 pixels left in height
        // split into 120 above and below.
        QTest::newRow("phone, picture wider than the view")
            << false << 2 << phone << QSize(640, 480) << true << 0.5 << 1.0 << QRect(0, 120, 320, 240);
        QTest::newRow("phone, large picture")
            << false << 2 << phone << QSize(1280, 960) << true << 0.25 << 1.5 << QRect(0, 120, 320, 240);
        // A phone enlarges without a cap: min(3.2, 4.8) = 3.2 fills the width, leaving (480 - 320)
        // / 2 = 80 above.
        QTest::newRow("phone, small picture enlarged to the width")
            << false << 2 << phone << QSize(100, 100) << true << 3.2 << 6.4 << QRect(0, 80, 320, 320);
        // A height of exactly 640 still gets twice the minimum; the limit has to be exceeded to
        // count as large, as the next row does with 900.
        QTest::newRow("phone turned, portrait picture at the large limit")
            << false << 2 << QSize(480, 320) << QSize(480, 640) << true << 0.5 << 1.0 << QRect(120, 0, 240, 320);
        // Both ratios are 320 / 600 = 480 / 900, so the picture fills the view and has no margin
        // on either axis.
        QTest::newRow("phone at scale 1, picture taller than 640 is large")
            << false << 1 << phone << QSize(600, 900) << true << 320.0 / 600 << 3.0 << QRect(0, 0, 320, 480);
        // Plain fitting would give 768 / 100 = 7.68, but a tablet stops at 2. The margins are (768
        // - 200) / 2 = 284 and (1004 - 200) / 2 = 402.
        QTest::newRow("tablet, small picture held at twice its size")
            << true << 1 << tablet << QSize(100, 100) << true << 2.0 << 4.0 << QRect(284, 402, 200, 200);
        QTest::newRow("tablet, large picture")
            << true << 1 << tablet << QSize(1920, 1080) << true << 0.4 << 3.0 << QRect(0, 286, 768, 432);
        QTest::newRow("tablet, picture of 1024 by 768 is not large")
            << true << 2 << tablet << QSize(1024, 768) << true << 0.75 << 1.5 << QRect(0, 214, 768, 576);
        // The height decides: 748 / 800 = 0.935, so the width is 561 and the left margin (1024 -
        // 561) / 2 = 231.5, which rounds to 232.
        QTest::newRow("tablet turned, portrait picture")
            << true << 2 << QSize(1024, 748) << QSize(600, 800) << true << 0.935 << 1.87 << QRect(232, 0, 561, 748);
        QTest::newRow("phone, fit switched off")
            << false << 2 << phone << QSize(200, 150) << false << 1.0 << 2.0 << QRect(60, 165, 200, 150);
        // Without fitting the minimum stays 1. The picture is wider than the view, so it starts at
        // 0 across, and is centred in height by (1004 - 720) / 2 = 142.
        QTest::newRow("tablet, fit switched off for a large stream")
            << true << 1 << tablet << QSize(1280, 720) << false << 1.0 << 3.0 << QRect(0, 142, 1280, 720);
    }

    void zoomLimitsFollowPictureViewAndDevice()
    {
        QFETCH(bool, tablet);
        QFETCH(int, scale);
        QFETCH(QSize, viewSize);
        QFETCH(QSize, imageSize);
        QFETCH(bool, scaleToFit);
        QFETCH(qreal, minimum);
        QFETCH(qreal, maximum);
        QFETCH(QRect, frame);
        setDevice(tablet, scale);
        ImageScrollView *view = page(viewSize);
        QVERIFY(view);
        // Has to come before displayImage(), which works out the limits and the starting zoom
        // checked below.
        view->setScaleToFit(scaleToFit);

        view->displayImage(picture(imageSize), false);
        QVERIFY(view->hasImage());
        QCOMPARE(view->minimumZoomScale(), minimum);
        QCOMPARE(view->maximumZoomScale(), maximum);
        QCOMPARE(view->zoomScale(), minimum);
        QCOMPARE(view->currentImageSize(), QSizeF(imageSize));
        QCOMPARE(view->contentSize(), QSizeF(imageSize) * minimum);
        // Smaller than the view in a dimension: in its middle; larger: from 0.
        QCOMPARE(view->imageView()->geometry(), frame);
        QCOMPARE(view->contentOffset(), QPointF(0, 0));
    }

    void pictureStaysCentredWhereItIsSmaller()
    {
        ImageScrollView *view = page(QSize(320, 480));
        QVERIFY(view);
        view->displayImage(picture(QSize(1280, 960)), false);

        // 1280 × 0.3 = 384 exceeds the view's 320 and starts at 0; 960 × 0.3 = 288 leaves (480 -
        // 288) / 2 = 96 above.
        view->setZoomScale(0.3);
        QCOMPARE(view->imageView()->geometry(), QRect(0, 96, 384, 288));
        // Wider than the view it pans; lower than it, it keeps its place on screen whatever the
        // vertical offset.
        view->setContentOffset(QPointF(40, -20));
        // Mapping into the view gives the place on screen, offset included, where geometry() gives
        // the place in the content.
        QCOMPARE(view->imageView()->mapTo(view, QPoint(0, 0)), QPoint(-40, 96));

        // At zoom 1 the picture exceeds the view both ways, so the margins vanish and both parts
        // of the offset move it.
        view->setZoomScale(1.0);
        view->setContentOffset(QPointF(500, 300));
        QCOMPARE(view->imageView()->geometry(), QRect(0, 0, 1280, 960));
        QCOMPARE(view->imageView()->mapTo(view, QPoint(0, 0)), QPoint(-500, -300));
    }

    void doubleTapZoomsInAtThePointAndBackOut()
    {
        // A third fits this picture exactly, and a zoom back from 1.5 to it must land on it again
        // for the next double tap to zoom in.
        ImageScrollView *view = page(QSize(480, 320));
        QVERIFY(view);
        TapCounter taps;
        view->setImageScrollViewDelegate(&taps);
        view->displayImage(picture(QSize(1440, 960)), false);
        QCOMPARE(view->maximumZoomScale(), 1.5);

        for (int round = 0; round < 2; ++round) {
            // The picture's point (360, 240) comes to the middle at the maximum.
            doubleTap(view->imageView(), QPoint(120, 80));
            QCOMPARE(view->zoomScale(), 1.5);
            // The point's place at zoom 1.5 less half the view: 540 - 240 = 300 and 360 - 160 =
            // 200.
            QCOMPARE(view->contentOffset(), QPointF(360 * 1.5 - 240, 240 * 1.5 - 160));
            QCOMPARE(view->imageView()->geometry(), QRect(0, 0, 2160, 1440));

            doubleTap(view, QPoint(240, 160));
            // Compared with == because QCOMPARE accepts doubles that are merely close. A zoom a
            // hair above the minimum would pass there, yet make the next double tap zoom out
            // instead of in.
            QVERIFY(view->zoomScale() == view->minimumZoomScale());
            QCOMPARE(view->contentOffset(), QPointF(0, 0));
            QCOMPARE(view->imageView()->geometry(), QRect(0, 0, 480, 320));
        }

        // Between fit and the maximum a double tap goes back to fit.
        view->setZoomScale(0.8);
        doubleTap(view, QPoint(240, 160));
        QVERIFY(view->zoomScale() == view->minimumZoomScale());

        // Gives a single tap that was still held back time to arrive; the clicks used up by double
        // taps must not be reported as well.
        Clock::advance(1);
        QCOMPARE(taps.taps, 0);
    }

    void singleTapReachesTheDelegateAfterTheDoubleTapWait()
    {
        ImageScrollView *view = page(QSize(320, 480));
        QVERIFY(view);
        auto taps = std::make_unique<TapCounter>();
        view->setImageScrollViewDelegate(taps.get());
        view->displayImage(picture(QSize(640, 480)), false);

        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(160, 240));
        QCOMPARE(taps->taps, 0);
        // Stops 0.05 seconds short of the wait's end; the next step of 0.1 goes 0.05 beyond it, so
        // the report is pinned to the interval from both sides.
        Clock::advance(TapGestureRecognizer::MultiTapInterval - 0.05);
        QCOMPARE(taps->taps, 0); // a second tap could still come
        Clock::advance(0.1);
        QCOMPARE(taps->taps, 1);
        QCOMPARE(view->zoomScale(), 0.5);

        // No delegate, or one that is gone: the tap goes nowhere.
        taps.reset();
        // Nobody told the view that its delegate was destroyed; its getter must turn null by
        // itself, or the next tap would call a dead object.
        QCOMPARE(view->imageScrollViewDelegate(), nullptr);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(160, 240));
        Clock::advance(1);
        QCOMPARE(view->zoomScale(), 0.5);
    }

    void zoomToRectangleCentresThePoint_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QPointF>("offset");
        // A 1280 by 960 picture in a phone's 320 by 480 view.
        QTest::newRow("middle of the picture at the maximum")
            << 1.5 << QPointF(640, 480) << QRectF(640 - 320 / 3.0, 320, 640 / 3.0, 320) << QPointF(800, 480);
        // Centring would need an offset of 75 - 160 = -85 and 75 - 240 = -165; both are held at 0.
        QTest::newRow("near a corner, held within the picture")
            << 1.5 << QPointF(50, 50) << QRectF(50 - 320 / 3.0, -110, 640 / 3.0, 320) << QPointF(0, 0);
        // Across, 900 × 0.5 - 160 = 290 lies within the picture. In height the picture is 480,
        // just the view's own, so there is no room to move and the offset is 0.
        QTest::newRow("half size, held at the bottom edge")
            << 0.5 << QPointF(900, 300) << QRectF(580, -180, 640, 960) << QPointF(290, 0);
    }

    void zoomToRectangleCentresThePoint()
    {
        QFETCH(qreal, scale);
        QFETCH(QPointF, point);
        QFETCH(QRectF, rect);
        QFETCH(QPointF, offset);
        ImageScrollView *view = page(QSize(320, 480));
        QVERIFY(view);
        view->displayImage(picture(QSize(1280, 960)), false);

        // The rectangle may reach outside the picture, as the negative origins in the rows show.
        // Holding the result within the picture is left to zoomToRect().
        QCOMPARE(view->zoomRectForScale(scale, point), rect);
        view->zoomToRect(rect, false);
        QCOMPARE(view->zoomScale(), scale);
        QCOMPARE(view->contentOffset(), offset);
    }

    void picturesWaitWhileTheUserPinches()
    {
        ImageScrollView *view = page(QSize(320, 480));
        QVERIFY(view);
        const QImage first = picture(QSize(640, 480));
        view->displayImage(first, false);
        // A QPointer turns null when its object is deleted, so it reveals a rebuild during or
        // after the pinch.
        QPointer<ImageView> shown = view->imageView();

        pinch(shown, Qt::BeginNativeGesture);
        pinch(shown, Qt::ZoomNativeGesture, 0.2);
        QVERIFY(view->isZooming());
        QCOMPARE(view->zoomScale(), 0.6);
        const QImage last = picture(QSize(640, 480), Qt::darkCyan);
        // An update, a rebuild and another update arrive during the pinch. Each takes the place of
        // the one waiting before it, which leaves one pending update and no pending display.
        view->updateImage(picture(QSize(640, 480), Qt::darkRed), false, false);
        view->displayImage(picture(QSize(800, 600)), false);
        view->updateImage(last, false, false);
        QVERIFY(shown && view->imageView() == shown.data());
        QCOMPARE(shown->image().cacheKey(), first.cacheKey());
        // Only the newest waits.
        QCOMPARE(DelayedCall::pendingCount(view, QStringLiteral("updateImageDelayed")), 1);
        QCOMPARE(DelayedCall::pendingCount(view, QStringLiteral("displayImageDelayed")), 0);

        // Lets time pass with the fingers still down: a retry that comes due now must go on
        // waiting instead of replacing the picture under the pinch.
        Clock::advance(0.25);
        QCOMPARE(shown->image().cacheKey(), first.cacheKey());
        pinch(shown, Qt::EndNativeGesture);
        QVERIFY(!view->isZooming());
        // The waiting picture comes in by a delayed call, so the clock has to move once more after
        // the pinch ends.
        Clock::advance(0.1);
        // The newest, in place; the rebuild that came between never happened.
        QVERIFY(shown && view->imageView() == shown.data());
        QCOMPARE(shown->image().cacheKey(), last.cacheKey());
        QCOMPARE(view->zoomScale(), 0.6);
        QCOMPARE(DelayedCall::pendingCount(view, QStringLiteral("updateImageDelayed")), 0);

        // A missing picture during a pinch drops the one waiting before it.
        view->beginZooming();
        view->updateImage(picture(QSize(640, 480), Qt::darkRed), false, false);
        view->updateImage(QImage(), false, false);
        view->endZooming();
        Clock::advance(0.5);
        QCOMPARE(shown->image().cacheKey(), last.cacheKey());
    }

    void pictureWaitsUntilTheWheelZoomRests()
    {
        // The wheel's zoom ends with the scroll view's own rest; waiting pictures must not stop it.
        ImageScrollView *view = page(QSize(320, 480));
        QVERIFY(view);
        view->displayImage(picture(QSize(640, 480)), false);
        const QPointF at(160, 240);
        // One notch of 120 with Control held zooms from 0.5 to 0.6. Unlike the pinch, the wheel
        // sends no closing event, so the zoom stays open until the view's rest has passed.
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        QVERIFY(view->isZooming());
        const QImage newer = picture(QSize(640, 480), Qt::darkCyan);
        view->updateImage(newer, false, false);
        QVERIFY(view->imageView()->image().cacheKey() != newer.cacheKey());

        // Clock counts in seconds, so the rest is converted from milliseconds. The extra 0.2
        // leaves time for the waiting picture's retry once the zoom has ended.
        Clock::advance(ScrollView::RestMilliseconds / 1000.0 + 0.2);
        QVERIFY(!view->isZooming());
        QCOMPARE(view->imageView()->image().cacheKey(), newer.cacheKey());
        QCOMPARE(view->zoomScale(), 0.6); // the wheel's zoom stays
    }

    void newerPictureFadesInPlaceOrRebuilds_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("placeholderFirst");
        QTest::addColumn<bool>("otherSize");
        QTest::addColumn<bool>("setScale");
        // inPlace expects the same ImageView object to live on and fade; zoomKept expects the
        // user's zoom of 1 and offset of (300, 200) to survive. They differ in the last row, where
        // a stream frame stays in place but goes back to fit.
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<bool>("zoomKept");
        QTest::newRow("same size fades in place") << false << false << false << false << true << true;
        QTest::newRow("same size keeps the zoom even when asked to fit")
            << false << false << false << true << true << true;
        QTest::newRow("another size rebuilds at fit") << false << false << true << false << false << false;
        QTest::newRow("first picture after a placeholder rebuilds")
            << false << true << false << false << false << false;
        QTest::newRow("stream frame of another size stays in place") << true << false << true << false << true << true;
        QTest::newRow("stream frame of another size fits when asked") << true << false << true << true << true << false;
    }

    void newerPictureFadesInPlaceOrRebuilds()
    {
        QFETCH(bool, video);
        QFETCH(bool, placeholderFirst);
        QFETCH(bool, otherSize);
        QFETCH(bool, setScale);
        QFETCH(bool, inPlace);
        QFETCH(bool, zoomKept);
        ImageScrollView *view = page(QSize(320, 480));
        QVERIFY(view);
        view->setShowVideo(video);
        view->displayImage(picture(QSize(1280, 960)), placeholderFirst);
        QCOMPARE(view->showingReplacement(), placeholderFirst);
        // The user zoomed in and moved.
        view->setZoomScale(1.0);
        view->setContentOffset(QPointF(300, 200));
        // A rebuild deletes the image view; a new one may take its address.
        QPointer<ImageView> before = view->imageView();

        // Switched on after the setup, so that the update creates a fade that can be inspected,
        // while zooming and moving above took effect at once.
        Animator::setDurationsZero(false);
        const QSize size = otherSize ? QSize(960, 1280) : QSize(1280, 960);
        const QImage newer = picture(size, Qt::darkCyan);
        view->updateImage(newer, setScale, false);

        QCOMPARE(view->imageView()->image().cacheKey(), newer.cacheKey());
        QCOMPARE(!before.isNull(), inPlace);
        QVERIFY(!view->showingReplacement());
        // 960 by 1280 fits by width at 320 / 960 = 1/3, and 1280 by 960 at 320 / 1280 = 0.25. The
        // minimum follows the new picture even when the zoom is kept.
        const qreal fit = otherSize ? 1 / 3.0 : 0.25;
        QCOMPARE(view->minimumZoomScale(), fit);
        if (zoomKept) {
            QCOMPARE(view->zoomScale(), 1.0);
            QCOMPARE(view->contentOffset(), QPointF(300, 200));
        } else {
            QVERIFY(view->zoomScale() == view->minimumZoomScale());
        }
        // Catches a view that keeps the old picture's size: a kept zoom of 1 needs 960 by 1280,
        // and a rebuild at 1/3 needs 320 by 427 after rounding.
        QCOMPARE(view->imageView()->size(), (QSizeF(size) * view->zoomScale()).toSize());

        QVariantAnimation *fade = view->imageView()->fadeAnimation();
        QCOMPARE(fade != nullptr, inPlace);
        if (fade) {
            QCOMPARE(fade->objectName(), QString::fromLatin1(ImageScrollView::kUpdateTransition));
            QCOMPARE(fade->duration(), 600);
            QCOMPARE(fade->easingCurve().type(), QEasingCurve::InOutQuad);
            // The fade runs on Qt's own timer and not on the fixed clock, so the event loop has to
            // turn until it is over.
            QTRY_VERIFY_WITH_TIMEOUT(!view->imageView()->isFading(), kTimeout);
        }
    }

    void turnKeepsFitOrScalesTheZoomAroundTheMiddle_data()
    {
        QTest::addColumn<qreal>("zoomBefore");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<qreal>("zoomAfter");
        QTest::addColumn<QPointF>("centreAfter");
        // A 1280 by 960 picture on a phone turned from 320 by 480 to 480 by 320.
        QTest::newRow("at fit stays at fit") << 0.25 << QPointF(640, 480) << 1 / 3.0 << QPointF(640, 480);
        // 0.5 × 4/3 = 2/3, where 4/3 is both the picture's 1280 / 960 and the step from the old
        // fit of 0.25 to the new one of 1/3.
        QTest::newRow("zoomed in scales by the aspect ratio")
            << 0.5 << QPointF(800, 480) << 2 / 3.0 << QPointF(800, 480);
        // 1 × 4/3 would exceed the maximum of 1 after the turn, so the zoom stays at 1.
        QTest::newRow("held at the new maximum") << 1.0 << QPointF(300, 700) << 1.0 << QPointF(300, 700);
        // At zoom 1 the turned view shows 240 points either side of its middle, so the middle
        // cannot lie beyond 1280 - 240 = 1040. In height 960 - 160 = 800 is just reached.
        QTest::newRow("held within the picture at its edge") << 1.5 << QPointF(1150, 800) << 1.0 << QPointF(1040, 800);
    }

    void turnKeepsFitOrScalesTheZoomAroundTheMiddle()
    {
        QFETCH(qreal, zoomBefore);
        QFETCH(QPointF, centre);
        QFETCH(qreal, zoomAfter);
        QFETCH(QPointF, centreAfter);
        ImageScrollView *view = page(QSize(320, 480));
        QVERIFY(view);
        const QSizeF imageSize(1280, 960);
        view->displayImage(picture(imageSize.toSize()), false);
        view->setZoomScale(zoomBefore);
        // At fit the picture is centred by its margin and has nothing to scroll; the formula would
        // ask for a height offset of 480 × 0.25 - 240 = -120.
        if (zoomBefore > view->minimumZoomScale()) {
            view->setContentOffset(centre * zoomBefore - QPointF(160, 240));
            QCOMPARE(pictureCentre(*view), centre);
        }

        // As the viewer turns a page.
        view->resize(480, 320);
        view->setContentSize(QSizeF(480, 320));
        view->adjustImageScale(imageSize, true);
        view->redisplayImage();

        QCOMPARE(view->minimumZoomScale(), 1 / 3.0);
        QCOMPARE(view->maximumZoomScale(), 1.0);
        QCOMPARE(view->zoomScale(), zoomAfter);
        // The 480 by 320 set during the turn must not remain; the content size has to be that of
        // the zoomed picture again.
        QCOMPARE(view->contentSize(), imageSize * zoomAfter);
        const QPointF after = pictureCentre(*view);
        // A widget sits on whole pixels, and dividing by the zoom magnifies the rounding. At 1/3
        // the margin of 26.67 becomes 27, so the middle reads (240 - 27) × 3 = 639 instead of 640.
        QVERIFY2(qAbs(after.x() - centreAfter.x()) <= 1 && qAbs(after.y() - centreAfter.y()) <= 1,
                 qPrintable(QStringLiteral("middle at %1, %2").arg(after.x()).arg(after.y())));
        QVERIFY(view->contentOffset().x() >= 0 && view->contentOffset().x() <= view->maximumContentOffset().x());
        QVERIFY(view->contentOffset().y() >= 0 && view->contentOffset().y() <= view->maximumContentOffset().y());
    }

    void turnOnATabletKeepsTheCappedFit()
    {
        setDevice(true, 1);
        ImageScrollView *view = page(QSize(768, 1004));
        QVERIFY(view);
        view->displayImage(picture(QSize(100, 100)), false);
        QCOMPARE(view->zoomScale(), 2.0);
        view->resize(1024, 748);
        view->adjustImageScale(QSizeF(100, 100), true);
        view->redisplayImage();
        // Fitting 100 by 100 into 1024 by 748 would give 7.48, but the tablet's cap of 2 holds
        // after a turn too, with new margins of 412 and 274.
        QCOMPARE(view->zoomScale(), 2.0);
        QCOMPARE(view->imageView()->geometry(), QRect(412, 274, 200, 200));

        // A size without a side changes nothing.
        view->setZoomScale(3);
        // A zero or negative side gives no usable ratio, so the call has to leave both the zoom of
        // 3 and the content of 300 by 300 alone.
        view->adjustImageScale(QSizeF(0, 100), true);
        view->adjustImageScale(QSizeF(100, -1), true);
        QCOMPARE(view->zoomScale(), 3.0);
        QCOMPARE(view->contentSize(), QSizeF(300, 300));
    }

    void missingPicturesAndBadRetriesChangeNothing()
    {
        auto sink = std::make_shared<RecordingLogSink>();
        Logger::shared().addSink(sink);
        LogLevel &level = LogLevel::named(QStringLiteral("ImageScrollView"));
        // The level is shared by name across the process, so the old value is kept and put back
        // once the log checks are done.
        const int levelBefore = level.value();
        level.set(LogFlag::Event | LogFlag::Verbose);

        ImageScrollView *view = page(QSize(320, 480));
        QVERIFY(view);
        view->setIndex(3);
        view->displayImage(QImage(), false);
        QVERIFY(!view->hasImage());
        QCOMPARE(view->imageView(), nullptr);

        const QImage first = picture(QSize(640, 480));
        view->displayImage(first, false);
        // The placeholder flag is noted even though nothing comes.
        view->updateImage(QImage(), false, true);
        QVERIFY(view->showingReplacement());
        QCOMPARE(view->imageView()->image().cacheKey(), first.cacheKey());
        // Left on, the flag would make the next picture count as the first after a placeholder,
        // which rebuilds the view instead of updating it in place.
        view->setShowingReplacement(false);

        // The very picture on screen again: no fade.
        Animator::setDurationsZero(false);
        view->updateImage(first, false, false);
        QVERIFY(!view->imageView()->isFading());
        Animator::setDurationsZero(true);

        Logger::shared().flush();
        // Four calls give four lines in order. The repeated picture still logs its size although
        // it starts no fade, and the 3 is the index set above.
        QCOMPARE(sink->messagesWithFlag(LogFlag::Verbose),
                 (QStringList{QStringLiteral("No image!"), QStringLiteral("Image size: 3 640 480"),
                              QStringLiteral("No image!"), QStringLiteral("Image size: 3 640 480")}));
        // At the starting level the verbose lines stay out of the log.
        level.set(LogFlag::Event);
        sink->clear();
        view->displayImage(QImage(), false);
        Logger::shared().flush();
        QVERIFY(sink->messagesWithFlag(LogFlag::Verbose).isEmpty());
        level.set(levelBefore);
        Logger::shared().removeSink(sink);

        // Retries that do not carry what they need do nothing.
        const QImage second = picture(QSize(640, 480), Qt::darkCyan);
        // An update retry needs the picture and two flags, a display retry the picture and one
        // flag. Short or empty lists and a null picture are passed over, while the complete lists
        // further down take effect at once.
        view->updateImageDelayed({QVariant::fromValue(second), false});
        view->updateImageDelayed({});
        view->displayImageDelayed({});
        view->displayImageDelayed({QVariant::fromValue(QImage()), false});
        QCOMPARE(view->imageView()->image().cacheKey(), first.cacheKey());
        view->updateImageDelayed({QVariant::fromValue(second), false, false});
        QCOMPARE(view->imageView()->image().cacheKey(), second.cacheKey());
        const QImage third = picture(QSize(800, 600));
        view->displayImageDelayed({QVariant::fromValue(third), false});
        QCOMPARE(view->imageView()->image().cacheKey(), third.cacheKey());
    }

    void removedPictureLeavesAnEmptyPageAtZoomOne()
    {
        ImageScrollView *view = page(QSize(320, 480));
        QVERIFY(view);
        view->displayImage(picture(QSize(1280, 960)), false);
        view->setZoomScale(1.2);

        // Removal leaves an empty image view behind, not none. All three zoom values return to 1
        // and the content takes the view's size, so nothing of the earlier 1.2 is left.
        view->removeImage();
        QVERIFY(!view->hasImage());
        QVERIFY(view->imageView());
        QCOMPARE(view->imageView()->contentMode(), ImageView::ScaleAspectFit);
        QCOMPARE(view->zoomScale(), 1.0);
        QCOMPARE(view->minimumZoomScale(), 1.0);
        QCOMPARE(view->maximumZoomScale(), 1.0);
        QCOMPARE(view->contentSize(), QSizeF(320, 480));

        // The next picture of an empty page builds it, at fit.
        QPointer<ImageView> empty = view->imageView();
        view->updateImage(picture(QSize(640, 480)), false, false);
        QVERIFY(view->hasImage());
        // The empty image view is replaced rather than filled, so the new picture starts at its
        // fit of 320 / 640 = 0.5.
        QVERIFY(empty.isNull());
        QCOMPARE(view->zoomScale(), 0.5);
        QVERIFY(!view->showingReplacement());
    }

    void rendersFittedZoomedAndFading()
    {
        const QString dir = TestFolders::output() + QStringLiteral("/imagebrowsing");
        QVERIFY(QDir().mkpath(dir));
        // The picture taken, or none when it could not be written.
        const auto save = [&dir](ImageScrollView *view, const QString &name) {
            const QImage shot = view->grab().toImage();
            // A failed write turns into a null image, so the callers' size or null checks cover
            // the writing as well as the drawing.
            return shot.save(dir + QLatin1Char('/') + name) ? shot : QImage();
        };

        ImageScrollView *view = page(QSize(320, 480));
        QVERIFY(view);
        view->displayImage(picture(QSize(1280, 960)), false);
        QImage shot = save(view, QStringLiteral("phone-fitted.png"));
        QCOMPARE(shot.size(), QSize(320, 480));                   // written too
        // The fitted picture covers heights 120 to 360, so 60 lies in the margin and 130 just
        // inside the sky.
        QCOMPARE(QColor(shot.pixel(160, 60)), QColor(Qt::black)); // above the picture
        QVERIFY(QColor(shot.pixel(160, 130)).blue() > 100);       // its sky

        // The sun's centre (960, 240) at zoom 0.25 is (240, 60) within the image view. At 1.5 its
        // radius is 96 × 1.5 = 144, so it covers the middle of the page.
        doubleTap(view->imageView(), QPoint(240, 60)); // the sun
        QCOMPARE(view->zoomScale(), 1.5);
        shot = save(view, QStringLiteral("phone-zoomed.png"));
        QVERIFY(!shot.isNull());
        QVERIFY(QColor(shot.pixel(160, 240)).red() > 200); // the sun fills the middle

        view->resize(480, 320);
        view->setContentSize(QSizeF(480, 320));
        view->adjustImageScale(QSizeF(1280, 960), true);
        view->redisplayImage();
        QVERIFY(!save(view, QStringLiteral("phone-turned-zoomed.png")).isNull());

        Animator::setDurationsZero(false);
        view->updateImage(picture(QSize(1280, 960), QColor(230, 120, 60)), false, false);
        QVariantAnimation *fade = view->imageView()->fadeAnimation();
        QVERIFY(fade);
        // Pausing before setting the time holds the fade at its halfway point while the page is
        // grabbed; otherwise the shot would depend on the machine's speed.
        fade->pause();
        fade->setCurrentTime(fade->duration() / 2);
        QVERIFY(!save(view, QStringLiteral("phone-fading-midway.png")).isNull());
        fade->stop();
        Animator::setDurationsZero(true);

        setDevice(true, 1);
        // The phone's window and view are deleted here, so the pointer is set anew before it is
        // used again.
        view = page(QSize(768, 1004));
        QVERIFY(view);
        view->displayImage(picture(QSize(300, 200)), false);
        shot = save(view, QStringLiteral("tablet-small-fitted.png"));
        QVERIFY(!shot.isNull());
        // The cap of 2 gives 600 by 400 with margins of (768 - 600) / 2 = 84 and (1004 - 400) / 2
        // = 302; the pixel sampled next, at 40 across, lies in the left margin.
        QCOMPARE(view->imageView()->geometry(), QRect(84, 302, 600, 400));
        QCOMPARE(QColor(shot.pixel(40, 500)), QColor(Qt::black));
    }
};

// The test class carries Q_OBJECT inside a source file, so moc's output has to be included after
// it.
QTEST_MAIN(tst_ImageScrollView)
#include "tst_ImageScrollView.moc"
