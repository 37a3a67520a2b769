/*
 * Takes a snapshot of the status bar and an optional navigation bar, and puts it back later. Call
 * save before darkenStatusBar and restore, as both go by the remembered hidden flag; darken uses
 * no snapshot.
 */
#include "SavedBarAppearance.h"

#include "UI/NavigationBar.h"

void SavedBarAppearance::save(const NavigationBar *bar)
{
    const Application &application = Application::sharedApplication();
    m_statusBarStyle = application.statusBarStyle();
    m_statusBarHidden = application.isStatusBarHidden();
    if (bar) {
        m_barStyle = bar->barStyle();
        m_translucent = bar->isTranslucent();
    }
}

void SavedBarAppearance::darkenStatusBar(bool animated) const
{
    if (!m_statusBarHidden)
        Application::sharedApplication().setStatusBarStyle(Application::StatusBarStyle::BlackTranslucent, animated);
}

void SavedBarAppearance::darken(NavigationBar *bar)
{
    if (!bar)
        return;
    bar->setBarStyle(BarView::BarStyleBlack);
    bar->setTranslucent(true);
}

void SavedBarAppearance::restore(NavigationBar *bar) const
{
    Application &application = Application::sharedApplication();
    // A status bar that was hidden when saved is left alone; otherwise it is also shown again, in
    // case it was hidden meanwhile.
    if (!m_statusBarHidden) {
        application.setStatusBarStyle(m_statusBarStyle, false);
        application.setStatusBarHidden(false, false);
    }
    if (bar) {
        bar->setBarStyle(m_barStyle);
        bar->setTranslucent(m_translucent);
    }
}
