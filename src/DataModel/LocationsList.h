#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "Foundation/KeyedCodable.h"

#include "CustomCollectionsElement.h"
#include "SearchLocationElement.h"
#include "WebcamElement.h"
#include "WebcamListType.h"

class QObject;
class ApplicationDelegate;
class ListSaveQueue;
class BookmarkDocument;
class CloudQuery;
class CloudSync;

// The bookmark filter (field `bookmarksCollectionType`). Any other value shows all bookmarks.
enum BookmarkCollectionType : int {
    BookmarkCollectionAll = 0,
    BookmarkCollectionManual = 1,
    BookmarkCollectionLive = 2,
    BookmarkCollectionVideo = 3,
    BookmarkCollectionTimelapse = 4,
    BookmarkCollectionCountry = 5,
    BookmarkCollectionDaylight = 6,
    BookmarkCollectionCustom = 7,
};

struct BookmarksPrefetch;

// The program's one model object: the bookmarks (an ordered array plus the set of their ids), the
// custom collections, the bookmark filter, the place results and the search history with their
// files, and the flags of the cloud sync. Everything but the creation of the shared instance runs on
// the main thread.
//
// The bookmark array is kept in the display order of the current filter; each record's `position`
// keeps the user's own order.
class LocationsList final {
    Q_DISABLE_COPY_MOVE(LocationsList)

public:
    using Bookmark = std::shared_ptr<WebcamElement>;
    using Collection = std::shared_ptr<CustomCollectionsElement>;
    using SearchEntry = std::shared_ptr<SearchLocationElement>;

    static constexpr quint64 kInvalidBackgroundTask = 0;
    static constexpr const char *kBookmarksChangedNotification = "bookmarksChanged";
    // The remembered filter in the user-defaults store; the free text is never remembered.
    static constexpr const char *kLastBookmarkCollectionTypeKey = "LastBookmarkCollectionType";
    static constexpr const char *kLastBookmarkCollectionCountryKey = "LastBookmarkCollectionCountry";
    static constexpr const char *kLastBookmarkCollectionCustomIDKey = "LastBookmarkCollectionCustomID";

    static LocationsList *sharedLocationsList();
    // Puts the shared instance back into its freshly created state: empty lists, initial fields,
    // no pending cloud notice. Loads nothing.
    // Whether the bookmarks file read ahead is decoded (or none is being read).
    bool bookmarksPrefetchDoneForTesting() const;
    void resetForTesting();

    // The first path of the user's Documents directory.
    QString storagePath() const;

    // ---- Bookmark list
    // Appends a copy at the end (position = count) and saves. Refused while editing is blocked and
    // for a webcam whose id is bookmarked already.
    bool addLocation(const Bookmark &element);
    // Appends the record itself at the end without saving; refused like addLocation.
    bool addManualLocation(const Bookmark &element);
    // Appends a copy that keeps its own position; saves when asked.
    bool addLocationAtGivenPosition(const Bookmark &element, bool save);
    // Removes the index-th bookmark of the filtered view; the others keep the user's order. The
    // bookmarks are saved, then the collections, and only then go the camera's keychain items.
    bool removeLocation(int listType, int index);
    void removeAllLocations();
    // Indexes of the whole array; a destination past the end appends.
    void changeOrder(int from, int to);
    // Renumbers the array in its present order; saves when a position changed or a record was dirty.
    void adjustPositions();
    // Sorts the array by the current filter type.
    void orderBookmarks();

    bool isBookmarked(const QString &webcamtravelid) const;
    bool isBookmarked(const WebcamElement *element) const;
    const QList<Bookmark> &bookmarkLocations() const { return m_locationsDictionary; }
    const QList<Bookmark> &locationsDictionary() const { return m_locationsDictionary; }
    const QSet<QString> &bookmarkWebcamsTravelIDs() const { return m_bookmarkWebcamsTravelIDs; }
    Bookmark getElementForWebcamsTravelID(const QString &webcamtravelid) const;

    // ---- Access by WebcamListType (0 bookmarks under the filter, 7 place results)
    int getCount(int listType) const;
    Bookmark getElement(int listType, int index) const;
    // WebcamElement records for 0 (unfiltered), SearchLocationElement records for 7, else nothing.
    std::optional<QList<KeyedObject>> getStorage(int listType) const;

