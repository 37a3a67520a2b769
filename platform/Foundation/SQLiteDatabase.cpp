#include "SQLiteDatabase.h"

#include <QFile>

#include <sqlite3.h>

namespace {

// Whoever else holds the file gets this long to let it go.
constexpr int kBusyTimeoutMs = 10 * 60 * 1000;

} // namespace

std::unique_ptr<SQLiteDatabase> SQLiteDatabase::open(const QString &path, QString *error)
{
    sqlite3 *handle = nullptr;
    const int result = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (result != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result));
        sqlite3_close_v2(handle);
        return nullptr;
    }
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    return std::unique_ptr<SQLiteDatabase>(new SQLiteDatabase(handle));
}

SQLiteDatabase::SQLiteDatabase(sqlite3 *handle) : m_handle(handle) {}

SQLiteDatabase::~SQLiteDatabase()
{
    sqlite3_close_v2(m_handle);
}

SQLiteStatement SQLiteDatabase::prepare(const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_handle, utf8.constData(), int(utf8.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return SQLiteStatement();
    }
    return SQLiteStatement(statement);
}

bool SQLiteDatabase::execute(const QString &sql)
{
    SQLiteStatement statement = prepare(sql);
    if (!statement.isValid())
        return false;
    SQLiteStatement::Step step = statement.step();
    while (step == SQLiteStatement::Step::Row)
        step = statement.step();
    return step == SQLiteStatement::Step::Done;
}

QString SQLiteDatabase::lastError() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_handle));
}
