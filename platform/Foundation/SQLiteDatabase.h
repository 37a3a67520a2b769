#pragma once

#include <functional>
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
    // For a file from outside: read only, never through a symbolic link, and waiting only briefly
    // for whoever else holds it.
    static std::unique_ptr<SQLiteDatabase> openReadOnly(const QString &path, QString *error = nullptr);
    // A new, empty database in memory.
    static std::unique_ptr<SQLiteDatabase> openInMemory();
    // Bounds all SQLite memory of the process, temporary storage held in memory included; a
    // statement that would need more fails.
    static void limitProcessHeap(qint64 bytes);
    ~SQLiteDatabase();

    // A string or blob longer than this fails the statement that reads or makes it.
    void limitValueBytes(int bytes);
    // Temporary tables, indexes and sorts stay in memory, under the process heap limit.
    bool keepTemporaryStorageInMemory();
    // Asked every few thousand steps of a running statement; true stops it with an error.
    void setInterruptCheck(std::function<bool()> check);
    // Writes the database as a new file at the path, which must not exist or be empty.
    bool writeCopyTo(const QString &path);

    // An invalid statement when the SQL does not compile against this file (also a file that is no
    // database); lastError() tells why.
    SQLiteStatement prepare(const QString &sql);
    // Runs a statement that takes no parameters, stepping it to its end.
    bool execute(const QString &sql);
    QString lastError() const;
    // What stopped the last call, as far as a bound set here explains it.
    enum class Stop { Other, ValueTooLong, Interrupted, OutOfMemory };
    Stop lastStop() const;

private:
    explicit SQLiteDatabase(sqlite3 *handle);

    static int progress(void *self);

    sqlite3 *m_handle = nullptr;
    std::function<bool()> m_interruptCheck;
};
