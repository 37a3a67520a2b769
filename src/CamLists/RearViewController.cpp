#include "RearViewController.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "Foundation/Bundle.h"
#include "Foundation/TextKey.h"
#include "LocationsAppDelegate.h"
#include "UI/NavigationController.h"
#include "UI/TableViewCell.h"

namespace {

const QString kCellIdentifier = QStringLiteral("Cell");
constexpr int kSectionCount = 3;

} // namespace

struct RearViewController::MenuRow {
    int tabIndex;
    const char *imageName;
    TextKey title;
};

namespace {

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

} // namespace

RearViewController::RearViewController(QObject *parent)
    : ZRViewController(parent)
{}

RearViewController::~RearViewController() = default;

TableView *RearViewController::rearTableView()
{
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
    setView(root);
}

void RearViewController::viewDidLoad()
{
    ZRViewController::viewDidLoad();
    m_rearTableView->setScrollsToTop(false);
    setNavigationBarTitle(QStringLiteral("Dederu+"));
    m_rearTableView->setContentInset(QMarginsF(0, 10, 0, 0));
    m_rearTableView->setDataSource(this);
    m_rearTableView->setTableDelegate(this);
}

void RearViewController::viewWillAppear(bool animated)
{
    ZRViewController::viewWillAppear(animated);
    m_rearTableView->reloadData();
}

void RearViewController::viewDidAppear(bool animated)
{
    ZRViewController::viewDidAppear(animated);
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->logEvent(QStringLiteral("Menu"));
}

QList<RearViewController::MenuRow> RearViewController::rowsOfSection(int section) const
{
    // Sections 0 and 1 (bookmarks; search and nearby) come with their list screens.
    static const QList<MenuRow> lists{{MainTabIndexRandom, "random.png", "TitleRandomTab"_tk},
                                      {MainTabIndexFeatured, "featured.png", "TitleHighlightsTab"_tk}};
    QList<MenuRow> rows;
    if (section != 2)
        return rows;
    for (const MenuRow &row : lists) {
        if (listScreen(row.tabIndex))
            rows.append(row);
    }
    return rows;
}

int RearViewController::numberOfSectionsInTableView(TableView *)
{
    return kSectionCount;
}

int RearViewController::numberOfRowsInSection(TableView *, int section)
{
    return int(rowsOfSection(section).size());
}

TableViewCell *RearViewController::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    const QList<MenuRow> rows = rowsOfSection(indexPath.section());
    if (indexPath.row() < 0 || indexPath.row() >= rows.size())
        return nullptr;
    TableViewCell *cell = table->dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::StyleDefault, kCellIdentifier);
    const MenuRow &row = rows.at(indexPath.row());
    cell->textLabel()->setText(Bundle::localizedString(row.title));
    cell->imageView()->setPixmap(QPixmap::fromImage(Bundle::imageNamed(QString::fromLatin1(row.imageName))));
    cell->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
    return cell;
}

void RearViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
    const QList<MenuRow> rows = rowsOfSection(indexPath.section());
    if (indexPath.row() >= 0 && indexPath.row() < rows.size())
        selectMenuItem(rows.at(indexPath.row()).tabIndex, true);
}

void RearViewController::selectMenuItem(int index, bool animated)
{
    NavigationController *navigation = navigationController();
    if (!navigation)
        return;
    navigation->popToRootViewController(false);
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->setCurrentViewIndex(index);
    ViewController *screen = listScreen(index);
    if (screen && navigation->topViewController() != screen)
        navigation->pushViewController(screen, animated);
}
