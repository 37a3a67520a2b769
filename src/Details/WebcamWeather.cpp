/*
 * Shows the weather and the sun times at a position in a table of one or two single-row sections.
 * initController must set the position first; the view's appearance then starts the weather
 * request, and a weather answer starts the time request. Both answers fill the one shared
 * m_weatherEntry, and two flags record which parts hold data; sections, cells and heights are all
 * derived from these flags. Until data comes, a single plain row shows the loading text or a
 * failure that can be tapped to retry. The action button leads to a forecast page for the station.
 */
#include "WebcamWeather.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLocale>

#include "App/LocationsAppDelegate.h"
#include "DataModel/WebcamsDataSource.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "UI/Popover.h"
#include "DataModel/Configuration.h"
#include "DataModel/StringHelpers.h"
#include "Foundation/Bundle.h"
#include "Interface/ZRBarButtonItem.h"
#include "PopoverPresentation.h"
#include "TimeDetailsCell.h"
#include "UI/ActionSheet.h"
#include "UI/BarButtonItem.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "WeatherDetailsCell.h"
#include "WebcamWeatherEntry.h"

namespace {

// Each identifier belongs to one cell class. The casts after dequeuing in cellForRowAtIndexPath
// rely on this, so an identifier must not be shared between classes.
const QString kPlainCell = QStringLiteral("Cell");
const QString kWeatherCell = QStringLiteral("CellWeather");
const QString kTimeCell = QStringLiteral("CellTime");

// The single row's text: a failure takes two or three lines.
QFont plainRowFont()
{
    QFont font;
    font.setPixelSize(15);
    return font;
}

// Without an application delegate the program counts as online, so requests are still sent.
bool isOnline()
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    return !delegate || delegate->isOnline();
}

} // namespace

// The entry exists from the start because the table and the action button dereference it without a
// check, even before the first load.
WebcamWeather::WebcamWeather(QObject *parent)
    : ZRViewController(parent)
    , m_weatherEntry(std::make_shared<WebcamWeatherEntry>())
{
}

WebcamWeather::~WebcamWeather() = default;

// Prepares the controller for a position, also when it is used again for another one. The old
// entry stays in place until loadWeather sees m_newLocation and replaces it. The data flags are
// cleared here, so the table falls back to the plain row meanwhile.
void WebcamWeather::initController(const QString &position, bool customUI, Popover *popOver, PhotoViewController *photo)
{
    setHidesBottomBarWhenPushed(true);
    m_weatherDataAvailable = false;
    m_astronomieDataAvailable = false;
    m_customUI = customUI;
    m_photo = photo;
    m_popOver = popOver;
    const QPair<QString, QString> parts = GeoServiceRequest::positionParts(position);
    m_latitude = parts.first;
    m_longitude = parts.second;
    m_newLocation = true;
    m_redraw = true;
    m_noDataFound = false;
    m_errorMessage.clear();
}

void WebcamWeather::loadView()
{
    m_tableView = TableView::screenTable(TableView::StyleGrouped, QSize(320, 416), this, this);
    setView(m_tableView);
}

void WebcamWeather::viewDidLoad()
{
    ZRViewController::viewDidLoad();
    m_redraw = true;
}

void WebcamWeather::viewWillAppear(bool animated)
{
    // This runs at each appearance, so the button is made only the first time.
    if (!m_actionButton) {
        const QImage glyph = Bundle::imageNamed(QStringLiteral("glyph_actions.png"));
        if (m_customUI) {
            m_actionButton = ZRBarButtonItem::barItemWithImage(glyph, this, [this] { actionSheet(); });
            m_actionButton->setParent(this);
        } else {
            m_actionButton =
                new BarButtonItem(glyph, BarButtonItem::Style::Bordered, this, [this] { actionSheet(); }, this);
        }
        navigationItem()->setRightBarButtonItem(m_actionButton);
    }
    if (m_customUI) {
        setNavigationBarTitle(Bundle::localizedString("ShowWebcamWeather"_tk));
        setNavigationBarBackButton(true);
    } else {
        setTitle(Bundle::localizedString("ShowWebcamWeather"_tk));
    }
    // For a new location the entry may still be that of the previous place, so its station name
    // does not count yet.
    m_actionButton->setEnabled(!m_newLocation && !m_weatherEntry->stationName.isNull());
    ZRViewController::viewWillAppear(animated);
    m_tableView->reloadData();
    // m_redraw stays set until showValues has run. Coming back to a screen that already shows its
    // values therefore loads nothing, while one whose request ended in an error status loads
    // again.
    if (m_redraw)
        loadWeather();
}

