/*
 * Builds the grouped table of one webcam's details and runs what its rows and right bar button do.
 * The opener calls initController() before the screen is shown; viewWillAppear() then subscribes
 * to image notices, installs the button and reloads the table. Section 1 rests on actionRows():
 * row count, cell looks and taps all index into it, computed afresh from the connection, the
 * webcam and the device. A tap goes from didSelectRowAtIndexPath() to selectHeader() or
 * selectAction(), and screens pushed from a row go through pushUnlessOnTop(). The app delegate may
 * be null, so its uses are guarded.
 */
#include "DetailViewController.h"

#include <QLabel>
#include <QUrl>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamsDataSource.h"
#include "Details/DetailActionCell.h"
#include "Details/WebcamDetailsCell.h"
#include "Details/WebcamScreens.h"
#include "Details/WebcamSharing.h"
#include "Details/WebViewController.h"
#include "Foundation/Bundle.h"
#include "Foundation/NotificationCenter.h"
#include "ImageBrowsing/PhotoDisplayViewController.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButtonStyle.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageQueueController.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"

namespace {

struct RowLook {
    const char *glyph;
    const char *pressedGlyph;
    TextKey title;
};

RowLook lookOf(DetailViewController::Row row)
{
    using Row = DetailViewController::Row;
    switch (row) {
    case Row::Daylight:
        return {"glyph_daylight.png", "glyph_daylight_pressed.png", "ShowWebcamDaylight"_tk};
    case Row::Timelapse:
        return {"glyph_timelapse.png", "glyph_timelapse_pressed.png", "ShowWebcamTimelapse"_tk};
    case Row::Articles:
        return {"glyph_wikipedia.png", "glyph_wikipedia_pressed.png", "ShowWebcamWikipedia"_tk};
    case Row::Weather:
        return {"glyph_weather.png", "glyph_weather_pressed.png", "ShowWebcamWeather"_tk};
    case Row::Map:
        return {"glyph_map.png", "glyph_map_pressed.png", "ShowPositionWebcamDetails"_tk};
    case Row::WebPage:
        return {"glyph_web.png", "glyph_web_pressed.png", "OpenWebpageWebcamDetails"_tk};
    case Row::Share:
        break;
    }
    return {"glyph_share.png", "glyph_share_pressed.png", "PromoteWebcamWebcamDetails"_tk};
}

LocationsAppDelegate *appDelegate()
{
    return LocationsAppDelegate::sharedDelegate();
}

bool isOnline()
{
    // Without an app delegate the device counts as online, so the rows are not cut down to Share
    // on that account.
    return !appDelegate() || appDelegate()->isOnline() != 0;
}

} // namespace

DetailViewController::DetailViewController(QObject *parent)
    : ZRViewController(parent)
{}

DetailViewController::~DetailViewController()
{
    // The image observer captures this, so it must not outlive the controller, even if
    // viewDidDisappear() has not run.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void DetailViewController::initController(const std::shared_ptr<WebcamElement> &webcam, WebcamsDataSource *dataSource,
                                          int index)
{
    // Takes effect on the push, so this method has to run before the controller is pushed.
    setHidesBottomBarWhenPushed(true);
    m_webcam = webcam;
    // Held weakly: when the list is destroyed the pointer turns null and hasCollectionsSection()
    // becomes false.
    m_dataSource = dataSource;
    m_index = index;
}

void DetailViewController::loadView()
{
    m_tableView = TableView::screenTable(TableView::StyleGrouped,
                                         Device::currentDevice().isPad() ? QSize(768, 960) : QSize(320, 416), this,
                                         this);
    setView(m_tableView);
}

WebcamDetailsCell *DetailViewController::headerCell() const
{
    return m_tableView ? qobject_cast<WebcamDetailsCell *>(m_tableView->cellForRowAtIndexPath(IndexPath(0, 0)))
                       : nullptr;
}

