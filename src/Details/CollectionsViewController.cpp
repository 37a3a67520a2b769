/*
 * Lets the user choose which bookmarks are listed: all, one kind, one country or one custom
 * collection. The segmented control picks between two table layouts, and choiceAt turns a row of
 * either into a Choice that drawing, counting and selecting share. Selecting a row writes the
 * choice to the shared LocationsList, stores and reorders when something changed, then tells the
 * delegate. The manage row pushes a CollectionsAssignViewController instead, and m_managerOpened
 * remembers this so that actionDone can have the list behind refreshed.
 */
#include "CollectionsViewController.h"

#include <QLabel>

#include "DataModel/LocationsList.h"
#include "Details/CollectionsAssignViewController.h"
#include "Foundation/Bundle.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButtonStyle.h"
#include "Interface/ZRSegmentedLabel.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"

namespace {

// Both enums number sections from 0, so a section index has a meaning only together with
// m_currentSegment: section 1 is the kinds in one layout and the manage row in the other.
enum AutoSection { SectionAll = 0, SectionKinds = 1, SectionCountries = 2 };
enum CustomSection { SectionCollections = 0, SectionManage = 1 };

// The kinds in the order of their rows.
constexpr int kKindRows[] = {BookmarkCollectionLive, BookmarkCollectionManual, BookmarkCollectionVideo,
                             BookmarkCollectionTimelapse};

LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

bool isPad()
{
    return Device::currentDevice().isPad();
}

} // namespace

CollectionsViewController::CollectionsViewController(QObject *parent)
    : ZRViewController(parent)
{}

CollectionsViewController::~CollectionsViewController() = default;

void CollectionsViewController::loadView()
{
    m_tableView =
        TableView::screenTable(TableView::StyleGrouped, isPad() ? QSize(320, 420) : QSize(320, 416), this, this);
    setView(m_tableView);
}

void CollectionsViewController::viewDidLoad()
{
    ZRViewController::viewDidLoad();
    if (!isPad()) {
        m_doneItem = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("Done"_tk), ZRButtonStyleBlack, this,
                                                       [this] { actionDone(); });
        m_doneItem->setParent(this);
        navigationItem()->setLeftBarButtonItem(m_doneItem);
        setHidesBottomBarWhenPushed(true);
    }
    const int width = m_tableView->width();
    auto *header = new QWidget;
    header->resize(width, kHeaderHeight);
    m_sectionSegment = new SFSegmentedControl({new ZRSegmentedLabel(Bundle::localizedString("Auto"_tk)),
                                               new ZRSegmentedLabel(Bundle::localizedString("Custom"_tk))},
                                              header);
    m_sectionSegment->setGeometry(10, 15, width - 20, 30);
    connect(m_sectionSegment, &SFSegmentedControl::valueChanged, this, [this] { toggleSegment(); });
    m_sectionSegment->setSelectedSegmentIndex(SegmentAuto);
    m_tableView->setTableHeaderView(header);
}

void CollectionsViewController::viewWillAppear(bool animated)
{
    view();
    setNavigationBarTitle(Bundle::localizedString("TitleCollections"_tk));
    // The countries are copied once per appearance, so the row count and the country that choiceAt
    // finds for a row come from the same list.
    m_bookmarkCountries = model().bookmarkCountries();
    if (!isPad())
        navigationItem()->setBackBarButtonItem(nullptr);
    // A custom filter brings its own segment to the front. With other filters the segment is left
    // as it was, so coming back from the manager doesn't switch the layout.
    if (model().bookmarksCollectionType() == BookmarkCollectionCustom) {
        m_currentSegment = SegmentCustom;
        m_sectionSegment->setSelectedSegmentIndex(SegmentCustom);
    }
    m_tableView->reloadData();
    ZRViewController::viewWillAppear(animated);
}

void CollectionsViewController::toggleSegment()
{
    // The index is copied before the reload, because the section and row callbacks read
    // m_currentSegment, not the control.
    m_currentSegment = m_sectionSegment->selectedSegmentIndex();
    m_tableView->reloadData();
}

// ---- Rows

int CollectionsViewController::numberOfSectionsInTableView(TableView *)
{
    return m_currentSegment == SegmentCustom ? 2 : 3;
}

int CollectionsViewController::numberOfRowsInSection(TableView *, int section)
{
    if (m_currentSegment == SegmentCustom)
        return section == SectionCollections ? int(model().bookmarksCustomCollections().size()) : 1;
    switch (section) {
    case SectionAll:
        return 1;
    case SectionKinds:
        return int(std::size(kKindRows));
    default:
        return int(m_bookmarkCountries.size());
    }
}

QString CollectionsViewController::titleForHeaderInSection(TableView *, int section)
{
    if (m_currentSegment == SegmentAuto && section == SectionCountries)
        return Bundle::localizedString("Countries"_tk);
    return {};
}

CollectionsViewController::Choice CollectionsViewController::choiceAt(const IndexPath &indexPath) const
{
    Choice choice;
    const int row = indexPath.row();
    if (m_currentSegment == SegmentCustom) {
        if (indexPath.section() == SectionManage) {
            choice.manage = true;
        } else {
            // A custom collection is identified by its position in the model's list, which is the
            // row itself.
            choice.type = BookmarkCollectionCustom;
            choice.customID = row;
        }
        return choice;
    }
    switch (indexPath.section()) {
    case SectionAll:
        choice.type = BookmarkCollectionAll;
        break;
    case SectionKinds:
        // The row is clamped to the table of kinds: with 4 entries, a row of 7 would give index 3,
        // the last kind.
        choice.type = kKindRows[qBound(0, row, int(std::size(kKindRows)) - 1)];
        break;
    default:
        choice.type = BookmarkCollectionCountry;
        // A row past the end gives an empty country, as value() returns a default string there.
        choice.country = m_bookmarkCountries.value(row);
        break;
    }
    return choice;
}

