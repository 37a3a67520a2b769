#pragma once

#include <QObject>
#include <QPointer>

#include "DataModel/WebcamsDataSource.h"
#include "UI/GridView.h"

// The tiles of a tablet grid, as a list data source counts and fills them: a WebcamiPadCell per
// record and, while a directory list can load more, a WebcamiPadLoadMoreCell after them, both
// 200 by 200 points in slots of 210. The data source keeps the logic; this makes and reuses the
// tiles. Tiles of the bookmarks list also learn their data source and grid.
class WebcamsGridTiles : public QObject, public GridViewDataSource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebcamsGridTiles)

public:
    explicit WebcamsGridTiles(WebcamsDataSource *dataSource, QObject *parent = nullptr);
    ~WebcamsGridTiles() override;

    WebcamsDataSource *dataSource() const { return m_dataSource; }

    int numberOfItemsInGridView(GridView *) override;
    GridViewCell *cellForItemAtIndex(GridView *grid, int index) override;
    QSize portraitGridCellSizeForGridView(GridView *) override;

private:
    QPointer<WebcamsDataSource> m_dataSource;
};
