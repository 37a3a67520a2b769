/*
 * Drives the webcam details screen in a real window and checks its header, its action rows, its
 * bookmark or edit button, and what sharing and the time-lapse row start. Tests build a directory
 * or user-defined webcam, and show() puts it in a two-entry list and pushes the screen for it.
 * Clicks or direct calls then lead to pushed screens, sheets, alerts or recorded program starts.
 * The bookmark list, the desktop launcher, the screen maker, the clock and the device idiom are
 * shared by the whole process, so init() sets up what the tests need and cleanup() puts them back
 * in a fixed order.
 */
#include <algorithm>
#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QUrlQuery>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamsDataSource.h"
#include "Details/DetailActionCell.h"
#include "Details/DetailViewController.h"
#include "Details/EditManualViewController.h"
#include "Details/WebcamDetailsCell.h"
#include "Details/WebcamScreens.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Interface/RatingView.h"
#include "Interface/ZRBarButtonItem.h"
#include "App/LocationsAppDelegate.h"
#include "App/ProgramScreens.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "Services/MailComposer.h"
#include "UI/ActionSheet.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/ImageView.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Window.h"
#include "support/MarkupLabels.h"
#include "support/LoopbackCamera.h"
#include "support/FakeMailPrograms.h"
#include "support/PanelButtons.h"
#include "support/RecordingLauncher.h"
#include "support/TestFolders.h"
#include "ImageBrowsing/MoviePlaybackLoader.h"
#include "ImageBrowsing/MoviePlayerViewController.h"
#include "OfflineDirectory/OfflineDirectory.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

using Webcam = std::shared_ptr<WebcamElement>;
using Row = DetailViewController::Row;
// The moment the clock is fixed at. Ages are worked out against it, so the texts that show them do
// not change from run to run.
constexpr double kNow = 1'800'000'000;

// A data source filled by hand: add() appends straight to the base class's storage, with no
// loading. The list type matters to the screen, which shows its collections section for the
// bookmarks list.
class MadeList final : public WebcamsDataSource {
public:
    explicit MadeList(int listType) { setDataStorage(listType); }
    void add(const Webcam &webcam) { m_webcamsDictionary.append(webcam); }
};

// A webcam with position, rating, views, age and time-lapse set. Tests that need less clear single
// fields afterwards. Every call makes a new object, so two calls with the same id give two
// objects.
Webcam directoryWebcam(const QString &id = QStringLiteral("1234567890"))
{
    Webcam webcam = WebcamElement::initNewWebcamTravel(id);
    webcam->setTitle(QStringLiteral("Harbour and the old fish market"));
    webcam->setCity(QStringLiteral("Norway: Bergen"));
    webcam->setGeoRSSPoint(QStringLiteral("60.39 5.32"));
    webcam->setType(2);
    webcam->setRating(4);
    webcam->setViews(1234);
    // 300 seconds before the fixed clock, so the webcam is five minutes old.
    webcam->setLastUpdate(kNow - 300);
    // The address is on the local machine, so no test depends on an outside server.
    webcam->setTimelapseURL(QStringLiteral("http://127.0.0.1:1/day.mp4"));
    return webcam;
}

// A user-defined webcam. Without a position it has no articles, weather or map rows, which is why
// the position is a choice.
Webcam manualWebcam(bool position)
{
    Webcam webcam = WebcamElement::initNewManual();
    webcam->setTitle(QStringLiteral("Garden camera"));
    webcam->setUrl(QStringLiteral("http://127.0.0.1:1/cam.jpg"));
    webcam->setUpdateInterval(60);
    if (position)
        webcam->setGeoRSSPoint(QStringLiteral("47.37 8.54"));
    return webcam;
}

// Puts a JPEG where the header looks for the webcam's thumbnail. Call it before the screen is
// shown, or reload the table afterwards, for the picture to be seen.
void writeThumbnail(const WebcamElement &webcam, const QColor &colour)
{
    const QString path = webcam.getCacheFilename(0);
    // QFile::open does not create missing folders, so the cache folder is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 99 by 74 is the exact size of the header's thumbnail view. The file is flushed and closed
    // when it leaves scope on return.
    file.write(LoopbackCamera::jpeg(colour, QSize(99, 74)));
}

// Reads the titles of section 1, the action rows. Each row is scrolled into view first because a
// table holds cells for visible rows, and the last row stays in view when the function returns.
QStringList rowTitles(DetailViewController &screen)
{
    QStringList titles;
    TableView *table = screen.tableView();
    for (int row = 0; row < table->numberOfRowsInSection(1); ++row) {
        table->scrollToRowAtIndexPath(IndexPath(row, 1), TableView::ScrollPositionNone, false);
        TableViewCell *cell = table->cellForRowAtIndexPath(IndexPath(row, 1));
        titles << (cell ? cell->textLabel()->text() : QStringLiteral("(no cell)"));
    }
    return titles;
}

// The switch has no default, so a compiler that warns about unhandled values points here when a
// Row is added. Share leaves the switch and gets the title at the end, which gives every path a
// return value.
QString titleOf(Row row)
{
    switch (row) {
    case Row::Daylight:
        return Bundle::localizedString("ShowWebcamDaylight"_tk);
    case Row::Timelapse:
        return Bundle::localizedString("ShowWebcamTimelapse"_tk);
    case Row::Articles:
        return Bundle::localizedString("ShowWebcamWikipedia"_tk);
    case Row::Weather:
        return Bundle::localizedString("ShowWebcamWeather"_tk);
    case Row::Map:
        return Bundle::localizedString("ShowPositionWebcamDetails"_tk);
    case Row::WebPage:
        return Bundle::localizedString("OpenWebpageWebcamDetails"_tk);
    case Row::Share:
        break;
    }
    return Bundle::localizedString("PromoteWebcamWebcamDetails"_tk);
}

} // namespace

class tst_DetailViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }
    void init();
    void cleanup();

    void actionRowsFollowTheWebcamAndDevice_data();
    void actionRowsFollowTheWebcamAndDevice();
    void collectionsRowOnlyInTheBookmarksList();
    void headerShowsTheWebcam_data();
    void headerShowsTheWebcam();
    void headerShowsDirectoryTextAsItStands();
    void anArrivingImageRedrawsTheHeader();
    void bookmarkButtonBookmarksOnce();
    void userDefinedWebcamGetsEditInsteadOfBookmark();
    void thumbnailTapOpensTheViewerAtTheRow();
    void rowsOpenTheirScreensOrShare();
    void onlyWhatOpensSomethingIsOffered();
    void shareByMailAttachesThePictureInsideThePrivateFolder();
    void aMailProgramThatFailsIsToldWithItsReason();
    void withoutAMailProgramTheAlertOffersTheMailLink();
    void theRefreshIntervalReadsWhole();
    void theOfflineDirectorysTimelapsePlays();
    void rendersToPng();

