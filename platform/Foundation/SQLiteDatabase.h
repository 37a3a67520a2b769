#pragma once

#include <memory>

#include <QString>

#include "SQLiteStatement.h"

struct sqlite3;

// One open SQLite database file. It opens only a file that exists (a missing one is never created)
// and closes in its destructor; statements prepared from it may outlive it, the file then closes
// with the last of them. SQL takes values through positional parameters only.
class SQLiteDatabase final {
    Q_DISABLE_COPY_MOVE(SQLiteDatabase)

public:
    // Nothing when the file does not exist or does not open; the reason goes to `error`.
    static std::unique_ptr<SQLiteDatabase> open(const QString &path, QString *error = nullptr);
    ~SQLiteDatabase();

    // An invalid statement when the SQL does not compile against this file (also a file that is no
    // database); lastError() tells why.
    SQLiteStatement prepare(const QString &sql);
    // Runs a statement that takes no parameters, stepping it to its end.
    bool execute(const QString &sql);
    QString lastError() const;

private:
    explicit SQLiteDatabase(sqlite3 *handle);

    sqlite3 *m_handle = nullptr;
};
