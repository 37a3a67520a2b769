/*
 * Reads the known columns of a `bookmarks` table from an SQLite file into a fresh database in
 * memory, and writes such copies out as files, with or without their logins. read hands the work
 * to readHere on a second thread, and the Result it returns owns the copy. For a file without
 * logins the order counts: passwords must collect the secrets before removeLogins erases them, and
 * write then searches the new file for them before it takes the final name. The time limit is an
 * atomic, since the reading thread loads it.
 */
#include "LegacyDatabaseCopy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "Foundation/Bundle.h"
#include "Foundation/SQLiteDatabase.h"
#include "Foundation/UrlUserInfo.h"

namespace {

// A row id as the import's readers find it: an id kept as the text of a whole number in range (as a
// table that declares its id without a type holds it) is that number; any other value stays as it
// is, and the import leaves its row out.
QVariant rowId(const QVariant &value)
{
    // Integers, nulls and blobs pass through untouched; only text is examined.
    if (value.typeId() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    // Printing the number again lets only its plain spelling through: "42" becomes 42, while "042"
    // and "+42" also parse as 42 but print differently and stay text. Text beyond the 64-bit range
    // fails to parse and stays text too.
    return ok && QString::number(number) == text ? QVariant(number) : value;
}

// The columns former versions wrote, in the order of the import's statements.
const char *const kColumns[] = {"id",         "title",          "position",  "type",        "active", "webcamtravelid",
                                "lastupdate", "user",           "password",  "geoRSSPoint", "url",    "liveurl",
                                "homepage",   "updateinterval", "streetcam", "rating",      "views",  "city",
                                "ratingcount"};
// removeLogins and passwords spell out the same three columns in their queries, so a further
// address column has to be added there as well.
const char *const kAddressColumns[] = {"url", "liveurl", "homepage"};
// Shorter passwords are found in any file's bytes; the read-back checks their columns instead.
constexpr qsizetype kMinSearchedBytes = 4;

// Loaded once at the start of a read to fix its deadline, so a change does not affect a read
// already under way.
std::atomic<int> s_timeLimitMs{LegacyDatabaseCopy::kTimeLimitMs};

// Does no escaping, which is enough for the fixed names in kColumns.
QString quoted(const char *column)
{
    return QLatin1Char('"') + QLatin1String(column) + QLatin1Char('"');
}

// The names come from kColumns by way of `present`, never in the file's own spelling, so nothing
// from the file gets into a statement's text.
QString columnList(const QStringList &columns)
{
    QStringList names;
    for (const QString &column : columns)
        names.append(QLatin1Char('"') + column + QLatin1Char('"'));
    return names.join(QLatin1Char(','));
}

// Pass the connection whose call failed: both the outcome and the error text are taken from its
// last stop.
LegacyDatabaseCopy::Result failure(const SQLiteDatabase &database)
{
    LegacyDatabaseCopy::Result result;
    switch (database.lastStop()) {
    case SQLiteDatabase::Stop::ValueTooLong:
        result.outcome = LegacyDatabaseCopy::Outcome::ValueTooLong;
        break;
    case SQLiteDatabase::Stop::Interrupted:
        result.outcome = LegacyDatabaseCopy::Outcome::TooSlow;
        break;
    case SQLiteDatabase::Stop::OutOfMemory:
        result.outcome = LegacyDatabaseCopy::Outcome::TooLarge;
        break;
    case SQLiteDatabase::Stop::Other:
        result.outcome = LegacyDatabaseCopy::Outcome::Unreadable;
        break;
    }
    result.error = database.lastError();
    return result;
}

// Sets no outcome, because a new Result already starts as Unreadable.
LegacyDatabaseCopy::Result unreadable(const QString &error)
{
    LegacyDatabaseCopy::Result result;
    result.error = error;
    return result;
}

LegacyDatabaseCopy::Result tooManyRows()
{
    LegacyDatabaseCopy::Result result;
    result.outcome = LegacyDatabaseCopy::Outcome::TooManyRows;
    result.error = QStringLiteral("more than %1 rows").arg(LegacyDatabaseCopy::kMaxRows);
    return result;
}

// A column that was never filled is null and one emptied by removeLogins is '', and both mean that
// there is no value.
bool isBlank(const std::optional<QString> &value)
{
    return !value || value->isEmpty();
}

} // namespace

LegacyDatabaseCopy::Result LegacyDatabaseCopy::read(const QString &source)
{
    // SQLite gets no say in how long the start waits: the read's own bounds end it, off this thread.
    Result result;
    // The reader writes `result` by reference; the join below comes before any use of it here, so
    // no lock is needed.
    std::thread reader([&result, source] { result = readHere(source); });
    reader.join();
    return result;
}

LegacyDatabaseCopy::Result LegacyDatabaseCopy::readHere(const QString &source)
{
    const QFileInfo info(source);
    // Asked before exists(), which follows links: a link to a file that is gone would otherwise
    // count as Missing, an outcome that isRefused does not include.
    if (info.isSymLink()) {
        Result result;
        result.outcome = Outcome::Link;
        result.error = QStringLiteral("a symbolic link");
        return result;
    }
    if (!info.exists()) {
        Result result;
        result.outcome = Outcome::Missing;
        return result;
    }
    if (!info.isFile())
        return unreadable(QStringLiteral("no file"));
    static std::once_flag heapLimited;
    // The limit applies to the whole process, so it is set once, however many reads follow.
    std::call_once(heapLimited, [] { SQLiteDatabase::limitProcessHeap(kMaxMemoryBytes); });

    // One deadline covers the whole read, from opening the file to the commit of the copy. The
    // steady clock keeps it right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_timeLimitMs.load());
    const auto expired = [deadline] { return std::chrono::steady_clock::now() > deadline; };
    QString error;
    const std::unique_ptr<SQLiteDatabase> from = SQLiteDatabase::openReadOnly(source, &error);
    if (!from)
        return unreadable(error);
    from->limitValueBytes(kMaxValueBytes);
    from->setInterruptCheck(expired);
    std::unique_ptr<SQLiteDatabase> copy = SQLiteDatabase::openInMemory();
    if (!copy || !from->keepTemporaryStorageInMemory())
        return failure(*from);
    // Filling the table and its index takes time as well, so the copy is held to the same deadline
    // as the source.
    copy->setInterruptCheck(expired);

    QStringList present;
    {
        SQLiteStatement columns = from->prepare(QStringLiteral("PRAGMA table_info(bookmarks)"));
        if (!columns.isValid())
            return failure(*from);
        SQLiteStatement::Step step;
        while ((step = columns.step()) == SQLiteStatement::Step::Row) {
            const QString name = columns.text(1).value_or(QString());
            for (const char *column : kColumns) {
                // SQLite's column names ignore case, so a file's "Title" is noted as "title".
                // Columns that are not in kColumns are passed over here and never read.
                if (name.compare(QLatin1String(column), Qt::CaseInsensitive) == 0 &&
                    !present.contains(QLatin1String(column)))
                    present.append(QLatin1String(column));
            }
        }
        // A loop that ended in an error has seen only part of the columns, which must not pass for
        // the whole list.
        if (step == SQLiteStatement::Step::Error)
            return failure(*from);
    }
    // The import orders and finds rows by these two.
    if (!present.contains(QLatin1String("id")) || !present.contains(QLatin1String("position")))
        return unreadable(QStringLiteral("no bookmarks table with id and position"));

    // Counted first, so that a file of far too many rows is refused without copying any.
    {
        // The inner limit is 10001, one above kMaxRows, so counting stops there however large the
        // table is: 10000 rows pass and 10001 are refused.
        SQLiteStatement count = from->prepare(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM bookmarks LIMIT ?)"));
        if (!count.bind(1, qint64(kMaxRows) + 1) || count.step() != SQLiteStatement::Step::Row)
            return failure(*from);
        if (count.integer(0).value_or(0) > kMaxRows)
            return tooManyRows();
    }
    QStringList all;
    // The copy gets every known column, even those the file lacks, so the import's statements find
    // them all; the lacking ones stay null. Without declared types SQLite stores values as they
    // are bound, so the text "42" would not equal the number 42. That is why ids go through rowId.
    for (const char *column : kColumns)
        all.append(quoted(column));
    // The index name is part of what holdsOnlyWhatIsKept expects, so the two must change together.
    // The transaction opened here spans all inserts, which spares a commit for each row.
    if (!copy->execute(QStringLiteral("CREATE TABLE bookmarks (%1)").arg(all.join(QLatin1Char(',')))) ||
        !copy->execute(QStringLiteral("CREATE INDEX bookmarks_id ON bookmarks (id)")) ||
        !copy->execute(QStringLiteral("BEGIN")))
        return failure(*copy);
    // Limited to 10001 rows again and counted again in the loop, because this is a separate
    // statement from the count and the file may have changed in between.
    SQLiteStatement rows = from->prepare(QStringLiteral("SELECT %1 FROM bookmarks LIMIT ?").arg(columnList(present)));
    if (!rows.bind(1, qint64(kMaxRows) + 1))
        return failure(*from);
    QStringList parameters;
    for (qsizetype i = 0; i < present.size(); ++i)
        parameters.append(QStringLiteral("?"));
    // Both statements list the columns of `present` in the same order, so result column 0 feeds
    // parameter 1, column 1 feeds parameter 2, and so on.
    SQLiteStatement insert = copy->prepare(QStringLiteral("INSERT INTO bookmarks (%1) VALUES (%2)")
                                               .arg(columnList(present), parameters.join(QLatin1Char(','))));
    if (!insert.isValid())
        return failure(*copy);
    int count = 0;
    SQLiteStatement::Step step;
    while ((step = rows.step()) == SQLiteStatement::Step::Row) {
        if (++count > kMaxRows)
            return tooManyRows();
        for (int column = 0; column < int(present.size()); ++column) {
            const QVariant value = present.at(column) == QLatin1String("id") ? rowId(rows.value(column)) : rows.value(column);
            if (!insert.bind(column + 1, value))
                return failure(*copy);
        }
        if (insert.step() != SQLiteStatement::Step::Done)
            return failure(*copy);
        // Makes the statement ready for the next row. Every parameter is bound anew for each row,
        // so no value carries over from the one before.
        insert.reset();
    }
    if (step == SQLiteStatement::Step::Error)
        return failure(*from);
    // Both statements are let go before the commit, so that none is still open on the copy when it
    // is handed over.
    rows = SQLiteStatement();
    insert = SQLiteStatement();
    if (!copy->execute(QStringLiteral("COMMIT")))
        return failure(*copy);
    // The import's own statements on the copy come after the deadline.
    copy->setInterruptCheck({});
    Result result;
    result.outcome = Outcome::Copied;
    result.copy = std::move(copy);
    return result;
}

bool LegacyDatabaseCopy::isRefused(Outcome outcome)
{
    // What remains is a link and the four bounds: rows, value length, time and memory.
    return outcome != Outcome::Copied && outcome != Outcome::Missing && outcome != Outcome::Unreadable;
}

QString LegacyDatabaseCopy::reason(Outcome outcome)
{
    // The limits are shown in the units a person reads: 20000 ms gives 20, and 1048576 bytes give
    // 1. The division drops fractions, so a test limit under a second shows as 0. Outcomes that
    // are not refused share the general text at the end.
    switch (outcome) {
    case Outcome::Link:
        return Bundle::localizedString("LegacyImportReasonLink"_tk);
    case Outcome::TooManyRows:
        return Bundle::localizedString("LegacyImportReasonTooManyRows"_tk).arg(kMaxRows);
    case Outcome::ValueTooLong:
        return Bundle::localizedString("LegacyImportReasonValueTooLong"_tk).arg(kMaxValueBytes / (1024 * 1024));
    case Outcome::TooSlow:
        return Bundle::localizedString("LegacyImportReasonTooSlow"_tk).arg(s_timeLimitMs.load() / 1000);
    case Outcome::TooLarge:
        return Bundle::localizedString("LegacyImportReasonTooLarge"_tk).arg(kMaxMemoryBytes / (1024 * 1024));
    case Outcome::Copied:
    case Outcome::Missing:
    case Outcome::Unreadable:
        break;
    }
    return Bundle::localizedString("LegacyImportReasonUnreadable"_tk);
}

QStringList LegacyDatabaseCopy::passwords(SQLiteDatabase &copy)
{
    // A set, because one password is often used for several cameras; the order of the result is
    // therefore not fixed.
    QSet<QString> found;
    SQLiteStatement rows = copy.prepare(QStringLiteral("SELECT password, url, liveurl, homepage FROM bookmarks"));
    while (rows.step() == SQLiteStatement::Step::Row) {
        if (const std::optional<QString> password = rows.text(0); !isBlank(password))
            found.insert(*password);
        for (int column = 1; column <= 3; ++column) {
            const UrlUserInfo::Parts parts = UrlUserInfo::split(rows.text(column).value_or(QString()));
            if (parts.found && !parts.password.isEmpty())
                found.insert(parts.password);
        }
    }
    return QStringList(found.cbegin(), found.cend());
}

bool LegacyDatabaseCopy::removeLogins(SQLiteDatabase &copy)
{
    if (!copy.execute(QStringLiteral("UPDATE bookmarks SET user = '', password = ''")))
        return false;
    SQLiteStatement rows = copy.prepare(QStringLiteral("SELECT rowid, url, liveurl, homepage FROM bookmarks"));
    // Changes are gathered first and applied once the query has ended, so that the table is not
    // updated while it is being read.
    QList<std::pair<qint64, QStringList>> changed;
    while (rows.step() == SQLiteStatement::Step::Row) {
        QStringList addresses;
        bool withLogin = false;
        for (int column = 1; column <= 3; ++column) {
            const QString address = rows.text(column).value_or(QString());
            const UrlUserInfo::Parts parts = UrlUserInfo::split(address);
            // One address with user information is enough to rewrite the row. All three addresses
            // are then written back, those without a login as they were read and a null one as
            // empty text.
            withLogin |= parts.found;
            addresses.append(parts.found ? parts.address : address);
        }
        if (withLogin)
            changed.append({*rows.integer(0), addresses});
    }
    rows = SQLiteStatement();
    for (const auto &[rowId, addresses] : std::as_const(changed)) {
        SQLiteStatement update = copy.prepare(QStringLiteral("UPDATE bookmarks SET url = ?, liveurl = ?, homepage = ? "
                                                             "WHERE rowid = ?"));
        if (!update.bind(1, addresses.at(0)) || !update.bind(2, addresses.at(1)) || !update.bind(3, addresses.at(2)) ||
            !update.bind(4, rowId) || update.step() != SQLiteStatement::Step::Done)
            return false;
    }
    return true;
}

bool LegacyDatabaseCopy::write(SQLiteDatabase &copy, const QString &path, bool withoutLogins,
                               const QStringList &secrets)
{
    // Lies beside the final file, so the rename below stays within one file system and replaces
    // the old file in one step.
    const QString fresh = path + QStringLiteral(".new");
    // A leftover of a stopped write, or a link someone put there: the name is the program's.
    QFile::remove(fresh);
    {
        QFile file(fresh);
        // NewOnly fails if the name exists again, and the permissions are set while the file is
        // still empty, before any bookmark is written into it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return false;
    }
    // The order matters: the file takes the final name only after the read-back has passed.
    // std::rename replaces an existing file on POSIX systems, where QFile::rename would refuse. On
    // failure whatever was at the path stays as it was.
    const bool kept = copy.writeCopyTo(fresh) && holdsOnlyWhatIsKept(fresh, withoutLogins, secrets) &&
                      std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0;
    if (!kept)
        QFile::remove(fresh);
    return kept;
}

bool LegacyDatabaseCopy::writeWithoutLogins(const QString &source, const QString &path)
{
    const Result result = read(source);
    // Only a Copied result holds a database, so a missing source gives false as well.
    if (!result.copy)
        return false;
    const QStringList secrets = passwords(*result.copy);
    return removeLogins(*result.copy) && write(*result.copy, path, true, secrets);
}

bool LegacyDatabaseCopy::holdsOnlyWhatIsKept(const QString &path, bool withoutLogins, const QStringList &secrets)
{
    // Opened anew from the path, so the checks see what was written and not the copy in memory.
    const std::unique_ptr<SQLiteDatabase> written = SQLiteDatabase::openReadOnly(path);
    if (!written)
        return false;
    QStringList kept; // texts the file holds by right: its schema and the values of its rows
    {
        SQLiteStatement schema = written->prepare(QStringLiteral("SELECT type, name, sql FROM sqlite_schema"));
        QStringList objects;
        SQLiteStatement::Step step;
        while ((step = schema.step()) == SQLiteStatement::Step::Row) {
            objects.append(schema.text(0).value_or(QString()) + QLatin1Char(' ') + schema.text(1).value_or(QString()));
            kept.append(schema.text(2).value_or(QString()));
        }
        // The query promises no order. Sorted, the index comes before the table, as in the list
        // below, and any further table, view or trigger makes the two differ.
        objects.sort();
        if (step != SQLiteStatement::Step::Done ||
            objects != QStringList{QStringLiteral("index bookmarks_id"), QStringLiteral("table bookmarks")})
            return false;
    }
    // With the logins kept there is nothing to search for, and the schema check is all that
    // applies.
    if (!withoutLogins)
        return true;
    QStringList all;
    for (const char *column : kColumns)
        all.append(quoted(column));
    SQLiteStatement rows = written->prepare(QStringLiteral("SELECT %1 FROM bookmarks").arg(all.join(QLatin1Char(','))));
    SQLiteStatement::Step step;
    while ((step = rows.step()) == SQLiteStatement::Step::Row) {
        for (int column = 0; column < int(std::size(kColumns)); ++column) {
            const std::optional<QString> value = rows.text(column);
            const QLatin1String name(kColumns[column]);
            if ((name == QLatin1String("user") || name == QLatin1String("password")) && !isBlank(value))
                return false;
            for (const char *address : kAddressColumns) {
                if (name == QLatin1String(address) && UrlUserInfo::split(value.value_or(QString())).found)
                    return false;
            }
            if (value)
                kept.append(*value);
        }
    }
    if (step != SQLiteStatement::Step::Done)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The raw bytes are searched because a database file can hold remains of old values in unused
    // space, which no query shows.
    const QByteArray bytes = file.readAll();
    for (const QString &secret : secrets) {
        const QByteArray needle = secret.toUtf8();
        // Counts UTF-8 bytes, not characters: "abc" is skipped, while "éé" has four bytes and is
        // searched.
        if (needle.size() < kMinSearchedBytes || !bytes.contains(needle))
            continue;
        // A secret that is also part of a kept text proves nothing by being found. The password
        // "title", for example, stands in the CREATE TABLE text of every copy.
        if (std::none_of(kept.cbegin(), kept.cend(), [&secret](const QString &text) { return text.contains(secret); }))
            return false;
    }
    return true;
}

void LegacyDatabaseCopy::setTimeLimitForTesting(int milliseconds)
{
    // Negative values restore the default just as 0 does.
    s_timeLimitMs = milliseconds > 0 ? milliseconds : kTimeLimitMs;
}
