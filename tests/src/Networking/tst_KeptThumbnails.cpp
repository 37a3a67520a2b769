/*
 * Checks that thumbnails noted in one run of the program reach the next through a file in the
 * caches folder. One KeptThumbnails object stands for one run: note() gathers pictures, save()
 * writes them together with older ones, and a later object hands them out through take(). The
 * tests also work on that file directly, with decode() and encode(), to check its order and
 * limits, to damage it or to put a link in its place.
 */
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "Foundation/Paths.h"
#include "Networking/KeptThumbnails.h"
#include "support/TestPaths.h"

namespace {

QByteArray jpeg(int seed, const QSize &size = QSize(128, 96))
{
    QImage image(size, QImage::Format_RGB32);
    // Steps of 37 degrees keep the colours of neighbouring seeds apart: seeds 1, 2 and 3 have the
    // hues 37, 74 and 111, and no hue repeats within 360 seeds.
    image.fill(QColor::fromHsv((seed * 37) % 360, 200, 200));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return data;
}

QString id(int i)
{
    return QString::number(1234500000 + i);
}

QDateTime timeOf(int i)
{
    return QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addSecs(i * 60);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_KeptThumbnails : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void whatARunStoredComesBackAtTheNextStartOnce();
    void aLaterRunKeepsItsOwnFirstThenTheOlderOnes();
    void boundedInNumberAndSize();
    void aFileNotWholeIsIgnored_data();
    void aFileNotWholeIsIgnored();
    void noLinkIsFollowed();

private:
    std::unique_ptr<TestPaths> m_paths;
};

// Qt Test calls this before each test function and each data row, and cleanup() after it even when
// the test failed, so no two share a TestPaths object.
void tst_KeptThumbnails::init()
{
    m_paths = std::make_unique<TestPaths>();
}

void tst_KeptThumbnails::cleanup()
{
    m_paths.reset();
}

void tst_KeptThumbnails::whatARunStoredComesBackAtTheNextStartOnce()
{
    {
        // The block ends this run's object before the next one is made, so the next has the file
        // to draw on and not this object.
        KeptThumbnails run;
        QVERIFY(run.note(id(1), jpeg(1), timeOf(1)));
        QVERIFY(run.note(id(2), jpeg(2), timeOf(2)));
        // The same picture again changes nothing; a newer one of the same webcam replaces it.
        QVERIFY(!run.note(id(1), jpeg(1), timeOf(1)));
        QVERIFY(run.note(id(2), jpeg(3), timeOf(3)));
        // Ids that name no cache file are not kept, nor cameras of one's own, whose pictures go
        // with their removal.
        QVERIFY(!run.note(QStringLiteral("../1234"), jpeg(4), timeOf(4)));
        QVERIFY(!run.note(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"), jpeg(5), timeOf(5)));
        QVERIFY(run.save());
    }
    QCOMPARE(QFileInfo(KeptThumbnails::defaultPath()).absolutePath(), QDir(Paths::cachesDirectory()).absolutePath());

    KeptThumbnails next;
    const std::optional<KeptThumbnails::Entry> first = next.take(id(1));
    QVERIFY(first);
    // Equal byte for byte: the picture is stored as given, not encoded anew.
    QCOMPARE(first->data, jpeg(1));
    QCOMPARE(first->time, timeOf(1));
    QCOMPARE(QImage::fromData(first->data).size(), QSize(128, 96));
    const std::optional<KeptThumbnails::Entry> second = next.take(id(2));
    QVERIFY(second);
    QCOMPARE(second->data, jpeg(3));
    QCOMPARE(second->time, timeOf(3));
    // Once a run: the next request finds the file the download stored, or nothing.
    QVERIFY(!next.take(id(1)));
    QVERIFY(!next.take(id(4)));
}

void tst_KeptThumbnails::aLaterRunKeepsItsOwnFirstThenTheOlderOnes()
{
    {
        KeptThumbnails run;
        for (int i = 0; i < 3; ++i)
            run.note(id(i), jpeg(i), timeOf(i));
        QVERIFY(run.save());
    }
    {
        KeptThumbnails run;
        // This run never calls take(), so save() itself has to read the older file to keep ids 0
        // and 1.
        run.note(id(2), jpeg(20), timeOf(20));
        run.note(id(7), jpeg(7), timeOf(7));
        QVERIFY(run.save());
    }
    const std::optional<QList<KeptThumbnails::Entry>> entries = KeptThumbnails::decode(readFile(KeptThumbnails::defaultPath()));
    QVERIFY(entries);
    QStringList ids;
    for (const KeptThumbnails::Entry &entry : *entries)
        ids.append(entry.id);
    // The file held 0, 1 and 2. This run's 2 and 7 go first, in the order noted, then the older 0
    // and 1; the older 2 is dropped, since an id stands only once.
    QCOMPARE(ids, (QStringList{id(2), id(7), id(0), id(1)}));
    QCOMPARE(entries->first().data, jpeg(20));

    // A run that stored nothing leaves the file as it was.
    const QByteArray before = readFile(KeptThumbnails::defaultPath());
    KeptThumbnails quiet;
    // Taking a picture uses it up for this run alone; it stays in the file for the run after.
    QVERIFY(quiet.take(id(0)));
    QVERIFY(quiet.save());
    QCOMPARE(readFile(KeptThumbnails::defaultPath()), before);
}

void tst_KeptThumbnails::boundedInNumberAndSize()
{
    KeptThumbnails run;
    // Larger than a thumbnail may be: noise does not compress.
    QImage noise(600, 600, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 256, (x * y) % 256, (x ^ y) % 256));
    }
    QByteArray huge;
    QBuffer buffer(&huge);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "JPEG", 100);
    // Without this check the refusal on the next line could have another cause. The refused
    // picture takes up no place either: the loop below still gets kMaxEntries pictures in.
    QVERIFY(huge.size() > KeptThumbnails::kMaxThumbnailBytes);
    QVERIFY(!run.note(id(999), huge, timeOf(0)));

