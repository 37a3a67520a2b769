#pragma once

#include <atomic>
#include <functional>

#include <QByteArray>
#include <QImage>
#include <QString>

#include "Foundation/DispatchQueue.h"
#include "TileKey.h"

// Tiles as their files came from the tile service, one folder per zoom level and column, kept to
// a size bound by deleting the oldest. Reading, decoding and writing run in order on a worker of
// the cache; the results come on that worker.
class TileDiskCache final {
    Q_DISABLE_COPY_MOVE(TileDiskCache)

public:
    static constexpr qint64 DefaultLimitBytes = 100 * 1024 * 1024;
    // A file over the limit: it is never kept.
    static constexpr int MaximumTilePixels = 1024;

    using Done = std::function<void(const QImage &image, bool fresh)>;

    explicit TileDiskCache(const QString &directory);
    // Waits for the work already handed to it.
    ~TileDiskCache();

    QString directory() const { return m_directory; }
    QString path(const TileKey &key) const;

    // The decoded tile (null when there is none or it does not decode) and whether it is younger
    // than maximumAgeSeconds.
    void read(const TileKey &key, double maximumAgeSeconds, Done done);
    // Decodes the data; when it is an image, keeps it and hands it on, else hands on a null image.
    void store(const TileKey &key, const QByteArray &data, Done done);
    void waitUntilIdle() { m_queue.waitUntilIdle(); }

    // For every cache of the program: the bytes kept at most in one folder.
    static void setLimit(qint64 bytes) { s_limit = bytes; }
    static qint64 limit() { return s_limit; }
    static QImage decode(const QByteArray &data);

private:
    void trimIfNeeded();

    QString m_directory;
    SerialQueue m_queue;
    qint64 m_total = -1; // bytes in the folder, counted on first need; touched on the queue only
    static inline std::atomic<qint64> s_limit{DefaultLimitBytes};
};
