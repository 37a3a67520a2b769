#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QTest>

#include "Foundation/Clock.h"
#include "Foundation/Paths.h"
#include "Services/PhotoLibrary.h"
#include "support/TestPaths.h"

class tst_PhotoLibrary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void savesIntoThePicturesFolderUnderTheRoot();
    void neverOverwrites();
    void titlesCannotLeaveTheFolder();
    void nothingToSaveOrNowhereToSave();

private:
    static QImage image(Qt::GlobalColor color);
    std::unique_ptr<TestPaths> m_paths;
};

QImage tst_PhotoLibrary::image(Qt::GlobalColor color)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(color);
    return picture;
}

void tst_PhotoLibrary::init()
{
    m_paths = std::make_unique<TestPaths>();
    Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9)));
}

void tst_PhotoLibrary::cleanup()
{
    Clock::useSystemTime();
    m_paths.reset();
}

void tst_PhotoLibrary::savesIntoThePicturesFolderUnderTheRoot()
{
    QCOMPARE(Paths::picturesDirectory(), m_paths->root() + QStringLiteral("/Pictures"));
    QCOMPARE(PhotoLibrary::authorizationStatus(), PhotoLibrary::AuthorizationStatus::Authorized);
    const QString path = PhotoLibrary::saveImage(image(Qt::red), QStringLiteral("Lake Zürich"));
    QCOMPARE(path, Paths::picturesDirectory() + QStringLiteral("/Lake Zürich 2026-03-01 14.05.09.jpg"));
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    QCOMPARE(reader.size(), QSize(64, 48));
}

void tst_PhotoLibrary::neverOverwrites()
{
    const QString first = PhotoLibrary::saveImage(image(Qt::red), QStringLiteral("Cam"));
    const QString second = PhotoLibrary::saveImage(image(Qt::blue), QStringLiteral("Cam"));
    const QString third = PhotoLibrary::saveImage(image(Qt::green), QStringLiteral("Cam"));
    QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("Cam 2026-03-01 14.05.09 2.jpg"));
    QCOMPARE(QFileInfo(third).fileName(), QStringLiteral("Cam 2026-03-01 14.05.09 3.jpg"));
    // The first file still holds the first image.
    const QImage kept = QImageReader(first).read();
    QVERIFY(qRed(kept.pixel(10, 10)) > 200 && qBlue(kept.pixel(10, 10)) < 50);
}

void tst_PhotoLibrary::titlesCannotLeaveTheFolder()
{
    const QString path = PhotoLibrary::saveImage(image(Qt::red), QStringLiteral("../../../evil/.."));
    QVERIFY(!path.isEmpty());
    QCOMPARE(QFileInfo(path).absolutePath(), Paths::picturesDirectory());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("evil 2026-03-01 14.05.09.jpg"));
    QCOMPARE(QDir(m_paths->root()).entryList(QDir::Files), QStringList());
}

void tst_PhotoLibrary::nothingToSaveOrNowhereToSave()
{
    QVERIFY(PhotoLibrary::saveImage(QImage(), QStringLiteral("Cam")).isEmpty());
    QFile::setPermissions(Paths::picturesDirectory(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (QFileInfo(Paths::picturesDirectory()).isWritable())
        QSKIP("running as a user who writes anywhere");
    QCOMPARE(PhotoLibrary::authorizationStatus(), PhotoLibrary::AuthorizationStatus::Denied);
    QVERIFY(PhotoLibrary::saveImage(image(Qt::red), QStringLiteral("Cam")).isEmpty());
    QFile::setPermissions(Paths::picturesDirectory(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QTEST_GUILESS_MAIN(tst_PhotoLibrary)
#include "tst_PhotoLibrary.moc"
