#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "Maps/private/TileDiskCache.h"

namespace {

QByteArray pngTile()
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_TileDiskCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storedTileReadsBack();
    void nothingIsWrittenThroughALink_data();
    void nothingIsWrittenThroughALink();
};

void tst_TileDiskCache::storedTileReadsBack()
{
    QTemporaryDir root;
    TileDiskCache cache(root.filePath(QStringLiteral("tiles")));
    const TileKey key{3, 2, 5};
    bool stored = false;
    cache.store(key, pngTile(), [&stored](const QImage &image, bool) { stored = !image.isNull(); });
    cache.waitUntilIdle();
    QVERIFY(stored);
    QCOMPARE(readFile(cache.path(key)), pngTile());

    QImage read;
    cache.read(key, 60, [&read](const QImage &image, bool) { read = image; });
    cache.waitUntilIdle();
    QCOMPARE(read.size(), QSize(256, 256));
}

void tst_TileDiskCache::nothingIsWrittenThroughALink_data()
{
    QTest::addColumn<QString>("linked");
    QTest::newRow("the tile's file") << QStringLiteral("3/2/5.tile");
    QTest::newRow("the column's folder") << QStringLiteral("3/2");
    QTest::newRow("the level's folder") << QStringLiteral("3");
}

// Anyone who can write to the cache folder may plant links there; a tile from the network must not
// follow one to a file of the user's.
void tst_TileDiskCache::nothingIsWrittenThroughALink()
{
    QFETCH(QString, linked);
    QTemporaryDir root;
    const QString directory = root.filePath(QStringLiteral("tiles"));
    const QString outside = root.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/2")));
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/3/2")));
    writeFile(outside + QStringLiteral("/victim"), "keep me");
    writeFile(outside + QStringLiteral("/5.tile"), "keep me");
    writeFile(outside + QStringLiteral("/2/5.tile"), "keep me");
    writeFile(outside + QStringLiteral("/3/2/5.tile"), "keep me");

    const QString planted = directory + QLatin1Char('/') + linked;
    QVERIFY(QDir().mkpath(QFileInfo(planted).absolutePath()));
    const QString target = linked.endsWith(QLatin1String(".tile")) ? outside + QStringLiteral("/victim") : outside;
    QVERIFY(QFile::link(target, planted));

    TileDiskCache cache(directory);
    const TileKey key{3, 2, 5};
    bool handedOn = false;
    cache.store(key, pngTile(), [&handedOn](const QImage &image, bool) { handedOn = !image.isNull(); });
    cache.waitUntilIdle();
    QVERIFY(handedOn); // still shown, only not kept
    for (const char *name : {"victim", "5.tile", "2/5.tile", "3/2/5.tile"})
        QCOMPARE(readFile(outside + QLatin1Char('/') + QLatin1String(name)), QByteArray("keep me"));
    QVERIFY(QFileInfo(planted).isSymLink());
}

QTEST_MAIN(tst_TileDiskCache)
#include "tst_TileDiskCache.moc"
