#pragma once

#include <QPointer>
#include <QSet>

class MapView;

// What the map screens put on the network-use count for their maps' tile loading: one up per map
// while it loads, down when that map finishes or fails, and down for every map still loading when
// the screen lets go of its maps. A screen with several maps counts each on its own, so one map's
// end never lowers another's count, and nothing it raised outlives it.
class MapInternalTileLoading final {
public:
    MapInternalTileLoading() = default;
    ~MapInternalTileLoading() { releaseAll(); }
    Q_DISABLE_COPY_MOVE(MapInternalTileLoading)

    void started(const MapView *map);
    void ended(const MapView *map);
    // Lowers what is still counted; the screen is going away or no longer hears its maps.
    void releaseAll();

    // A map load counted and not yet finished.
    bool decreasePending() const { return !m_loading.isEmpty(); }
    int counted() const { return int(m_loading.size()); }

private:
    QSet<const MapView *> m_loading;
};
