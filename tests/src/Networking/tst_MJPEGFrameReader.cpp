#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTest>

#include "Networking/JPEGEndScanner.h"
#include "Networking/MJPEGFrameReader.h"
#include "support/LoopbackCamera.h"

namespace {

const QByteArray kContentType = "multipart/x-mixed-replace; boundary=" + LoopbackCamera::kBoundary;

QByteArray progressiveJpeg(const QColor &colour)
{
    QImage image(LoopbackCamera::kFrameSize, QImage::Format_RGB32);
    image.fill(colour);
    for (int x = 0; x < image.width(); x += 4)
        image.setPixel(x, x % image.height(), qRgb(255, 255, 255)); // detail, so every scan has data
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    return bytes;
}

// What a reader hands on, and when.
struct Seen {
    QList<QByteArray> frames;
    QList<qint64> partLengths;
    qint64 bytes = 0;
    // The bytes fed when each frame came.
    QList<qint64> fedAtFrame;
};

MJPEGFrameReader::Handlers recordInto(Seen &seen, const qint64 &fed)
{
    MJPEGFrameReader::Handlers handlers;
    handlers.partBegan = [&seen](qint64 length) { seen.partLengths.append(length); };
    handlers.partData = [&seen](qint64 bytes) { seen.bytes += bytes; };
    handlers.frame = [&seen, &fed](QByteArray frame) {
        seen.frames.append(frame);
        seen.fedAtFrame.append(fed);
    };
    return handlers;
}

Seen readAll(const QByteArray &contentType, qint64 contentLength, const QByteArray &body, qsizetype piece,
             MJPEGFrameReader::Failure expectedFailure = MJPEGFrameReader::Failure::None)
{
    Seen seen;
    qint64 fed = 0;
    MJPEGFrameReader reader(contentType, contentLength, recordInto(seen, fed));
    for (qsizetype at = 0; at < body.size(); at += piece) {
        const QByteArrayView slice = QByteArrayView(body).sliced(at, std::min(piece, body.size() - at));
        fed += slice.size();
        reader.feed(slice);
    }
    reader.finish();
    if (reader.failure() != expectedFailure)
        qWarning("failure %d", int(reader.failure()));
    return seen;
}

} // namespace

class tst_MJPEGFrameReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scannerFindsTheRealEnd_data();
    void scannerFindsTheRealEnd();
    void framesEndAtLengthMarkerOrBoundary_data();
    void framesEndAtLengthMarkerOrBoundary();
    void frameWithoutLengthComesWithItsEndMarker();
    void answerThatIsNoMultipartIsOneFrame();
    void partsBeyondTheBoundFail();
};

void tst_MJPEGFrameReader::scannerFindsTheRealEnd_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("trailer");
    const QColor red(220, 30, 30);
    QTest::newRow("plain") << LoopbackCamera::jpeg(red) << QByteArray("\r\n--next");
    QTest::newRow("EXIF thumbnail with its own end marker")
        << LoopbackCamera::jpegWithThumbnail(red, Qt::green) << QByteArray("\xff\xd9", 2);
    QTest::newRow("progressive, several scans") << progressiveJpeg(red) << QByteArray("garbage");
    QTest::newRow("large, stuffed bytes in its data") << LoopbackCamera::jpeg(red, QSize(640, 480)) << QByteArray();
}

void tst_MJPEGFrameReader::scannerFindsTheRealEnd()
{
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, trailer);
    const QByteArray bytes = image + trailer;
    for (const qsizetype piece : {qsizetype(1), qsizetype(3), bytes.size()}) {
        JPEGEndScanner scanner;
        qsizetype end = -1;
        for (qsizetype at = 0; at < bytes.size() && end < 0; at += piece) {
            const qsizetype found = scanner.scan(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
            if (found >= 0)
                end = at + found;
        }
        QCOMPARE(end, image.size());
        QVERIFY(scanner.isComplete());
    }
    JPEGEndScanner notJpeg;
    QCOMPARE(notJpeg.scan("<html>"), qsizetype(-1));
    QVERIFY(notJpeg.isInvalid());
}

void tst_MJPEGFrameReader::framesEndAtLengthMarkerOrBoundary_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<QByteArray>>("frames");

    const QList<QColor> c = LoopbackCamera::colours();
    const QByteArray a = LoopbackCamera::jpeg(c.at(0)), b = LoopbackCamera::jpeg(c.at(1));
    const QByteArray exif = LoopbackCamera::jpegWithThumbnail(c.at(2), c.at(3));
    const auto part = &LoopbackCamera::part;
    const auto closing = &LoopbackCamera::closing;

    QTest::newRow("two parts without lengths") << part(a, false) + part(b, false) + closing() << QList<QByteArray>{a, b};
    QTest::newRow("two parts with lengths") << part(a, true) + part(b, true) + closing() << QList<QByteArray>{a, b};
    // Without a length the frame is the first JPEG; with one it is the whole part, which decodes as
    // its first image.
    QTest::newRow("two images in a part") << part(a + b, false) + closing() << QList<QByteArray>{a};
    QTest::newRow("two images in a part with its length") << part(a + b, true) + closing() << QList<QByteArray>{a + b};
    QTest::newRow("EXIF thumbnail") << part(exif, false) + closing() << QList<QByteArray>{exif};
    QTest::newRow("no JPEG: the part up to the boundary")
        << part("not a picture", false) + part(a, false) + closing() << QList<QByteArray>{"not a picture", a};
    QTest::newRow("empty part gives no frame") << part({}, false) + part(a, true) + closing() << QList<QByteArray>{a};
    QTest::newRow("last part cut off by the end of the answer")
        << part(a, false) + part("no end marker", false).chopped(2) << QList<QByteArray>{a, "no end marker"};
}

