/*
 * Checks that the incremental multipart parser finds the same parts however its input is cut up.
 * Bodies are built in memory, cut into pieces from one byte up to the whole, and fed to a reader
 * that carries its state from call to call, so a new piece size needs a new reader. Results are
 * taken in two ways: readParts() gathers the events that feed() returns, while Recorder and
 * EndKnowingSink receive callbacks and can also observe where bytes lie or decide where a part
 * ends.
 */
#include <QBuffer>
#include <QImage>
#include <QTest>

#include "Net/MultipartReader.h"

namespace {

QByteArray jpeg(const QColor &colour)
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

struct Part {
    // Stays -1 when the part announces no Content-Length.
    qint64 expectedLength = -1;
    QByteArray type;
    QByteArray data;
    bool ended = false;
};

// Feeds the body in pieces of the given size and gathers the parts it reports.
QList<Part> readParts(MultipartReader &reader, const QByteArray &body, qsizetype piece)
{
    QList<Part> parts;
    // The last piece is whatever remains: 20 bytes in pieces of 7 are fed as 7, 7 and 6. The piece
    // size must be above zero or the loop would not advance.
    for (qsizetype at = 0; at < body.size(); at += piece) {
        for (const auto &event : reader.feed(QByteArrayView(body).sliced(at, std::min(piece, body.size() - at)))) {
            if (event.kind == MultipartReader::Event::Kind::PartBegan) {
                Part part;
                part.expectedLength = event.expectedLength;
                for (const auto &[name, value] : event.headers) {
                    if (name.compare("content-type", Qt::CaseInsensitive) == 0)
                        part.type = value;
                }
                parts.append(part);
            } else {
                // The empty list makes the callers' comparison fail wherever they expect parts.
                if (parts.isEmpty() || parts.last().ended)
                    return {}; // data outside a part: a fault
                parts.last().data += event.data;
                // Data is appended before the end is noted, so an end event that carries bytes
                // loses none of them. A part cut off by the end of the body keeps ended at false.
                parts.last().ended = event.kind == MultipartReader::Event::Kind::PartEnded;
            }
        }
    }
    return parts;
}

} // namespace

class tst_MultipartReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsBoundary_data();
    void readsBoundary();
    void splitsPartsWhateverThePieces_data();
    void splitsPartsWhateverThePieces();
    void deliversDataBeforeThePartEnds();
    void refusesOverlongHeaders();
    void endsEachPartAsSoonAsItsEndIsKnown();
    void findsBoundaryAnnouncedWithDashes_data();
    void findsBoundaryAnnouncedWithDashes();
    void handsOverBytesInPlace();
    void readsCameraFramingsWhateverThePieces_data();
    void readsCameraFramingsWhateverThePieces();
    void endsAPartWhereTheSinkSays();
    void boundsWhatItSkipsAndHolds();
};

void tst_MultipartReader::readsBoundary_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("boundary");

    QTest::newRow("plain") << QByteArray("multipart/x-mixed-replace;boundary=frame") << QByteArray("frame");
    // Blanks around the separators and the value are dropped, and the case of the names does not
    // matter. Quotes go but the blank inside them stays, and dashes in the value belong to the
    // boundary.
    QTest::newRow("spaced, cased") << QByteArray("Multipart/X-Mixed-Replace ; Boundary = frame ") << QByteArray("frame");
    QTest::newRow("quoted") << QByteArray("multipart/x-mixed-replace; boundary=\"cam frame\"") << QByteArray("cam frame");
    QTest::newRow("other parameters") << QByteArray("multipart/mixed; charset=x; boundary=--cam--") << QByteArray("--cam--");
    QTest::newRow("none") << QByteArray("multipart/x-mixed-replace") << QByteArray();
    // An empty result stands both for a missing boundary and for a type other than multipart. A
    // reader built from it has failed from the start.
    QTest::newRow("not multipart") << QByteArray("image/jpeg; boundary=frame") << QByteArray();
}

void tst_MultipartReader::readsBoundary()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, boundary);
    QCOMPARE(MultipartReader::boundaryOf(contentType), boundary);
}

