/*
 * Checks that JPEG frames are cut out of a camera's answer in the same way however its bytes are
 * split. JPEGEndScanner is tested alone for finding the end of an image. MJPEGFrameReader gets the
 * content type and length when it is made, then the bytes through feed(), then finish() at the end
 * of the answer. recordInto() supplies handlers that write into a Seen, and readAll() drives a
 * whole answer through a reader, so the tests can compare what was handed on, in which order and
 * after how many bytes.
 */
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTest>

#include "Networking/JPEGEndScanner.h"
#include "Networking/MJPEGFrameReader.h"
#include "support/LoopbackCamera.h"

namespace {

const QByteArray kContentType = "multipart/x-mixed-replace; boundary=" + LoopbackCamera::kBoundary;
// A small bound on a part's bytes, so that streams without a frame fail soon.
constexpr qint64 kBound = 64 * 1024;

// A progressive JPEG holds several scans, each with its own header and data, so a scanner that
// took the end of the first scan for the end of the image would stop too early.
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
    // One entry for each part begun, -1 where no length was given.
    QList<qint64> partLengths;
    // The sum of what partData reported, which is not taken from the frames.
    qint64 bytes = 0;
    // The bytes fed when each frame came.
    QList<qint64> fedAtFrame;
    // Everything in its order: "frame <bytes>", "no frame".
    QList<QByteArray> events;
};

// The handlers keep references to both arguments, so seen and fed must outlive the reader. fed is
// read when a frame comes, not when the handlers are made.
MJPEGFrameReader::Handlers recordInto(Seen &seen, const qint64 &fed)
{
    MJPEGFrameReader::Handlers handlers;
    handlers.partBegan = [&seen](qint64 length) { seen.partLengths.append(length); };
    handlers.partData = [&seen](qint64 bytes) { seen.bytes += bytes; };
    handlers.frame = [&seen, &fed](QByteArray frame) {
        seen.events.append("frame " + frame);
        seen.frames.append(frame);
        seen.fedAtFrame.append(fed);
    };
    handlers.partWithoutFrame = [&seen] { seen.events.append("no frame"); };
    return handlers;
}

// Feeds the body in pieces of the given size and ends the answer; false (the test failed) when the
// reader fails otherwise than expected.
[[nodiscard]] bool readAll(Seen &seen, const QByteArray &contentType, qint64 contentLength, const QByteArray &body,
                           qsizetype piece, MJPEGFrameReader::Failure expectedFailure = MJPEGFrameReader::Failure::None,
                           qint64 bound = MJPEGFrameReader::kMaxPartBytes)
{
    seen = Seen();
    qint64 fed = 0;
    MJPEGFrameReader reader(contentType, contentLength, recordInto(seen, fed), bound);
    // A body of 10 bytes in pieces of 3 goes in as 3, 3, 3 and 1. The piece size must be above 0,
    // or the loop would not end for a body that has bytes.
    for (qsizetype at = 0; at < body.size(); at += piece) {
        const QByteArrayView slice = QByteArrayView(body).sliced(at, std::min(piece, body.size() - at));
        // Counted before the call, so that a frame handed on inside feed() finds its own chunk
        // included.
        fed += slice.size();
        reader.feed(slice);
    }
    // Only now can the reader know that the last part was cut off, and report it as a part without
    // a frame.
    reader.finish();
    // QCOMPARE leaves its function with a plain return, which does not fit a bool result. qCompare
    // records the failure and returns the outcome, and the caller's QVERIFY then stops the test.
    return QTest::qCompare(int(reader.failure()), int(expectedFailure), "failure", "expected failure", __FILE__, __LINE__);
}

} // namespace

class tst_MJPEGFrameReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scannerFindsTheRealEnd_data();
    void scannerFindsTheRealEnd();
    void framesWhateverThePieces_data();
    void framesWhateverThePieces();
    void frameWithoutLengthComesWithItsEndMarker();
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
    // The trailer must not move the result. In the EXIF row it is one more end marker, so neither
    // the first marker in the bytes, the thumbnail's, nor the last one is the right end.
    const QByteArray bytes = image + trailer;
    // Pieces of one byte split every two-byte marker, while the whole at once has no seams.
    for (const qsizetype piece : {qsizetype(1), qsizetype(3), bytes.size()}) {
        JPEGEndScanner scanner;
        qsizetype end = -1;
        for (qsizetype at = 0; at < bytes.size() && end < 0; at += piece) {
            // found counts from the start of the slice and points just past the end marker: for an
            // image of 100 bytes in pieces of 3, the slice at 99 gives 1, and end becomes 100.
            const qsizetype found = scanner.scan(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
            if (found >= 0)
                end = at + found;
        }
        QCOMPARE(end, image.size());
        QVERIFY(scanner.isComplete());
    }
    JPEGEndScanner notJpeg;
    // -1 means no end in this piece, both for an image still open and for bytes that are no JPEG;
    // isInvalid() tells the two apart.
    QCOMPARE(notJpeg.scan("<html>"), qsizetype(-1));
    QVERIFY(notJpeg.isInvalid());
}

