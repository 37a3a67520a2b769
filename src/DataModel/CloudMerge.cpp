/*
 * Brings a cloud document's three lists and the model's together, one list at a time, by change
 * time. The newer list is the base; for bookmarks and collections the agreed keys let reconcile
 * carry over what the older side added or deleted, and the result gets a time later than both.
 * mergeDocument does this on the main queue with the cloud block up, then asks for an upload or a
 * screen refresh. resolveConflicts is a separate path: it settles conflicting versions of the
 * member files on disk and reloads the document if one was replaced.
 */
#include "CloudMerge.h"

#include <cmath>
#include <optional>

#include <QDir>
#include <QPointer>

#include "Cloud/CloudFileVersion.h"
#include "Foundation/Clock.h"
#include "Foundation/DispatchQueue.h"
#include "Services/Logger.h"

#include "ApplicationDelegate.h"
#include "BookmarkDocument.h"
#include "CloudAgreement.h"
#include "CustomCollectionsElement.h"
#include "WebcamElement.h"
#include "LocationsList.h"
#include "ModelFiles.h"

static LogLevel s_cloudMergeLog{"LocationsList"};

namespace {

// Indexed by the kind constants, so the order here has to follow theirs.
const char *const kMemberNames[] = {ModelFiles::kBookmarksFileName, ModelFiles::kCollectionsFileName,
                                    ModelFiles::kSearchHistoryFileName};

// The cloud side of one list: its name in the log, whether the document holds it, its length,
// its date, and how the model takes it.
struct CloudList {
    QString name;
    const char *fileName = nullptr;
    // None when the document yields no such list, which mergeElement treats differently from a
    // list of length 0.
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
    // Bookmark times 100.9 and 100.2 both become 100 and count as equal. The other kinds are
    // compared in whole milliseconds, which hides rounding noise in the doubles: 100.0004 and
    // 100.0001 both become 100000.
    if (kind == CloudMerge::KindBookmarks) {
        cloud = std::floor(cloud);
        local = std::floor(local);
    } else {
        cloud = std::round(cloud * 1000.0);
        local = std::round(local * 1000.0);
    }
    return cloud < local ? -1 : (cloud > local ? 1 : 0);
}

// The newer list with the changes the older side made since the agreement: entries it added (not
// agreed, not in the newer list) are appended, entries it deleted (agreed, gone there) are left
// out. Nothing when that changes nothing; else the list and the index where the appended begin.
template <typename Entry>
struct Reconciled {
    QList<Entry> list;
    // Equals the length of the list when entries were left out but none appended.
    qsizetype appendedFrom = 0;
};

template <typename Entry, typename KeyOf>
std::optional<Reconciled<Entry>> reconcile(const QList<Entry> &newer, const QList<Entry> &older,
                                      const QSet<QString> &agreed, KeyOf keyOf)
{
    QSet<QString> newerKeys;
    QSet<QString> olderKeys;
    for (const Entry &entry : newer) {
        if (entry)
            newerKeys.insert(keyOf(*entry));
    }
    for (const Entry &entry : older) {
        if (entry)
            olderKeys.insert(keyOf(*entry));
    }
    Reconciled<Entry> result;
    bool changed = false;
    for (const Entry &entry : newer) {
        if (!entry)
            continue;
        const QString key = keyOf(*entry);
        // With A and B agreed, a newer list A, B, C and an older list A, D, B is left out because
        // the older side deleted it, C stays because it was never agreed, and D is appended below:
        // the result is A, C, D with appendedFrom 2. An entry with an empty key cannot be matched,
        // so it stays.
        if (!key.isEmpty() && agreed.contains(key) && !olderKeys.contains(key))
            changed = true;
        else
            result.list.append(entry);
    }
    result.appendedFrom = result.list.size();
    for (const Entry &entry : older) {
        if (!entry)
            continue;
        const QString key = keyOf(*entry);
        // An agreed entry that the newer list lacks was deleted there and must not come back.
        // Entries with an empty key are not appended either, since nothing shows whether the newer
        // list has them already.
        if (!key.isEmpty() && !agreed.contains(key) && !newerKeys.contains(key)) {
            result.list.append(entry);
            changed = true;
        }
    }
    // Without a change the caller keeps the newer list with its own time, so no upload is caused
    // by a merge that did nothing.
    if (!changed)
        return std::nullopt;
    return result;
}

// The entries from the given index on came from the other list: they follow every other entry in
// the user's order. Bookmarks are copied (the model copies them anyway), collections are shared.
QList<std::shared_ptr<WebcamElement>> placeAppended(QList<std::shared_ptr<WebcamElement>> list, qsizetype from)
{
    // Starting at -1 gives the first appended entry position 0 when nothing precedes it. After
    // positions 0, 4 and 2 the appended ones get 5, 6 and so on; a bookmark without a position
    // does not raise the maximum.
    qint64 last = -1;
    for (qsizetype i = 0; i < from && i < list.size(); ++i)
        last = qMax(last, qint64(list.at(i)->position().value_or(-1)));
    for (qsizetype i = from; i < list.size(); ++i) {
        // The position is set on a copy, so the bookmark object in the list it came from keeps its
        // own. If no copy can be made, the original stays in the list with its old position.
        std::shared_ptr<WebcamElement> copy = WebcamElement::initNewWithCopy(*list.at(i));
        if (!copy)
            continue;
        copy->setPosition(++last);
        list[i] = copy;
    }
    return list;
}

QList<std::shared_ptr<CustomCollectionsElement>> placeAppended(QList<std::shared_ptr<CustomCollectionsElement>> list,
                                                               qsizetype from)
{
    // No null check is needed here: reconcile puts no null entry into its result. The new position
    // is written into the collection object itself.
    qint64 last = -1;
    for (qsizetype i = 0; i < from && i < list.size(); ++i)
        last = qMax(last, list.at(i)->position());
    for (qsizetype i = from; i < list.size(); ++i)
        list.at(i)->setPosition(++last);
    return list;
}

// A change time later than both sides, so that the merged list wins on every machine.
double laterThanBoth(int kind, double cloud, double local)
{
    // The step added must be one that compareTimes can see: a whole second for bookmarks, a
    // millisecond for the rest. With the clock behind at 90, cloud 100.7 and local 103.2, a
    // bookmark list gets 104, which is newer than both.
    const double now = Clock::secondsSince1970();
    if (kind == CloudMerge::KindBookmarks)
        return qMax(std::floor(now), std::floor(qMax(cloud, local)) + 1);
    return qMax(now, qMax(cloud, local) + 0.001);
}

} // namespace

