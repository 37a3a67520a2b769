/*
 * Holds two replaceable factories, one for a webcam's screens and one for plain web pages, and
 * shows what they build. The make functions pass their arguments on to the installed factory and
 * answer null while there is none. Presenting goes through the application delegate's one general
 * navigation stack: the new screen replaces the stack's contents, then the presenter shows the
 * stack. A webcam whose login is still unread takes a detour before its editor is built.
 */
#include "WebcamScreens.h"

#include "App/LocationsAppDelegate.h"
#include "DataModel/WebcamElement.h"
#include "UI/NavigationController.h"

#include <memory>

namespace {

// A function-local static is built on first use, so a maker can be installed during start-up
// whatever the order in which other statics are initialised.
WebcamScreens::Maker &maker()
{
    static WebcamScreens::Maker instance;
    return instance;
}

WebcamScreens::PageMaker &pageMaker()
{
    static WebcamScreens::PageMaker instance;
    return instance;
}

} // namespace

void WebcamScreens::setMaker(Maker newMaker)
{
    maker() = std::move(newMaker);
}

ViewController *WebcamScreens::make(Kind kind, const std::shared_ptr<WebcamElement> &webcam, Place place)
{
    return maker() ? maker()(kind, webcam, place) : nullptr;
}

void WebcamScreens::setPageMaker(PageMaker maker)
{
    pageMaker() = std::move(maker);
}

ViewController *WebcamScreens::makePage(const QUrl &address, const QString &header, bool article, Place place)
{
    return pageMaker() ? pageMaker()(address, header, article, place) : nullptr;
}

bool WebcamScreens::canMake(Kind kind, const std::shared_ptr<WebcamElement> &webcam, Place place)
{
    // The only way to know is to build the screen: it is made in full and freed on return, so a
    // maker also runs for screens that are never shown.
    const std::unique_ptr<ViewController> screen(make(kind, webcam, place));
    return screen != nullptr;
}

bool WebcamScreens::presentInGeneralNavigation(ViewController *presenter, Kind kind,
                                               const std::shared_ptr<WebcamElement> &webcam, bool formSheet)
{
    // The editor shows the login: one its record has not read yet is read off this thread first.
    if (kind == Kind::Editor && webcam && presenter && webcam->isLoginUnread()) {
        webcam->readLoginLater(presenter, [presenter, kind, webcam, formSheet] {
            presentInGeneralNavigation(presenter, make(kind, webcam, Place::Presented), formSheet);
        });
        // True here means only that the read was started; the editor is made and presented in the
        // callback, whose own result is dropped.
        return true;
    }
    return presentInGeneralNavigation(presenter, make(kind, webcam, Place::Presented), formSheet);
}

bool WebcamScreens::presentInGeneralNavigation(ViewController *presenter, ViewController *screen, bool formSheet)
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    NavigationController *general = delegate ? delegate->generalNavigationController() : nullptr;
    if (!screen || !general || !presenter) {
        // The screen was handed over, so it is freed on this path too; deleting null does nothing.
        delete screen;
        return false;
    }
    // The stack's owner frees a screen still shown at exit; a closed one goes at once.
    screen->setParent(general);
    QObject::connect(screen, &ViewController::closed, screen, &QObject::deleteLater);
    general->setViewControllers({screen}, false);
    if (formSheet)
        general->setModalPresentationStyle(ViewController::ModalPresentationStyle::FormSheet);
    presenter->presentViewController(general, true);
    return true;
}