private:
    // Returns null if the screen does not appear in time. The webcam is always at row 1 of the
    // list.
    DetailViewController *show(const Webcam &webcam, int listType = WebcamListTypeNew);

    std::unique_ptr<TestPaths> m_paths;
    // Records program starts instead of running them. It is installed as the shared launcher, so
    // tests can read which program would have been started with which arguments.
    std::unique_ptr<RecordingLauncher> m_launcher;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    // The screen gets a raw pointer to this list, so the list has to outlive the time the screen
    // is in use.
    std::unique_ptr<MadeList> m_list;
    std::unique_ptr<ViewController> m_root;
    std::unique_ptr<NavigationController> m_navigation;
    std::unique_ptr<Window> m_window;
};

// The paths and the launcher are in place before the app delegate and the model are made, so
// nothing made here works with the real ones. The bookmarks are loaded from the test's own folder.
void tst_DetailViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    m_launcher = std::make_unique<RecordingLauncher>();
    DesktopLauncher::setShared(m_launcher.get());
    Clock::setFixedSeconds(kNow);
    Animator::setDurationsZero(true);
    m_delegate = std::make_unique<LocationsAppDelegate>();
    LocationsList::sharedLocationsList()->loadBookmarks();
    m_root = std::make_unique<ViewController>();
    m_navigation = std::make_unique<NavigationController>(m_root.get());
    m_window = std::make_unique<Window>();
    m_window->setRootViewController(m_navigation.get());
    m_delegate->setWindow(m_window.get());
    // The delegate is given the navigation controller as well as the window, because opening the
    // viewer and other screens goes through it.
    m_delegate->setRevealNavigationController(m_navigation.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// Undoes init() roughly in reverse. Raw pointers decide the order: the delegate goes before the
// navigation controller and window it was given, and the list goes after the screens that read it
// were popped.
void tst_DetailViewController::cleanup()
{
    // Makers set by the tests capture local variables by reference. Those are gone once the test
    // returns, so the maker is dropped before anything else can call it.
    WebcamScreens::setMaker({});
    m_window->hide();
    m_navigation->popToRootViewController(false);
    // Image work may still be under way in the background. It has to finish before the objects and
    // the cache folder it uses disappear.
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    m_delegate.reset();
    m_navigation.reset();
    m_window.reset();
    m_root.reset();
    m_list.reset();
    LocationsList::sharedLocationsList()->resetForTesting();
    // The shared pointer is cleared before the launcher it refers to is freed.
    DesktopLauncher::setShared(nullptr);
    m_launcher.reset();
    Animator::setDurationsZero(false);
    Clock::useSystemTime();
    Device::currentDevice().reset();
    m_paths.reset();
}

// Replaces m_list on each call, which frees the previous list. A test that shows a second screen
// therefore pops the first one beforehand.
DetailViewController *tst_DetailViewController::show(const Webcam &webcam, int listType)
{
    m_list = std::make_unique<MadeList>(listType);
    // A different webcam takes row 0, so that a screen or viewer that ignores its row and uses the
    // first entry is noticed.
    m_list->add(directoryWebcam(QStringLiteral("1111")));
    m_list->add(webcam);
    auto *screen = new DetailViewController(m_root.get());
    screen->initController(webcam, m_list.get(), 1);
    m_navigation->pushViewController(screen, false);
    if (!QTest::qWaitFor([screen] { return screen->isAppeared(); }))
        return nullptr;
    return screen;
}

// Each case gives five conditions and the rows they lead to, in display order.
void tst_DetailViewController::actionRowsFollowTheWebcamAndDevice_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("position");
    QTest::addColumn<bool>("timelapse");
    QTest::addColumn<bool>("pad");
    QTest::addColumn<QList<Row>>("rows");

    // Offline leaves Share alone, whatever the webcam has. Online, a position adds Articles,
    // Weather and Map. A directory webcam adds WebPage, Timelapse if it has one, and on a phone
    // Daylight. A user-defined webcam gets neither of these directory rows.
    const QList<Row> share{Row::Share};
    QTest::newRow("offline directory webcam") << false << false << true << true << false << share;
    QTest::newRow("offline user-defined with position") << false << true << true << false << true << share;
    QTest::newRow("user-defined without position") << true << true << false << false << false << share;
    QTest::newRow("user-defined with position")
        << true << true << true << false << false << QList<Row>{Row::Articles, Row::Weather, Row::Map, Row::Share};
    QTest::newRow("user-defined with position, time-lapse ignored")
        << true << true << true << true << true << QList<Row>{Row::Articles, Row::Weather, Row::Map, Row::Share};
    QTest::newRow("directory, phone") << true << false << true << false << false
                                      << QList<Row>{Row::Daylight, Row::Articles, Row::Weather,
                                                    Row::Map,      Row::WebPage,  Row::Share};
    QTest::newRow("directory with time-lapse, phone")
        << true << false << true << true << false
        << QList<Row>{Row::Daylight, Row::Timelapse, Row::Articles, Row::Weather, Row::Map, Row::WebPage, Row::Share};
    QTest::newRow("directory, tablet") << true << false << true << false << true
                                       << QList<Row>{Row::Articles, Row::Weather, Row::Map, Row::WebPage, Row::Share};
    // Shows the conditions working independently: with no position the three place rows drop out,
    // while Daylight, Timelapse and WebPage stay.
    QTest::newRow("directory without position, phone")
        << true << false << false << true << false << QList<Row>{Row::Daylight, Row::Timelapse, Row::WebPage, Row::Share};
    QTest::newRow("directory without position, tablet")
        << true << false << false << false << true << QList<Row>{Row::WebPage, Row::Share};
    QTest::newRow("directory with time-lapse, tablet")
        << true << false << true << true << true
        << QList<Row>{Row::Timelapse, Row::Articles, Row::Weather, Row::Map, Row::WebPage, Row::Share};
}

