/*
 * Opens SQLite databases, sets their limits and runs SQL on them through the function table of
 * SQLiteLibrary. The three ways to open go through openHandle, which loads the library first, so
 * the other members can use the table without checking. The object owns its connection, while
 * prepare() hands out statements that own themselves. Results and errors are read back from the
 * connection, so lastError() and lastStop() describe its latest call and should be asked before
 * another one is made.
 */
#include "SQLiteDatabase.h"

#include <utility>

#include <QFile>

#include "SQLiteLibrary.h"

namespace {

// Whoever else holds the file gets this long to let it go.
constexpr int kBusyTimeoutMs = 10 * 60 * 1000;
// A file from outside is not waited for long.
constexpr int kReadOnlyBusyTimeoutMs = 2000;
// Virtual machine steps between two interrupt checks: well under a millisecond.
constexpr int kProgressSteps = 4000;

// Returns the connection together with the function that closes it, so an early return in a caller
// does not leak it. When the library cannot load, both are null, which is fine because unique_ptr
// never calls its deleter on a null pointer.
std::unique_ptr<sqlite3, int (*)(sqlite3 *)> openHandle(const QByteArray &path, int flags, QString *error)
{
    if (!SQLiteLibrary::load(error))
        return {nullptr, nullptr};
    sqlite3 *handle = nullptr;
    const int result = SQLiteLibrary::functions().sqlite3_open_v2(path.constData(), &handle, flags, nullptr);
    // A failed open usually still yields a handle, which holds the message and has to be closed.
    // The message is therefore copied first; without a handle only the result code can be put into
    // words.
    if (result != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(handle ? SQLiteLibrary::functions().sqlite3_errmsg(handle) : SQLiteLibrary::functions().sqlite3_errstr(result));
        SQLiteLibrary::functions().sqlite3_close_v2(handle);
        handle = nullptr;
    }
    return {handle, SQLiteLibrary::functions().sqlite3_close_v2};
}

} // namespace

std::unique_ptr<SQLiteDatabase> SQLiteDatabase::openReadOnly(const QString &path, QString *error)
{
    auto handle = openHandle(QFile::encodeName(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX,
                             error);
    if (!handle)
        return nullptr;
    SQLiteLibrary::functions().sqlite3_busy_timeout(handle.get(), kReadOnlyBusyTimeoutMs);
    // Its views and triggers run no function that has effects outside the statement.
    SQLiteLibrary::functions().sqlite3_db_config(handle.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // release() hands the connection over to the new object, whose destructor closes it from then
    // on.
    return std::unique_ptr<SQLiteDatabase>(new SQLiteDatabase(handle.release()));
}

std::unique_ptr<SQLiteDatabase> SQLiteDatabase::openInMemory()
{
    auto handle = openHandle(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    return handle ? std::unique_ptr<SQLiteDatabase>(new SQLiteDatabase(handle.release())) : nullptr;
}

void SQLiteDatabase::limitProcessHeap(qint64 bytes)
{
    // The limit belongs to the library and not to a connection, so this loads SQLite if need be
    // and does nothing when that fails.
    if (const SQLiteLibrary *sqlite = SQLiteLibrary::load())
        sqlite->sqlite3_hard_heap_limit64(bytes);
}

void SQLiteDatabase::limitValueBytes(int bytes)
{
    SQLiteLibrary::functions().sqlite3_limit(m_handle, SQLITE_LIMIT_LENGTH, bytes);
}

bool SQLiteDatabase::keepTemporaryStorageInMemory()
{
    return execute(QStringLiteral("PRAGMA temp_store = MEMORY"));
}

void SQLiteDatabase::setInterruptCheck(std::function<bool()> check)
{
    // The check is stored before the handler is registered, because progress() calls it through
    // this object. An empty function registers zero steps and no handler, which switches the
    // checks off. SQLite keeps the pointer to this object, which therefore must stay at its
    // address.
    m_interruptCheck = std::move(check);
    SQLiteLibrary::functions().sqlite3_progress_handler(m_handle, m_interruptCheck ? kProgressSteps : 0, m_interruptCheck ? &progress : nullptr,
                             this);
}

int SQLiteDatabase::progress(void *self)
{
    // A nonzero answer makes SQLite abandon the running statement with SQLITE_INTERRUPT, which
    // lastStop() reports as Interrupted.
    return static_cast<SQLiteDatabase *>(self)->m_interruptCheck() ? 1 : 0;
}

bool SQLiteDatabase::writeCopyTo(const QString &path)
{
    // VACUUM INTO yields no rows, so one step does the whole copy. If the SQL did not compile,
    // bind() answers false and nothing is stepped.
    SQLiteStatement statement = prepare(QStringLiteral("VACUUM INTO ?"));
    return statement.bind(1, path) && statement.step() == SQLiteStatement::Step::Done;
}

SQLiteDatabase::Stop SQLiteDatabase::lastStop() const
{
    // The low byte is the primary result code; extended codes add detail above it. For instance
    // 517 (SQLITE_BUSY_SNAPSHOT) becomes 5 (SQLITE_BUSY), which ends up as Other.
    switch (SQLiteLibrary::functions().sqlite3_errcode(m_handle) & 0xff) {
    case SQLITE_TOOBIG:
        return Stop::ValueTooLong;
    case SQLITE_INTERRUPT:
        return Stop::Interrupted;
    case SQLITE_NOMEM:
    case SQLITE_FULL:
        return Stop::OutOfMemory;
    default:
        return Stop::Other;
    }
}

std::unique_ptr<SQLiteDatabase> SQLiteDatabase::open(const QString &path, QString *error)
{
    auto handle = openHandle(QFile::encodeName(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, error);
    if (!handle)
        return nullptr;
    SQLiteLibrary::functions().sqlite3_busy_timeout(handle.get(), kBusyTimeoutMs);
    return std::unique_ptr<SQLiteDatabase>(new SQLiteDatabase(handle.release()));
}

SQLiteDatabase::SQLiteDatabase(sqlite3 *handle) : m_handle(handle) {}

SQLiteDatabase::~SQLiteDatabase()
{
    // A statement that outlives this object must not call back into it.
    SQLiteLibrary::functions().sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
    SQLiteLibrary::functions().sqlite3_close_v2(m_handle);
}

SQLiteStatement SQLiteDatabase::prepare(const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    // The length is counted in UTF-8 bytes, not in characters. Only the first statement of the
    // text is compiled, as the pointer to the remainder is not asked for. Empty SQL or a mere
    // comment succeeds with a null statement, so the result is invalid there too.
    if (SQLiteLibrary::functions().sqlite3_prepare_v2(m_handle, utf8.constData(), int(utf8.size()), &statement, nullptr) != SQLITE_OK) {
        SQLiteLibrary::functions().sqlite3_finalize(statement);
        return SQLiteStatement();
    }
    return SQLiteStatement(statement);
}

bool SQLiteDatabase::execute(const QString &sql)
{
    SQLiteStatement statement = prepare(sql);
    if (!statement.isValid())
        return false;
    // Rows are discarded, but stepping past them matters: a statement has finished its work only
    // at Done.
    SQLiteStatement::Step step = statement.step();
    while (step == SQLiteStatement::Step::Row)
        step = statement.step();
    return step == SQLiteStatement::Step::Done;
}

QString SQLiteDatabase::lastError() const
{
    return QString::fromUtf8(SQLiteLibrary::functions().sqlite3_errmsg(m_handle));
}
