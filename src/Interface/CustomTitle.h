#pragma once

#include <QString>

class ViewController;

// The navigation title and back button every screen of the program uses, whatever its base class.
class CustomTitle final {
public:
    CustomTitle() = delete;

    // Installs a ZRNavigationBarTitleLabel of 400 by 44 as the title view unless the title view
    // already is a label.
    static void setupNavigationItemTitleView(ViewController &controller);
    // The same with a label 10 wide.
    static void setupNavigationItemEmptyTitleView(ViewController &controller);
    // The screen's title, and the title view's text when the title view is a label.
    static void setNavigationBarTitle(ViewController &controller, const QString &title);
    // YES: a back item titled with the previous screen's title (localized "Back" when it has none),
    // except on a stack's root or in a stack of one. NO: a back item titled "Back" in any case.
    static void setNavigationBarBackButton(ViewController &controller, bool previousTitle);
    // Pops the screen's navigation stack, animated.
    static void popBack(ViewController &controller);
};