void tst_MultipartReader::splitsPartsWhateverThePieces_data()
{
    QTest::addColumn<bool>("withLengths");
    QTest::addColumn<int>("piece");

    for (const bool withLengths : {true, false}) {
        // Byte by byte, in pieces that cut across boundary and header lines, and in one call, as
        // 100000 is far more than the body holds.
        for (const int piece : {1, 7, 100000}) {
            QTest::addRow("%s, pieces of %d", withLengths ? "lengths" : "no lengths", piece) << withLengths << piece;
        }
    }
}

void tst_MultipartReader::splitsPartsWhateverThePieces()
{
    QFETCH(bool, withLengths);
    QFETCH(int, piece);
    // The second part holds two images: it is handed over whole, as the server sent it. Only a
    // part with a length may hold a line that looks like a boundary.
    QList<QByteArray> frames{jpeg(Qt::red), jpeg(Qt::green) + jpeg(Qt::blue), QByteArray()};
    if (withLengths)
        frames.append("\r\n--frame looks like a boundary");
    QByteArray body = "preamble to be dropped\r\n";
    for (const QByteArray &frame : frames) {
        // The blanks after the boundary are padding that must neither hide the boundary nor end up
        // in the part.
        body += "--frame  \r\nContent-Type: image/jpeg\r\n";
        if (withLengths)
            body += "Content-Length: " + QByteArray::number(frame.size()) + "\r\n";
        body += "\r\n" + frame + "\r\n";
    }
    body += "--frame--\r\nepilogue to be dropped";

    MultipartReader reader("frame");
    const QList<Part> parts = readParts(reader, body, piece);

    QCOMPARE(parts.size(), frames.size());
    for (qsizetype i = 0; i < frames.size(); ++i) {
        QCOMPARE(parts.at(i).data, frames.at(i));
        QCOMPARE(parts.at(i).type, QByteArray("image/jpeg"));
        QCOMPARE(parts.at(i).expectedLength, withLengths ? qint64(frames.at(i).size()) : qint64(-1));
    }
    // The comparisons above would also pass on empty frames; decoding one shows that jpeg() really
    // produced an image.
    QVERIFY(!QImage::fromData(parts.first().data, "JPEG").isNull());
    QVERIFY(reader.isAtEnd());
    QVERIFY(!reader.hasFailed());
    // After the closing boundary even a well-formed part is ignored.
    QVERIFY(reader.feed("--frame\r\n\r\nmore").isEmpty());
}

void tst_MultipartReader::deliversDataBeforeThePartEnds()
{
    MultipartReader reader("frame");
    auto events = reader.feed("--frame\r\nContent-Type: image/jpeg\r\n\r\n");
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().kind, MultipartReader::Event::Kind::PartBegan);
    QCOMPARE(events.first().expectedLength, qint64(-1));

    // All but what could begin the next boundary comes at once.
    const QByteArray start = QByteArray("\xff\xd8", 2) + QByteArray(200, 'x');
    // The reader may hold back as many bytes as "\r\n--frame" has, which is 9. Of the 202 bytes
    // here at least 193 must therefore come out at once.
    events = reader.feed(start);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().kind, MultipartReader::Event::Kind::PartData);
    QVERIFY(start.startsWith(events.first().data));
    QVERIFY(events.first().data.size() >= start.size() - qsizetype(strlen("\r\n--frame")));

    // The 13 bytes are the end marker (2), a line end (2), "--frame" (7) and a line end (2). The
    // marker has to come out as data, the rest must not.
    events = reader.feed(QByteArray("\xff\xd9\r\n--frame\r\n", 13));
    QByteArray rest;
    for (const auto &event : events)
        rest += event.data;
    QVERIFY(rest.endsWith(QByteArray("\xff\xd9", 2)));
    QVERIFY(!reader.isAtEnd());
}

void tst_MultipartReader::refusesOverlongHeaders()
{
    MultipartReader reader("frame", 64);
    // The header bound is 64 and the line runs past 100 bytes with no end in sight: the reader
    // must give up now, without waiting for the blank line and without reporting a part.
    QCOMPARE(reader.feed("--frame\r\nX-Long: " + QByteArray(100, 'h')).size(), 0);
    QVERIFY(reader.hasFailed());
    // Failure is final: input that would complete the headers changes nothing.
    QVERIFY(reader.feed("\r\n\r\ndata\r\n--frame--").isEmpty());

    QVERIFY(MultipartReader(QByteArray()).hasFailed());
}

