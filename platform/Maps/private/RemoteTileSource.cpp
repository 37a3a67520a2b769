#include "RemoteTileSource.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include "Foundation/Paths.h"
#include "Net/HttpClient.h"
#include "Services/Logger.h"
#include "TileDiskCache.h"

namespace {

LogLevel s_logLevel{"RemoteTileSource"};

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

RemoteTileSource::~RemoteTileSource()
{
    // Results still on their way come to a source that is going: none are wanted.
    m_disk.reset();
}

bool RemoteTileSource::isUsableTemplate(const QString &tileTemplate)
{
    for (const char *placeholder : {"{z}", "{x}", "{y}"}) {
        if (!tileTemplate.contains(QLatin1String(placeholder)))
            return false;
    }
    const QUrl url(filled(tileTemplate, {}), QUrl::StrictMode);
    return url.isValid() && HttpClient::hasSupportedScheme(url) && !url.host().isEmpty();
}

QUrl RemoteTileSource::tileUrl(const QString &tileTemplate, const TileKey &key)
{
    return QUrl(filled(tileTemplate, key), QUrl::StrictMode);
}

QByteArray RemoteTileSource::userAgent()
{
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
    const QByteArray hash = QCryptographicHash::hash(tileTemplate.toUtf8(), QCryptographicHash::Sha256).toHex();
    return Paths::cachesDirectory() + QStringLiteral("/MapTiles/") + QString::fromLatin1(hash.left(16));
}

void RemoteTileSource::startLoading(const TileKey &key)
{
    m_disk->read(key, MaximumAgeSeconds, [this, key](const QImage &image, bool fresh) {
        QMetaObject::invokeMethod(
            this,
            [this, key, image, fresh] {
                if (!image.isNull() && fresh)
                    finishLoading(key, image);
                else
                    fetch(key, image);
            },
            Qt::QueuedConnection);
    });
}

void RemoteTileSource::fetch(const TileKey &key, const QImage &stale)
{
    HttpRequest request(tileUrl(m_template, key));
    request.setHeader("User-Agent", userAgent());
    request.setHeader("Accept", "image/png,image/jpeg,image/webp;q=0.9,image/*;q=0.8");
    request.timeoutMs = 15000;
    request.maxBodySize = MaximumTileBytes;
    HttpClient::shared().get(
        request,
        [this, key, stale](const HttpResponse &response) {
            if (!response.hasAnswer() || response.statusCode != 200) {
                DDLogWarn(s_logLevel, QStringLiteral("Map tile %1/%2/%3 failed: %4")
                                          .arg(key.z).arg(key.x).arg(key.y)
                                          .arg(response.hasAnswer() ? QString::number(response.statusCode)
                                                                    : response.errorText));
                finishLoading(key, stale);
                return;
            }
            m_disk->store(key, response.body, [this, key, stale](const QImage &image, bool) {
                QMetaObject::invokeMethod(
                    this, [this, key, image, stale] { finishLoading(key, image.isNull() ? stale : image); },
                    Qt::QueuedConnection);
            });
        },
        this);
}
