#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>
#include <QString>

#include "Net/LoopbackHttpServer.h"

// Scripted motion-JPEG cameras for the loopback server: answers cut into chosen pieces, parts with
// and without lengths, frames with an EXIF thumbnail, the odd framings real cameras send, failures,
// an answer that ends, one that never ends its part, streams that never bring a picture. Each
// script is a route, served under "/<name>". Frames are small JPEGs of one colour each, so a test
// tells by the colour which frame is shown.
class LoopbackCamera final {
public:
    using Route = LoopbackHttpServer::Route;

    LoopbackCamera() = delete;

    static inline const QString kUser = QStringLiteral("camera");
    static inline const QString kPassword = QStringLiteral("s3cret pass");
    static constexpr QSize kFrameSize{64, 48};
    static inline const QByteArray kBoundary = QByteArrayLiteral("camframe");

    // The colours of the frames the scripts send, in order.
    static QList<QColor> colours();

    static QByteArray jpeg(const QColor &colour, const QSize &size = kFrameSize);
    // A JPEG whose APP1 segment carries a thumbnail JPEG of another colour, end marker and all.
    static QByteArray jpegWithThumbnail(const QColor &colour, const QColor &thumbnailColour);
    // A small JPEG whose header claims the given size.
    static QByteArray jpegClaiming(const QSize &claimed);
    // One part of a multipart answer: boundary line, headers, the data and its line end.
    static QByteArray part(const QByteArray &data, bool withLength);
    static QByteArray closing();
    static LoopbackHttpServer::HeaderList multipartHeaders(const QByteArray &boundary = kBoundary);
    // The body cut into pieces of the given size, and also between the two bytes of every JPEG end
    // marker.
    static QList<QByteArray> cut(const QByteArray &body, int pieceSize);

    // Still cameras, as a user types their addresses into the editor. Each answers under its path:
    //   "/still.jpg"        a JPEG with a fixed Last-Modified (the same picture every time)
    //   "/protected.jpg"    the same behind Basic authentication with kUser and kPassword
    //   "/page.html"        an HTML page with status 200
    //   "/missing.jpg"      404 with a text body
    //   "/missing-typed.jpg" 404 whose body claims to be a JPEG (and is one)
    //   "/head-refused.jpg" 405 to HEAD, the picture to GET
    //   "/desktop-only.jpg" 403 unless the request poses as a desktop browser ("Macintosh")
    //   "/slow.jpg"         HEAD at once, the picture to GET only after slowDelayMs
    static inline const QByteArray kStillLastModified = QByteArrayLiteral("Tue, 15 Dec 2026 01:00:00 GMT");
    static QColor stillColour() { return QColor(40, 120, 200); }
    static void serveStills(LoopbackHttpServer &server, int slowDelayMs);

    static QStringList scriptNames();
    // The script of that name; a 404 text for an unknown one.
    static Route script(const QString &name);
    static void serveScripts(LoopbackHttpServer &server);
};
