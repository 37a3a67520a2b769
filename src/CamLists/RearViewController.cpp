/*
 * Builds the side menu, a grouped table above a toolbar, and turns taps into screens. The table
 * callbacks and the tap handler take their rows from rowsOfSection, so what is drawn and what is
 * acted on agree. A list row goes through selectMenuItem, which pushes onto the menu's own
 * navigation controller. The toolbar buttons instead present a separate navigation controller
 * through presentInNavigation, which switches off two app delegate flags that dismissModalAnimated
 * switches on again.
 */
#include "RearViewController.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "Foundation/Bundle.h"
#include "Foundation/TextKey.h"
#include "Interface/SFToolbar.h"
#include "App/LaunchServices.h"
#include "App/LocationsAppDelegate.h"
#include "Settings/SettingsViewController.h"
#include "Settings/SupportViewController.h"
#include "UI/Application.h"
#include "UI/BarButtonItem.h"
#include "UI/NavigationController.h"
#include "UI/TableViewCell.h"

namespace {

const QString kCellIdentifier = QStringLiteral("Cell");
constexpr int kListSectionCount = 3;
// The review section comes directly after the list sections, so its index equals
// kListSectionCount. Adding a list section means raising both numbers and extending the table in
// rowsOfSection.
constexpr int kReviewSection = 3;

} // namespace

// One menu line. A negative tabIndex marks a row that opens no list screen, and a null imageName a
// row without a picture.
struct RearViewController::MenuRow {
    int tabIndex;
    const char *imageName;
    TextKey title;
};

namespace {

// Maps a tab index to the screen the app delegate holds for it. The result is null for an unknown
// index or when there is no delegate, and callers must check it.
ViewController *listScreen(int tabIndex)
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate)
        return nullptr;
    switch (tabIndex) {
    case MainTabIndexBookmarks:
        return delegate->bookmarksController();
    case MainTabIndexSearch:
        return delegate->searchViewController();
    case MainTabIndexNearby:
        return delegate->nearbyViewController();
    case MainTabIndexRandom:
        return delegate->randomViewController();
    case MainTabIndexFeatured:
        return delegate->featuredViewController();
    default:
        return nullptr;
    }
}

// The returned pointer refers to an object reached through the app delegate, so callers use it at
// once and do not keep or delete it.
LaunchServices *services()
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    return delegate ? &delegate->launchServices() : nullptr;
}

} // namespace

RearViewController::RearViewController(QObject *parent)
    : ZRViewController(parent)
{}

RearViewController::~RearViewController() = default;

TableView *RearViewController::rearTableView()
{
    // Called for its effect only: the table pointer is null until loadView has run. The toolbar
    // getter does the same.
    view();
    return m_rearTableView;
}

void RearViewController::loadView()
{
    auto *root = new QWidget;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    m_rearTableView = new TableView(TableView::StyleGrouped, root);
    layout->addWidget(m_rearTableView);
    m_toolbar = new SFToolbar(root);
    m_toolbar->setObjectName(QStringLiteral("menuToolbar"));
    m_toolbar->setFixedHeight(44);
    layout->addWidget(m_toolbar);
    setView(root);
}

SFToolbar *RearViewController::toolbar()
{
    view();
    return m_toolbar;
}

void RearViewController::viewDidLoad()
{
    ZRViewController::viewDidLoad();
    m_rearTableView->setScrollsToTop(false);
    setNavigationBarTitle(QStringLiteral("Dederu+"));
    m_rearTableView->setContentInset(QMarginsF(0, 10, 0, 0));
    m_rearTableView->setDataSource(this);
    m_rearTableView->setTableDelegate(this);
    auto *help = new BarButtonItem(Bundle::imageNamed(QStringLiteral("help.png")), BarButtonItem::Style::Plain, this,
                                   [this] { showSupport(); }, this);
    help->setAccessibilityLabel(Bundle::localizedString("SupportViewTitle"_tk));
    auto *gear = new BarButtonItem(Bundle::imageNamed(QStringLiteral("gear.png")), BarButtonItem::Style::Plain, this,
                                   [this] { showSettings(); }, this);
    gear->setAccessibilityLabel(Bundle::localizedString("SettingsTitle"_tk));
    // The flexible space between the two buttons takes up the spare width, pushing help to the
    // left end and the gear to the right.
    m_toolbar->setItems({help, new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this), gear});
    m_toolbar->setToolbarImage(true);
}

void RearViewController::viewWillAppear(bool animated)
{
    ZRViewController::viewWillAppear(animated);
    // Whether the review section exists is asked anew from the launch services, so the table is
    // reloaded on each appearance to add or drop it.
    m_rearTableView->reloadData();
}

void RearViewController::viewDidAppear(bool animated)
{
    ZRViewController::viewDidAppear(animated);
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->logEvent(QStringLiteral("Menu"));
}

bool RearViewController::showsReviewHint() const
{
    LaunchServices *launchServices = services();
    return launchServices && launchServices->showReviewHint();
}

// Gives the rows of a section, or an empty list for a section out of range or a review section
// that is not showing. For example, section 1 gives Search and Nearby, and section 3 gives the
// single review row only while the hint is on.
QList<RearViewController::MenuRow> RearViewController::rowsOfSection(int section) const
{
    static const QList<QList<MenuRow>> lists{
        {{MainTabIndexBookmarks, "bookmarks.png", "TitleBookmarksTab"_tk}},
        {{MainTabIndexSearch, "search.png", "TitleSearchTab"_tk}, {MainTabIndexNearby, "nearby.png", "TitleNearbyTab"_tk}},
        {{MainTabIndexRandom, "random.png", "TitleRandomTab"_tk},
         {MainTabIndexFeatured, "featured.png", "TitleHighlightsTab"_tk}},
    };
    static const QList<MenuRow> review{{-1, nullptr, "RateNowOk"_tk}};
    if (section >= 0 && section < kListSectionCount)
        return lists.at(section);
    if (section == kReviewSection && showsReviewHint())
        return review;
    return {};
}