QList<DetailViewController::Row> DetailViewController::actionRows(bool online, bool manual, bool hasPosition,
                                                                  bool hasTimelapse, bool pad)
{
    // Offline wins over everything else, and a user-defined webcam without a position has no place
    // to look up: both leave one row.
    if (!online || (manual && !hasPosition))
        return {Row::Share};
    if (manual)
        return {Row::Articles, Row::Weather, Row::Map, Row::Share};
    // A directory webcam online with position and time-lapse gets all 7 rows on a phone and 6 on a
    // pad, which drops Daylight. With neither position nor time-lapse a phone shows Daylight,
    // WebPage and Share.
    QList<Row> rows;
    if (!pad)
        rows << Row::Daylight;
    if (hasTimelapse)
        rows << Row::Timelapse;
    // Without a position the map would open at 0°, 0° and the weather ask for a place that is none.
    if (hasPosition)
        rows << Row::Articles << Row::Weather << Row::Map;
    rows << Row::WebPage << Row::Share;
    return rows;
}

QList<DetailViewController::Row> DetailViewController::actionRows() const
{
    if (!m_webcam)
        return {};
    return actionRows(isOnline(), m_webcam->isManualWebcam(), m_webcam->hasUsablePosition(), m_webcam->hasTimelapse(),
                      Device::currentDevice().isPad());
}

bool DetailViewController::hasCollectionsSection() const
{
    return m_dataSource && m_dataSource->dataStorage() == 0;
}

void DetailViewController::redisplay(const Notification &)
{
    if (m_tableView)
        m_tableView->reloadData();
}

void DetailViewController::viewWillAppear(bool animated)
{
    // Called for its effect: it makes sure loadView() has run, because m_tableView is used
    // unchecked below.
    view();
    // Balanced by viewDidDisappear(), so a hidden screen does not reload its table for each image
    // that arrives.
    NotificationCenter::defaultCenter().addObserver(this, ImageQueueController::kImageAvailable,
                                                    [this](const Notification &notice) { redisplay(notice); });
    setNavigationBarTitle(Bundle::localizedString("DetailScreenInfo"_tk));
    if (!m_leftBarButtonItemSet)
        setNavigationBarBackButton(true);
    installRightButton();
    m_tableView->reloadData();
    ZRViewController::viewWillAppear(animated);
}

void DetailViewController::installRightButton()
{
    // Taken off the bar before the old button is disposed of, and before the webcam check, so that
    // without a webcam no stale button remains.
    navigationItem()->setRightBarButtonItem(nullptr);
    // Later: this may run from the old button's own click.
    if (m_rightButton)
        m_rightButton->deleteLater();
    if (!m_webcam)
        return;
    ZRBarButtonItem *button = nullptr;
    // A missing type counts as 0, which leads to the Edit button. Any other type gets the bookmark
    // button, or a disabled title once it is bookmarked.
    if (m_webcam->type().value_or(0) != 0 && m_webcam->isBookmarked()) {
        // Says what the tap did, rather than only turning grey.
        button = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("DetailBookmarked"_tk), ZRButtonStyleRegular,
                                                   this, [] {});
        button->setEnabled(false);
    } else if (m_webcam->type().value_or(0) != 0) {
        button = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("add_bookmark.png")), this,
                                                   [this] { actionAddBookmark(); });
        button->setAccessibilityLabel(Bundle::localizedString("AccessibilityBookmark"_tk));
    } else {
        button = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("Edit"_tk), ZRButtonStyleRegular, this,
                                                   [this] { invokedEditManual(); });
    }
    // Ownership stays with the controller, so the last button goes with it; m_rightButton turns
    // null by itself when a button is deleted.
    button->setParent(this);
    m_rightButton = button;
    navigationItem()->setRightBarButtonItem(button);
}

void DetailViewController::viewDidAppear(bool animated)
{
    ZRViewController::viewDidAppear(animated);
    if (appDelegate())
        appDelegate()->logEvent(QStringLiteral("Detail"));
}

void DetailViewController::viewDidDisappear(bool animated)
{
    NotificationCenter::defaultCenter().removeObserver(this,
                                                       QString::fromLatin1(ImageQueueController::kImageAvailable));
    ZRViewController::viewDidDisappear(animated);
}

bool DetailViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    // A pad turns freely. A phone allows every orientation but upside down while rotation is
    // permitted or no delegate exists; otherwise only the orientation the app delegate reports.
    if (Device::currentDevice().isPad())
        return true;
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate || delegate->getAllowRotation())
        return orientation != InterfaceOrientation::PortraitUpsideDown;
    return int(orientation) == delegate->appOrientation();
}

// ---- Table

int DetailViewController::numberOfSectionsInTableView(TableView *)
{
    return hasCollectionsSection() ? 3 : 2;
}

