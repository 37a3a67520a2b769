/*
 * Tests a webcam's weather screen, from turning the service's JSON into texts to the rows, failure
 * messages and forecast link a user sees. A loopback server plays the geo service and, through
 * overridden settings, the weather site. init puts up the program around the screen; a test then
 * sets routes, opens the screen with push or showInViewerPopover and waits for the answers,
 * weather first and time second. Routes have to be in place before the screen asks, and a page
 * maker before the link is used. cleanup undoes the process-wide settings, since the next test
 * shares them.
 */
#include <algorithm>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QUrlQuery>

#include "App/LocationsAppDelegate.h"
#include "App/ProgramScreens.h"
#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamsDataSource.h"
#include "Details/TimeDetailsCell.h"
#include "Details/WeatherDetailsCell.h"
#include "UI/ElidingLabel.h"
#include "Details/WebcamScreens.h"
#include "Details/WebcamWeather.h"
#include "Details/WebcamWeatherEntry.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/UserDefaults.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Net/LoopbackHttpServer.h"
#include "Networking/GeoServiceRequest.h"
#include "Networking/ImageQueueController.h"
#include "Services/NetworkIndicator.h"
#include "UI/ActionSheet.h"
#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/Popover.h"
#include "UI/Window.h"
#include "support/MarkupLabels.h"
#include "support/PanelButtons.h"
#include "support/RecordingLauncher.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

using Webcam = std::shared_ptr<WebcamElement>;
using Route = LoopbackHttpServer::Route;

// Holds both quoted and bare numbers, since the entry takes either. The padded "08" reads as 8
// knots and shows as 14.82 km/h.
const QByteArray kWeather = R"({"weatherObservation":{"stationName":"Zurich-Kloten","ICAO":"LSZH","temperature":"12",
"dewPoint":"7","humidity":87,"hectoPascAltimeter":1013,"windSpeed":"08","clouds":"few clouds","weatherCondition":"n/a"}})";
const QByteArray kTime = R"({"time":"2013-05-06 17:45","sunrise":"2013-05-06 05:58","sunset":"2013-05-06 20:51"})";

// A list source filled by hand: it sets its list type and appends to the inherited container, so
// the viewer gets a webcam without asking a service.
class MadeList final : public WebcamsDataSource {
public:
    explicit MadeList(int listType) { setDataStorage(listType); }
    void add(const Webcam &webcam) { m_webcamsDictionary.append(webcam); }
};

// The position is latitude and longitude with a space between them: "47.37 8.54" reaches the
// service as lat=47.37.
Webcam webcamAt(const QString &position)
{
    Webcam webcam = WebcamElement::initNewWebcamTravel(QStringLiteral("900001"));
    webcam->setTitle(QStringLiteral("Zurich lake"));
    webcam->setGeoRSSPoint(position);
    webcam->setType(2);
    return webcam;
}

// The delay holds the answer back for that many milliseconds, which gives a test time to see the
// loading state or makes the request time out.
Route json(const QByteArray &body, int delayMs = 0)
{
    Route route = Route::text(body);
    route.headers = {{"Content-Type", "application/json"}};
    route.delayMs = delayMs;
    return route;
}

// The browser a part of the program would make: it only remembers what it was asked to show.
class FakePage final : public ViewController {
public:
    FakePage(QUrl address, bool article) : address(std::move(address)), article(article) {}
    QUrl address;
    bool article;
};

// Runs its check before every event the program's main thread delivers, so a state that lasts
// only while an animation runs is seen however busy the machine is.
class EventWatch final : public QObject {
public:
    explicit EventWatch(std::function<void()> check)
        : m_check(std::move(check))
    {
        qApp->installEventFilter(this);
    }
    ~EventWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *) override
    {
        m_check();
        // Returning false lets the event go on to its receiver; true would swallow it and stall
        // the program.
        return false;
    }

private:
    std::function<void()> m_check;
};

} // namespace

class tst_WebcamWeather : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
        // The pictures for a person go there; run alone, no other test has made it.
        QVERIFY(QDir().mkpath(TestFolders::output() + QStringLiteral("/details")));
    }
    void init();
    void cleanup();

    void convertsTheObservation_data();
    void convertsTheObservation();
    void keepsTheClockOfTheTimeAnswer_data();
    void keepsTheClockOfTheTimeAnswer();
    void showsWeatherThenTimeWithLinesOnlyForValues();
    void theValuesFadeInInTheirSections();
    void longValuesEndInAnEllipsisAtTheCardsEdge_data();
    void longValuesEndInAnEllipsisAtTheCardsEdge();
    void aStatusErrorShowsItsMessage();
    void aGoodRetryAfterAnErrorEndsTheLoading();
    void aRedirectIsNotFollowed();
    void aTimeOutShowsTheFailure();
    void anErrorPageShowsTheFailureAndATapTriesAgain();
    void outsideTextShowsAsItStands();
    void offlineSendsNothing();
    void forecastButtonWaitsForAStation();
    void forecastOpensOnAPhone_data();
    void forecastOpensOnAPhone();
    void forecastFromTheViewersPopover_data();
    void forecastFromTheViewersPopover();
    void rendersToPng();
    void theViewersPopoverShowsEveryLine();