    // The ten ids past the limit are refused, so a full store turns new webcams away instead of
    // dropping earlier ones.
    for (int i = 0; i < KeptThumbnails::kMaxEntries + 10; ++i)
        QCOMPARE(run.note(id(i), jpeg(i), timeOf(i)), i < KeptThumbnails::kMaxEntries);
    QVERIFY(run.save());
    const QByteArray bytes = readFile(KeptThumbnails::defaultPath());
    QVERIFY(bytes.size() <= KeptThumbnails::maxFileBytes());
    const std::optional<QList<KeptThumbnails::Entry>> entries = KeptThumbnails::decode(bytes);
    QVERIFY(entries);
    QCOMPARE(entries->size(), KeptThumbnails::kMaxEntries);
    QCOMPARE(entries->first().id, id(0));
    QCOMPARE(entries->last().id, id(KeptThumbnails::kMaxEntries - 1));

    // A file over the bound is not read at all, however it came to be.
    QByteArray oversized = bytes;
    // Brings the file to exactly one byte over the bound: with a bound of 1000 and 900 bytes
    // written, 101 are added.
    oversized.append(QByteArray(KeptThumbnails::maxFileBytes() - bytes.size() + 1, '\0'));
    QVERIFY(writeFile(KeptThumbnails::defaultPath(), oversized));
    KeptThumbnails next;
    QVERIFY(!next.take(id(0)));
}

void tst_KeptThumbnails::aFileNotWholeIsIgnored_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("empty") << QStringLiteral("empty");
    QTest::newRow("cut after the header") << QStringLiteral("cut:12");
    QTest::newRow("cut inside a picture") << QStringLiteral("cut:half");
    QTest::newRow("last byte missing") << QStringLiteral("cut:-1");
    QTest::newRow("a picture byte changed") << QStringLiteral("flip:half");
    QTest::newRow("another kind of file") << QStringLiteral("magic");
    QTest::newRow("bytes after the end") << QStringLiteral("append");
}

void tst_KeptThumbnails::aFileNotWholeIsIgnored()
{
    QFETCH(QString, damage);
    {
        KeptThumbnails run;
        run.note(id(1), jpeg(1), timeOf(1));
        run.note(id(2), jpeg(2), timeOf(2));
        QVERIFY(run.save());
    }
    QByteArray bytes = readFile(KeptThumbnails::defaultPath());
    // Shows that the file was good before, so the refusals below come from the damage alone.
    QVERIFY(KeptThumbnails::decode(bytes));
    if (damage == QLatin1String("empty")) {
        bytes.clear();
    } else if (damage == QLatin1String("cut:12")) {
        bytes.truncate(12);
    } else if (damage == QLatin1String("cut:half")) {
        bytes.truncate(bytes.size() / 2);
    } else if (damage == QLatin1String("cut:-1")) {
        bytes.chop(1);
    } else if (damage == QLatin1String("flip:half")) {
        // Flipping one bit changes the byte whatever its value was, and leaves the file's length
        // as it is.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
    } else if (damage == QLatin1String("magic")) {
        bytes[0] = 'X';
    } else if (damage == QLatin1String("append")) {
        bytes.append("more");
    }
    QVERIFY(writeFile(KeptThumbnails::defaultPath(), bytes));
    // A damage word that matched no branch above would leave the file whole, and this check would
    // then fail.
    QVERIFY(!KeptThumbnails::decode(bytes));
    KeptThumbnails next;
    QVERIFY(!next.take(id(1)));
    // One damaged picture costs both: no entry is taken from a file that is not whole.
    QVERIFY(!next.take(id(2)));
    // The next save writes a whole file in its place.
    next.note(id(3), jpeg(3), timeOf(3));
    QVERIFY(next.save());
    QVERIFY(KeptThumbnails::decode(readFile(KeptThumbnails::defaultPath())));
}

void tst_KeptThumbnails::noLinkIsFollowed()
{
    // A whole file elsewhere, which a link in the caches folder points to.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString outside = elsewhere.filePath(QStringLiteral("kept"));
    // The link's target is a good file that holds id 1, so what take() refuses below is the link
    // and not the content.
    const QByteArray whole = KeptThumbnails::encode({{id(1), timeOf(1), jpeg(1)}});
    QVERIFY(writeFile(outside, whole));
    QVERIFY(QFile::link(outside, KeptThumbnails::defaultPath()));

    KeptThumbnails run;
    QVERIFY(!run.take(id(1)));
    QVERIFY(run.note(id(2), jpeg(2), timeOf(2)));
    // Saving fails instead of writing through the link or replacing it; the two checks below cover
    // one case each.
    QVERIFY(!run.save());
    QCOMPARE(readFile(outside), whole);
    QVERIFY(QFileInfo(KeptThumbnails::defaultPath()).isSymLink());
}

QTEST_GUILESS_MAIN(tst_KeptThumbnails)
#include "tst_KeptThumbnails.moc"
