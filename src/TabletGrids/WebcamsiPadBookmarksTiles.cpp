/*
 * Translates a grid position into a bookmark index before the base class makes the tile. A
 * negative translation marks the gap of a drag, filled by a hidden, unselectable plain cell that
 * is reused under an identifier of its own, so it never mixes with the webcam tiles.
 */
#include "WebcamsiPadBookmarksTiles.h"

#include "CamLists/WebcamsBookmarksDataSource.h"
#include "DataModel/WebcamTile.h"
#include "UI/GridViewCell.h"

WebcamsiPadBookmarksTiles::WebcamsiPadBookmarksTiles(WebcamsBookmarksDataSource *dataSource, QObject *parent)
    : WebcamsGridTiles(dataSource, parent), m_bookmarks(dataSource)
{
}

GridViewCell *WebcamsiPadBookmarksTiles::cellForItemAtIndex(GridView *grid, int index)
{
    if (!m_bookmarks || index < 0)
        return nullptr;
    const int bookmark = m_bookmarks->bookmarkIndexForGridPosition(unsigned(index));
    if (bookmark >= 0)
        return WebcamsGridTiles::cellForItemAtIndex(grid, bookmark);
    const QString identifier = QString::fromLatin1(kEmptyIdentifier);
    GridViewCell *gap = grid->dequeueReusableCellWithIdentifier(identifier);
    if (!gap)
        gap = new GridViewCell(QRect(0, 0, WebcamTile::kWidth, WebcamTile::kHeight), identifier);
    gap->setSelectionStyle(GridViewCell::SelectionStyle::None);
    gap->hide();
    return gap;
}
