#pragma once

#include <memory>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include "Net/HttpClient.h"
#include "TileSource.h"

class TileDiskCache;

// Raster tiles of a tile service, from an address template with {z}, {x} and {y}: fetched through
// the HTTP client with the program's user agent, kept in a disk cache under Caches/ and decoded
// once. A kept tile older than MaximumAgeSeconds is shown and fetched again; when that fails, the
// old one stays.
class RemoteTileSource final : public TileSource {
    Q_OBJECT

public:
    static constexpr double MaximumAgeSeconds = 7 * 24 * 3600;
    static constexpr qint64 MaximumTileBytes = 2 * 1024 * 1024;

    explicit RemoteTileSource(const QString &tileTemplate);
    ~RemoteTileSource() override;

    bool usesNetwork() const override { return true; }
    int maximumConcurrentLoads() const override { return 4; }

    // An http or https address with a host and all three placeholders.
    static bool isUsableTemplate(const QString &tileTemplate);
    static QUrl tileUrl(const QString &tileTemplate, const TileKey &key);
    // "Name/version (Linux; Qt x.y.z)" from the application's name and version.
    static QByteArray userAgent();
    // A folder under Caches/ of its own for each template, so services never mix.
    static QString cacheDirectory(const QString &tileTemplate);
    TileDiskCache &diskCache() const { return *m_disk; }

protected:
    void startLoading(const TileKey &key) override;
    bool abandonLoading(const TileKey &key) override;

private:
    // One load of a tile: the disk read, the transfer, the disk write. A load abandoned or followed
    // by another of the same tile hears nothing more of its steps.
    struct Load {
        enum class Step { Reading, Fetching, Storing };
        quint64 serial = 0;
        Step step = Step::Reading;
        HttpClient::Handle transfer;
    };

    void fetch(const TileKey &key, quint64 serial, const QImage &stale);
    bool isCurrent(const TileKey &key, quint64 serial) const;
    void done(const TileKey &key, quint64 serial, const QImage &image);

    QString m_template;
    std::unique_ptr<TileDiskCache> m_disk;
    QHash<TileKey, Load> m_loads;
    quint64 m_lastSerial = 0;
};
