#pragma once

#include <memory>
#include <optional>

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include "TileKey.h"

// Where a map's tiles come from. One source serves every map of the same template: it keeps the
// decoded tiles in memory, loads each tile once at a time for all of them and remembers failures,
// so that a failing tile is not asked for again before RetryDelaySeconds.
class TileSource : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TileSource)

public:
    static constexpr double RetryDelaySeconds = 60;
    static constexpr qint64 MemoryBytes = 64 * 1024 * 1024;

    // Tiles of the address template, or with an empty template the offline base map drawn at the
    // pixel ratio. Lives while a map holds it.
    static std::shared_ptr<TileSource> forTemplate(const QString &tileTemplate, qreal devicePixelRatio);

    ~TileSource() override;

    virtual bool usesNetwork() const = 0;
    virtual int maximumZoomLevel() const { return 19; }
    // The deepest zoom level at which the tiles still show more than the level above: deeper, the
    // map is only enlarged (or, drawn from outlines, empty). None: every level has detail.
    virtual std::optional<int> detailedZoomLevel() const { return std::nullopt; }
    // How many tiles one map may have loading at once.
    virtual int maximumConcurrentLoads() const = 0;

    // Null unless the decoded tile is held in memory.
    QImage tile(const TileKey &key) const;
    bool isLoading(const TileKey &key) const { return m_loading.contains(key); }
    bool hasFailedRecently(const TileKey &key) const;
    // Starts loading unless the tile is held, loading or failed recently; tileLoaded follows once
    // for a started load, later (never inside this call). Each call for a tile that is loading
    // counts one more map waiting for it, until it loads or that map lets go of it.
    void load(const TileKey &key);
    // A map that waited for the tile no longer does; once none does, a load that would still use
    // the network stops, and no tileLoaded follows for it.
    void release(const TileKey &key);

Q_SIGNALS:
    void tileLoaded(const TileKey &key, bool loaded);

protected:
    TileSource() = default;
    virtual void startLoading(const TileKey &key) = 0;
    // Nobody waits for the tile any more: true when the load stopped and will not finish.
    virtual bool abandonLoading(const TileKey &) { return false; }
    // On the main thread; a null image is a failure.
    void finishLoading(const TileKey &key, const QImage &image);

private:
    QCache<TileKey, QImage> m_memory{int(MemoryBytes / 1024)};
    QSet<TileKey> m_loading;
    QHash<TileKey, int> m_waiting; // maps waiting for each loading tile
    QHash<TileKey, double> m_failedAt;
};