private:
    // Both return null when the screen does not come up, so a caller checks the result before
    // using it.
    WebcamWeather *push(const Webcam &webcam);
    WebcamWeather *showInViewerPopover(PhotoViewController **viewer);
    void waitForValues(WebcamWeather *screen);
    QStringList askedMethods() const;
    QString plainRowText(WebcamWeather *screen) const;

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<RecordingLauncher> m_launcher;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<ViewController> m_root;
    std::unique_ptr<NavigationController> m_navigation;
    std::unique_ptr<Window> m_window;
    // Kept here because the delegate is handed a plain pointer and the viewer is still up after
    // showInViewerPopover returns.
    std::unique_ptr<MadeList> m_list;
};

// The order counts: paths, launcher and settings are in place before the delegate and the screens
// are made, so the program starts with the loopback addresses. The window is shown last and waited
// for, so a pushed screen finds its surroundings ready.
void tst_WebcamWeather::init()
{
    m_paths = std::make_unique<TestPaths>();
    m_launcher = std::make_unique<RecordingLauncher>();
    DesktopLauncher::setShared(m_launcher.get());
    // Keeps transitions from slowing the tests down; theValuesFadeInInTheirSections turns them on
    // again for itself.
    Animator::setDurationsZero(true);
    QVERIFY(Configuration::setup());
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_server->start(LoopbackHttpServer::Mode::OwnThread));
    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"), json(kWeather));
    m_server->setRoute(QStringLiteral("/geo/timezoneJSON"), json(kTime));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_server->port());
    // Sends both the geo service and the forecast site to the loopback server. The geo base ends
    // in a slash and the method name follows it, as in /geo/timezoneJSON, while the forecast base
    // has no path.
    UserDefaults::standardUserDefaults().setArgumentValues(
        {{Configuration::kGeoServiceBaseURL, base + QStringLiteral("/geo/")},
         {Configuration::kGeoServiceAccount, QStringLiteral("dederu")},
         {Configuration::kGeoServiceToken, QStringLiteral("t0k")},
         {Configuration::kWeatherSitePhoneBaseURL, base},
         {Configuration::kWeatherSiteTabletBaseURL, base}});
    // Fixes language and units: the query has to carry de-CH, and the locale makes temperatures
    // Celsius and wind km/h whatever the machine's own settings are.
    GeoServiceRequest::overridePreferredLanguage(QStringLiteral("de-CH"));
    QLocale::setDefault(QLocale(QStringLiteral("de_CH")));
    m_delegate = std::make_unique<LocationsAppDelegate>();
    ProgramScreens::install();
    m_root = std::make_unique<ViewController>();
    m_navigation = std::make_unique<NavigationController>(m_root.get());
    m_window = std::make_unique<Window>();
    m_window->setRootViewController(m_navigation.get());
    m_delegate->setWindow(m_window.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The delegate goes before the navigation, window and root controller it works with, and the
// server stays up until the network indicator is back at 0, so open requests still find their
// other end. A QVERIFY that fails here returns at once and leaves the rest undone.
void tst_WebcamWeather::cleanup()
{
    if (PhotoViewController *viewer = m_delegate->photoViewController(); viewer && viewer->isAppeared())
        m_delegate->switchToMainList(0);
    // A page maker may hold a reference to a local of the test that has just returned, so it must
    // not be called again.
    WebcamScreens::setMaker({});
    WebcamScreens::setPageMaker({});
    m_window->hide();
    m_navigation->popToRootViewController(false);
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    m_delegate.reset();
    m_navigation.reset();
    m_window.reset();
    m_root.reset();
    m_list.reset();
    LocationsList::sharedLocationsList()->resetForTesting();
    QTRY_COMPARE_WITH_TIMEOUT(NetworkIndicator::shared().count(), 0, kTimeout);
    m_server.reset();
    UserDefaults::standardUserDefaults().setArgumentValues({});
    GeoServiceRequest::overridePreferredLanguage({});
    QLocale::setDefault(QLocale::c());
    // The launcher was registered by plain pointer, so it is taken out of use before it is
    // destroyed.
    DesktopLauncher::setShared(nullptr);
    m_launcher.reset();
    Animator::setDurationsZero(false);
    // showInViewerPopover turns the device into a tablet, and the next test would otherwise
    // inherit that.
    Device::currentDevice().reset();
    m_paths.reset();
}

// Opens the screen through WebcamScreens::make and returns once the event loop has let it appear.
// The first request may be under way by then, so routes have to be set before the call.
WebcamWeather *tst_WebcamWeather::push(const Webcam &webcam)
{
    auto *screen = qobject_cast<WebcamWeather *>(
        WebcamScreens::make(WebcamScreens::Kind::Weather, webcam, WebcamScreens::Place::Pushed));
    if (!screen)
        return nullptr;
    // Ownership goes to the root controller, so popping the screen does not delete it and a test
    // can push the same one again.
    screen->setParent(m_root.get());
    m_navigation->pushViewController(screen, false);
    if (!QTest::qWaitFor([screen] { return screen->isAppeared(); }, kTimeout))
        return nullptr;
    return screen;
}

// Goes through the tablet viewer: it opens the image viewer on a list of one webcam, triggers
// onWeather and takes the screen out of the popover's navigation controller. The out parameter is
// written on success only, so callers start it at null.
WebcamWeather *tst_WebcamWeather::showInViewerPopover(PhotoViewController **viewer)
{
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    m_window->resize(768, 1024);
    m_list = std::make_unique<MadeList>(WebcamListTypeNew);
    m_list->add(webcamAt(QStringLiteral("47.37 8.54")));
    m_delegate->switchToScrollImages(0, m_list.get());
    PhotoViewController *shown = m_delegate->photoViewController();
    if (!shown || !QTest::qWaitFor(
                      [shown] {
                          // Delayed calls that have come due are run within the wait, as the
                          // viewer's appearance may hang on one.
                          DelayedCall::runDue();
                          return shown->isAppeared();
                      },
                      kTimeout))
        return nullptr;
    shown->onWeather();
    auto *navigation = qobject_cast<NavigationController *>(
        shown->popOverWeather() ? shown->popOverWeather()->contentViewController() : nullptr);
    auto *screen = navigation ? qobject_cast<WebcamWeather *>(navigation->topViewController()) : nullptr;
    if (!screen || !QTest::qWaitFor([screen] { return screen->isAppeared(); }, kTimeout))
        return nullptr;
    *viewer = shown;
    return screen;
}

// The time answer comes second, so once its values are in and nothing runs, the loading is over,
// even if the weather brought no station. On a time-out the macro leaves this helper alone and the
// caller carries on, so its next checks run against an unfinished screen.
void tst_WebcamWeather::waitForValues(WebcamWeather *screen)
{
    QTRY_VERIFY_WITH_TIMEOUT(screen->astronomieDataAvailable() && !screen->isRunning(), kTimeout);
}

// Lists the last path segment of each request in the server's order, so /geo/timezoneJSON becomes
// timezoneJSON. It covers the requests since init, so a retry adds to the list.
QStringList tst_WebcamWeather::askedMethods() const
{
    QStringList methods;
    for (const LoopbackHttpServer::Request &request : m_server->requests())
        methods << request.path.section(QLatin1Char('/'), -1);
    return methods;
}

// Reads the first row when it is a plain one, which carries the loading text or a failure message.
// A row with another reuse identifier, or none at all, gives an empty string.
QString tst_WebcamWeather::plainRowText(WebcamWeather *screen) const
{
    TableViewCell *cell = screen->tableView()->cellForRowAtIndexPath(IndexPath(0, 0));
    return cell && cell->reuseIdentifier() == QLatin1String("Cell") ? cell->textLabel()->text() : QString();
}

void tst_WebcamWeather::convertsTheObservation_data()
{
    QTest::addColumn<QByteArray>("observation");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<QString>("dewPoint");
    QTest::addColumn<QString>("wind");
    QTest::addColumn<QString>("humidity");
    QTest::addColumn<QString>("pressure");

    const QByteArray texts = R"({"stationName":"S","temperature":"12","dewPoint":"7","windSpeed":"8","humidity":"87","hectoPascAltimeter":"1013"})";
    // The wind comes in knots: 8 × 1.852 = 14.816 gives 14.82 km/h, and 8 × 1.1508 = 9.206 gives
    // 9.21 mph in the next row. There 12 × 9 / 5 + 32 = 53.6 rounds to 54°F, and 7 gives 44.6, so
    // 45°F.
    QTest::newRow("metric") << texts << "de_CH" << "12°C" << "7°C" << "14.82 km/h" << "87%" << "1013hPa";
    QTest::newRow("not metric") << texts << "en_US" << "54°F" << "45°F" << "9.21 mph" << "87%" << "1013hPa";
    // The decimal point stays although German writes a comma: the locale picks the units, not the
    // number format.
    QTest::newRow("decimal comma locale") << texts << "de_DE" << "12°C" << "7°C" << "14.82 km/h" << "87%" << "1013hPa";
    // Britain has a measurement system of its own in QLocale, and it has to count as metric here.
    QTest::newRow("British") << texts << "en_GB" << "12°C" << "7°C" << "14.82 km/h" << "87%" << "1013hPa";
    QTest::newRow("numbers stand for their text")
        << QByteArray(R"({"stationName":"S","temperature":12,"dewPoint":7,"windSpeed":8,"humidity":87,"hectoPascAltimeter":1013})")
        << "de_CH" << "12°C" << "7°C" << "14.82 km/h" << "87%" << "1013hPa";
    // The sign survives rounding, so -0.4 shows as -0°C. Humidity and pressure are missing and
    // fall back to n/a.
    QTest::newRow("below zero, rounded to zero")
        << QByteArray(R"({"stationName":"S","temperature":"-0.4","dewPoint":"-3","windSpeed":"0"})") << "de_CH"
        << "-0°C" << "-3°C" << "0.00 km/h" << "n/a" << "n/a";
    // Temperature, dew point and wind stand or fall together: one that is no number leaves the
    // three empty, while humidity keeps its own value.
    QTest::newRow("one not a number empties all three")
        << QByteArray(R"({"stationName":"S","temperature":"warm","dewPoint":"7","windSpeed":"8","humidity":"87"})")
        << "de_CH" << "" << "" << "" << "87%" << "n/a";
    // A JSON array is neither text nor number, so the pressure counts as missing.
    QTest::newRow("one missing empties all three")
        << QByteArray(R"({"stationName":"S","temperature":"12","windSpeed":"8","hectoPascAltimeter":[1013]})") << "de_CH"
        << "" << "" << "" << "n/a" << "n/a";
}

void tst_WebcamWeather::convertsTheObservation()
{
    QFETCH(QByteArray, observation);
    QFETCH(QString, locale);
    QLocale::setDefault(QLocale(locale));
    WebcamWeatherEntry entry;

    // The rows all name a station, since an observation without one stores nothing.
    QVERIFY(entry.fillFromObservation(QJsonDocument::fromJson(observation).object(), WebcamWeatherEntry::usesMetricSystem()));

    QTEST(entry.temperature, "temperature");
    QTEST(entry.dewPoint, "dewPoint");
    QTEST(entry.windSpeed, "wind");
    QTEST(entry.humidity, "humidity");
    QTEST(entry.hectoPascAltimeter, "pressure");
    // In the rows where the three values are cleared, they have to be empty strings, not null
    // ones.
    QVERIFY(!entry.temperature.isNull());
}

void tst_WebcamWeather::keepsTheClockOfTheTimeAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("sunrise");
    QTest::addColumn<QString>("sunset");

    QTest::newRow("all three") << kTime << "17:45" << "05:58" << "20:51";
    // A time without a day in front counts as missing, so 17:45 alone gives n/a, while "2013-05-06
    // 20:51" loses its day and shows 20:51.
    QTest::newRow("a clock alone") << QByteArray(R"({"time":"17:45","sunset":"2013-05-06 20:51"})") << "n/a" << "n/a"
                                   << "20:51";
    QTest::newRow("no sun") << QByteArray(R"({"time":"2013-12-21 12:00"})") << "12:00" << "n/a" << "n/a";
}

