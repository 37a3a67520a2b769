#include <algorithm>
#include <memory>

#include <QFile>
#include <QTest>

#include "Foundation/LibraryPages.h"
#include "Foundation/SQLiteDatabase.h"

namespace {

// Resident kilobytes of the mappings of files whose name begins with `name`, by whether the
// mapping may be written.
struct Resident {
    qint64 readOnlyKb = 0;
    qint64 writableKb = 0;
};

Resident residentOf(const QString &name)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    Resident resident;
    if (!smaps.open(QIODevice::ReadOnly))
        return resident;
    qint64 *current = nullptr;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0 && line.at(space - 1) != ':') {
            const qsizetype slash = line.indexOf('/');
            const QString file = slash < 0 ? QString() : QString::fromLocal8Bit(line.mid(slash)).section(QLatin1Char('/'), -1);
            const QByteArray permissions = line.mid(space + 1, 4);
            current = !file.startsWith(name) ? nullptr : permissions.at(1) == 'w' ? &resident.writableKb : &resident.readOnlyKb;
        } else if (current && line.startsWith("Rss:")) {
            *current += line.mid(4).trimmed().split(' ').first().toLongLong();
        }
    }
    return resident;
}

// A database in memory with a few rows, read back: SQLite's code runs.
bool sqliteWorks()
{
    const std::unique_ptr<SQLiteDatabase> database = SQLiteDatabase::openInMemory();
    if (!database || !database->execute(QStringLiteral("CREATE TABLE t (s TEXT)"))
        || !database->execute(QStringLiteral("INSERT INTO t VALUES ('Zürich'), ('Bern')")))
        return false;
    SQLiteStatement select = database->prepare(QStringLiteral("SELECT s FROM t ORDER BY s"));
    return select.step() == SQLiteStatement::Step::Row && select.text(0) == std::optional<QString>(QStringLiteral("Bern"));
}

} // namespace

class tst_LibraryPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A library loaded after the mark has its code's pages dropped and goes on working, reading
    // them again; the pages the loader wrote stay, as do those of the libraries marked.
    void dropsThePagesOfLibrariesLoadedSinceAndTheyStillRun()
    {
        const QSet<QString> everyday = LibraryPages::loadedLibraries();
        QVERIFY(std::none_of(everyday.begin(), everyday.end(), [](const QString &path) { return path.contains(QLatin1String("libsqlite3")); }));
        QVERIFY(sqliteWorks());
        const QSet<QString> now = LibraryPages::loadedLibraries();
        QVERIFY(std::any_of(now.begin(), now.end(), [](const QString &path) { return path.contains(QLatin1String("libsqlite3")); }));

        const Resident sqliteBefore = residentOf(QStringLiteral("libsqlite3"));
        const Resident qtBefore = residentOf(QStringLiteral("libQt6Core"));
        QVERIFY(sqliteBefore.readOnlyKb > 0);
        QVERIFY(LibraryPages::releaseAllBut(everyday) > 0);
        const Resident sqliteAfter = residentOf(QStringLiteral("libsqlite3"));
        const Resident qtAfter = residentOf(QStringLiteral("libQt6Core"));
        // The code's pages go; what the loader made read-only after writing it stays.
        QVERIFY2(sqliteAfter.readOnlyKb * 4 < sqliteBefore.readOnlyKb,
                 qPrintable(QStringLiteral("%1 kB of %2 kB").arg(sqliteAfter.readOnlyKb).arg(sqliteBefore.readOnlyKb)));
        QCOMPARE(sqliteAfter.writableKb, sqliteBefore.writableKb);
        QVERIFY(qtAfter.readOnlyKb >= qtBefore.readOnlyKb);

        QVERIFY(sqliteWorks());
        QVERIFY(residentOf(QStringLiteral("libsqlite3")).readOnlyKb > sqliteAfter.readOnlyKb);
    }

    // With every library kept, nothing is dropped.
    void keepsWhatItIsToldToKeep()
    {
        QCOMPARE(LibraryPages::releaseAllBut(LibraryPages::loadedLibraries()), 0);
    }
};

QTEST_GUILESS_MAIN(tst_LibraryPages)
#include "tst_LibraryPages.moc"