void CloudMerge::mergeDocument(BookmarkDocument *document, bool pushLocalToICloud)
{
    QPointer<BookmarkDocument> guarded(document);
    LocationsList *model = &m_model;
    // The merge runs later, after this call has returned, so the lambda takes the model instead of
    // this object and builds its own CloudMerge. The model itself must still exist by then.
    dispatchAsyncOnQueue(MainQueue::shared(), [model, guarded, document, pushLocalToICloud] {
        // The guarded pointer is null both for a document deleted meanwhile and for a call made
        // without one; the raw pointer, only tested here, tells them apart. Without a document the
        // merge goes on with a cloud time of 0.
        if (!guarded && document)
            return;
        CloudMerge merge(*model);
        // Saves below must not push, and state changes wait; a block someone else holds stays.
        const bool found = model->isBlockingiCloud();
        model->setBlockiCloud(true);
        const int bookmarks = merge.mergeElement(KindBookmarks, document);
        const int collections = merge.mergeElement(KindCollections, document);
        const int history = merge.mergeElement(KindSearchHistory, document);
        // Put back only after the third list, because mergeElement and the functions it calls
        // raise the block themselves and leave it up. It also has to come before the upload
        // request, so that this merge's own block is down by then.
        model->setBlockiCloud(found);
        if (pushLocalToICloud &&
            (bookmarks == LocalWins || collections == LocalWins || history == LocalWins || merge.m_pushAfterwards))
            model->pendingBookmarkChanged();
        // Search history taken from the cloud does not refresh the screens by itself. A list that
        // won locally but took in cloud changes does, through m_refreshAfterwards.
        if (bookmarks == CloudTaken || collections == CloudTaken || merge.m_refreshAfterwards)
            merge.refreshScreens();
    });
}

