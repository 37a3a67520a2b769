#include <memory>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "Foundation/SQLiteDatabase.h"
#include "support/LegacyBookmarksFile.h"
#include "support/MappedLibraries.h"

class tst_SQLiteDatabase : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Before anything else of the test: the process starts without SQLite.
    void initTestCase();
    void init();
    void opensOnlyAnExistingFile_data();
    void opensOnlyAnExistingFile();
    void readsColumnsByPositionWithNullApart();
    void bindsPositionalParametersOnly();
    void changesAndCompactsTheFile();
    void aStatementOutlivesItsDatabase();

private:
    QString path(const char *name) const { return m_dir->filePath(QString::fromLatin1(name)); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_SQLiteDatabase::initTestCase()
{
    QVERIFY(!MappedLibraries::contains(QStringLiteral("libsqlite3")));
    const std::unique_ptr<SQLiteDatabase> database = SQLiteDatabase::openInMemory();
    QVERIFY(database);
    QVERIFY(database->execute(QStringLiteral("CREATE TABLE t (s TEXT)")));
    SQLiteStatement insert = database->prepare(QStringLiteral("INSERT INTO t VALUES (?)"));
    QVERIFY(insert.bind(1, QStringLiteral("Zürich")));
    QCOMPARE(insert.step(), SQLiteStatement::Step::Done);
    SQLiteStatement select = database->prepare(QStringLiteral("SELECT s FROM t"));
    QCOMPARE(select.step(), SQLiteStatement::Step::Row);
    QCOMPARE(select.text(0), std::optional<QString>(QStringLiteral("Zürich")));
    QVERIFY(MappedLibraries::contains(QStringLiteral("libsqlite3")));
}

void tst_SQLiteDatabase::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(LegacyBookmarksFile::execute(path("t.sqlite"),
                                         QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, r REAL, s TEXT);"
                                                        "INSERT INTO t VALUES (1, 0, 0.0, '');"
                                                        "INSERT INTO t VALUES (2, NULL, NULL, NULL);"
                                                        "INSERT INTO t VALUES (3, -9000000000, 1.5e9, 'Zürich ☃');")));
}

void tst_SQLiteDatabase::opensOnlyAnExistingFile_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("prepares");
    QTest::newRow("missing file") << QByteArray() << false << false;
    QTest::newRow("empty file") << QByteArray("") << true << false;
    QTest::newRow("random bytes") << QByteArray(4096, '\x5a') << true << false;
}

void tst_SQLiteDatabase::opensOnlyAnExistingFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, opens);
    QFETCH(bool, prepares);
    const QString file = path("other.sqlite");
    if (!content.isNull()) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    QString error;
    std::unique_ptr<SQLiteDatabase> database = SQLiteDatabase::open(file, &error);
    QCOMPARE(database != nullptr, opens);
    QCOMPARE(QFile::exists(file), !content.isNull());
    if (!database) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(database->prepare(QStringLiteral("SELECT id FROM t")).isValid(), prepares);
    QVERIFY(!database->lastError().isEmpty());
    QCOMPARE(QFile(file).size(), qint64(content.size()));
}

void tst_SQLiteDatabase::readsColumnsByPositionWithNullApart()
{
    std::unique_ptr<SQLiteDatabase> database = SQLiteDatabase::open(path("t.sqlite"));
    QVERIFY(database);
    SQLiteStatement select = database->prepare(QStringLiteral("SELECT n, r, s FROM t ORDER BY id"));
    QVERIFY(select.isValid());
    QCOMPARE(select.columnCount(), 3);

    QCOMPARE(select.step(), SQLiteStatement::Step::Row);
    QCOMPARE(select.integer(0), std::optional<qint64>(0));
    QCOMPARE(select.real(1), std::optional<double>(0.0));
    QCOMPARE(select.text(2), std::optional<QString>(QString()));
    QVERIFY(!select.isNull(2));

    QCOMPARE(select.step(), SQLiteStatement::Step::Row);
    for (int column = 0; column < 3; ++column)
        QVERIFY(select.isNull(column));
    QCOMPARE(select.integer(0), std::nullopt);
    QCOMPARE(select.real(1), std::nullopt);
    QCOMPARE(select.text(2), std::nullopt);

    QCOMPARE(select.step(), SQLiteStatement::Step::Row);
    QCOMPARE(select.integer(0), std::optional<qint64>(-9000000000LL));
    QCOMPARE(select.real(1), std::optional<double>(1.5e9));
    QCOMPARE(select.text(2), std::optional<QString>(QStringLiteral("Zürich ☃")));
    // A number read as text, as a column declared otherwise may hold it.
    QCOMPARE(select.text(0), std::optional<QString>(QStringLiteral("-9000000000")));
    // Outside the row: nothing.
    QCOMPARE(select.integer(3), std::nullopt);
    QCOMPARE(select.integer(-1), std::nullopt);

    QCOMPARE(select.step(), SQLiteStatement::Step::Done);
    QCOMPARE(select.integer(0), std::nullopt);
}

