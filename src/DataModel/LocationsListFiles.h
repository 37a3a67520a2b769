#pragma once

#include <functional>
#include <optional>

#include <QDateTime>

#include "ListSaveQueue.h"
#include "LocationsList.h"

class ApplicationDelegate;

// The model's three list files: saving each list with its change time and the cloud's notice,
// loading it back, deleting it. Works on the model it is given; main thread. Saves take a snapshot
// of the list and leave the writing to the model's ListSaveQueue.
class LocationsListFiles final {
public:
    using SaveDone = LocationsList::SaveDone;

    explicit LocationsListFiles(LocationsList &model) : m_model(model) {}

    ListSaveQueue &saveQueue();
    void saveBookmarks(const std::optional<QDateTime> &date, SaveDone done);
    void saveCustomCollections(const std::optional<QDateTime> &date, SaveDone done);
    // The three lists from archives made elsewhere; done once with whether all were written.
    void saveArchives(const LocationsList::SyncArchives &archives, SaveDone done);
    void saveSearchHistory(const std::optional<QDateTime> &date, SaveDone done);
    void loadBookmarks();
    void prefetchBookmarks();
    static bool prefetchDone(BookmarksPrefetch *prefetch);
    void loadCustomCollections();
    void loadSearchHistory();
    void deleteBookmarks();
    void deleteCustomCollections();
    void deleteSearchHistory();

private:
    using Bookmark = LocationsList::Bookmark;
    using Getter = double (ApplicationDelegate::*)() const;
    using Setter = void (ApplicationDelegate::*)(double);

    // Takes the change time now; once written, runs afterWrite, the cloud's notice when the cloud was
    // in use at the time of asking, and done; a failed write gives the change time back.
    void queueSave(const char *fileName, ListSaveQueue::Archive archive, const std::optional<QDateTime> &fileDate,
                   double changeTime, Getter getChangeTime, Setter setChangeTime, std::function<void()> afterWrite,
                   SaveDone done, ListSaveQueue::Written written = {});
    bool isSaving(const char *fileName);
    // The list the prefetch decoded when the file at `path` is still the one it read.
    static std::optional<QList<Bookmark>> prefetchedBookmarks(BookmarksPrefetch *prefetch, const QString &path);
    // Removes from the collections every member the bookmarks file does not hold; true when one went.
    bool dropMembersWithoutBookmark();

    LocationsList &m_model;
};