void WebcamWeather::viewDidAppear(bool animated)
{
    ZRViewController::viewDidAppear(animated);
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->logEvent(QStringLiteral("Weather"));
}

bool WebcamWeather::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    // Tablets turn freely. Phones turn to all but upside down when rotation is allowed, and
    // otherwise keep the application's present orientation.
    if (Device::currentDevice().isPad())
        return true;
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate || delegate->getAllowRotation())
        return orientation != InterfaceOrientation::PortraitUpsideDown;
    return int(orientation) == delegate->appOrientation();
}

// ---- Requests

void WebcamWeather::loadWeather()
{
    // Only a new place gets an empty entry; a retry for the same place goes on filling the
    // existing one.
    if (m_newLocation)
        m_weatherEntry = std::make_shared<WebcamWeatherEntry>();
    // A load starts afresh: an earlier error answer says nothing of this one.
    m_noDataFound = false;
    m_errorMessage.clear();
    loadWebcamWeather(GeoServiceRequest::address(GeoServiceRequest::kWeatherMethod, m_latitude, m_longitude,
                                                 GeoServiceRequest::preferredLanguage()));
    // Cleared only after the entry has been replaced, as the test above depends on it. From here
    // on the entry belongs to the current position.
    m_newLocation = false;
}

void WebcamWeather::loadTime()
{
    loadWebcamWeather(GeoServiceRequest::address(GeoServiceRequest::kTimeMethod, m_latitude, m_longitude,
                                                 GeoServiceRequest::preferredLanguage()));
}

void WebcamWeather::loadWebcamWeather(const QUrl &address)
{
    if (!isOnline())
        return;
    m_request.send(address, [this](const GeoServiceRequest::Outcome &outcome) { requestFinished(outcome); });
}

// Handles the answers of both requests and tells them apart by content: a filled
// weatherObservation is weather, a filled status is an error of the service, and anything else is
// tried as a time answer. The order matters, because the time branch accepts the object as a
// whole.
void WebcamWeather::requestFinished(const GeoServiceRequest::Outcome &outcome)
{
    // The request itself failed. If the weather had already arrived and only the time request
    // failed, showsFailure stays false and the weather is still drawn.
    if (outcome.failed) {
        m_noDataFound = true;
        m_errorMessage = QStringLiteral("%1: %2").arg(Bundle::localizedString("TwitterError"_tk), outcome.errorText);
        showValues();
        return;
    }
    const QJsonObject answer = outcome.answer.value_or(QJsonObject());
    const QJsonValue status = answer.value(QLatin1String("status"));
    const QJsonValue observation = answer.value(QLatin1String("weatherObservation"));
    bool weatherAnswer = false;
    if (observation.isObject() && !observation.toObject().isEmpty()) {
        // Set even when the observation holds nothing usable, so that the time request follows in
        // either case.
        weatherAnswer = true;
        if (m_weatherEntry->fillFromObservation(observation.toObject(), WebcamWeatherEntry::usesMetricSystem()))
            m_weatherDataAvailable = true;
    } else if (status.isObject() && !status.toObject().isEmpty()) {
        m_noDataFound = true;
        const QJsonValue message = status.toObject().value(QLatin1String("message"));
        // The message may come as a number. The shortest form writes 15 as "15" without trailing
        // zeros; a value of another type gives an empty text, which showsFailure does not treat as
        // a failure.
        m_errorMessage = message.isString() ? message.toString()
                         : message.isDouble() ? QString::number(message.toDouble(), 'g', QLocale::FloatingPointShortest)
                                              : QString();
    } else if (!answer.isEmpty() && m_weatherEntry->fillFromTime(answer)) {
        m_astronomieDataAvailable = true;
    }
    // After weather nothing is drawn yet: the time answer comes back through this method and then
    // both sections appear in one update.
    if (weatherAnswer)
        loadTime();
    else if (m_noDataFound)
        m_tableView->reloadData();
    else
        showValues();
}

