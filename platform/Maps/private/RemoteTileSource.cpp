/*
 * Loads tiles of an address template in up to three steps: a read from the disk cache, a transfer
 * when the kept copy is missing or too old, and a write of the fetched bytes back to the cache.
 * The callbacks of these steps carry the tile's key and a serial number; m_loads holds the current
 * serial of each tile, and a callback with another serial does nothing. Cache results come on the
 * cache's worker and are posted to this object's thread before m_loads is looked at. A load that
 * is not abandoned ends in done(), which hands its image to the base class.
 */
#include "RemoteTileSource.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include "Foundation/Paths.h"
#include "Net/HttpClient.h"
#include "Services/Logger.h"
#include "TileDiskCache.h"

namespace {

LogLevel s_remoteTileSourceLog{"RemoteTileSource"};

// Replaces by name, so the placeholders may stand in any order or repeat: "{z}/{x}/{y}" with z 3,
// x 4 and y 2 gives "3/4/2".
QString filled(const QString &tileTemplate, const TileKey &key)
{
    QString text = tileTemplate;
    text.replace(QLatin1String("{z}"), QString::number(key.z));
    text.replace(QLatin1String("{x}"), QString::number(key.x));
    text.replace(QLatin1String("{y}"), QString::number(key.y));
    return text;
}

} // namespace

RemoteTileSource::RemoteTileSource(const QString &tileTemplate)
    : m_template(tileTemplate), m_disk(std::make_unique<TileDiskCache>(cacheDirectory(tileTemplate)))
{
}

// Resetting m_disk waits for the cache's queued tasks, whose callbacks still post to this object,
// so it has to happen while the object is whole. Calls posted but not yet delivered are dropped by
// Qt with the QObject.
RemoteTileSource::~RemoteTileSource()
{
    // No map shows these tiles any more: their transfers end now, and with them their network use.
    for (Load &load : m_loads)
        load.transfer.cancel();
    // Results still on their way come to a source that is going: none are wanted.
    m_disk.reset();
}

bool RemoteTileSource::isUsableTemplate(const QString &tileTemplate)
{
    for (const char *placeholder : {"{z}", "{x}", "{y}"}) {
        if (!tileTemplate.contains(QLatin1String(placeholder)))
            return false;
    }
    // The default key fills in 0/0/0, so the check sees an address of the same form as the real
    // requests.
    const QUrl url(filled(tileTemplate, {}), QUrl::StrictMode);
    return url.isValid() && HttpClient::hasSupportedScheme(url) && !url.host().isEmpty();
}

QUrl RemoteTileSource::tileUrl(const QString &tileTemplate, const TileKey &key)
{
    return QUrl(filled(tileTemplate, key), QUrl::StrictMode);
}

QByteArray RemoteTileSource::userAgent()
{
    // simplified() trims and folds runs of white space, so "My  Map" becomes "My-Map"; a space
    // left inside would split the product name in the header.
    QString name = QCoreApplication::applicationName().simplified().replace(QLatin1Char(' '), QLatin1Char('-'));
    if (name.isEmpty())
        name = QStringLiteral("MapView");
    QString version = QCoreApplication::applicationVersion().simplified().replace(QLatin1Char(' '), QLatin1Char('-'));
    if (version.isEmpty())
        version = QStringLiteral("0");
    return QStringLiteral("%1/%2 (Linux; Qt %3)").arg(name, version, QLatin1String(qVersion())).toUtf8();
}

QString RemoteTileSource::cacheDirectory(const QString &tileTemplate)
{
    // The hash turns any characters of a template into a valid folder name; 16 hex digits are the
    // first 8 bytes of the digest.
    const QByteArray hash = QCryptographicHash::hash(tileTemplate.toUtf8(), QCryptographicHash::Sha256).toHex();
    return Paths::cachesDirectory() + QStringLiteral("/MapTiles/") + QString::fromLatin1(hash.left(16));
}

void RemoteTileSource::startLoading(const TileKey &key)
{
    // A tile can be abandoned and asked for again while its first disk read is still queued. The
    // late result then finds a newer serial and is ignored.
    const quint64 serial = ++m_lastSerial;
    m_loads.insert(key, Load{serial, Load::Step::Reading, {}});
    m_disk->read(key, MaximumAgeSeconds, [this, key, serial](const QImage &image, bool fresh) {
        QMetaObject::invokeMethod(
            this,
            [this, key, serial, image, fresh] {
                if (!isCurrent(key, serial))
                    return;
                // An old copy goes along with the fetch and is handed out when that brings no
                // image.
                if (!image.isNull() && fresh)
                    done(key, serial, image);
                else
                    fetch(key, serial, image);
            },
            Qt::QueuedConnection);
    });
}

bool RemoteTileSource::abandonLoading(const TileKey &key)
{
    // While the tile is being stored the answer is false: the base class keeps it marked as
    // loading, and the load finishes as usual.
    const auto load = m_loads.find(key);
    // A tile already fetched is still worth keeping.
    if (load == m_loads.end() || load->step == Load::Step::Storing)
        return false;
    // The entry goes before the transfer is cancelled, so a callback caused by the cancel would
    // find the load no longer current.
    HttpClient::Handle transfer = load->transfer;
    m_loads.erase(load);
    transfer.cancel();
    return true;
}

bool RemoteTileSource::isCurrent(const TileKey &key, quint64 serial) const
{
    const auto load = m_loads.constFind(key);
    return load != m_loads.cend() && load->serial == serial;
}

void RemoteTileSource::done(const TileKey &key, quint64 serial, const QImage &image)
{
    if (!isCurrent(key, serial))
        return;
    m_loads.remove(key);
    finishLoading(key, image);
}

void RemoteTileSource::fetch(const TileKey &key, quint64 serial, const QImage &stale)
{
    HttpRequest request(tileUrl(m_template, key));
    request.setHeader("User-Agent", userAgent());
    request.setHeader("Accept", "image/png,image/jpeg,image/webp;q=0.9,image/*;q=0.8");
    request.timeoutMs = 15000;
    request.maxBodySize = MaximumTileBytes;
    Load &load = m_loads[key];
    load.step = Load::Step::Fetching;
    load.transfer = HttpClient::shared().get(
        request,
        [this, key, serial, stale](const HttpResponse &response) {
            if (!isCurrent(key, serial))
                return;
            // Anything but a 200 ends the load with the old copy. If there is one, the base class
            // counts a success; if it is null, a failure, which starts the retry delay.
            if (!response.hasAnswer() || response.statusCode != 200) {
                DDLogWarn(s_remoteTileSourceLog, QStringLiteral("Map tile %1/%2/%3 failed: %4")
                                          .arg(key.z).arg(key.x).arg(key.y)
                                          .arg(response.hasAnswer() ? QString::number(response.statusCode)
                                                                    : response.errorText));
                done(key, serial, stale);
                return;
            }
            m_loads[key].step = Load::Step::Storing;
            m_disk->store(key, response.body, [this, key, serial, stale](const QImage &image, bool) {
                QMetaObject::invokeMethod(
                    this, [this, key, serial, image, stale] { done(key, serial, image.isNull() ? stale : image); },
                    Qt::QueuedConnection);
            });
        },
        this);
}
