/*
 * Checks how ImageCacheFiles names, reads, writes and dates the files of the image cache. The rule
 * behind most tests is that nothing outside the folder is reached, whether through an odd id, a
 * path with parent steps, or a link in place of a file or of the folder. Refusals show as an empty
 * name, false, empty bytes or a null image. Each test works in paths of its own, and init creates
 * the folder because writing does not.
 */
#include <memory>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "Foundation/Paths.h"
#include "Networking/ImageCacheFiles.h"
#include "support/LoopbackCamera.h"
#include "support/TestPaths.h"

class tst_ImageCacheFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fileName_data();
    void fileName();
    void writesStayInTheFolder();
    void nothingIsWrittenThroughALink();
    void nothingIsWrittenWithoutTheFolder();
    void nothingIsReadThroughALink();
    void aLinkInTheFoldersPlaceLeadsNowhere();
    void aFileNoImageCanBeIsRefused_data();
    void aFileNoImageCanBeIsRefused();
    void emptyFileIsNotUsable();
    void modificationTime();

private:
    std::unique_ptr<TestPaths> m_paths;
};

void tst_ImageCacheFiles::init()
{
    m_paths = std::make_unique<TestPaths>();
    QVERIFY(QDir().mkpath(ImageCacheFiles::folder()));
}

void tst_ImageCacheFiles::cleanup()
{
    m_paths.reset();
}

// Digits and UUIDs are accepted as ids and get the kind as prefix: kind 2 and 42 give 2_42. The
// other rows give an empty name. 123/ starts like a good id, so the whole text has to be checked,
// not just its beginning.
void tst_ImageCacheFiles::fileName_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");

    QTest::newRow("directory thumbnail") << 0 << QStringLiteral("1234567890") << QStringLiteral("0_1234567890");
    QTest::newRow("UUID full screen") << 1 << QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")
                                      << QStringLiteral("1_0F8FAD5B-D9CB-469F-A165-70867728950E");
    QTest::newRow("icon") << 2 << QStringLiteral("42") << QStringLiteral("2_42");
    QTest::newRow("parent folders") << 0 << QStringLiteral("../../Documents/bookmarks") << QString();
    QTest::newRow("absolute path") << 0 << QStringLiteral("/etc/passwd") << QString();
    QTest::newRow("dot") << 1 << QStringLiteral(".") << QString();
    QTest::newRow("number and slash") << 1 << QStringLiteral("123/") << QString();
    QTest::newRow("back slash") << 1 << QStringLiteral("12\\34") << QString();
    QTest::newRow("UUID too long") << 0 << QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950EE") << QString();
    // The escape takes exactly four digits, so this is 1, 2, NUL, 3, 4. The length 5 is needed:
    // without it the text would end at the NUL and leave the valid id 12.
    QTest::newRow("NUL inside") << 0 << QString::fromUtf16(u"12\u000034", 5) << QString();
    QTest::newRow("empty") << 0 << QString() << QString();
}

void tst_ImageCacheFiles::fileName()
{
    QFETCH(int, kind);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QCOMPARE(ImageCacheFiles::fileName(kind, id), name);
    const QString path = ImageCacheFiles::path(kind, id);
    // A refused id gives an empty path; folder and slash alone would name the folder itself.
    QCOMPARE(path, name.isEmpty() ? QString() : ImageCacheFiles::folder() + QLatin1Char('/') + name);
}

void tst_ImageCacheFiles::writesStayInTheFolder()
{
    const QString inside = ImageCacheFiles::path(0, QStringLiteral("1234567890"));
    QVERIFY(ImageCacheFiles::writeAtomically(inside, "image"));
    QCOMPARE(ImageCacheFiles::read(inside), QByteArray("image"));

    // The file name is a valid one, so only the step to the parent folder can be the reason to
    // refuse it. Written after all, the file would appear directly in the caches directory, where
    // the next check looks.
    const QString outside = ImageCacheFiles::folder() + QStringLiteral("/../0_1234567890");
    QVERIFY(!ImageCacheFiles::writeAtomically(outside, "image"));
    QVERIFY(!QFile::exists(Paths::cachesDirectory() + QStringLiteral("/0_1234567890")));
    QVERIFY(!ImageCacheFiles::writeAtomically(QString(), "image"));
}

// A link planted under a cache name must not carry a download to a file outside.
void tst_ImageCacheFiles::nothingIsWrittenThroughALink()
{
    const QString outside = Paths::cachesDirectory() + QStringLiteral("/victim.txt");
    QFile victim(outside);
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("keep me");
    victim.close();
    const QDateTime before = QFileInfo(outside).lastModified();
    const QString planted = ImageCacheFiles::path(0, QStringLiteral("1234567890"));
    QVERIFY(QFile::link(outside, planted));

    QVERIFY(!ImageCacheFiles::writeAtomically(planted, "image"));
    // The epoch lies far from the file's present time, so a change made through the link would
    // show in the comparison with before.
    QVERIFY(!ImageCacheFiles::setModificationTime(planted, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)));
    QVERIFY(victim.open(QIODevice::ReadOnly));
    QCOMPARE(victim.readAll(), QByteArray("keep me"));
    QCOMPARE(QFileInfo(outside).lastModified(), before);
    // The link is also not replaced by a new file, as a rename over it would do.
    QVERIFY(QFileInfo(planted).isSymLink());
}

void tst_ImageCacheFiles::nothingIsWrittenWithoutTheFolder()
{
    QVERIFY(QDir(ImageCacheFiles::folder()).removeRecursively());
    QVERIFY(!ImageCacheFiles::folderExists());
    // 77 is a valid id, so the missing folder is the only reason to fail.
    QVERIFY(!ImageCacheFiles::writeAtomically(ImageCacheFiles::path(1, QStringLiteral("77")), "image"));
    QVERIFY(!ImageCacheFiles::folderExists());
}

