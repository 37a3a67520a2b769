#include "CloudMerge.h"

#include <cmath>
#include <optional>

#include <QDir>
#include <QPointer>

#include "Cloud/CloudFileVersion.h"
#include "Foundation/DispatchQueue.h"
#include "Services/Logger.h"

#include "ApplicationDelegate.h"
#include "BookmarkDocument.h"
#include "LocationsList.h"
#include "ModelFiles.h"

static LogLevel s_cloudMergeLog{"LocationsList"};

namespace {

const char *const kMemberNames[] = {ModelFiles::kBookmarksFileName, ModelFiles::kCollectionsFileName,
                                    ModelFiles::kSearchHistoryFileName};

// The cloud side of one list: its name in the log, whether the document holds it, its length,
// its date, and how the model takes it.
struct CloudList {
    QString name;
    const char *fileName = nullptr;
    std::optional<qsizetype> count;
    QDateTime date;
    double localTime = 0;
    bool localEmpty = true;
};

CloudList cloudList(int kind, const BookmarkDocument *document, LocationsList &model)
{
    const ApplicationDelegate *delegate = ApplicationDelegate::shared();
    CloudList list;
    list.fileName = kMemberNames[kind];
    switch (kind) {
    case CloudMerge::KindBookmarks:
        list.name = QStringLiteral("Bookmarks");
        if (document && document->bookmarks())
            list.count = document->bookmarks()->size();
        list.date = document ? document->lastBookmarksUpdate() : QDateTime();
        list.localTime = delegate->lastBookmarkChangeTimestamp();
        list.localEmpty = model.locationsDictionary().isEmpty();
        break;
    case CloudMerge::KindCollections:
        list.name = QStringLiteral("Collections");
        if (document && document->collections())
            list.count = document->collections()->size();
        list.date = document ? document->lastCollectionUpdate() : QDateTime();
        list.localTime = delegate->lastCollectionsChangeTimestamp();
        list.localEmpty = model.bookmarksCustomCollections().isEmpty();
        break;
    default:
        list.name = QStringLiteral("SearchHistory");
        if (document && document->searchHistory())
            list.count = document->searchHistory()->size();
        list.date = document ? document->lastSearchHistoryUpdate() : QDateTime();
        list.localTime = delegate->lastSearchHistoryChangeTimestamp();
        list.localEmpty = model.searchHistory().isEmpty();
        break;
    }
    return list;
}

// Bookmark times travel as whole seconds: compared finer, two machines would each find the other
// newer and upload for ever.
int compareTimes(int kind, double cloud, double local)
{
    if (kind == CloudMerge::KindBookmarks) {
        cloud = std::floor(cloud);
        local = std::floor(local);
    } else {
        cloud = std::round(cloud * 1000.0);
        local = std::round(local * 1000.0);
    }
    return cloud < local ? -1 : (cloud > local ? 1 : 0);
}

} // namespace

void CloudMerge::mergeDocument(BookmarkDocument *document, bool pushLocalToICloud)
{
    QPointer<BookmarkDocument> guarded(document);
    LocationsList *model = &m_model;
    dispatchAsyncOnQueue(MainQueue::shared(), [model, guarded, document, pushLocalToICloud] {
        if (!guarded && document)
            return;
        CloudMerge merge(*model);
        // Saves below must not push, and state changes wait; a block someone else holds stays.
        const bool found = model->isBlockingiCloud();
        model->setBlockiCloud(true);
        const int bookmarks = merge.mergeElement(KindBookmarks, document);
        const int collections = merge.mergeElement(KindCollections, document);
        const int history = merge.mergeElement(KindSearchHistory, document);
        model->setBlockiCloud(found);
        if (pushLocalToICloud && (bookmarks == LocalWins || collections == LocalWins || history == LocalWins))
            model->pendingBookmarkChanged();
        if (bookmarks == CloudTaken || collections == CloudTaken)
            merge.refreshScreens();
    });
}

void CloudMerge::refreshScreens()
{
    m_model.checkSelectedCollectionValid(m_model.bookmarksCollectionType(), m_model.bookmarksCollectionFilterString(),
                                         m_model.bookmarksCustomCollectionID());
    ApplicationDelegate::shared()->refreshBookmarksFromiCloud();
}

