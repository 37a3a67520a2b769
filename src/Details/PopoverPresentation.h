#pragma once

#include <QString>
#include <QUrl>

class PhotoViewController;
class Popover;
class ViewController;

// Screens that stand in one of the tablet viewer's popovers (map, weather, articles) open their next
// screen from the viewer, full screen, and the popover goes.
class PopoverPresentation final {
public:
    PopoverPresentation() = delete;

    struct Place {
        Popover *popOver = nullptr;
        PhotoViewController *photo = nullptr;
    };
    // The popover that shows the screen (itself or its navigation controller) and the viewer that is
    // the popover's delegate; nulls where there is none.
    static Place placeOf(const ViewController *screen);

    // The viewer stops its auto refresh and presents the screen as the root of a new navigation
    // controller, which the presentation frees when it closes; the viewer hears that the popover went
    // and the popover goes without animation. Takes the screen.
    static void presentFromPopover(Popover *popOver, PhotoViewController *photo, ViewController *screen);

    // Opens a web page from a screen of the details screen's stack or of a viewer's popover: in the
    // program's browser when it makes one (pushed on a phone unless the screen is no longer on top; on
    // a tablet presented from the viewer of the popover, and nowhere without one), else in the
    // desktop's browser. Only http and https addresses open.
    static void openWebPage(ViewController *screen, const QUrl &address, const QString &header, bool article);
};
