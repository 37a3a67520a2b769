#pragma once

#include <QByteArray>
#include <QImage>

// An image kept as its pixels, for images that must be on screen before a decoder could run: a
// header (magic, width, height, QImage format) and the rows, four bytes a pixel, no padding. The
// build writes them; the resource compiler compresses them far below their PNG.
class DecodedImage final {
public:
    DecodedImage() = delete;

    static constexpr int kMaxSide = 8192;

    // The pixels of the image, as RGB32 when it is opaque and premultiplied ARGB32 otherwise.
    static QByteArray toBytes(const QImage &image);
    // The image the bytes hold, sharing them; a null image for bytes that are not one whole image
    // of at most kMaxSide a side.
    static QImage fromBytes(const QByteArray &bytes);
};