void CloudMerge::refreshScreens()
{
    // The merge may have removed the custom collection that is selected now, so the selection is
    // checked before the screens are refreshed.
    m_model.checkSelectedCollectionValid(m_model.bookmarksCollectionType(), m_model.bookmarksCollectionFilterString(),
                                         m_model.bookmarksCustomCollectionID());
    ApplicationDelegate::shared()->refreshBookmarksFromiCloud();
}

int CloudMerge::mergeElement(int kind, BookmarkDocument *document)
{
    // The kind is used as an index into kMemberNames, so a value outside the range has to be
    // turned away first.
    if (kind < KindBookmarks || kind > KindSearchHistory)
        return CloudTaken;
    const CloudList list = cloudList(kind, document, m_model);
    // A list without a date of its own is dated by the document's file; with neither date the
    // cloud time is 0.
    const QDateTime cloudDate = list.date.isValid() ? list.date : (document ? document->fileModificationDate() : QDateTime());
    const double cloudTime = cloudDate.isValid() ? ModelFiles::secondsSince1970(cloudDate) : 0;
    // This time only moves forward here, and it does so even when the local list wins afterwards.
    if (cloudTime > m_model.latestiCloudTimestamp())
        m_model.setLatestiCloudTimestamp(cloudTime);
    DDLogInfo(s_cloudMergeLog, QStringLiteral("%1 Cloud: %2").arg(list.name, cloudDate.toString(Qt::ISODateWithMs)));
    DDLogInfo(s_cloudMergeLog, QStringLiteral("%1 Local: %2")
                              .arg(list.name, ModelFiles::dateFromSeconds(list.localTime).toString(Qt::ISODateWithMs)));

    if (document && cloudDate.isValid() && !list.count) {
        // The writer leaves out an empty list's member: against a local list that is empty or never
        // changed, that is the same list, not a reason to upload.
        const bool neverWritten = !document->hadMember(list.fileName);
        // A member that was in the document but yielded no list does not count as an empty list:
        // the code below logs it as invalid and lets the local list win.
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
        // Equal times stand for equal lists; the contents are not compared. The document's keys
        // become the new agreement.
        agreeOn(kind, document);
        return Equal;
    }
    if (order < 0) {
        DDLogWarn(s_cloudMergeLog, QStringLiteral("%1: Local data is newer than iCloud!").arg(list.name));
        // takeChangesFromCloud reads the document's list without checking for it, so it may be
        // called only when there is one. The result is LocalWins whether or not it took something,
        // as the local list has to go up either way.
        if (list.count)
            takeChangesFromCloud(kind, document, cloudTime, list.localTime);
        return LocalWins;
    }
    DDLogWarn(s_cloudMergeLog, QStringLiteral("%1: iCloud has newer data.").arg(list.name));
    m_model.setBlockiCloud(true);
    // An empty cloud list is no deletion to follow while the local list was never changed: the
    // local one stays, and this outcome asks for neither an upload nor a refresh.
    if (list.count.value_or(0) == 0 && list.localTime <= ApplicationDelegate::kNeverChangedTimestamp) {
        DDLogWarn(s_cloudMergeLog, QStringLiteral("No %1 on iCloud. Using local copy instead.").arg(list.name));
        return CloudEmpty;
    }
    // A newer empty list is a deletion made on another machine: it is taken like any other list.
    return takeCloudList(kind, document, cloudDate, list.localTime) ? CloudTaken : Equal;
}

std::optional<CloudAgreement::List> CloudMerge::agreedList(int kind)
{
    switch (kind) {
    case KindBookmarks:
        return CloudAgreement::List::Bookmarks;
    case KindCollections:
        return CloudAgreement::List::Collections;
    // Search history has no agreement, so it is taken whole or left whole, never reconciled.
    default:
        return std::nullopt;
    }
}

