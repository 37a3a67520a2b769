#pragma once

class GestureRecognizer;
class MapView;

// A map's gestures: a drag moves it (and a flick glides on), a pinch zooms about the fingers, a
// double tap zooms in one level about the point, and a tap selects the annotation under it or
// deselects the selected one.
class MapGestures final {
public:
    explicit MapGestures(MapView &map)
        : m_map(map)
    {}

    void handlePan(GestureRecognizer *recognizer);
    void handlePinch(GestureRecognizer *recognizer);
    void handleDoubleTap(GestureRecognizer *recognizer);
    void handleTap(GestureRecognizer *recognizer);

private:
    MapView &m_map;
};