    // ---- Bookmark filter
    int bookmarksCollectionType() const { return m_bookmarksCollectionType; }
    void setBookmarksCollectionType(int type) { m_bookmarksCollectionType = type; }
    QString bookmarksCollectionFilterString() const { return m_bookmarksCollectionFilterString; }
    void setBookmarksCollectionFilterString(const QString &country) { m_bookmarksCollectionFilterString = country; }
    int bookmarksCustomCollectionID() const { return m_bookmarksCustomCollectionID; }
    void setBookmarksCustomCollectionID(int index) { m_bookmarksCustomCollectionID = index; }
    // A null text means no text filter.
    QString bookmarkSearchString() const { return m_bookmarkSearchString; }
    void setBookmarkSearchString(const QString &text) { m_bookmarkSearchString = text; }

    bool findBookmarkSearchString(const WebcamElement &element) const;
    // Count mode: the number of matches. Index mode: the array index of the index-th match, or -1.
    int findMatchingBookmarksAbstractWithCount(bool count, int index, int type, const QString &country,
                                               int customID) const;
    int findMatchingBookmarksCount(int type, const QString &country, int customID) const;
    int getBookmarkCountForCollectionType(int type, const QString &country, int customID) const;
    int findMatchingBookmarksElement(int index) const;
    QString titleForCollectionType(int type, const QString &country, int customID) const;
    // The countries of the bookmarks that have a position, each once, sorted.
    QStringList bookmarkCountries() const;
    // The country of a bookmark's city ("Country, City"): the text before the first comma (the whole
    // text without one), trimmed.
    static QString countryOfCity(const QString &city);
    // Resets the filter to all bookmarks (and the remembered keys) when the combination is invalid.
    void checkSelectedCollectionValid(int type, const QString &country, int customID);
    // Writes the three remembered keys from the current filter and synchronizes the store.
    void storeBookmarkFilter();
    // Takes the filter from the remembered keys, then checks it.
    void restoreBookmarkFilter();

    // ---- Custom collections
    QList<Collection> &bookmarksCustomCollections() { return m_bookmarksCustomCollections; }
    // With the sync id an exported list gave it, unless a collection here has that id already.
    int createNewCustomCollectionWithTitle(const QString &title, const QString &syncID = {});
    bool changeTitle(const QString &title, int index);
    bool deleteCustomCollectionAtIndex(int index);
    bool changeCustomCollectionOrderFromLocation(int from, int to);
    void adjustCustomCollectionPositions();
    int getBookmarkCountForCustomCollection(int index) const;
    QString titleForCustomCollection(int index) const;
    bool isBookmark(const QString &webcamsTravelID, int index) const;
    bool assignBookmark(const QString &webcamsTravelID, int index, bool persist);
    bool removeBookmark(const QString &webcamsTravelID, int index, bool persist);
    void removeBookmarkFromAllCollections(const QString &webcamsTravelID);
    bool changeBookmarkOrderFromLocation(int from, int to, int index);
    void adjustWebcamsPositionsOfCustomCollection(int index);
    // The member's position in the collection the filter selects; 0 when there is none.
    qint64 positionInCustomCollection(const QString &webcamsTravelID) const;

    // ---- Place results and search history
    static constexpr const char *kSearchListAvailableNotification = "kSearchListAvailable";
    static constexpr int kSearchHistoryKindLimit = 10;

    const QList<SearchEntry> &locationSearchDictionary() const { return m_locationSearchDictionary; }
    const QList<SearchEntry> &searchHistory() const { return m_searchHistory; }
    void setSearchHistory(const QList<SearchEntry> &history) { m_searchHistory = history; }

    // Searches places through the geographic web service on the calling thread, then calls the
    // block there. The places replace the place results on the main thread, with the notice, unless
    // a later search or a later change of the results came first.
    void doLocationSearch(const QString &text, const std::function<void()> &completionBlock);
    void loadGeonamesLocations(const QString &address);
    // Nothing for an index outside the results.
    SearchEntry getSearchElement(int index) const;
    // Empties the results on the main thread and posts the notice.
    void removeAllSearchLocations();
    // The history entries of the kind (0 places, 1 texts) become the results; main thread.
    void setHistorySearchLocations(int kind);
    // Moves an equal entry (name, country, coordinates, kind) to the top or puts the new one there,
    // keeps at most 10 entries of each kind and saves the history.
    void addSearchHistoryElement(const SearchEntry &entry);

