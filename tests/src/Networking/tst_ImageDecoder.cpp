/*
 * Checks that a JPEG decoded for a box comes out at the smallest size that keeps its exact
 * proportions and still covers the fit, up to its own full size. The table gives picture, box and
 * expected size; one test body decodes a plain coloured picture for each row and also checks the
 * reported full size and the size at which it is drawn. A second test feeds in data that must
 * yield a null image.
 */
#include <QTest>

#include "Networking/ImageDecoder.h"
#include "support/LoopbackCamera.h"

class tst_ImageDecoder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesToFitABox_data();
    void decodesToFitABox();
    void undecodableDataGiveNothing();
};

void tst_ImageDecoder::decodesToFitABox_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSizeF>("box");
    QTest::addColumn<QSize>("decoded");

    QTest::newRow("tablet page, 16:9") << QSize(1920, 1080) << QSizeF(768, 1024) << QSize(768, 432);
    QTest::newRow("phone page, 16:9") << QSize(1920, 1080) << QSizeF(320, 480) << QSize(320, 180);
    QTest::newRow("phone page at pixel ratio 2") << QSize(1920, 1080) << QSizeF(640, 960) << QSize(640, 360);
    QTest::newRow("portrait on the tablet") << QSize(1080, 1920) << QSizeF(768, 1024) << QSize(576, 1024);
    // 300 x 225 is the fit itself; a box between whole steps takes the next step up.
    QTest::newRow("4:3 on a phone page") << QSize(1280, 960) << QSizeF(300, 480) << QSize(300, 225);
    // The steps are multiples of the reduced proportions, here 4 x 3: 301 / 4 = 75.25 goes up to
    // 76, which gives 304 x 228.
    QTest::newRow("between steps") << QSize(1280, 960) << QSizeF(301, 480) << QSize(304, 228);
    // No smaller size has exactly these proportions.
    QTest::newRow("odd proportions") << QSize(1366, 767) << QSizeF(768, 1024) << QSize(1366, 767);
    QTest::newRow("smaller than the box") << QSize(640, 480) << QSizeF(768, 1024) << QSize(640, 480);
    QTest::newRow("empty box: the whole picture") << QSize(1920, 1080) << QSizeF() << QSize(1920, 1080);
}

void tst_ImageDecoder::decodesToFitABox()
{
    QFETCH(QSize, picture);
    QFETCH(QSizeF, box);
    QFETCH(QSize, decoded);

    QSize fullSize;
    const QImage image = ImageDecoder::decodeToFit(LoopbackCamera::jpeg(Qt::darkCyan, picture), box, &fullSize);
    QCOMPARE(image.size(), decoded);
    QCOMPARE(fullSize, picture);
    // Drawn and zoomed as the whole picture would be.
    QCOMPARE(image.deviceIndependentSize(), QSizeF(picture));
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    // JPEG is lossy, so each channel may differ from dark cyan by up to 8.
    QVERIFY2(std::abs(middle.red() - QColor(Qt::darkCyan).red()) <= 8
                 && std::abs(middle.green() - QColor(Qt::darkCyan).green()) <= 8
                 && std::abs(middle.blue() - QColor(Qt::darkCyan).blue()) <= 8,
             qPrintable(middle.name()));
}

void tst_ImageDecoder::undecodableDataGiveNothing()
{
    // Starts non-empty, so the isEmpty() check below can tell a size that was reset from one that
    // was left alone.
    QSize fullSize(1, 1);
    QVERIFY(ImageDecoder::decodeToFit("not an image", QSizeF(768, 1024), &fullSize).isNull());
    QVERIFY(fullSize.isEmpty());
    // A header that claims more than the allocation limit is not decoded at any size.
    QVERIFY(ImageDecoder::decodeToFit(LoopbackCamera::jpegClaiming(QSize(40000, 40000)), QSizeF(768, 1024)).isNull());
}

QTEST_GUILESS_MAIN(tst_ImageDecoder)
#include "tst_ImageDecoder.moc"