void tst_MJPEGFrameReader::framesWhateverThePieces_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<qint64>("contentLength");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<QByteArray>>("events");
    QTest::addColumn<int>("failure");

    const QList<QColor> c = LoopbackCamera::colours();
    const QByteArray a = LoopbackCamera::jpeg(c.at(0)), b = LoopbackCamera::jpeg(c.at(1));
    const QByteArray exif = LoopbackCamera::jpegWithThumbnail(c.at(2), c.at(3));
    const QByteArray halfB = b.first(b.size() / 2);
    // Default arguments do not work through a function pointer, so the calls below spell out both;
    // the second says whether the part carries its length.
    const auto part = &LoopbackCamera::part;
    const auto closing = &LoopbackCamera::closing;
    const auto frame = [](const QByteArray &bytes) { return "frame " + bytes; };
    const QByteArray noFrame = "no frame";
    const QByteArray mixed = kContentType;
    const QByteArray dashes = "multipart/x-mixed-replace; boundary=----";
    const int none = int(MJPEGFrameReader::Failure::None);
    const int noBoundary = int(MJPEGFrameReader::Failure::NoBoundary);
    const int malformed = int(MJPEGFrameReader::Failure::Malformed);
    const QByteArray head = "--" + LoopbackCamera::kBoundary + "\r\nContent-Type: image/jpeg\r\n\r\n";

    QTest::newRow("two parts without lengths") << mixed << -1LL << part(a, false) + part(b, false) + closing()
                                               << QList<QByteArray>{frame(a), frame(b)} << none;
    QTest::newRow("two parts with lengths") << mixed << -1LL << part(a, true) + part(b, true) + closing()
                                            << QList<QByteArray>{frame(a), frame(b)} << none;
    // Without a length the frame is the first JPEG; with one it is the whole part, which decodes as
    // its first image.
    QTest::newRow("two images in a part") << mixed << -1LL << part(a + b, false) + closing() << QList<QByteArray>{frame(a)} << none;
    // The second image stays in the frame here, since the length and not the end marker decides
    // where the frame stops.
    QTest::newRow("two images in a part with its length")
        << mixed << -1LL << part(a + b, true) + closing() << QList<QByteArray>{frame(a + b)} << none;
    QTest::newRow("EXIF thumbnail") << mixed << -1LL << part(exif, false) + closing() << QList<QByteArray>{frame(exif)} << none;
    QTest::newRow("a part without a JPEG gives none")
        << mixed << -1LL << part("not a picture", false) + part(a, false) + closing() << QList<QByteArray>{noFrame, frame(a)} << none;
    QTest::newRow("an empty part gives none")
        << mixed << -1LL << part({}, false) + part(a, true) + closing() << QList<QByteArray>{noFrame, frame(a)} << none;

    // Cut off: by the end of the answer, or by the next boundary before the JPEG's end.
    QTest::newRow("last part cut off by the end of the answer")
        << mixed << -1LL << part(a, false) + part(halfB, false).chopped(2) << QList<QByteArray>{frame(a), noFrame} << none;
    // Being cut off is no failure of the reader: failure() stays None, and the lost part shows
    // only as "no frame".
    QTest::newRow("last part with a length cut off")
        << mixed << -1LL << part(a, true) + part(b, true).chopped(10) << QList<QByteArray>{frame(a), noFrame} << none;
    QTest::newRow("a JPEG cut off by the next boundary")
        << mixed << -1LL << part(halfB, false) + part(a, false) + closing() << QList<QByteArray>{noFrame, frame(a)} << none;
    QTest::newRow("an answer of one JPEG cut short of its length")
        << QByteArray("image/jpeg") << qint64(a.size()) << a.first(a.size() - 1) << QList<QByteArray>{noFrame} << none;
    QTest::newRow("JPEGs one after another, the last cut off")
        << QByteArray("image/jpeg") << -1LL << a + b.first(100) << QList<QByteArray>{frame(a), noFrame} << none;

    // What cameras send beside the standard.
    const QByteArray lf = "--" + LoopbackCamera::kBoundary + "\nContent-Type: image/jpeg\n\n";
    QTest::newRow("lines ending in LF alone")
        << mixed << -1LL << lf + a + "\n" + lf + b + "\n--" + LoopbackCamera::kBoundary + "--\n"
        << QList<QByteArray>{frame(a), frame(b)} << none;
    const QByteArray bare = "--" + LoopbackCamera::kBoundary + "\r\n";
    QTest::newRow("parts without a header block")
        << mixed << -1LL << bare + a + "\r\n" + bare + b + "\r\n" + closing() << QList<QByteArray>{frame(a), frame(b)} << none;
    // The boundary follows the image's last byte directly, so the reader may not count on a line
    // end before it.
    QTest::newRow("no line end before the next boundary")
        << mixed << -1LL << head + a + head + b + closing() << QList<QByteArray>{frame(a), frame(b)} << none;
    QTest::newRow("bytes before a part's JPEG")
        << mixed << -1LL << part("\r\n\r\nframe 1\xff" + a, false) + part("x" + b, true) + closing()
        << QList<QByteArray>{frame(a), frame(b)} << none;
    // The stray 0xff stands right before the 0xff 0xd8 that opens the second image, giving ff ff
    // d8. Skipping the first two bytes together as a failed start would lose the image.
    QTest::newRow("JPEGs one after another, bytes before each")
        << QByteArray("image/jpeg") << -1LL << "\r\n" + a + "\r\n--\xff" + b << QList<QByteArray>{frame(a), frame(b)} << none;
    // Bytes past the announced length give neither a frame nor a "no frame".
    QTest::newRow("an answer of one JPEG with its length")
        << QByteArray("image/jpeg") << qint64(a.size()) << a + "trailing" << QList<QByteArray>{frame(a)} << none;
    // No event at all, unlike the image/jpeg answer cut short above, which reports "no frame".
    QTest::newRow("a page, not a picture")
        << QByteArray("text/html") << -1LL << QByteArray("<html><body>Log in</body></html>") << QList<QByteArray>{} << none;

    // Boundaries of dashes alone: what is a boundary must not depend on how many dashes came yet.
    QTest::newRow("boundary of dashes only")
        << dashes << -1LL << "------\r\n\r\n" + a + "\r\n------\r\n\r\n" + b + "\r\n--------\r\n"
        << QList<QByteArray>{frame(a), frame(b)} << none;
    // Six dashes close the answer here, while in the row before they open a part and eight close
    // it. After six dashes alone the reader cannot tell which it has, so the rest of the line must
    // decide.
    QTest::newRow("boundary of dashes only, written without the leading pair")
        << dashes << -1LL << "----\r\n\r\n" + a + "\r\n----\r\n\r\n" + b + "\r\n------\r\n" << QList<QByteArray>{frame(a), frame(b)} << none;
    QTest::newRow("boundary of two dashes")
        << QByteArray("multipart/x-mixed-replace; boundary=--") << -1LL
        << "----\r\n\r\n" + a + "\r\n----\r\n\r\n" + b + "\r\n------\r\n" << QList<QByteArray>{frame(a), frame(b)} << none;

    // Streams that never come to a frame fail within the bound.
    QTest::newRow("no boundary announced") << QByteArray("multipart/x-mixed-replace") << -1LL << part(a, false)
                                           << QList<QByteArray>{} << noBoundary;
    QTest::newRow("a boundary other than the one announced")
        << mixed << -1LL << ("--other\r\n\r\n" + a + "\r\n").repeated(kBound / a.size() + 1) << QList<QByteArray>{} << noBoundary;
    // One copy more than the whole division gives always passes the bound: for an image of 1000
    // bytes, 65536 / 1000 + 1 is 66 copies, or 66000 bytes. The images give no frame, since no
    // part ever begins.
    QTest::newRow("no boundary in the answer") << mixed << -1LL << a.repeated(kBound / a.size() + 1) << QList<QByteArray>{} << noBoundary;
    // The frame is handed on before the reader gives up, because its end marker was enough. Once
    // it is out, the overlong rest counts as a missing boundary and not as TooLarge, and the
    // second part is never reached.
    QTest::newRow("a part's end beyond the bound after its JPEG")
        << mixed << -1LL << part(a + QByteArray(kBound + 1, 'x'), false) + part(b, false) << QList<QByteArray>{frame(a)} << noBoundary;
    QTest::newRow("a boundary line beyond the header bound")
        << mixed << -1LL << "--" + LoopbackCamera::kBoundary + QByteArray(MJPEGFrameReader::kMaxHeaderBytes + 1, ' ') + "\r\n\r\n" + a
        << QList<QByteArray>{} << malformed;
}