    // ---- Files. A save takes a snapshot of the list at once and writes it on the model's save worker
    // (ListSaveQueue), behind the saves asked before. A date given becomes the file's modification
    // date; for the bookmarks, the time of asking does otherwise. The list's change time is the date
    // from the moment of asking, and goes back when the write fails. `done`, when given, runs on the
    // main thread once the file was written (true) or the write failed (false); at once, with false,
    // while the save is blocked.
    using SaveDone = std::function<void(bool written)>;
    static constexpr int kSaveWaitMs = 120000;
    void saveBookmarks(const std::optional<QDateTime> &date = std::nullopt, SaveDone done = {});
    void saveCustomCollections(const std::optional<QDateTime> &date = std::nullopt, SaveDone done = {});
    void saveSearchHistory(const std::optional<QDateTime> &date = std::nullopt, SaveDone done = {});
    // Runs the block on the main thread once every save asked so far has ended; at once when none is
    // pending.
    void afterSaves(std::function<void()> block);
    // Blocks until every save asked so far has been written and what follows it has run; false when
    // the time ran out first. For the way out of the program and for callers that must see the file.
    bool waitForSaves(int timeoutMs = kSaveWaitMs);
    // At the program's end: sync rounds stop and none starts; false when one still ran after the time.
    bool endSync(int timeoutMs);
    void loadBookmarks();
    // Reads and decodes the bookmarks file on a worker meanwhile: the next loadBookmarks takes that
    // list when the file is still the one read, and reads the file itself otherwise.
    void prefetchBookmarks();
    void loadCustomCollections();
    void loadSearchHistory();
    void deleteBookmarks();
    void deleteCustomCollections();
    void deleteSearchHistory();
    void removeAllCollections() { m_bookmarksCustomCollections.clear(); }
    void removeAllSearchHistory() { m_searchHistory.clear(); }
    void deleteSearchHistoryElements();
    // Posts "bookmarksChanged" one second after the last call of a burst.
    void pendingBookmarkChanged();
    void triggerBookmarksChanged();

    // ---- Cloud sync (CloudSync keeps the lists in step with the other machines)
    // The setting: whether a shared folder is there is found out by the first round.
    bool canDoiCloud() const;
    // Loads the bookmarks, the collections and the search history files, in this order, then starts
    // cloud sync when it is on.
    void initialLoadBookmarks();
    void loadiCloudData();
    void iCloudOnFreeze();
    void iCloudOnUnfreeze();
    // Whether the last run crashed while it read the shared folder; with clear, the marker goes.
    bool didLoadingICloudCrash(bool clear);
    CloudSync &cloudSync();
    // Counts the changes of the lists, so that a merge worked out meanwhile is not taken over one.
    quint64 listGeneration() const { return m_listGeneration; }
    void listsChangedElsewhere() { ++m_listGeneration; }
    // The merged lists in place of the model's, each list saved from the archive made with it (on the
    // save queue); done once all three are written, with whether they were.
    struct SyncArchives {
        QByteArray bookmarks;
        QByteArray collections;
        QByteArray searches;
        // Runs on the save worker just after each file took these bytes, before anything else is written.
        std::function<void(const char *fileName)> written;
    };
    // The ids of the bookmarks, when given, are the set made beside the list off this thread.
    void takeSyncedLists(const QList<Bookmark> &bookmarks, const QList<Collection> &collections,
                         const QList<SearchEntry> &searches, const SyncArchives &archives, SaveDone done,
                         const std::optional<QSet<QString>> &bookmarkIds = std::nullopt);
    // Replace the lists as read from their files (refused while editing is blocked). Bookmarks are
    // added as copies in the given order keeping their positions, with saving blocked meanwhile.
    bool mergeBookmarks(const QList<Bookmark> &bookmarks);
    bool mergeCollections(const QList<Collection> &collections);
    bool mergeSearchHistory(const QList<SearchEntry> &history);
    // A reset of lists on this machine only: sync forgets them, so that their emptying is no removal.
    void forgetSyncedLists(bool bookmarksAndCollections, bool searchHistory);

