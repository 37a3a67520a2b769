#include "Database.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "Foundation/Clock.h"
#include "Foundation/Paths.h"
#include "Foundation/SQLiteDatabase.h"
#include "Foundation/UserDefaults.h"
#include "Services/Logger.h"

#include "ApplicationDelegate.h"
#include "LocationsList.h"
#include "ModelFiles.h"
#include "WebcamElement.h"

static LogLevel s_databaseLog{"Database"};

namespace {

Database *s_shared = nullptr;

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void setFlag(const QString &key, bool value)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(value, key);
    defaults.synchronize();
}

bool existsInDocuments(const char *fileName)
{
    return QFileInfo::exists(ModelFiles::pathInDocuments(fileName));
}

} // namespace

Database::Database() = default;

Database::~Database() = default;

Database *Database::sharedDatabase()
{
    if (!s_shared) {
        // Set before the import, so that a row reader asking for the connection finds it made.
        s_shared = new Database;
        s_shared->importFile(false);
    }
    return s_shared;
}

Database *Database::existingDatabase()
{
    return s_shared;
}

void Database::resetSharedForTesting()
{
    delete std::exchange(s_shared, nullptr);
}

QString Database::legacyDatabasePath()
{
    return Paths::documentsDirectory() + QLatin1Char('/') + QString::fromLatin1(kLegacyFileName);
}

QString Database::backupDatabasePath()
{
    return Paths::documentsDirectory() + QLatin1Char('/')
           + QStringLiteral("backup_%1").arg(QString::fromLatin1(kLegacyFileName));
}

void Database::initializeDatabase(bool fromBackup)
{
    importFile(fromBackup);
    LocationsList::sharedLocationsList()->initialLoadBookmarks();
}

SQLiteDatabase *Database::getDatabase()
{
    if (!m_initDatabaseDone && !m_ignoreEmptyDatabase)
        initializeDatabase();
    return m_database.get();
}

void Database::resetDatabase()
{
    m_initDatabaseDone = false;
    m_database.reset();
}

void Database::importFile(bool fromBackup)
{
    const QString source = fromBackup ? backupDatabasePath() : legacyDatabasePath();
    // Imported before, but the file kept its name: the rows are in the bookmarks already.
    if (!fromBackup && UserDefaults::standardUserDefaults().boolForKey(kLegacyBookmarksImportedKey)) {
        moveToBackup();
        m_ignoreEmptyDatabase = true;
        return;
    }
    if (!QFileInfo(source).isFile()) {
        m_ignoreEmptyDatabase = true;
        return;
    }
    QString error;
    m_database = SQLiteDatabase::open(source, &error);
    if (!m_database) {
        DDLogWarn(s_databaseLog, QStringLiteral("Could not open %1: %2").arg(source, error));
        m_ignoreEmptyDatabase = true;
        return;
    }
    m_database->execute(QStringLiteral("PRAGMA cache_size = 1"));
    DDLogEvent(s_databaseLog, QStringLiteral("Importing old bookmarks started"));
    // A crash from here on has the next start reset the bookmarks before it imports again; only
    // while there is nothing of the person's own that the reset would delete. With files there, the
    // one atomic save below leaves them as they were or with every row.
    const bool resetOnCrash = !existsInDocuments(ModelFiles::kBookmarksFileName)
                              && !existsInDocuments(ModelFiles::kCollectionsFileName);
    if (resetOnCrash)
        setFlag(ApplicationDelegate::kAutoSettingsResetDBFileKey, true);

    bool keychainStored = true;
    QList<LocationsList::Bookmark> changed;
    bool failed = !readRows(&changed, &keychainStored);
    if (!failed) {
        LocationsList *model = LocationsList::sharedLocationsList();
        ApplicationDelegate *delegate = ApplicationDelegate::shared();
        model->setBlockSaveBookmarks(true);
        for (const LocationsList::Bookmark &element : std::as_const(changed)) {
            keychainStored = element->storeKeychainItems() && keychainStored;
            delegate->setLastBookmarkChangeTimestamp(Clock::secondsSince1970());
        }
        model->setBlockSaveBookmarks(false);
        // The old database is moved away only once the new file holds its rows.
        const auto saved = std::make_shared<bool>(false);
        model->saveBookmarks(std::nullopt, [saved](bool written) { *saved = written; });
        if (!model->waitForSaves() || !*saved || !existsInDocuments(ModelFiles::kBookmarksFileName)) {
            DDLogError(s_databaseLog, QStringLiteral("Saving new bookmarks file failed!"));
            failed = true;
        }
    }

    if (resetOnCrash)
        setFlag(ApplicationDelegate::kAutoSettingsResetDBFileKey, false);
    ApplicationDelegate::shared()->refreshWaitingLandscapePager();

    if (!failed) {
        if (!keychainStored)
            DDLogWarn(s_databaseLog, QStringLiteral("The keychain did not take every login; they stay in the old "
                                                 "bookmarks database"));
        if (fromBackup) {
            keepBackupPrivate(source, keychainStored);
        } else {
            keepBackupPrivate(source, false);
            moveToBackup();
            const bool moved = !QFileInfo::exists(source);
            keepBackupPrivate(moved ? backupDatabasePath() : source, keychainStored);
        }
    }
    m_ignoreEmptyDatabase = true;
}