namespace {

// Records what a reader hands over, and where the bytes lay.
class Recorder final : public MultipartReader::Sink {
public:
    // The piece being fed. It must be set before the reader runs, as feed() below does, because
    // partData() measures against it.
    QByteArrayView input;
    QList<QByteArray> kinds;
    QByteArray data;
    qsizetype bytesOutsideInput = 0;

    void partBegan(const HttpHeaderList &, qint64 expectedLength) override
    {
        kinds.append("began " + QByteArray::number(expectedLength));
    }
    qsizetype partData(QByteArrayView bytes) override
    {
        kinds.append("data");
        data += bytes;
        // True if the bytes lie wholly within the piece just fed, so they were passed on in place.
        // Otherwise they come from bytes the reader had kept.
        const bool inside = bytes.data() >= input.data() && bytes.data() + bytes.size() <= input.data() + input.size();
        if (!inside)
            bytesOutsideInput += bytes.size();
        // Says that the bytes were taken in full. Returning less marks the end of a part without a
        // length, as EndKnowingSink does.
        return bytes.size();
    }
    void partEnded() override { kinds.append("ended"); }

    void feed(MultipartReader &reader, QByteArrayView bytes)
    {
        input = bytes;
        reader.feed(bytes, *this);
    }
};

} // namespace

void tst_MultipartReader::endsEachPartAsSoonAsItsEndIsKnown()
{
    // With a length the part ends with its last byte, before the boundary line comes; without one,
    // only the next boundary ends it.
    MultipartReader reader("frame");
    Recorder recorder;
    recorder.feed(reader, "--frame\r\nContent-Length: 4\r\n\r\nabcd");
    QCOMPARE(recorder.kinds, (QList<QByteArray>{"began 4", "data", "ended"}));

    recorder.kinds.clear();
    // Twelve letters are enough to see data at once: even with 9 bytes held back as a possible
    // boundary, 3 remain to be handed over.
    recorder.feed(reader, "\r\n--frame\r\n\r\nefghijklmnop");
    QCOMPARE(recorder.kinds, (QList<QByteArray>{"began -1", "data"}));
    recorder.kinds.clear();
    recorder.feed(reader, "\r\n--fra");
    // "\r\n--fra" may still turn out to be data, so the part has to stay open until the next piece
    // settles it.
    QVERIFY(!recorder.kinds.contains("ended"));
    recorder.feed(reader, "me--\r\n");
    QCOMPARE(recorder.kinds.last(), QByteArray("ended"));
    QCOMPARE(recorder.data, QByteArray("abcdefghijklmnop"));
    QVERIFY(reader.isAtEnd());
}

void tst_MultipartReader::findsBoundaryAnnouncedWithDashes_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("written as announced") << QByteArray("--cam");
    QTest::newRow("written with the second pair of dashes") << QByteArray("----cam");
}

void tst_MultipartReader::findsBoundaryAnnouncedWithDashes()
{
    QFETCH(QByteArray, written);
    // The dashes stay in the announced value, so by the rule the separator would be "----cam".
    // Some senders write "--cam" instead, and the reader has to accept either from the body alone.
    const QByteArray boundary = MultipartReader::boundaryOf("multipart/x-mixed-replace; boundary=--cam");
    QCOMPARE(boundary, QByteArray("--cam"));
    const QList<QByteArray> frames{jpeg(Qt::red), jpeg(Qt::green)};
    QByteArray body;
    for (const QByteArray &frame : frames)
        body += written + "\r\nContent-Type: image/jpeg\r\n\r\n" + frame + "\r\n";
    body += written + "--\r\n";

    for (const int piece : {1, 5, 4096}) {
        MultipartReader reader(boundary);
        const QList<Part> parts = readParts(reader, body, piece);
        QCOMPARE(parts.size(), frames.size());
        QCOMPARE(parts.at(0).data, frames.at(0));
        QCOMPARE(parts.at(1).data, frames.at(1));
        QVERIFY(reader.isAtEnd());
    }
}

