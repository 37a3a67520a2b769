/*
 * Shares tile sources between maps and keeps the state common to them: decoded tiles, running
 * loads, waiting maps and times of failure. load() marks a tile and calls the subclass, which
 * answers through finishLoading(); that clears the marks and emits tileLoaded. release() can end a
 * load earlier, when its last waiting map lets go.
 */
#include "TileSource.h"

#include <QHash>

#include "Foundation/Clock.h"
#include "Foundation/FreedMemory.h"
#include "OfflineTileSource.h"
#include "RemoteTileSource.h"

std::shared_ptr<TileSource> TileSource::forTemplate(const QString &tileTemplate, qreal devicePixelRatio)
{
    // Weak pointers, so the table keeps no source alive; an expired entry is replaced under its
    // key. Only offline keys carry the pixel ratio, as in "offline@2".
    static QHash<QString, std::weak_ptr<TileSource>> sources;
    const QString key = tileTemplate.isEmpty() ? QStringLiteral("offline@%1").arg(devicePixelRatio) : tileTemplate;
    if (std::shared_ptr<TileSource> source = sources.value(key).lock())
        return source;
    std::shared_ptr<TileSource> source;
    if (tileTemplate.isEmpty())
        source = std::make_shared<OfflineTileSource>(devicePixelRatio);
    else
        source = std::make_shared<RemoteTileSource>(tileTemplate);
    sources.insert(key, source);
    return source;
}

TileSource::~TileSource()
{
    // The decoded tiles, many of them drawn on worker threads, were freed with the last map.
    FreedMemory::returnToSystemSoon();
}

QImage TileSource::tile(const TileKey &key) const
{
    const QImage *image = m_memory.object(key);
    return image ? *image : QImage();
}

bool TileSource::hasFailedRecently(const TileKey &key) const
{
    const auto failed = m_failedAt.constFind(key);
    return failed != m_failedAt.cend() && Clock::secondsSince1970() - *failed < RetryDelaySeconds;
}

void TileSource::load(const TileKey &key)
{
    if (m_loading.contains(key)) {
        ++m_waiting[key];
        return;
    }
    if (m_memory.contains(key) || hasFailedRecently(key))
        return;
    // Marked before the start, because finishLoading() drops a result for an unmarked tile.
    m_loading.insert(key);
    m_waiting.insert(key, 1);
    startLoading(key);
}

void TileSource::release(const TileKey &key)
{
    const auto waiting = m_waiting.find(key);
    if (waiting == m_waiting.end() || --*waiting > 0)
        return;
    m_waiting.erase(waiting);
    // If the load goes on, the tile stays marked, and its result is still kept and announced.
    if (abandonLoading(key))
        m_loading.remove(key);
}

void TileSource::finishLoading(const TileKey &key, const QImage &image)
{
    if (!m_loading.remove(key))
        return;
    m_waiting.remove(key);
    if (image.isNull()) {
        m_failedAt.insert(key, Clock::secondsSince1970());
    } else {
        m_failedAt.remove(key);
        // The cost is in KiB, at least 1: a 256 by 256 image of 4 bytes per pixel costs 256 of the
        // 65536 allowed.
        m_memory.insert(key, new QImage(image), int(std::max<qint64>(1, image.sizeInBytes() / 1024)));
    }
    Q_EMIT tileLoaded(key, !image.isNull());
}