void tst_WebcamWeather::keepsTheClockOfTheTimeAnswer()
{
    QFETCH(QByteArray, answer);
    WebcamWeatherEntry entry;
    QVERIFY(entry.fillFromTime(QJsonDocument::fromJson(answer).object()));
    QTEST(entry.time, "time");
    QTEST(entry.sunrise, "sunrise");
    QTEST(entry.sunset, "sunset");
}

void tst_WebcamWeather::showsWeatherThenTimeWithLinesOnlyForValues()
{
    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"),
                       json(R"({"weatherObservation":{"stationName":"Zurich-Kloten","ICAO":"LSZH","temperature":"12",
"dewPoint":"7","humidity":87,"windSpeed":"08"}})"));
    WebcamWeather *screen = push(webcamAt(QStringLiteral("47.37 8.54")));
    QVERIFY(screen);
    waitForValues(screen);

    // Order matters here: the weather is asked for first and the time follows.
    QCOMPARE(askedMethods(), QStringList({QStringLiteral("findNearByWeatherJSON"), QStringLiteral("timezoneJSON")}));
    const QUrlQuery query(m_server->requests().constFirst().query);
    QCOMPARE(query.queryItemValue(QStringLiteral("lat")), QStringLiteral("47.37"));
    QCOMPARE(query.queryItemValue(QStringLiteral("lang")), QStringLiteral("de-CH"));
    TableView *table = screen->tableView();
    QCOMPARE(table->numberOfSections(), 2);
    auto *weather = qobject_cast<WeatherDetailsCell *>(table->cellForRowAtIndexPath(IndexPath(0, 0)));
    // IndexPath takes the row, then the section, so (0, 1) is the first row of the second section.
    auto *time = qobject_cast<TimeDetailsCell *>(table->cellForRowAtIndexPath(IndexPath(0, 1)));
    QVERIFY(weather && time);
    QCOMPARE(weather->locationView()->text(), QStringLiteral("Zurich-Kloten"));
    QCOMPARE(weather->temperatureView()->text(), QStringLiteral("12°C"));
    QCOMPARE(weather->humidityView()->text(), QStringLiteral("87%"));
    QCOMPARE(weather->windView()->text(), QStringLiteral("14.82 km/h"));
    // No pressure: no line, the wind moves up into its place and the row is 25 shorter.
    QCOMPARE(weather->pressureView()->text(), QString());
    QCOMPARE(weather->windView()->y(), weather->humidityView()->y() + 25);
    // Humidity and wind are the two lines of 25 on top of the fixed 110, so the row measures 160;
    // with a pressure line it would be 185.
    QCOMPARE(table->rectForRowAtIndexPath(IndexPath(0, 0)).height(), 110.0 + 2 * 25);
    QCOMPARE(time->localtimeView()->text(), QStringLiteral("17:45"));
    QCOMPARE(time->sunsetView()->text(), QStringLiteral("20:51"));
    // The fixed 40 plus two lines of 25, for sunrise and sunset, gives 90.
    QCOMPARE(table->rectForRowAtIndexPath(IndexPath(0, 1)).height(), 40.0 + 2 * 25);
    QVERIFY(screen->actionButton()->isEnabled());
}

