<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="Back">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="Done">
        <source>Done</source>
        <translation>Done</translation>
    </message>
    <message id="AccessibilityMenu">
        <source>Menu</source>
        <translation>Menu</translation>
    </message>
    <message id="AccessibilityRefresh">
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message id="AccessibilityAddOwnCamera">
        <source>Add a camera of your own</source>
        <translation>Add a camera of your own</translation>
    </message>
    <message id="AccessibilityExport">
        <source>Export the bookmarks</source>
        <translation>Export the bookmarks</translation>
    </message>
    <message id="AccessibilityBookmark">
        <source>Bookmark</source>
        <translation>Bookmark</translation>
    </message>
    <message id="AccessibilityDetails">
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message id="AccessibilityPlay">
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message id="AccessibilityPause">
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message id="AccessibilityReload">
        <source>Reload</source>
        <translation>Reload</translation>
    </message>
    <message id="AccessibilityLive">
        <source>Live stream</source>
        <translation>Live stream</translation>
    </message>
    <message id="AccessibilityTimelapse">
        <source>Time-lapse</source>
        <translation>Time-lapse</translation>
    </message>
    <message id="AccessibilitySaveImage">
        <source>Save the picture</source>
        <translation>Save the picture</translation>
    </message>
    <message id="AccessibilityPrevious">
        <source>Previous webcam</source>
        <translation>Previous webcam</translation>
    </message>
    <message id="AccessibilityNext">
        <source>Next webcam</source>
        <translation>Next webcam</translation>
    </message>
    <message id="AccessibilityMap">
        <source>Map</source>
        <translation>Map</translation>
    </message>
    <message id="AccessibilityClearText">
        <source>Clear the text</source>
        <translation>Clear the text</translation>
    </message>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="OK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="Delete">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="New">
        <source>New</source>
        <translation>New</translation>
    </message>
    <message id="Recent">
        <source>Recent</source>
        <translation>Recent</translation>
    </message>
    <message id="Popular">
        <source>Popular</source>
        <translation>Popular</translation>
    </message>
    <message id="DataFolderProblem">
        <source>Data folder unusable</source>
        <translation>Data folder unusable</translation>
    </message>
    <message id="DataFolderNotAFolder">
        <source>The data folder %1 is not a folder.</source>
        <translation>The data folder %1 is not a folder.</translation>
    </message>
    <message id="DataFolderNotCreated">
        <source>The data folder %1 cannot be created.</source>
        <translation>The data folder %1 cannot be created.</translation>
    </message>
    <message id="DataFolderNotWritable">
        <source>The data folder %1 cannot be written to.</source>
        <translation>The data folder %1 cannot be written to.</translation>
    </message>
    <message id="DataFolderConsequence">
        <source>Dederu+ runs on what it can read, but bookmarks, settings and images are not saved. Set DEDERU_HOME to a folder you can write to, or mend this one.</source>
        <translation>Dederu+ runs on what it can read, but bookmarks, settings and images are not saved. Set DEDERU_HOME to a folder you can write to, or mend this one.</translation>
    </message>
    <message id="AlreadyRunningTitle">
        <source>Already running</source>
        <translation>Already running</translation>
    </message>
    <message id="AlreadyRunning">
        <source>Dederu+ already runs on the data folder %1. This second start ends, so that neither writes over what the other saved.</source>
        <translation>Dederu+ already runs on the data folder %1. This second start ends, so that neither writes over what the other saved.</translation>
    </message>
    <message id="RateNowOk">
        <source>Rate Dederu+ now</source>
        <translation>Rate Dederu+ now</translation>
    </message>
    <message id="RateNowTitle">
        <source>Do you like Dederu+?</source>
        <translation>Do you like Dederu+?</translation>
    </message>
    <message id="RateNowMessage">
        <source>A few words in the store help others find it, and keep it going.</source>
        <translation>A few words in the store help others find it, and keep it going.</translation>
    </message>
    <message id="TitleHighlightsTab">
        <source>Featured</source>
        <translation>Featured</translation>
    </message>
    <message id="TitleRandomTab">
        <source>Random</source>
        <translation>Random</translation>
    </message>
    <message id="TitleBookmarksTab">
        <source>Bookmarks</source>
        <translation>Bookmarks</translation>
    </message>
    <message id="TitleSearchTab">
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message id="TitleNearbyTab">
        <source>Nearby</source>
        <translation>Nearby</translation>
    </message>
    <message id="TitleNearbyTabMap">
        <source>Nearby map</source>
        <translation>Nearby map</translation>
    </message>
    <message id="EmptyList">
        <source>No webcams in this list</source>
        <translation>No webcams in this list</translation>
    </message>
    <message id="Random">
        <source>Random</source>
        <translation>Random</translation>
    </message>
    <message id="Direct">
        <source>Live</source>
        <translation>Live</translation>
    </message>
    <message id="Video">
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message id="ManualURL">
        <source>My Webcams</source>
        <translation>My Webcams</translation>
    </message>
    <message id="ShowWebcamTimelapse">
        <source>Time-Lapse</source>
        <translation>Time-Lapse</translation>
    </message>
    <message id="By Daylight">
        <source>In Daylight</source>
        <translation>In Daylight</translation>
    </message>
    <message id="LoadingActivity">
        <source>Loading webcams…</source>
        <translation>Loading webcams…</translation>
    </message>
    <message id="LoadingInitial">
        <source>Loading webcams…</source>
        <translation>Loading webcams…</translation>
    </message>
    <message id="LoadingMore">
        <source>Loading more webcams…</source>
        <translation>Loading more webcams…</translation>
    </message>
    <message id="TitleOffline">
        <source>You’re Offline</source>
        <translation>You’re Offline</translation>
    </message>
    <message id="TextOffline">
        <source>Dederu+ needs an internet connection to show webcams. The list loads as soon as you are back online.</source>
        <translation>Dederu+ needs an internet connection to show webcams. The list loads as soon as you are back online.</translation>
    </message>
    <message id="TitleEmptyHighlights">
        <source>No Webcams</source>
        <translation>No Webcams</translation>
    </message>
    <message id="TextEmptyHighlights">
        <source>The webcam directory sent no webcams for this list. Tap the selected list again to reload it.</source>
        <translation>The webcam directory sent no webcams for this list. Tap the selected list again to reload it.</translation>
    </message>
    <message id="TitleEmptyRandom">
        <source>No Webcams</source>
        <translation>No Webcams</translation>
    </message>
    <message id="TextEmptyRandom">
        <source>The webcam directory sent no webcams this time. Tap the refresh button for a new selection.</source>
        <translation>The webcam directory sent no webcams this time. Tap the refresh button for a new selection.</translation>
    </message>
    <message id="WebcamRemoved">
        <source>Webcam no longer available</source>
        <translation>Webcam no longer available</translation>
    </message>
    <message id="NotInDirectory">
        <source>Not in the directory</source>
        <translation>Not in the directory</translation>
    </message>
    <message id="ReloadFailedNoAnswer">
        <source>%1 · the camera does not answer</source>
        <translation>%1 · the camera does not answer</translation>
    </message>
    <message id="PictureNotStored">
        <source>No picture: the data folder cannot store it</source>
        <translation>No picture: the data folder cannot store it</translation>
    </message>
    <message id="ReloadFailedStatus">
        <source>%1 · no picture from the camera (HTTP %2)</source>
        <translation>%1 · no picture from the camera (HTTP %2)</translation>
    </message>
    <message id="WebcamInactive">
        <source>Inactive</source>
        <translation>Inactive</translation>
    </message>
    <message id="WebcamAgeSecond">
        <source>Just now</source>
        <translation>Just now</translation>
    </message>
    <message id="WebcamAgeMinute">
        <source>1 minute ago</source>
        <translation>1 minute ago</translation>
    </message>
    <message id="WebcamAgeHour">
        <source>1 hour ago</source>
        <translation>1 hour ago</translation>
    </message>
    <message id="WebcamAgeDay">
        <source>1 day ago</source>
        <translation>1 day ago</translation>
    </message>
    <message id="WebcamUpdateSecondShort">
        <source>1 sec</source>
        <translation>1 sec</translation>
    </message>
    <message id="WebcamUpdateMinuteShort">
        <source>1 min</source>
        <translation>1 min</translation>
    </message>
    <message id="WebcamUpdateHourShort">
        <source>1 hr</source>
        <translation>1 hr</translation>
    </message>
    <message id="WebcamUpdateDayShort">
        <source>1 day</source>
        <translation>1 day</translation>
    </message>
    <message id="WebcamUpdateSecond">
        <source>second</source>
        <translation>second</translation>
    </message>
    <message id="WebcamUpdateMinute">
        <source>minute</source>
        <translation>minute</translation>
    </message>
    <message id="WebcamUpdateHour">
        <source>hour</source>
        <translation>hour</translation>
    </message>
    <message id="LiveURLMultipleSeconds">
        <source>Updates every %1</source>
        <translation>Updates every %1</translation>
    </message>
    <message id="PromoteEmailSubject">
        <source>A webcam to look at</source>
        <translation>A webcam to look at</translation>
    </message>
    <message id="PromoteEmailBody1">
        <source>I found this webcam in Dederu+ and thought you might like it.</source>
        <translation>I found this webcam in Dederu+ and thought you might like it.</translation>
    </message>
    <message id="PromoteEmailBody2">
        <source>Dederu+ shows you webcams from all over the world.</source>
        <translation>Dederu+ shows you webcams from all over the world.</translation>
    </message>
    <message id="PromoteManualEmailBody1">
        <source>Here is a webcam I watch with Dederu+.</source>
        <translation>Here is a webcam I watch with Dederu+.</translation>
    </message>
    <message id="WebcamAgeSeconds" numerus="yes">
        <source>%n seconds ago</source>
        <translation>
            <numerusform>%n second ago</numerusform>
            <numerusform>%n seconds ago</numerusform>
        </translation>
    </message>
    <message id="WebcamAgeMinutes" numerus="yes">
        <source>%n minutes ago</source>
        <translation>
            <numerusform>%n minute ago</numerusform>
            <numerusform>%n minutes ago</numerusform>
        </translation>
    </message>
    <message id="WebcamAgeHours" numerus="yes">
        <source>%n hours ago</source>
        <translation>
            <numerusform>%n hour ago</numerusform>
            <numerusform>%n hours ago</numerusform>
        </translation>
    </message>
    <message id="WebcamAgeDays" numerus="yes">
        <source>%n days ago</source>
        <translation>
            <numerusform>%n day ago</numerusform>
            <numerusform>%n days ago</numerusform>
        </translation>
    </message>
    <message id="WebcamUpdateSecondsShort" numerus="yes">
        <source>%n sec</source>
        <translation>
            <numerusform>%n sec</numerusform>
            <numerusform>%n sec</numerusform>
        </translation>
    </message>
    <message id="WebcamUpdateMinutesShort" numerus="yes">
        <source>%n min</source>
        <translation>
            <numerusform>%n min</numerusform>
            <numerusform>%n min</numerusform>
        </translation>
    </message>
    <message id="WebcamUpdateHoursShort" numerus="yes">
        <source>%n hrs</source>
        <translation>
            <numerusform>%n hr</numerusform>
            <numerusform>%n hrs</numerusform>
        </translation>
    </message>
    <message id="WebcamUpdateDaysShort" numerus="yes">
        <source>%n days</source>
        <translation>
            <numerusform>%n day</numerusform>
            <numerusform>%n days</numerusform>
        </translation>
    </message>
    <message id="WebcamUpdateSeconds" numerus="yes">
        <source>%n seconds</source>
        <translation>
            <numerusform>%n second</numerusform>
            <numerusform>%n seconds</numerusform>
        </translation>
    </message>
    <message id="WebcamUpdateMinutes" numerus="yes">
        <source>%n minutes</source>
        <translation>
            <numerusform>%n minute</numerusform>
            <numerusform>%n minutes</numerusform>
        </translation>
    </message>
    <message id="WebcamUpdateHours" numerus="yes">
        <source>%n hours</source>
        <translation>
            <numerusform>%n hour</numerusform>
            <numerusform>%n hours</numerusform>
        </translation>
    </message>
    <message id="FullscreenReloadFailed">
        <source>The picture could not be loaded. Please try again later.</source>
        <translation>The picture could not be loaded. Please try again later.</translation>
    </message>
    <message id="ShowWebcamDaylight">
        <source>Day and Night</source>
        <translation>Day and Night</translation>
    </message>
    <message id="FullScreenReloadCacheWarning">
        <source>The webcam has no newer picture yet.</source>
        <translation>The webcam has no newer picture yet.</translation>
    </message>
    <message id="TitleCollections">
        <source>Collections</source>
        <translation>Collections</translation>
    </message>
    <message id="NewCollectionPlaceholder">
        <source>New collection</source>
        <translation>New collection</translation>
    </message>
    <message id="ItemDaylight">
        <source>Daylight</source>
        <translation>Daylight</translation>
    </message>
    <message id="ItemWeather">
        <source>Weather</source>
        <translation>Weather</translation>
    </message>
    <message id="ItemMap">
        <source>Map</source>
        <translation>Map</translation>
    </message>
    <message id="ItemArticles">
        <source>Articles</source>
        <translation>Articles</translation>
    </message>
    <message id="ItemWeb">
        <source>Web</source>
        <translation>Web</translation>
    </message>
    <message id="ItemShare">
        <source>Share</source>
        <translation>Share</translation>
    </message>
    <message id="ItemEdit">
        <source>Edit</source>
        <translation>Edit</translation>
    </message>
    <message id="ItemSave">
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message id="Settings">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="LocatingActivity">
        <source>Finding your location…</source>
        <translation>Finding your location…</translation>
    </message>
    <message id="TitleEmptyNearby">
        <source>No Webcams Nearby</source>
        <translation>No Webcams Nearby</translation>
    </message>
    <message id="TextEmptyNearby">
        <source>The webcam directory knows no webcams around your location. Tap the refresh button to look again.</source>
        <translation>The webcam directory knows no webcams around your location. Tap the refresh button to look again.</translation>
    </message>
    <message id="TextDeactivatedNearby">
        <source>Dederu+ may not use your location. Allow it in your desktop's location settings, then tap the refresh button.</source>
        <translation>Dederu+ may not use your location. Allow it in your desktop's location settings, then tap the refresh button.</translation>
    </message>
    <message id="TextNotFoundNearby">
        <source>Your location could not be found. Check that location services are on, then tap the refresh button.</source>
        <translation>Your location could not be found. Check that location services are on, then tap the refresh button.</translation>
    </message>
    <message id="LocationUnknown">
        <source>Your location could not be determined.</source>
        <translation>Your location could not be determined.</translation>
    </message>
    <message id="LocationDenied">
        <source>Access to your location was refused.</source>
        <translation>Access to your location was refused.</translation>
    </message>
    <message id="GenericLocationError">
        <source>Your location could not be found. Error</source>
        <translation>Your location could not be found. Error</translation>
    </message>
    <message id="ExportBookmarksEmailSubject">
        <source>My webcam bookmarks</source>
        <translation>My webcam bookmarks</translation>
    </message>
    <message id="ExportBookmarksEmailBody1">
        <source>Here are my webcam bookmarks for Dederu+.</source>
        <translation>Here are my webcam bookmarks for Dederu+.</translation>
    </message>
    <message id="ExportBookmarksEmailImport">
        <source>Open this link on a device with Dederu+ to add them:</source>
        <translation>Open this link on a device with Dederu+ to add them:</translation>
    </message>
    <message id="ExportBookmarksEmailAttached">
        <source>Open the attached file Bookmarks.json with Dederu+ to add them.</source>
        <translation>Open the attached file Bookmarks.json with Dederu+ to add them.</translation>
    </message>
    <message id="ExportBookmarksEmailBody2">
        <source>Bookmarks you already have are not added twice.</source>
        <translation>Bookmarks you already have are not added twice.</translation>
    </message>
    <message id="DetailScreenInfo">
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message id="Edit">
        <source>Edit</source>
        <translation>Edit</translation>
    </message>
    <message id="SelectAll">
        <source>Select All</source>
        <translation>Select All</translation>
    </message>
    <message id="SelectNone">
        <source>Select None</source>
        <translation>Select None</translation>
    </message>
    <message id="AssignCollections">
        <source>Collections</source>
        <translation>Collections</translation>
    </message>
    <message id="ImportButtonTitle">
        <source>Import</source>
        <translation>Import</translation>
    </message>
    <message id="BookmarksFilterEmpty">
        <source>No bookmarks under this filter. The title above picks another one.</source>
        <translation>No bookmarks under this filter. The title above picks another one.</translation>
    </message>
    <message id="BookmarksFilterEmptyTablet">
        <source>No bookmarks under this filter. The Collections button picks another one.</source>
        <translation>No bookmarks under this filter. The Collections button picks another one.</translation>
    </message>
    <message id="BookmarksSearchEmpty">
        <source>No bookmarks match this search.</source>
        <translation>No bookmarks match this search.</translation>
    </message>
    <message id="TitleEmptyBookmarks">
        <source>No Bookmarks</source>
        <translation>No Bookmarks</translation>
    </message>
    <message id="TextEmptyBookmarks">
        <source>Bookmark a webcam from its details or from the viewer, and it will be listed here.</source>
        <translation>Bookmark a webcam from its details or from the viewer, and it will be listed here.</translation>
    </message>
    <message id="BookmarksNewURLAction">
        <source>Tap + to add a webcam of your own by its address.</source>
        <translation>Tap + to add a webcam of your own by its address.</translation>
    </message>
    <message id="SearchBookmarks">
        <source>Search bookmarks</source>
        <translation>Search bookmarks</translation>
    </message>
    <message id="RemoveFromCollection">
        <source>Remove from Collection</source>
        <translation>Remove from Collection</translation>
    </message>
    <message id="ShowWebcamWikipedia">
        <source>Articles nearby</source>
        <translation>Articles nearby</translation>
    </message>
    <message id="ShowWebcamWeather">
        <source>Weather and time</source>
        <translation>Weather and time</translation>
    </message>
    <message id="ShowPositionWebcamDetails">
        <source>Show on the map</source>
        <translation>Show on the map</translation>
    </message>
    <message id="OpenWebpageWebcamDetails">
        <source>Open the web page</source>
        <translation>Open the web page</translation>
    </message>
    <message id="PromoteWebcamWebcamDetails">
        <source>Share this webcam</source>
        <translation>Share this webcam</translation>
    </message>
    <message id="PromoteWebcamViaEmail">
        <source>Send by mail</source>
        <translation>Send by mail</translation>
    </message>
    <message id="PromoteWebcamViaFacebook">
        <source>Post on Facebook</source>
        <translation>Post on Facebook</translation>
    </message>
    <message id="PromoteWebcamViaTwitter">
        <source>Post on Twitter</source>
        <translation>Post on Twitter</translation>
    </message>
    <message id="SaveImageWebcamDetails">
        <source>Save the picture</source>
        <translation>Save the picture</translation>
    </message>
    <message id="ButtonMapsNearbyCancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="BookmarksExportAction">
        <source>Export bookmarks</source>
        <translation>Export bookmarks</translation>
    </message>
    <message id="ExportCopyLink">
        <source>Copy link</source>
        <translation>Copy link</translation>
    </message>
    <message id="ExportSaveFile">
        <source>Save as file…</source>
        <translation>Save as file…</translation>
    </message>
    <message id="DeleteOwnCamerasTitle">
        <source>Delete cameras of your own?</source>
        <translation>Delete cameras of your own?</translation>
    </message>
    <message id="DeleteOwnCamerasQuestion" numerus="yes">
        <source>%n of the selected are cameras of your own: their addresses and logins are kept nowhere else.</source>
        <translation>
            <numerusform>%n of the selected is a camera of your own: its address and login are kept nowhere else.</numerusform>
            <numerusform>%n of the selected are cameras of your own: their addresses and logins are kept nowhere else.</numerusform>
        </translation>
    </message>
    <message id="ExportFileSaved">
        <source>The bookmarks are saved in %1.</source>
        <translation>The bookmarks are saved in %1.</translation>
    </message>
    <message id="ExportLinkCopied">
        <source>The import link is on the clipboard: opened on another machine, it brings these bookmarks there.</source>
        <translation>The import link is on the clipboard: opened on another machine, it brings these bookmarks there.</translation>
    </message>
    <message id="ExportSaveFailed">
        <source>The bookmarks could not be written to %1: %2</source>
        <translation>The bookmarks could not be written to %1: %2</translation>
    </message>
    <message id="ExportNothing">
        <source>There are no bookmarks to export.</source>
        <translation>There are no bookmarks to export.</translation>
    </message>
    <message id="ExportBookmarksFailed">
        <source>The bookmarks could not be handed to a mail program.</source>
        <translation>The bookmarks could not be handed to a mail program.</translation>
    </message>
    <message id="PromoteAlertWebcamDetails">
        <source>No mail program is set up on this computer. Open a mail link instead? The picture cannot go with it.</source>
        <translation>No mail program is set up on this computer. Open a mail link instead? The picture cannot go with it.</translation>
    </message>
    <message id="Ok">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="PromoteMailFailed">
        <source>The mail could not be handed to a mail program.</source>
        <translation>The mail could not be handed to a mail program.</translation>
    </message>
    <message id="MailProblemTooLong">
        <source>The mail is too long to hand on.</source>
        <translation>The mail is too long to hand on.</translation>
    </message>
    <message id="MailProblemNoMailProgram">
        <source>No mail program is set up on this computer.</source>
        <translation>No mail program is set up on this computer.</translation>
    </message>
    <message id="MailProblemHelperCrashed">
        <source>The mail helper (xdg-email) could not run.</source>
        <translation>The mail helper (xdg-email) could not run.</translation>
    </message>
    <message id="MailProblemHelperFailed">
        <source>The mail helper (xdg-email) failed with status %1.</source>
        <translation>The mail helper (xdg-email) failed with status %1.</translation>
    </message>
    <message id="MailProblemAttachment">
        <source>Its attachment could not be written.</source>
        <translation>Its attachment could not be written.</translation>
    </message>
    <message id="MailProblemLinkCannotAttach">
        <source>A mail link cannot carry its attachment.</source>
        <translation>A mail link cannot carry its attachment.</translation>
    </message>
    <message id="MailProblemNoMailLinkHandler">
        <source>Nothing on this computer opens mail links either.</source>
        <translation>Nothing on this computer opens mail links either.</translation>
    </message>
    <message id="OpenOutsideFailed">
        <source>The address could not be opened in another program.</source>
        <translation>The address could not be opened in another program.</translation>
    </message>
    <message id="OpenProblemNoOpener">
        <source>The link opener (xdg-open) is not installed.</source>
        <translation>The link opener (xdg-open) is not installed.</translation>
    </message>
    <message id="OpenProblemNoHandler">
        <source>No program on this computer opens this kind of address.</source>
        <translation>No program on this computer opens this kind of address.</translation>
    </message>
    <message id="OpenProblemHandlerFailed">
        <source>The program that opens it reported a failure.</source>
        <translation>The program that opens it reported a failure.</translation>
    </message>
    <message id="OpenProblemOpenerCrashed">
        <source>The link opener (xdg-open) could not run.</source>
        <translation>The link opener (xdg-open) could not run.</translation>
    </message>
    <message id="OpenProblemOpenerFailed">
        <source>The link opener (xdg-open) failed with status %1.</source>
        <translation>The link opener (xdg-open) failed with status %1.</translation>
    </message>
    <message id="SaveImageFailed">
        <source>There is no picture to save yet.</source>
        <translation>There is no picture to save yet.</translation>
    </message>
    <message id="SaveImageSaved">
        <source>Picture saved to %1</source>
        <translation>Picture saved to %1</translation>
    </message>
    <message id="SaveImageFolderNotWritable">
        <source>The picture could not be saved: the folder %1 cannot be written.</source>
        <translation>The picture could not be saved: the folder %1 cannot be written.</translation>
    </message>
    <message id="SaveImageWriteFailed">
        <source>The picture could not be saved: writing it into %1 failed. Is the disk full?</source>
        <translation>The picture could not be saved: writing it into %1 failed. Is the disk full?</translation>
    </message>
    <message id="SaveImageEncodingFailed">
        <source>The picture could not be saved: it cannot be written as JPEG.</source>
        <translation>The picture could not be saved: it cannot be written as JPEG.</translation>
    </message>
    <message id="SaveImageNoFreeName">
        <source>The picture could not be saved: the folder %1 already holds too many pictures of this name and time.</source>
        <translation>The picture could not be saved: the folder %1 already holds too many pictures of this name and time.</translation>
    </message>
    <message id="MovieCannotPlayTitle">
        <source>The movie cannot be played</source>
        <translation>The movie cannot be played</translation>
    </message>
    <message id="MovieCannotPlay">
        <source>The time-lapse movie could not be played: %1</source>
        <translation>The time-lapse movie could not be played: %1</translation>
    </message>
    <message id="MoviePlaybackMissing">
        <source>movie playback is not installed with this program.</source>
        <translation>movie playback is not installed with this program.</translation>
    </message>
    <message id="WebcamViews" numerus="yes">
        <source>%n views</source>
        <translation>
            <numerusform>%n view</numerusform>
            <numerusform>%n views</numerusform>
        </translation>
    </message>
    <message id="Manage">
        <source>Manage</source>
        <translation>Manage</translation>
    </message>
    <message id="TwitterAddType">
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message id="Auto">
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
    <message id="Custom">
        <source>Custom</source>
        <translation>Custom</translation>
    </message>
    <message id="Countries">
        <source>Countries</source>
        <translation>Countries</translation>
    </message>
    <message id="ButtonExternalMaps">
        <source>Web map</source>
        <translation>Web map</translation>
    </message>
    <message id="ButtonExternalDesktopMaps">
        <source>Map program</source>
        <translation>Map program</translation>
    </message>
    <message id="ButtonExternalGoogleMaps">
        <source>Google Maps</source>
        <translation>Google Maps</translation>
    </message>
    <message id="ButtonExternalOffmaps">
        <source>Offline Maps</source>
        <translation>Offline Maps</translation>
    </message>
    <message id="ExternalMapsFailed">
        <source>The map could not be opened</source>
        <translation>The map could not be opened</translation>
    </message>
    <message id="ExternalMapsNoWebMap">
        <source>The setting WebMapHost names no web map.</source>
        <translation>The setting WebMapHost names no web map.</translation>
    </message>
    <message id="ExternalMapsNoOpener">
        <source>This desktop has no link opener (xdg-open).</source>
        <translation>This desktop has no link opener (xdg-open).</translation>
    </message>
    <message id="ExternalMapsNoProgram">
        <source>No program on this desktop opens %1: links.</source>
        <translation>No program on this desktop opens %1: links.</translation>
    </message>
    <message id="ButtonMapsNearbyChoose">
        <source>Choose</source>
        <translation>Choose</translation>
    </message>
    <message id="Coordinates">
        <source>Coordinates</source>
        <translation>Coordinates</translation>
    </message>
    <message id="Latitude">
        <source>Latitude</source>
        <translation>Latitude</translation>
    </message>
    <message id="Longitude">
        <source>Longitude</source>
        <translation>Longitude</translation>
    </message>
    <message id="SegmentMapTitle">
        <source>Map</source>
        <translation>Map</translation>
    </message>
    <message id="SegmentListTitle">
        <source>List</source>
        <translation>List</translation>
    </message>
    <message id="SearchPlaceholder">
        <source>Place, webcam or id</source>
        <translation>Place, webcam or id</translation>
    </message>
    <message id="SegmentSearchPlace">
        <source>Places</source>
        <translation>Places</translation>
    </message>
    <message id="EditManualWebcamTitle">
        <source>Title</source>
        <translation>Title</translation>
    </message>
    <message id="SearchActivity">
        <source>Searching…</source>
        <translation>Searching…</translation>
    </message>
    <message id="TitleEmptySearch">
        <source>Search Webcams</source>
        <translation>Search Webcams</translation>
    </message>
    <message id="TextEmptySearch">
        <source>Type a place, a webcam’s name or its ten-digit id. With an empty search, the map shows the webcams in its area.</source>
        <translation>Type a place, a webcam’s name or its ten-digit id. With an empty search, the map shows the webcams in its area.</translation>
    </message>
    <message id="TitleNoResultsSearch">
        <source>No Webcams Found</source>
        <translation>No Webcams Found</translation>
    </message>
    <message id="TextPlaceSearchUnreachable">
        <source>The place search could not be reached. Check the network connection and try again.</source>
        <translation>The place search could not be reached. Check the network connection and try again.</translation>
    </message>
    <message id="TextPlaceSearchNoAnswer">
        <source>The place search did not answer. Try again in a moment.</source>
        <translation>The place search did not answer. Try again in a moment.</translation>
    </message>
    <message id="TextPlaceSearchFailed">
        <source>The place search sent no usable answer. Try again in a moment.</source>
        <translation>The place search sent no usable answer. Try again in a moment.</translation>
    </message>
    <message id="TextNoPlaceFound">
        <source>No place called “%1” was found. To find webcams by their title, choose Title and press Return.</source>
        <translation>No place called “%1” was found. To find webcams by their title, choose Title and press Return.</translation>
    </message>
    <message id="TextSearchAroundCoordinates">
        <source>Press Return to find the webcams around %1.</source>
        <translation>Press Return to find the webcams around %1.</translation>
    </message>
    <message id="TextNoResultsSearch">
        <source>No webcam matches your search. Try another text or a place nearby.</source>
        <translation>No webcam matches your search. Try another text or a place nearby.</translation>
    </message>
    <message id="EditManualWebcamTypeGeneric">
        <source>Image address</source>
        <translation>Image address</translation>
    </message>
    <message id="EditManualWebcamTypeAxis">
        <source>Axis camera</source>
        <translation>Axis camera</translation>
    </message>
    <message id="EditWebcamTitle">
        <source>Edit webcam</source>
        <translation>Edit webcam</translation>
    </message>
    <message id="NewWebcamTitle">
        <source>New webcam</source>
        <translation>New webcam</translation>
    </message>
    <message id="EditManualURLHeader">
        <source>Camera</source>
        <translation>Camera</translation>
    </message>
    <message id="EditManualAuthenticationHeader">
        <source>Authentication</source>
        <translation>Authentication</translation>
    </message>
    <message id="DetailBookmarked">
        <source>Bookmarked</source>
        <translation>Bookmarked</translation>
    </message>
    <message id="EditManualWebcamTitlePlaceholder">
        <source>My webcam</source>
        <translation>My webcam</translation>
    </message>
    <message id="EditManualDoneNeedsTitle">
        <source>Done saves the webcam once it has a title.</source>
        <translation>Done saves the webcam once it has a title.</translation>
    </message>
    <message id="EditManualDoneNeedsAddress">
        <source>Done saves the webcam once it has an image address.</source>
        <translation>Done saves the webcam once it has an image address.</translation>
    </message>
    <message id="EditManualDoneNeedsTitleAndAddress">
        <source>Done saves the webcam once it has a title and an image address.</source>
        <translation>Done saves the webcam once it has a title and an image address.</translation>
    </message>
    <message id="EditManualWebcamStaticURL">
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message id="EditManualWebcamStaticURLPlaceholder">
        <source>http://camera/image.jpg</source>
        <translation>http://camera/image.jpg</translation>
    </message>
    <message id="EditManualWebcamAxisURL">
        <source>Address</source>
        <translation>Address</translation>
    </message>
    <message id="EditManualWebcamAxisURLPlaceholder">
        <source>http://camera</source>
        <translation>http://camera</translation>
    </message>
    <message id="EditManualWebcamUpdateInterval">
        <source>Interval</source>
        <translation>Interval</translation>
    </message>
    <message id="EditManualWebcamVideoURL">
        <source>Live</source>
        <translation>Live</translation>
    </message>
    <message id="EditManualWebcamVideoURLPlaceholder">
        <source>optional motion-JPEG address</source>
        <translation>optional motion-JPEG address</translation>
    </message>
    <message id="EditManualWebcamUsername">
        <source>User</source>
        <translation>User</translation>
    </message>
    <message id="EditManualWebcamUsernamePlaceholder">
        <source>user name</source>
        <translation>user name</translation>
    </message>
    <message id="EditManualWebcamPassword">
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message id="EditManualWebcamPasswordPlaceholder">
        <source>password</source>
        <translation>password</translation>
    </message>
    <message id="EditManualAuthenticationSwitch">
        <source>Log in</source>
        <translation>Log in</translation>
    </message>
    <message id="EditManualValidation">
        <source>Checking the address</source>
        <translation>Checking the address</translation>
    </message>
    <message id="EditManualValidationImage">
        <source>Loading a picture</source>
        <translation>Loading a picture</translation>
    </message>
    <message id="KeyringRefusedTitle">
        <source>Login not saved</source>
        <translation>Login not saved</translation>
    </message>
    <message id="KeyringRefusedMessage">
        <source>The keyring refused to keep the login: %1. Logins are kept only in the desktop's keyring (Secret Service, such as GNOME Keyring or KWallet), which must be running and unlocked. Start or unlock it and press Done again, or turn Log in off. Nothing was saved; what you typed is kept.</source>
        <translation>The keyring refused to keep the login: %1. Logins are kept only in the desktop's keyring (Secret Service, such as GNOME Keyring or KWallet), which must be running and unlocked. Start or unlock it and press Done again, or turn Log in off. Nothing was saved; what you typed is kept.</translation>
    </message>
    <message id="InvalidWebcamURLTitle">
        <source>Webcam not reachable</source>
        <translation>Webcam not reachable</translation>
    </message>
    <message id="InvalidWebcamURLDescription">
        <source>No picture could be loaded from this address. Check the address, the user name and the password.</source>
        <translation>No picture could be loaded from this address. Check the address, the user name and the password.</translation>
    </message>
    <message id="InvalidWebcamURLTimeout">
        <source>The camera did not deliver a picture in time. Check the address and try again.</source>
        <translation>The camera did not deliver a picture in time. Check the address and try again.</translation>
    </message>
    <message id="TitleListFailed">
        <source>Webcams Not Loaded</source>
        <translation>Webcams Not Loaded</translation>
    </message>
    <message id="TextListFailed">
        <source>The webcam directory sent no usable answer. Try again in a moment.</source>
        <translation>The webcam directory sent no usable answer. Try again in a moment.</translation>
    </message>
    <message id="TextListUnreachable">
        <source>The webcam directory could not be reached. Check the network connection and try again in a moment.</source>
        <translation>The webcam directory could not be reached. Check the network connection and try again in a moment.</translation>
    </message>
    <message id="TextListNoAnswer">
        <source>The webcam directory did not answer. Try again in a moment.</source>
        <translation>The webcam directory did not answer. Try again in a moment.</translation>
    </message>
    <message id="ImportEmailTitle">
        <source>Import Bookmarks</source>
        <translation>Import Bookmarks</translation>
    </message>
    <message id="ImportEmailQuestion">
        <source>Import these bookmarks into Dederu+?</source>
        <translation>Import these bookmarks into Dederu+?</translation>
    </message>
    <message id="Yes">
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message id="No">
        <source>No</source>
        <translation>No</translation>
    </message>
    <message id="ImportUntitled">
        <source>Untitled webcam</source>
        <translation>Untitled webcam</translation>
    </message>
    <message id="ImportNothingTitle">
        <source>Nothing to Import</source>
        <translation>Nothing to Import</translation>
    </message>
    <message id="ImportNothingNew">
        <source>Every webcam and collection of these bookmarks is here already.</source>
        <translation>Every webcam and collection of these bookmarks is here already.</translation>
    </message>
    <message id="ImportNotReadable">
        <source>This is not a bookmark list of Dederu+. Nothing was imported.</source>
        <translation>This is not a bookmark list of Dederu+. Nothing was imported.</translation>
    </message>
    <message id="ImportBusyTitle">
        <source>Bookmarks Busy</source>
        <translation>Bookmarks Busy</translation>
    </message>
    <message id="ImportBusy">
        <source>The bookmarks are being changed right now, so nothing was imported. Try again in a moment.</source>
        <translation>The bookmarks are being changed right now, so nothing was imported. Try again in a moment.</translation>
    </message>
    <message id="TryAgain">
        <source>Try Again</source>
        <translation>Try Again</translation>
    </message>
    <message id="ImportFileTooLarge">
        <source>The file %1 is larger than 16 MiB; it is no bookmark list of Dederu+.</source>
        <translation>The file %1 is larger than 16 MiB; it is no bookmark list of Dederu+.</translation>
    </message>
    <message id="ImportFileUnreadable">
        <source>The file %1 cannot be read.</source>
        <translation>The file %1 cannot be read.</translation>
    </message>
    <message id="ImportNewWebcams" numerus="yes">
        <source>%n new webcams</source>
        <translation>
            <numerusform>%n new webcam</numerusform>
            <numerusform>%n new webcams</numerusform>
        </translation>
    </message>
    <message id="ImportPresentWebcams" numerus="yes">
        <source>%n webcams bookmarked already</source>
        <translation>
            <numerusform>%n webcam bookmarked already</numerusform>
            <numerusform>%n webcams bookmarked already</numerusform>
        </translation>
    </message>
    <message id="ImportNewCollections" numerus="yes">
        <source>%n new collections</source>
        <translation>
            <numerusform>%n new collection</numerusform>
            <numerusform>%n new collections</numerusform>
        </translation>
    </message>
    <message id="ImportCompletedCollections" numerus="yes">
        <source>%n collections here already get the members they lack</source>
        <translation>
            <numerusform>%n collection here already gets the members it lacks</numerusform>
            <numerusform>%n collections here already get the members they lack</numerusform>
        </translation>
    </message>
    <message id="ImportSkippedCollections" numerus="yes">
        <source>%n collections skipped: their titles are in use</source>
        <translation>
            <numerusform>%n collection skipped: its title is in use</numerusform>
            <numerusform>%n collections skipped: their titles are in use</numerusform>
        </translation>
    </message>
    <message id="ImportIdsOnly" numerus="yes">
        <source>%n of them by directory id only: the directory fills in their titles and places</source>
        <translation>
            <numerusform>%n of them by directory id only: the directory fills in its title and place</numerusform>
            <numerusform>%n of them by directory id only: the directory fills in their titles and places</numerusform>
        </translation>
    </message>
    <message id="ImportBeyondLimit" numerus="yes">
        <source>%n more webcams left out: one import brings at most 10,000</source>
        <translation>
            <numerusform>%n more webcam left out: one import brings at most 10,000</numerusform>
            <numerusform>%n more webcams left out: one import brings at most 10,000</numerusform>
        </translation>
    </message>
    <message id="ImportSaveFailedTitle">
        <source>Import Not Saved</source>
        <translation>Import Not Saved</translation>
    </message>
    <message id="ImportSaveFailed">
        <source>The bookmarks file could not be written, so the imported bookmarks are not saved. They stay in the list until the program ends; the next change that saves the bookmarks saves them too. The log tells why.</source>
        <translation>The bookmarks file could not be written, so the imported bookmarks are not saved. They stay in the list until the program ends; the next change that saves the bookmarks saves them too. The log tells why.</translation>
    </message>
    <message id="ImportLeftOutEntries" numerus="yes">
        <source>%n entries left out: no id, an odd id without an address, or an address that is not http or https, or carries a login</source>
        <translation>
            <numerusform>%n entry left out: no id, an odd id without an address, or an address that is not http or https, or carries a login</numerusform>
            <numerusform>%n entries left out: no id, an odd id without an address, or an address that is not http or https, or carries a login</numerusform>
        </translation>
    </message>
    <message id="ImportLeftOutVideos" numerus="yes">
        <source>%n live addresses left out: they lead to other hosts than the images, whose logins are saved here</source>
        <translation>
            <numerusform>%n live address left out: it leads to another host than the image, whose login is saved here</numerusform>
            <numerusform>%n live addresses left out: they lead to other hosts than the images, whose logins are saved here</numerusform>
        </translation>
    </message>
    <message id="ImportMoreWebcams" numerus="yes">
        <source>…and %n more</source>
        <translation>
            <numerusform>…and %n more</numerusform>
            <numerusform>…and %n more</numerusform>
        </translation>
    </message>
    <message id="WebcamWikipedia">
        <source>Nearby articles</source>
        <translation>Nearby articles</translation>
    </message>
    <message id="LoadMoreButton">
        <source>Load articles</source>
        <translation>Load articles</translation>
    </message>
    <message id="ArticlesLoading">
        <source>Loading articles…</source>
        <translation>Loading articles…</translation>
    </message>
    <message id="WeatherLoading">
        <source>Loading weather…</source>
        <translation>Loading weather…</translation>
    </message>
    <message id="TapToRetry">
        <source>Tap to try again.</source>
        <translation>Tap to try again.</translation>
    </message>
    <message id="Retry">
        <source>Loading failed.