void WebcamWeather::showValues()
{
    if (m_actionButton)
        m_actionButton->setEnabled(!m_weatherEntry->stationName.isNull());
    const int sections = int(m_weatherDataAvailable) + int(m_astronomieDataAvailable);
    // The first drawing is animated by comparing the sections on screen with those now due. With
    // the loading row shown (1) and both parts loaded (2), section 0 is reloaded and section 1
    // inserted. With two shown and one due, section 0 is reloaded and section 1 deleted.
    if (m_redraw && sections > 0) {
        const int shown = m_tableView->numberOfSections();
        QList<int> reloaded;
        QList<int> inserted;
        for (int section = 0; section < sections; ++section)
            (section < shown ? reloaded : inserted).append(section);
        QList<int> deleted;
        for (int section = sections; section < shown; ++section)
            deleted.append(section);
        // The three changes are grouped so that the table sees them as one. The flags are already
        // set, so sectionCount answers the new number by the time the table asks.
        m_tableView->beginUpdates();
        m_tableView->reloadSections(reloaded, TableView::RowAnimationFade);
        m_tableView->insertSections(inserted, TableView::RowAnimationFade);
        m_tableView->deleteSections(deleted, TableView::RowAnimationFade);
        m_tableView->endUpdates();
    } else {
        m_tableView->reloadData();
    }
    // Later calls reload the table without animation until a retry or a new location sets the flag
    // again.
    m_redraw = false;
}

// ---- Forecast

QUrl WebcamWeather::forecastURL(const QString &icao, bool tablet)
{
    const QString base = Configuration::stringForKey(tablet ? Configuration::kWeatherSiteTabletBaseURL
                                                            : Configuration::kWeatherSitePhoneBaseURL);
    // The path is appended as plain text, so the base must be just a scheme and host; with
    // anything else the address stays empty.
    if (!Configuration::isSchemeAndHost(base))
        return {};
    const QString query = StringHelpers::URLEncodedString(icao);
    // The code is filled into the path only, never into the base. For "LSZH" a tablet gets
    // "...getForecast?query=LSZH" and a phone "...getForecast?brand=iphone&query=LSZH". Strict
    // mode makes QUrl reject a malformed address where it would otherwise try to correct it.
    return QUrl(base
                    + (tablet ? QStringLiteral("/cgi-bin/findweather/getForecast?query=%1")
                              : QStringLiteral("/cgi-bin/findweather/getForecast?brand=iphone&query=%1"))
                          .arg(query),
                QUrl::StrictMode);
}

void WebcamWeather::actionSheet()
{
    // A second tap while the sheet is up does nothing.
    if (m_sheet)
        return;
    auto *sheet = new ActionSheet(Bundle::localizedString("BookmarksActionTitle"_tk),
                                  Bundle::localizedString("ButtonMapsNearbyCancel"_tk), QString(),
                                  {Bundle::localizedString("ButtonExternalWeatherWunderground"_tk)}, this);
    m_sheet = sheet;
    connect(sheet, &ButtonPanel::didDismissWithButtonIndex, this, [this, sheet](int index) {
        sheet->deleteLater();
        // The test for a negative index comes first because a dismissal without a button and a
        // missing first button could both be -1 and would then look equal.
        if (index >= 0 && index == sheet->firstOtherButtonIndex())
            openForecast();
    });
    if (Device::currentDevice().isPad() && m_actionButton)
        sheet->showFromBarButtonItem(m_actionButton, true);
    else
        sheet->showInView(view());
}

void WebcamWeather::openForecast()
{
    PopoverPresentation::openWebPage(this, forecastURL(m_weatherEntry->icao, Device::currentDevice().isPad()),
                                     QStringLiteral("Weather Underground"), false);
}

// ---- Table

int WebcamWeather::sectionCount() const
{
    // At least one section remains, which holds the plain row while neither part has data.
    return std::max(1, int(m_weatherDataAvailable) + int(m_astronomieDataAvailable));
}

int WebcamWeather::numberOfSectionsInTableView(TableView *)
{
    return sectionCount();
}

int WebcamWeather::numberOfRowsInSection(TableView *, int)
{
    return 1;
}

