/*
 * Fills a grouped table with an explanation, help rows and a rate row, and turns taps on them into
 * actions. The table asks this class for its sections, rows and titles, and the answers are worked
 * out at each question from the cloud and review state, so a reload is enough to bring the screen
 * up to date. viewWillAppear does that reload before the screen shows. A tap goes on to the app
 * delegate, to the launch services or to a pushed status screen. On anything but a pad the screen
 * also brings its own Done button and stays upright.
 */
#include "Settings/SupportViewController.h"

#include <QLabel>

#include "App/LaunchServices.h"
#include "App/LocationsAppDelegate.h"
#include "DataModel/LocationsList.h"
#include "Foundation/Bundle.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButtonStyle.h"
#include "Settings/ICloudStatusViewController.h"
#include "Settings/ReviewsAlert.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"

namespace {

const QString kCellIdentifier = QStringLiteral("Cell");

// Null when there is no app delegate; both callers check the result before they use it.
LaunchServices *services()
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    return delegate ? &delegate->launchServices() : nullptr;
}

bool isPad()
{
    return Device::currentDevice().isPad();
}

} // namespace

SupportViewController::SupportViewController(QObject *parent)
    : ZRViewController(parent)
{}

SupportViewController::~SupportViewController() = default;

TableView *SupportViewController::tableView()
{
    // Asked for its side effect: loadView has to run before m_tableView points to a table.
    view();
    return m_tableView;
}

void SupportViewController::loadView()
{
    // This object is passed twice, as the table's data source and as its delegate.
    m_tableView = TableView::screenTable(TableView::StyleGrouped, QSize(320, 416), this, this);
    setView(m_tableView);
}

void SupportViewController::viewDidLoad()
{
    ZRViewController::viewDidLoad();
    // A pad gets neither the Done button nor the hidden bottom bar, so whoever shows this screen
    // there has to provide the way out.
    if (isPad())
        return;
    ZRBarButtonItem *done = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("Done"_tk), ZRButtonStyleBlack,
                                                              this, [this] { actionDone(); });
    done->setParent(this);
    navigationItem()->setLeftBarButtonItem(done);
    setHidesBottomBarWhenPushed(true);
}

void SupportViewController::actionDone()
{
    dismissViewController(true);
}

// Two conditions must hold: a review page address exists, and the review hint is not showing
// elsewhere. Without launch services the hint counts as not showing, so the address alone decides.
bool SupportViewController::showsRateSection()
{
    LaunchServices *launchServices = services();
    return !ReviewsAlert::reviewPageURL().isEmpty() && !(launchServices && launchServices->showReviewHint());
}

void SupportViewController::viewWillAppear(bool animated)
{
    // Makes sure that the table exists, because reloadData() below is called on m_tableView
    // without a null check.
    view();
    setNavigationBarTitle(Bundle::localizedString("SupportViewTitle"_tk));
    if (!isPad()) {
        // The bar is left with Done as the one way back on a phone: no right button and no back
        // button beside it.
        navigationItem()->setRightBarButtonItem(nullptr);
        navigationItem()->setHidesBackButton(true);
    }
    // Cloud sync or the review hint may have changed since the last showing, and both alter the
    // number of rows or sections.
    m_tableView->reloadData();
    ZRViewController::viewWillAppear(animated);
}

void SupportViewController::viewDidAppear(bool animated)
{
    ZRViewController::viewDidAppear(animated);
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->logEvent(QStringLiteral("Help"));
}

bool SupportViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return isPad() || orientation == InterfaceOrientation::Portrait;
}

// ---- Rows

int SupportViewController::numberOfSectionsInTableView(TableView *)
{
    // The rate section is the last one, so leaving it out does not renumber the others: with 2
    // sections the table asks for 0 and 1, and never for SectionRate.
    return showsRateSection() ? 3 : 2;
}

int SupportViewController::numberOfRowsInSection(TableView *, int section)
{
    switch (section) {
    case SectionHelp:
        // The cloud status row comes second, so without cloud sync the support row keeps its index
        // 0.
        return LocationsList::sharedLocationsList()->isiCloudActivated() ? 2 : 1;
    case SectionRate:
        return 1;
    // The explanation section ends up here: it has no rows and shows only its footer text.
    default:
        return 0;
    }
}

QString SupportViewController::titleForHeaderInSection(TableView *, int section)
{
    return section == SectionRate ? Bundle::localizedString("RateNowTitle"_tk) : QString();
}

QString SupportViewController::titleForFooterInSection(TableView *, int section)
{
    if (section == SectionExplanation)
        return Bundle::localizedString("SupportViewSectionHeader"_tk);
    return section == SectionRate ? Bundle::localizedString("RateNowMessage"_tk) : QString();
}

TableViewCell *SupportViewController::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    // A reused cell still carries the look and text of its former row, so everything that matters
    // is set again below, whether the cell is new or not.
    TableViewCell *cell = table->dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::StyleDefault, kCellIdentifier);
    cell->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
    cell->setEditingAccessoryType(TableViewCell::AccessoryNone);
    QString text;
    if (indexPath.section() == SectionHelp)
        text = Bundle::localizedString(indexPath.row() == RowWriteToSupport ? "SupportViewHelpElement"_tk
                                                                            : "ICloudStatusViewTitle"_tk);
    else if (indexPath.section() == SectionRate)
        text = Bundle::localizedString("RateNowOk"_tk);
    cell->textLabel()->setText(text);
    return cell;
}

void SupportViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    // Deselected before the action, so that the highlight also goes when the action finds no
    // delegate or launch services and does nothing.
    table->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section() == SectionHelp && indexPath.row() == RowWriteToSupport) {
        if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
            delegate->contactSupport(this, true, false);
    } else if (indexPath.section() == SectionHelp && indexPath.row() == RowCloudStatus) {
        pushCloudStatus();
    } else if (indexPath.section() == SectionRate) {
        if (LaunchServices *launchServices = services())
            launchServices->didSelectReviewHint();
    }
}

void SupportViewController::pushCloudStatus()
{
    NavigationController *navigation = navigationController();
    // Checked before the status screen is made, so nothing is left over when there is no
    // navigation controller.
    if (!navigation)
        return;
    auto *status = new ICloudStatusViewController(this);
    // This controller is the parent and would keep each status screen until its own end; the
    // connection frees one as soon as it reports that it was closed.
    connect(status, &ViewController::closed, status, &QObject::deleteLater);
    navigation->pushViewController(status, true);
}
