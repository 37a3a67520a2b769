#pragma once

#include <QString>

// Told the position the user chose on the position picker: "longitude latitude", six decimals each.
class MapInternalNearbyViewControllerDelegate {
public:
    virtual ~MapInternalNearbyViewControllerDelegate() = default;
    virtual void setNearbyPosition(const QString & /*position*/) {}
};
