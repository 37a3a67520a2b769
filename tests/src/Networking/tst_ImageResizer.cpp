/*
 * Checks the sizes, pixel content and failure results of ImageResizer and ImageDecoder using
 * images built in memory. Helpers encode a two-coloured JPEG, read results back and assemble a
 * tiny PNG that declares huge dimensions. The expected sizes depend on the device kind and scale
 * held in ScreenTraits, which the tests share: a test sets them before calling the resizer, and
 * cleanup() puts them back afterwards.
 */
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTest>

#include "DataModel/ScreenTraits.h"
#include "Foundation/DispatchQueue.h"
#include "Networking/ImageDecoder.h"
#include "Networking/ImageResizer.h"

namespace {

// Gives an empty array when writing fails, so a partly written file is never passed on as test
// input.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(90);
    return writer.write(image) ? data : QByteArray();
}

// Left half red, right half blue, so that stretching and cropping can be told apart.
QByteArray halvesJpeg(const QSize &size)
{
    // The 32-bit format is what allows each scan line to be addressed as QRgb below.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = size.width() / 2; x < size.width(); ++x)
            line[x] = qRgb(0, 0, 255);
    }
    return encoded(image, "jpeg");
}

QImage decodedJpeg(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // With no format set, the reader detects it from the content. Anything but JPEG yields a null
    // image, whose 0x0 size then fails the callers' size comparison.
    if (reader.format() != "jpeg")
        return {};
    return reader.read();
}

// Bitwise CRC-32 as PNG requires it, lowest bit first.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        // The subtraction turns the lowest bit into a mask: 1 becomes all ones and applies the
        // polynomial, 0 leaves only the shift.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &payload)
{
    QByteArray chunk;
    const auto appendBigEndian = [&chunk](quint32 value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.append(char((value >> shift) & 0xff));
    };
    // The length counts the payload alone, while the checksum covers type and payload.
    appendBigEndian(quint32(payload.size()));
    chunk.append(type + payload);
    appendBigEndian(crc32(type + payload));
    return chunk;
}

// A well-formed PNG header that claims 40000 by 40000 RGBA pixels (6.4 GB once decoded).
QByteArray decompressionBomb()
{
    QByteArray header;
    for (const quint32 value : {40000u, 40000u}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            header.append(char((value >> shift) & 0xff));
    }
    // The explicit length is needed because the bytes contain zeros, at which a plain string
    // append would stop. With the two 4-byte dimensions the header reaches the 13 bytes IHDR must
    // have.
    header.append("\x08\x06\x00\x00\x00", 5);
    // The whole file is only 121 bytes: 8 of signature, then chunks of 25, 76 and 12, each
    // including 12 bytes of framing.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", QByteArray(64, '\0'))
           + pngChunk("IEND", {});
}

} // namespace

class tst_ImageResizer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void storedSize_data();
    void storedSize();
    void thumbnailSize_data();
    void thumbnailSize();
    void fullscreenFromJpeg();
    void thumbnailIsStretched();
    void drawsOnItsQueue();
    void undecodableDataGiveNothing();
    void oversizedHeaderIsRefused();
};

// Qt Test runs this after every test function and every data row, so no row's traits leak into the
// next.
void tst_ImageResizer::cleanup()
{
    ScreenTraits::setScreenTraits(ScreenTraits::Phone, 1.0);
}

void tst_ImageResizer::storedSize_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("stored");

    QTest::newRow("phone 2x, 4000x3000") << false << 2.0 << QSize(4000, 3000) << QSize(1920, 1440);
    QTest::newRow("phone 2x, 1920x1080 as delivered") << false << 2.0 << QSize(1920, 1080) << QSize(1920, 1080);
    QTest::newRow("phone 1x, 600x450 as delivered") << false << 1.0 << QSize(600, 450) << QSize(600, 450);
    // Fractions are cut, not rounded: 600 * 640 / 700 is 548.57, expected as 548.
    QTest::newRow("phone 1x, 700x600") << false << 1.0 << QSize(700, 600) << QSize(640, 548);
    QTest::newRow("phone 1x, 640x481 portrait-ish") << false << 1.0 << QSize(640, 481) << QSize(640, 481);
    QTest::newRow("phone 1x, 480x640 portrait") << false << 1.0 << QSize(480, 640) << QSize(360, 480);
    QTest::newRow("tablet 1x, 300x900 as delivered") << true << 1.0 << QSize(300, 900) << QSize(300, 900);
    QTest::newRow("tablet 1x, 1200x3600") << true << 1.0 << QSize(1200, 3600) << QSize(512, 1536);
    QTest::newRow("tablet 2x, 3000x2000 as delivered") << true << 2.0 << QSize(3000, 2000) << QSize(3000, 2000);
    QTest::newRow("tablet 2x, 4000x3000") << true << 2.0 << QSize(4000, 3000) << QSize(2048, 1536);
}