void tst_MultipartReader::handsOverBytesInPlace()
{
    // Whatever the pieces, the bytes of a part reach the sink from the piece they came in, apart
    // from the few held back at a piece's end while they might begin a boundary.
    const QByteArray frame = jpeg(Qt::blue).repeated(20);
    for (const bool withLength : {true, false}) {
        QByteArray part = "--frame\r\n";
        if (withLength)
            part += "Content-Length: " + QByteArray::number(frame.size()) + "\r\n";
        part += "\r\n" + frame + "\r\n";
        const QByteArray body = part.repeated(3) + "--frame--\r\n";
        for (const qsizetype piece : {qsizetype(1000), body.size()}) {
            MultipartReader reader("frame");
            Recorder recorder;
            qsizetype pieces = 0;
            for (qsizetype at = 0; at < body.size(); at += piece, ++pieces)
                recorder.feed(reader, QByteArrayView(body).sliced(at, std::min(piece, body.size() - at)));
            QCOMPARE(recorder.data, frame.repeated(3));
            // Up to 9 bytes per piece may come from the reader's own store. Fed in one call, the
            // whole body of three parts is allowed just 9.
            QVERIFY2(recorder.bytesOutsideInput <= pieces * qsizetype(strlen("\r\n--frame")),
                     qPrintable(QString::number(recorder.bytesOutsideInput)));
            QVERIFY(reader.heldBytes() == 0);
            // The allowance grows with the number of pieces, not with the size of the frames, so
            // copying whole frames would exceed it.
            QVERIFY(reader.copiedBytes() <= pieces * 512);
        }
    }
}

void tst_MultipartReader::readsCameraFramingsWhateverThePieces_data()
{
    QTest::addColumn<QByteArray>("boundary");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<QByteArray>>("parts"); // the parts that ended, in order

    const QByteArray a = jpeg(Qt::red), b = jpeg(Qt::green);
    QTest::newRow("lines ending in LF alone")
        << QByteArray("frame") << "--frame\nContent-Type: image/jpeg\n\n" + a + "\n--frame\n\n" + b + "\n--frame--\n"
        << QList<QByteArray>{a, b};
    // There are no headers and no blank line here: the image's first bytes directly follow the
    // boundary line and must be kept as data.
    QTest::newRow("a JPEG right after the boundary line")
        << QByteArray("frame") << "--frame\r\n" + a + "\r\n--frame\n" + b + "\r\n--frame--" << QList<QByteArray>{a, b};
    QTest::newRow("a part that the answer cuts off never ends")
        << QByteArray("frame") << "--frame\r\n\r\n" + a + "\r\n--frame\r\n\r\n" + b << QList<QByteArray>{a};
    QTest::newRow("a part with its length cut off never ends")
        << QByteArray("frame") << QByteArray("--frame\r\nContent-Length: 5\r\n\r\nabcd") << QList<QByteArray>{};
    // Which of the two ways to write it is the boundary must not turn on how many dashes came yet.
    QTest::newRow("boundary of dashes only")
        << QByteArray("----") << "------\r\n\r\n" + a + "\r\n------\r\n\r\n" + b + "\r\n--------\r\n"
        << QList<QByteArray>{a, b};
    // Here "----" separates and "------" closes, while in the row above "------" separates and
    // "--------" closes. Six dashes thus mean different things, and a reader fed byte by byte must
    // not decide before the line is complete.
    QTest::newRow("boundary of dashes only, written without the leading pair")
        << QByteArray("----") << "----\r\n\r\n" + a + "\r\n----\r\n\r\n" + b + "\r\n------\r\n" << QList<QByteArray>{a, b};
    QTest::newRow("boundary of one dash")
        << QByteArray("-") << QByteArray("---\r\n\r\nx\r\n---\r\n\r\ny\r\n-----") << QList<QByteArray>{"x", "y"};
}

void tst_MultipartReader::readsCameraFramingsWhateverThePieces()
{
    QFETCH(QByteArray, boundary);
    QFETCH(QByteArray, body);
    QFETCH(QList<QByteArray>, parts);
    // The small sizes split boundaries, line ends and headers at many different points, and the
    // last one feeds the body in one call.
    for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(64), body.size()}) {
        MultipartReader reader(boundary);
        const QList<Part> read = readParts(reader, body, piece);
        QList<QByteArray> ended;
        for (const Part &part : read) {
            if (part.ended)
                ended.append(part.data);
        }
        QVERIFY2(ended == parts, qPrintable(QStringLiteral("pieces of %1: %2 parts").arg(piece).arg(ended.size())));
        // A body that stops in mid-part leaves that part open but is not a failure.
        QVERIFY(!reader.hasFailed());
    }
}

