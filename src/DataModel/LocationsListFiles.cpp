#include "LocationsListFiles.h"

#include <QFile>

#include "Foundation/Clock.h"
#include "Services/Logger.h"

#include "ApplicationDelegate.h"
#include "ModelFiles.h"

static LogLevel s_logLevel{"LocationsList"};

namespace {

// The decoded list of a file; nothing, after logging, when the file cannot be read or decoded.
template <class List>
std::optional<List> readListFile(const QString &path, std::optional<List> (*unarchive)(const QByteArray &))
{
    const std::optional<QByteArray> data = ModelFiles::readFile(path);
    std::optional<List> list = data ? unarchive(*data) : std::nullopt;
    if (!list)
        DDLogError(s_logLevel, QStringLiteral("Could not read the list in %1").arg(path));
    return list;
}

} // namespace

bool LocationsListFiles::writeList(const char *fileName, const QByteArray &data, const std::optional<QDateTime> &date)
{
    const QString path = ModelFiles::pathInDocuments(fileName);
    QString error;
    if (ModelFiles::writeAtomically(path, data, &error, date))
        return true;
    DDLogError(s_logLevel, QStringLiteral("Error writing document path: %1 (%2)").arg(path, error));
    return false;
}

bool LocationsListFiles::saveBookmarks(const std::optional<QDateTime> &date)
{
    if (m_model.m_blockSaveBookmarks)
        return false;
    m_model.orderBookmarks();
    // A list that did not reach the disk has not changed as far as the cloud and the change time go.
    if (!writeList(ModelFiles::kBookmarksFileName, ModelFiles::archiveBookmarks(m_model.m_locationsDictionary), date))
        return false;
    // The file names the cameras; their logins follow, and only then go what no record needs.
    for (const Bookmark &element : std::as_const(m_model.m_locationsDictionary))
        element->storeKeychainItems();
    for (const Bookmark &element : std::as_const(m_model.m_locationsDictionary))
        element->removeStaleKeychainItems();
    if (m_model.shouldAnnounceToCloud())
        m_model.pendingBookmarkChanged();
    const QString path = ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName);
    if (!ModelFiles::existsWithContent(path))
        return true;
    if (date && !ModelFiles::setModificationDate(path, *date))
        DDLogWarn(s_logLevel, QStringLiteral("Could not set the modification date of %1").arg(path));
    const QDateTime changed = date ? *date : ModelFiles::modificationDate(path);
    ApplicationDelegate::shared()->setLastBookmarkChangeTimestamp(ModelFiles::secondsSince1970(changed));
    return true;
}

void LocationsListFiles::takeListChangeTime(const char *fileName, const std::optional<QDateTime> &date,
                                            void (ApplicationDelegate::*setChangeTime)(double))
{
    ApplicationDelegate *delegate = ApplicationDelegate::shared();
    if (!date) {
        (delegate->*setChangeTime)(Clock::secondsSince1970());
        return;
    }
    const QString path = ModelFiles::pathInDocuments(fileName);
    if (!ModelFiles::existsWithContent(path))
        return;
    (delegate->*setChangeTime)(ModelFiles::secondsSince1970(*date));
    if (!ModelFiles::setModificationDate(path, *date))
        DDLogWarn(s_logLevel, QStringLiteral("Could not set the modification date of %1").arg(path));
}

bool LocationsListFiles::saveCustomCollections(const std::optional<QDateTime> &date)
{
    if (m_model.m_blockSaveCustomCollection)
        return false;
    m_model.orderBookmarks();
    if (!writeList(ModelFiles::kCollectionsFileName, ModelFiles::archiveCollections(m_model.m_bookmarksCustomCollections), date))
        return false;
    if (m_model.shouldAnnounceToCloud())
        m_model.pendingBookmarkChanged();
    takeListChangeTime(ModelFiles::kCollectionsFileName, date, &ApplicationDelegate::setLastCollectionsChangeTimestamp);
    return true;
}