void tst_ImageResizer::storedSize()
{
    QFETCH(bool, tablet);
    QFETCH(double, scale);
    QFETCH(QSize, source);
    QFETCH(QSize, stored);
    ScreenTraits::setScreenTraits(tablet ? ScreenTraits::Tablet : ScreenTraits::Phone, scale);
    // The limit decides first, so an accepted source keeps its size even when it is wider than a
    // computed target: on a 2x tablet 3000x2000 stays, while 4000x3000 shrinks to 2048x1536.
    const QSize result = ImageResizer::fitsStorageLimit(source) ? source : ImageResizer::fullscreenTargetSize(source);
    QCOMPARE(result, stored);
}

void tst_ImageResizer::thumbnailSize_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSize>("size");

    QTest::newRow("phone 1x") << false << 1.0 << QSize(128, 96);
    QTest::newRow("phone 2x") << false << 2.0 << QSize(256, 192);
    // A fractional phone scale already gets the 2x size, whereas a tablet keeps 128x96 at either
    // scale.
    QTest::newRow("phone 1.5x") << false << 1.5 << QSize(256, 192);
    QTest::newRow("tablet 1x") << true << 1.0 << QSize(128, 96);
    QTest::newRow("tablet 2x") << true << 2.0 << QSize(128, 96);
}

void tst_ImageResizer::thumbnailSize()
{
    QFETCH(bool, tablet);
    QFETCH(double, scale);
    ScreenTraits::setScreenTraits(tablet ? ScreenTraits::Tablet : ScreenTraits::Phone, scale);
    QTEST(ImageResizer::thumbnailSize(), "size");
}

void tst_ImageResizer::fullscreenFromJpeg()
{
    ScreenTraits::setScreenTraits(ScreenTraits::Phone, 2.0);
    const QByteArray source = halvesJpeg(QSize(4000, 3000));
    QCOMPARE(ImageDecoder::measure(source), QSize(4000, 3000));
    const QImage stored = decodedJpeg(ImageResizer().resizedFullscreenData(source));
    QCOMPARE(stored.size(), QSize(1920, 1440));
    // The colour edge lies near x = 960, so both samples sit well inside their halves. The
    // threshold of 200 leaves room for JPEG loss.
    QCOMPARE(QColor(stored.pixel(10, 720)).red() > 200, true);
    QCOMPARE(QColor(stored.pixel(1910, 720)).blue() > 200, true);
}

void tst_ImageResizer::thumbnailIsStretched()
{
    ScreenTraits::setScreenTraits(ScreenTraits::Phone, 2.0);
    const QImage thumbnail = decodedJpeg(ImageResizer().resizedThumbData(halvesJpeg(QSize(1000, 200))));
    QCOMPARE(thumbnail.size(), QSize(256, 192));
    // The whole source fills the thumbnail: red on the left, blue on the right, top to bottom.
    for (const int y : {2, 96, 189}) {
        // Keeping the 5:1 shape would give a band about 51 rows high in the 192 available, so rows
        // 2 and 189 would miss it.
        QVERIFY(QColor(thumbnail.pixel(20, y)).red() > 200);
        QVERIFY(QColor(thumbnail.pixel(236, y)).blue() > 200);
    }
}

void tst_ImageResizer::drawsOnItsQueue()
{
    // Declared before the resizer that receives its address, so it is destroyed after it.
    SerialQueue queue(QStringLiteral("test.resize"));
    const ImageResizer resizer(&queue);
    QImage image(300, 300, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QImage thumbnail = decodedJpeg(resizer.resizedThumbImage(image));
    QCOMPARE(thumbnail.size(), QSize(128, 96));
    // Sizes here are those of a 1x phone. A 300x300 image is enlarged to 480x480, as this call
    // does not keep small sources unchanged.
    QCOMPARE(decodedJpeg(resizer.resizedFullscreenImage(image)).size(), QSize(480, 480));
}

void tst_ImageResizer::undecodableDataGiveNothing()
{
    const ImageResizer resizer;
    QVERIFY(ImageDecoder::measure("not an image").isEmpty());
    QVERIFY(resizer.resizedThumbData("not an image").isEmpty());
    QVERIFY(resizer.resizedFullscreenData(QByteArray()).isEmpty());
    QVERIFY(resizer.resizedThumbImage(QImage()).isEmpty());
}

void tst_ImageResizer::oversizedHeaderIsRefused()
{
    const QByteArray bomb = decompressionBomb();
    // Measuring must still report the claimed size; it is decoding, and therefore resizing, that
    // has to refuse it.
    QCOMPARE(ImageDecoder::measure(bomb), QSize(40000, 40000));
    QVERIFY(ImageDecoder::decode(bomb).isNull());
    QVERIFY(ImageResizer().resizedFullscreenData(bomb).isEmpty());
}

QTEST_GUILESS_MAIN(tst_ImageResizer)
#include "tst_ImageResizer.moc"
