/*
 * Builds the list screens and navigation stacks of the main interface for the device at hand and
 * registers them with the app delegate. The entry point sets the window and makes the stacks both
 * devices share, then branches: a tablet gets a tab bar with one grid per tab, a phone gets bare
 * list screens and a menu as the root of its own stack. Screens are created with the window as
 * constructor argument; the delegate holds only weak references, so registering a screen there
 * does not keep it alive.
 */
#include "App/MainInterface.h"

#include <iterator>

#include "CamLists/EmptyListViewController.h"
#include "CamLists/WebcamsBookmarksViewController.h"
#include "CamLists/WebcamsNearbyViewController.h"
#include "CamLists/RearViewController.h"
#include "CamLists/WebcamsFeaturedViewController.h"
#include "CamLists/WebcamsRandomViewController.h"
#include "CamLists/WebcamsSearchViewController.h"
#include "Foundation/Bundle.h"
#include "Interface/SFNavigationBar.h"
#include "App/LocationsAppDelegate.h"
#include "App/MainNavigationController.h"
#include "App/MainTabBarController.h"
#include "App/ProgramScreens.h"
#include "TabletGrids/WebcamsiPadBookmarksViewController.h"
#include "TabletGrids/WebcamsiPadFeaturedViewController.h"
#include "TabletGrids/WebcamsiPadNearbyViewController.h"
#include "TabletGrids/WebcamsiPadRandomViewController.h"
#include "TabletGrids/WebcamsiPadSearchViewController.h"
#include "UI/Device.h"
#include "UI/Window.h"

namespace {

// The title is a key, not text: it is looked up through the bundle when the tablet interface is
// built, so this constant table holds nothing localized.
struct Tab {
    TextKey title;
    const char *imageName;
};

// In MainTabIndex order.
const Tab kTabs[] = {
    {"TitleBookmarksTab"_tk, "bookmarks.png"}, {"TitleSearchTab"_tk, "search.png"},
    {"TitleNearbyTab"_tk, "nearby.png"},       {"TitleRandomTab"_tk, "random.png"},
    {"TitleHighlightsTab"_tk, "featured.png"},
};

// Each call makes a navigation bar of its own, so no two stacks share one. The root may be null,
// which gives a stack to be filled later.
MainNavigationController *styledNavigation(ViewController *root, QObject *owner)
{
    auto *navigation = new MainNavigationController(root, owner);
    navigation->setNavigationBar(new SFNavigationBar);
    return navigation;
}

void loadTablet(LocationsAppDelegate &delegate, Window &window)
{
    auto *tabBarController = new MainTabBarController(&window);
    QList<ViewController *> tabs;
    QList<ViewController *> grids;
    for (int index = 0; index < int(std::size(kTabs)); ++index) {
        ViewController *grid = nullptr;
        // The loop index, not the order of the cases, fixes a grid's position: index 2 is
        // MainTabIndexNearby, so the nearby grid becomes the third tab.
        switch (index) {
        case MainTabIndexBookmarks: {
            auto *bookmarks = new WebcamsiPadBookmarksViewController(&window);
            bookmarks->setOpeners(ProgramScreens::sharedInstance());
            grid = bookmarks;
            break;
        }
        case MainTabIndexNearby:
            grid = new WebcamsiPadNearbyViewController(&window);
            break;
        case MainTabIndexRandom:
            grid = new WebcamsiPadRandomViewController(&window);
            break;
        case MainTabIndexFeatured:
            grid = new WebcamsiPadFeaturedViewController(&window);
            break;
        case MainTabIndexSearch:
            grid = new WebcamsiPadSearchViewController(&window);
            break;
        // A table row without a case of its own still gets a screen, titled from that row, so the
        // lists keep one entry per row and later indexes stay aligned.
        default:
            grid = new EmptyListViewController(Bundle::localizedString(kTabs[index].title), &window);
            break;
        }
        // Both lists grow together: entry 2 of grids is the nearby grid itself, entry 2 of tabs
        // the navigation stack around it.
        grids.append(grid);
        tabs.append(styledNavigation(grid, &window));
    }
    tabBarController->setViewControllers(tabs);
    for (int index = 0; index < tabs.size(); ++index) {
        tabBarController->setTabBarItem(
            index, {Bundle::localizedString(kTabs[index].title), Bundle::imageNamed(QString::fromLatin1(kTabs[index].imageName))});
    }
    delegate.setTabBarController(tabBarController);
    // The delegate gets the grids rather than their stacks, because it sends messages by method
    // name to the list screens themselves.
    delegate.setBookmarksiPadController(grids.at(MainTabIndexBookmarks));
    delegate.setSearchiPadViewController(grids.at(MainTabIndexSearch));
    delegate.setNearbyiPadViewController(grids.at(MainTabIndexNearby));
    delegate.setRandomiPadViewController(grids.at(MainTabIndexRandom));
    delegate.setFeaturediPadViewController(grids.at(MainTabIndexFeatured));
}

void loadPhone(LocationsAppDelegate &delegate, Window &window)
{
    auto *bookmarks = new WebcamsBookmarksViewController(&window);
    bookmarks->setOpeners(ProgramScreens::sharedInstance());
    delegate.setBookmarksController(bookmarks);
    delegate.setSearchViewController(new WebcamsSearchViewController(&window));
    delegate.setNearbyViewController(new WebcamsNearbyViewController(&window));
    delegate.setRandomViewController(new WebcamsRandomViewController(&window));
    delegate.setFeaturedViewController(new WebcamsFeaturedViewController(&window));

    // The menu alone is wrapped in a stack here; the five lists above stay unwrapped, since the
    // delegate pushes a list over the menu when it comes to the front.
    auto *menu = new RearViewController(&window);
    delegate.setRearViewController(menu);
    delegate.setRevealNavigationController(styledNavigation(menu, &window));
    // Filled with their screens on first use, then kept.
    delegate.setSettingsNavigationController(styledNavigation(nullptr, &window));
    delegate.setSupportNavigationController(styledNavigation(nullptr, &window));
}

} // namespace

void MainInterface::load(LocationsAppDelegate &delegate, Window &window)
{
    delegate.setWindow(&window);
    // Comes before the device branch, where the bookmarks screen of either device takes the shared
    // ProgramScreens instance as its openers.
    ProgramScreens::install();
    // The stacks the editor and collection screens are presented in, and the phone viewer's details.
    delegate.setGeneralNavigationController(styledNavigation(nullptr, &window));
    delegate.setFullscreenGeneralNavigationController(styledNavigation(nullptr, &window));
    delegate.setCollectionsNavigationController(styledNavigation(nullptr, &window));
    // Only one branch runs, so the delegate's references for the other kind of device are left
    // untouched, and code reading them must expect null.
    if (Device::currentDevice().isPad())
        loadTablet(delegate, window);
    else
        loadPhone(delegate, window);
}
