#pragma once

#include <atomic>
#include <limits>

#include <QList>
#include <QString>

#include "DataModel/WebcamsDataSource.h"

// The list of the stored bookmarks as the model filters them (type and text). It keeps no records
// of its own: every row is read from LocationsList, so a filter change shows at the next reload. It
// deletes and reorders bookmarks for the bookmarks table and maps grid positions around the gap of
// a tile being dragged on the tablet.
class WebcamsBookmarksDataSource : public WebcamsDataSource {
    Q_OBJECT

public:
    static constexpr unsigned kNotFound = std::numeric_limits<int>::max();

    explicit WebcamsBookmarksDataSource(QObject *parent = nullptr);
    ~WebcamsBookmarksDataSource() override;

    int count() const override;
    // The model changed in a way count() cannot see (the filter, the search text, the bookmarks).
    void forgetCount();
    Webcam getWebcam(int index) const override;

    int numberOfSectionsInTableView() const override { return 1; }
    int numberOfRowsInSection(int section) const override;
    int numberOfItemsInGridView() const override { return count(); }
    // Rows and tiles of this list show their webcam as a bookmark.
    void fillWebcamTile(WebcamTile &tile, int index) const override;

    // Rows can be moved only in the user's own orders: all bookmarks or one custom collection,
    // without a text filter.
    bool canMoveRows() const;
    // Moves a row of the filtered list. Inside a custom collection the rows are mapped by their
    // webcam ids to the collection's member indexes, which the model's order follows.
    bool moveRow(int from, int to);

    // Deletes the bookmark of a row of the filtered list; false when nothing was removed. The last
    // one of the list ends the bookmarks screen's editing.
    bool finishDeletion(int index);
    // Deletes the bookmarks of these rows with the model's files saved once, so one change notice
    // goes out; the rows removed, last first. A caller that saves the bookmarks itself right after
    // (leaving edit mode does) passes false and the bookmarks file is written by it alone.
    QList<int> deleteRows(QList<int> rows, bool saveBookmarks = true);

    void processGridDelete(QObject *gridView, int index) override;
    // The bookmark index that a grid position shows while a tile is dragged; -1 for the gap.
    int bookmarkIndexForGridPosition(unsigned position) const;

    unsigned emptyCellIndex() const { return m_emptyCellIndex; }
    void setEmptyCellIndex(unsigned index) { m_emptyCellIndex = index; }
    unsigned dragOriginIndex() const { return m_dragOriginIndex; }
    void setDragOriginIndex(unsigned index) { m_dragOriginIndex = index; }

private:
    bool removeOne(int index);
    void bookmarksChangedNow();
    void endEditingWhenEmpty();

    struct CountKey {
        int type = 0;
        QString country;
        int collection = -1;
        QString text;
        qsizetype bookmarks = 0;
        bool operator==(const CountKey &) const = default;
    };
    mutable int m_count = -1;
    mutable CountKey m_countKey;
    std::atomic<unsigned> m_emptyCellIndex{kNotFound};
    std::atomic<unsigned> m_dragOriginIndex{kNotFound};
};