// Checks the rule twice: first through the static actionRows(), which needs no screen, then
// through the titles of a screen shown for a matching webcam and device.
void tst_DetailViewController::actionRowsFollowTheWebcamAndDevice()
{
    QFETCH(bool, online);
    QFETCH(bool, manual);
    QFETCH(bool, position);
    QFETCH(bool, timelapse);
    QFETCH(bool, pad);
    QFETCH(QList<Row>, rows);
    QCOMPARE(DetailViewController::actionRows(online, manual, position, timelapse, pad), rows);

    // The screen shows the same rows, titled, for such a webcam.
    Device::currentDevice().setUserInterfaceIdiom(pad ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
    // Sets the delegate's network state before the screen is made: 2 stands for online in these
    // tests and 0 for offline.
    m_delegate->reachabilityChanged(online ? 2 : 0);
    Webcam webcam = manual ? manualWebcam(position) : directoryWebcam();
    // directoryWebcam() comes with a position and a time-lapse, so the cases without them clear
    // the fields here and below.
    if (!position)
        webcam->setGeoRSSPoint(QString());
    if (!timelapse)
        webcam->setTimelapseURL(QString());
    DetailViewController *screen = show(webcam);
    QVERIFY(screen);
    QStringList expected;
    for (Row row : rows)
        expected << titleOf(row);
    QCOMPARE(rowTitles(*screen), expected);
    // The header and the action rows. The third section belongs to the bookmarks list, and show()
    // uses another list type here.
    QCOMPARE(screen->tableView()->numberOfSections(), 2);
    // The share row's glyph turns white while the row is pressed.
    const int shareRow = int(rows.indexOf(Row::Share));
    // Share is the last row in every case, and rowTitles() has just scrolled to the last row, so
    // its cell exists. The cast also proves that the row uses a DetailActionCell.
    auto *share = qobject_cast<DetailActionCell *>(screen->tableView()->cellForRowAtIndexPath(IndexPath(shareRow, 1)));
    QVERIFY(share);
    QCOMPARE(share->shownGlyph(), Bundle::imageNamed(QStringLiteral("glyph_share.png")));
    share->setHighlighted(true);
    QCOMPARE(share->shownGlyph(), Bundle::imageNamed(QStringLiteral("glyph_share_pressed.png")));
    share->setHighlighted(false);
}

void tst_DetailViewController::collectionsRowOnlyInTheBookmarksList()
{
    Webcam webcam = directoryWebcam();
    // The webcam has to be in the bookmarks for this list, so it is added to the model before the
    // screen is shown.
    QVERIFY(LocationsList::sharedLocationsList()->addLocation(webcam));
    DetailViewController *screen = show(webcam, WebcamListTypeBookmarks);
    QVERIFY(screen);
    TableView *table = screen->tableView();
    QCOMPARE(table->numberOfSections(), 3);
    QCOMPARE(table->numberOfRowsInSection(2), 1);
    table->scrollToRowAtIndexPath(IndexPath(0, 2), TableView::ScrollPositionNone, false);
    QCOMPARE(table->cellForRowAtIndexPath(IndexPath(0, 2))->textLabel()->text(),
             Bundle::localizedString("TitleCollections"_tk));
    // The assigning screen comes with the collections; until then the row opens nothing.
    screen->didSelectRowAtIndexPath(table, IndexPath(0, 2));
    QCOMPARE(m_navigation->topViewController(), screen);
    // Once it exists, it is pushed for this webcam, once however often the row is tapped.
    Webcam asked;
    // Answers just the request for a pushed Collections screen and returns null for others, so a
    // wrong kind or place leaves the navigation stack unchanged. The cast gives both returns the
    // same type, which the lambda's deduced return type needs.
    WebcamScreens::setMaker([&asked](WebcamScreens::Kind kind, const Webcam &shown, WebcamScreens::Place place) {
        if (kind != WebcamScreens::Kind::Collections || place != WebcamScreens::Place::Pushed)
            return static_cast<ViewController *>(nullptr);
        asked = shown;
        return new ViewController;
    });
    screen->didSelectRowAtIndexPath(table, IndexPath(0, 2));
    // Compares shared pointers, so the maker must have been given this very object and not an
    // equal copy.
    QCOMPARE(asked, webcam);
    ViewController *assign = m_navigation->topViewController();
    QVERIFY(assign != screen);
    QTRY_VERIFY_WITH_TIMEOUT(assign->isAppeared(), kTimeout);
    // The details screen is now covered by the new one, and a further selection must not push a
    // second copy.
    screen->didSelectRowAtIndexPath(table, IndexPath(0, 2));
    QCOMPARE(m_navigation->topViewController(), assign);
    // The root, the details screen and the assigning screen.
    QCOMPARE(m_navigation->viewControllers().size(), 3);
}

// The columns after the kind are the header's height and which of its parts show. The kinds
// separate a webcam that lost its title from one that is gone but still has its place and rating.
void tst_DetailViewController::headerShowsTheWebcam_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<bool>("placeholder");
    QTest::addColumn<bool>("removedTitle");
    QTest::addColumn<bool>("place");
    QTest::addColumn<bool>("ratingAndViews");
    QTest::addColumn<bool>("age");

    QTest::newRow("directory") << "directory" << 132.0 << false << false << true << true << true;
    QTest::newRow("removed") << "removed" << 132.0 << true << true << false << false << false;
    QTest::newRow("gone but not removed") << "gone" << 132.0 << true << true << true << true << false;
    // The user-defined header is 19 lower than the others, 113 against 132. That is the step
    // between the two text lines below the thumbnail, and this header needs just the first.
    QTest::newRow("user-defined") << "manual" << 113.0 << false << false << false << false << true;
}

