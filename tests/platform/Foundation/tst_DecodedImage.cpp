/*
 * Checks that DecodedImage turns an image into bytes and back without changing its pixels, and
 * that it refuses input it cannot hold or read. Generated gradients go through toBytes and
 * fromBytes. The refusal rows start from one valid byte array and damage a single property of it,
 * so a row fails for the reason it is named after.
 */
#include <QPainter>
#include <QTest>
#include <QtEndian>

#include "Foundation/DecodedImage.h"

namespace {

// The four channels vary differently across the image, so swapped channels, shifted rows or lost
// alpha show up in a comparison. A format without alpha drops the fourth value.
QImage gradient(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(x * 255 / width, y * 255 / height, (x + y) % 256, (x * 7 + y) % 256));
    return image;
}

// A stored image with one field of its header changed (offset in bytes, little-endian).
QByteArray withField(QByteArray bytes, int offset, quint32 value)
{
    // The array is a by-value parameter and data() detaches it, so the caller's bytes stay as they
    // were. Four bytes are written at the offset, which must lie wholly inside the array.
    qToLittleEndian<quint32>(value, bytes.data() + offset);
    return bytes;
}

} // namespace

class tst_DecodedImage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsEveryPixel_data();
    void keepsEveryPixel();
    void refusesWhatIsNotOneWholeImage_data();
    void refusesWhatIsNotOneWholeImage();
    void storesNoImageLargerThanItsBound();
};

void tst_DecodedImage::keepsEveryPixel_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QImage::Format>("stored");
    // The second column is the format expected after reading: RGB32 for opaque sources,
    // premultiplied ARGB32 for those with alpha.
    QTest::newRow("opaque") << gradient(37, 21, QImage::Format_RGB32) << QImage::Format_RGB32;
    QTest::newRow("opaque, from 24 bits") << gradient(5, 3, QImage::Format_RGB888) << QImage::Format_RGB32;
    QTest::newRow("with alpha") << gradient(16, 9, QImage::Format_ARGB32) << QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("one pixel") << gradient(1, 1, QImage::Format_ARGB32_Premultiplied)
                               << QImage::Format_ARGB32_Premultiplied;
}

void tst_DecodedImage::keepsEveryPixel()
{
    QFETCH(QImage, image);
    QFETCH(QImage::Format, stored);
    const QImage read = DecodedImage::fromBytes(DecodedImage::toBytes(image));
    QCOMPARE(read.format(), stored);
    // The source is converted before comparing, because premultiplying rounds colours at low alpha
    // and a direct comparison could differ.
    QCOMPARE(read, image.convertToFormat(stored));
    // Painting into what was read leaves the stored bytes as they were.
    const QByteArray bytes = DecodedImage::toBytes(image);
    QImage painted = DecodedImage::fromBytes(bytes);
    // The temporary painter ends with this statement, so the fill is complete before the bytes are
    // read again.
    QPainter(&painted).fillRect(painted.rect(), Qt::red);
    QCOMPARE(DecodedImage::fromBytes(bytes), image.convertToFormat(stored));
}

void tst_DecodedImage::refusesWhatIsNotOneWholeImage_data()
{
    const QByteArray good = DecodedImage::toBytes(gradient(8, 4, QImage::Format_RGB32));
    // If the undamaged bytes were refused as well, the rows below would pass without testing
    // anything.
    QVERIFY(!DecodedImage::fromBytes(good).isNull());
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // The header takes 32 bytes and the pixels 8 * 4 * 4 = 128, so the valid array has 160.
    QTest::newRow("header only") << good.left(32);
    QTest::newRow("one byte short") << good.chopped(1);
    QTest::newRow("one byte more") << good + 'x';
    QTest::newRow("another magic") << QByteArray(good).replace(0, 1, "X");
    QTest::newRow("no width") << withField(good, 8, 0);
    QTest::newRow("no height") << withField(good, 12, 0);
    // Five rows of 8 pixels would need 32 + 160 = 192 bytes, while 160 are there.
    QTest::newRow("rows that the bytes do not hold") << withField(good, 12, 5);
    QTest::newRow("a format of other pixel sizes") << withField(good, 16, QImage::Format_RGB888);
    QTest::newRow("a format that is none") << withField(good, 16, 4096);
    // The exact size for a side beyond the bound: only the bound refuses it.
    const QByteArray wide = withField(withField(good, 8, DecodedImage::kMaxSide + 1), 12, 1);
    // One row of kMaxSide + 1 pixels at 4 bytes each, plus the header, gives the full length; the
    // padding fills what the 160 bytes lack.
    QTest::newRow("wider than the bound") << wide + QByteArray((DecodedImage::kMaxSide + 1) * 4 + 32 - wide.size(), '\0');
}

void tst_DecodedImage::refusesWhatIsNotOneWholeImage()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(DecodedImage::fromBytes(bytes).isNull());
}

void tst_DecodedImage::storesNoImageLargerThanItsBound()
{
    QVERIFY(DecodedImage::toBytes(QImage()).isEmpty());
    QVERIFY(DecodedImage::toBytes(QImage(DecodedImage::kMaxSide + 1, 1, QImage::Format_RGB32)).isEmpty());
    // The bound itself is still accepted, so the limit is inclusive.
    QVERIFY(!DecodedImage::toBytes(QImage(DecodedImage::kMaxSide, 1, QImage::Format_RGB32)).isEmpty());
}

QTEST_GUILESS_MAIN(tst_DecodedImage)
#include "tst_DecodedImage.moc"