int RearViewController::numberOfSectionsInTableView(TableView *)
{
    // Must agree with rowsOfSection: with the hint on there are 4 sections and index 3 has one
    // row; with it off there are 3 and index 3 is not counted.
    return showsReviewHint() ? kListSectionCount + 1 : kListSectionCount;
}

int RearViewController::numberOfRowsInSection(TableView *, int section)
{
    return int(rowsOfSection(section).size());
}

QString RearViewController::titleForHeaderInSection(TableView *, int section)
{
    return section == kReviewSection && showsReviewHint() ? Bundle::localizedString("RateNowTitle"_tk) : QString();
}

QString RearViewController::titleForFooterInSection(TableView *, int section)
{
    return section == kReviewSection && showsReviewHint() ? Bundle::localizedString("RateNowMessage"_tk) : QString();
}

TableViewCell *RearViewController::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    const QList<MenuRow> rows = rowsOfSection(indexPath.section());
    // The hint can change between a reload and this call, which would leave the review section
    // without rows, so the row is checked against the current list.
    if (indexPath.row() < 0 || indexPath.row() >= rows.size())
        return nullptr;
    TableViewCell *cell = table->dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::StyleDefault, kCellIdentifier);
    const MenuRow &row = rows.at(indexPath.row());
    cell->textLabel()->setText(Bundle::localizedString(row.title));
    // An empty pixmap is set for a row without an image, since a reused cell may still carry the
    // picture of a list row.
    cell->imageView()->setPixmap(row.imageName ? QPixmap::fromImage(Bundle::imageNamed(QString::fromLatin1(row.imageName)))
                                               : QPixmap());
    cell->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
    return cell;
}

void RearViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    // Done before the bounds check, so the highlight goes away even when the row turns out to lead
    // nowhere.
    table->deselectRowAtIndexPath(indexPath, true);
    const QList<MenuRow> rows = rowsOfSection(indexPath.section());
    if (indexPath.row() < 0 || indexPath.row() >= rows.size())
        return;
    const MenuRow &row = rows.at(indexPath.row());
    if (row.tabIndex >= 0) {
        selectMenuItem(row.tabIndex, true);
    } else if (LaunchServices *launchServices = services()) {
        // After the tap is reported the table asks again whether the hint is showing, so the
        // section disappears if the launch services have withdrawn it.
        launchServices->didSelectReviewHint();
        m_rearTableView->reloadData();
    }
}

void RearViewController::selectMenuItem(int index, bool animated)
{
    NavigationController *navigation = navigationController();
    if (!navigation)
        return;
    // The pop is not animated, so only the push below can be seen as a transition. It also keeps
    // list screens from piling up: choosing Random while Nearby is open leaves the menu with
    // Random above it.
    navigation->popToRootViewController(false);
    // The index is stored before the screen is looked up, so it changes even when listScreen finds
    // nothing to push.
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->setCurrentViewIndex(index);
    ViewController *screen = listScreen(index);
    if (screen && navigation->topViewController() != screen)
        navigation->pushViewController(screen, animated);
}

void RearViewController::dismissModalAnimated(bool animated)
{
    if (NavigationController *navigation = navigationController())
        navigation->dismissViewController(animated);
    // The status bar style and the two flags are restored even if there is no navigation
    // controller to dismiss from.
    Application::sharedApplication().setStatusBarStyle(Application::StatusBarStyle::Default);
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate()) {
        delegate->setAllowRotation(true);
        delegate->setTableListView(true);
    }
}

void RearViewController::dismissSettings()
{
    // The dismissal is started first, so rotation and the list flag are back on by the time the
    // settings are reloaded.
    dismissModalAnimated(true);
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->reloadSettings();
}

void RearViewController::settingsViewControllerDidEnd(SettingsPagesViewController *)
{
    dismissSettings();
}

void RearViewController::showSettings()
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    NavigationController *navigation = delegate ? delegate->settingsNavigationController() : nullptr;
    if (!navigation)
        return;
    // An empty stack means first use. Later calls present the same controller again, so the
    // settings screen and its delegate link are set up once.
    if (navigation->viewControllers().isEmpty()) {
        auto *settings = new SettingsViewController(navigation);
        settings->setDelegate(this);
        LocationsAppDelegate::setupNavigationController(navigation, settings);
    }
    presentInNavigation(navigation);
}

void RearViewController::showSupport()
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    NavigationController *navigation = delegate ? delegate->supportNavigationController() : nullptr;
    if (!navigation)
        return;
    if (navigation->viewControllers().isEmpty())
        LocationsAppDelegate::setupNavigationController(navigation, new SupportViewController(navigation));
    presentInNavigation(navigation);
}

void RearViewController::presentInNavigation(NavigationController *navigation)
{
    NavigationController *menuNavigation = navigationController();
    // Leaves before the flags below are touched when something is already presented. Otherwise
    // rotation would be switched off for a screen that never opens, with no matching dismissal to
    // switch it on.
    if (!menuNavigation || menuNavigation->presentedViewController())
        return;
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate()) {
        delegate->setAllowRotation(false);
        delegate->setTableListView(false);
    }
    menuNavigation->presentViewController(navigation, true);
}