// Shows the header for one kind of webcam and compares its parts one by one: height, thumbnail,
// title, place, rating, views and age.
void tst_DetailViewController::headerShowsTheWebcam()
{
    QFETCH(QString, kind);
    QFETCH(qreal, height);
    QFETCH(bool, placeholder);
    QFETCH(bool, removedTitle);
    QFETCH(bool, place);
    QFETCH(bool, ratingAndViews);
    QFETCH(bool, age);

    Webcam webcam = kind == QLatin1String("manual") ? manualWebcam(true) : directoryWebcam();
    if (kind == QLatin1String("removed"))
        webcam->setTitle(QString());
    // The picture is written in every case. A placeholder therefore comes from the webcam's state
    // and not from a missing file.
    writeThumbnail(*webcam, Qt::darkGreen);
    DetailViewController *screen = show(webcam);
    QVERIFY(screen);
    // The "gone" state is set after the screen has appeared, so this case also covers a webcam
    // that changes while it is shown.
    if (kind == QLatin1String("gone")) {
        webcam->setActive(2);
        webcam->setServerUpdateDone(true);
        webcam->setGeoRSSPoint(QString()); // stays removed (2) through updateActive
        screen->tableView()->reloadData();
    }
    // Fetched after the possible reload, because reloading may put a different cell in the
    // header's place.
    WebcamDetailsCell *cell = screen->headerCell();
    QVERIFY(cell);
    QCOMPARE(screen->tableView()->rectForRowAtIndexPath(IndexPath(0, 0)).height(), height);
    QCOMPARE(cell->showsPlaceholder(), placeholder);
    QCOMPARE(cell->thumbnailView()->geometry(), QRect(8, 9, 99, 74));
    const QString removedText = Bundle::localizedString("WebcamRemoved"_tk);
    // Compares two truth values, so a title that wrongly shows the removed text fails just as one
    // that wrongly lacks it.
    QCOMPARE(cell->titleView()->text() == removedText, removedTitle);
    if (!removedTitle)
        QCOMPARE(cell->titleView()->text(), webcam->title());
    // isVisibleTo(cell) asks whether the label would show if the cell did, so the answer does not
    // depend on the window or on scrolling.
    QCOMPARE(cell->locationView()->isVisibleTo(cell), place);
    if (place)
        QCOMPARE(cell->locationView()->text(), webcam->city());
    QCOMPARE(cell->ratingView()->isVisibleTo(cell), ratingAndViews);
    QCOMPARE(cell->viewsView()->isVisibleTo(cell), ratingAndViews);
    if (ratingAndViews) {
        QCOMPARE(cell->viewsView()->text(), QStringLiteral("1234 views"));
        QCOMPARE(cell->ratingView()->rating(), 4.0f);
        QCOMPARE(cell->ratingView()->geometry(), QRect(19, 89, 77, 13));
    }
    QCOMPARE(cell->refreshView()->isVisibleTo(cell), age);
    if (age && kind == QLatin1String("manual")) {
        // A camera of its own shows its refresh interval beside the live badge, on the first line.
        QVERIFY(cell->liveView()->isVisibleTo(cell));
        QCOMPARE(cell->refreshView()->x(), 142);
        QCOMPARE(cell->refreshView()->y(), 89);
        // The interval text is dereferenced, so it has to exist. manualWebcam() sets an interval
        // of 60.
        QCOMPARE(cell->refreshView()->text(), *webcam->getUpdateIntervalString());
    } else if (age) {
        // A directory webcam has its rating and views on the first line at 89, so the age goes one
        // line lower, at 108.
        QCOMPARE(cell->refreshView()->y(), 89 + 19);
        QCOMPARE(cell->refreshView()->text(), webcam->getAgeString());
    }
}

// Titles and places come from the directory, so any markup in them must appear as plain
// characters. Both the texts and the way the labels draw them are checked.
void tst_DetailViewController::headerShowsDirectoryTextAsItStands()
{
    // Short enough that neither line is cut.
    const QString title = QStringLiteral("<b>Bold</b> <img src=\"x.png\">");
    const QString city = QStringLiteral("<i>N</i>: <font size=6>B</font>");
    Webcam webcam = directoryWebcam();
    webcam->setTitle(title);
    webcam->setCity(city);
    DetailViewController *screen = show(webcam);
    QVERIFY(screen);
    WebcamDetailsCell *cell = screen->headerCell();
    QVERIFY(cell);
    QCOMPARE(cell->titleView()->text(), title);
    QCOMPARE(cell->locationView()->text(), city);
    for (const QString &text : {title, city}) {
        // text() returns the string a label was given even when the label draws it as markup, so
        // the comparisons above are not enough. This looks for labels that show the text as rich
        // text. Exactly one label may show each string.
        const LabelsShowing shown = labelsShowing(screen->view(), text);
        QCOMPARE(shown.count, 1);
        QVERIFY2(shown.rich.isEmpty(), qPrintable(shown.rich.join(QStringLiteral(", "))));
    }
}

void tst_DetailViewController::anArrivingImageRedrawsTheHeader()
{
    Webcam webcam = directoryWebcam();
    DetailViewController *screen = show(webcam);
    QVERIFY(screen);
    // No thumbnail has been written yet, so the header starts with the placeholder that the notice
    // must replace.
    QVERIFY(screen->headerCell()->showsPlaceholder());
    // Any image notice reloads the table, and the header reads the thumbnail that came.
    writeThumbnail(*webcam, Qt::darkRed);
    const QString available = QString::fromLatin1(ImageQueueController::kImageAvailable);
    // Counted while the screen is up and listening. After it is popped the count must be exactly
    // one lower, whatever else observes the same notice.
    const int observers = NotificationCenter::defaultCenter().observerCount(available);
    // The notice names an image that has nothing to do with this webcam. It still makes the header
    // look for its thumbnail again.
    NotificationCenter::defaultCenter().postNotification(available,
                                                         QVariantMap{{QStringLiteral("url"), QStringLiteral("x")}});
    QTRY_VERIFY_WITH_TIMEOUT(!screen->headerCell()->showsPlaceholder(), kTimeout);
    // Samples the middle of the 99 by 74 picture. JPEG changes colours slightly, so dark red, 128
    // in the red channel, is checked against a limit and not for an exact value.
    QCOMPARE(screen->headerCell()->thumbnailView()->image().pixelColor(50, 37).red() > 100, true);
    // Off screen the screen listens no more.
    m_navigation->popViewController(false);
    QTRY_COMPARE_WITH_TIMEOUT(NotificationCenter::defaultCenter().observerCount(available), observers - 1, kTimeout);
}

