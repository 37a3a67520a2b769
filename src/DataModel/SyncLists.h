#pragma once

#include <memory>

#include <QHash>
#include <QList>

#include "ModelFiles.h"
#include "SyncState.h"

class SearchLocationElement;

// The model's lists as the sync sees them, and back: a bookmark is known by its directory id (a
// camera of one's own by its own id), a collection by its sync id, a search by what it searched.
// Records carry no login. Any thread, on records that thread alone holds.
class SyncLists final {
public:
    SyncLists() = delete;

    struct Lists {
        ModelFiles::Bookmarks bookmarks;
        ModelFiles::Collections collections;
        ModelFiles::SearchEntries searches;
    };

    static SyncView viewOf(const Lists &lists);
    // New records for the view's entries, in its order and numbered by it. An entry whose record
    // cannot be read is left out.
    static Lists listsOf(const SyncView &view);

    // Whether this version can show the record (the sync's readable test).
    static bool isReadable(SyncState::List list, const QByteArray &record);

    static QString searchKey(const SearchLocationElement &entry);
    static QByteArray searchRecord(const SearchLocationElement &entry);
    static std::shared_ptr<SearchLocationElement> searchOf(const QByteArray &record);
};