bool Database::readRows(QList<LocationsList::Bookmark> *changed, bool *keychainStored)
{
    SQLiteStatement rows = m_database->prepare(QStringLiteral("SELECT id, position FROM bookmarks order by position asc"));
    if (!rows.isValid()) {
        DDLogError(s_databaseLog, QStringLiteral("Importing old bookmarks failed!"));
        return false;
    }
    LocationsList *model = LocationsList::sharedLocationsList();
    // The bookmarks file first: rows it holds already (an import stopped after its save, or the
    // person's own bookmarks) are not appended twice, and what it holds stays.
    model->loadBookmarks();
    QSet<QString> heldAddresses;
    bool held = false;
    qint64 nextPosition = 0;
    for (const LocationsList::Bookmark &element : model->locationsDictionary()) {
        held = true;
        nextPosition = std::max(nextPosition, element->position().value_or(0) + 1);
        if (element->isManualWebcam() && !element->url().isEmpty())
            heldAddresses.insert(element->url());
    }
    while (rows.step() == SQLiteStatement::Step::Row) {
        const std::optional<qint64> rowId = rows.integer(0);
        if (!rowId)
            continue;
        const std::shared_ptr<WebcamElement> element = WebcamElement::initWithPrimaryKey(*rowId, m_database.get());
        if (model->isBookmarked(element->webcamtravelid()))
            continue;
        *keychainStored = element->hydrate(m_database.get()) && *keychainStored;
        if (element->isManualWebcam() && heldAddresses.contains(element->url()))
            continue;
        // After the bookmarks held already, in the rows' order.
        if (held)
            element->setPosition(nextPosition++);
        // The model keeps a copy, which carries no change mark of its own.
        if (model->addLocationAtGivenPosition(element, false) && element->isDirty())
            changed->append(model->locationsDictionary().back());
    }
    DDLogEvent(s_databaseLog, QStringLiteral("Read %1 bookmarks").arg(model->locationsDictionary().size()));
    m_initDatabaseDone = true;
    m_database.reset();
    return true;
}

void Database::moveToBackup()
{
    const QString source = legacyDatabasePath();
    if (!QFileInfo::exists(source)) {
        setFlag(kLegacyBookmarksImportedKey, false);
        return;
    }
    // rename(2) replaces an older backup file in one step; a folder in its place makes it fail.
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(backupDatabasePath()).constData()) != 0) {
        const int error = errno;
        DDLogError(s_databaseLog, QStringLiteral("Could not move the old bookmarks database to %1: %2")
                                   .arg(backupDatabasePath(), QString::fromLocal8Bit(std::strerror(error))));
        setFlag(kLegacyBookmarksImportedKey, true);
        return;
    }
    setFlag(kLegacyBookmarksImportedKey, false);
    DDLogEvent(s_databaseLog, QStringLiteral("Old bookmarks database backed is now backed up."));
}

void Database::keepBackupPrivate(const QString &path, bool withoutLogins)
{
    if (!QFile::setPermissions(path, kOwnerOnly))
        DDLogWarn(s_databaseLog, QStringLiteral("Could not make %1 readable by its owner only").arg(path));
    if (withoutLogins)
        blankLogins(path);
}

bool Database::blankLogins(const QString &path)
{
    const std::unique_ptr<SQLiteDatabase> backup = SQLiteDatabase::open(path);
    if (!backup) {
        DDLogWarn(s_databaseLog, QStringLiteral("Could not open %1 to remove the logins").arg(path));
        return false;
    }
    SQLiteStatement blank = backup->prepare(QStringLiteral("UPDATE bookmarks SET user = ?, password = ?"));
    const bool blanked = blank.bind(1, QString()) && blank.bind(2, QString())
                         && blank.step() == SQLiteStatement::Step::Done;
    blank = SQLiteStatement();
    // The old values would stay in the file's free pages.
    if (!blanked || !backup->execute(QStringLiteral("VACUUM"))) {
        DDLogWarn(s_databaseLog, QStringLiteral("Could not remove the logins from %1: %2").arg(path, backup->lastError()));
        return false;
    }
    return true;
}