namespace {

// Knows where each part ends: after its first "END".
class EndKnowingSink final : public MultipartReader::Sink {
public:
    QList<QByteArray> parts;
    QByteArray current;
    bool endKnown = false;

    void partBegan(const HttpHeaderList &, qint64) override
    {
        current.clear();
        endKnown = false;
    }
    qsizetype partData(QByteArrayView bytes) override
    {
        // Refuses whatever is still offered after the end, as happens when a part with a length
        // goes on.
        if (endKnown)
            return 0;
        const qsizetype before = current.size();
        current += bytes;
        // Searches the joined bytes, since "END" may be split between pieces. With "defE" held and
        // "NDjunk" arriving, it is found at 3, the part is cut to 6 bytes and 6 - 4 = 2 is
        // returned. The result is above zero because an earlier call would have found an "END"
        // that needed no new byte.
        const qsizetype end = current.indexOf("END");
        if (end < 0)
            return bytes.size();
        endKnown = true;
        current.truncate(end + 3);
        return current.size() - before;
    }
    void partEnded() override { parts.append(current); }
};

} // namespace

void tst_MultipartReader::endsAPartWhereTheSinkSays()
{
    // Without a line end before the boundary, or with bytes after the part's known end.
    const QByteArray body = "--frame\r\n\r\nabcEND--frame\r\n\r\ndefENDjunk\r\n--frame\r\nContent-Length: 17\r\n\r\n"
                            "END--frame\r\n\r\nzzz\r\n--frame--";
    // The first part runs straight into its boundary, and the second has "junk" to be skipped. The
    // third announces 17 bytes: "END" (3), "--frame" (7), two line ends (4) and "zzz" (3). The
    // boundary inside it must not start a part, although the sink already stopped at "END".
    for (const qsizetype piece : {qsizetype(1), qsizetype(4), body.size()}) {
        MultipartReader reader("frame");
        EndKnowingSink sink;
        for (qsizetype at = 0; at < body.size(); at += piece)
            reader.feed(QByteArrayView(body).sliced(at, std::min(piece, body.size() - at)), sink);
        // A part with a length ends at its length alone.
        QCOMPARE(sink.parts, (QList<QByteArray>{"abcEND", "defEND", "END"}));
        QVERIFY(reader.isAtEnd());
    }
}

void tst_MultipartReader::boundsWhatItSkipsAndHolds()
{
    // Bytes skipped looking for a boundary, before the first and between parts, fail past the
    // bound, however they come.
    const QByteArray part = "--frame\r\nContent-Length: 4\r\n\r\nabcd";
    // The reader below may skip 100 bytes: exactly 100 pass and 101 fail, before the first part as
    // well as after a part that its length has ended.
    const QList<QPair<QByteArray, bool>> bodies = {
        {QByteArray(100, 'x') + part, false},
        {QByteArray(101, 'x') + part, true},
        {part + QByteArray(100, 'x') + part, false},
        {part + QByteArray(101, 'x') + part, true},
        {QByteArray(1000, 'x'), true},
    };
    for (const auto &[body, fails] : bodies) {
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), body.size()}) {
            MultipartReader reader("frame", 64, 100);
            readParts(reader, body, piece);
            QCOMPARE(reader.failure(), fails ? MultipartReader::Failure::NoBoundary : MultipartReader::Failure::None);
            QVERIFY(reader.heldBytes() <= 64 + 512);
        }
    }
    // A boundary line longer than the header bound fails whether its end came with it or not.
    const QByteArray longLine = "--frame" + QByteArray(65, ' ') + "\r\n\r\nabcd\r\n--frame--";
    // Byte by byte, the bound is reached before the line end is seen; in one call the line end is
    // already there. The 65 blanks alone exceed the 64 bytes allowed.
    for (const qsizetype piece : {qsizetype(1), longLine.size()}) {
        MultipartReader reader("frame", 64);
        readParts(reader, longLine, piece);
        QCOMPARE(reader.failure(), MultipartReader::Failure::HeadersTooLong);
    }
}

// QImage needs no GUI application, so the plain main is enough. The .moc include is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_MultipartReader)
#include "tst_MultipartReader.moc"
