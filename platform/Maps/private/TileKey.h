#pragma once

#include <QHashFunctions>

// One tile of the map: zoom level z (the world is 2^z tiles across) and its column and row, counted
// from the north-west corner.
struct TileKey final {
    int z = 0;
    int x = 0;
    int y = 0;

    bool operator==(const TileKey &) const = default;
    // The tile of the level above that holds this one.
    TileKey parent() const { return {z - 1, x >> 1, y >> 1}; }
};

inline size_t qHash(const TileKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.z, key.x, key.y);
}
