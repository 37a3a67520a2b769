/*
 * Opens and closes the tablet viewer's popovers and share sheet. The state lives in the viewer, as
 * a visible flag and a guarded pointer for each popover, and the two are kept in step here. To
 * open one, the others are dismissed, then presentPopover builds the screen inside a navigation
 * controller and its answer becomes the flag. Dismissing from code clears the flag directly; a
 * popover closed by other means reports through the delegate call at the end.
 */
#include "PhotoPopovers.h"

#include "DataModel/WebcamsDataSource.h"
#include "Details/WebcamScreens.h"
#include "Details/WebcamSharing.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Interface/ZRViewController.h"
#include "UI/NavigationController.h"

// The new screen is made before the old one is deleted, so a false answer leaves the earlier
// objects in place.
bool PhotoPopovers::presentPopover(int kind, QPointer<Popover> &popover, BarButtonItem *anchor,
                                   Popover::ArrowDirections arrow, const QSize &size)
{
    std::shared_ptr<WebcamElement> record = m_viewer.currentWebcam();
    if (!record || !anchor)
        return false;
    ViewController *content = WebcamScreens::make(WebcamScreens::Kind(kind), record, WebcamScreens::Place::Popover);
    if (!content)
        return false;
    if (auto *titled = qobject_cast<ZRViewController *>(content))
        titled->disableCustomTitleView();
    // The popover goes before the navigation controller that owns it. That controller's pointer is
    // shared by all kinds, so the last popover made goes here, whichever kind it was.
    delete popover.data();
    delete m_viewer.m_popOverNavigationController.data();
    auto *navigation = new NavigationController(content, &m_viewer);
    content->setParent(navigation);
    m_viewer.m_popOverNavigationController = navigation;
    popover = new Popover(navigation, navigation);
    popover->setPopoverContentSize(size);
    popover->setDelegate(&m_viewer);
    popover->presentFromBarButtonItem(anchor, arrow, true);
    return true;
}

void PhotoPopovers::onWeather()
{
    m_viewer.togglePlacePopover(int(WebcamScreens::Kind::Weather));
}

void PhotoPopovers::onMap()
{
    m_viewer.togglePlacePopover(int(WebcamScreens::Kind::Map));
}

void PhotoPopovers::onWikipedia()
{
    m_viewer.togglePlacePopover(int(WebcamScreens::Kind::Articles));
}

void PhotoPopovers::onCollections()
{
    // Remembers which item opened the popover, so that a turn of the screen can attach it to the
    // same one.
    m_viewer.m_popOverCollectionsBookmark = false;
    showCollectionsPopupOverBarButtonItem(m_viewer.item(QStringLiteral("buttonCollections")),
                                          Popover::ArrowDirectionUp);
}

void PhotoPopovers::showCollectionsPopupOverBarButtonItem(BarButtonItem *anchor, Popover::ArrowDirections arrow)
{
    if (m_viewer.m_popOverCollectionsVisible) {
        dismissCollections();
        return;
    }
    // dismissAll clears this flag, so it is saved across the call and put back.
    const bool fromBookmark = m_viewer.m_popOverCollectionsBookmark;
    dismissAll();
    m_viewer.m_popOverCollectionsBookmark = fromBookmark;
    m_viewer.m_popOverCollectionsVisible = presentPopover(
        int(WebcamScreens::Kind::Collections), m_viewer.m_popOverCollections, anchor, arrow, QSize(320, 420));
}

// The flag is cleared only together with a real dismissal; without a popover both stay untouched.
void PhotoPopovers::dismissPopover(bool &visible, Popover *popover)
{
    if (visible && popover) {
        popover->dismissPopoverAnimated(true);
        visible = false;
    }
}

void PhotoPopovers::dismissMaps()
{
    dismissPopover(m_viewer.m_popOverMapsVisible, m_viewer.m_popOverMaps);
}

void PhotoPopovers::dismissWeather()
{
    dismissPopover(m_viewer.m_popOverWeatherVisible, m_viewer.m_popOverWeather);
}

void PhotoPopovers::dismissWikipedia()
{
    dismissPopover(m_viewer.m_popOverWikipediaVisible, m_viewer.m_popOverWikipedia);
}

void PhotoPopovers::dismissActionSheet()
{
    if (m_viewer.m_actionSheetVisible && m_viewer.m_sharing && m_viewer.m_sharing->actionSheet()) {
        m_viewer.m_sharing->dismissActionSheet();
        m_viewer.m_actionSheetVisible = false;
    }
}

void PhotoPopovers::dismissCollections()
{
    dismissPopover(m_viewer.m_popOverCollectionsVisible, m_viewer.m_popOverCollections);
    m_viewer.m_popOverCollectionsBookmark = false;
}

void PhotoPopovers::dismissAll()
{
    dismissMaps();
    dismissWeather();
    dismissWikipedia();
    dismissActionSheet();
    dismissCollections();
}

// Matches by pointer; a null popover or one that is none of the three counts as the collections.
void PhotoPopovers::popoverControllerDidDismissPopover(Popover *popover)
{
    if (popover && popover == m_viewer.m_popOverWikipedia)
        m_viewer.m_popOverWikipediaVisible = false;
    else if (popover && popover == m_viewer.m_popOverWeather)
        m_viewer.m_popOverWeatherVisible = false;
    else if (popover && popover == m_viewer.m_popOverMaps)
        m_viewer.m_popOverMapsVisible = false;
    else
        m_viewer.m_popOverCollectionsVisible = false;
    m_viewer.m_popOverCollectionsBookmark = false;
}