int DetailViewController::numberOfRowsInSection(TableView *, int section)
{
    if (section == 1)
        return int(actionRows().size());
    return 1;
}

TableViewCell *DetailViewController::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    if (indexPath.section() == 0) {
        auto *cell = qobject_cast<WebcamDetailsCell *>(
            table->dequeueReusableCellWithIdentifier(QString::fromLatin1(WebcamDetailsCell::kReuseIdentifier)));
        if (!cell)
            cell = new WebcamDetailsCell;
        cell->setWebcam(m_webcam);
        return cell;
    }
    auto *cell = qobject_cast<DetailActionCell *>(
        table->dequeueReusableCellWithIdentifier(QString::fromLatin1(kActionsReuseIdentifier)));
    if (!cell)
        cell = new DetailActionCell(QString::fromLatin1(kActionsReuseIdentifier));
    // Set anew on every pass because a recycled cell may have lost its arrow to a row that opens
    // nothing.
    cell->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
    cell->setEditingAccessoryType(TableViewCell::AccessoryNone);
    if (indexPath.section() == 2) {
        // Null images clear the icon a recycled cell may still carry from an action row.
        cell->setGlyphs({}, {});
        cell->textLabel()->setText(Bundle::localizedString("TitleCollections"_tk));
        return cell;
    }
    const QList<Row> rows = actionRows();
    const Row row = rows.value(indexPath.row(), Row::Share);
    const RowLook look = lookOf(row);
    if (!opensSomething(row))
        cell->setAccessoryType(TableViewCell::AccessoryNone);
    cell->setGlyphs(Bundle::imageNamed(QString::fromLatin1(look.glyph)),
                    Bundle::imageNamed(QString::fromLatin1(look.pressedGlyph)));
    cell->textLabel()->setText(Bundle::localizedString(look.title));
    return cell;
}

qreal DetailViewController::heightForRowAtIndexPath(TableView *, const IndexPath &indexPath)
{
    // 113 for a webcam whose type is 0 or missing, 132 for others and also when there is no
    // webcam.
    if (indexPath.section() == 0)
        return m_webcam && m_webcam->type().value_or(0) == 0 ? kManualHeaderHeight : kDirectoryHeaderHeight;
    return kRowHeight;
}

void DetailViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    // Comes before the webcam check, so the row does not stay selected even when the tap leads
    // nowhere.
    table->deselectRowAtIndexPath(indexPath, false);
    if (!m_webcam)
        return;
    if (indexPath.section() == 0) {
        selectHeader(indexPath);
    } else if (indexPath.section() == 1) {
        if (appDelegate())
            appDelegate()->setAllowRotation(false);
        // The list is built again at the tap. If the connection was lost since the table was drawn
        // it holds only Share, and an index past its end falls back to Share as well.
        const QList<Row> rows = actionRows();
        selectAction(rows.value(indexPath.row(), Row::Share));
    } else if (indexPath.section() == 2) {
        pushUnlessOnTop(WebcamScreens::make(WebcamScreens::Kind::Collections, m_webcam, WebcamScreens::Place::Pushed));
    }
}

void DetailViewController::selectHeader(const IndexPath &indexPath)
{
    if (Device::currentDevice().isPad())
        return;
    m_tableView->deselectRowAtIndexPath(indexPath, true);
    WebcamDetailsCell *cell = headerCell();
    LocationsAppDelegate *delegate = appDelegate();
    // Acts only if the thumbnail was hit; elsewhere on the header the tap falls through to the
    // cell update below.
    if (cell && cell->isImageSelected() && delegate) {
        if (delegate->isScrollView()) {
            if (PhotoViewController *viewer = delegate->photoViewController())
                viewer->onInfo();
        } else {
            delegate->switchToScrollImages(m_index, m_dataSource);
        }
    }
    if (cell)
        cell->updateSelectionBackground(std::nullopt, false, true, true);
}

bool DetailViewController::opensSomething(Row row) const
{
    // Asks with the same webcam and Place::Pushed that selectAction() passes to make(), so arrow
    // and tap are judged on the same terms.
    const auto opens = [this](WebcamScreens::Kind kind) {
        return WebcamScreens::canMake(kind, m_webcam, WebcamScreens::Place::Pushed);
    };
    switch (row) {
    case Row::Articles:
        return opens(WebcamScreens::Kind::Articles);
    case Row::Weather:
        return opens(WebcamScreens::Kind::Weather);
    case Row::Map:
        return opens(WebcamScreens::Kind::Map);
    case Row::WebPage:
        return opens(WebcamScreens::Kind::WebPage);
    case Row::Daylight:
    case Row::Timelapse:
    case Row::Share:
        break;
    }
    return true;
}

