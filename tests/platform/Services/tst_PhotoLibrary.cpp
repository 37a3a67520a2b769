/*
 * Checks how pictures are saved as JPEG files in the pictures folder: the name built from title
 * and time, the numbering of equal names, the cleaning of titles and the reason given for each
 * failure. init() gives each test a TestPaths object and stops the clock, and cleanup() undoes
 * both. The fixed time makes file names predictable and lets saves with one title collide, which
 * the numbering tests depend on.
 */
#include <QDir>
#include <QScopeGuard>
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
    void eachFailureSaysWhy_data();
    void eachFailureSaysWhy();

private:
    static QImage image(Qt::GlobalColor color);
    // Lives for one test: init() makes it and cleanup() drops it. The expected folders are worked
    // out from its root().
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
    // This moment appears in file names as "2026-03-01 14.05.09", with dots in place of the
    // colons.
    Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9)));
}

void tst_PhotoLibrary::cleanup()
{
    // The fixed time is set through a static call, so without this it would outlast the test.
    Clock::useSystemTime();
    m_paths.reset();
}

void tst_PhotoLibrary::savesIntoThePicturesFolderUnderTheRoot()
{
    QCOMPARE(Paths::picturesDirectory(), m_paths->root() + QStringLiteral("/Pictures"));
    QCOMPARE(PhotoLibrary::authorizationStatus(), PhotoLibrary::AuthorizationStatus::Authorized);
    const QString path = PhotoLibrary::saveImage(image(Qt::red), QStringLiteral("Lake Zürich")).path;
    QCOMPARE(path, Paths::picturesDirectory() + QStringLiteral("/Lake Zürich 2026-03-01 14.05.09.jpg"));
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    QCOMPARE(reader.size(), QSize(64, 48));
}

// The three saves share title and second, so they want the same name. The first gets it plain and
// the next two get " 2" and " 3" before the suffix.
void tst_PhotoLibrary::neverOverwrites()
{
    const QString first = PhotoLibrary::saveImage(image(Qt::red), QStringLiteral("Cam")).path;
    const QString second = PhotoLibrary::saveImage(image(Qt::blue), QStringLiteral("Cam")).path;
    const QString third = PhotoLibrary::saveImage(image(Qt::green), QStringLiteral("Cam")).path;
    QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("Cam 2026-03-01 14.05.09 2.jpg"));
    QCOMPARE(QFileInfo(third).fileName(), QStringLiteral("Cam 2026-03-01 14.05.09 3.jpg"));
    // The first file still holds the first image.
    const QImage kept = QImageReader(first).read();
    // JPEG changes colours slightly, so red is tested by bounds. A first file overwritten by the
    // blue picture would fail both of them.
    QVERIFY(qRed(kept.pixel(10, 10)) > 200 && qBlue(kept.pixel(10, 10)) < 50);
}

void tst_PhotoLibrary::titlesCannotLeaveTheFolder()
{
    const QString path = PhotoLibrary::saveImage(image(Qt::red), QStringLiteral("../../../evil/..")).path;
    QVERIFY(!path.isEmpty());
    QCOMPARE(QFileInfo(path).absolutePath(), Paths::picturesDirectory());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("evil 2026-03-01 14.05.09.jpg"));
    // The root is the parent of the pictures folder, so a title that climbed one step would leave
    // its file here.
    QCOMPARE(QDir(m_paths->root()).entryList(QDir::Files), QStringList());
}

void tst_PhotoLibrary::nothingToSaveOrNowhereToSave()
{
    // Without the write right the folder can still be entered and listed, but no file can be made
    // in it.
    QFile::setPermissions(Paths::picturesDirectory(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // A failing check returns from the test at once; the guard gives the write right back on that
    // way out too.
    const auto restore = qScopeGuard([] {
        QFile::setPermissions(Paths::picturesDirectory(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    // Root is not bound by the permission bits, so for such a user the folder stays writable and
    // the case cannot be set up.
    if (QFileInfo(Paths::picturesDirectory()).isWritable())
        QSKIP("running as a user who writes anywhere");
    QCOMPARE(PhotoLibrary::authorizationStatus(), PhotoLibrary::AuthorizationStatus::Denied);
    const PhotoLibrary::Saved saved = PhotoLibrary::saveImage(image(Qt::red), QStringLiteral("Cam"));
    QVERIFY(saved.path.isEmpty());
    QCOMPARE(saved.problem, PhotoLibrary::Problem::FolderNotWritable);
}

// Each row pairs a fault for the test to set up with the problem expected from it. The enum
// travels as int to fit the column's type.
void tst_PhotoLibrary::eachFailureSaysWhy_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("problem");
    QTest::newRow("no picture") << "no picture" << int(PhotoLibrary::Problem::NoPicture);
    QTest::newRow("folder is a file") << "folder is a file" << int(PhotoLibrary::Problem::FolderNotWritable);
    QTest::newRow("too wide for JPEG") << "too wide" << int(PhotoLibrary::Problem::EncodingFailed);
    QTest::newRow("every name taken") << "names taken" << int(PhotoLibrary::Problem::NoFreeName);
}

void tst_PhotoLibrary::eachFailureSaysWhy()
{
    QFETCH(QString, fault);
    QFETCH(int, problem);
    const QString folder = Paths::picturesDirectory();
    QImage picture = image(Qt::red);
    if (fault == QLatin1String("no picture")) {
        picture = QImage();
    } else if (fault == QLatin1String("folder is a file")) {
        // Unwritable even for root.
        QVERIFY(QDir(folder).removeRecursively());
        // An empty file takes the folder's place, so no path below it can exist.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else if (fault == QLatin1String("too wide")) {
        // JPEG holds at most 65500 pixels a side.
        picture = QImage(70000, 1, QImage::Format_RGB32);
        // QImage itself can hold this width, so the picture is valid and the failure comes only
        // when it is encoded.
        picture.fill(Qt::red);
    } else {
        // Takes "Cam 2026-03-01 14.05.09.jpg" and then the numbers 2 to 1000, so that saveImage()
        // finds its first thousand names in use.
        for (int number = 1; number <= 1000; ++number) {
            QFile taken(folder + QStringLiteral("/Cam 2026-03-01 14.05.09")
                        + (number == 1 ? QStringLiteral(".jpg") : QStringLiteral(" %1.jpg").arg(number)));
            QVERIFY(taken.open(QIODevice::WriteOnly));
        }
    }
    // Listed after the fault is set up, so the thousand planted files belong to the expected
    // state.
    const QStringList before = QDir(folder).entryList(QDir::Files);
    const PhotoLibrary::Saved saved = PhotoLibrary::saveImage(picture, QStringLiteral("Cam"));
    QCOMPARE(int(saved.problem), problem);
    QVERIFY(saved.path.isEmpty());
    // The folder is reported on failure as well, while the path stays empty.
    QCOMPARE(saved.folder, folder);
    // Nothing half-written stays behind.
    QCOMPARE(QDir(folder).entryList(QDir::Files), before);
}

// QImage and its readers and writers need no GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_PhotoLibrary)
#include "tst_PhotoLibrary.moc"
