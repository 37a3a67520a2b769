#include <algorithm>
#include <memory>

#include <link.h>
#include <unistd.h>

#include <QFile>
#include <QTest>

#include "Foundation/LibraryPages.h"
#include "Foundation/SQLiteDatabase.h"

namespace {

// Resident kilobytes of the mappings of files whose name begins with `name`, by whether the
// mapping may be written; and those of them that are the file's own pages (none the process wrote).
struct Resident {
    qint64 readOnlyKb = 0;
    qint64 writableKb = 0;
    qint64 fileKb = 0;
};

Resident residentOf(const QString &name)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    Resident resident;
    if (!smaps.open(QIODevice::ReadOnly))
        return resident;
    qint64 *current = nullptr;
    bool ours = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0 && line.at(space - 1) != ':') {
            const qsizetype slash = line.indexOf('/');
            const QString file = slash < 0 ? QString() : QString::fromLocal8Bit(line.mid(slash)).section(QLatin1Char('/'), -1);
            const QByteArray permissions = line.mid(space + 1, 4);
            ours = file.startsWith(name);
            current = !ours ? nullptr : permissions.at(1) == 'w' ? &resident.writableKb : &resident.readOnlyKb;
        } else if (ours && line.startsWith("Rss:")) {
            const qint64 kb = line.mid(4).trimmed().split(' ').first().toLongLong();
            *current += kb;
            resident.fileKb += kb;
        } else if (ours && line.startsWith("Anonymous:")) {
            resident.fileKb -= line.mid(10).trimmed().split(' ').first().toLongLong();
        }
    }
    return resident;
}

// Reads the program headers of every library loaded, as an unwinder or the next hand-back does.
qint64 walkProgramHeaders()
{
    qint64 loaded = 0;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_LOAD)
                    *static_cast<qint64 *>(data) += qint64(info->dlpi_phdr[i].p_memsz);
            }
            return 0;
        },
        &loaded);
    return loaded;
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

    QSet<QString> m_everyday;

private Q_SLOTS:
    void initTestCase() { m_everyday = LibraryPages::loadedLibraries(); }

    // A library loaded after the mark has its code's pages dropped and goes on working, reading
    // them again; the pages the loader wrote stay, as do those of the libraries marked.
    void dropsThePagesOfLibrariesLoadedSinceAndTheyStillRun()
    {
        const QSet<QString> &everyday = m_everyday;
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

    // Once dropped, a library stays out though the libraries are walked again: the page of its
    // program headers is kept, since reading it would map the file's pages around it back in.
    void aWalkOfTheLibrariesBringsNoDroppedPagesBack()
    {
        QVERIFY(sqliteWorks());
        QVERIFY(LibraryPages::releaseAllBut(m_everyday) > 0);
        QVERIFY(walkProgramHeaders() > 0);
        QVERIFY(LibraryPages::releaseAllBut(m_everyday) > 0);
        QVERIFY(walkProgramHeaders() > 0);
        // The header page, and the partial pages where segments begin and end.
        const qint64 pageKb = ::sysconf(_SC_PAGESIZE) / 1024;
        const Resident sqlite = residentOf(QStringLiteral("libsqlite3"));
        QVERIFY2(sqlite.fileKb <= 8 * pageKb, qPrintable(QStringLiteral("%1 kB of the file stay").arg(sqlite.fileKb)));
    }

    // With every library kept, nothing is dropped.
    void keepsWhatItIsToldToKeep()
    {
        QCOMPARE(LibraryPages::releaseAllBut(LibraryPages::loadedLibraries()), 0);
    }
};

QTEST_GUILESS_MAIN(tst_LibraryPages)
#include "tst_LibraryPages.moc"