void DetailViewController::selectAction(Row row)
{
    // Checked again because the connection may drop between the drawing of the row and the tap;
    // whatever was chosen then becomes Share.
    if (!isOnline() || (m_webcam->isManualWebcam() && !m_webcam->hasGeoRSSPoint()))
        row = Row::Share;
    switch (row) {
    case Row::Daylight: {
        auto *daylight = new PhotoDisplayViewController(this);
        daylight->setUrl(m_webcam->getDaylightURL());
        pushUnlessOnTop(daylight);
        break;
    }
    case Row::Timelapse:
        if (appDelegate())
            appDelegate()->playMovie(QUrl(m_webcam->timelapseURL()), this);
        break;
    case Row::Articles:
        pushUnlessOnTop(WebcamScreens::make(WebcamScreens::Kind::Articles, m_webcam, WebcamScreens::Place::Pushed));
        break;
    case Row::Weather:
        pushUnlessOnTop(WebcamScreens::make(WebcamScreens::Kind::Weather, m_webcam, WebcamScreens::Place::Pushed));
        break;
    case Row::Map:
        pushUnlessOnTop(WebcamScreens::make(WebcamScreens::Kind::Map, m_webcam, WebcamScreens::Place::Pushed));
        break;
    case Row::WebPage:
        if (appDelegate())
            appDelegate()->logEvent(QStringLiteral("Website"));
        // A true result ends the action, and no page screen is pushed on top of it.
        if (WebViewController::openOutsideWhenUnavailable(m_webcam->getLocationWebURLForBrowser(true), this))
            break;
        pushUnlessOnTop(WebcamScreens::make(WebcamScreens::Kind::WebPage, m_webcam, WebcamScreens::Place::Pushed));
        break;
    case Row::Share:
        shareAction();
        break;
    }
}

void DetailViewController::pushUnlessOnTop(ViewController *screen)
{
    // Accepts null, so callers can hand on the result of make() unchecked.
    if (!screen)
        return;
    NavigationController *navigation = navigationController();
    ViewController *top = navigation ? navigation->topViewController() : nullptr;
    // This method owns the screen from here, so one that is not pushed has to be deleted. A quick
    // second tap on Map finds the first map screen on top and is dropped. Meta-objects match on
    // the exact class: a subclass counts as different.
    if (!navigation || (top && top->metaObject() == screen->metaObject())) {
        delete screen;
        return;
    }
    if (screen->parent() != this)
        screen->setParent(this);
    // Frees the screen once it is closed, instead of letting each visited one pile up until this
    // controller, its parent, is destroyed.
    connect(screen, &ViewController::closed, screen, &QObject::deleteLater);
    navigation->pushViewController(screen, true);
}

// ---- Actions

void DetailViewController::actionAddBookmark()
{
    if (!m_webcam)
        return;
    // Already a bookmark counts as done: the button must not offer it again.
    if (LocationsList::sharedLocationsList()->addLocation(m_webcam) || m_webcam->isBookmarked()) {
        // Rebuilds the button from the webcam's current state. When the add fails and the webcam
        // is no bookmark, the button stays as it is, ready for another try.
        installRightButton();
        if (m_tableView)
            m_tableView->reloadData();
    }
}

void DetailViewController::invokedEditManual()
{
    LocationsAppDelegate *delegate = appDelegate();
    if (!m_webcam || !delegate)
        return;
    delegate->setAllowRotation(false);
    delegate->setTableListView(false);
    WebcamScreens::presentInGeneralNavigation(this, WebcamScreens::Kind::Editor, m_webcam,
                                              Device::currentDevice().isPad());
}

void DetailViewController::shareAction()
{
    // One sharing helper is kept as a direct child and used again on later taps; it is destroyed
    // with this controller.
    auto *sharing = findChild<WebcamSharing *>(QString(), Qt::FindDirectChildrenOnly);
    if (!sharing)
        sharing = new WebcamSharing(this);
    sharing->showActionSheet(m_webcam, false, view(), nullptr);
}