void LocationsListFiles::saveSearchHistory(const std::optional<QDateTime> &date)
{
    if (!writeList(ModelFiles::kSearchHistoryFileName, ModelFiles::archiveSearchHistory(m_model.m_searchHistory), date))
        return;
    if (m_model.shouldAnnounceToCloud())
        m_model.pendingBookmarkChanged();
    takeListChangeTime(ModelFiles::kSearchHistoryFileName, date,
                       &ApplicationDelegate::setLastSearchHistoryChangeTimestamp);
}

void LocationsListFiles::loadBookmarks()
{
    m_model.m_isiCloud = false;
    ApplicationDelegate *delegate = ApplicationDelegate::shared();
    const QDateTime stamp = ModelFiles::dateFromSeconds(delegate->lastBookmarkChangeTimestamp());
    const QString path = ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName);
    if (!ModelFiles::existsWithContent(path))
        return;
    // The file this process last wrote or read holds the list in memory.
    const QDateTime modified = ModelFiles::modificationDate(path);
    if (!m_model.m_locationsDictionary.isEmpty() && modified.toMSecsSinceEpoch() == stamp.toMSecsSinceEpoch())
        return;
    const auto bookmarks = readListFile(path, +[](const QByteArray &data) { return ModelFiles::unarchiveBookmarks(data); });
    if (!bookmarks || !m_model.mergeBookmarks(*bookmarks))
        return;
    delegate->setLastBookmarkChangeTimestamp(ModelFiles::secondsSince1970(modified));
    m_model.orderBookmarks();
}

void LocationsListFiles::loadCustomCollections()
{
    if (!m_model.m_bookmarksCustomCollections.isEmpty())
        return;
    const QString path = ModelFiles::pathInDocuments(ModelFiles::kCollectionsFileName);
    if (!ModelFiles::existsWithContent(path))
        return;
    const auto collections = readListFile(path, &ModelFiles::unarchiveCollections);
    if (!collections || !m_model.mergeCollections(*collections))
        return;
    ApplicationDelegate::shared()->setLastCollectionsChangeTimestamp(
        ModelFiles::secondsSince1970(ModelFiles::modificationDate(path)));
    m_model.orderBookmarks();
}

void LocationsListFiles::loadSearchHistory()
{
    if (!m_model.m_searchHistory.isEmpty())
        return;
    const QString path = ModelFiles::pathInDocuments(ModelFiles::kSearchHistoryFileName);
    if (!ModelFiles::existsWithContent(path))
        return;
    const auto history = readListFile(path, &ModelFiles::unarchiveSearchHistory);
    if (!history || !m_model.mergeSearchHistory(*history))
        return;
    ApplicationDelegate::shared()->setLastSearchHistoryChangeTimestamp(
        ModelFiles::secondsSince1970(ModelFiles::modificationDate(path)));
}

void LocationsListFiles::deleteBookmarks()
{
    QFile file(ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName));
    if (file.exists() && !file.remove())
        DDLogError(s_logLevel, QStringLiteral("Error removing document path: %1").arg(file.errorString()));
}

void LocationsListFiles::deleteCustomCollections()
{
    QFile file(ModelFiles::pathInDocuments(ModelFiles::kCollectionsFileName));
    if (file.remove())
        ApplicationDelegate::shared()->setLastCollectionsChangeTimestamp(ApplicationDelegate::kNeverChangedTimestamp);
    else
        DDLogError(s_logLevel, QStringLiteral("Error removing document path: %1").arg(file.errorString()));
}

void LocationsListFiles::deleteSearchHistory()
{
    QFile file(ModelFiles::pathInDocuments(ModelFiles::kSearchHistoryFileName));
    if (file.remove())
        ApplicationDelegate::shared()->setLastSearchHistoryChangeTimestamp(ApplicationDelegate::kNeverChangedTimestamp);
    else
        DDLogError(s_logLevel, QStringLiteral("Error removing document path: %1").arg(file.errorString()));
}
