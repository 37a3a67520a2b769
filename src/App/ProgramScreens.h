#pragma once

#include <memory>


#include "CamLists/WebcamsBookmarksOpeners.h"
#include "Details/WebcamScreens.h"
#include "TabletGrids/WebcamsiPadBookmarksOpeners.h"

// Where the screens that one part of the program opens on behalf of another are made: the screens
// of one webcam (WebcamScreens) and the bookmarks tab's picker, editor and assigner, on the phone
// and on the tablet. Installed once at launch; each kind answers null until its screen exists.
class MapInternalNearbyViewControllerDelegate;
class NavigationController;
class Window;

class ProgramScreens final : public WebcamsBookmarksOpeners, public WebcamsiPadBookmarksOpeners {
public:
    static ProgramScreens *sharedInstance();
    // Installs the webcam screens' maker; the bookmarks screens take sharedInstance() as openers.
    static void install();

    static ViewController *makeWebcamScreen(WebcamScreens::Kind kind, const std::shared_ptr<WebcamElement> &webcam,
                                            WebcamScreens::Place place);

    // The map of one position ("latitude longitude"), titled, in the program's own look; pushed by the
    // phone search for a found place.
    static ViewController *makePositionMap(const QString &position, const QString &title);
    // The position picker the user-defined webcam editor pushes on its own stack; it reports the chosen
    // position to the delegate.
    static ViewController *makePositionPicker(MapInternalNearbyViewControllerDelegate *delegate, double latitude,
                                              double longitude);

    // The map of a webcam's position: the full map pushed from the details screen, the three scales in
    // the tablet viewer's popover.
    static ViewController *makeWebcamMap(const std::shared_ptr<WebcamElement> &webcam, WebcamScreens::Place place);
    // The webcam's page on the directory's web site; modal when the viewer presents it.
    static ViewController *makeWebPage(const std::shared_ptr<WebcamElement> &webcam, WebcamScreens::Place place);

    // The weather and local time, and the nearby articles, of a webcam's position: pushed from the
    // details screen with the styled bar, in the tablet viewer's popover with the plain one.
    static ViewController *makeWeather(const std::shared_ptr<WebcamElement> &webcam, WebcamScreens::Place place);
    static ViewController *makeArticles(const std::shared_ptr<WebcamElement> &webcam, WebcamScreens::Place place);
    // The program's browser for a forecast or an article page; null without the web view module.
    static ViewController *makeWebPage(const QUrl &address, const QString &header, bool article,
                                       WebcamScreens::Place place);

    void openCollectionPicker(WebcamsBookmarksViewController *screen) override;
    void openManualEditor(WebcamsBookmarksViewController *screen, const QString &address) override;
    void openCollectionAssigner(WebcamsBookmarksViewController *screen, const QStringList &webcamIDs) override;

    // The tablet bookmarks grid's popover contents and editor.
    ViewController *openCollectionPicker(ViewController *grid, const QRect &anchor) override;
    ViewController *openCollectionAssigner(ViewController *grid, const QRect &anchor,
                                           const QStringList &webcamIDs) override;
    ViewController *openManualEditor(ViewController *grid, const QString &address) override;

    // The cloud sync status screen, for a stack to push; its maker owns it.
    static ViewController *makeCloudStatusScreen(QObject *parent = nullptr);
};
