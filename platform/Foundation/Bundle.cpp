#include "Bundle.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <vector>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QLocale>
#include <QMutex>
#include <QResource>
#include <QScreen>
#include <QThreadPool>
#include <QTranslator>

#include "DecodedImage.h"

namespace {

int s_forcedScale = 0;

QString imagePath(const QString &name, int scale)
{
    const QString path = QStringLiteral(":/images/") + name;
    if (scale < 2)
        return path;
    const QFileInfo info(name);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString base = name.left(name.size() - suffix.size());
    return QStringLiteral(":/images/") + base + QStringLiteral("@2x") + suffix;
}

} // namespace

namespace {

QMutex s_imagesMutex;
QHash<QString, QImage> s_decodedImages;
// Decodes started ahead of the first use; the last reference waits for its thread.
QHash<QString, std::shared_future<QImage>> s_preloadedImages;

QString imageKey(const QString &name, int scale)
{
    return QString::number(scale) + QLatin1Char('/') + name;
}

// Read as the format its name gives, which Qt reads itself: a reader left to guess asks every image
// format plugin first and so loads all of them, on the way to the launch screen too.
QImage readImage(const QString &path)
{
    // What the build stored decoded beside it needs no decoder at all.
    if (const QResource decoded(path + QStringLiteral(".decoded")); decoded.isValid())
        return DecodedImage::fromBytes(decoded.uncompressedData());
    QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QImage decodeImage(const QString &name, int scale)
{
    QImage image;
    if (scale == 2) {
        image = readImage(imagePath(name, 2));
        if (!image.isNull())
            image.setDevicePixelRatio(2);
    }
    if (image.isNull())
        image = readImage(imagePath(name, 1));
    return image;
}

} // namespace

QImage Bundle::imageNamed(const QString &name)
{
    if (name.isEmpty())
        return {};
    // Every cell and button asks for the same few images: each is decoded once per scale and then
    // shared (the bundle's images never change while the program runs).
    const int scale = screenScale() >= 2 ? 2 : 1;
    const QString key = imageKey(name, scale);
    QMutexLocker locker(&s_imagesMutex);
    const auto found = s_decodedImages.constFind(key);
    if (found != s_decodedImages.constEnd())
        return *found;
    QImage image;
    if (const std::shared_future<QImage> preload = s_preloadedImages.take(key); preload.valid()) {
        locker.unlock();
        image = preload.get();
        locker.relock();
    } else {
        image = decodeImage(name, scale);
    }
    s_decodedImages.insert(key, image);
    return image;
}

QImage Bundle::decodeImageNamed(const QString &name)
{
    return decodeImageNamed(name, screenScale());
}

QImage Bundle::decodeImageNamed(const QString &name, int scale)
{
    return name.isEmpty() ? QImage() : decodeImage(name, scale >= 2 ? 2 : 1);
}

void Bundle::adoptImageNamed(const QString &name, const QImage &image)
{
    if (name.isEmpty() || image.isNull())
        return;
    const QString key = imageKey(name, screenScale() >= 2 ? 2 : 1);
    const QMutexLocker locker(&s_imagesMutex);
    if (!s_decodedImages.contains(key) && !s_preloadedImages.contains(key))
        s_decodedImages.insert(key, image);
}

void Bundle::preloadImageNamed(const QString &name)
{
    if (name.isEmpty())
        return;
    const int scale = screenScale() >= 2 ? 2 : 1;
    const QString key = imageKey(name, scale);
    const QMutexLocker locker(&s_imagesMutex);
    if (s_decodedImages.contains(key) || s_preloadedImages.contains(key))
        return;
    s_preloadedImages.insert(key, std::async(std::launch::async, decodeImage, name, scale).share());
}

void Bundle::preloadImagesNamed(const QStringList &names)
{
    const int scale = screenScale() >= 2 ? 2 : 1;
    auto work = std::make_shared<std::vector<std::pair<QString, std::promise<QImage>>>>();
    {
        const QMutexLocker locker(&s_imagesMutex);
        for (const QString &name : names) {
            const QString key = imageKey(name, scale);
            if (name.isEmpty() || s_decodedImages.contains(key) || s_preloadedImages.contains(key))
                continue;
            std::promise<QImage> promise;
            s_preloadedImages.insert(key, promise.get_future().share());
            work->emplace_back(name, std::move(promise));
        }
    }
    if (work->empty())
        return;
    // The global pool waits for its work as the program ends.
    QThreadPool::globalInstance()->start([work, scale] {
        for (auto &[name, promise] : *work)
            promise.set_value(decodeImage(name, scale));
    });
}

int Bundle::screenScale()
{
    if (s_forcedScale > 0)
        return s_forcedScale;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 1;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1;
    return std::lround(screen->devicePixelRatio()) >= 2 ? 2 : 1;
}

void Bundle::setScreenScale(int scale)
{
    s_forcedScale = scale > 0 ? (scale >= 2 ? 2 : 1) : 0;
}

bool Bundle::installTranslations(const QString &baseName, const QString &directory)
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(), baseName, QStringLiteral("_"), directory) ||
        translator->load(baseName + QStringLiteral("_en"), directory)) {
        QCoreApplication::installTranslator(translator);
        return true;
    }
    delete translator;
    return false;
}

QString Bundle::localizedString(TextKey key)
{
    return qtTrId(key.id());
}

QString Bundle::localizedString(CountedTextKey key, qint64 count)
{
    // The translator takes an int; no count the program shows comes near its limits.
    return qtTrId(key.id(),
                  int(std::clamp<qint64>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
}
