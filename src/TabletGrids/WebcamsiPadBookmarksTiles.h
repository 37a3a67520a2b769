#pragma once

#include <QPointer>

#include "WebcamsGridTiles.h"

class WebcamsBookmarksDataSource;

// The tiles of the tablet bookmarks grid. While a tile is dragged the data source names a gap: there
// stands a hidden plain cell, and every other position shows the bookmark the data source maps it to,
// so the dragged bookmark is left out and the others close up around the gap.
class WebcamsiPadBookmarksTiles : public WebcamsGridTiles {
    Q_OBJECT

public:
    static constexpr const char *kEmptyIdentifier = "EmptyIdentifier";

    explicit WebcamsiPadBookmarksTiles(WebcamsBookmarksDataSource *dataSource, QObject *parent = nullptr);

    GridViewCell *cellForItemAtIndex(GridView *grid, int index) override;

private:
    QPointer<WebcamsBookmarksDataSource> m_bookmarks;
};
