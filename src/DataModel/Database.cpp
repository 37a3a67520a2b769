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

#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/Paths.h"
#include "Foundation/SQLiteDatabase.h"
#include "Foundation/UserDefaults.h"
#include "Services/Logger.h"

#include "ApplicationDelegate.h"
#include "LegacyDatabaseCopy.h"
#include "LocationsList.h"
#include "ModelFiles.h"
#include "WebcamElement.h"

static LogLevel s_databaseLog{"Database"};

namespace {

Database *s_shared = nullptr;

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

QString Database::notImportedPath()
{
    return Paths::documentsDirectory() + QLatin1Char('/')
           + QStringLiteral("not_imported_%1").arg(QString::fromLatin1(kLegacyFileName));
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
    m_importProblem.clear();
    const QString source = fromBackup ? backupDatabasePath() : legacyDatabasePath();
    const QFileInfo info(source);
    // Imported before, but the file kept its name: the rows are in the bookmarks already.
    if (!fromBackup && !info.isSymLink() && UserDefaults::standardUserDefaults().boolForKey(kLegacyBookmarksImportedKey)) {
        moveToBackup();
        m_ignoreEmptyDatabase = true;
        return;
    }
    if (!info.isFile() && !info.isSymLink()) {
        m_ignoreEmptyDatabase = true;
        return;
    }
    DDLogEvent(s_databaseLog, QStringLiteral("Importing old bookmarks started"));
    // The file is read into a new database of known columns only, within bounds; the rows are then
    // taken from that copy.
    LegacyDatabaseCopy::Result read = LegacyDatabaseCopy::read(source);
    if (!read.copy) {
        DDLogError(s_databaseLog, QStringLiteral("Importing old bookmarks failed!"));
        DDLogWarn(s_databaseLog, QStringLiteral("Could not read %1: %2").arg(source, read.error));
        if (LegacyDatabaseCopy::isRefused(read.outcome))
            refuse(source, fromBackup, read.outcome);
        ApplicationDelegate::shared()->refreshWaitingLandscapePager();
        m_ignoreEmptyDatabase = true;
        return;
    }
    m_database = std::move(read.copy);
    m_database->execute(QStringLiteral("PRAGMA cache_size = 1"));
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
    const std::unique_ptr<SQLiteDatabase> copy = std::move(m_database);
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
        keepBackup(*copy, fromBackup, keychainStored);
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
    m_leftOutRows = 0;
    m_loginsNotKept.clear();
    while (rows.step() == SQLiteStatement::Step::Row) {
        const std::optional<qint64> rowId = rows.integer(0);
        // Any other id (a text, a fraction) names no row the readers below find: an empty bookmark.
        if (!rowId || rows.text(0) != QString::number(*rowId)) {
            ++m_leftOutRows;
            continue;
        }
        const std::shared_ptr<WebcamElement> element = WebcamElement::initWithPrimaryKey(*rowId, m_database.get());
        if (model->isBookmarked(element->webcamtravelid()))
            continue;
        *keychainStored = element->hydrate(m_database.get()) && *keychainStored;
        for (const auto &[dropped, which] : {std::pair{element->droppedImageAddressLogin(), "image"},
                                             std::pair{element->droppedLiveAddressLogin(), "live"}}) {
            if (dropped)
                DDLogWarn(s_databaseLog, QStringLiteral("The login written in the %1 address of the old bookmark \"%2\" was "
                                                       "not kept: a camera keeps one login")
                                             .arg(QLatin1String(which), element->title()));
        }
        if (element->droppedImageAddressLogin() || element->droppedLiveAddressLogin())
            m_loginsNotKept.append(element->title().isEmpty() ? element->url() : element->title());
        if (element->isManualWebcam() && heldAddresses.contains(element->url()))
            continue;
        // After the bookmarks held already, in the rows' order.
        if (held)
            element->setPosition(nextPosition++);
        // The model keeps a copy, which carries no change mark of its own.
        if (model->addLocationAtGivenPosition(element, false) && element->isDirty())
            changed->append(model->locationsDictionary().back());
    }
    if (m_leftOutRows > 0)
        DDLogWarn(s_databaseLog, QStringLiteral("Left out %1 old bookmarks whose id is not a whole number").arg(m_leftOutRows));
    DDLogEvent(s_databaseLog, QStringLiteral("Read %1 bookmarks").arg(model->locationsDictionary().size()));
    m_initDatabaseDone = true;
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

void Database::keepBackup(SQLiteDatabase &copy, bool fromBackup, bool withoutLogins)
{
    const QStringList secrets = withoutLogins ? LegacyDatabaseCopy::passwords(copy) : QStringList();
    if (withoutLogins && !LegacyDatabaseCopy::removeLogins(copy)) {
        DDLogError(s_databaseLog, QStringLiteral("Could not remove the logins from the copy: %1").arg(copy.lastError()));
        return;
    }
    // A new file of the copy's rows: nothing else of the old file comes along.
    if (LegacyDatabaseCopy::write(copy, backupDatabasePath(), withoutLogins, secrets)) {
        if (fromBackup)
            return;
        if (!QFile::remove(legacyDatabasePath())) {
            DDLogError(s_databaseLog, QStringLiteral("Could not remove %1").arg(legacyDatabasePath()));
            return;
        }
        setFlag(kLegacyBookmarksImportedKey, false);
        DDLogEvent(s_databaseLog, QStringLiteral("Old bookmarks database backed is now backed up."));
        return;
    }
    DDLogError(s_databaseLog, QStringLiteral("Could not move the old bookmarks database to %1").arg(backupDatabasePath()));
    if (fromBackup)
        return;
    // The old file keeps its name, as the copy without the logins the keychain took, and is not
    // imported again; each start tries the move again.
    if (!LegacyDatabaseCopy::write(copy, legacyDatabasePath(), withoutLogins, secrets))
        DDLogError(s_databaseLog, QStringLiteral("Could not replace %1 by its copy").arg(legacyDatabasePath()));
    setFlag(kLegacyBookmarksImportedKey, true);
}

void Database::refuse(const QString &source, bool fromBackup, LegacyDatabaseCopy::Outcome outcome)
{
    QString keptAs = source;
    // Out of the way of the next start, which would end the same way; a link is moved itself, never
    // what it leads to.
    if (!fromBackup) {
        const QString aside = notImportedPath();
        if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(aside).constData()) == 0) {
            keptAs = aside;
        } else {
            const int error = errno;
            DDLogError(s_databaseLog, QStringLiteral("Could not move %1 aside: %2")
                                       .arg(source, QString::fromLocal8Bit(std::strerror(error))));
        }
    }
    m_importProblem = Bundle::localizedString("LegacyImportRefusedMessage"_tk)
                          .arg(QFileInfo(source).fileName(), LegacyDatabaseCopy::reason(outcome), QFileInfo(keptAs).fileName());
}

QString Database::takeImportProblem()
{
    return std::exchange(m_importProblem, QString());
}

QStringList Database::takeLoginsNotKept()
{
    return std::exchange(m_loginsNotKept, QStringList());
}