// Follows the button through three situations: a first bookmark, a webcam that is already
// bookmarked when shown, and one that gets bookmarked elsewhere in the meantime.
void tst_DetailViewController::bookmarkButtonBookmarksOnce()
{
    LocationsList &model = *LocationsList::sharedLocationsList();
    Webcam webcam = directoryWebcam();
    DetailViewController *screen = show(webcam);
    QVERIFY(screen);
    // The item's widget is needed for a real click, hence the cast to the class that has button().
    auto *button = qobject_cast<ZRBarButtonItem *>(screen->navigationItem()->rightBarButtonItem());
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button->button(), Qt::LeftButton);
    // The bar says so, in words, and offers the bookmark no more.
    auto *bookmarked = qobject_cast<ZRBarButtonItem *>(screen->navigationItem()->rightBarButtonItem());
    QVERIFY(bookmarked);
    QCOMPARE(bookmarked->button()->text(), QStringLiteral("Bookmarked"));
    QVERIFY(!bookmarked->isEnabled());
    // Width means something only once the bar has laid the button out, so the test waits until it
    // is visible. The check after it makes sure that the word is not cut.
    QTRY_VERIFY_WITH_TIMEOUT(bookmarked->button()->isVisible(), kTimeout);
    QVERIFY(bookmarked->button()->width() >= bookmarked->button()->fontMetrics().horizontalAdvance(QStringLiteral("Bookmarked")));
    QCOMPARE(model.bookmarkLocations().size(), 1);
    QCOMPARE(model.bookmarkLocations().constFirst()->webcamtravelid(), webcam->webcamtravelid());
    // The file holds it: a new model reads it back.
    model.resetForTesting();
    model.loadBookmarks();
    // The model now holds an object read from the file, not the one clicked above. The next screen
    // must still recognise the webcam as bookmarked.
    QCOMPARE(model.bookmarkLocations().size(), 1);

    // Shown again, a bookmarked webcam's button says so and is grey.
    m_navigation->popViewController(false);
    screen = show(webcam);
    QVERIFY(screen);
    QVERIFY(!screen->navigationItem()->rightBarButtonItem()->isEnabled());
    QCOMPARE(qobject_cast<ZRBarButtonItem *>(screen->navigationItem()->rightBarButtonItem())->button()->text(),
             QStringLiteral("Bookmarked"));

    // Bookmarked elsewhere while the screen shows: the model refuses a second copy, and the button
    // goes grey all the same.
    Webcam other = directoryWebcam(QStringLiteral("2222"));
    m_navigation->popViewController(false);
    screen = show(other);
    QVERIFY(screen);
    BarButtonItem *otherButton = screen->navigationItem()->rightBarButtonItem();
    QVERIFY(otherButton->isEnabled());
    // A copy is added, so the model holds a different object with the same identity. The screen is
    // not told and its button remains enabled.
    QVERIFY(model.addLocation(WebcamElement::initNewWithCopy(*other)));
    // Called directly, as if the still enabled button had been pressed. The model refuses the
    // webcam, and the button has to be disabled even so.
    screen->actionAddBookmark();
    QVERIFY(!screen->navigationItem()->rightBarButtonItem()->isEnabled());
    // The first webcam and the copy. The refused attempt added nothing.
    QCOMPARE(model.bookmarkLocations().size(), 2);
}

void tst_DetailViewController::userDefinedWebcamGetsEditInsteadOfBookmark()
{
    Webcam webcam = manualWebcam(false);
    DetailViewController *screen = show(webcam);
    QVERIFY(screen);
    auto *edit = qobject_cast<ZRBarButtonItem *>(screen->navigationItem()->rightBarButtonItem());
    QVERIFY(edit);
    QCOMPARE(edit->button()->text(), Bundle::localizedString("Edit"_tk));
    QCOMPARE(screen->title(), Bundle::localizedString("DetailScreenInfo"_tk));
    // Without the program's screens Edit opens nothing and leaves rotation held.
    edit->button()->click();
    // Neither the editor nor a substitute appears while no maker is set.
    QVERIFY(!screen->presentedViewController());
    QVERIFY(!m_delegate->getAllowRotation());

    // With them, the editor of this very webcam, alone in the general stack.
    NavigationController general;
    m_delegate->setGeneralNavigationController(&general);
    // The guard is declared after the local controller, so it runs before that controller is
    // destroyed, also when a check returns early. It empties the stack and takes the pointer away
    // from the delegate.
    const auto restore = qScopeGuard([this, &general] {
        general.setViewControllers({}, false);
        m_delegate->setGeneralNavigationController(nullptr);
    });
    ProgramScreens::install();
    edit->button()->click();
    // The editor is presented inside the general navigation controller, so that controller is what
    // the details screen reports as presented.
    QCOMPARE(screen->presentedViewController(), &general);
    auto *editor = qobject_cast<EditManualViewController *>(general.topViewController());
    QVERIFY(editor);
    // The editor works on the same object the screen shows and not on a copy, as the pointer
    // comparison proves.
    QCOMPARE(editor->finalLocationElement(), webcam);
    QTRY_VERIFY_WITH_TIMEOUT(editor->isAppeared(), kTimeout);
    editor->dismissAction();
    // Waits for the editor to be gone while the local controller that holds it still exists.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->presentedViewController(), kTimeout);
}

void tst_DetailViewController::thumbnailTapOpensTheViewerAtTheRow()
{
    Webcam webcam = directoryWebcam();
    writeThumbnail(*webcam, Qt::darkBlue);
    DetailViewController *screen = show(webcam);
    QVERIFY(screen);
    WebcamDetailsCell *cell = screen->headerCell();
    // Beside the thumbnail nothing opens.
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(200, 40));
    QVERIFY(!m_delegate->isScrollView());
    QVERIFY(!cell->isImageSelected());
    // On it, the viewer opens on the list at the webcam's row.
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(50, 40));
    QVERIFY(m_delegate->isScrollView());
    PhotoViewController *viewer = m_delegate->photoViewController();
    QVERIFY(viewer);
    // Page 1 matches the row show() gives the webcam, so the viewer did not simply open at the
    // first entry.
    QCOMPARE(viewer->currentPage(), 1);
    QCOMPARE(viewer->dataSource(), m_list.get());
    // The thumbnail must not stay marked as selected after it has opened the viewer.
    QVERIFY(!cell->isImageSelected());
    QTRY_VERIFY_WITH_TIMEOUT(viewer->isAppeared(), kTimeout);
    // Leaves the viewer again, so cleanup() starts from the ordinary navigation stack.
    m_delegate->switchToMainList(1);
}

void tst_DetailViewController::rowsOpenTheirScreensOrShare()
{
    Webcam webcam = directoryWebcam();
    DetailViewController *screen = show(webcam);
    QVERIFY(screen);
    TableView *table = screen->tableView();
    const QList<Row> rows = screen->actionRows();
    // Day/night: the archive picture, pushed once.
    screen->didSelectRowAtIndexPath(table, IndexPath(int(rows.indexOf(Row::Daylight)), 1));
    QVERIFY(!m_delegate->getAllowRotation());
    // Compares the class name as text, which works without including that screen's header.
    QCOMPARE(QString::fromLatin1(m_navigation->topViewController()->metaObject()->className()),
             QStringLiteral("PhotoDisplayViewController"));
    m_navigation->popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(screen->isAppeared(), kTimeout);
    // The later screens push what their maker makes, and nothing while there is none.
    QList<WebcamScreens::Kind> made;
    // Records each kind asked for and makes a screen for Weather alone. The conditional gives the
    // lambda one return type, a ViewController pointer that may be null.
    WebcamScreens::setMaker([&made](WebcamScreens::Kind kind, const Webcam &, WebcamScreens::Place) {
        made << kind;
        return kind == WebcamScreens::Kind::Weather ? new ViewController : nullptr;
    });
    // Articles comes first on purpose: its maker returns null, so the details screen stays on top
    // and Weather can still push. In the other order the second selection would meet a covered
    // screen.
    for (Row row : {Row::Articles, Row::Weather})
        screen->didSelectRowAtIndexPath(table, IndexPath(int(rows.indexOf(row)), 1));
    QCOMPARE(made, (QList<WebcamScreens::Kind>{WebcamScreens::Kind::Articles, WebcamScreens::Kind::Weather}));
    QVERIFY(m_navigation->topViewController() != screen);
    m_navigation->popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(screen->isAppeared(), kTimeout);
    // Share: the action sheet with mail (nothing posts to social networks yet), no saving here.
    screen->didSelectRowAtIndexPath(table, IndexPath(int(rows.indexOf(Row::Share)), 1));
    const QList<ActionSheet *> sheets = ActionSheet::visibleActionSheets();
    QCOMPARE(sheets.size(), 1);
    QCOMPARE(sheets.first()->title(), Bundle::localizedString("PromoteWebcamWebcamDetails"_tk));
    // Mail and Cancel. With no maker result for social posts there is no button for them.
    QCOMPARE(sheets.first()->numberOfButtons(), 2);
    sheets.first()->clickButtonAtIndex(sheets.first()->cancelButtonIndex());
    QTRY_VERIFY_WITH_TIMEOUT(ActionSheet::visibleActionSheets().isEmpty(), kTimeout);
    // Cancelling the sheet must not have started any program.
    QVERIFY(m_launcher->starts().isEmpty());
}