namespace {

// A real picture, so that where it is refused the cause is the link, the size or the cut, not the
// bytes.
QByteArray jpeg()
{
    return LoopbackCamera::jpeg(Qt::darkCyan, {16, 12});
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// A link under a cache name would show a picture of the person's own, or any file, as a thumbnail.
void tst_ImageCacheFiles::nothingIsReadThroughALink()
{
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString outside = elsewhere.filePath(QStringLiteral("private.jpg"));
    QVERIFY(writeFile(outside, jpeg()));
    const QString planted = ImageCacheFiles::path(0, QStringLiteral("1234567890"));
    QVERIFY(QFile::link(outside, planted));

    QVERIFY(!ImageCacheFiles::state(planted).exists);
    QVERIFY(ImageCacheFiles::read(planted).isEmpty());
    QVERIFY(ImageCacheFiles::readImage(planted).isNull());
}

// The folder replaced by a link to another: nothing is read from there nor written there.
void tst_ImageCacheFiles::aLinkInTheFoldersPlaceLeadsNowhere()
{
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // Bears the very name that path gives below, so a lookup through the linked folder would find
    // a good picture.
    const QString outsideThumbnail = elsewhere.filePath(QStringLiteral("0_1234567890"));
    QVERIFY(writeFile(outsideThumbnail, jpeg()));
    const QDateTime before = QFileInfo(outsideThumbnail).lastModified();
    QVERIFY(QDir(ImageCacheFiles::folder()).removeRecursively());
    QVERIFY(QFile::link(elsewhere.path(), ImageCacheFiles::folder()));

    QVERIFY(!ImageCacheFiles::folderExists());
    const QString thumbnail = ImageCacheFiles::path(0, QStringLiteral("1234567890"));
    QVERIFY(!ImageCacheFiles::state(thumbnail).exists);
    QVERIFY(ImageCacheFiles::read(thumbnail).isEmpty());
    QVERIFY(!ImageCacheFiles::writeAtomically(thumbnail, "image"));
    QVERIFY(!ImageCacheFiles::writeAtomically(ImageCacheFiles::path(1, QStringLiteral("77")), "image"));
    QVERIFY(!ImageCacheFiles::setModificationTime(thumbnail, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)));
    // One write above aimed at the existing file and one at a new name; had the second gone
    // through, 1_77 would be listed here.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{QStringLiteral("0_1234567890")});
    QCOMPARE(QFileInfo(outsideThumbnail).lastModified(), before);
}

void tst_ImageCacheFiles::aFileNoImageCanBeIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("larger than a download may be") << QStringLiteral("huge");
    QTest::newRow("a pipe nobody writes to") << QStringLiteral("fifo");
    QTest::newRow("bytes that are no picture") << QStringLiteral("corrupt");
    QTest::newRow("a picture cut short") << QStringLiteral("cut");
}

void tst_ImageCacheFiles::aFileNoImageCanBeIsRefused()
{
    QFETCH(QString, kind);
    const QString path = ImageCacheFiles::path(0, QStringLiteral("1234567890"));
    if (kind == QLatin1String("huge")) {
        // Sparse: a start that read it whole would take gigabytes, or fail to.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(jpeg()) > 0);
        // One byte past the bound, behind a genuine JPEG beginning, so the size alone has to rule
        // it out.
        QVERIFY(file.resize(ImageCacheFiles::kMaxFileBytes + 1));
    } else if (kind == QLatin1String("fifo")) {
        // Opening a pipe for reading normally blocks until somebody opens it for writing. Nobody
        // does here, so code that opened it like a plain file would hang the test instead of
        // failing it.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("corrupt")) {
        QVERIFY(writeFile(path, QByteArray(4096, '\x5a')));
    } else {
        // Forty bytes keep the start of a real JPEG but not its picture data, so a look at the
        // first bytes would not be enough.
        QVERIFY(writeFile(path, jpeg().first(40)));
    }
    QVERIFY(ImageCacheFiles::readImage(path).isNull());
    // The other two kinds are ordinary files of modest size. read does not judge contents, as the
    // word image read back in writesStayInTheFolder shows; refusing them is left to readImage.
    if (kind == QLatin1String("huge") || kind == QLatin1String("fifo"))
        QVERIFY(ImageCacheFiles::read(path).isEmpty());
    if (kind == QLatin1String("fifo"))
        QVERIFY(!ImageCacheFiles::state(path).isUsable());
}

void tst_ImageCacheFiles::emptyFileIsNotUsable()
{
    const QString path = ImageCacheFiles::path(0, QStringLiteral("55"));
    QVERIFY(!ImageCacheFiles::state(path).exists);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(ImageCacheFiles::state(path).exists);
    // Existing and usable are different things: a file of zero bytes is there but holds no image.
    QVERIFY(!ImageCacheFiles::state(path).isUsable());
    QVERIFY(ImageCacheFiles::readImage(path).isNull());
}

void tst_ImageCacheFiles::modificationTime()
{
    const QString path = ImageCacheFiles::path(1, QStringLiteral("55"));
    QVERIFY(ImageCacheFiles::writeAtomically(path, "x"));
    // The last three digits are milliseconds; a time stored in whole seconds would lose the 123
    // and fail the comparison.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    QVERIFY(ImageCacheFiles::setModificationTime(path, time));
    QCOMPARE(ImageCacheFiles::state(path).modified, time);
}

QTEST_GUILESS_MAIN(tst_ImageCacheFiles)
#include "tst_ImageCacheFiles.moc"