void tst_WebcamWeather::longValuesEndInAnEllipsisAtTheCardsEdge_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::newRow("phone") << false;
    QTest::newRow("tablet, the viewer's popover") << true;
}

// A value too long for its line ends in an ellipsis inside the card; the temperature's large figure
// shrinks until it stands whole.
void tst_WebcamWeather::longValuesEndInAnEllipsisAtTheCardsEdge()
{
    const QString station = QStringLiteral("Zurich-Kloten International Airport Automatic Weather Station North");
    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"),
                       json(QJsonDocument(QJsonObject{{QStringLiteral("weatherObservation"),
                                                       QJsonObject{{QStringLiteral("stationName"), station},
                                                                   {QStringLiteral("ICAO"), QStringLiteral("LSZH")},
                                                                   {QStringLiteral("temperature"), QStringLiteral("-10")},
                                                                   {QStringLiteral("dewPoint"), QStringLiteral("-12")},
                                                                   {QStringLiteral("windSpeed"), QStringLiteral("08")},
                                                                   {QStringLiteral("humidity"), 87}}}})
                                .toJson()));
    QFETCH(bool, tablet);
    WebcamWeather *screen = nullptr;
    PhotoViewController *viewer = nullptr;
    if (tablet)
        screen = showInViewerPopover(&viewer);
    else
        screen = push(webcamAt(QStringLiteral("47.37 8.54")));
    QVERIFY(screen);
    waitForValues(screen);
    // Lets the row animation end, so the grabbed picture and the measured labels show the final
    // state.
    QTest::qWait(TableView::RowAnimationMs + 100);
    auto *weather = qobject_cast<WeatherDetailsCell *>(screen->tableView()->cellForRowAtIndexPath(IndexPath(0, 0)));
    QVERIFY(weather);
    QVERIFY(weather->window()->grab().save(TestFolders::output() + QStringLiteral("/details/weather-long-values-%1.png")
                                                             .arg(tablet ? QStringLiteral("tablet") : QStringLiteral("phone"))));
    QCOMPARE(weather->temperatureView()->text(), QStringLiteral("-10°C"));
    QWidget *card = weather->contentView();
    // The station is too long for its line while the other two have to fit, so the loop expects an
    // ellipsis on the first and unshortened text on the others. text() keeps the full station;
    // shownText() is what the label draws.
    for (QLabel *label : {weather->locationView(), weather->temperatureView(), weather->humidityView()}) {
        auto *eliding = qobject_cast<ElidingLabel *>(label);
        QVERIFY2(eliding, qPrintable(label->text()));
        const QRect inCard(label->mapTo(card, QPoint(0, 0)), label->size());
        // QRect::right() is left + width - 1, the last column inside, so it has to stay below the
        // card's width: in a card 300 wide, 299 is the last value that passes.
        QVERIFY2(inCard.right() < card->width(), qPrintable(label->text()));
        const QString shown = eliding->shownText();
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
        if (label == weather->locationView()) {
            QCOMPARE(label->text(), station);
            QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() > 10, qPrintable(shown));
        } else {
            QCOMPARE(shown, label->text());
        }
    }
    QCOMPARE(weather->temperatureView()->text(), QStringLiteral("-10°C"));
}