void tst_DetailViewController::onlyWhatOpensSomethingIsOffered()
{
    // As the program stands: maps open, articles, weather, the web page and social posts not yet.
    QList<WebcamScreens::Kind> makes{WebcamScreens::Kind::Map};
    // The list is captured by reference, so adding a kind to it later changes what can be opened
    // without setting a new maker.
    WebcamScreens::setMaker([&makes](WebcamScreens::Kind kind, const Webcam &, WebcamScreens::Place) {
        return makes.contains(kind) ? new ViewController : nullptr;
    });
    Webcam webcam = directoryWebcam();
    DetailViewController *screen = show(webcam);
    QVERIFY(screen);
    TableView *table = screen->tableView();
    const QList<Row> rows = screen->actionRows();
    // Rows that open nothing yet are still listed. Only the arrow at their edge tells them apart.
    QCOMPARE(rows, (QList<Row>{Row::Daylight, Row::Timelapse, Row::Articles, Row::Weather, Row::Map, Row::WebPage,
                               Row::Share}));
    // Daylight, Timelapse and Share do not depend on the maker, so they have their arrow from the
    // start. Map has one because the maker makes it.
    const QList<Row> arrowed{Row::Daylight, Row::Timelapse, Row::Map, Row::Share};
    for (int i = 0; i < rows.size(); ++i) {
        table->scrollToRowAtIndexPath(IndexPath(i, 1), TableView::ScrollPositionMiddle, false);
        TableViewCell *cell = table->cellForRowAtIndexPath(IndexPath(i, 1));
        QVERIFY(cell);
        // Compares both ways: a row in the list must have the arrow, and a row outside it must
        // not.
        QCOMPARE(cell->accessoryType() == TableViewCell::AccessoryDisclosureIndicator, arrowed.contains(rows.at(i)));
    }

    // The share row, clicked: mail only, and Cancel.
    const auto shareSheet = [&]() -> ActionSheet * {
        // The helper scrolls to the share row and clicks it, then waits for exactly one sheet. It
        // returns null when none appears, which the callers check.
        table->scrollToRowAtIndexPath(IndexPath(int(rows.indexOf(Row::Share)), 1), TableView::ScrollPositionMiddle, false);
        TableViewCell *share = table->cellForRowAtIndexPath(IndexPath(int(rows.indexOf(Row::Share)), 1));
        QTest::mouseClick(share, Qt::LeftButton, {}, share->rect().center());
        return QTest::qWaitFor([] { return ActionSheet::visibleActionSheets().size() == 1; })
                   ? ActionSheet::visibleActionSheets().first()
                   : nullptr;
    };
    ActionSheet *sheet = shareSheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->numberOfButtons(), 2);
    QCOMPARE(sheet->buttonTitleAtIndex(sheet->firstOtherButtonIndex()),
             Bundle::localizedString("PromoteWebcamViaEmail"_tk));
    sheet->clickButtonAtIndex(sheet->cancelButtonIndex());
    QTRY_VERIFY_WITH_TIMEOUT(ActionSheet::visibleActionSheets().isEmpty(), kTimeout);

    // Once something posts, its button is back and opens it; so is the arrow of a screen made.
    makes << WebcamScreens::Kind::Tweet << WebcamScreens::Kind::Weather;
    // The arrows are set when cells are filled, so the table has to be reloaded before the new
    // kinds show.
    table->reloadData();
    table->scrollToRowAtIndexPath(IndexPath(int(rows.indexOf(Row::Weather)), 1), TableView::ScrollPositionMiddle, false);
    QCOMPARE(table->cellForRowAtIndexPath(IndexPath(int(rows.indexOf(Row::Weather)), 1))->accessoryType(),
             TableViewCell::AccessoryDisclosureIndicator);
    sheet = shareSheet();
    QVERIFY(sheet);
    // Mail, the added post button and Cancel. The post button comes directly after mail, hence the
    // + 1 on the first index below.
    QCOMPARE(sheet->numberOfButtons(), 3);
    QCOMPARE(sheet->buttonTitleAtIndex(sheet->firstOtherButtonIndex() + 1),
             Bundle::localizedString("PromoteWebcamViaTwitter"_tk));
    sheet->clickButtonAtIndex(sheet->cancelButtonIndex());
    QTRY_VERIFY_WITH_TIMEOUT(ActionSheet::visibleActionSheets().isEmpty(), kTimeout);
}

