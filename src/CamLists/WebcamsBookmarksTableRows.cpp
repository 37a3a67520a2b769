/*
 * Passes the table's deletions and moves on to the data source, which changes the stored bookmarks
 * first; the table is then corrected to match.
 */
#include "WebcamsBookmarksTableRows.h"

#include "WebcamsBookmarksDataSource.h"

// m_bookmarks is a QPointer and turns null when the data source is destroyed, which is why the
// methods test it before use.
WebcamsBookmarksTableRows::WebcamsBookmarksTableRows(WebcamsBookmarksDataSource *dataSource, QObject *parent)
    : WebcamsTableRows(dataSource, parent), m_bookmarks(dataSource)
{
}

bool WebcamsBookmarksTableRows::canMoveRowAtIndexPath(TableView *, const IndexPath &)
{
    return m_bookmarks && m_bookmarks->canMoveRows();
}

void WebcamsBookmarksTableRows::commitEditingStyle(TableView *table, TableViewCell::EditingStyle style,
                                                   const IndexPath &indexPath)
{
    if (style == TableViewCell::EditingStyleDelete)
        finishDeletion(table, indexPath);
}

void WebcamsBookmarksTableRows::moveRowAtIndexPath(TableView *table, const IndexPath &from, const IndexPath &to)
{
    // The table already shows the row at its new place; a refused move puts it back.
    if (m_bookmarks && !m_bookmarks->moveRow(from.row(), to.row()))
        table->reloadData();
}

bool WebcamsBookmarksTableRows::finishDeletion(TableView *table, const IndexPath &indexPath)
{
    if (!m_bookmarks || indexPath.section() != 0 || !m_bookmarks->finishDeletion(indexPath.row()))
        return false;
    // The bookmark has already left the model here, so the row is animated out only while the
    // table still counts it.
    if (table && indexPath.row() < table->numberOfRowsInSection(0))
        table->deleteRowsAtIndexPaths({indexPath}, TableView::RowAnimationFade);
    return true;
}