void tst_WebcamWeather::theValuesFadeInInTheirSections()
{
    // The weather row takes the loading row's section and the time row comes in a new one; both
    // fade in rather than the table being read again at once.
    Animator::setDurationsZero(false);
    // Both are written from the watch while events are delivered. They are declared before it, so
    // the watch, with its references to them, is destroyed first.
    QSet<QString> fading;
    int hidden = 0;
    EventWatch watch([this, &fading, &hidden] {
        auto *screen = qobject_cast<WebcamWeather *>(m_navigation->topViewController());
        TableView *table = screen ? screen->tableView() : nullptr;
        // The count starts from 0 at each event, so it tells the present state, while the set
        // keeps the kinds seen so far. A cell that is among the visible ones but hidden is taken
        // to be in its fade.
        hidden = 0;
        if (!table)
            return;
        for (TableViewCell *cell : table->visibleCells()) {
            if (!cell->isHidden())
                continue;
            ++hidden;
            fading.insert(qobject_cast<WeatherDetailsCell *>(cell) ? QStringLiteral("weather")
                          : qobject_cast<TimeDetailsCell *>(cell)  ? QStringLiteral("time")
                                                                    : QStringLiteral("other"));
        }
    });
    WebcamWeather *screen = push(webcamAt(QStringLiteral("47.37 8.54")));
    QVERIFY(screen);
    waitForValues(screen);
    // Waiting spins the event loop, which keeps the watch counting until no cell is hidden any
    // more.
    QTRY_COMPARE_WITH_TIMEOUT(hidden, 0, kTimeout);
    // The loading row fades out as they come.
    QVERIFY2(fading.contains(QStringLiteral("weather")) && fading.contains(QStringLiteral("time")),
             qPrintable(QStringList(fading.values()).join(QLatin1Char(' '))));
    QCOMPARE(screen->tableView()->numberOfSections(), 2);
    QVERIFY(qobject_cast<TimeDetailsCell *>(screen->tableView()->cellForRowAtIndexPath(IndexPath(0, 1))));
}

void tst_WebcamWeather::aStatusErrorShowsItsMessage()
{
    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"),
                       json(R"({"status":{"message":"user account not enabled to use the free webservice","value":10}})"));
    WebcamWeather *screen = push(webcamAt(QStringLiteral("47.37 8.54")));
    QVERIFY(screen);

    QTRY_COMPARE_WITH_TIMEOUT(plainRowText(screen),
                              QStringLiteral("user account not enabled to use the free webservice\n")
                                  + Bundle::localizedString("TapToRetry"_tk),
                              kTimeout);
    // An error status ends the loading after the first request; the time is not asked for.
    QCOMPARE(askedMethods(), QStringList{QStringLiteral("findNearByWeatherJSON")});
    QVERIFY(!screen->actionButton()->isEnabled());
}

void tst_WebcamWeather::aGoodRetryAfterAnErrorEndsTheLoading()
{
    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"),
                       json(R"({"status":{"message":"the hourly limit has been exceeded","value":19}})"));
    WebcamWeather *screen = push(webcamAt(QStringLiteral("47.37 8.54")));
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(!plainRowText(screen).isEmpty() && screen->noDataFound(), kTimeout);
    m_navigation->popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isAppeared(), kTimeout);

    // The next appearance tries again and gets the values.
    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"), json(kWeather));
    m_navigation->pushViewController(screen, false);
    waitForValues(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->actionButton()->isEnabled(), kTimeout);
    // One failed weather request, then weather and time from the second appearance make 3.
    QCOMPARE(askedMethods().size(), 3);
    QVERIFY(!screen->noDataFound());

    // Later appearances show what is there and ask nothing.
    m_navigation->popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isAppeared(), kTimeout);
    m_navigation->pushViewController(screen, false);
    QTRY_VERIFY_WITH_TIMEOUT(screen->isAppeared(), kTimeout);
    QVERIFY(screen->actionButton()->isEnabled());
    QVERIFY(!screen->isRunning());
    QCOMPARE(askedMethods().size(), 3);
}

