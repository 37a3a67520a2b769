/*
 * Reads, writes and deletes the three list files of the shared model: bookmarks, custom
 * collections and search history. A save copies its list on the calling thread and hands the
 * copies to queueSave, which sets the list's change time at once and leaves encoding and writing
 * to the queue's worker; the completion then either follows up or puts the change time back. A
 * load fills the model through its merge methods and takes the file's modification date as the
 * change time, so that comparing the two later tells whether memory and file agree. Bookmarks have
 * to be loaded before collections, because members are checked against the bookmark list, and a
 * list with a save under way is not read from its file.
 */
#include "LocationsListFiles.h"

#include <future>

#include <sys/stat.h>

#include <QFile>

#include "Foundation/Clock.h"
#include "Services/Logger.h"

#include "ApplicationDelegate.h"
#include "ModelFiles.h"
#include "WebcamLogins.h"

static LogLevel s_locationsListFilesLog{"LocationsList"};

namespace {

// The decoded list of a file; nothing, after logging, when the file cannot be read or decoded.
template <class List>
std::optional<List> readListFile(const QString &path, std::optional<List> (*unarchive)(const QByteArray &))
{
    // A failed read and a failed decode end alike as an empty optional, while a file holding an
    // empty list gives a list with no entries, so callers can tell the two apart.
    const std::optional<QByteArray> data = ModelFiles::readFile(path);
    std::optional<List> list = data ? unarchive(*data) : std::nullopt;
    if (!list)
        DDLogError(s_locationsListFilesLog, QStringLiteral("Could not read the list in %1").arg(path));
    return list;
}

// What tells one file from another written at its place: a save replaces it whole.
struct FileIdentity {
    // The size of -1 keeps a default identity from equalling that of a real file, whose size is
    // never negative.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    qint64 modifiedNs = 0;
    bool operator==(const FileIdentity &) const = default;
};

// Gives nothing when the file cannot be examined; compared with a known identity, that counts as
// different, so a vanished file is treated like a replaced one.
std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // Seconds and nanoseconds are joined into one count: 5 s and 20 ns become 5000000020. The cast
    // comes before the multiplication so that it is done in 64 bits.
    return FileIdentity{status.st_dev, status.st_ino, status.st_size,
                        qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

} // namespace

// One read of the bookmarks file made ahead of loadBookmarks. The future comes from std::async, so
// destroying this object waits for the worker to finish; dropping an unused prefetch can therefore
// block for the rest of the read.
struct BookmarksPrefetch {
    // The identity belongs to the bytes that were decoded. The bookmarks are absent when the file
    // was read but could not be decoded.
    struct Result {
        FileIdentity identity;
        std::optional<QList<LocationsList::Bookmark>> bookmarks;
    };
    QString path;
    // Can be taken with get() only once, which is why loadBookmarks moves the whole prefetch out
    // of the model first.
    std::future<std::optional<Result>> result;
};

ListSaveQueue &LocationsListFiles::saveQueue()
{
    if (!m_model.m_saveQueue)
        m_model.m_saveQueue = std::make_unique<ListSaveQueue>();
    return *m_model.m_saveQueue;
}

// Asks without creating the queue: when none exists yet, no save was ever asked for.
bool LocationsListFiles::isSaving(const char *fileName)
{
    return m_model.m_saveQueue && m_model.m_saveQueue->isSaving(ModelFiles::pathInDocuments(fileName));
}

// The common path of all saves. The archive block is run by the queue and must own what it uses,
// since the model's lists may change meanwhile. The getter and setter choose which change time
// belongs to the file, afterWrite runs only after a successful write, and done runs in either
// case, after the change time is settled.
void LocationsListFiles::queueSave(const char *fileName, ListSaveQueue::Archive archive,
                                   const std::optional<QDateTime> &fileDate, double changeTime, Getter getChangeTime,
                                   Setter setChangeTime, std::function<void()> afterWrite, SaveDone done,
                                   ListSaveQueue::Written written)
{
    // Counted when the save is asked for, not when it ends, so a merge worked out from the earlier
    // lists is recognised as outdated straight away.
    ++m_model.m_listGeneration;
    if (qstrcmp(fileName, ModelFiles::kBookmarksFileName) == 0)
        m_model.m_bookmarksFileHeld = true;
    ApplicationDelegate *delegate = ApplicationDelegate::shared();
    // Kept for the failure case, where the change time has to return to what it was before this
    // save.
    const double before = (delegate->*getChangeTime)();
    (delegate->*setChangeTime)(changeTime);
    // The cloud's block is often held only around the call that asks for the save.
    const bool announce = m_model.shouldAnnounceToCloud();
    LocationsList *model = &m_model;
    const QString path = ModelFiles::pathInDocuments(fileName);
    saveQueue().save(path, std::move(archive), fileDate,
                     [model, path, before, changeTime, getChangeTime, setChangeTime, announce,
                      afterWrite = std::move(afterWrite), done = std::move(done)](bool written, const QString &error) {
        // A list that did not reach the disk has not changed as far as the cloud and the change time go.
        if (!written) {
            DDLogError(s_locationsListFilesLog, QStringLiteral("Error writing document path: %1 (%2)").arg(path, error));
            ApplicationDelegate *delegate = ApplicationDelegate::shared();
            // Goes back only if no later save has moved the time on. With 100 before and 200 for
            // this save, a failure restores 100; if another save has set 300 meanwhile, 300 stays.
            if (delegate && (delegate->*getChangeTime)() == changeTime)
                (delegate->*setChangeTime)(before);
        } else {
            if (afterWrite)
                afterWrite();
            if (announce)
                model->pendingBookmarkChanged();
        }
        if (done)
            done(written);
    }, std::move(written));
}

// Sorts the list, copies it and queues the write. While bookmark saving is blocked nothing is
// queued and done hears false before this returns.
void LocationsListFiles::saveBookmarks(const std::optional<QDateTime> &date, SaveDone done)
{
    if (m_model.m_blockSaveBookmarks) {
        if (done)
            done(false);
        return;
    }
    // Must come before the records are taken below, because the file holds them in array order.
    m_model.orderBookmarks();
    // The file carries the time of asking, so that the change time is known before the write ends.
    const QDateTime when = date ? *date : ModelFiles::dateFromSeconds(Clock::secondsSince1970());
    // Two lists are needed: these pointers share the live records, whose keychain items are
    // handled after the write, while the copies below are what the worker encodes, so edits made
    // meanwhile do not reach it.
    const QList<Bookmark> records = m_model.m_locationsDictionary;
    auto copies = std::make_shared<const QList<Bookmark>>(ModelFiles::copiesOf(records));
    // The file names the cameras; their logins follow, and only then go what no record needs.
    const auto storeLogins = [records] {
        for (const Bookmark &element : records)
            element->storeKeychainItems();
        for (const Bookmark &element : records)
            element->removeStaleKeychainItems();
    };
    // The accounts are captured as they stand now and their logins are read before the list is
    // encoded. The keychain step is passed as afterWrite, so a failed write neither stores nor
    // removes an item.
    queueSave(ModelFiles::kBookmarksFileName,
              [copies, logins = m_model.m_loginsToRead] {
                  for (const auto &[account, address] : logins)
                      WebcamLogins::readNoting(account, address);
                  return ModelFiles::archiveBookmarks(*copies);
              },
              when,
              ModelFiles::secondsSince1970(when), &ApplicationDelegate::lastBookmarkChangeTimestamp,
              &ApplicationDelegate::setLastBookmarkChangeTimestamp, storeLogins, std::move(done));
}

// Queues three ready-made archives under one common time. Unlike the single saves it does not look
// at the block flags, sort the bookmarks or touch the keychain; the bytes are written as given.
void LocationsListFiles::saveArchives(const LocationsList::SyncArchives &archives, SaveDone done)
{
    const QDateTime when = ModelFiles::dateFromSeconds(Clock::secondsSince1970());
    const double seconds = ModelFiles::secondsSince1970(when);
    // Shared by the three completions. For the outcomes true, false, true, left goes 3, 2, 1, 0
    // and written ends false, so done is called once, with false, after the third.
    struct Count {
        int left = 3;
        bool written = true;
    };
    auto count = std::make_shared<Count>();
    // Each queueSave gets its own copy of this block, but all copies point to the same Count.
    const auto one = [count, done = std::move(done)](bool written) {
        count->written = count->written && written;
        if (--count->left == 0 && done)
            done(count->written);
    };
    // The reference to archives is used only during this call. The block returned holds its own
    // copy of the callback, because it runs after the caller's archives may be gone.
    const auto written = [&archives](const char *fileName) -> ListSaveQueue::Written {
        if (!archives.written)
            return {};
        return [then = archives.written, fileName] { then(fileName); };
    };
    queueSave(ModelFiles::kBookmarksFileName, [bytes = archives.bookmarks] { return bytes; }, when, seconds,
              &ApplicationDelegate::lastBookmarkChangeTimestamp, &ApplicationDelegate::setLastBookmarkChangeTimestamp, {}, one,
              written(ModelFiles::kBookmarksFileName));
    queueSave(ModelFiles::kCollectionsFileName, [bytes = archives.collections] { return bytes; }, when, seconds,
              &ApplicationDelegate::lastCollectionsChangeTimestamp, &ApplicationDelegate::setLastCollectionsChangeTimestamp,
              {}, one, written(ModelFiles::kCollectionsFileName));
    queueSave(ModelFiles::kSearchHistoryFileName, [bytes = archives.searches] { return bytes; }, when, seconds,
              &ApplicationDelegate::lastSearchHistoryChangeTimestamp,
              &ApplicationDelegate::setLastSearchHistoryChangeTimestamp, {}, one, written(ModelFiles::kSearchHistoryFileName));
}

// Follows the pattern of saveBookmarks with its own block flag, but has no keychain step.
void LocationsListFiles::saveCustomCollections(const std::optional<QDateTime> &date, SaveDone done)
{
    if (m_model.m_blockSaveCustomCollection) {
        if (done)
            done(false);
        return;
    }
    m_model.orderBookmarks();
    auto copies = std::make_shared<const QList<LocationsList::Collection>>(ModelFiles::copiesOf(m_model.m_bookmarksCustomCollections));
    // Without a date the file is given none, yet the change time is still set to the moment of
    // asking.
    queueSave(ModelFiles::kCollectionsFileName, [copies] { return ModelFiles::archiveCollections(*copies); }, date,
              date ? ModelFiles::secondsSince1970(*date) : Clock::secondsSince1970(),
              &ApplicationDelegate::lastCollectionsChangeTimestamp, &ApplicationDelegate::setLastCollectionsChangeTimestamp,
              {}, std::move(done));
}

// No flag blocks this save, so done waits for the outcome of the write in every case.
void LocationsListFiles::saveSearchHistory(const std::optional<QDateTime> &date, SaveDone done)
{
    auto copies = std::make_shared<const QList<LocationsList::SearchEntry>>(ModelFiles::copiesOf(m_model.m_searchHistory));
    queueSave(ModelFiles::kSearchHistoryFileName, [copies] { return ModelFiles::archiveSearchHistory(*copies); },
              date, date ? ModelFiles::secondsSince1970(*date) : Clock::secondsSince1970(),
              &ApplicationDelegate::lastSearchHistoryChangeTimestamp,
              &ApplicationDelegate::setLastSearchHistoryChangeTimestamp, {}, std::move(done));
}

// Brings the bookmarks in memory level with the file, reading only when the file exists with
// content, no save is under way and its date differs from the change time. An empty list in memory
// is read even when the dates agree.
void LocationsListFiles::loadBookmarks()
{
    // Taken out before the early returns, so a prefetch serves one load at most. On a return that
    // does not use it, it is destroyed here, which waits for its worker.
    const std::shared_ptr<BookmarksPrefetch> prefetch = std::exchange(m_model.m_bookmarksPrefetch, nullptr);
    m_model.m_isiCloud = false;
    ApplicationDelegate *delegate = ApplicationDelegate::shared();
    const QDateTime stamp = ModelFiles::dateFromSeconds(delegate->lastBookmarkChangeTimestamp());
    const QString path = ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName);
    // A save on its way holds the list in memory, newer than the file.
    if (!ModelFiles::existsWithContent(path) || isSaving(ModelFiles::kBookmarksFileName))
        return;
    // The file this process last wrote or read holds the list in memory.
    const QDateTime modified = ModelFiles::modificationDate(path);
    // Compared in whole milliseconds, because the change time is stored as floating-point seconds
    // and need not match the date exactly.
    if (!m_model.m_locationsDictionary.isEmpty() && modified.toMSecsSinceEpoch() == stamp.toMSecsSinceEpoch()) {
        m_model.m_bookmarksFileHeld = true;
        return;
    }
    // Nothing comes back when the file was replaced or could not be decoded ahead; the file is
    // then read here.
    std::optional<QList<Bookmark>> bookmarks = prefetchedBookmarks(prefetch.get(), path);
    if (!bookmarks)
        bookmarks = readListFile(path, +[](const QByteArray &data) { return ModelFiles::unarchiveBookmarks(data); });
    // The merge also refuses while editing is blocked. The change time then stays as it was, so a
    // later load still sees the difference and tries again.
    if (!bookmarks || !m_model.mergeBookmarks(*bookmarks))
        return;
    m_model.m_bookmarksFileHeld = true;
    // This date was taken before the content was read. If the file is replaced in between, the
    // older date is recorded and the next load reads again instead of missing the change.
    delegate->setLastBookmarkChangeTimestamp(ModelFiles::secondsSince1970(modified));
    m_model.orderBookmarks();
}

