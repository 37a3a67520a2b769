/*
 * Moves a screen out of a tablet popover into a full-screen presentation by the viewer, and opens
 * web pages that way or by a push on a phone. placeOf finds the popover and its viewer,
 * openWebPage decides where the page goes, and presentFromPopover does the handover. A page that
 * finds no place is deleted on the spot.
 */
#include "PopoverPresentation.h"

#include "DataModel/WebcamsDataSource.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Interface/OutsideOpener.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/Popover.h"
#include "WebcamScreens.h"

PopoverPresentation::Place PopoverPresentation::placeOf(const ViewController *screen)
{
    if (!screen)
        return {};
    // A popover that holds a stack knows only the navigation controller, so that is what gets
    // compared.
    const ViewController *shown = screen->navigationController() ? screen->navigationController() : screen;
    for (Popover *popover : Popover::visiblePopovers()) {
        if (popover->contentViewController() == shown)
            return {popover, dynamic_cast<PhotoViewController *>(popover->delegate())};
    }
    return {};
}

// photo must not be null; a null popOver just skips the popover's part.
void PopoverPresentation::presentFromPopover(Popover *popOver, PhotoViewController *photo, ViewController *screen)
{
    photo->stopAutoRefresh();
    auto *navigation = new NavigationController(screen, photo);
    // As a child of the stack the screen is freed with it.
    screen->setParent(navigation);
    // The presentation belongs to the viewer; the stack goes when it is dismissed.
    QObject::connect(navigation, &ViewController::closed, navigation, &QObject::deleteLater);
    photo->presentViewController(navigation, true);
    if (popOver) {
        photo->popoverControllerDidDismissPopover(popOver);
        popOver->dismissPopoverAnimated(false);
    }
}

void PopoverPresentation::openWebPage(ViewController *screen, const QUrl &address, const QString &header, bool article)
{
    if (!screen || !address.isValid()
        || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")))
        return;
    const bool tablet = Device::currentDevice().isPad();
    const Place place = tablet ? placeOf(screen) : Place{};
    // Made before the place is checked: a null page sends the address to the outside browser even
    // where no popover or stack could show it.
    ViewController *page = WebcamScreens::makePage(
        address, header, article, tablet ? WebcamScreens::Place::Presented : WebcamScreens::Place::Pushed);
    if (!page) {
        OutsideOpener::open(address, screen);
        return;
    }
    if (tablet) {
        if (place.popOver && place.photo)
            presentFromPopover(place.popOver, place.photo, page);
        else
            delete page;
        return;
    }
    NavigationController *navigation = screen->navigationController();
    // A screen that is no longer on top must not push, or the page would land above some other
    // screen.
    if (!navigation || navigation->topViewController() != screen) {
        delete page;
        return;
    }
    page->setParent(screen);
    QObject::connect(page, &ViewController::closed, page, &QObject::deleteLater);
    navigation->pushViewController(page, true);
}