void tst_SQLiteDatabase::bindsPositionalParametersOnly()
{
    std::unique_ptr<SQLiteDatabase> database = SQLiteDatabase::open(path("t.sqlite"));
    QVERIFY(database);
    SQLiteStatement select = database->prepare(QStringLiteral("SELECT id FROM t WHERE s = ?"));
    QVERIFY(select.isValid());
    // A value is a value, never SQL.
    QVERIFY(select.bind(1, QStringLiteral("' OR '1'='1")));
    QCOMPARE(select.step(), SQLiteStatement::Step::Done);
    select.reset();
    QVERIFY(select.bind(1, QStringLiteral("Zürich ☃")));
    QCOMPARE(select.step(), SQLiteStatement::Step::Row);
    QCOMPARE(select.integer(0), std::optional<qint64>(3));
    QVERIFY(!select.bind(2, qint64(1)));

    SQLiteStatement byId = database->prepare(QStringLiteral("SELECT s FROM t WHERE id = ?"));
    QVERIFY(byId.bind(1, qint64(2)));
    QCOMPARE(byId.step(), SQLiteStatement::Step::Row);
    QVERIFY(byId.isNull(0));

    SQLiteStatement none;
    QVERIFY(!none.isValid());
    QVERIFY(!none.bind(1, 1.0));
    QCOMPARE(none.step(), SQLiteStatement::Step::Error);
}

void tst_SQLiteDatabase::changesAndCompactsTheFile()
{
    std::unique_ptr<SQLiteDatabase> database = SQLiteDatabase::open(path("t.sqlite"));
    QVERIFY(database);
    SQLiteStatement update = database->prepare(QStringLiteral("UPDATE t SET s = ?, n = ?"));
    QVERIFY(update.bind(1, QString()));
    QVERIFY(update.bindNull(2));
    QCOMPARE(update.step(), SQLiteStatement::Step::Done);
    QVERIFY(database->execute(QStringLiteral("VACUUM")));
    QVERIFY(!database->execute(QStringLiteral("UPDATE nothing SET x = 1")));
    database.reset();
    QCOMPARE(LegacyBookmarksFile::execute(path("t.sqlite"), QStringLiteral("SELECT 1")), true);
    QFile file(path("t.sqlite"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(QStringLiteral("Zürich").toUtf8()));
}

void tst_SQLiteDatabase::aStatementOutlivesItsDatabase()
{
    std::unique_ptr<SQLiteDatabase> database = SQLiteDatabase::open(path("t.sqlite"));
    SQLiteStatement select = database->prepare(QStringLiteral("SELECT id FROM t ORDER BY id"));
    database.reset();
    QCOMPARE(select.step(), SQLiteStatement::Step::Row);
    QCOMPARE(select.integer(0), std::optional<qint64>(1));
    SQLiteStatement moved = std::move(select);
    QVERIFY(!select.isValid());
    QCOMPARE(moved.step(), SQLiteStatement::Step::Row);
    QCOMPARE(moved.integer(0), std::optional<qint64>(2));
}

QTEST_GUILESS_MAIN(tst_SQLiteDatabase)
#include "tst_SQLiteDatabase.moc"
