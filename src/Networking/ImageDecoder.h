#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// Decodes image bytes from the network or the cache under an allocation limit, so that a hostile
// header cannot make the program reserve gigabytes. Where the result is wanted smaller than the
// source, the decoder shrinks while decoding (JPEG by 1/2, 1/4 or 1/8) instead of decoding the
// full size first. Thread-safe.
class ImageDecoder final {
public:
    // Largest single image buffer a decode may allocate.
    static constexpr int kAllocationLimitMB = 128;

    ImageDecoder() = delete;

    // The pixel size from the image's header without decoding it; empty when the bytes are no
    // image the decoders know.
    static QSize measure(const QByteArray &data);
    // Whether an image of this pixel size can be decoded under the allocation limit.
    static bool fitsAllocationLimit(const QSize &size);
    // The whole image; null when the bytes do not decode.
    static QImage decode(const QByteArray &data);
    // The image stretched to exactly `size` (aspect ratio not kept); null when the bytes do not
    // decode or the size is empty.
    static QImage decodeScaled(const QByteArray &data, const QSize &size);
    // The smallest size with exactly the proportions of `imageSize` whose sides reach `atLeast`; the
    // image's own size where no smaller one does. Exact proportions let a smaller decode stand for
    // the whole picture (see decodeToFit).
    static QSize sizeCovering(const QSize &imageSize, const QSizeF &atLeast);
    // The picture for drawing fitted into `box` pixels, proportions kept: decoded no larger than
    // sizeCovering of what it fills there, never above its own size, with a device pixel ratio that
    // keeps its device-independent size at its own; an empty box asks for the whole picture.
    // `fullSize` receives the picture's own size. Null when the bytes do not decode or exceed the
    // allocation limit.
    static QImage decodeToFit(const QByteArray &data, const QSizeF &box, QSize *fullSize = nullptr);
    // Decodes begun so far in this process, on any thread: what tests and benchmarks count to show
    // that a picture is decoded once.
    static quint64 decodeCount();
};
