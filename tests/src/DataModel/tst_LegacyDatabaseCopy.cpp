/*
 * Checks that reading an old bookmarks database into a copy, taking the logins out and writing the
 * copy leaves no password in the new file, keeps the row values and ends within set bounds. Each
 * case gets a fresh directory from init(), builds a source database through LegacyBookmarksFile
 * and then drives LegacyDatabaseCopy, either by the one call writeWithoutLogins() or by the steps
 * read(), passwords(), removeLogins() and write(). Results are judged by raw file bytes as well as
 * by column queries, because a query would not show a value left in another table or a free page.
 */
#include <memory>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "DataModel/LegacyDatabaseCopy.h"
#include "Foundation/SQLiteDatabase.h"
#include "support/LegacyBookmarksFile.h"

// Old bookmarks databases read into copies of their own: the copies that leave the program hold no
// login whatever the old file's schema does, and no file holds the reading up past its bounds.
namespace {

using Row = LegacyBookmarksFile::Row;
using Outcome = LegacyDatabaseCopy::Outcome;

// One distinct value for each place a login can sit, so a failed search names the place it came
// from. None holds a character that an address would have to escape, so the same bytes can be
// searched for wherever the value was put.
const QByteArray kColumnPassword = "C0lumn-pw-7781";
const QByteArray kUrlPassword = "Url-pw-4410";
const QByteArray kLivePassword = "L1ve-pw-3390";
const QByteArray kHomePassword = "H0me-pw-2257";

// The id doubles as the position and the title's number: id 2 gives "Camera 2" at position 2. The
// column password goes into each row, even one whose addresses carry no login.
Row row(qint64 id, const QString &url, const QString &liveurl, const QString &homepage)
{
    Row result;
    result.id = id;
    result.title = QStringLiteral("Camera %1").arg(id);
    result.position = id;
    result.user = QStringLiteral("admin");
    result.password = QString::fromLatin1(kColumnPassword);
    result.url = url;
    result.liveurl = liveurl;
    result.homepage = homepage;
    result.city = QStringLiteral("Wengen");
    return result;
}

// Row 1 has a login in all three addresses, row 2 in none and with two of them null. Together they
// hold four different passwords: the column one, shared by both rows, and one in each address of
// row 1.
QList<Row> rowsWithLogins()
{
    return {row(1, QStringLiteral("http://admin:%1@127.0.0.1:9/1.jpg").arg(QString::fromLatin1(kUrlPassword)),
                QStringLiteral("http://viewer:%1@127.0.0.1:9/live").arg(QString::fromLatin1(kLivePassword)),
                QStringLiteral("https://owner:%1@127.0.0.1:9/").arg(QString::fromLatin1(kHomePassword))),
            row(2, QStringLiteral("http://127.0.0.1:9/2.jpg"), QString(), QString())};
}

// A file that cannot be opened gives an empty array, just like an empty file. A check that
// something is absent therefore needs another one beside it that shows the file has content.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs init() and cleanup() around each data row as well as each plain test, so no row
// finds files that another row made.
class tst_LegacyDatabaseCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void cleanedCopyHoldsNoPassword_data();
    void cleanedCopyHoldsNoPassword();
    void copyKeepsTheRowsAndTheirValues();
    void readEndsWithinItsBounds_data();
    void readEndsWithinItsBounds();
    void aCopyThatFailsItsCheckIsNotKept();

private:
    // Owns the directory that holds the databases of a case; resetting it deletes them.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Only a path after init(): nothing exists there until the case writes a database or puts a
    // link in its place.
    QString m_source;
};

void tst_LegacyDatabaseCopy::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_source = m_dir->filePath(QStringLiteral("roriduzoro.sqlite"));
}

void tst_LegacyDatabaseCopy::cleanup()
{
    // The limit is set through a static function, so the short one of the sorted endless view
    // would otherwise outlast its case.
    LegacyDatabaseCopy::setTimeLimitForTesting(0);
    m_dir.reset();
}

