#pragma once

#include <memory>

#include <QColor>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>

#include "TileSource.h"

class OperationQueue;
class WorldOutlines;

// The offline base map: tiles drawn in-process from the bundled world outlines, on worker threads,
// with no network and no settings. Sea, land, the borders between countries and the names of the
// places set for it.
class OfflineTileSource final : public TileSource {
    Q_OBJECT

public:
    static inline const QColor SeaColor{0xb5, 0xd6, 0xe8};
    static inline const QColor LandColor{0xef, 0xeb, 0xdc};
    static inline const QColor CoastColor{0x93, 0xb4, 0xc6};
    static inline const QColor BorderColor{0x9a, 0x96, 0x8e};

    explicit OfflineTileSource(qreal devicePixelRatio);
    ~OfflineTileSource() override;

    // The outlines' detail ends here: a deeper tile of a town is all land.
    static constexpr int DetailedZoomLevel = 9;
    // Names of places start to show at this level.
    static constexpr int PlaceLabelZoomLevel = 4;

    struct PlaceLabel {
        QString name;
        double latitude = 0;
        double longitude = 0;
    };
    // The places every offline map names from PlaceLabelZoomLevel on; for every tile drawn after
    // the call, so set before a map shows.
    static void setPlaceLabels(const QList<PlaceLabel> &labels);
    static QList<PlaceLabel> placeLabels();

    bool usesNetwork() const override { return false; }
    std::optional<int> detailedZoomLevel() const override { return DetailedZoomLevel; }
    int maximumConcurrentLoads() const override { return 4; }

    // One tile of 256 points at the pixel ratio; any zoom level.
    static QImage drawTile(const TileKey &key, qreal devicePixelRatio);
    static QImage drawTile(const TileKey &key, qreal devicePixelRatio, const WorldOutlines &outlines,
                           const QList<PlaceLabel> &labels = {});

protected:
    void startLoading(const TileKey &key) override;

private:
    // The outlines this source draws with, taken on its first tile (off the main thread).
    std::shared_ptr<const WorldOutlines> outlines();

    qreal m_devicePixelRatio = 1;
    std::unique_ptr<OperationQueue> m_queue;
    QMutex m_outlinesMutex;
    std::shared_ptr<const WorldOutlines> m_outlines;
};