void tst_WebcamWeather::aRedirectIsNotFollowed()
{
    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"), Route::redirect("/geo/elsewhere"));
    m_server->setRoute(QStringLiteral("/geo/elsewhere"), json(kWeather));
    WebcamWeather *screen = push(webcamAt(QStringLiteral("47.37 8.54")));
    QVERIFY(screen);

    // Waiting for the request first matters, since a screen that has not started yet would also
    // pass the check that nothing runs.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(QStringLiteral("/geo/findNearByWeatherJSON")), 1, kTimeout);
    // A redirect counts neither as an answer nor as a failure: the loading ends, no values are
    // stored and the row keeps its loading text without an offer to retry.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isRunning(), kTimeout);
    QCOMPARE(m_server->requestCount(QStringLiteral("/geo/elsewhere")), 0);
    QVERIFY(!screen->weatherDataAvailable());
    QCOMPARE(plainRowText(screen), Bundle::localizedString("WeatherLoading"_tk));
}

void tst_WebcamWeather::aTimeOutShowsTheFailure()
{
    // The answer is due five seconds after the request has given up, so the time-out is what the
    // screen gets to see. kTimeout has to be longer than kTimeoutMs for the wait below to catch
    // it.
    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"), json(kWeather, GeoServiceRequest::kTimeoutMs + 5000));
    WebcamWeather *screen = push(webcamAt(QStringLiteral("47.37 8.54")));
    QVERIFY(screen);

    QTRY_VERIFY_WITH_TIMEOUT(screen->noDataFound(), kTimeout);
    QCOMPARE(plainRowText(screen), Bundle::localizedString("TwitterError"_tk) + QStringLiteral(": The request timed out.\n")
                                       + Bundle::localizedString("TapToRetry"_tk));
    QCOMPARE(m_server->requestCount(QStringLiteral("/geo/timezoneJSON")), 0);
}

void tst_WebcamWeather::anErrorPageShowsTheFailureAndATapTriesAgain()
{
    Route unavailable = Route::text("<html><body><h1>503 Service Unavailable</h1></body></html>", 503);
    unavailable.headers = {{"Content-Type", "text/html"}};
    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"), unavailable);
    WebcamWeather *screen = push(webcamAt(QStringLiteral("47.37 8.54")));
    QVERIFY(screen);
    QCOMPARE(plainRowText(screen), Bundle::localizedString("WeatherLoading"_tk));

    // Built from three parts: the localised prefix, the reason in English with the HTTP status,
    // and the localised offer to retry on a line of its own.
    const QString failure = Bundle::localizedString("TwitterError"_tk)
                            + QStringLiteral(": The service's answer could not be read (HTTP 503).\n")
                            + Bundle::localizedString("TapToRetry"_tk);
    QTRY_COMPARE_WITH_TIMEOUT(plainRowText(screen), failure, kTimeout);
    QVERIFY(!screen->isRunning());
    QCOMPARE(askedMethods(), QStringList{QStringLiteral("findNearByWeatherJSON")});
    TableView *table = screen->tableView();
    TableViewCell *cell = table->cellForRowAtIndexPath(IndexPath(0, 0));
    QVERIFY(cell);
    // Both lines fit their row.
    QVERIFY(cell->textLabel()->wordWrap());
    QVERIFY(cell->textLabel()->heightForWidth(cell->textLabel()->width()) <= cell->height());

    // The 300 ms delay keeps the answer away long enough to find the loading text right after the
    // tap.
    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"), json(kWeather, 300));
    // The click goes to the native window, so it finds its way to the cell as a real one would;
    // the cell's centre is mapped into window coordinates for it.
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, cell->mapTo(m_window.get(), cell->rect().center()));
    QCOMPARE(plainRowText(screen), Bundle::localizedString("WeatherLoading"_tk));
    waitForValues(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->actionButton()->isEnabled(), kTimeout);
    QCOMPARE(table->numberOfSections(), 2);
    // The 503 first, then weather and time after the tap.
    QCOMPARE(askedMethods().size(), 3);
}

