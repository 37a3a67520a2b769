/*
 * Keeps tiles as files under one folder and does the file work in tasks on a serial queue. Reads
 * and stores work out the path on the caller's thread, then decode and call back on the worker. A
 * store also keeps a running byte total and trims the folder once that passes the bound. The total
 * is used in these tasks alone, so it needs no lock.
 */
#include "TileDiskCache.h"

#include <algorithm>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "Foundation/CacheFileWriter.h"
#include "Foundation/Clock.h"

TileDiskCache::TileDiskCache(const QString &directory)
    : m_directory(directory), m_queue(QStringLiteral("MapTileFiles"))
{
}

TileDiskCache::~TileDiskCache()
{
    // Tasks of store() use the members through this, so they must end before the members go.
    m_queue.waitUntilIdle();
}

QString TileDiskCache::path(const TileKey &key) const
{
    return QStringLiteral("%1/%2/%3/%4.tile").arg(m_directory).arg(key.z).arg(key.x).arg(key.y);
}

QImage TileDiskCache::decode(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asked before the pixels are decoded, so an oversized picture is turned away without being
    // read in full. A size the reader cannot tell is refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > MaximumTilePixels || size.height() > MaximumTilePixels)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Drawn often, converted once.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

void TileDiskCache::read(const TileKey &key, double maximumAgeSeconds, Done done)
{
    const QString file = path(key);
    m_queue.async([file, maximumAgeSeconds, done = std::move(done)] {
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly)) {
            done({}, false);
            return;
        }
        const QImage image = decode(input.readAll());
        // A file dated in the future has a negative age and counts as not fresh, as does one
        // exactly at the limit.
        const double age = QFileInfo(input).lastModified().secsTo(Clock::now());
        done(image, age >= 0 && age < maximumAgeSeconds);
    });
}

void TileDiskCache::store(const TileKey &key, const QByteArray &data, Done done)
{
    const QString file = path(key);
    m_queue.async([this, file, data, done = std::move(done)] {
        const QImage image = decode(data);
        if (!image.isNull()) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            // The size is 0 for a file that does not exist, so a new tile adds its full length;
            // 20000 bytes over an old 30000 change the total by -10000.
            const qint64 before = QFileInfo(file).size();
            if (CacheFileWriter::replace(m_directory, file, data)) {
                if (m_total >= 0)
                    m_total += data.size() - before;
                trimIfNeeded();
            }
        }
        done(image, true);
    });
}

void TileDiskCache::trimIfNeeded()
{
    const qint64 bound = s_limit.load();
    // A negative total means the folder was not counted yet, so the first store scans it even when
    // it is small.
    if (m_total >= 0 && m_total <= bound)
        return;
    struct Entry {
        QString path;
        qint64 size;
        QDateTime modified;
    };
    QList<Entry> entries;
    qint64 total = 0;
    QDirIterator files(m_directory, {QStringLiteral("*.tile")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo info = files.nextFileInfo();
        entries.append({info.filePath(), info.size(), info.lastModified()});
        total += info.size();
    }
    if (total > bound) {
        // Down to nine tenths, so that the next tiles do not trim again at once.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry &a, const Entry &b) { return a.modified < b.modified; });
        // The default bound of 104857600 bytes gives a goal of 94371840.
        const qint64 goal = bound / 10 * 9;
        for (const Entry &entry : std::as_const(entries)) {
            if (total <= goal)
                break;
            // A file that cannot be removed stays in the total, and the next oldest is tried.
            if (QFile::remove(entry.path))
                total -= entry.size;
        }
    }
    m_total = total;
}
