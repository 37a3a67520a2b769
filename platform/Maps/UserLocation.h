#pragma once

#include "PointAnnotation.h"

// The device's own position as the map marks it while it shows the user's location: a blue dot
// unless the delegate gives a view of its own. Whoever knows the position hands it to MapView::setUserLocationCoordinate.
class UserLocation final : public PointAnnotation {
public:
    bool hasLocation() const { return m_located; }
    void setLocation(const LocationCoordinate &coordinate)
    {
        setCoordinate(coordinate);
        m_located = coordinate.isValid();
    }

private:
    bool m_located = false;
};
