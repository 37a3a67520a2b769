/*
 * Prepares a fresh manual webcam record for the inherited editor and, once validation succeeds,
 * puts a copy of it into the bookmarks. The initLocation overloads create the record;
 * finishValidation saves, closes the editor and schedules the call to the delegate.
 */
#include "AddManualViewController.h"

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "Details/EditManualViewControllerDelegate.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "App/LocationsAppDelegate.h"

AddManualViewController::AddManualViewController(QObject *parent)
    : EditManualViewController(parent)
{}

void AddManualViewController::initLocation()
{
    const std::shared_ptr<WebcamElement> webcam = WebcamElement::initNewManual();
    prepare(Bundle::localizedString("NewWebcamTitle"_tk), webcam, webcam);
}

void AddManualViewController::initLocation(const QString &address)
{
    // Creates the record first, because setUrl below works on it.
    initLocation();
    // A login handed over in the address shows in its fields, and Log in is on.
    if (!address.isEmpty() && locationElement()->setUrl(address))
        enableAuthentication();
}

void AddManualViewController::viewWillAppear(bool animated)
{
    EditManualViewController::viewWillAppear(animated);
    setActive(true);
    enableDoneButton();
}

void AddManualViewController::finishValidation(bool success)
{
    // A failed validation is left wholly to the base class: no bookmark is added and the delegate
    // is not called from here.
    if (!success) {
        EditManualViewController::finishValidation(false);
        return;
    }
    clearAcceptWarnings();
    LocationsAppDelegate *app = LocationsAppDelegate::sharedDelegate();
    if (app) {
        app->setLastBookmarkChangeTimestamp(Clock::secondsSince1970());
        app->removeHUD();
    }
    LocationsList *bookmarks = LocationsList::sharedLocationsList();
    // The list receives a copy, separate from the record the editor has been changing.
    const std::shared_ptr<WebcamElement> kept = WebcamElement::initNewWithCopy(*locationElement());
    bookmarks->addManualLocation(kept);
    // Looked up by id after the add, so the editor refers to the record the list really holds;
    // null if it has none under that id.
    setStoredRecord(bookmarks->getElementForWebcamsTravelID(kept->webcamtravelid()));
    bookmarks->saveBookmarks();
    setActive(false);
    closeEditor();
    if (EditManualViewControllerDelegate *listener = delegate()) {
        // The screen goes away with its navigation stack; the call waits with the listener.
        QObject *target = dynamic_cast<QObject *>(listener);
        DelayedCall::perform(target ? target : this, 0.4, [listener] { listener->addManualCamDone(); });
    }
}

void AddManualViewController::addManualCamDone()
{
    if (EditManualViewControllerDelegate *listener = delegate())
        listener->addManualCamDone();
}
