#pragma once

#include <QDateTime>
#include <QImage>

// One entry of the in-memory thumbnail cache: the ready-to-draw thumbnail and the modification
// time of the cache file it came from, which is the image's own time.
struct ImageCacheObject final {
    QImage image;
    QDateTime timestamp;
};
