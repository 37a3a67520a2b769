#pragma once

#include <memory>

#include <QString>
#include <QStringList>

class SQLiteDatabase;

// A bookmarks database of former versions read into a new one of the program's own: only the known
// columns of its `bookmarks`, read within bounds of rows, value length, time and memory, so that no
// file holds the start up and none brings its schema, triggers, views or other tables along. The
// copies that leave the program (the kept backup, the mailed one) are written from such a copy and
// read back before they are kept or sent.
class LegacyDatabaseCopy final {
public:
    LegacyDatabaseCopy() = delete;

    // Far above any real file: former versions kept a few hundred bookmarks of short texts. Ten
    // thousand rows still import and save within the start's patience; many more would not.
    static constexpr int kMaxRows = 10000;
    static constexpr int kMaxValueBytes = 1024 * 1024;
    static constexpr int kTimeLimitMs = 20000;
    // All SQLite memory of the process, the read's temporary storage and the copy included.
    static constexpr qint64 kMaxMemoryBytes = qint64(256) * 1024 * 1024;

    enum class Outcome {
        Copied,
        Missing,      // no such file
        Link,         // a symbolic link
        Unreadable,   // no database, no `bookmarks` with `id` and `position`, or a read error
        TooManyRows,  // more than kMaxRows
        ValueTooLong, // a value longer than kMaxValueBytes
        TooSlow,      // longer than kTimeLimitMs
        TooLarge,     // more than kMaxMemoryBytes
    };

    struct Result {
        Outcome outcome = Outcome::Unreadable;
        // The copy in memory, with its table `bookmarks`; only when Copied.
        std::unique_ptr<SQLiteDatabase> copy;
        QString error; // for the log
    };

    // Reads the file on a thread of its own and waits for it, at most about the time bound.
    static Result read(const QString &source);
    // A file that a bound or a link stopped: reading it again would end the same way.
    static bool isRefused(Outcome outcome);
    // Why, in the person's words, for a refused outcome.
    static QString reason(Outcome outcome);

    // The copy's passwords: its `password` column and the passwords written into its addresses.
    static QStringList passwords(SQLiteDatabase &copy);
    // Empties the user names and passwords and takes the user information out of the addresses.
    static bool removeLogins(SQLiteDatabase &copy);
    // Writes the copy as a new file readable by its owner only, which then replaces the one at the
    // path (a link there is replaced, never followed). The file is read back first: it must hold the
    // one table and, when `withoutLogins`, no login and none of the `secrets`; else it is not kept.
    static bool write(SQLiteDatabase &copy, const QString &path, bool withoutLogins, const QStringList &secrets = {});
    // read, passwords, removeLogins and write in one; false when the source could not be copied
    // without its logins.
    static bool writeWithoutLogins(const QString &source, const QString &path);

    // Tests: a shorter time bound (0 restores kTimeLimitMs).
    static void setTimeLimitForTesting(int milliseconds);

private:
    static Result readHere(const QString &source);
    static bool holdsOnlyWhatIsKept(const QString &path, bool withoutLogins, const QStringList &secrets);
};
