#pragma once

class LocationsAppDelegate;
class Window;

// The program's main screens, made once at launch and owned by the window, and connected to the
// application delegate: on a tablet the tab bar controller with its five grid tabs, on a phone the
// reveal navigation controller with the side menu and the five list screens. Tabs whose screens
// are not built yet show their title on an empty page.
class MainInterface final {
public:
    static void load(LocationsAppDelegate &delegate, Window &window);
};