void tst_DetailViewController::shareByMailAttachesThePictureInsideThePrivateFolder()
{
    Webcam webcam = directoryWebcam();
    // A title with path parts in it. Used as it stands for a file name, it would lead out of the
    // attachments folder.
    webcam->setTitle(QStringLiteral("../../x"));
    writeThumbnail(*webcam, Qt::darkYellow);
    DetailViewController *screen = show(webcam);
    QVERIFY(screen);
    screen->shareAction();
    // value(0) gives null for an empty list, so the check after it fails cleanly when no sheet
    // came up.
    ActionSheet *sheet = ActionSheet::visibleActionSheets().value(0);
    QVERIFY(sheet);
    sheet->clickButtonAtIndex(sheet->firstOtherButtonIndex());
    // The recording launcher notes the start and runs nothing, so program and arguments can be
    // read here.
    QTRY_COMPARE_WITH_TIMEOUT(m_launcher->starts().size(), 1, kTimeout);
    const RecordingLauncher::Start start = m_launcher->starts().first();
    QCOMPARE(start.program, RecordingLauncher::pathOf(QStringLiteral("xdg-email")));
    const QStringList &arguments = start.arguments;
    QVERIFY(arguments.contains(webcam->getSharingTitleForEmail()));
    QVERIFY(arguments.contains(webcam->getSharingTextForEmail()));
    const int attach = int(arguments.indexOf(QStringLiteral("--attach")));
    QVERIFY(attach >= 0);
    // The path follows its option as the next argument. If none followed, value() would give an
    // empty string and the checks below would fail.
    const QString attachment = arguments.value(attach + 1);
    // The title names the file only once made safe: it stays inside the private folder.
    const QString folder = QFileInfo(MailComposer::attachmentsDirectory()).canonicalFilePath();
    // canonicalFilePath() resolves ".." and links, and is empty for a file that does not exist, so
    // this proves the attachment's existence too. The added slash keeps a sibling folder whose
    // name merely starts the same from passing.
    QVERIFY2(QFileInfo(attachment).canonicalFilePath().startsWith(folder + QLatin1Char('/')), qPrintable(attachment));
    QVERIFY(!QFileInfo(attachment).fileName().contains(QLatin1Char('/')));
    QImage mailed(attachment);
    // The size of the thumbnail written above, so the attachment is that picture and can be read
    // as an image.
    QCOMPARE(mailed.size(), QSize(99, 74));
}

void tst_DetailViewController::aMailProgramThatFailsIsToldWithItsReason()
{
    // The real launcher on a desktop that names no mail program and nothing for mail links, with an
    // xdg-email that would take longer than any wait here to say so: the alert comes without it.
    DesktopLauncher::setShared(nullptr);
    // Puts the recording launcher back however the test ends, also when a check returns early.
    const auto restore = qScopeGuard([this] { DesktopLauncher::setShared(m_launcher.get()); });
    FakeMailPrograms programs(3, false, 120);
    QVERIFY(programs.isValid());
    Webcam webcam = directoryWebcam();
    writeThumbnail(*webcam, Qt::darkYellow);
    DetailViewController *screen = show(webcam);
    QVERIFY(screen);
    TableView *table = screen->tableView();
    const IndexPath share(int(screen->actionRows().indexOf(Row::Share)), 1);
    // The cell must be in view before the click can reach it, and Share is the last row.
    table->scrollToRowAtIndexPath(share, TableView::ScrollPositionMiddle, false);
    TableViewCell *cell = table->cellForRowAtIndexPath(share);
    QVERIFY(cell);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    QTRY_COMPARE_WITH_TIMEOUT(ActionSheet::visibleActionSheets().size(), 1, kTimeout);
    // Finds the sheet's button by its title and clicks it, as a user would, instead of calling the
    // sheet with an index.
    QVERIFY(clickPanelButton(Bundle::localizedString("PromoteWebcamViaEmail"_tk)));

    QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlertViews().size(), 1, kTimeout);
    const QString message = AlertView::visibleAlertViews().first()->message();
    // The alert begins with the general sentence and then gives both reasons: there is no mail
    // program, and nothing handles mail links.
    QVERIFY2(message.startsWith(Bundle::localizedString("PromoteMailFailed"_tk)), qPrintable(message));
    QVERIFY2(message.contains(Bundle::localizedString("MailProblemNoMailProgram"_tk)), qPrintable(message));
    QVERIFY2(message.contains(Bundle::localizedString("MailProblemNoMailLinkHandler"_tk)), qPrintable(message));
    // Neither program may have been started, which also shows that the alert did not wait for one
    // of them to fail.
    QCOMPARE(programs.starts(QStringLiteral("xdg-email")), 0);
    QCOMPARE(programs.starts(QStringLiteral("xdg-open")), 0);
    QVERIFY(clickPanelButton(Bundle::localizedString("Ok"_tk)));
    QTRY_VERIFY_WITH_TIMEOUT(AlertView::visibleAlertViews().isEmpty(), kTimeout);
}

void tst_DetailViewController::withoutAMailProgramTheAlertOffersTheMailLink()
{
    // Leaves xdg-open as the one available program, so mail cannot go through xdg-email and the
    // link is what remains.
    m_launcher->setPrograms({QStringLiteral("xdg-open")});
    // A desktop whose mail links go to a mail program.
    const QString root = m_paths->root();
    QVERIFY(QDir().mkpath(root + QStringLiteral("/xdg/config")) &&
            QDir().mkpath(root + QStringLiteral("/xdg/share/applications")));
    QFile associations(root + QStringLiteral("/xdg/config/mimeapps.list"));
    QVERIFY(associations.open(QIODevice::WriteOnly));
    // Names mail.desktop as the default handler for the mailto scheme, in the format desktops use
    // for file associations.
    associations.write("[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n");
    // Closing writes the buffered text out, so whoever reads the file next sees it complete.
    associations.close();
    QFile entry(root + QStringLiteral("/xdg/share/applications/mail.desktop"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    // The entry the association refers to. In a desktop entry %u stands for the single URL passed
    // to the program.
    entry.write("[Desktop Entry]\nType=Application\nName=Mail\nExec=mail %u\n");
    entry.close();
    // The old values are read before they are replaced, so the guard below can set them again when
    // the test ends.
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/xdg/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/xdg/share")).toUtf8());
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CONFIG_HOME", configHome);
        qputenv("XDG_DATA_HOME", dataHome);
    });
    Webcam webcam = directoryWebcam();
    // In a link, "&" separates query items and "#" starts the fragment. Left unencoded, they would
    // cut the subject after "Fish ", so this title shows whether the encoding is complete.
    webcam->setTitle(QStringLiteral("Fish & chips #1"));
    DetailViewController *screen = show(webcam);
    QVERIFY(screen);
    screen->shareAction();
    // Button 0 is mail, the first entry of the share sheet.
    ActionSheet::visibleActionSheets().value(0)->clickButtonAtIndex(0);
    QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlertViews().size(), 1, kTimeout);
    AlertView *alert = AlertView::visibleAlertViews().first();
    QCOMPARE(alert->message(), Bundle::localizedString("PromoteAlertWebcamDetails"_tk));
    // Cancel opens nothing; Ok opens the mail link.
    alert->clickButtonAtIndex(alert->cancelButtonIndex());
    QTRY_VERIFY_WITH_TIMEOUT(AlertView::visibleAlertViews().isEmpty(), kTimeout);
    QVERIFY(m_launcher->starts().isEmpty());
    // Goes the same way a second time, because cancelling has closed the first alert.
    screen->shareAction();
    ActionSheet::visibleActionSheets().value(0)->clickButtonAtIndex(0);
    QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlertViews().size(), 1, kTimeout);
    // Index 1 is the button that agrees to open the link.
    AlertView::visibleAlertViews().first()->clickButtonAtIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(m_launcher->starts().size(), 1, kTimeout);
    const QUrl link(m_launcher->starts().first().arguments.value(0));
    QCOMPARE(link.scheme(), QStringLiteral("mailto"));
    const QUrlQuery query(link);
    // Decodes the items fully and compares them with the original texts, so "&", "#" and spaces
    // must all survive the way through the link.
    QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), webcam->getSharingTitleForEmail());
    QCOMPARE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), webcam->getSharingTextForEmail());
}