void tst_MJPEGFrameReader::framesWhateverThePieces()
{
    QFETCH(QByteArray, contentType);
    QFETCH(qint64, contentLength);
    QFETCH(QByteArray, body);
    QFETCH(QList<QByteArray>, events);
    QFETCH(int, failure);
    for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(64), body.size()}) {
        Seen seen;
        QVERIFY(readAll(seen, contentType, contentLength, body, piece, MJPEGFrameReader::Failure(failure), kBound));
        // Each frame once, however the bytes came.
        QVERIFY2(seen.events == events, qPrintable(QStringLiteral("pieces of %1: %2 events").arg(piece).arg(seen.events.size())));
    }
    for (const QByteArray &event : std::as_const(events)) {
        // Checks the table too: an expected frame has to decode as an image. sliced(6) drops the
        // six characters of "frame ".
        if (event.startsWith("frame \xff\xd8"))
            QVERIFY(!QImage::fromData(event.sliced(6)).isNull());
    }
}

void tst_MJPEGFrameReader::frameWithoutLengthComesWithItsEndMarker()
{
    // The frame comes with the chunk holding the end of its end marker, not with the boundary.
    const QByteArray image = LoopbackCamera::jpegWithThumbnail(LoopbackCamera::colours().at(0), Qt::white);
    const QByteArray body = LoopbackCamera::part(image, false) + LoopbackCamera::closing();
    const QByteArray head = body.first(body.indexOf(image));
    Seen seen;
    QVERIFY(readAll(seen, kContentType, -1, body, 1));
    QCOMPARE(seen.frames.size(), 1);
    // With one byte fed at a time the count is exact: the frame came with the image's last byte,
    // before any byte of what follows it.
    QCOMPARE(seen.fedAtFrame.first(), head.size() + image.size());
    QCOMPARE(seen.partLengths, QList<qint64>{-1});
    // Bytes of the part count whatever the frame: the pie follows the part.
    QCOMPARE(seen.bytes, image.size());

    // An answer that is no multipart is one part, with the answer's own length.
    const QByteArray single = LoopbackCamera::jpeg(LoopbackCamera::colours().at(1));
    for (const qint64 length : {qint64(-1), qint64(single.size())}) {
        QVERIFY(readAll(seen, "image/jpeg", length, single, 7));
        QCOMPARE(seen.partLengths, QList<qint64>{length});
    }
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
        // 100 pieces of 4096 bytes make 409600, over six times the bound, so the loop ends even if
        // the reader never fails. 16 pieces alone fill the bound.
        for (int i = 0; i < 100 && !reader.hasFailed(); ++i) {
            reader.feed(filler);
            most = std::max(most, reader.bufferedBytes());
        }
        QCOMPARE(reader.failure(), MJPEGFrameReader::Failure::TooLarge);
        QVERIFY(most <= bound);
        // Failing also lets go of what was held until then.
        QCOMPARE(reader.bufferedBytes(), qsizetype(0));
        QVERIFY(seen.frames.isEmpty());
    }
    // A length beyond the bound fails before any byte of the part is kept.
    Seen seen;
    qint64 fed = 0;
    MJPEGFrameReader reader(kContentType, -1, recordInto(seen, fed), bound);
    reader.feed("--" + LoopbackCamera::kBoundary + "\r\nContent-Length: " + QByteArray::number(bound + 1) + "\r\n\r\n\xff\xd8");
    QCOMPARE(reader.failure(), MJPEGFrameReader::Failure::TooLarge);
    // The part is refused before partBegan is called.
    QVERIFY(seen.partLengths.isEmpty());
    // An answer that is no multipart is bounded alike.
    MJPEGFrameReader single("image/jpeg", bound * 2, recordInto(seen, fed), bound);
    // Two bytes are enough: the announced length of 131072 decides, not the amount that has come.
    single.feed("\xff\xd8");
    QCOMPARE(single.failure(), MJPEGFrameReader::Failure::TooLarge);
}

// A QCoreApplication is enough here, since QImage works without a window system. The moc file is
// included because a class with Q_OBJECT is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_MJPEGFrameReader)
#include "tst_MJPEGFrameReader.moc"