void tst_LegacyDatabaseCopy::cleanedCopyHoldsNoPassword_data()
{
    QTest::addColumn<QString>("schema"); // run on the file after its rows were written

    // The null schema skips the execute step, so this row tests the file just as the rows were
    // written.
    QTest::newRow("logins in the columns and the addresses") << QString();
    // Each of these kept the password through an UPDATE of the old file itself.
    QTest::newRow("an UPDATE trigger that puts the password back")
        << QStringLiteral("CREATE TRIGGER keep AFTER UPDATE ON bookmarks BEGIN "
                          "UPDATE bookmarks SET password = old.password, url = old.url WHERE id = old.id; END");
    // The rows now live in `store`, and an UPDATE of `bookmarks` only runs SELECT 1: it succeeds
    // and changes nothing. Reading through the view still gives both rows, so the copy is expected
    // to hold them.
    QTest::newRow("bookmarks a view with an INSTEAD OF trigger")
        << QStringLiteral("ALTER TABLE bookmarks RENAME TO store; CREATE VIEW bookmarks AS SELECT * FROM store; "
                          "CREATE TRIGGER swallow INSTEAD OF UPDATE ON bookmarks BEGIN SELECT 1; END");
    // `stash` has the logins from the start and gains another set before each UPDATE, so cleaning
    // `bookmarks` alone would leave them in the file.
    QTest::newRow("a trigger copying logins into another table")
        << QStringLiteral("CREATE TABLE stash (login TEXT); INSERT INTO stash SELECT password || url FROM bookmarks; "
                          "CREATE TRIGGER copy BEFORE UPDATE ON bookmarks BEGIN "
                          "INSERT INTO stash VALUES (old.password || old.url || old.liveurl || old.homepage); END");
}

