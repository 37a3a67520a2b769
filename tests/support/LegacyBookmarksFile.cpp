/*
 * Creates and reads bookmark databases by calling SQLite's C functions through the table that
 * SQLiteLibrary provides. Each public method opens its own connection, held by a Handle that
 * closes it on every way out, so nothing is kept between calls but the file. write() makes the
 * table and its rows, writeNumberedRows() and writeEndlessView() let SQL text do the work through
 * execute(), and column() reads values back. SQLiteLibrary::load() has to succeed before
 * functions() is used.
 */
#include "LegacyBookmarksFile.h"

#include <QFile>

#include "Foundation/SQLiteLibrary.h"

namespace {

// The declared types matter: SQLite stores a number bound to a TEXT column, such as
// webcamtravelid, as text.
const char *const kCreateTable =
    "CREATE TABLE bookmarks (id INTEGER PRIMARY KEY, title TEXT, position INTEGER, type INTEGER, "
    "active INTEGER, webcamtravelid TEXT, lastupdate REAL, user TEXT, password TEXT, geoRSSPoint TEXT, "
    "url TEXT, liveurl TEXT, homepage TEXT, updateinterval INTEGER, streetcam INTEGER, rating INTEGER, "
    "views INTEGER, city TEXT, ratingcount TEXT)";
// The placeholders are filled by position, so the column order here has to match the array of
// values in write().
const char *const kInsert =
    "INSERT INTO bookmarks (id, title, position, type, active, webcamtravelid, lastupdate, user, password, "
    "geoRSSPoint, url, liveurl, homepage, updateinterval, streetcam, rating, views, city, ratingcount) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Binds by the variant's own type: whole numbers and truth values as 64-bit integers, so true
// becomes 1, doubles as REAL, and other types as their text.
bool bindValue(sqlite3_stmt *statement, int index, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return SQLiteLibrary::functions().sqlite3_bind_null(statement, index) == SQLITE_OK;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Bool:
        return SQLiteLibrary::functions().sqlite3_bind_int64(statement, index, value.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
        return SQLiteLibrary::functions().sqlite3_bind_double(statement, index, value.toDouble()) == SQLITE_OK;
    default: {
        const QByteArray text = value.toString().toUtf8();
        // The explicit length keeps text after a zero byte, and SQLITE_TRANSIENT makes SQLite copy
        // the bytes, which are gone when this block ends.
        return SQLiteLibrary::functions().sqlite3_bind_text64(statement, index, text.constData(), sqlite3_uint64(text.size()),
                                                           SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
    }
    }
}

// Opening can leave a handle to close even when it fails. The null check also keeps the destructor
// from calling into the library when load() failed.
struct Handle {
    sqlite3 *db = nullptr;
    ~Handle()
    {
        if (db)
            SQLiteLibrary::functions().sqlite3_close_v2(db);
    }
};

} // namespace

bool LegacyBookmarksFile::execute(const QString &path, const QString &sql)
{
    Handle handle;
    if (!SQLiteLibrary::load())
        return false;
    if (SQLiteLibrary::functions().sqlite3_open_v2(QFile::encodeName(path).constData(), &handle.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        return false;
    // Runs the statements in turn and stops at the first error; what earlier ones did stays unless
    // the text opened a transaction itself.
    return SQLiteLibrary::functions().sqlite3_exec(handle.db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool LegacyBookmarksFile::write(const QString &path, const QList<Row> &rows)
{
    Handle handle;
    if (!SQLiteLibrary::load())
        return false;
    if (SQLiteLibrary::functions().sqlite3_open_v2(QFile::encodeName(path).constData(), &handle.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        return false;
    // Creating fails if `bookmarks` exists already, so the path should be new. The table is made
    // before BEGIN and therefore stays, empty, when an insert fails.
    if (SQLiteLibrary::functions().sqlite3_exec(handle.db, kCreateTable, nullptr, nullptr, nullptr) != SQLITE_OK
        || SQLiteLibrary::functions().sqlite3_exec(handle.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    sqlite3_stmt *insert = nullptr;
    if (SQLiteLibrary::functions().sqlite3_prepare_v2(handle.db, kInsert, -1, &insert, nullptr) != SQLITE_OK)
        return false;
    bool ok = true;
    for (const Row &row : rows) {
        const QVariant values[] = {row.id, row.title, row.position, row.type, row.active, row.webcamtravelid,
                                   row.lastupdate, row.user, row.password, row.geoRSSPoint, row.url, row.liveurl,
                                   row.homepage, row.updateinterval, row.streetcam, row.rating, row.views, row.city,
                                   row.ratingcount};
        int index = 1;
        // The bind stands before "&& ok", so it runs even after an earlier failure and ok only
        // remembers it. SQLite counts parameters from 1.
        for (const QVariant &value : values)
            ok = bindValue(insert, index++, value) && ok;
        ok = SQLiteLibrary::functions().sqlite3_step(insert) == SQLITE_DONE && ok;
        // A statement must be reset before it can take the next row's values; old bindings would
        // survive, but each row binds every column again.
        SQLiteLibrary::functions().sqlite3_reset(insert);
    }
    SQLiteLibrary::functions().sqlite3_finalize(insert);
    // After a failed row there is no COMMIT, and closing the connection rolls the inserts back.
    return ok && SQLiteLibrary::functions().sqlite3_exec(handle.db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool LegacyBookmarksFile::writeNumberedRows(const QString &path, int count)
{
    // The empty list gives just the table. For a count of 3, the recursion yields x = 1, 2, 3, and
    // row 2 gets the title "Camera 2" and the id 1300000002; columns not named stay NULL. The
    // count must not be negative, which SQLite takes as no limit.
    return write(path, {})
           && execute(path, QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT %1) "
                                           "INSERT INTO bookmarks (id, title, position, webcamtravelid, url) SELECT x, "
                                           "'Camera ' || x, x, 1300000000 + x, 'http://127.0.0.1:9/' || x || '.jpg' "
                                           "FROM c")
                                .arg(count));
}

bool LegacyBookmarksFile::writeEndlessView(const QString &path, bool sorted)
{
    // Creating a view only stores its query, so this returns at once; the recursion has no LIMIT
    // and runs when someone reads. Sorting has to collect all rows before the first can come out.
    return execute(path, QStringLiteral("CREATE VIEW bookmarks AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                        "FROM c) SELECT x AS id, 'Endless ' || x AS title, x AS position FROM c %1")
                             .arg(sorted ? QStringLiteral("ORDER BY x DESC") : QString()));
}

// An empty list can mean a failure as well as an empty table. The name is set between double
// quotes and must not contain one.
QList<QVariant> LegacyBookmarksFile::column(const QString &path, const QString &name)
{
    QList<QVariant> values;
    Handle handle;
    if (!SQLiteLibrary::load())
        return values;
    if (SQLiteLibrary::functions().sqlite3_open_v2(QFile::encodeName(path).constData(), &handle.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return values;
    sqlite3_stmt *select = nullptr;
    const QByteArray sql = QStringLiteral("SELECT \"%1\" FROM bookmarks ORDER BY id").arg(name).toUtf8();
    if (SQLiteLibrary::functions().sqlite3_prepare_v2(handle.db, sql.constData(), -1, &select, nullptr) != SQLITE_OK)
        return values;
    while (SQLiteLibrary::functions().sqlite3_step(select) == SQLITE_ROW) {
        // The type is asked before the text is fetched, since fetching may convert the value.
        // Numbers come back as text too, 5 as "5".
        if (SQLiteLibrary::functions().sqlite3_column_type(select, 0) == SQLITE_NULL)
            values.append(QVariant());
        else
            values.append(QString::fromUtf8(reinterpret_cast<const char *>(SQLiteLibrary::functions().sqlite3_column_text(select, 0))));
    }
    SQLiteLibrary::functions().sqlite3_finalize(select);
    return values;
}