void tst_WebcamWeather::outsideTextShowsAsItStands()
{
    const QJsonObject observation{{QStringLiteral("stationName"), kMarkupText},
                                  {QStringLiteral("ICAO"), QStringLiteral("LSZH")},
                                  {QStringLiteral("temperature"), QStringLiteral("12")},
                                  {QStringLiteral("dewPoint"), QStringLiteral("7")},
                                  {QStringLiteral("windSpeed"), QStringLiteral("8")},
                                  {QStringLiteral("humidity"), 87}};
    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"),
                       json(QJsonDocument(QJsonObject{{QStringLiteral("weatherObservation"), observation}}).toJson()));
    // The day has to stand in front: a time without one shows as n/a, and the markup would not
    // reach the labels.
    const QString day = QStringLiteral("2013-05-06 ");
    m_server->setRoute(QStringLiteral("/geo/timezoneJSON"),
                       json(QJsonDocument(QJsonObject{{QStringLiteral("time"), day + kMarkupText},
                                                      {QStringLiteral("sunrise"), day + QStringLiteral("05:58")},
                                                      {QStringLiteral("sunset"), day + kMarkupText}})
                                .toJson()));
    WebcamWeather *screen = push(webcamAt(QStringLiteral("47.37 8.54")));
    QVERIFY(screen);
    waitForValues(screen);

    // The station, the local time and the sunset, each as the service wrote it.
    const LabelsShowing shown = labelsShowing(screen->view(), kMarkupText);
    QCOMPARE(shown.count, 3);
    QVERIFY2(shown.rich.isEmpty(), qPrintable(shown.rich.join(QStringLiteral(", "))));
    auto *weather = qobject_cast<WeatherDetailsCell *>(screen->tableView()->cellForRowAtIndexPath(IndexPath(0, 0)));
    QVERIFY(weather);
    QCOMPARE(weather->locationView()->text(), kMarkupText);
    m_navigation->popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isAppeared(), kTimeout);

    // The service's own failure message too.
    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"),
                       json(QJsonDocument(QJsonObject{{QStringLiteral("status"),
                                                       QJsonObject{{QStringLiteral("message"), kMarkupText},
                                                                   {QStringLiteral("value"), 10}}}})
                                .toJson()));
    // Needs a new screen, since the first one already has its values and would ask for nothing.
    screen = push(webcamAt(QStringLiteral("47.37 8.54")));
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(plainRowText(screen).startsWith(kMarkupText), kTimeout);
    const LabelsShowing message = labelsShowing(screen->view(), kMarkupText);
    // The message and the retry line share one label, hence a count of 1.
    QCOMPARE(message.count, 1);
    QVERIFY2(message.rich.isEmpty(), qPrintable(message.rich.join(QStringLiteral(", "))));
}

void tst_WebcamWeather::offlineSendsNothing()
{
    // Set before the push, because the screen starts its request when it appears.
    m_delegate->reachabilityChanged(0);
    WebcamWeather *screen = push(webcamAt(QStringLiteral("47.37 8.54")));
    QVERIFY(screen);
    QVERIFY(!screen->isRunning());
    QCOMPARE(plainRowText(screen), Bundle::localizedString("WeatherLoading"_tk));
    QCOMPARE(m_server->requestCount(), 0);
    QCOMPARE(NetworkIndicator::shared().count(), 0);
}

void tst_WebcamWeather::forecastButtonWaitsForAStation()
{
    // An observation without station: nothing stored, the time still asked for.
    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"),
                       json(R"({"weatherObservation":{"temperature":"12","dewPoint":"7","windSpeed":"8"}})", 500));
    WebcamWeather *screen = push(webcamAt(QStringLiteral("47.37 8.54")));
    QVERIFY(screen);
    // The 500 ms delay leaves room to see the button off before an answer comes; it has to stay
    // off afterwards too.
    QVERIFY(!screen->actionButton()->isEnabled());
    waitForValues(screen);
    QVERIFY(!screen->weatherDataAvailable());
    QVERIFY(!screen->actionButton()->isEnabled());
    // The time has values but the weather has none, so one section is left instead of two.
    QCOMPARE(screen->tableView()->numberOfSections(), 1);
}

void tst_WebcamWeather::forecastOpensOnAPhone_data()
{
    QTest::addColumn<bool>("browser");
    QTest::newRow("in the program's browser") << true;
    QTest::newRow("in the desktop's browser") << false;
}

void tst_WebcamWeather::forecastOpensOnAPhone()
{
    QFETCH(bool, browser);
    // A station and its code are enough for the link: there are no weather values here, and the
    // button still has to come on. The code holds an ampersand and a space, which test the
    // encoding of the query.
    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"),
                       json(R"({"weatherObservation":{"stationName":"Odd","ICAO":"K&Z 1"}})"));
    // Turns null if the page is destroyed, so the comparison below cannot meet a dangling pointer.
    QPointer<FakePage> page;
    if (browser) {
        WebcamScreens::setPageMaker([&page](const QUrl &address, const QString &, bool article, WebcamScreens::Place place) {
            auto *made = new FakePage(address, article);
            page = made;
            // On a phone the page has to be asked for as Pushed; for another place the maker
            // offers no page.
            return place == WebcamScreens::Place::Pushed ? made : nullptr;
        });
    }
    WebcamWeather *screen = push(webcamAt(QStringLiteral("47.37 8.54")));
    QVERIFY(screen);
    waitForValues(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->actionButton()->isEnabled(), kTimeout);

    screen->actionButton()->trigger();
    QVERIFY(clickPanelButton(Bundle::localizedString("ButtonExternalWeatherWunderground"_tk)));

    // arg() fills the lowest-numbered marker only, so %1 takes the port, while %26 and %20 stay as
    // the encoded ampersand and space. "K&Z 1" thus becomes K%26Z%201.
    const QString expected = QStringLiteral("http://127.0.0.1:%1/cgi-bin/findweather/getForecast?brand=iphone&query=K%26Z%201")
                                 .arg(m_server->port());
    if (browser) {
        QTRY_VERIFY_WITH_TIMEOUT(page && m_navigation->topViewController() == page, kTimeout);
        QCOMPARE(page->address.toString(QUrl::FullyEncoded), expected);
        QVERIFY(!page->article);
        QVERIFY(m_launcher->starts().isEmpty());
    } else {
        // Without a page maker the address goes to the desktop launcher as its single argument,
        // and the weather screen stays on top.
        QTRY_COMPARE_WITH_TIMEOUT(m_launcher->starts().size(), 1, kTimeout);
        QCOMPARE(m_launcher->starts().constFirst().arguments, QStringList{expected});
        QCOMPARE(m_navigation->topViewController(), screen);
    }
}

