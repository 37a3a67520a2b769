#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QUrl>

class ViewController;
class WebcamElement;

// The screens of one webcam that the details screen and the viewer open but that other parts of the
// program bring: articles, weather, maps, the web page, collections, the editor, social posting.
// Until a part installs its maker, none opens: make() answers null and the caller shows nothing.
class WebcamScreens final {
public:
    enum class Kind {
        Articles,
        Weather,
        Map,
        WebPage,
        Collections,
        Editor,
        FacebookPost,
        Tweet,
    };
    // Where the screen is to show: pushed on the details screen's stack, presented by the viewer, or
    // in a tablet popover of the viewer.
    enum class Place { Pushed, Presented, Popover };
    using Maker = std::function<ViewController *(Kind, const std::shared_ptr<WebcamElement> &, Place)>;
    // The program's browser for any page (address, header, article flag); null where it has none.
    using PageMaker = std::function<ViewController *(const QUrl &, const QString &, bool, Place)>;

    WebcamScreens() = delete;

    static void setMaker(Maker maker);
    // A new screen for the webcam, owned by the caller; null while no part makes that kind.
    static ViewController *make(Kind kind, const std::shared_ptr<WebcamElement> &webcam, Place place);
    // Whether a screen of that kind opens for the webcam there: rows and buttons that would open
    // nothing are not offered as if they did.
    static bool canMake(Kind kind, const std::shared_ptr<WebcamElement> &webcam, Place place);
    // The browser for a page that is not a webcam's own (forecasts, articles), as Kind::WebPage is
    // for a webcam's page; null while no part makes it.
    static void setPageMaker(PageMaker maker);
    static ViewController *makePage(const QUrl &address, const QString &header, bool article, Place place);
    // Makes the screen and presents it from presenter as the only screen of the application
    // delegate's general navigation stack, as a form sheet when asked; the screen is freed when it
    // closes. False, showing nothing, while no part makes that kind or the stack is missing. The
    // editor of a record whose login is unread comes once a worker read it (true then).
    static bool presentInGeneralNavigation(ViewController *presenter, Kind kind,
                                           const std::shared_ptr<WebcamElement> &webcam, bool formSheet);
    // The same for a screen made by the caller, which it hands over (freed also when nothing shows).
    static bool presentInGeneralNavigation(ViewController *presenter, ViewController *screen, bool formSheet);
};
