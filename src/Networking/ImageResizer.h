#pragma once

#include <functional>

#include <QByteArray>
#include <QImage>
#include <QSize>

class DispatchQueue;

// Shrinks downloaded images to the screen's size class and makes the fixed-size thumbnails, as
// JPEG of quality 0.8. The drawing runs on the draw queue given (in place without one), the JPEG
// encoding on the calling thread. The sizes follow ScreenTraits at the time of the call.
class ImageResizer final {
public:
    static constexpr int kJpegQuality = 80;

    explicit ImageResizer(DispatchQueue *drawQueue = nullptr) : m_drawQueue(drawQueue) {}

    // The largest image stored as delivered: 640x480 (phone, scale 1 or less), 1920x1280 (phone
    // above 1), 2048x1536 (tablet, scale 1 or less), 3072x2304 (tablet above 1).
    static QSize storageLimit();
    // The limits a larger image is shrunk to: 640x480 (phone, scale 1 or less), 1920x1280 (phone
    // above 1), 2048x1536 (tablet, any scale).
    static QSize resizeLimit();
    // For a source of the given size: landscape gets the width limit, portrait and square the
    // height limit, the other side in proportion, cut to whole pixels.
    static QSize fullscreenTargetSize(const QSize &source);
    // 128x96 on a tablet and on a phone of scale exactly 1, else 256x192.
    static QSize thumbnailSize();
    static bool fitsStorageLimit(const QSize &size);

    // JPEG data of the image stretched to thumbnailSize; empty when it cannot be made.
    QByteArray resizedThumbImage(const QImage &image) const;
    // JPEG data of the image scaled to fullscreenTargetSize; empty when it cannot be made.
    QByteArray resizedFullscreenImage(const QImage &image) const;
    // The same from encoded bytes, decoded no larger than needed.
    QByteArray resizedThumbData(const QByteArray &data) const;
    QByteArray resizedFullscreenData(const QByteArray &data) const;

    static QByteArray jpegData(const QImage &image);

private:
    QImage drawn(const std::function<QImage()> &draw) const;

    DispatchQueue *m_drawQueue = nullptr;
};
