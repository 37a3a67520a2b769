/*
 * Answers a grid's questions by passing them to the list data source and wrapping its answers in
 * cells. For each index it first settles which kind of tile is due, then takes a used cell of that
 * kind from the grid or makes one, and has the data source fill it. The data source is held by a
 * guarded pointer, so once it is deleted the grid gets a count of zero, a default size and no
 * cells.
 */
#include "WebcamsGridTiles.h"

#include "DataModel/LoadMoreTile.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamTile.h"
#include "WebcamiPadCell.h"
#include "WebcamiPadLoadMoreCell.h"

namespace {

const QRect kTileFrame(0, 0, WebcamTile::kWidth, WebcamTile::kHeight);

} // namespace

WebcamsGridTiles::WebcamsGridTiles(WebcamsDataSource *dataSource, QObject *parent)
    : QObject(parent), m_dataSource(dataSource)
{
}

WebcamsGridTiles::~WebcamsGridTiles() = default;

int WebcamsGridTiles::numberOfItemsInGridView(GridView *)
{
    return m_dataSource ? m_dataSource->numberOfItemsInGridView() : 0;
}

QSize WebcamsGridTiles::portraitGridCellSizeForGridView(GridView *)
{
    return m_dataSource ? m_dataSource->portraitGridCellSizeForGridView()
                        : QSize(WebcamsDataSource::kGridCellSize, WebcamsDataSource::kGridCellSize);
}

GridViewCell *WebcamsGridTiles::cellForItemAtIndex(GridView *grid, int index)
{
    if (!m_dataSource)
        return nullptr;
    if (m_dataSource->isLoadMoreItem(index)) {
        const QString identifier = QString::fromLatin1(LoadMoreTile::kReuseIdentifier);
        // The cast gives null both for an empty reuse queue and for a cell of another class;
        // either way a new tile is made.
        auto *tile = qobject_cast<WebcamiPadLoadMoreCell *>(grid->dequeueReusableCellWithIdentifier(identifier));
        if (!tile)
            tile = new WebcamiPadLoadMoreCell(kTileFrame, identifier);
        m_dataSource->fillLoadMoreTile(*tile);
        return tile;
    }
    const QString identifier = QString::fromLatin1(WebcamTile::kReuseIdentifier);
    auto *tile = qobject_cast<WebcamiPadCell *>(grid->dequeueReusableCellWithIdentifier(identifier));
    if (!tile)
        tile = new WebcamiPadCell(kTileFrame, identifier);
    // Done before the fill, so the tile already knows its list and grid while it is being filled.
    if (m_dataSource->dataStorage() == WebcamListTypeBookmarks) {
        tile->setDatasource(m_dataSource);
        tile->setGridView(grid);
    }
    m_dataSource->fillWebcamTile(*tile, index);
    return tile;
}