Tap to try again.</source>
        <translation>Loading failed.
Tap to try again.</translation>
    </message>
    <message id="TwitterError">
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message id="BookmarksActionTitle">
        <source>Actions</source>
        <translation>Actions</translation>
    </message>
    <message id="ButtonExternalWeatherWunderground">
        <source>Forecast on the weather site</source>
        <translation>Forecast on the weather site</translation>
    </message>
    <message id="WeatherStation">
        <source>Station</source>
        <translation>Station</translation>
    </message>
    <message id="WeatherTemperature">
        <source>Temperature</source>
        <translation>Temperature</translation>
    </message>
    <message id="WeatherHumidity">
        <source>Humidity</source>
        <translation>Humidity</translation>
    </message>
    <message id="WeatherAirPressure">
        <source>Air pressure</source>
        <translation>Air pressure</translation>
    </message>
    <message id="WeatherWind">
        <source>Wind</source>
        <translation>Wind</translation>
    </message>
    <message id="WeatherTime">
        <source>Local time</source>
        <translation>Local time</translation>
    </message>
    <message id="WeatherSunrise">
        <source>Sunrise</source>
        <translation>Sunrise</translation>
    </message>
    <message id="WeatherSunset">
        <source>Sunset</source>
        <translation>Sunset</translation>
    </message>
    <message id="TwitterSend">
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message id="TwitterSending">
        <source>Sending…</source>
        <translation>Sending…</translation>
    </message>
    <message id="TwitterSendError">
        <source>The post could not be sent. Your text is kept; please try again.</source>
        <translation>The post could not be sent. Your text is kept; please try again.</translation>
    </message>
    <message id="SocialLoginWaiting">
        <source>Log in in your browser. Click here to cancel.</source>
        <translation>Log in in your browser. Click here to cancel.</translation>
    </message>
    <message id="SocialLoginPageNotOpened">
        <source>The login page could not be opened: no web browser took it. Set a default web browser for the desktop, then send again. Your text is kept.</source>
        <translation>The login page could not be opened: no web browser took it. Set a default web browser for the desktop, then send again. Your text is kept.</translation>
    </message>
    <message id="SocialLoginTimedOut">
        <source>The login did not come back within %1 minutes and was ended. Send again to start a new login. Your text is kept.</source>
        <translation>The login did not come back within %1 minutes and was ended. Send again to start a new login. Your text is kept.</translation>
    </message>
    <message id="SocialLoginFailed">
        <source>The login did not succeed. Your text is kept; please try again.</source>
        <translation>The login did not succeed. Your text is kept; please try again.</translation>
    </message>
    <message id="TwitterAddTitle">
        <source>Title and place</source>
        <translation>Title and place</translation>
    </message>
    <message id="TwitterAddLinkWebcamsTravel">
        <source>Link to the web page</source>
        <translation>Link to the web page</translation>
    </message>
    <message id="TwitterAddLinkDederu">
        <source>Dederu+ link</source>
        <translation>Dederu+ link</translation>
    </message>
    <message id="ICloudStatusViewTitle">
        <source>Sync Status</source>
        <translation>Sync Status</translation>
    </message>
    <message id="Report">
        <source>Report</source>
        <translation>Report</translation>
    </message>
    <message id="ICloudStatusViewLocalNoError">
        <source>Bookmarks sync through the shared folder works on this device.</source>
        <translation>Bookmarks sync through the shared folder works on this device.</translation>
    </message>
    <message id="ICloudStatusViewLocalErrorNoReport">
        <source>This device has not heard from the shared folder yet.</source>
        <translation>This device has not heard from the shared folder yet.</translation>
    </message>
    <message id="ICloudStatusViewLocalErrorNoFolder">
        <source>No shared folder is set up, so this device does not sync its bookmarks.</source>
        <translation>No shared folder is set up, so this device does not sync its bookmarks.</translation>
    </message>
    <message id="ICloudStatusViewHintNoFolder">
        <source>Choose a folder that a sync tool keeps alike on your computers: tap here, or in the settings under Cloud Sync.</source>
        <translation>Choose a folder that a sync tool keeps alike on your computers: tap here, or in the settings under Cloud Sync.</translation>
    </message>
    <message id="ICloudStatusViewLocalErrorNoResponseSinceLocalChange">
        <source>The shared folder has not answered since the last change on this device.</source>
        <translation>The shared folder has not answered since the last change on this device.</translation>
    </message>
    <message id="ICloudStatusViewLocalErrorOldData">
        <source>This device holds newer data than the shared folder.</source>
        <translation>This device holds newer data than the shared folder.</translation>
    </message>
    <message id="ICloudStatusViewLocalErrorNoResponseSinceStartup">
        <source>The shared folder has not answered since the program started.</source>
        <translation>The shared folder has not answered since the program started.</translation>
    </message>
    <message id="ICloudStatusViewNetworkNotInSync">
        <source>Your devices do not hold the same bookmarks.</source>
        <translation>Your devices do not hold the same bookmarks.</translation>
    </message>
    <message id="ICloudStatusViewNetworkIsInSync">
        <source>All your devices hold the same bookmarks.</source>
        <translation>All your devices hold the same bookmarks.</translation>
    </message>
    <message id="ICloudSatusViewHintNetwork">
        <source>Open this screen on your other devices on the same local network to compare their bookmarks through the shared folder.</source>
        <translation>Open this screen on your other devices on the same local network to compare their bookmarks through the shared folder.</translation>
    </message>
    <message id="ICloudStatusViewHintProblem">
        <source>Wait a moment and keep the program open on every device. If the problem stays, send a report.</source>
        <translation>Wait a moment and keep the program open on every device. If the problem stays, send a report.</translation>
    </message>
    <message id="ICloudStatusViewMachinesTitle">
        <source>Machines that wrote in the shared folder:</source>
        <translation>Machines that wrote in the shared folder:</translation>
    </message>
    <message id="ICloudStatusViewThisMachine">
        <source>%1 (this machine)</source>
        <translation>%1 (this machine)</translation>
    </message>
    <message id="ICloudStatusViewMachineMerged">
        <source>%1: last wrote %2; all of it is here</source>
        <translation>%1: last wrote %2; all of it is here</translation>
    </message>
    <message id="ICloudStatusViewMachineNotMerged">
        <source>%1: last wrote %2; not merged here yet</source>
        <translation>%1: last wrote %2; not merged here yet</translation>
    </message>
    <message id="ICloudStatusViewMachineLacksChanges">
        <source>%1: last wrote %2; it has not yet taken in changes made here</source>
        <translation>%1: last wrote %2; it has not yet taken in changes made here</translation>
    </message>
    <message id="ICloudStatusViewUnreadFilesTitle">
        <source>Files in the shared folder this device could not read: %1</source>
        <translation>Files in the shared folder this device could not read: %1</translation>
    </message>
    <message id="ICloudStatusViewUnreadFile">
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message id="ICloudStatusViewUnreadFilesMore">
        <source>and %1 more</source>
        <translation>and %1 more</translation>
    </message>
    <message id="ICloudStatusViewConnectedDevices">
        <source>Devices heard from:</source>
        <translation>Devices heard from:</translation>
    </message>
    <message id="ICloudStatusViewReportFailed">
        <source>The report could not be sent.</source>
        <translation>The report could not be sent.</translation>
    </message>
    <message id="CloudCrashTitle">
        <source>Cloud Problem</source>
        <translation>Cloud Problem</translation>
    </message>
    <message id="CloudCrashMessage">
        <source>Cloud sync is now disabled, because it caused the app to crash.