void tst_LegacyDatabaseCopy::cleanedCopyHoldsNoPassword()
{
    QFETCH(QString, schema);
    QVERIFY(LegacyBookmarksFile::write(m_source, rowsWithLogins()));
    if (!schema.isEmpty())
        QVERIFY(LegacyBookmarksFile::execute(m_source, schema));
    // Kept for two uses: to show that all four passwords really are in the source, without which
    // their absence from the copy would prove nothing, and to show at the end that the source did
    // not change.
    const QByteArray before = contentsOf(m_source);
    for (const QByteArray &password : {kColumnPassword, kUrlPassword, kLivePassword, kHomePassword})
        QVERIFY(before.contains(password));

    const QString copy = m_dir->filePath(QStringLiteral("copy.sqlite"));
    QVERIFY(LegacyDatabaseCopy::writeWithoutLogins(m_source, copy));
    const QByteArray bytes = contentsOf(copy);
    for (const QByteArray &password : {kColumnPassword, kUrlPassword, kLivePassword, kHomePassword})
        QVERIFY2(!bytes.contains(password), password.constData());
    // With its colon, "admin:" matches a login inside an address, not the bare user name. The
    // other two words would show that triggers or extra tables of the old schema came along.
    QVERIFY(!bytes.contains("admin:") && !bytes.contains("TRIGGER") && !bytes.contains("stash"));
    // Only the two read bits are masked out and compared: neither the group nor others may read
    // the copy.
    QCOMPARE(QFile::permissions(copy) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    // The bookmarks themselves come along, their addresses without the logins.
    QCOMPARE(LegacyBookmarksFile::column(copy, QStringLiteral("title")),
             (QList<QVariant>{QStringLiteral("Camera 1"), QStringLiteral("Camera 2")}));
    QCOMPARE(LegacyBookmarksFile::column(copy, QStringLiteral("url")),
             (QList<QVariant>{QStringLiteral("http://127.0.0.1:9/1.jpg"), QStringLiteral("http://127.0.0.1:9/2.jpg")}));
    // value(0) gives an invalid QVariant for an empty column, so a missing row fails the
    // comparison instead of reading past the end.
    QCOMPARE(LegacyBookmarksFile::column(copy, QStringLiteral("liveurl")).value(0),
             QVariant(QStringLiteral("http://127.0.0.1:9/live")));
    QCOMPARE(LegacyBookmarksFile::column(copy, QStringLiteral("homepage")).value(0),
             QVariant(QStringLiteral("https://127.0.0.1:9/")));
    QCOMPARE(LegacyBookmarksFile::column(copy, QStringLiteral("password")), (QList<QVariant>{QString(), QString()}));
    // The old file is only read.
    QCOMPARE(contentsOf(m_source), before);
}

// Numbers must come back as the numbers they were, and columns that the old table lacks must come
// back as NULL.
void tst_LegacyDatabaseCopy::copyKeepsTheRowsAndTheirValues()
{
    // The second row, hence the id 2 expected from the copy further down.
    Row typed = rowsWithLogins().at(1);
    typed.lastupdate = 1.5e9;
    typed.rating = 4;
    typed.webcamtravelid = qint64(1200000001); // stored as a number
    QVERIFY(LegacyBookmarksFile::write(m_source, {typed}));
    // An old file without some of the later columns.
    const QString narrow = m_dir->filePath(QStringLiteral("narrow.sqlite"));
    // The names differ in case from those selected later, ID against id; SQL matches column names
    // regardless of case.
    QVERIFY(
        LegacyBookmarksFile::execute(narrow, QStringLiteral("CREATE TABLE bookmarks (ID INTEGER, Position INTEGER, "
                                                            "title TEXT); INSERT INTO bookmarks VALUES (5, 2, 'x')")));

    LegacyDatabaseCopy::Result result = LegacyDatabaseCopy::read(m_source);
    QCOMPARE(result.outcome, Outcome::Copied);
    SQLiteStatement select = result.copy->prepare(QStringLiteral("SELECT id, lastupdate, rating, webcamtravelid, "
                                                                 "password FROM bookmarks"));
    QCOMPARE(select.step(), SQLiteStatement::Step::Row);
    QCOMPARE(select.value(0), QVariant(qint64(2)));
    QCOMPARE(select.value(1), QVariant(1.5e9));
    QCOMPARE(select.value(2), QVariant(qint64(4)));
    QCOMPARE(select.value(3), QVariant(qint64(1200000001)));
    // read() keeps the logins in its copy; taking them out is a separate step, which
    // writeWithoutLogins() includes.
    QCOMPARE(select.value(4), QVariant(QString::fromLatin1(kColumnPassword)));
    QCOMPARE(select.step(), SQLiteStatement::Step::Done);

    result = LegacyDatabaseCopy::read(narrow);
    QCOMPARE(result.outcome, Outcome::Copied);
    select = result.copy->prepare(QStringLiteral("SELECT id, position, title, url FROM bookmarks"));
    QCOMPARE(select.step(), SQLiteStatement::Step::Row);
    QCOMPARE(select.value(0), QVariant(qint64(5)));
    QCOMPARE(select.value(2), QVariant(QStringLiteral("x")));
    // The narrow table has no url, yet the copy can be asked for it: the column is there and holds
    // NULL.
    QVERIFY(select.isNull(3));

    // Without `bookmarks`, or without its `id`, nothing is copied.
    const QString other = m_dir->filePath(QStringLiteral("other.sqlite"));
    QVERIFY(
        LegacyBookmarksFile::execute(other, QStringLiteral("CREATE TABLE bookmarks (position INTEGER, title TEXT)")));
    // A file whose table has no id is Unreadable, while a path with no file is Missing, so a
    // caller can tell the two apart.
    QCOMPARE(LegacyDatabaseCopy::read(other).outcome, Outcome::Unreadable);
    QCOMPARE(LegacyDatabaseCopy::read(m_dir->filePath(QStringLiteral("none.sqlite"))).outcome, Outcome::Missing);
}

void tst_LegacyDatabaseCopy::readEndsWithinItsBounds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("outcome");
    QTest::newRow("a view of endless rows") << "endless" << int(Outcome::TooManyRows);
    // A sort must take in all its input before it gives the first row. No row ever arrives to be
    // counted, so only the time limit can end this one, while the unsorted view runs into the row
    // bound.
    QTest::newRow("a view that sorts endless rows") << "endless sorted" << int(Outcome::TooSlow);
    QTest::newRow("a row past the bound") << "rows" << int(Outcome::TooManyRows);
    QTest::newRow("a value of 200 MB") << "huge value" << int(Outcome::ValueTooLong);
    QTest::newRow("a link to a database elsewhere") << "link" << int(Outcome::Link);
}

