/*
 * Makes small JPEG pictures and wraps them in HTTP answers, well-formed and malformed, for a
 * LoopbackHttpServer to play. jpeg() and its variants give the bytes, part() and closing() frame
 * them, cut() splits a body at awkward places, and multipartScript() turns the pieces into a
 * Route. script() combines these by name, and serveScripts() gives each name a path. serveStills()
 * is a separate set for single pictures, partly fixed routes and partly a handler that looks at
 * the request.
 */
#include "LoopbackCamera.h"

#include <algorithm>

#include <QBuffer>
#include <QImage>

namespace {

// The pause between pieces lets them reach the client in separate reads, which the scripts that
// cut their body depend on.
constexpr int kPieceIntervalMs = 2;
constexpr int kEndlessPieceBytes = 64 * 1024;

using Route = LoopbackCamera::Route;

Route multipartScript(const QList<QByteArray> &pieces)
{
    return Route::inPieces(pieces, kPieceIntervalMs, LoopbackCamera::multipartHeaders());
}

// The frames of colours first..first+count-1, each in a part of its own, then the closing boundary.
QByteArray frames(int count, bool withLength, int first = 0)
{
    // The range first to first + count - 1 has to stay within the five entries of colours().
    QByteArray body;
    for (int i = first; i < first + count; ++i)
        body += LoopbackCamera::part(LoopbackCamera::jpeg(LoopbackCamera::colours().at(i)), withLength);
    return body + LoopbackCamera::closing();
}

} // namespace

// Scripts pick their pictures by position here, up to the fifth, so reordering or removing entries
// changes what they send.
QList<QColor> LoopbackCamera::colours()
{
    return {QColor(220, 30, 30), QColor(30, 200, 40), QColor(40, 60, 220), QColor(230, 210, 40), QColor(200, 40, 200)};
}

