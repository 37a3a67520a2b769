#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "Foundation/RegularFile.h"

class tst_RegularFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsOnlyARegularFileWithinTheBound_data();
    void readsOnlyARegularFileWithinTheBound();
    void aFifoIsRefusedAtOnce();
    void moreThanTheSizeSaysIsReadToTheBound();
};

namespace {

constexpr qint64 kBound = 8;

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

void tst_RegularFile::readsOnlyARegularFileWithinTheBound_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QByteArray>("bytes");
    const auto none = int(RegularFile::Refusal::None);
    QTest::newRow("a small file") << "small" << none << QByteArray("abc");
    QTest::newRow("empty") << "empty" << none << QByteArray();
    QTest::newRow("as large as the bound") << "bound" << none << QByteArray(kBound, 'x');
    QTest::newRow("one byte more") << "large" << int(RegularFile::Refusal::TooLarge) << QByteArray();
    QTest::newRow("a link to a small file") << "link" << int(RegularFile::Refusal::Link) << QByteArray();
    QTest::newRow("a folder") << "folder" << int(RegularFile::Refusal::NotRegular) << QByteArray();
    QTest::newRow("missing") << "missing" << int(RegularFile::Refusal::CannotOpen) << QByteArray();
}

void tst_RegularFile::readsOnlyARegularFileWithinTheBound()
{
    QFETCH(QString, name);
    QFETCH(int, refusal);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write(dir.filePath(QStringLiteral("small")), "abc"));
    QVERIFY(write(dir.filePath(QStringLiteral("empty")), QByteArray()));
    QVERIFY(write(dir.filePath(QStringLiteral("bound")), QByteArray(kBound, 'x')));
    QVERIFY(write(dir.filePath(QStringLiteral("large")), QByteArray(kBound + 1, 'x')));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("small")), dir.filePath(QStringLiteral("link"))));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    RegularFile::Refusal why = RegularFile::Refusal::CannotRead;
    QString reason;
    const std::optional<RegularFile::Contents> contents = RegularFile::read(dir.filePath(name), kBound, &why, &reason);
    QCOMPARE(int(why), refusal);
    QCOMPARE(contents.has_value(), refusal == int(RegularFile::Refusal::None));
    QCOMPARE(reason.isEmpty(), refusal == int(RegularFile::Refusal::None));
    if (contents) {
        QCOMPARE(contents->bytes, bytes);
        const qint64 age = contents->modified.msecsTo(QDateTime::currentDateTimeUtc());
        QVERIFY2(age >= -1000 && age < 600'000, qPrintable(contents->modified.toString(Qt::ISODateWithMs)));
    }
}

// Someone else's FIFO in a shared folder: opening it for reading would wait for a writer for ever.
void tst_RegularFile::aFifoIsRefusedAtOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("x.replica"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    RegularFile::Refusal why = RegularFile::Refusal::None;
    std::future<bool> read = std::async(std::launch::async, [&] { return RegularFile::read(fifo, kBound, &why).has_value(); });
    if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Let the blocked reader go before failing, so no thread outlives the test.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        read.wait();
        QFAIL("the read waited on the FIFO");
    }
    QVERIFY(!read.get());
    QCOMPARE(int(why), int(RegularFile::Refusal::NotRegular));
}

// A file that grows after its size was read, as the kernel's own files do (their size says 0): read
// whole within the bound, refused past it.
void tst_RegularFile::moreThanTheSizeSaysIsReadToTheBound()
{
    const QString path = QStringLiteral("/proc/self/cmdline");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    QVERIFY(whole.size() > kBound);
    QCOMPARE(QFileInfo(path).size(), 0);

    const std::optional<RegularFile::Contents> contents = RegularFile::read(path, 1 << 20);
    QVERIFY(contents);
    QCOMPARE(contents->bytes, whole);
    RegularFile::Refusal why = RegularFile::Refusal::None;
    QVERIFY(!RegularFile::read(path, kBound, &why));
    QCOMPARE(int(why), int(RegularFile::Refusal::TooLarge));
    QVERIFY(!RegularFile::read(path, whole.size() - 1, &why));
    QCOMPARE(int(why), int(RegularFile::Refusal::TooLarge));
    QVERIFY(RegularFile::read(path, whole.size()));
}

QTEST_GUILESS_MAIN(tst_RegularFile)
#include "tst_RegularFile.moc"