// The refresh interval has the room beside the live badge up to the cell's edge, in its short unit
// where the long one does not fit: never cut.
void tst_DetailViewController::theRefreshIntervalReadsWhole()
{
    Webcam webcam = manualWebcam(true);
    // An interval of 30 instead of the helper's 60, to get a text counted in seconds.
    webcam->setUpdateInterval(30);
    writeThumbnail(*webcam, Qt::darkGreen);
    DetailViewController *screen = show(webcam);
    QVERIFY(screen);
    WebcamDetailsCell *cell = screen->headerCell();
    QVERIFY(cell);
    QLabel *line = cell->refreshView();
    const QString shortText = Bundle::localizedString("LiveURLMultipleSeconds"_tk).arg(*webcam->getShortUpdateIntervalString());
    // Either wording passes, since which one fits depends on the font and the language. A
    // shortened text would match neither.
    QVERIFY2(line->text() == *webcam->getUpdateIntervalString() || line->text() == shortText, qPrintable(line->text()));
    // The text must fit inside its label, and the check below makes sure that the label ends
    // inside the cell. Together they mean that nothing is cut.
    QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->width());
    QVERIFY(line->x() + line->width() <= cell->contentView()->width());
    const QString dir = TestFolders::output() + QStringLiteral("/details");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(screen->view()->window()->grab().save(dir + QStringLiteral("/details-refresh-interval.png")));
}

// On the default setup a webcam marked as having a time-lapse plays it from its row, and Esc closes
// the player again.
void tst_DetailViewController::theOfflineDirectorysTimelapsePlays()
{
    // Tells the player where to load its playback module from. It has to be set before the row is
    // clicked, as the click starts playback.
    MoviePlaybackLoader::setModuleDirectory(TestFolders::modules());
    OfflineDirectoryServer directory;
    QVERIFY(directory.start(LoopbackHttpServer::Mode::OwnThread));
    const auto &cameras = OfflineDirectory::cameras();
    // Takes the first camera marked as having a time-lapse. The test fails at the next check if
    // there is none.
    const auto marked = std::find_if(cameras.cbegin(), cameras.cend(), [](const auto &camera) { return camera.timelapse; });
    QVERIFY(marked != cameras.cend());
    // The directory's own JSON is built with this server's base address, so the clip's URL taken
    // from it leads back to the local server.
    const QJsonObject timelapse =
        OfflineDirectory::webcamObject(*marked, directory.baseURL()).value(QStringLiteral("timelapse")).toObject();
    QCOMPARE(timelapse.value(QStringLiteral("available")).toInt(), 1);
    Webcam webcam = directoryWebcam(marked->id);
    webcam->setTimelapseURL(timelapse.value(QStringLiteral("format_mp4")).toString());
    DetailViewController *screen = show(webcam);
    QVERIFY(screen);
    TableView *table = screen->tableView();
    const IndexPath row(int(screen->actionRows().indexOf(Row::Timelapse)), 1);
    table->scrollToRowAtIndexPath(row, TableView::ScrollPositionMiddle, false);
    TableViewCell *cell = table->cellForRowAtIndexPath(row);
    QVERIFY(cell);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    // The cast gives null both while there is no controller and for one of another class, so this
    // waits for the real player.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MoviePlayerViewController *>(m_delegate->movieController()), kTimeout);
    // The player may close and be deleted while the test waits. A QPointer then turns null instead
    // of dangling.
    const QPointer<MoviePlayerViewController> movie =
        qobject_cast<MoviePlayerViewController *>(m_delegate->movieController());
    QString alerted;
    bool played = false;
    // Ends as soon as one of three things has happened: the player is gone, it has been seen
    // playing, or it has shown an alert.
    QVERIFY(QTest::qWaitFor([&] {
        // Once true, it stays true. A short clip could otherwise stop between two polls and the
        // test would miss that it had played.
        played = played || (movie && movie->isPlaying());
        if (movie && movie->failureAlert())
            alerted = movie->failureAlert()->message();
        return !movie || played || !alerted.isEmpty();
    }, kTimeout));
    // The alert's own text is the failure message, so the log says why playback did not start.
    QVERIFY2(alerted.isEmpty(), qPrintable(alerted));
    QVERIFY(played);
    // The clip may have ended and closed its player already, and then there is nothing left for
    // Esc to close.
    if (movie) {
        QTest::keyClick(movie->view(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(m_delegate->movieController() == nullptr, kTimeout);
    }
}

// Saves pictures of three situations to look at by eye. No image is compared; the test fails if a
// screen does not appear or a file cannot be written.
void tst_DetailViewController::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/details");
    QVERIFY(QDir().mkpath(dir));
    // Every case gets a webcam of its own, so the changes made in the loop do not carry over to
    // the next picture.
    const struct {
        const char *file;
        Webcam webcam;
        bool online;
    } cases[] = {
        {"details-directory.png", directoryWebcam(), true},
        {"details-user-defined.png", manualWebcam(true), true},
        {"details-offline.png", directoryWebcam(), false},
    };
    for (const auto &shown : cases) {
        // The network state is set before show(), because the action rows depend on it. The
        // offline case has Share alone.
        m_delegate->reachabilityChanged(shown.online ? 2 : 0);
        writeThumbnail(*shown.webcam, QColor(70, 120, 160));
        shown.webcam->setCity(QStringLiteral("Norway: Bergen"));
        shown.webcam->setLiveurl(QStringLiteral("http://127.0.0.1:1/cam.mjpg"));
        DetailViewController *screen = show(shown.webcam);
        QVERIFY(screen);
        QTest::qWait(50);
        QVERIFY(m_window->grab().save(dir + QLatin1Char('/') + QLatin1String(shown.file)));
        m_navigation->popViewController(false);
        // The screen has to be off before the next round, where show() replaces the list it reads
        // from.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isAppeared(), kTimeout);
    }
}

// Supplies main() for this test program. As the class with Q_OBJECT is declared in this .cpp file,
// its moc output has to be included here too.
QTEST_MAIN(tst_DetailViewController)
#include "tst_DetailViewController.moc"