void CloudMerge::agreeOn(int kind, const BookmarkDocument *document)
{
    if (!document)
        return;
    // A list the document does not hold leaves its earlier agreement untouched, and search history
    // matches neither branch.
    if (kind == KindBookmarks && document->bookmarks())
        CloudAgreement::setAgreed(CloudAgreement::List::Bookmarks, document->fileURL(),
                                  CloudAgreement::bookmarkKeys(*document->bookmarks()));
    else if (kind == KindCollections && document->collections())
        CloudAgreement::setAgreed(CloudAgreement::List::Collections, document->fileURL(),
                                  CloudAgreement::collectionKeys(*document->collections()));
}

bool CloudMerge::takeCloudList(int kind, BookmarkDocument *document, const QDateTime &cloudDate, double localTime)
{
    ApplicationDelegate *delegate = ApplicationDelegate::shared();
    const double cloudTime = ModelFiles::secondsSince1970(cloudDate);
    const std::optional<CloudAgreement::List> kept = agreedList(kind);
    // Without an agreement an entry missing on one side could be new on the other or deleted here.
    // The cloud list is then taken as it is, with the cloud's time.
    const std::optional<QSet<QString>> agreed = kept ? CloudAgreement::agreed(*kept, document->fileURL()) : std::nullopt;
    // What this machine added or deleted since the last agreement stays so; the merged list then
    // carries a time of its own and goes up.
    double time = cloudTime;
    // Passes its argument through and, when there is a merged list, moves the time past both
    // sides. It is generic because bookmarks and collections give different result types.
    auto reconciled = [&](auto merged) {
        if (merged) {
            time = laterThanBoth(kind, cloudTime, localTime);
            m_pushAfterwards = true;
            DDLogInfo(s_cloudMergeLog, QStringLiteral("Kept the changes made here since the last agreement with iCloud."));
        }
        return merged;
    };
    // A replacement refused while editing is blocked changes nothing, not even the local time, so
    // that the next merge takes the cloud list; it asks for no push either.
    switch (kind) {
    case KindBookmarks: {
        BookmarkDocument::Bookmarks list = document->bookmarks().value_or(BookmarkDocument::Bookmarks());
        if (agreed) {
            // The cloud list is the newer one here, so the appended entries are local additions
            // and get positions after the cloud's.
            if (auto merged = reconciled(reconcile(list, m_model.locationsDictionary(), *agreed, &CloudAgreement::bookmarkKey)))
                list = placeAppended(merged->list, merged->appendedFrom);
        }
        if (!m_model.mergeBookmarks(list))
            return false;
        // The block is raised again between replacing and saving, because a save made while it is
        // down could push.
        m_model.setBlockiCloud(true);
        m_model.saveBookmarks(ModelFiles::dateFromSeconds(time));
        // A list taken unchanged leaves both sides with the same time, so the next merge finds
        // them equal. A reconciled one leaves the local time later, so the next merge lets the
        // local list win until it is uploaded.
        delegate->setLastBookmarkChangeTimestamp(time);
        break;
    }
    case KindCollections: {
        BookmarkDocument::Collections list = document->collections().value_or(BookmarkDocument::Collections());
        if (agreed) {
            // Collections are matched by title, so a rename counts as a deletion and an addition:
            // if "Alps" was agreed and is called "Peaks" here now, the cloud's "Alps" is left out
            // and the local "Peaks" appended.
            if (auto merged = reconciled(reconcile(list, m_model.bookmarksCustomCollections(), *agreed,
                                                   &CloudAgreement::collectionKey)))
                list = placeAppended(merged->list, merged->appendedFrom);
        }
        if (!m_model.mergeCollections(list))
            return false;
        m_model.setBlockiCloud(true);
        m_model.saveCustomCollections(ModelFiles::dateFromSeconds(time));
        delegate->setLastCollectionsChangeTimestamp(time);
        break;
    }
    default:
        if (!m_model.mergeSearchHistory(document->searchHistory().value_or(BookmarkDocument::SearchEntries())))
            return false;
        m_model.setBlockiCloud(true);
        m_model.saveSearchHistory(cloudDate);
        delegate->setLastSearchHistoryChangeTimestamp(cloudTime);
        break;
    }
    // A reconciled list differs from the one in the document, so the document's keys must not be
    // recorded as agreed; local additions and deletions would lose their meaning before they were
    // uploaded.
    if (!m_pushAfterwards)
        agreeOn(kind, document);
    return true;
}