void LocationsListFiles::prefetchBookmarks()
{
    auto prefetch = std::make_shared<BookmarksPrefetch>();
    prefetch->path = ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName);
    // The async policy starts the thread now; a deferred task would do the work only when asked
    // for its result. The block captures the path by value and nothing of the model, so it needs
    // no locking.
    prefetch->result = std::async(std::launch::async, [path = prefetch->path]() -> std::optional<BookmarksPrefetch::Result> {
        const std::optional<FileIdentity> before = identityOf(path);
        const std::optional<QByteArray> data = before ? ModelFiles::readFile(path) : std::nullopt;
        if (!data)
            return std::nullopt;
        // A failed decode is still passed on as a result; prefetchedBookmarks then returns its
        // empty optional and loadBookmarks falls back to reading.
        BookmarksPrefetch::Result result{*before, ModelFiles::unarchiveBookmarks(*data)};
        // Replaced while it was read: what was read may be neither file.
        if (identityOf(path) != before)
            return std::nullopt;
        return result;
    });
    m_model.m_bookmarksPrefetch = std::move(prefetch);
}

bool LocationsListFiles::prefetchDone(BookmarksPrefetch *prefetch)
{
    // A wait of zero seconds only polls, so this does not hold up the caller.
    return !prefetch || prefetch->result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Blocks until the worker is done, then gives its list only if the file at the path is still the
// one it read. Calling it twice on one prefetch is not allowed, since get() leaves the future
// without a result.
std::optional<QList<LocationsList::Bookmark>> LocationsListFiles::prefetchedBookmarks(BookmarksPrefetch *prefetch,
                                                                                     const QString &path)
{
    if (!prefetch || prefetch->path != path)
        return std::nullopt;
    std::optional<BookmarksPrefetch::Result> result = prefetch->result.get();
    if (!result || identityOf(path) != result->identity)
        return std::nullopt;
    return std::move(result->bookmarks);
}

// Fills only an empty list; collections already in memory are kept whatever the file's date says.
void LocationsListFiles::loadCustomCollections()
{
    if (!m_model.m_bookmarksCustomCollections.isEmpty() || isSaving(ModelFiles::kCollectionsFileName))
        return;
    const QString path = ModelFiles::pathInDocuments(ModelFiles::kCollectionsFileName);
    if (!ModelFiles::existsWithContent(path))
        return;
    const auto collections = readListFile(path, &ModelFiles::unarchiveCollections);
    if (!collections || !m_model.mergeCollections(*collections))
        return;
    // Set before members are dropped: the save that may follow puts its own time here, and if it
    // fails, the time goes back to this file's date.
    ApplicationDelegate::shared()->setLastCollectionsChangeTimestamp(
        ModelFiles::secondsSince1970(ModelFiles::modificationDate(path)));
    // A removal writes the bookmarks before the collections: stopped in between, a collection still
    // names the removed camera and would count one member more than it shows.
    if (dropMembersWithoutBookmark())
        saveCustomCollections(std::nullopt, {});
    m_model.orderBookmarks();
}

// Removes collection members that have no bookmark and tells whether any went, so that the caller
// saves only then.
bool LocationsListFiles::dropMembersWithoutBookmark()
{
    // Only against the list the bookmarks file holds: a file not read (missing, unreadable) says
    // nothing about which cameras are gone.
    const QString bookmarksPath = ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName);
    const QDateTime stamp = ModelFiles::dateFromSeconds(ApplicationDelegate::shared()->lastBookmarkChangeTimestamp());
    // A pending save means memory is newer than the file and can be relied on. Otherwise all three
    // must hold: the list was read or written by this process, the file has content, and its date
    // equals the change time to the millisecond.
    const bool listKnown = isSaving(ModelFiles::kBookmarksFileName)
                           || (m_model.m_bookmarksFileHeld && ModelFiles::existsWithContent(bookmarksPath)
                               && ModelFiles::modificationDate(bookmarksPath).toMSecsSinceEpoch() == stamp.toMSecsSinceEpoch());
    if (!listKnown)
        return false;
    bool dropped = false;
    for (const LocationsList::Collection &collection : std::as_const(m_model.m_bookmarksCustomCollections)) {
        // The compound assignment evaluates its right side every time, so the remaining
        // collections are still gone through after one has lost a member. Null members are dropped
        // as well.
        dropped |= collection->webcamElements().removeIf([this](const CustomCollectionsElement::Member &member) {
                       if (member && m_model.isBookmarked(member->webcamsTravelID()))
                           return false;
                       DDLogWarn(s_locationsListFilesLog, QStringLiteral("Dropped a collection member that is no bookmark"));
                       return true;
                   }) > 0;
    }
    return dropped;
}