    // ---- Flags
    bool blockEditing() const { return m_blockEditing; }
    void setBlockEditing(bool block) { m_blockEditing = block; }
    double latestiCloudResponseTimestamp() const { return m_latestiCloudResponseTimestamp; }
    void setLatestiCloudResponseTimestamp(double timestamp) { m_latestiCloudResponseTimestamp = timestamp; }
    double latestiCloudTimestamp() const { return m_latestiCloudTimestamp; }
    void setLatestiCloudTimestamp(double timestamp) { m_latestiCloudTimestamp = timestamp; }
    bool didCrashInLastSession() const { return m_didCrashInLastSession; }
    void setDidCrashInLastSession(bool crashed) { m_didCrashInLastSession = crashed; }
    bool isBlockingiCloud() const { return m_blockiCloud; }
    // Letting go takes up, once, a document state change that came while it was held.
    void setBlockiCloud(bool block);
    bool isiCloud() const { return m_isiCloud; }
    void setIsiCloud(bool value) { m_isiCloud = value; }
    bool isiCloudActivated() const { return m_isiCloudActivated; }
    // Registration for the cloud document's state changes follows the switch at once.
    void setIsiCloudActivated(bool activated);
    bool blockSaveCustomCollection() const { return m_blockSaveCustomCollection; }
    void setBlockSaveCustomCollection(bool block) { m_blockSaveCustomCollection = block; }
    bool blockSaveBookmarks() const { return m_blockSaveBookmarks; }
    void setBlockSaveBookmarks(bool block) { m_blockSaveBookmarks = block; }
    quint64 backgroundTaskIdentifier() const { return m_backgroundTaskIdentifier; }
    void setBackgroundTaskIdentifier(quint64 identifier) { m_backgroundTaskIdentifier = identifier; }
    double lastStartupWakeUpTimestamp() const { return m_lastStartupWakeUpTimestamp; }
    void setLastStartupWakeUpTimestamp(double timestamp) { m_lastStartupWakeUpTimestamp = timestamp; }

private:
    friend class LocationsListFiles;
    friend class LocationsListSearches;

    LocationsList();
    ~LocationsList();

    bool matchesFilter(const WebcamElement &element, int type, const QString &country, int customID) const;
    bool hasBookmarkWithId(const QString &webcamtravelid) const;
    void sortBookmarksByPosition();
    Collection collectionAt(int index) const;
    void selectCollection(const Collection &selected);
    void renumberMembers(CustomCollectionsElement &collection);
    bool shouldAnnounceToCloud() const;

    bool m_blockEditing = false;
    QList<Collection> m_bookmarksCustomCollections;
    QString m_bookmarksCollectionFilterString = QStringLiteral("");
    double m_latestiCloudResponseTimestamp = 0;
    double m_latestiCloudTimestamp = 0;
    bool m_didCrashInLastSession = false;
    bool m_blockiCloud = false;
    int m_bookmarksCollectionType = BookmarkCollectionAll;
    bool m_isiCloud = false;
    QString m_bookmarkSearchString;
    bool m_isiCloudActivated = true;
    bool m_blockSaveCustomCollection = false;
    quint64 m_backgroundTaskIdentifier = kInvalidBackgroundTask;
    QList<SearchEntry> m_locationSearchDictionary;
    QList<SearchEntry> m_searchHistory;
    int m_bookmarksCustomCollectionID = -1;
    bool m_blockSaveBookmarks = false;
    QSet<QString> m_bookmarkWebcamsTravelIDs;
    QList<Bookmark> m_locationsDictionary;
    // Whether the list in memory is the one the bookmarks file holds: read or written by this process.
    // The file's time alone matches a stored change time of whole seconds before anything is read.
    bool m_bookmarksFileHeld = false;
    double m_lastStartupWakeUpTimestamp = 0;
    quint64 m_listGeneration = 0;
    // Accounts (with their addresses) whose logins each bookmarks save reads on its worker, until
    // their items are removed: those of records whose items go once it is written (a save that
    // replaces a waiting one reads them all the same).
    QList<std::pair<QString, QString>> m_loginsToRead;

    // All made on the main thread at first use: the target of the model's delayed calls, the writer
    // of the list files, and the cloud side.
    QObject *delayTarget();
    std::unique_ptr<ListSaveQueue> m_saveQueue;
    std::shared_ptr<BookmarksPrefetch> m_bookmarksPrefetch;
    std::unique_ptr<QObject> m_delayTarget;
    std::unique_ptr<CloudSync> m_cloudSync;
    // Place searches are numbered as they start; the results shown stand for m_shownSearch.
    std::atomic<quint64> m_lastSearch{0};
    quint64 m_shownSearch = 0;
};
