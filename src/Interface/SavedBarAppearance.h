#pragma once

#include "UI/Application.h"

class NavigationBar;

// The look of the status bar and a navigation bar before a full-screen picture screen turned them
// black, so that leaving the screen puts them back as they were.
class SavedBarAppearance final {
public:
    // Remembers the status bar's style and visibility and, when there is one, the bar's style and
    // translucency.
    void save(const NavigationBar *bar);
    // A black translucent status bar, unless it was hidden when saved.
    void darkenStatusBar(bool animated) const;
    static void darken(NavigationBar *bar);
    void restore(NavigationBar *bar) const;

private:
    Application::StatusBarStyle m_statusBarStyle = Application::StatusBarStyle::Default;
    bool m_statusBarHidden = false;
    int m_barStyle = 0;
    bool m_translucent = false;
};