void tst_MJPEGFrameReader::framesEndAtLengthMarkerOrBoundary()
{
    QFETCH(QByteArray, body);
    QFETCH(QList<QByteArray>, frames);
    for (const qsizetype piece : {qsizetype(1), qsizetype(64), body.size()}) {
        const Seen seen = readAll(kContentType, -1, body, piece);
        // Each frame once, however the bytes came.
        QCOMPARE(seen.frames, frames);
    }
    const Seen seen = readAll(kContentType, -1, body, body.size());
    QVERIFY(!QImage::fromData(seen.frames.first()).isNull() || !seen.frames.first().startsWith("\xff\xd8"));
}

void tst_MJPEGFrameReader::frameWithoutLengthComesWithItsEndMarker()
{
    // The frame comes with the chunk holding the end of its end marker, not with the boundary.
    const QByteArray image = LoopbackCamera::jpegWithThumbnail(LoopbackCamera::colours().at(0), Qt::white);
    const QByteArray body = LoopbackCamera::part(image, false) + LoopbackCamera::closing();
    const QByteArray head = body.first(body.indexOf(image));
    const Seen seen = readAll(kContentType, -1, body, 1);
    QCOMPARE(seen.frames.size(), 1);
    QCOMPARE(seen.fedAtFrame.first(), head.size() + image.size());
    QCOMPARE(seen.partLengths, QList<qint64>{-1});
    // Bytes of the part count whatever the frame: the pie follows the part.
    QCOMPARE(seen.bytes, image.size());
}

void tst_MJPEGFrameReader::answerThatIsNoMultipartIsOneFrame()
{
    const QByteArray image = LoopbackCamera::jpeg(LoopbackCamera::colours().at(1));
    for (const qint64 length : {qint64(-1), qint64(image.size())}) {
        const Seen seen = readAll("image/jpeg", length, image + (length < 0 ? QByteArray() : QByteArray("trailing")), 7);
        QCOMPARE(seen.frames, QList<QByteArray>{image});
        QCOMPARE(seen.partLengths, QList<qint64>{length});
    }
    Seen none;
    qint64 fed = 0;
    MJPEGFrameReader withoutBoundary("multipart/x-mixed-replace", -1, recordInto(none, fed));
    QCOMPARE(withoutBoundary.failure(), MJPEGFrameReader::Failure::NoBoundary);
}

void tst_MJPEGFrameReader::partsBeyondTheBoundFail()
{
    constexpr qint64 bound = 64 * 1024;
    const QByteArray filler(4096, 'x');
    // A part without end, fed for ever: the reader fails once the part passes the bound, holding
    // no more than the bound meanwhile.
    for (const QByteArray &start : {QByteArray("\xff\xd8", 2), QByteArray("\xff\xd8\xff\xe0\x00\x10", 6), QByteArray()}) {
        Seen seen;
        qint64 fed = 0;
        MJPEGFrameReader reader(kContentType, -1, recordInto(seen, fed), bound);
        reader.feed("--" + LoopbackCamera::kBoundary + "\r\n\r\n" + start);
        qsizetype most = 0;
        for (int i = 0; i < 100 && !reader.hasFailed(); ++i) {
            reader.feed(filler);
            most = std::max(most, reader.bufferedBytes());
        }
        QCOMPARE(reader.failure(), MJPEGFrameReader::Failure::TooLarge);
        QVERIFY(most <= bound);
        QCOMPARE(reader.bufferedBytes(), qsizetype(0));
        QVERIFY(seen.frames.isEmpty());
    }
    // A length beyond the bound fails before any byte of the part is kept.
    Seen seen;
    qint64 fed = 0;
    MJPEGFrameReader reader(kContentType, -1, recordInto(seen, fed), bound);
    reader.feed("--" + LoopbackCamera::kBoundary + "\r\nContent-Length: " + QByteArray::number(bound + 1) + "\r\n\r\n\xff\xd8");
    QCOMPARE(reader.failure(), MJPEGFrameReader::Failure::TooLarge);
    QVERIFY(seen.partLengths.isEmpty());
    // An answer that is no multipart is bounded alike.
    MJPEGFrameReader single("image/jpeg", bound * 2, recordInto(seen, fed), bound);
    single.feed("\xff\xd8");
    QCOMPARE(single.failure(), MJPEGFrameReader::Failure::TooLarge);
}

QTEST_GUILESS_MAIN(tst_MJPEGFrameReader)
#include "tst_MJPEGFrameReader.moc"
