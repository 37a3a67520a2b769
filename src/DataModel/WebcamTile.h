#pragma once

#include <memory>

class QObject;
class WebcamElement;
class WebcamsDataSource;

// A tile or row that shows one webcam of a list: the tablet grid's 200 by 200 tile and the phone's
// list row implement it; the list data sources fill it.
class WebcamTile {
public:
    static constexpr const char *kReuseIdentifier = "WebcamiPadCellIdentifier";
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 200;
    // The grid component's gray-blue selection style.
    static constexpr int kSelectionStyleGrayBlue = 3;

    virtual ~WebcamTile() = default;

    // Redraws only for another record than before, or when bookmarkList (the tile belongs to the
    // bookmarks grid) changed.
    virtual void setWebcam(const std::shared_ptr<WebcamElement> &webcam, bool bookmarkList) = 0;
    // References the tile keeps for its own use; setting them does nothing else.
    virtual void setDatasource(WebcamsDataSource *dataSource) = 0;
    virtual void setGridView(QObject *gridView) = 0;
};
