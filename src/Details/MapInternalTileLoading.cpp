/*
 * Keeps the network-use count in step with a set of loading map pointers: an entry is one raise
 * still owed a lowering, so repeated starts or ends change nothing.
 */
#include "MapInternalTileLoading.h"

#include "Services/NetworkIndicator.h"

void MapInternalTileLoading::started(const MapView *map)
{
    if (!map || m_loading.contains(map))
        return;
    m_loading.insert(map);
    NetworkIndicator::shared().increaseNetworkUse();
}

void MapInternalTileLoading::ended(const MapView *map)
{
    if (m_loading.remove(map))
        NetworkIndicator::shared().decreaseNetworkUse();
}

void MapInternalTileLoading::releaseAll()
{
    for (qsizetype i = 0; i < m_loading.size(); ++i)
        NetworkIndicator::shared().decreaseNetworkUse();
    m_loading.clear();
}