// Like the collections, read only into an empty history with no save of it under way.
void LocationsListFiles::loadSearchHistory()
{
    if (!m_model.m_searchHistory.isEmpty() || isSaving(ModelFiles::kSearchHistoryFileName))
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

// Removes the file and leaves the list in memory alone. A file that does not exist counts as done
// and logs nothing.
void LocationsListFiles::deleteBookmarks()
{
    // A save still on its way would bring the file back.
    m_model.waitForSaves();
    QFile file(ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName));
    if (file.exists() && !file.remove())
        DDLogError(s_locationsListFilesLog, QStringLiteral("Error removing document path: %1").arg(file.errorString()));
}

// The change time returns to its never-changed value only when the file was really removed; after
// a failure it still describes the file left behind.
void LocationsListFiles::deleteCustomCollections()
{
    m_model.waitForSaves();
    QFile file(ModelFiles::pathInDocuments(ModelFiles::kCollectionsFileName));
    if (file.remove())
        ApplicationDelegate::shared()->setLastCollectionsChangeTimestamp(ApplicationDelegate::kNeverChangedTimestamp);
    else
        DDLogError(s_locationsListFilesLog, QStringLiteral("Error removing document path: %1").arg(file.errorString()));
}

void LocationsListFiles::deleteSearchHistory()
{
    m_model.waitForSaves();
    QFile file(ModelFiles::pathInDocuments(ModelFiles::kSearchHistoryFileName));
    if (file.remove())
        ApplicationDelegate::shared()->setLastSearchHistoryChangeTimestamp(ApplicationDelegate::kNeverChangedTimestamp);
    else
        DDLogError(s_locationsListFilesLog, QStringLiteral("Error removing document path: %1").arg(file.errorString()));
}