QByteArray LoopbackCamera::jpeg(const QColor &colour, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// Puts a complete second JPEG inside the first. The thumbnail has its own start and end markers,
// so a reader that stops at the first end marker cuts the picture off inside the header.
QByteArray LoopbackCamera::jpegWithThumbnail(const QColor &colour, const QColor &thumbnailColour)
{
    // The explicit 20 below is needed because the EXIF block contains zero bytes, at which a plain
    // string would end.
    const QByteArray main = jpeg(colour);
    // An EXIF block: a big-endian TIFF header with an empty first directory, then the thumbnail.
    const QByteArray exif = QByteArray("Exif\0\0MM\0*\0\0\0\x08\0\0\0\0\0\0", 20) + jpeg(thumbnailColour, QSize(16, 12));
    // A segment's length counts its own two bytes but not the marker. With a thumbnail of 700
    // bytes it is 20 + 700 + 2 = 722, written high byte first as 0x02 0xd2; it must stay within 16
    // bits.
    const int length = int(exif.size()) + 2;
    QByteArray segment("\xff\xe1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(exif);
    // The segment goes right behind the two bytes of the start marker, where EXIF data is
    // expected.
    return main.first(2) + segment + main.sliced(2);
}

// Overwrites the size in the header and leaves the data of an 8 x 8 picture, so a small file
// announces a large one. Each side has 16 bits, up to 65535.
QByteArray LoopbackCamera::jpegClaiming(const QSize &claimed)
{
    QByteArray bytes = jpeg(Qt::gray, QSize(8, 8));
    // The marker of a baseline frame; if it is not found, the picture is returned with its true
    // size.
    const qsizetype frame = bytes.indexOf(QByteArray("\xff\xc0", 2));
    if (frame < 0)
        return bytes;
    // Start of frame: marker, length, precision, then height and width.
    bytes[frame + 5] = char(claimed.height() >> 8);
    // A height of 30000 is 0x7530, stored as 0x75 and then 0x30.
    bytes[frame + 6] = char(claimed.height() & 0xff);
    bytes[frame + 7] = char(claimed.width() >> 8);
    bytes[frame + 8] = char(claimed.width() & 0xff);
    return bytes;
}

// The length counts the data alone, without the line end that follows it. Callers that want the
// stream to stop right after the data take those last two bytes off again.
QByteArray LoopbackCamera::part(const QByteArray &data, bool withLength)
{
    QByteArray out = "--" + kBoundary + "\r\nContent-Type: image/jpeg\r\n";
    if (withLength)
        out += "Content-Length: " + QByteArray::number(data.size()) + "\r\n";
    return out + "\r\n" + data + "\r\n";
}

QByteArray LoopbackCamera::closing()
{
    return "--" + kBoundary + "--\r\n";
}

// The header names the boundary without the two dashes that part() writes before it on each
// boundary line.
LoopbackHttpServer::HeaderList LoopbackCamera::multipartHeaders(const QByteArray &boundary)
{
    return {{"Content-Type", "multipart/x-mixed-replace; boundary=" + boundary}};
}

// Cuts into pieces of at most pieceSize bytes, which must be above 0, and also between the two
// bytes of each JPEG end marker. A client that searches each read separately would miss that
// marker.
QList<QByteArray> LoopbackCamera::cut(const QByteArray &body, int pieceSize)
{
    QList<QByteArray> pieces;
    qsizetype start = 0;
    while (start < body.size()) {
        qsizetype end = std::min(body.size(), start + pieceSize);
        const qsizetype marker = body.indexOf(QByteArray("\xff\xd9", 2), start);
        // With 97-byte pieces and a marker at 40, the first piece is bytes 0 to 40 and ends with
        // 0xff; the next begins at 41 with 0xd9. The end stays beyond start, so the loop advances.
        if (marker >= start && marker + 1 < end)
            end = marker + 1;
        pieces.append(body.sliced(start, end - start));
        start = end;
    }
    return pieces;
}

// serveScripts() registers exactly these names; one without a branch in script() would be served
// as 404.
QStringList LoopbackCamera::scriptNames()
{
    return {QStringLiteral("chunked"),         QStringLiteral("chunked-lengths"),   QStringLiteral("two-images"),
            QStringLiteral("two-images-lengths"), QStringLiteral("exif-thumbnail"), QStringLiteral("holds-after-frame"),
            QStringLiteral("not-found"),       QStringLiteral("unauthorized"),      QStringLiteral("empty-last-part"),
            QStringLiteral("empty-answer"),    QStringLiteral("broken-then-good"),  QStringLiteral("single-jpeg"),
            QStringLiteral("dashed-boundary"), QStringLiteral("endless-part"),      QStringLiteral("oversized-part"),
            QStringLiteral("huge-image"),      QStringLiteral("slow"),              QStringLiteral("empty-part-same-read"),
            QStringLiteral("cut-last-part"),   QStringLiteral("wrong-boundary"),    QStringLiteral("no-boundary-lines"),
            QStringLiteral("login-page"),      QStringLiteral("parts-without-picture"),
            QStringLiteral("undecodable-pictures"), QStringLiteral("dashes-only-boundary"),
            QStringLiteral("lf-line-ends"),    QStringLiteral("no-part-headers"),   QStringLiteral("no-line-end-before-boundary"),
            QStringLiteral("jpeg-sequence"),   QStringLiteral("bytes-before-jpeg"), QStringLiteral("many-frames-one-write")};
}

LoopbackCamera::Route LoopbackCamera::script(const QString &name)
{
    // Pieces of 97 bytes ignore the structure, so boundary lines, headers and picture data can be
    // cut anywhere.
    if (name == QLatin1String("chunked") || name == QLatin1String("chunked-lengths"))
        return multipartScript(cut(frames(3, name.endsWith(QLatin1String("lengths"))), 97));
    // Each part holds two pictures back to back: two parts, four frames. With a length, it covers
    // both pictures.
    if (name == QLatin1String("two-images") || name == QLatin1String("two-images-lengths")) {
        const bool withLength = name.endsWith(QLatin1String("lengths"));
        const QList<QColor> c = colours();
        return multipartScript({part(jpeg(c.at(0)) + jpeg(c.at(1)), withLength),
                                part(jpeg(c.at(2)) + jpeg(c.at(3)), withLength), closing()});
    }
    if (name == QLatin1String("exif-thumbnail"))
        return multipartScript(cut(part(jpegWithThumbnail(colours().at(0), colours().at(1)), false) + closing(), 50));
    if (name == QLatin1String("holds-after-frame")) {
        // The frame's end arrives, the boundary after it never does.
        const QByteArray first = part(jpeg(colours().at(2)), false);
        // Takes off the line end that part() adds, so the last byte sent belongs to the JPEG's end
        // marker. The connection stays open, so its end cannot serve as the frame's end either.
        Route route = multipartScript({first.first(first.size() - 2)});
        route.holdOpen = true;
        return route;
    }
    // The body is a good frame, so only the status tells the client that the request failed.
    if (name == QLatin1String("not-found")) {
        Route route = multipartScript({frames(1, true)});
        route.status = 404;
        return route;
    }
    if (name == QLatin1String("unauthorized")) {
        Route route = multipartScript({frames(2, true)});
        route.authUser = kUser;
        route.authPassword = kPassword;
        return route;
    }
    // The empty part comes in a later piece than the frame, unlike in the next script.
    if (name == QLatin1String("empty-last-part"))
        return multipartScript({part(jpeg(colours().at(0)), false), part({}, false) + closing()});
    if (name == QLatin1String("empty-part-same-read")) // the frame and the failing part in one write
        return multipartScript({part(jpeg(colours().at(0)), false) + part({}, false) + closing()});
    if (name == QLatin1String("empty-answer"))
        return multipartScript({});
    // Both parts give their length, so a client can step over the bad one and find the next.
    if (name == QLatin1String("broken-then-good"))
        return multipartScript({part("no picture at all", true), part(jpeg(colours().at(1)), true), closing()});
    if (name == QLatin1String("single-jpeg"))
        return Route::inPieces(cut(jpeg(colours().at(3)), 100), kPieceIntervalMs, {{"Content-Type", "image/jpeg"}});
    if (name == QLatin1String("dashed-boundary")) {
        // The boundary announced with its dashes, and written without a second pair.
        return Route::inPieces({frames(2, false)}, kPieceIntervalMs, multipartHeaders("--" + kBoundary));
    }
    if (name == QLatin1String("endless-part")) {
        // A part that never ends: a JPEG start, then bytes without end marker, for as long as the
        // client reads.
        Route route = multipartScript({});
        // The function is asked for piece n: piece 0 opens the part and starts a JPEG, later ones
        // are filler without a 0xff byte, so no end marker can turn up.
        route.pieces = [](qint64 n) {
            if (n == 0)
                return "--" + kBoundary + "\r\nContent-Type: image/jpeg\r\n\r\n" + QByteArray("\xff\xd8", 2);
            return QByteArray(kEndlessPieceBytes, 'x');
        };
        route.pieceIntervalMs = 0;
        return route;
    }
    // Announces 9000000 bytes and sends two. The connection then stays open, so a client has to
    // decide by the length and not by the bytes received.
    if (name == QLatin1String("oversized-part")) {
        Route route = multipartScript({"--" + kBoundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: 9000000\r\n\r\n"
                                       + QByteArray("\xff\xd8", 2)});
        route.holdOpen = true;
        return route;
    }
    // At four bytes per pixel, 30000 x 30000 would take 3.6 GB to decode, although the file is
    // small.
    if (name == QLatin1String("huge-image"))
        return multipartScript({part(jpegClaiming(QSize(30000, 30000)), true), closing()});
    if (name == QLatin1String("slow")) {
        // One frame every 50 ms for as long as the client stays.
        Route route = multipartScript({});
        // The colours repeat after the fifth, so piece 7 has the colour at position 2.
        route.pieces = [](qint64 n) { return part(jpeg(colours().at(int(n % colours().size()))), true); };
        route.pieceIntervalMs = 50;
        return route;
    }
    if (name == QLatin1String("cut-last-part")) {
        // The answer ends halfway through the second frame's compressed data.
        const QByteArray second = jpeg(colours().at(1));
        // The compressed data follows the scan marker. With the marker at 600 in 800 bytes, the
        // cut falls at 700: the headers are complete and about half of the data is missing.
        const qsizetype scan = second.indexOf(QByteArray("\xff\xda", 2));
        const QByteArray cutOff = second.first((scan + second.size()) / 2);
        // The last part loses its line end and no closing boundary follows, so the answer stops in
        // the middle of the picture data.
        return multipartScript(cut(part(jpeg(colours().at(0)), false) + part(cutOff, false).chopped(2), 97));
    }
    if (name == QLatin1String("wrong-boundary") || name == QLatin1String("no-boundary-lines")) {
        // Frames for as long as the client reads, under another boundary than the one announced, or
        // one after another without any.
        const bool other = name == QLatin1String("wrong-boundary");
        QByteArray piece;
        // One block of fifty frames is built once and sent again and again. Fifty is a multiple of
        // five, so the colours keep their order from one block to the next.
        for (int i = 0; i < 50; ++i) {
            const QByteArray frame = jpeg(colours().at(i % colours().size()));
            piece += other ? "--otherframe\r\nContent-Type: image/jpeg\r\n\r\n" + frame + "\r\n" : frame;
        }
        Route route = multipartScript({});
        route.pieces = [piece](qint64) { return piece; };
        route.pieceIntervalMs = 0;
        return route;
    }
    // A web page where a stream is expected; the content type and the body both show it.
    if (name == QLatin1String("login-page")) {
        Route page = Route::text("<html><body><form>User <input name=user> Password <input type=password></form></body></html>");
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        return page;
    }
    if (name == QLatin1String("parts-without-picture") || name == QLatin1String("undecodable-pictures")) {
        // Parts for as long as the client reads: no JPEG in them, or a JPEG's start and end marker
        // with nothing a decoder can show between them.
        const QByteArray data = name == QLatin1String("parts-without-picture") ? QByteArray("no picture at all")
                                                                              : QByteArray("\xff\xd8\xff\xd9", 4);
        // The parts are correctly framed and carry their length, so reading them succeeds each
        // time and only the content fails. As they never stop, a client needs a limit of its own.
        Route route = multipartScript({});
        route.pieces = [data](qint64) { return part(data, true); };
        route.pieceIntervalMs = kPieceIntervalMs;
        return route;
    }
    if (name == QLatin1String("dashes-only-boundary")) {
        // A boundary of dashes alone, each boundary line cut after its fourth dash, where it could
        // still be the boundary written without its leading pair.
        const QByteArray boundary = "----";
        QByteArray body;
        for (int i = 0; i < 2; ++i)
            body += "--" + boundary + "\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg(colours().at(i)) + "\r\n";
        body += "--" + boundary + "--\r\n";
        QList<QByteArray> pieces;
        qsizetype from = 0;
        // Each boundary line begins with six dashes. The first lies at 0, so the first piece is
        // "----" and the next begins with the remaining "--". Searching on from at + 6 keeps the
        // closing line's eight dashes from matching twice.
        for (qsizetype at = body.indexOf("------"); at >= 0; at = body.indexOf("------", at + 6)) {
            pieces.append(body.mid(from, at + 4 - from));
            from = at + 4;
        }
        pieces.append(body.mid(from));
        return Route::inPieces(pieces, kPieceIntervalMs, multipartHeaders(boundary));
    }
    if (name == QLatin1String("lf-line-ends") || name == QLatin1String("no-part-headers")
        || name == QLatin1String("no-line-end-before-boundary")) {
        QByteArray body;
        // The three variants break one rule each: bare line feeds instead of CR LF, a picture
        // straight after the boundary line, or the next boundary directly behind the picture's
        // last byte.
        for (int i = 0; i < 3; ++i) {
            const QByteArray frame = jpeg(colours().at(i));
            if (name == QLatin1String("lf-line-ends"))
                body += "--" + kBoundary + "\nContent-Type: image/jpeg\n\n" + frame + "\n";
            else if (name == QLatin1String("no-part-headers"))
                body += "--" + kBoundary + "\r\n" + frame + "\r\n";
            else
                body += "--" + kBoundary + "\r\nContent-Type: image/jpeg\r\n\r\n" + frame;
        }
        body += "--" + kBoundary + (name == QLatin1String("lf-line-ends") ? "--\n" : "--\r\n");
        return multipartScript(cut(body, 97));
    }
    // Whole pictures follow one another under a plain image type, without boundaries, so their own
    // markers are the only way to separate them.
    if (name == QLatin1String("jpeg-sequence")) {
        QByteArray body;
        for (int i = 0; i < 3; ++i)
            body += jpeg(colours().at(i)) + "\r\n";
        return Route::inPieces(cut(body, 97), kPieceIntervalMs, {{"Content-Type", "image/jpeg"}});
    }
    if (name == QLatin1String("bytes-before-jpeg")) {
        // Blank lines and text between a part's headers and its JPEG.
        QByteArray body;
        // The text begins with blank lines, which look like another end of headers. Parts 0 and 2
        // give a length, which includes the text; part 1 gives none.
        for (int i = 0; i < 3; ++i)
            body += part("\r\n\r\nframe " + QByteArray::number(i) + "\r\n" + jpeg(colours().at(i)), i % 2 == 0);
        return multipartScript(cut(body + closing(), 97));
    }
    if (name == QLatin1String("many-frames-one-write")) {
        // More frames in one write than a screen would want to decode; the last has the fourth colour.
        QByteArray body;
        // The last index is 39, and 39 % 4 = 3 picks the fourth colour, which shows whether the
        // client reached the newest frame.
        for (int i = 0; i < 40; ++i)
            body += part(jpeg(colours().at(i % 4)), false);
        Route route = multipartScript({body});
        // No closing boundary follows and the connection stays open, so the stream seems to be
        // still running after the burst.
        route.holdOpen = true;
        return route;
    }
    return Route::text("No such script", 404);
}

void LoopbackCamera::serveStills(LoopbackHttpServer &server, int slowDelayMs)
{
    const QByteArray picture = jpeg(stillColour(), QSize(160, 120));
    Route still;
    still.body = picture;
    // The type carries a parameter, so a client comparing the whole value with "image/jpeg" would
    // not recognise it.
    still.headers = {{"Content-Type", "image/jpeg; charset=binary"}, {"Last-Modified", kStillLastModified}};
    server.setRoute(QStringLiteral("/still.jpg"), still);

    // A copy, so that the credentials do not reach the routes made from still further down.
    Route protectedStill = still;
    protectedStill.authUser = kUser;
    protectedStill.authPassword = kPassword;
    server.setRoute(QStringLiteral("/protected.jpg"), protectedStill);

    Route page = Route::text("<html><body>Not a picture</body></html>");
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    server.setRoute(QStringLiteral("/page.html"), page);
    server.setRoute(QStringLiteral("/missing.jpg"), Route::text("Not Found", 404));
    // A picture with a picture's type but status 404, where "/missing.jpg" sends text: here the
    // status is the only sign of failure.
    Route missingTyped = still;
    missingTyped.status = 404;
    server.setRoute(QStringLiteral("/missing-typed.jpg"), missingTyped);

    // Answers that depend on the request's method or headers cannot be fixed routes. The picture
    // and the delay are captured by value, because the handler is called after this function has
    // returned.
    server.setFallbackHandler([still, slowDelayMs](const LoopbackHttpServer::Request &request) {
        const bool head = request.method == "HEAD";
        // A client that asks with HEAD first has to try GET after the 405 to get the picture.
        if (request.path == QLatin1String("/head-refused.jpg"))
            return head ? Route::text("Method Not Allowed", 405) : still;
        if (request.path == QLatin1String("/desktop-only.jpg"))
            return request.header("User-Agent").contains("Macintosh") ? still : Route::text("Forbidden", 403);
        if (request.path == QLatin1String("/slow.jpg")) {
            Route slow = still;
            // Only the picture itself is late; a HEAD request gets its answer without the delay.
            if (!head)
                slow.delayMs = slowDelayMs;
            return slow;
        }
        return Route::text("Not Found", 404);
    });
}

// Builds each Route once, at registration; "chunked" is then found under "/chunked".
void LoopbackCamera::serveScripts(LoopbackHttpServer &server)
{
    for (const QString &name : scriptNames())
        server.setRoute(QLatin1Char('/') + name, script(name));
}
