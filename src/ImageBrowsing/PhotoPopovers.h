#pragma once

#include <QPointer>
#include <QSize>

#include "UI/Popover.h"

class BarButtonItem;
class PhotoViewController;

// The tablet viewer's popovers (weather, map, articles, collections) and its share sheet: one at a
// time, the item of an open one closes it.
class PhotoPopovers final {
public:
    explicit PhotoPopovers(PhotoViewController &viewer)
        : m_viewer(viewer)
    {}

    // Makes the popover of a later screen anew and shows it from the item; false when that screen
    // does not exist yet.
    bool presentPopover(int kind, QPointer<Popover> &popover, BarButtonItem *anchor, Popover::ArrowDirections arrow,
                        const QSize &size);
    static void dismissPopover(bool &visible, Popover *popover);
    void onWeather();
    void onMap();
    void onWikipedia();
    void onCollections();
    void showCollectionsPopupOverBarButtonItem(BarButtonItem *anchor, Popover::ArrowDirections arrow);
    void dismissMaps();
    void dismissWeather();
    void dismissWikipedia();
    void dismissActionSheet();
    void dismissCollections();
    void dismissAll();
    void popoverControllerDidDismissPopover(Popover *popover);

private:
    PhotoViewController &m_viewer;
};
