#pragma once

#include <memory>

#include <QList>
#include <QString>

#include "LegacyDatabaseCopy.h"

class SQLiteDatabase;
class WebcamElement;

// The one-time import of the bookmarks database of former versions ("roriduzoro.sqlite" in
// Documents): the file is read within bounds into a copy of its known columns, every row of the copy
// becomes a bookmark appended to those the bookmarks file holds, logins move to the keychain, the
// bookmarks file is saved once, and the copy replaces the database under its backup name so that
// it is not imported again. A file that a bound or a link stops is put aside, and the person told.
// Main thread only (the read runs on a thread of its own, waited for).
class Database final {
    Q_DISABLE_COPY_MOVE(Database)

public:
    static constexpr const char *kLegacyFileName = "roriduzoro.sqlite";
    // Set while a moved-aside database could not take its backup name: it is not imported again,
    // and each start tries the move again.
    static inline const QString kLegacyBookmarksImportedKey = QStringLiteral("LegacyBookmarksImportedKey");

    // Its fields only; imports nothing.
    Database();
    ~Database();

    // Made on first use, which imports the legacy file when there is one; the caller then has the
    // model load its files.
    static Database *sharedDatabase();
    // The shared instance when one was made; never makes one.
    static Database *existingDatabase();
    // Forgets the shared instance (tests).
    static void resetSharedForTesting();

    static QString legacyDatabasePath();
    static QString backupDatabasePath();
    // Where a file the import refused is put, so that the next start does not read it again.
    static QString notImportedPath();

    // Imports the legacy file, or with fromBackup the backup (which stays where it is), then has the
    // model load its files.
    void initializeDatabase(bool fromBackup = false);
    // The open connection; imports first when no import was attempted since the last reset.
    SQLiteDatabase *getDatabase();
    // Lets the next getDatabase import again; drops the connection.
    void resetDatabase();

    bool initDatabaseDone() const { return m_initDatabaseDone; }
    // Rows of the last import left out because their id is not a whole number.
    int leftOutRowCount() const { return m_leftOutRows; }
    bool ignoreEmptyDatabase() const { return m_ignoreEmptyDatabase; }
    // What the person is to be told about the last import (a file refused), once; empty when nothing.
    QString takeImportProblem();
    // The old bookmarks of the last import whose addresses brought a second login that was not
    // kept (a camera keeps one), by title, once; empty when none.
    QStringList takeLoginsNotKept();

private:
    // Everything but the model's load.
    void importFile(bool fromBackup);
    // Appends the rows the model does not hold yet; `changed` gets the model's records of those the
    // rows changed.
    bool readRows(QList<std::shared_ptr<WebcamElement>> *changed, bool *keychainStored);
    void moveToBackup();
    // Writes the backup anew from the copy, without the logins when the keychain took them all, and
    // then removes the old file.
    void keepBackup(SQLiteDatabase &copy, bool fromBackup, bool withoutLogins);
    void refuse(const QString &source, bool fromBackup, LegacyDatabaseCopy::Outcome outcome);

    std::unique_ptr<SQLiteDatabase> m_database;
    bool m_initDatabaseDone = false;
    bool m_ignoreEmptyDatabase = false;
    QString m_importProblem;
    QStringList m_loginsNotKept;
    int m_leftOutRows = 0;
};