bool CollectionsViewController::isChecked(const Choice &choice) const
{
    const LocationsList &list = model();
    // The type has to match first. Countries and custom collections then need their parameter
    // compared as well, since many rows share those types; for the others the type says it all.
    if (choice.manage || choice.type != list.bookmarksCollectionType())
        return false;
    if (choice.type == BookmarkCollectionCountry)
        return choice.country == list.bookmarksCollectionFilterString();
    if (choice.type == BookmarkCollectionCustom)
        return choice.customID == list.bookmarksCustomCollectionID();
    return true;
}

int CollectionsViewController::countOf(const Choice &choice) const
{
    const LocationsList &list = model();
    if (choice.type == BookmarkCollectionCustom)
        return list.getBookmarkCountForCustomCollection(choice.customID);
    return list.getBookmarkCountForCollectionType(choice.type, choice.country, -1);
}

TableViewCell *CollectionsViewController::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    TableViewCell *cell = table->dequeueReusableCellWithIdentifier(QString::fromLatin1(kReuseIdentifier));
    if (!cell)
        cell = new TableViewCell(TableViewCell::StyleValue1, QString::fromLatin1(kReuseIdentifier));
    // A reused cell may still carry the check mark or arrow of its former row, so both accessories
    // are cleared before the new content is set.
    cell->setAccessoryType(TableViewCell::AccessoryNone);
    cell->setEditingAccessoryType(TableViewCell::AccessoryNone);
    const Choice choice = choiceAt(indexPath);
    if (choice.manage) {
        cell->textLabel()->setText(Bundle::localizedString("Manage"_tk));
        cell->detailTextLabel()->setText(QString());
        cell->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
        return cell;
    }
    const LocationsList &list = model();
    cell->textLabel()->setText(choice.type == BookmarkCollectionCustom
                                   ? list.titleForCustomCollection(choice.customID)
                                   : list.titleForCollectionType(choice.type, choice.country,
                                                                 list.bookmarksCustomCollectionID()));
    const bool checked = isChecked(choice);
    // The blanks keep the counts of unchecked rows in line with the checked row's, whose check mark
    // takes room at the right.
    cell->detailTextLabel()->setText(QStringLiteral("(%1)").arg(countOf(choice))
                                     + (checked ? QString() : QStringLiteral("    ")));
    if (checked)
        cell->setAccessoryType(TableViewCell::AccessoryCheckmark);
    return cell;
}

// ---- Choosing

void CollectionsViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
    const Choice choice = choiceAt(indexPath);
    if (choice.manage) {
        openManager();
        return;
    }
    LocationsList &list = model();
    // The old filter is remembered so that the change can be judged by what the model holds
    // afterwards.
    const int oldType = list.bookmarksCollectionType();
    const QString oldCountry = list.bookmarksCollectionFilterString();
    const int oldCustomID = list.bookmarksCustomCollectionID();
    if (choice.type == BookmarkCollectionCustom)
        list.setBookmarksCustomCollectionID(choice.customID);
    else if (choice.type == BookmarkCollectionCountry)
        list.setBookmarksCollectionFilterString(choice.country);
    // The type is set last, when the collection or country it refers to is already in place.
    list.setBookmarksCollectionType(choice.type);
    // Tapping the row that is already active changes none of the three values, so nothing is
    // stored or reordered.
    if (list.bookmarksCollectionType() != oldType || list.bookmarksCollectionFilterString() != oldCountry
        || list.bookmarksCustomCollectionID() != oldCustomID) {
        list.storeBookmarkFilter();
        list.orderBookmarks();
    }
    table->reloadData();
    // The delegate is told right below, which also covers changes made in the manager, so
    // actionDone has nothing left to report from before.
    m_managerOpened = false;
    if (CollectionsViewControllerDelegate *listener = m_delegate.get())
        listener->updateBookmarksView();
    if (!isPad())
        dismissViewController(true);
}

void CollectionsViewController::openManager()
{
    NavigationController *navigation = navigationController();
    // Without a navigation stack there is nowhere to push the manager, and the flag stays
    // untouched.
    if (!navigation)
        return;
    m_managerOpened = true;
    auto *manager = new CollectionsAssignViewController(this);
    // The manager has this screen as parent and would otherwise stay until this one is destroyed.
    // deleteLater waits for the event loop, so the object isn't deleted in the middle of its own
    // signal.
    connect(manager, &ViewController::closed, manager, &QObject::deleteLater);
    navigation->pushViewController(manager, true);
}

void CollectionsViewController::actionDone()
{
    LocationsList &list = model();
    const auto count = unsigned(list.bookmarksCustomCollections().size());
    // The flag is taken over and cleared in one go, so a single visit to the manager causes one
    // refresh here.
    bool listStale = m_managerOpened;
    m_managerOpened = false;
    // The cast folds two checks into one: -1 becomes the largest unsigned value and fails like any
    // index past the end. With 3 collections, IDs 0 to 2 pass, while 3 and -1 fall back to all
    // bookmarks.
    if (list.bookmarksCollectionType() == BookmarkCollectionCustom && unsigned(list.bookmarksCustomCollectionID()) >= count) {
        list.setBookmarksCollectionType(BookmarkCollectionAll);
        list.setBookmarksCustomCollectionID(-1);
        listStale = true;
    }
    CollectionsViewControllerDelegate *listener = m_delegate.get();
    // The list behind may show a filter or a collection title that changed meanwhile.
    if (listener && listStale)
        listener->updateBookmarksView();
    // Sent after the refresh and before the dismissal, and also when nothing was stale.
    if (listener)
        listener->dismissingModalView();
    dismissViewController(true);
}