void tst_WebcamWeather::forecastFromTheViewersPopover_data()
{
    QTest::addColumn<bool>("browser");
    QTest::newRow("in the program's browser") << true;
    QTest::newRow("in the desktop's browser") << false;
}

void tst_WebcamWeather::forecastFromTheViewersPopover()
{
    QFETCH(bool, browser);
    if (browser) {
        // On the tablet the page is presented over the viewer instead of pushed, so the maker
        // answers to Presented alone.
        WebcamScreens::setPageMaker([](const QUrl &address, const QString &, bool article, WebcamScreens::Place place) {
            return place == WebcamScreens::Place::Presented ? new FakePage(address, article) : nullptr;
        });
    }
    PhotoViewController *viewer = nullptr;
    WebcamWeather *screen = showInViewerPopover(&viewer);
    QVERIFY(screen);
    waitForValues(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->actionButton()->isEnabled(), kTimeout);
    // Switched on so the test can see that showing the page switches it off again.
    viewer->activateAutoRefresh();
    QVERIFY(viewer->manualAutoRefresh());

    screen->actionButton()->trigger();
    QVERIFY(clickPanelButton(Bundle::localizedString("ButtonExternalWeatherWunderground"_tk)));

    // The tablet address has no brand part, and LSZH comes from the ICAO field of kWeather.
    const QString expected = QStringLiteral("http://127.0.0.1:%1/cgi-bin/findweather/getForecast?query=LSZH")
                                 .arg(m_server->port());
    if (browser) {
        auto *presented = qobject_cast<NavigationController *>(viewer->presentedViewController());
        QVERIFY(presented);
        // dynamic_cast, as FakePage has no Q_OBJECT and qobject_cast would not compile.
        auto *page = dynamic_cast<FakePage *>(presented->topViewController());
        QVERIFY(page);
        QCOMPARE(page->address.toString(QUrl::FullyEncoded), expected);
        QVERIFY(!viewer->manualAutoRefresh());
        QVERIFY(!viewer->popOverWeatherVisible());
        // The viewer's flag has to drop at once; the popover itself may take a moment to close, or
        // be gone already.
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->popOverWeather() || !viewer->popOverWeather()->isPopoverVisible(), kTimeout);
        // Dismissed here so that cleanup finds the viewer without a page over it.
        viewer->dismissViewController(false);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->presentedViewController(), kTimeout);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_launcher->starts().size(), 1, kTimeout);
        QCOMPARE(m_launcher->starts().constFirst().arguments, QStringList{expected});
        QVERIFY(!viewer->presentedViewController());
    }
}

// Writes three pictures to look at: the values, the service's own error message and an error page.
// Nothing compares them; the test fails if a state is not reached or a file cannot be saved.
void tst_WebcamWeather::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/details");
    WebcamWeather *screen = push(webcamAt(QStringLiteral("47.37 8.54")));
    QVERIFY(screen);
    waitForValues(screen);
    QTest::qWait(TableView::RowAnimationMs + 100);
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/weather.png")));
    m_navigation->popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isAppeared(), kTimeout);

    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"),
                       json(R"({"status":{"message":"no observation found","value":15}})"));
    // Each state gets a new screen, so values or messages of the one before cannot show in its
    // picture.
    screen = push(webcamAt(QStringLiteral("0.5 -30")));
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(plainRowText(screen).startsWith(QStringLiteral("no observation found\n")), kTimeout);
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/weather-error.png")));
    m_navigation->popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isAppeared(), kTimeout);

    Route unavailable = Route::text("<html><body><h1>503 Service Unavailable</h1></body></html>", 503);
    unavailable.headers = {{"Content-Type", "text/html"}};
    m_server->setRoute(QStringLiteral("/geo/findNearByWeatherJSON"), unavailable);
    screen = push(webcamAt(QStringLiteral("0.5 -30")));
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->noDataFound(), kTimeout);
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/weather-failure.png")));
}

void tst_WebcamWeather::theViewersPopoverShowsEveryLine()
{
    PhotoViewController *viewer = nullptr;
    WebcamWeather *screen = showInViewerPopover(&viewer);
    QVERIFY(screen);
    waitForValues(screen);
    QTest::qWait(TableView::RowAnimationMs + 100);
    QWidget *frame = viewer->popOverWeather()->popoverWidget();
    QVERIFY(frame);
    QVERIFY(frame->grab().save(TestFolders::output() + QStringLiteral("/details/weather-popover.png")));
    auto *time = qobject_cast<TimeDetailsCell *>(screen->tableView()->cellForRowAtIndexPath(IndexPath(0, 1)));
    QVERIFY(time);
    // The last line, the sunset, stands whole within what the popover shows without scrolling.
    QWidget *content = screen->view();
    // Mapped into the view's own coordinates, where rect() starts at 0,0; contains() passes only
    // if the whole label lies inside.
    const QRect sunset(time->sunsetView()->mapTo(content, QPoint(0, 0)), time->sunsetView()->size());
    QVERIFY2(content->rect().contains(sunset),
             qPrintable(QStringLiteral("sunset at %1,%2 %3x%4 in %5x%6")
                            .arg(sunset.x()).arg(sunset.y()).arg(sunset.width()).arg(sunset.height())
                            .arg(content->width()).arg(content->height())));
    QCOMPARE(time->sunsetView()->text(), QStringLiteral("20:51"));
}

// The class with Q_OBJECT is declared in this .cpp file, so its moc output is included after it.
QTEST_MAIN(tst_WebcamWeather)
#include "tst_WebcamWeather.moc"