// The mirror of takeCloudList for a newer local list: the local list is the base, the cloud's
// additions are appended and its deletions are followed. The document must hold the list of this
// kind.
void CloudMerge::takeChangesFromCloud(int kind, BookmarkDocument *document, double cloudTime, double localTime)
{
    const std::optional<CloudAgreement::List> kept = agreedList(kind);
    const std::optional<QSet<QString>> agreed = kept ? CloudAgreement::agreed(*kept, document->fileURL()) : std::nullopt;
    // Search history ends here too, as it has no agreement, so the else branch below deals with
    // collections alone.
    if (!agreed)
        return;
    ApplicationDelegate *delegate = ApplicationDelegate::shared();
    const double time = laterThanBoth(kind, cloudTime, localTime);
    bool taken = false;
    if (kind == KindBookmarks) {
        const BookmarkDocument::Bookmarks local = m_model.locationsDictionary();
        if (auto merged = reconcile(local, *document->bookmarks(), *agreed, &CloudAgreement::bookmarkKey)) {
            // If the model refuses the replacement, nothing is saved and the local change time
            // stays, so a later merge can try again against the same agreement.
            taken = m_model.mergeBookmarks(placeAppended(merged->list, merged->appendedFrom));
            if (taken) {
                m_model.setBlockiCloud(true);
                m_model.saveBookmarks(ModelFiles::dateFromSeconds(time));
                delegate->setLastBookmarkChangeTimestamp(time);
            }
        }
    } else {
        const BookmarkDocument::Collections local = m_model.bookmarksCustomCollections();
        if (auto merged = reconcile(local, *document->collections(), *agreed, &CloudAgreement::collectionKey)) {
            taken = m_model.mergeCollections(placeAppended(merged->list, merged->appendedFrom));
            if (taken) {
                m_model.setBlockiCloud(true);
                m_model.saveCustomCollections(ModelFiles::dateFromSeconds(time));
                delegate->setLastCollectionsChangeTimestamp(time);
            }
        }
    }
    if (taken) {
        DDLogInfo(s_cloudMergeLog, QStringLiteral("Kept the changes made on another machine since the last agreement with iCloud."));
        // The caller returns LocalWins, which by itself refreshes nothing, so the screens learn of
        // the new entries through this flag. No agreement is recorded, because the document does
        // not hold the merged list yet.
        m_refreshAfterwards = true;
    }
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
            // An empty list means no conflict. No list at all means the versions could not be
            // read, and goes on to be logged below.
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
                // The comparison is strict, so on equal dates the current version stays, and among
                // equally new conflict versions the first one found. The pointer refers to current
                // or into versions, which both live until the end of this round.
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
    // The member files changed on disk under the open document, so it has to read them again.
    if (replaced) {
        m_model.setIsOpeningOrCreatingiCloudDocument(true);
        LocationsList *model = &m_model;
        document->revertToContentsOfURL(document->fileURL(), [model, document](bool) {
            // By the time this runs the model may have moved on to another document, whose opening
            // flag must not be cleared. The old pointer is only compared, not dereferenced.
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
    // Whatever is still listed after the removal is marked as resolved, so that it is not reported
    // as a conflict again.
    if (auto remaining = CloudFileVersion::unresolvedConflictVersionsOfItemAtURL(memberPath)) {
        for (CloudFileVersion &version : *remaining)
            version.setResolved(true);
    }
}

void CloudMerge::resolveConflictWithConflictVersion(const CloudFileVersion &version, const QString &memberPath)
{
    // The winning version has to be copied into place first, since the next step removes the other
    // versions, this one among them.
    version.replaceItemAtURL(memberPath);
    resolveConflictWithCurrentVersion(memberPath);
}
