/*
 * Checks how an image view draws its picture and blends from one picture to the next. Each test
 * fills small images with plain colours, paints the view off screen onto white and compares single
 * pixels. Where a blend is looked at half way, the animation the view hands out is paused and set
 * to an exact time, so the result does not hang on the speed of the machine; only the end of a
 * blend is waited for.
 */
#include <QTest>
#include <QVariantAnimation>

#include "UI/Animator.h"
#include "UI/ImageView.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

} // namespace

namespace {

QImage filled(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The view as it paints itself over white.
QImage rendered(ImageView &view)
{
    QImage canvas(view.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    view.render(&canvas);
    return canvas;
}

bool near(QRgb pixel, const QColor &expected, int tolerance = 6)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance && qAbs(qGreen(pixel) - expected.green()) <= tolerance &&
           qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

} // namespace

class tst_ImageView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test and each data row. The switch belongs to the Animator as a whole, so
    // left on it would stop the fades that the next test looks at.
    void cleanup() { Animator::setDurationsZero(false); }

    void aspectFitKeepsTheProportionsInTheMiddle()
    {
        ImageView view(filled(QSize(200, 100), Qt::red));
        view.resize(100, 100);
        view.setContentMode(ImageView::ScaleAspectFit);
        const QImage canvas = rendered(view);
        // 200x100 fitted into 100x100 is halved to 100x50 and lies in rows 25 to 74, so rows 10
        // and 90 stay white.
        QVERIFY(near(canvas.pixel(50, 10), Qt::white));
        QVERIFY(near(canvas.pixel(50, 50), Qt::red));
        QVERIFY(near(canvas.pixel(2, 50), Qt::red));
        QVERIFY(near(canvas.pixel(50, 90), Qt::white));
    }

    void newImageFadesInOverTheOldOne()
    {
        ImageView view(filled(QSize(40, 40), Qt::red));
        view.resize(40, 40);
        const QImage blue = filled(QSize(40, 40), Qt::blue);
        view.setImage(blue, 0.6, QEasingCurve::InOutQuad);
        QCOMPARE(view.image(), blue);
        QVERIFY(view.isFading());
        QVariantAnimation *fade = view.fadeAnimation();
        QVERIFY(fade);
        QCOMPARE(fade->duration(), 600);
        QCOMPARE(fade->easingCurve().type(), QEasingCurve::InOutQuad);

        fade->pause();
        fade->setCurrentTime(0);
        QVERIFY(near(rendered(view).pixel(20, 20), Qt::red));
        fade->setCurrentTime(300);
        // 300 of 600 ms is half the time, where InOutQuad gives 0.5: half red and half blue.
        QVERIFY(near(rendered(view).pixel(20, 20), QColor(128, 0, 127), 3));

        // A newer image fades in over the one that was coming; the oldest is gone.
        view.setImage(filled(QSize(40, 40), Qt::green), 0.6);
        // From here on the old pointer is only compared, not dereferenced, since the view has put
        // another animation in its place.
        QVERIFY(view.fadeAnimation() != fade);
        view.fadeAnimation()->pause();
        view.fadeAnimation()->setCurrentTime(0);
        QVERIFY(near(rendered(view).pixel(20, 20), Qt::blue));
        view.fadeAnimation()->resume();
        QTRY_VERIFY_WITH_TIMEOUT(!view.isFading(), kTimeout);
        QVERIFY(near(rendered(view).pixel(20, 20), Qt::green));
    }

    void imageWithoutFadeShowsAtOnce_data()
    {
        QTest::addColumn<bool>("durationsZero");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("startsEmpty");
        QTest::newRow("no time") << false << 0.0 << false;
        QTest::newRow("durations switched off") << true << 0.6 << false;
        // With no picture before there is nothing to fade from, so the 0.6 seconds have no effect.
        QTest::newRow("nothing shown before") << false << 0.6 << true;
    }

    void imageWithoutFadeShowsAtOnce()
    {
        QFETCH(bool, durationsZero);
        QFETCH(double, seconds);
        QFETCH(bool, startsEmpty);
        Animator::setDurationsZero(durationsZero);
        ImageView view(startsEmpty ? QImage() : filled(QSize(40, 40), Qt::red));
        view.resize(40, 40);
        view.setImage(filled(QSize(40, 40), Qt::blue), seconds);
        QVERIFY(!view.isFading());
        QVERIFY(near(rendered(view).pixel(20, 20), Qt::blue));
    }

    void plainImageEndsAFade()
    {
        ImageView view(filled(QSize(40, 40), Qt::red));
        view.resize(40, 40);
        view.setImage(filled(QSize(40, 40), Qt::blue), 0.6);
        // No time is given here, so the blue fade still running has to end too, or blue would go
        // on mixing into the green.
        view.setImage(filled(QSize(40, 40), Qt::green));
        QVERIFY(!view.isFading());
        QVERIFY(near(rendered(view).pixel(20, 20), Qt::green));
    }
};

QTEST_MAIN(tst_ImageView)
#include "tst_ImageView.moc"
