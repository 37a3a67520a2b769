/*
 * Answers a table's questions from a list data source: the counts are passed straight through, and
 * a cell is dequeued or made here, then handed to the data source to fill. The source is held by a
 * QPointer, so once it is destroyed the table gets zero sections, zero rows and null cells.
 */
#include "WebcamsTableRows.h"

#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamsDataSource.h"
#include "Interface/LoadMoreTableViewCell.h"
#include "WebcamCell.h"

WebcamsTableRows::WebcamsTableRows(WebcamsDataSource *dataSource, QObject *parent)
    : QObject(parent), m_dataSource(dataSource)
{
}

WebcamsTableRows::~WebcamsTableRows() = default;

int WebcamsTableRows::numberOfSectionsInTableView(TableView *)
{
    return m_dataSource ? m_dataSource->numberOfSectionsInTableView() : 0;
}

int WebcamsTableRows::numberOfRowsInSection(TableView *, int section)
{
    return m_dataSource ? m_dataSource->numberOfRowsInSection(section) : 0;
}

TableViewCell *WebcamsTableRows::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    if (!m_dataSource)
        return nullptr;
    if (indexPath.section() == 0) {
        // Bookmark cells and list cells queue under separate identifiers, so a cell made for one
        // kind of list is not dequeued for the other.
        const bool bookmarks = m_dataSource->dataStorage() == WebcamListTypeBookmarks;
        const QString identifier = QString::fromLatin1(bookmarks ? WebcamCell::kBookmarksReuseIdentifier
                                                                 : WebcamCell::kListReuseIdentifier);
        auto *cell = qobject_cast<WebcamCell *>(table->dequeueReusableCellWithIdentifier(identifier));
        // The cast gives null both for an empty reuse queue and for a cell of another class;
        // either way a new cell is made.
        if (!cell) {
            cell = new WebcamCell(TableViewCell::StyleDefault, identifier);
            cell->setGeometry(0, 0, WebcamCell::kWidth, WebcamCell::kHeight);
        }
        // A row at or past the count still gets a cell, just not filled: with 20 records, row 19
        // is filled and row 20 is not.
        if (indexPath.row() < m_dataSource->count())
            m_dataSource->fillWebcamTile(*cell, indexPath.row());
        return cell;
    }
    if (indexPath.section() == 1) {
        auto *cell = qobject_cast<LoadMoreTableViewCell *>(
            table->dequeueReusableCellWithIdentifier(QString::fromLatin1(LoadMoreTile::kReuseIdentifier)));
        if (!cell)
            cell = new LoadMoreTableViewCell;
        m_dataSource->fillLoadMoreTile(*cell);
        return cell;
    }
    return nullptr;
}
