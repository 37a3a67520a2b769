#pragma once

#include <atomic>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include "WebcamListRequest.h"

class LoadMoreTile;
class WebcamElement;
class WebcamTile;

// The list model behind every list of webcams: phone tables, tablet grids, the viewer, the landscape
// pager and the maps read their records from one. The records stay in memory in display order;
// nothing is stored in files. The table and grid adapters of the screens ask it for their counts
// and have it fill their rows and tiles. Main thread only (`dataStorage` excepted).
class WebcamsDataSource : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebcamsDataSource)

public:
    using Webcam = std::shared_ptr<WebcamElement>;

    static constexpr int kGridCellSize = 210;

    explicit WebcamsDataSource(QObject *parent = nullptr);
    ~WebcamsDataSource() override;

    virtual int count() const;
    // Nothing for an index outside the list.
    virtual Webcam getWebcam(int index) const;
    virtual void loadWebcams(const WebcamListRequest &request);
    // The answer handling with reset.
    void processResultData(const QString &url, const QByteArray &data);
    virtual void processResultData(const QString &url, const QByteArray &data, bool reset);
    // Deletes the record of a grid tile (bookmarks only).
    virtual void processGridDelete(QObject *gridView, int index);

    // Table and grid adapters.
    virtual int numberOfSectionsInTableView() const;
    virtual int numberOfRowsInSection(int section) const;
    virtual int numberOfItemsInGridView() const;
    // True for the index of the grid's load-more tile.
    virtual bool isLoadMoreItem(int index) const;
    QSize portraitGridCellSizeForGridView() const { return {kGridCellSize, kGridCellSize}; }
    // Hands the record at the index to the tile; nothing for an index outside the list.
    virtual void fillWebcamTile(WebcamTile &tile, int index) const;
    void fillLoadMoreTile(LoadMoreTile &tile) const;

    const QList<Webcam> &webcamsDictionary() const { return m_webcamsDictionary; }
    bool isCurrentlyLoadingMore() const { return m_currentlyLoadingMore; }
    void setCurrentlyLoadingMore(bool loading) { m_currentlyLoadingMore = loading; }
    int dataStorage() const { return m_dataStorage; }
    void setDataStorage(int listType) { m_dataStorage = listType; }

protected:
    QList<Webcam> m_webcamsDictionary;
    bool m_currentlyLoadingMore = false;

private:
    std::atomic<int> m_dataStorage{0};
};