void tst_LegacyDatabaseCopy::readEndsWithinItsBounds()
{
    QFETCH(QString, kind);
    QFETCH(int, outcome);
    if (kind == QLatin1String("endless")) {
        QVERIFY(LegacyBookmarksFile::writeEndlessView(m_source, false));
    } else if (kind == QLatin1String("endless sorted")) {
        // The time bound is what ends it; a short one keeps the test short.
        LegacyDatabaseCopy::setTimeLimitForTesting(1000);
        QVERIFY(LegacyBookmarksFile::writeEndlessView(m_source, true));
    } else if (kind == QLatin1String("rows")) {
        // One more than the bound is the smallest number of rows that must be refused.
        QVERIFY(LegacyBookmarksFile::writeNumberedRows(m_source, LegacyDatabaseCopy::kMaxRows + 1));
    } else if (kind == QLatin1String("huge value")) {
        QVERIFY(LegacyBookmarksFile::write(m_source, rowsWithLogins()));
        // zeroblob() lets SQLite make the 200,000,000 bytes itself, so the statement stays short.
        // The other two rows are ordinary, which leaves this one value as the ground for refusal.
        QVERIFY(LegacyBookmarksFile::execute(m_source, QStringLiteral("INSERT INTO bookmarks (id, position, url) "
                                                                      "VALUES (3, 3, zeroblob(200000000))")));
    } else {
        // The link leads to a well-formed database, so the refusal comes from the link and not
        // from what it leads to.
        const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere.sqlite"));
        QVERIFY(LegacyBookmarksFile::write(elsewhere, rowsWithLogins()));
        QVERIFY(QFile::link(elsewhere, m_source));
    }
    QElapsedTimer timer;
    timer.start();
    const LegacyDatabaseCopy::Result result = LegacyDatabaseCopy::read(m_source);
    // The time is logged and not compared, so a slow machine does not fail the test by it.
    qInfo("%s: %lld ms", qPrintable(kind), qint64(timer.elapsed()));
    QCOMPARE(int(result.outcome), outcome);
    // A refused file gives no copy, so the outcome has to be looked at before the pointer is used.
    QVERIFY(!result.copy);
    QVERIFY(LegacyDatabaseCopy::isRefused(result.outcome));
    QVERIFY(!LegacyDatabaseCopy::reason(result.outcome).isEmpty());
    // Nothing of a refused file is written anywhere either.
    const QString copy = m_dir->filePath(QStringLiteral("copy.sqlite"));
    QVERIFY(!LegacyDatabaseCopy::writeWithoutLogins(m_source, copy));
    QVERIFY(!QFileInfo::exists(copy));
}

// Takes the steps one by one, so that write() can be called with removeLogins() left out and has
// to refuse.
void tst_LegacyDatabaseCopy::aCopyThatFailsItsCheckIsNotKept()
{
    QVERIFY(LegacyBookmarksFile::write(m_source, rowsWithLogins()));
    LegacyDatabaseCopy::Result result = LegacyDatabaseCopy::read(m_source);
    QVERIFY(result.copy);
    // Collected before removeLogins(), which takes them out of the copy. Two rows share the column
    // password and row 1 has three more in its addresses, so 1 + 3 gives 4: a repeated password
    // counts once.
    const QStringList secrets = LegacyDatabaseCopy::passwords(*result.copy);
    QCOMPARE(secrets.size(), 4);
    const QString target = m_dir->filePath(QStringLiteral("backup.sqlite"));
    // A database without rows already stands at the target, so the test can see that a refused
    // write leaves its bytes alone.
    QVERIFY(LegacyBookmarksFile::write(target, {}));
    const QByteArray former = contentsOf(target);
    // The logins still in the copy: the read-back finds them, and the file there stays as it was.
    QVERIFY(!LegacyDatabaseCopy::write(*result.copy, target, true, secrets));
    QCOMPARE(contentsOf(target), former);
    QVERIFY(!QFileInfo::exists(target + QStringLiteral(".new")));
    // A password that another column holds by right is no reason to refuse.
    QVERIFY(result.copy->execute(QStringLiteral("UPDATE bookmarks SET city = 'Url-pw-4410 town'")));
    // The copy is now clean but for the city, which holds the text of one password. write() gets
    // the same list of secrets and must still succeed, so the text alone, wherever it stands,
    // cannot be its ground for refusal. The byte search below looks for the column password only,
    // as the other is in the file by right.
    QVERIFY(LegacyDatabaseCopy::removeLogins(*result.copy));
    QVERIFY(LegacyDatabaseCopy::write(*result.copy, target, true, secrets));
    QVERIFY(!contentsOf(target).contains(kColumnPassword));
    // A link in the target's place is replaced, never written through.
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
    QVERIFY(LegacyBookmarksFile::write(elsewhere, {}));
    // Had the write followed the link, these bytes would change; had it failed to replace it, the
    // target would still be a link. Both are checked.
    const QByteArray outside = contentsOf(elsewhere);
    QVERIFY(QFile::remove(target));
    QVERIFY(QFile::link(elsewhere, target));
    QVERIFY(LegacyDatabaseCopy::write(*result.copy, target, true, secrets));
    QVERIFY(!QFileInfo(target).isSymLink());
    QCOMPARE(contentsOf(elsewhere), outside);
}

QTEST_GUILESS_MAIN(tst_LegacyDatabaseCopy)
#include "tst_LegacyDatabaseCopy.moc"
