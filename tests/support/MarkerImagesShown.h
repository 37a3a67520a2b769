#pragma once

#include <QRect>

#include "Details/CalloutMapAnnotationView.h"
#include "Details/MyMapAnnotationView.h"
#include "Maps/MapView.h"

// Every webcam marker in the map's view shows its icon, and an open callout its thumbnail at full
// size: what a picture of a map of webcams waits for.
inline bool markerImagesShown(const MapView *map)
{
    for (const MyMapAnnotationView *marker : map->findChildren<MyMapAnnotationView *>()) {
        const QRect frame(map->mapFromGlobal(marker->mapToGlobal(QPoint(0, 0))), marker->size());
        if (marker->isVisible() && !frame.isEmpty() && frame.intersects(map->rect()) && marker->icon().isNull())
            return false;
    }
    for (const CalloutMapAnnotationView *callout : map->findChildren<CalloutMapAnnotationView *>()) {
        if (callout->isVisible() && (callout->thumbnail().isNull() || callout->scale() < 1))
            return false;
    }
    return true;
}
