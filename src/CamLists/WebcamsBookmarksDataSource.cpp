#include "WebcamsBookmarksDataSource.h"

#include <algorithm>
#include <functional>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamTile.h"
#include "Foundation/Clock.h"
#include "App/LocationsAppDelegate.h"
#include "UI/Device.h"
#include "UI/GridView.h"
#include "WebcamsBookmarksViewController.h"

namespace {

LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

} // namespace

WebcamsBookmarksDataSource::WebcamsBookmarksDataSource(QObject *parent) : WebcamsDataSource(parent)
{
    setDataStorage(WebcamListTypeBookmarks);
}

WebcamsBookmarksDataSource::~WebcamsBookmarksDataSource() = default;

int WebcamsBookmarksDataSource::count() const
{
    // Under a filter the count is a pass over every bookmark, and one reload of the table asks for
    // it once per row. It holds until control returns to the event loop, where a change can come.
    const LocationsList &list = model();
    const CountKey key{list.bookmarksCollectionType(), list.bookmarksCollectionFilterString(),
                       list.bookmarksCustomCollectionID(), list.bookmarkSearchString(),
                       list.bookmarkLocations().size()};
    if (m_count < 0 || key != m_countKey) {
        m_countKey = key;
        m_count = list.getCount(WebcamListTypeBookmarks);
        QMetaObject::invokeMethod(const_cast<WebcamsBookmarksDataSource *>(this), [this] { m_count = -1; },
                                  Qt::QueuedConnection);
    }
    return m_count;
}

void WebcamsBookmarksDataSource::forgetCount()
{
    m_count = -1;
}

WebcamsDataSource::Webcam WebcamsBookmarksDataSource::getWebcam(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return model().getElement(WebcamListTypeBookmarks, index);
}

int WebcamsBookmarksDataSource::numberOfRowsInSection(int section) const
{
    return section == 0 ? count() : 0;
}

void WebcamsBookmarksDataSource::fillWebcamTile(WebcamTile &tile, int index) const
{
    // Straight from the model: the row index is checked there, and counting the filtered list for
    // every row would cost a pass over all bookmarks each.
    if (const Webcam webcam = model().getElement(WebcamListTypeBookmarks, index))
        tile.setWebcam(webcam, true);
}

bool WebcamsBookmarksDataSource::canMoveRows() const
{
    const int type = model().bookmarksCollectionType();
    return (type == BookmarkCollectionAll || type == BookmarkCollectionCustom) &&
           model().bookmarkSearchString().isEmpty();
}

bool WebcamsBookmarksDataSource::moveRow(int from, int to)
{
    if (!canMoveRows() || from == to)
        return false;
    LocationsList &list = model();
    if (list.bookmarksCollectionType() == BookmarkCollectionAll) {
        if (from < 0 || from >= count() || to < 0)
            return false;
        list.changeOrder(from, to);
        forgetCount();
    } else {
        // The collection may name webcams that are no longer bookmarks, so a row is not its member
        // index: each row goes by its webcam's id.
        const int collection = list.bookmarksCustomCollectionID();
        const Webcam moved = getWebcam(from);
        const Webcam target = getWebcam(std::min(to, count() - 1));
        if (!moved || !target || collection < 0 || collection >= list.bookmarksCustomCollections().size())
            return false;
        const auto &members = list.bookmarksCustomCollections().at(collection);
        const qsizetype memberFrom = members->indexOfMember(moved->webcamtravelid());
        const qsizetype memberTo = members->indexOfMember(target->webcamtravelid());
        if (memberFrom < 0 || memberTo < 0 ||
            !list.changeBookmarkOrderFromLocation(int(memberFrom), int(memberTo), collection))
            return false;
        list.orderBookmarks();
        forgetCount();
    }
    bookmarksChangedNow();
    return true;
}

bool WebcamsBookmarksDataSource::removeOne(int index)
{
    forgetCount();
    const int before = count();
    if (index < 0 || index >= before)
        return false;
    const bool removed = model().removeLocation(WebcamListTypeBookmarks, index);
    forgetCount();
    return removed && count() != before;
}

bool WebcamsBookmarksDataSource::finishDeletion(int index)
{
    if (!removeOne(index))
        return false;
    bookmarksChangedNow();
    endEditingWhenEmpty();
    return true;
}

QList<int> WebcamsBookmarksDataSource::deleteRows(QList<int> rows, bool saveBookmarks)
{
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    LocationsList &list = model();
    // Each removal would write both files; with thousands of bookmarks a write takes long, and the
    // cloud would hear of every one. Saving waits for the end of the loop, unless someone else
    // holds it back already (then the files are theirs to save).
    const bool bookmarksBlocked = list.blockSaveBookmarks();
    const bool collectionsBlocked = list.blockSaveCustomCollection();
    list.setBlockSaveBookmarks(true);
    list.setBlockSaveCustomCollection(true);
    QList<int> removed;
    for (const int row : std::as_const(rows)) {
        if (removeOne(row))
            removed.append(row);
    }
    list.setBlockSaveBookmarks(bookmarksBlocked);
    list.setBlockSaveCustomCollection(collectionsBlocked);
    if (!removed.isEmpty()) {
        list.saveCustomCollections();
        if (saveBookmarks)
            list.saveBookmarks();
        bookmarksChangedNow();
        endEditingWhenEmpty();
    }
    return removed;
}

void WebcamsBookmarksDataSource::processGridDelete(QObject *gridView, int index)
{
    if (!finishDeletion(index))
        return;
    if (auto *grid = qobject_cast<GridView *>(gridView)) {
        grid->beginUpdates();
        grid->deleteItemsAtIndices({index}, GridView::ItemAnimation::Fade);
        grid->endUpdates();
    }
}

int WebcamsBookmarksDataSource::bookmarkIndexForGridPosition(unsigned position) const
{
    const unsigned gap = m_emptyCellIndex;
    const unsigned origin = m_dragOriginIndex;
    if (position == gap)
        return -1;
    if (gap == kNotFound || origin == kNotFound)
        return int(position);
    if (gap < position && position <= origin)
        return int(position - 1);
    if (origin <= position && position < gap)
        return int(position + 1);
    return int(position);
}

void WebcamsBookmarksDataSource::bookmarksChangedNow()
{
    ApplicationDelegate::shared()->setLastBookmarkChangeTimestamp(Clock::secondsSince1970());
}

void WebcamsBookmarksDataSource::endEditingWhenEmpty()
{
    if (count() != 0)
        return;
    // There is no phone bookmarks screen on a tablet.
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (auto *screen = qobject_cast<WebcamsBookmarksViewController *>(delegate ? delegate->bookmarksController() : nullptr))
        screen->finishEditing();
}