You can turn it on again in the app settings.
Would you like to send us the data that caused this problem so we can find a way to fix it?</source>
        <translation>Cloud sync is now disabled, because it caused the app to crash.
You can turn it on again in the app settings.
Would you like to send us the data that caused this problem so we can find a way to fix it?</translation>
    </message>
    <message id="LegacyLoginsNotKeptTitle">
        <source>Login Not Kept</source>
        <translation>Login Not Kept</translation>
    </message>
    <message id="LegacyLoginsNotKept">
        <source>A second login written in the addresses of these old bookmarks was not kept, as a camera keeps one login: %1. Enter it in the camera’s settings if it is still needed.</source>
        <translation>A second login written in the addresses of these old bookmarks was not kept, as a camera keeps one login: %1. Enter it in the camera’s settings if it is still needed.</translation>
    </message>
    <message id="LegacyImportRefusedTitle">
        <source>Old Bookmarks Not Imported</source>
        <translation>Old Bookmarks Not Imported</translation>
    </message>
    <message id="LegacyImportRefusedMessage">
        <source>The bookmarks of an earlier version (%1) were not imported: %2
The file stays in the Documents folder as %3.</source>
        <translation>The bookmarks of an earlier version (%1) were not imported: %2
The file stays in the Documents folder as %3.</translation>
    </message>
    <message id="LegacyImportReasonLink">
        <source>the file is a link to a file elsewhere.</source>
        <translation>the file is a link to a file elsewhere.</translation>
    </message>
    <message id="LegacyImportReasonTooManyRows">
        <source>it holds more than %1 bookmarks.</source>
        <translation>it holds more than %1 bookmarks.</translation>
    </message>
    <message id="LegacyImportReasonValueTooLong">
        <source>it holds a value longer than %1 MB.</source>
        <translation>it holds a value longer than %1 MB.</translation>
    </message>
    <message id="LegacyImportReasonTooSlow">
        <source>reading it took longer than %1 seconds.</source>
        <translation>reading it took longer than %1 seconds.</translation>
    </message>
    <message id="LegacyImportReasonTooLarge">
        <source>reading it needed more than %1 MB of memory.</source>
        <translation>reading it needed more than %1 MB of memory.</translation>
    </message>
    <message id="LegacyImportReasonUnreadable">
        <source>it could not be read.</source>
        <translation>it could not be read.</translation>
    </message>
    <message id="SupportEmailSubject">
        <source>Support request</source>
        <translation>Support request</translation>
    </message>
    <message id="SupportEmailBodyText">
        <source>Please describe what happened and what you expected:</source>
        <translation>Please describe what happened and what you expected:</translation>
    </message>
    <message id="ButtonExternalSafari">
        <source>Open in Browser</source>
        <translation>Open in Browser</translation>
    </message>
    <message id="ButtonExternalChrome">
        <source>Open in Chrome</source>
        <translation>Open in Chrome</translation>
    </message>
    <message id="ButtonExternalArticles">
        <source>Open in Article Reader</source>
        <translation>Open in Article Reader</translation>
    </message>
    <message id="SupportViewTitle">
        <source>Help &amp; Support</source>
        <translation>Help &amp; Support</translation>
    </message>
    <message id="SupportViewSectionHeader">
        <source>Questions, a problem or an idea? Write to us: the mail tells which version of Dederu+ you use and on what system, so that we can help you sooner.</source>
        <translation>Questions, a problem or an idea? Write to us: the mail tells which version of Dederu+ you use and on what system, so that we can help you sooner.</translation>
    </message>
    <message id="SettingsTitle">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="SettingsGroupCloud">
        <source>Cloud</source>
        <translation>Cloud</translation>
    </message>
    <message id="SettingsGroupCloudFooter">
        <source>Keeps bookmarks, collections and the search history alike on every computer that shares the cloud folder.</source>
        <translation>Keeps bookmarks, collections and the search history alike on every computer that shares the cloud folder.</translation>
    </message>
    <message id="SharedFolderTitle">
        <source>Shared folder</source>
        <translation>Shared folder</translation>
    </message>
    <message id="SharedFolderChoose">
        <source>Choose the shared folder</source>
        <translation>Choose the shared folder</translation>
    </message>
    <message id="SharedFolderNone">
        <source>None: choose a folder to sync</source>
        <translation>None: choose a folder to sync</translation>
    </message>
    <message id="SharedFolderMissing">
        <source>The shared folder %1 does not exist. Create it, or choose another?</source>
        <translation>The shared folder %1 does not exist. Create it, or choose another?</translation>
    </message>
    <message id="SharedFolderCreate">
        <source>Create Folder</source>
        <translation>Create Folder</translation>
    </message>
    <message id="SharedFolderChooseOther">
        <source>Choose Another…</source>
        <translation>Choose Another…</translation>
    </message>
    <message id="SharedFolderNotMade">
        <source>The folder %1 could not be created.</source>
        <translation>The folder %1 could not be created.</translation>
    </message>
    <message id="SharedFolderNotAFolder">
        <source>%1 is no folder.</source>
        <translation>%1 is no folder.</translation>
    </message>
    <message id="SharedFolderNotWritable">
        <source>The folder %1 cannot be written to: cloud sync needs to write there.</source>
        <translation>The folder %1 cannot be written to: cloud sync needs to write there.</translation>
    </message>
    <message id="SharedFolderMissingShort">
        <source>%1 (missing)</source>
        <translation>%1 (missing)</translation>
    </message>
    <message id="ICloudStatusViewChooseFolder">
        <source>Choose a shared folder…</source>
        <translation>Choose a shared folder…</translation>
    </message>
    <message id="SettingsGroupCloudNoFolder">
        <source>Cloud Sync needs a shared folder that a sync tool keeps alike on your computers: choose one above.</source>
        <translation>Cloud Sync needs a shared folder that a sync tool keeps alike on your computers: choose one above.</translation>
    </message>
    <message id="SettingsActivateCloud">
        <source>Cloud Sync</source>
        <translation>Cloud Sync</translation>
    </message>
    <message id="SettingsGroupReset">
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message id="SettingsGroupResetFooter">
        <source>A switch turned on deletes its data on this machine once when the settings close, then turns itself off. With Cloud Sync on, the lists your other machines share come back, and nothing is deleted on them.</source>
        <translation>A switch turned on deletes its data on this machine once when the settings close, then turns itself off. With Cloud Sync on, the lists your other machines share come back, and nothing is deleted on them.</translation>
    </message>
    <message id="ResetBookmarksTitle">
        <source>Reset Bookmarks</source>
        <translation>Reset Bookmarks</translation>
    </message>
    <message id="ResetBookmarksQuestion" numerus="yes">
        <source>This deletes all %n bookmarks</source>
        <translation>
            <numerusform>This deletes your %n bookmark</numerusform>
            <numerusform>This deletes all %n bookmarks</numerusform>
        </translation>
    </message>
    <message id="ResetCollectionsQuestion" numerus="yes">
        <source>and %n collections.</source>
        <translation>
            <numerusform>and %n collection.</numerusform>
            <numerusform>and %n collections.</numerusform>
        </translation>
    </message>
    <message id="SettingsResetBookmarks">
        <source>Bookmarks</source>
        <translation>Bookmarks</translation>
    </message>
    <message id="SettingsResetSearchHistory">
        <source>Search History</source>
        <translation>Search History</translation>
    </message>
    <message id="SettingsResetSocialNetwork">
        <source>Social Login</source>
        <translation>Social Login</translation>
    </message>
    <message id="SettingsGroupAbout">
        <source>About</source>
        <translation>About</translation>
    </message>
    <message id="SettingsVersion">
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message id="SettingsCredits">
        <source>Credits</source>
        <translation>Credits</translation>
    </message>
    <message id="SettingsGroupTranslations">
        <source>Translations</source>
        <translation>Translations</translation>
    </message>
    <message id="SettingsGroupTesters">
        <source>Testers</source>
        <translation>Testers</translation>
    </message>
    <message id="SupportViewHelpElement">
        <source>Write to Support</source>
        <translation>Write to Support</translation>
    </message>
</context>
</TS>