TableViewCell *WebcamWeather::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    // Weather takes section 0 whenever it is there, and the time row takes the other. With time
    // data alone, section 0 is the time row.
    const bool weatherRow = m_weatherDataAvailable && indexPath.section() == 0;
    if (weatherRow || m_astronomieDataAvailable) {
        if (weatherRow) {
            auto *cell = static_cast<WeatherDetailsCell *>(table->dequeueReusableCellWithIdentifier(kWeatherCell));
            if (!cell)
                cell = new WeatherDetailsCell(kWeatherCell);
            cell->setWeather(m_weatherEntry);
            return cell;
        }
        auto *cell = static_cast<TimeDetailsCell *>(table->dequeueReusableCellWithIdentifier(kTimeCell));
        if (!cell)
            cell = new TimeDetailsCell(kTimeCell);
        cell->setWeather(m_weatherEntry);
        return cell;
    }
    TableViewCell *cell = table->dequeueReusableCellWithIdentifier(kPlainCell);
    if (!cell) {
        cell = new TableViewCell(TableViewCell::StyleDefault, kPlainCell);
        cell->setSelectionStyle(TableViewCell::SelectionStyleNone);
        cell->setAccessoryType(TableViewCell::AccessoryNone);
        cell->textLabel()->setAlignment(Qt::AlignCenter);
        cell->textLabel()->setWordWrap(true);
        cell->textLabel()->setFont(plainRowFont());
    }
    cell->textLabel()->setText(plainRowText());
    return cell;
}

qreal WebcamWeather::heightForRowAtIndexPath(TableView *, const IndexPath &indexPath)
{
    const WebcamWeatherEntry &entry = *m_weatherEntry;
    if (m_weatherDataAvailable && indexPath.section() == 0) {
        // A base height plus 25 for each optional line shown: with humidity and wind speed but no
        // air pressure, 110 + 50 = 160. These conditions must match the lines the cell shows, or
        // its text is cut off or leaves a gap.
        qreal height = 110;
        for (const QString &value : {entry.humidity, entry.hectoPascAltimeter, entry.windSpeed}) {
            if (WebcamWeatherEntry::isShown(value))
                height += 25;
        }
        return height;
    }
    if (m_astronomieDataAvailable) {
        // The row is lower without a local time: time, sunrise and sunset give 40 + 50 = 90,
        // sunrise alone 15 + 25 = 40.
        qreal height = WebcamWeatherEntry::isShown(entry.time) ? 40 : 15;
        for (const QString &value : {entry.sunrise, entry.sunset}) {
            if (WebcamWeatherEntry::isShown(value))
                height += 25;
        }
        return height;
    }
    if (!showsFailure())
        return 44;
    // The label keeps the grouped row's margins on both sides.
    const int width = std::max(100, int(m_tableView->width()) - 60);
    // Measures the wrapped text in the same font the cell uses; the height of 10000 just leaves
    // room to grow. In a table 320 wide the text gets 260, and a text 60 high gives a row of 84.
    // One 15 high would need 39 and gets the minimum of 44.
    const QRect needed = QFontMetrics(plainRowFont()).boundingRect(QRect(0, 0, width, 10000),
                                                                   Qt::TextWordWrap | Qt::AlignCenter, plainRowText());
    return std::max<qreal>(44, needed.height() + 24);
}

QString WebcamWeather::plainRowText() const
{
    return showsFailure() ? m_errorMessage + QLatin1Char('\n') + Bundle::localizedString("TapToRetry"_tk)
                          : Bundle::localizedString("WeatherLoading"_tk);
}

bool WebcamWeather::showsFailure() const
{
    // A failure is shown only in place of data, never over it, and only when there is a text to
    // show.
    return m_noDataFound && !m_errorMessage.isEmpty() && !m_weatherDataAvailable && !m_astronomieDataAvailable;
}

void WebcamWeather::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    table->deselectRowAtIndexPath(indexPath, false);
    if (!showsFailure() || isRunning())
        return;
    // Makes the next showValues animate again. loadWeather clears the failure before the table is
    // reloaded, so the row changes back to the loading text at once.
    m_redraw = true;
    loadWeather();
    table->reloadData();
}