int CloudMerge::mergeElement(int kind, BookmarkDocument *document)
{
    if (kind < KindBookmarks || kind > KindSearchHistory)
        return CloudTaken;
    const CloudList list = cloudList(kind, document, m_model);
    const QDateTime cloudDate = list.date.isValid() ? list.date : (document ? document->fileModificationDate() : QDateTime());
    const double cloudTime = cloudDate.isValid() ? ModelFiles::secondsSince1970(cloudDate) : 0;
    if (cloudTime > m_model.latestiCloudTimestamp())
        m_model.setLatestiCloudTimestamp(cloudTime);
    DDLogInfo(s_cloudMergeLog, QStringLiteral("%1 Cloud: %2").arg(list.name, cloudDate.toString(Qt::ISODateWithMs)));
    DDLogInfo(s_cloudMergeLog, QStringLiteral("%1 Local: %2")
                              .arg(list.name, ModelFiles::dateFromSeconds(list.localTime).toString(Qt::ISODateWithMs)));

    if (document && cloudDate.isValid() && !list.count) {
        // The writer leaves out an empty list's member: against a local list that is empty or never
        // changed, that is the same list, not a reason to upload.
        const bool neverWritten = !document->hadMember(list.fileName);
        if (neverWritten && (list.localEmpty || list.localTime <= ApplicationDelegate::kNeverChangedTimestamp)) {
            DDLogInfo(s_cloudMergeLog, QStringLiteral("%1: iCloud has equal data.").arg(list.name));
            return Equal;
        }
        DDLogError(s_cloudMergeLog, QStringLiteral("%1: iCloud data is invalid (empty)").arg(list.name));
        return LocalWins;
    }
    const int order = compareTimes(kind, cloudTime, list.localTime);
    if (order == 0) {
        DDLogInfo(s_cloudMergeLog, QStringLiteral("%1: iCloud has equal data.").arg(list.name));
        return Equal;
    }
    if (order < 0) {
        DDLogWarn(s_cloudMergeLog, QStringLiteral("%1: Local data is newer than iCloud!").arg(list.name));
        return LocalWins;
    }
    DDLogWarn(s_cloudMergeLog, QStringLiteral("%1: iCloud has newer data.").arg(list.name));
    m_model.setBlockiCloud(true);
    if (list.count.value_or(0) == 0) {
        DDLogWarn(s_cloudMergeLog, QStringLiteral("No %1 on iCloud. Using local copy instead.").arg(list.name));
        return list.localTime > ApplicationDelegate::kNeverChangedTimestamp ? LocalWins : CloudEmpty;
    }
    ApplicationDelegate *delegate = ApplicationDelegate::shared();
    // A replacement refused while editing is blocked changes nothing, not even the local time, so
    // that the next merge takes the cloud list; it asks for no push either.
    switch (kind) {
    case KindBookmarks:
        if (!m_model.mergeBookmarks(*document->bookmarks()))
            return Equal;
        m_model.setBlockiCloud(true);
        m_model.saveBookmarks(cloudDate);
        delegate->setLastBookmarkChangeTimestamp(cloudTime);
        break;
    case KindCollections:
        if (!m_model.mergeCollections(*document->collections()))
            return Equal;
        m_model.setBlockiCloud(true);
        m_model.saveCustomCollections(cloudDate);
        delegate->setLastCollectionsChangeTimestamp(cloudTime);
        break;
    default:
        if (!m_model.mergeSearchHistory(*document->searchHistory()))
            return Equal;
        m_model.setBlockiCloud(true);
        m_model.saveSearchHistory(cloudDate);
        delegate->setLastSearchHistoryChangeTimestamp(cloudTime);
        break;
    }
    return CloudTaken;
}

void CloudMerge::resolveConflicts(BookmarkDocument *document)
{
    m_model.setBlockEditing(true);
    bool replaced = false;
    bool resolvedAny = false;
    if (!document || document->fileURL().isEmpty()) {
        DDLogError(s_cloudMergeLog, QStringLiteral("Current bookmarkDocument file URL is nil!"));
    } else {
        for (const char *name : kMemberNames) {
            const QString memberPath = QDir(document->fileURL()).filePath(QString::fromLatin1(name));
            const std::optional<QList<CloudFileVersion>> versions =
                CloudFileVersion::unresolvedConflictVersionsOfItemAtURL(memberPath);
            if (versions && versions->isEmpty())
                continue;
            const std::optional<CloudFileVersion> current = CloudFileVersion::currentVersionOfItemAtURL(memberPath);
            if (!current) {
                DDLogError(s_cloudMergeLog,
                           QStringLiteral("Invalid URL for current [NSFileVersion currentVersionOfItemAtURL:] at %1")
                               .arg(memberPath));
                continue;
            }
            if (!versions) {
                DDLogError(s_cloudMergeLog, QStringLiteral("There are no conflicted file versions returned. What!?"));
                continue;
            }
            const CloudFileVersion *newest = &*current;
            for (const CloudFileVersion &version : *versions) {
                if (version.modificationDate() > newest->modificationDate())
                    newest = &version;
            }
            resolvedAny = true;
            if (newest == &*current) {
                resolveConflictWithCurrentVersion(memberPath);
            } else {
                resolveConflictWithConflictVersion(*newest, memberPath);
                replaced = true;
            }
        }
    }
    if (replaced) {
        m_model.setIsOpeningOrCreatingiCloudDocument(true);
        LocationsList *model = &m_model;
        document->revertToContentsOfURL(document->fileURL(), [model, document](bool) {
            if (model->bookmarkDocument() == document)
                model->setIsOpeningOrCreatingiCloudDocument(false);
        });
    }
    if (resolvedAny)
        refreshScreens();
    m_model.setBlockEditing(false);
}

void CloudMerge::resolveConflictWithCurrentVersion(const QString &memberPath)
{
    CloudFileVersion::removeOtherVersionsOfItemAtURL(memberPath);
    if (auto remaining = CloudFileVersion::unresolvedConflictVersionsOfItemAtURL(memberPath)) {
        for (CloudFileVersion &version : *remaining)
            version.setResolved(true);
    }
}

void CloudMerge::resolveConflictWithConflictVersion(const CloudFileVersion &version, const QString &memberPath)
{
    version.replaceItemAtURL(memberPath);
    resolveConflictWithCurrentVersion(memberPath);
}
