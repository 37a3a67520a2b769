#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "UI/LazyIconEngine.h"

namespace {

// A square file of the size, in a colour of its own, so that a pixmap tells which file it came from.
QString writeSquare(const QTemporaryDir &folder, int size, const QColor &colour)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = folder.filePath(QStringLiteral("icon-%1.png").arg(size));
    return image.save(path) ? path : QString();
}

} // namespace

class tst_LazyIconEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void picksTheFileForTheSize_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("side");

        QTest::newRow("exact") << 32 << QColor(Qt::green) << 32;
        QTest::newRow("between: the larger file, scaled down") << 20 << QColor(Qt::green) << 20;
        QTest::newRow("smaller than all") << 8 << QColor(Qt::red) << 8;
        // As with an icon of files, a size beyond the largest file gives that file, not an enlarged copy.
        QTest::newRow("larger than all: the largest as it is") << 512 << QColor(Qt::blue) << 64;
    }

    void picksTheFileForTheSize()
    {
        QFETCH(int, asked);
        QFETCH(QColor, colour);
        QFETCH(int, side);
        QTemporaryDir folder;
        const QMap<int, QString> files{{16, writeSquare(folder, 16, Qt::red)},
                                       {32, writeSquare(folder, 32, Qt::green)},
                                       {64, writeSquare(folder, 64, Qt::blue)}};
        const QIcon icon(new LazyIconEngine(files));
        QCOMPARE(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {64, 64}}));
        const QImage image = icon.pixmap(QSize(asked, asked)).toImage();
        QCOMPARE(image.size(), QSize(side, side));
        QCOMPARE(image.pixelColor(side / 2, side / 2), colour);
    }

    // A file is read when its size is first asked for, not before: one gone by then gives nothing,
    // and one read once stays.
    void readsAFileOnlyWhenItsSizeIsAsked()
    {
        QTemporaryDir folder;
        const QMap<int, QString> files{{16, writeSquare(folder, 16, Qt::red)}, {32, writeSquare(folder, 32, Qt::green)}};
        const QIcon icon(new LazyIconEngine(files));
        QCOMPARE(icon.pixmap(QSize(16, 16)).toImage().pixelColor(8, 8), QColor(Qt::red));
        QVERIFY(QFile::remove(files.value(16)));
        QVERIFY(QFile::remove(files.value(32)));
        QVERIFY(icon.pixmap(QSize(32, 32)).isNull());
        QCOMPARE(icon.pixmap(QSize(16, 16)).toImage().pixelColor(8, 8), QColor(Qt::red));
    }
};

QTEST_MAIN(tst_LazyIconEngine)
#include "tst_LazyIconEngine.moc"
