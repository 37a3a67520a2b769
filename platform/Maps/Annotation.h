#pragma once

#include <QString>

#include "LocationCoordinate.h"

// Something a map marks at a place. The map asks for the coordinate each time it lays out its
// markers, so moving one is changing what coordinate() answers. Maps hold annotations as shared
// pointers; the screen that made one may keep it too.
class Annotation {
public:
    virtual ~Annotation() = default;

    virtual LocationCoordinate coordinate() const = 0;
    // Shown in the standard callout; no callout without a title.
    virtual QString title() const { return {}; }
    virtual QString subtitle() const { return {}; }
};
