#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QScopeGuard>
#include <QTest>

#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/FreedMemory.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "ImageBrowsing/ImageScrollView.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageCacheFiles.h"
#include "Networking/ImageDecoder.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "Services/NetworkIndicator.h"
#include "UI/Animator.h"
#include "UI/Application.h"
#include "UI/BarButtonItem.h"
#include "UI/Device.h"
#include "UI/ImageView.h"
#include "UI/NavigationBar.h"
#include "UI/Toolbar.h"
#include "UI/Window.h"
#include "support/TestKeychain.h"
#include "support/DirectoryFixtureServer.h"
#include "support/MarkupLabels.h"
#include "support/LoopbackCamera.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"
#include "UI/ActivityIndicatorView.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamLogins.h"
#include "Details/DetailViewController.h"
#include "Details/WebcamDetailsCell.h"
#include "Details/WebcamScreens.h"
#include "Foundation/Paths.h"
#include "ImageBrowsing/MJPEGDisplayViewController.h"
#include "ImageBrowsing/PhotoDisplayViewController.h"
#include "Interface/SPTwitterStatusActivityIndicatorWindow.h"
#include "Interface/ZRBarButtonItem.h"
#include "UI/ActionSheet.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Popover.h"
#include "UI/TapGestureRecognizer.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

constexpr double kNow = 1'700'000'000.0;
using Webcam = std::shared_ptr<WebcamElement>;

// A list whose records the test makes itself.
class MadeList final : public WebcamsDataSource {
public:
    explicit MadeList(int listType) { setDataStorage(listType); }
    void add(const Webcam &webcam) { m_webcamsDictionary.append(webcam); }
};

// A directory webcam with an id no directory knows; a camera address and interval make it live.
std::shared_ptr<WebcamElement> makeWebcam(int id, const QString &cameraUrl = {}, int interval = 0)
{
    auto webcam = WebcamElement::initNewWebcamTravel(QString::number(900000 + id));
    webcam->setTitle(QStringLiteral("Camera %1").arg(id));
    webcam->setGeoRSSPoint(QStringLiteral("47.0 8.0"));
    webcam->setType(2);
    if (!cameraUrl.isEmpty()) {
        webcam->setUrl(cameraUrl);
        webcam->setUpdateInterval(interval);
    }
    return webcam;
}

// Writes the webcam's full-size cache file, modified `age` seconds before now.
void writeCache(const WebcamElement &webcam, const QSize &size, double age = 0, const QColor &colour = Qt::darkCyan)
{
    const QString path = webcam.getCacheFilename(ImageCacheFullscreen);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(LoopbackCamera::jpeg(colour, size));
    file.close();
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::fromMSecsSinceEpoch(qint64((Clock::secondsSince1970() - age) * 1000)),
                     QFileDevice::FileModificationTime);
}

// A colour of its own for each page's picture.
QColor pageColour(int index)
{
    return QColor::fromHsv((index * 37) % 360, 255, 200);
}

// The picture is of that colour (as far as the codec keeps it).
bool showsColour(const QImage &image, const QColor &colour)
{
    if (image.isNull())
        return false;
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    return std::abs(middle.red() - colour.red()) <= 12 && std::abs(middle.green() - colour.green()) <= 12
           && std::abs(middle.blue() - colour.blue()) <= 12;
}

// Webcams whose cached pictures are 1920 x 1080, each of its own colour.
void addColouredWebcams(MadeList &list, int count)
{
    for (int i = 0; i < count; ++i) {
        list.add(makeWebcam(i));
        writeCache(*list.getWebcam(i), QSize(1920, 1080), 0, pageColour(i));
    }
}

// The glyphs of the auto-refresh items whose buttons the bottom bar shows: one, the glyph of the
// item the viewer says stands in the slot.
QStringList drawnSlotGlyphs(const PhotoViewController &viewer)
{
    QStringList glyphs;
    for (const auto &[item, glyph] : {std::pair{viewer.reloadButton(), "glyph_refresh2.png"},
                                      std::pair{viewer.refreshButton(), "glyph_play2.png"},
                                      std::pair{viewer.pauseButton(), "glyph_pause2.png"}}) {
        QWidget *button = item->barWidget();
        if (button->parentWidget() == viewer.bottomBar() && button->isVisibleTo(viewer.bottomBar()))
            glyphs << (item->image() == Bundle::imageNamed(QString::fromLatin1(glyph)) ? glyph : "another image");
    }
    return glyphs;
}

QString slotGlyph(int playButtonState)
{
    static const QStringList glyphs{"glyph_refresh2.png", "glyph_play2.png", "glyph_pause2.png"};
    return glyphs.value(playButtonState);
}

} // namespace

class tst_PhotoViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pagingShowsCachedPicturesOnThreePageViews();
    void pagingDecodesEachPictureOnce();
    void pagesFollowTheViewAfterAResize();
    void aPhoneOnItsSideShowsThePictureAboveTheToolbarAndAge();
    void openingNearTheEndLoadsTheNextPageOnceAndPagesToOneHundred();
    void reloadDecision_data();
    void reloadDecision();
    void failingImageIsFetchedAtMostFourTimesWhileItsPageShows();
    void autoRefreshCountsDownAndReloads();
    void firstTimerWithThePauseItemGoneClearsTheTimer();
    void autoRefreshShowsEachNewerPictureOfTheCamera_data();
    void autoRefreshShowsEachNewerPictureOfTheCamera();
    void aCameraWithOneLastModifiedStillShowsItsNewPictures();
    void failedReloadSaysThePictureIsOldAndWhy_data();
    void failedReloadSaysThePictureIsOldAndWhy();
    void aPictureTheDataFolderCannotStoreSaysSo();
    void aCachedFileThatIsNoPictureIsFetchedAnew_data();
    void aCachedFileThatIsNoPictureIsFetchedAnew();
    void barItemsFollowTheWebcam_data();
    void barItemsFollowTheWebcam();
    void reloadEndingDuringTheFadeStopsTheSpinner();
    void liveMarkComesBackWhenTheReloadEndsWithinItsFade();
    void swipesAndKeysTurnThePagesAndLeaveTheBars();
    void bookmarkItemAndItsLongPress();
    void tabletPopoversShowOneAtATime();
    void flipsToTheDetailsAndBack();
    void streamGetsTheBareAddressAndTheCredentials();
    void aStreamWaitsForItsLoginOffTheMainThread();
    void aClosedStreamGoesAndHandsItsMemoryBack();
    void savesThePictureShownOrSaysThereIsNone();
    void pagesGetPicturesAtTheirPixelSize_data();
    void pagesGetPicturesAtTheirPixelSize();
    void zoomingInBringsTheWholePicture();
    void quickSwipesEndWithEachPictureOnItsPage();
    void closingOrQuittingWhileDecodesRun_data();
    void closingOrQuittingWhileDecodesRun();
    void rendersToPng();
    void titlesShowAsTheDirectoryWroteThem_data();
    void titlesShowAsTheDirectoryWroteThem();

private:
    PhotoViewController *open(WebcamsDataSource *list, int row);

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<DirectoryFixtureServer> m_server;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<ViewController> m_root;
};

void tst_PhotoViewController::initTestCase()
{
    // The texts a person reads, as the failure texts put the age into a sentence.
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
}

void tst_PhotoViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    Animator::setDurationsZero(true);
    m_server = std::make_unique<DirectoryFixtureServer>();
    QVERIFY(m_server->start(LoopbackHttpServer::Mode::OwnThread));
    UserDefaults::standardUserDefaults().setArgumentValues(m_server->configuration());
    m_delegate = std::make_unique<LocationsAppDelegate>();
    m_window = std::make_unique<Window>();
    m_root = std::make_unique<ViewController>();
    m_window->setRootViewController(m_root.get());
    m_delegate->setWindow(m_window.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_PhotoViewController::cleanup()
{
    WebcamScreens::setMaker({});
    LocationsList::sharedLocationsList()->resetForTesting();
    DelayedCall::cancelPreviousPerformRequests(m_delegate.get());
    Clock::useSystemTime();
    m_window->hide();
    m_delegate.reset();
    m_window.reset();
    m_root.reset();
    QVERIFY(WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty() ||
            QTest::qWaitFor([] {
                return WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty();
            }, 20000));
    m_server.reset();
    Animator::setDurationsZero(false);
    Device::currentDevice().reset();
    m_paths.reset();
}

PhotoViewController *tst_PhotoViewController::open(WebcamsDataSource *list, int row)
{
    m_delegate->switchToScrollImages(row, list);
    PhotoViewController *viewer = m_delegate->photoViewController();
    // Open: on screen, its page and the neighbours' pictures decoded.
    if (!viewer || !QTest::qWaitFor([viewer] {
            DelayedCall::runDue();
            return viewer->isAppeared() && viewer->decodesPending() == 0;
        }, kTimeout))
        return nullptr;
    return viewer;
}

void tst_PhotoViewController::pagingShowsCachedPicturesOnThreePageViews()
{
    m_delegate->reachabilityChanged(0); // offline: nothing but the cache
    MadeList list(WebcamListTypeNew);
    for (int i = 0; i < 100; ++i) {
        list.add(makeWebcam(i));
        writeCache(*list.getWebcam(i), QSize(100 + i, 60));
    }
    PhotoViewController *viewer = open(&list, 5);
    QVERIFY(viewer);
    QVERIFY(Application::sharedApplication().isStatusBarHidden());
    QCOMPARE(viewer->currentPage(), 5);
    // The page shows its webcam's cached picture at once.
    QVERIFY(viewer->pageForIndex(5));
    QCOMPARE(viewer->pageForIndex(5)->currentImageSize(), QSizeF(105, 60));

    // A swipe halfway shows two pages; resting on the next one switches to it.
    ScrollView *paging = viewer->pagingScrollView();
    const qreal width = paging->width();
    paging->setContentOffset(QPointF(width * 5.5, 0));
    QCOMPARE(viewer->visiblePages().size(), 2);
    paging->setContentOffset(QPointF(width * 6, 0));
    viewer->scrollViewDidEndDecelerating(paging);
    QCOMPARE(viewer->currentPage(), 6);
    QCOMPARE(viewer->pageForIndex(6)->currentImageSize(), QSizeF(106, 60));

    // Through the whole list: views are recycled, never more than three exist, each page shows its own.
    for (int page = 7; page < 100; ++page) {
        viewer->onNext();
        QCOMPARE(viewer->currentPage(), page);
        QVERIFY(viewer->pageForIndex(page));
        QTRY_COMPARE_WITH_TIMEOUT(viewer->pageForIndex(page)->currentImageSize(), QSizeF(100 + page, 60), kTimeout);
        QVERIFY(viewer->visiblePages().size() + viewer->recycledPageCount() <= 3);
    }
    QVERIFY(viewer->pagesMade() <= 3);
    // Past the end nothing switches, yet the network-use counter goes down (never below 0).
    NetworkIndicator::shared().resetNetworkUse();
    NetworkIndicator::shared().increaseNetworkUse();
    NetworkIndicator::shared().increaseNetworkUse();
    viewer->onNext();
    QCOMPARE(viewer->currentPage(), 99);
    QCOMPARE(NetworkIndicator::shared().count(), 1);
    viewer->onPrevious();
    QCOMPARE(viewer->currentPage(), 98);
    QCOMPARE(NetworkIndicator::shared().count(), 0);
    viewer->onPrevious();
    QCOMPARE(viewer->currentPage(), 97);
    QCOMPARE(NetworkIndicator::shared().count(), 0);
    viewer->onNext();
    NetworkIndicator::shared().increaseNetworkUse();

    // A tap hides the bars; the next brings them back.
    QVERIFY(viewer->interfaceShown());
    viewer->singleTapDetected();
    QVERIFY(!viewer->interfaceShown());
    QTRY_COMPARE_WITH_TIMEOUT(viewer->bottomBar()->y(), viewer->pagingScrollView()->height(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->topBar()->y() < 0, kTimeout);
    viewer->singleTapDetected();
    QVERIFY(viewer->interfaceShown());
    QTRY_COMPARE_WITH_TIMEOUT(viewer->topBar()->y(), 0, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->bottomBar()->y(), viewer->pagingScrollView()->height() - viewer->bottomBar()->height(), kTimeout);

    // Done goes back to the list at the last page shown.
    viewer->onDone();
    QCOMPARE(m_delegate->getScrollTo(), 98);
    QCOMPARE(NetworkIndicator::shared().count(), 0);
    QVERIFY(!m_delegate->isScrollView());
    QVERIFY(!Application::sharedApplication().isStatusBarHidden());
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->presentingViewController(), kTimeout);
}

void tst_PhotoViewController::pagingDecodesEachPictureOnce()
{
    m_delegate->reachabilityChanged(0); // offline: every picture comes from the cache
    MadeList list(WebcamListTypeNew);
    constexpr int kPages = 12;
    for (int i = 0; i < kPages; ++i) {
        list.add(makeWebcam(i));
        writeCache(*list.getWebcam(i), QSize(100 + i, 60));
    }
    const quint64 start = ImageDecoder::decodeCount();
    const auto decodes = [start] { return int(ImageDecoder::decodeCount() - start); };
    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);
    // The page shown and the next one, ahead of a swipe.
    QCOMPARE(decodes(), 2);

    // A swipe: the next page comes into view with its picture decoded; coming to rest on it decodes
    // the one after.
    ScrollView *paging = viewer->pagingScrollView();
    const qreal width = paging->width();
    paging->setContentOffset(QPointF(width * 0.5, 0));
    QCOMPARE(decodes(), 2);
    QCOMPARE(viewer->pageForIndex(1)->currentImageSize(), QSizeF(101, 60));
    paging->setContentOffset(QPointF(width, 0));
    viewer->scrollViewDidEndDecelerating(paging);
    QCOMPARE(viewer->currentPage(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->decodesPending(), 0, kTimeout);
    QCOMPARE(decodes(), 3);

    for (int page = 2; page < kPages; ++page) {
        viewer->onNext();
        QCOMPARE(viewer->currentPage(), page);
        QCOMPARE(viewer->pageForIndex(page)->currentImageSize(), QSizeF(100 + page, 60));
        QTRY_COMPARE_WITH_TIMEOUT(viewer->decodesPending(), 0, kTimeout);
        QCOMPARE(decodes(), std::min(page + 2, kPages));
    }
    // The shown page asked again for its picture (back from the background) keeps the one it has.
    const QImage shown = viewer->pageForIndex(kPages - 1)->imageView()->image();
    viewer->refreshAfterWakeUp();
    QCOMPARE(viewer->decodesPending(), 0);
    QCOMPARE(decodes(), kPages);
    QCOMPARE(viewer->pageForIndex(kPages - 1)->imageView()->image().cacheKey(), shown.cacheKey());

    // A newer picture in the cache is decoded and shown; the old one stays until it is ready.
    writeCache(*list.getWebcam(kPages - 1), QSize(160, 120));
    viewer->showImage(false, false);
    QCOMPARE(viewer->pageForIndex(kPages - 1)->imageView()->image().cacheKey(), shown.cacheKey());
    QTRY_COMPARE_WITH_TIMEOUT(viewer->pageForIndex(kPages - 1)->currentImageSize(), QSizeF(160, 120), kTimeout);
    QCOMPARE(decodes(), kPages + 1);

    // The page beside kept its picture; the one beyond it, which had left, is decoded once more.
    viewer->onPrevious();
    QCOMPARE(viewer->pageForIndex(kPages - 2)->currentImageSize(), QSizeF(100 + kPages - 2, 60));
    QTRY_COMPARE_WITH_TIMEOUT(viewer->decodesPending(), 0, kTimeout);
    QCOMPARE(decodes(), kPages + 2);
    viewer->onDone();
}

void tst_PhotoViewController::pagesFollowTheViewAfterAResize()
{
    // The pages take the viewer's view, which fills the window: a turn of the tablet or a window
    // the user resizes lays them out again, the shown page stays in place and fits its new size.
    m_delegate->reachabilityChanged(0);
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    MadeList list(WebcamListTypeNew);
    for (int i = 0; i < 6; ++i) {
        list.add(makeWebcam(i));
        writeCache(*list.getWebcam(i), QSize(1280, 720));
    }
    PhotoViewController *viewer = open(&list, 3);
    QVERIFY(viewer);
    const auto laidOut = [&](const QString &when) {
        const QSize size = m_window->contentRect().size();
        const int pitch = size.width() + 2 * PhotoViewController::kPadding;
        ScrollView *paging = viewer->pagingScrollView();
        ImageScrollView *page = viewer->pageForIndex(3);
        const qreal fit = std::min(size.width() / 1280.0, size.height() / 720.0);
        return viewer->view()->size() == size && paging->geometry() == QRect(-10, 0, pitch, size.height()) &&
               paging->contentSize() == QSizeF(pitch * 6, size.height()) &&
               paging->contentOffset() == QPointF(pitch * 3, 0) && viewer->visiblePages().size() == 1 && page &&
               page->geometry() == QRect(pitch * 3 + 10, 0, size.width(), size.height()) &&
               qFuzzyCompare(page->zoomScale(), fit) && qFuzzyCompare(page->minimumZoomScale(), fit) &&
               viewer->bottomBar()->geometry() == QRect(0, size.height() - 44, size.width(), 44)
            ? QString()
            : when;
    };
    QCOMPARE(laidOut(QStringLiteral("portrait")), QString());
    const QSize portrait = m_window->size();

    Device::currentDevice().setOrientation(InterfaceOrientation::LandscapeLeft);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->width() > m_window->height(), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(laidOut(QStringLiteral("landscape")), QString(), kTimeout);

    m_window->resize(m_window->width() - 100, m_window->height() - 50);
    QTRY_COMPARE_WITH_TIMEOUT(laidOut(QStringLiteral("resized")), QString(), kTimeout);

    Device::currentDevice().setOrientation(InterfaceOrientation::Portrait);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), portrait, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(laidOut(QStringLiteral("portrait again")), QString(), kTimeout);
    // Paging on goes by the new width.
    viewer->onNext();
    QCOMPARE(viewer->currentPage(), 4);
    QCOMPARE(viewer->pagingScrollView()->contentOffset(), QPointF((portrait.width() + 20) * 4, 0));
    viewer->onDone();
}

void tst_PhotoViewController::aPhoneOnItsSideShowsThePictureAboveTheToolbarAndAge()
{
    // A phone turned on its side fits a 4:3 picture by its height; the webcam's caption at the
    // picture's lower edge and the age line above the toolbar must both stay readable.
    const QString dir = TestFolders::output() + QStringLiteral("/imagebrowsing");
    QVERIFY(QDir().mkpath(dir));
    m_delegate->reachabilityChanged(0);
    MadeList list(WebcamListTypePopular);
    for (int i = 0; i < 3; ++i) {
        auto webcam = makeWebcam(i);
        webcam->setLastUpdate(Clock::secondsSince1970() - 300);
        list.add(webcam);
        const QString path = webcam->getCacheFilename(ImageCacheFullscreen);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(QColor(90, 150, 210));
        QPainter painter(&picture);
        painter.fillRect(QRect(0, 300, 640, 150), QColor(60, 110, 60));
        painter.fillRect(QRect(0, 450, 640, 30), QColor(20, 20, 20));
        painter.setPen(Qt::white);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
        painter.drawText(QRect(10, 450, 620, 30), Qt::AlignVCenter | Qt::AlignLeft, webcam->title());
        painter.drawText(QRect(10, 450, 620, 30), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("2026-12-16 11:51"));
        painter.end();
        QVERIFY(picture.save(path, "JPEG"));
    }
    PhotoViewController *viewer = open(&list, 1);
    QVERIFY(viewer);
    viewer->updateTimestampView();
    QVERIFY(!viewer->lastUpdate()->text().isEmpty());

    // Empty when the picture, the age band and the toolbar lie one above the other with nothing
    // covered; otherwise what overlaps.
    const auto stacked = [&] {
        const QSize size = viewer->view()->size();
        ImageScrollView *page = viewer->pageForIndex(1);
        if (!page || !page->imageView())
            return QStringLiteral("no page");
        const QRect picture(page->imageView()->mapTo(viewer->view(), QPoint()), page->imageView()->size());
        const QRect band = viewer->background()->geometry();
        const QRect bar = viewer->bottomBar()->geometry();
        if (bar != QRect(0, size.height() - PhotoViewController::kToolbarHeight, size.width(),
                         PhotoViewController::kToolbarHeight))
            return QStringLiteral("toolbar at %1,%2").arg(bar.y()).arg(bar.height());
        if (band.bottom() >= bar.top())
            return QStringLiteral("age band under the toolbar");
        if (picture.bottom() >= band.top())
            return QStringLiteral("picture ends at %1 under the band at %2").arg(picture.bottom()).arg(band.top());
        // Fitted to the room left, by its width or its height, not shrunk further.
        if ((picture.width() < size.width() - 1 && picture.height() < band.top() - 1) || picture.left() < 0 ||
            picture.right() >= size.width())
            return QStringLiteral("picture %1x%2").arg(picture.width()).arg(picture.height());
        return QString();
    };

    Device::currentDevice().setOrientation(InterfaceOrientation::LandscapeLeft);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->width() > m_window->height(), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->view()->size(), m_window->contentRect().size(), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(stacked(), QString(), kTimeout);
    QVERIFY(viewer->background()->isVisible());
    QTest::qWait(50);
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/viewer-phone-landscape.png")));

    // The bars go and come back to the window's foot, not the pages'.
    viewer->hideShowInterface();
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->interfaceShown(), kTimeout);
    viewer->hideShowInterface();
    QTRY_COMPARE_WITH_TIMEOUT(stacked(), QString(), kTimeout);

    // Upright again, the pages take the whole height as before.
    Device::currentDevice().setOrientation(InterfaceOrientation::Portrait);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->width() < m_window->height(), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->pagingScrollView()->height(), viewer->view()->height(), kTimeout);
    QCOMPARE(stacked(), QString());
    viewer->onDone();
}

void tst_PhotoViewController::openingNearTheEndLoadsTheNextPageOnceAndPagesToOneHundred()
{
    WebcamsTravelDataSource list;
    list.setDataStorage(WebcamListTypeNew);
    WebcamListRequest request;
    request.type = WebcamListTypeNew;
    request.page = 1;
    list.loadWebcams(request);
    QTRY_COMPARE_WITH_TIMEOUT(list.count(), 0, 100);
    // The list screen's part: its answer parsed into the list.
    QObject listScreen;
    NotificationCenter::defaultCenter().addObserver(&listScreen, WebcamTravelQueueController::kWebcamListAvailable,
                                                    [&list](const Notification &notification) {
        const QVariantMap object = notification.object.toMap();
        const QString url = object.value(QStringLiteral("url")).toString();
        if (list.compareCurrentURL(url))
            list.processResultData(url, object.value(QStringLiteral("data")).toByteArray());
    });
    QTRY_COMPARE_WITH_TIMEOUT(list.count(), 25, 20000);
    QVERIFY(list.getListCount() >= 100);
    const QString method = QStringLiteral("wct.webcams.list_new");
    QCOMPARE(m_server->requestCount(method), 1);

    m_delegate->switchToScrollImages(23, &list);
    m_delegate->setFullscreenLoadWebcamsDictionary(request);
    PhotoViewController *viewer = m_delegate->photoViewController();
    QVERIFY(viewer);
    QVERIFY(!viewer->loadWebcams()->page);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->isAppeared(), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(list.count(), 50, 20000);
    QCOMPARE(m_server->requestCount(method), 2);
    QCOMPARE(list.page(), 2);

    while (viewer->currentPage() < 99) {
        const int next = viewer->currentPage() + 1;
        QTRY_VERIFY_WITH_TIMEOUT(list.count() > next, 20000);
        viewer->onNext();
        QCOMPARE(viewer->currentPage(), next);
    }
    QCOMPARE(list.count(), 100);
    QCOMPARE(m_server->requestCount(method), 4);
    NotificationCenter::defaultCenter().removeObserver(&listScreen);
}

void tst_PhotoViewController::reloadDecision_data()
{
    QTest::addColumn<int>("interval");     // 0: no camera of its own
    QTest::addColumn<double>("cacheAge");  // < 0: no cache file
    QTest::addColumn<double>("checkAge");  // seconds since the last reload request
    QTest::addColumn<double>("loadAge");   // seconds since the last camera request
    QTest::addColumn<QString>("expected"); // "directory", "camera" or "none"

    QTest::newRow("directory, fresh") << 0 << 900.0 << 900.0 << 900.0 << "none";
    QTest::newRow("directory, picture 901 s old") << 0 << 901.0 << 10.0 << 10.0 << "directory";
    QTest::newRow("directory, asked 901 s ago") << 0 << 10.0 << 901.0 << 901.0 << "directory";
    QTest::newRow("directory, no cache") << 0 << -1.0 << 10.0 << 10.0 << "directory";
    QTest::newRow("camera, picture older than the interval") << 60 << 130.0 << 200.0 << 200.0 << "camera";
    QTest::newRow("camera, asked within the interval") << 60 << 130.0 << 30.0 << 30.0 << "none";
    QTest::newRow("camera, picture within the interval") << 60 << 30.0 << 30.0 << 30.0 << "none";
    QTest::newRow("camera, picture within, last ask long ago") << 60 << 30.0 << 901.0 << 901.0 << "camera";
    QTest::newRow("camera, no cache") << 60 << -1.0 << 5.0 << 5.0 << "camera";
}

void tst_PhotoViewController::reloadDecision()
{
    QFETCH(int, interval);
    QFETCH(double, cacheAge);
    QFETCH(double, checkAge);
    QFETCH(double, loadAge);
    QFETCH(QString, expected);
    Clock::setFixedSeconds(kNow);
    MadeList list(WebcamListTypeNew);
    auto webcam = makeWebcam(1, interval ? m_server->http().url(QStringLiteral("/cam.jpg")).toString() : QString(), interval);
    webcam->setLastUpdate(kNow - std::max(cacheAge, 0.0));
    webcam->setLastUpdateCheck(kNow - checkAge);
    webcam->setLastFullscreenLoad(kNow - loadAge);
    if (cacheAge >= 0)
        writeCache(*webcam, QSize(64, 48), cacheAge);
    list.add(webcam);

    PhotoViewController viewer;
    viewer.initControllers(0, &list, QString());
    viewer.view();
    viewer.reloadImage(false, false, false);
    const bool asked = webcam->lastUpdateCheck() == kNow;
    const bool camera = webcam->lastFullscreenLoad() == kNow;
    const QString outcome = camera ? QStringLiteral("camera") : asked ? QStringLiteral("directory") : QStringLiteral("none");
    QCOMPARE(outcome, expected);
    DelayedCall::runDue();
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
}

void tst_PhotoViewController::failingImageIsFetchedAtMostFourTimesWhileItsPageShows()
{
    Clock::setFixedSeconds(kNow);
    MadeList list(WebcamListTypeNew);
    list.add(makeWebcam(7));
    const QString address = list.getWebcam(0)->getImageURL(ImageCacheFullscreen, false);
    const QString path = QUrl(address).path();
    QVERIFY2(QUrl(address).host() == QLatin1String("127.0.0.1"), qPrintable(address));
    m_server->http().setRoute(path, LoopbackHttpServer::Route::text("gone", 500));

    m_delegate->switchToScrollImages(0, &list);
    PhotoViewController *viewer = m_delegate->photoViewController();
    QVERIFY(viewer);
    for (int round = 0; round < 60 && !viewer->isAppeared(); ++round) {
        DelayedCall::runDue();
        QTest::qWait(20);
    }
    QVERIFY(viewer->isAppeared());
    // Each failure waits longer before the directory's copy is asked for again; then it stops.
    for (int second = 0; second < 60; ++second) {
        DelayedCall::runDue();
        QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
        QTest::qWait(50);
        Clock::advance(1.0);
    }
    QCOMPARE(m_server->http().requestCount(path), 4);
    QCOMPARE(viewer->fallbacksThisPage(), PhotoViewController::kMaxFallbacksPerPage);
    QVERIFY(list.getWebcam(0)->networkFailures() >= 4);
    // The page keeps its placeholder.
    QVERIFY(viewer->pageForIndex(0));
}

void tst_PhotoViewController::autoRefreshCountsDownAndReloads()
{
    Clock::setFixedSeconds(kNow);
    MadeList list(WebcamListTypeNew);
    auto webcam = makeWebcam(2, m_server->http().url(QStringLiteral("/cam.jpg")).toString(), 60);
    webcam->setLastUpdate(kNow - 130);
    webcam->setLastUpdateCheck(kNow - 5);
    webcam->setLastFullscreenLoad(kNow - 5);
    writeCache(*webcam, QSize(64, 48), 130);
    list.add(webcam);
    LoopbackHttpServer::Route camera = LoopbackHttpServer::Route::text(LoopbackCamera::jpeg(Qt::yellow));
    camera.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
    m_server->http().setRoute(QStringLiteral("/cam.jpg"), camera);
    // Opened, the camera asked 5 s ago: nothing is asked again before the user starts auto refresh.
    PhotoViewController *opened = open(&list, 0);
    QVERIFY(opened);
    PhotoViewController &viewer = *opened;
    QCOMPARE(webcam->lastFullscreenLoad(), std::optional<double>(kNow - 5));
    QCOMPARE(viewer.slotItem(), viewer.refreshButton());

    // remaining = |60 - 130 mod 60| + 3 = 53
    viewer.activateAutoRefresh();
    QVERIFY(viewer.manualAutoRefresh());
    QVERIFY(viewer.timerRunning());
    QCOMPARE(viewer.completeTime(), 53.0);
    QCOMPARE(viewer.slotItem(), viewer.pauseButton());
    viewer.updateTimestampView();
    QCOMPARE(viewer.leftTime(), 52.0);
    QCOMPARE(webcam->lastFullscreenLoad(), std::optional<double>(kNow));

    // The first timer reloads from the camera and becomes one repeating every interval.
    Clock::advance(53.0);
    QCOMPARE(webcam->lastFullscreenLoad(), std::optional<double>(kNow + 53.0));
    QVERIFY(viewer.hasLoadingTimer());
    QCOMPARE(viewer.completeTime(), 60.0);
    Clock::advance(60.0);
    QCOMPARE(webcam->lastFullscreenLoad(), std::optional<double>(kNow + 113.0));

    // The countdown never shows less than a second.
    for (int i = 0; i < 70; ++i)
        viewer.updateTimestampView();
    QCOMPARE(viewer.leftTime(), 1.0);

    viewer.deactivateAutoRefresh();
    viewer.onDone();
    QVERIFY(!viewer.manualAutoRefresh());
    QVERIFY(!viewer.hasLoadingTimer());
    QCOMPARE(viewer.slotItem(), viewer.refreshButton());
    DelayedCall::runDue();
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
}

void tst_PhotoViewController::firstTimerWithThePauseItemGoneClearsTheTimer()
{
    Clock::setFixedSeconds(kNow);
    MadeList list(WebcamListTypeNew);
    auto webcam = makeWebcam(3, m_server->http().url(QStringLiteral("/cam3.jpg")).toString(), 60);
    webcam->setLastUpdate(kNow - 130);
    webcam->setLastUpdateCheck(kNow - 5);
    webcam->setLastFullscreenLoad(kNow - 5);
    writeCache(*webcam, QSize(64, 48), 130);
    list.add(webcam);
    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);
    viewer->activateAutoRefresh();
    QVERIFY(viewer->timerRunning());
    // Something took the pause item away before the first timer fired.
    viewer->updateReloadButton(false);
    Clock::advance(53.0);
    QVERIFY(!viewer->timerRunning());
    QVERIFY(!viewer->hasLoadingTimer());
    // So the next decision may arm the timer again.
    viewer->reloadImage(false, false, false);
    QVERIFY(viewer->timerRunning());
    QVERIFY(viewer->hasLoadingTimer());
    viewer->onDone();
    DelayedCall::runDue();
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
}

// The colour at the centre of the picture the page shows.
static QColor shownColour(PhotoViewController &viewer, int index)
{
    ImageScrollView *page = viewer.pageForIndex(index);
    if (!page || page->imageView()->image().isNull())
        return {};
    const QImage image = page->imageView()->image();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

static bool near(const QColor &a, const QColor &b)
{
    return a.isValid() && std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
           && std::abs(a.blue() - b.blue()) < 40;
}

void tst_PhotoViewController::autoRefreshShowsEachNewerPictureOfTheCamera_data()
{
    QTest::addColumn<int>("kind"); // 0 a camera of one's own, 1 a directory webcam with its camera's address,
                                   // 2 the offline directory's camera behind its referer check
    QTest::newRow("camera of one's own") << 0;
    QTest::newRow("directory webcam, camera's address") << 1;
    QTest::newRow("offline directory, camera behind its referer") << 2;
}

void tst_PhotoViewController::autoRefreshShowsEachNewerPictureOfTheCamera()
{
    QFETCH(int, kind);
    Clock::setFixedSeconds(kNow);
    MadeList list(kind == 0 ? WebcamListTypeBookmarks : WebcamListTypePopular);
    const QString path = kind == 2 ? QStringLiteral("/protected/1234500000.jpg") : QStringLiteral("/mine.jpg");
    const QString address = m_server->http().url(path).toString();
    auto webcam = kind == 0 ? WebcamElement::initNewManual() : makeWebcam(7, address, 60);
    webcam->setTitle(QStringLiteral("A camera"));
    webcam->setUrl(address);
    webcam->setUpdateInterval(60);
    if (kind == 2)
        webcam->setRefererurl(m_server->baseURL() + QStringLiteral("/page/1234500000"));
    webcam->setLastUpdate(kNow - 130);
    webcam->setLastUpdateCheck(kNow - 5);
    webcam->setLastFullscreenLoad(kNow - 5);
    writeCache(*webcam, LoopbackCamera::kFrameSize, 130);
    list.add(webcam);
    // Like a camera: the picture of the moment, with the moment (the clock `wait` s on) as its
    // Last-Modified. The offline directory's camera draws its own.
    const auto serve = [&](const QColor &colour, double wait) {
        if (kind == 2)
            return;
        LoopbackHttpServer::Route camera = LoopbackHttpServer::Route::text(LoopbackCamera::jpeg(colour));
        const QDateTime moment = Clock::now().addSecs(qint64(wait)).toUTC();
        camera.headers = {
            qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")),
            qMakePair(QByteArray("Last-Modified"),
                      QLocale::c().toString(moment, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1())};
        m_server->http().setRoute(path, camera);
    };
    // Calls due now (the hand-over to the image queue) run while the test waits.
    PhotoViewController *viewer = nullptr;
    const auto shows = [&](const QColor &colour) {
        return QTest::qWaitFor([&] {
            DelayedCall::runDue();
            return webcam->lastUpdate() == std::optional<double>(Clock::secondsSince1970())
                   && (kind == 2 ? viewer->pageForIndex(0)->hasImage() : near(shownColour(*viewer, 0), colour));
        }, 10000);
    };
    serve(Qt::red, 0);
    viewer = open(&list, 0);
    QVERIFY(viewer);
    QVERIFY(near(shownColour(*viewer, 0), Qt::darkCyan));

    // Play, as a person presses it: the picture of the moment at once, then each turn of the
    // countdown (53 s to the camera's next picture, then every 60 s) the next, each shown with its
    // age starting again.
    QCOMPARE(viewer->slotItem(), viewer->refreshButton());
    QTest::mouseClick(viewer->refreshButton()->barWidget(), Qt::LeftButton);
    QVERIFY(viewer->manualAutoRefresh());
    QCOMPARE(viewer->completeTime(), 53.0);
    QVERIFY(shows(Qt::red));
    for (const auto &[colour, wait] : {std::pair{QColor(Qt::green), 53.0}, std::pair{QColor(Qt::blue), 60.0},
                                       std::pair{QColor(Qt::yellow), 60.0}}) {
        serve(colour, wait);
        const int asked = m_server->http().requestCount(path);
        Clock::advance(wait);
        QVERIFY2(shows(colour), qPrintable(QStringLiteral("after %1 s").arg(wait)));
        QCOMPARE(m_server->http().requestCount(path), asked + 1);
        QVERIFY(viewer->manualAutoRefresh());
        QVERIFY(viewer->timerRunning());
    }
    viewer->deactivateAutoRefresh();
    viewer->onDone();
    DelayedCall::runDue();
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
}

// Some cameras send the same Last-Modified with every picture: a new picture shows all the same,
// while the same picture again leaves the file as it was.
void tst_PhotoViewController::aCameraWithOneLastModifiedStillShowsItsNewPictures()
{
    Clock::setFixedSeconds(kNow);
    MadeList list(WebcamListTypeBookmarks);
    const QString path = QStringLiteral("/fixed.jpg");
    auto webcam = WebcamElement::initNewManual();
    webcam->setTitle(QStringLiteral("A camera"));
    webcam->setUrl(m_server->http().url(path).toString());
    webcam->setUpdateInterval(60);
    webcam->setLastUpdate(kNow - 130);
    webcam->setLastUpdateCheck(kNow - 5);
    webcam->setLastFullscreenLoad(kNow - 5);
    writeCache(*webcam, LoopbackCamera::kFrameSize, 130);
    list.add(webcam);
    const QDateTime fixedMoment = Clock::now().addSecs(-3600).toUTC();
    const QByteArray fixedTime =
        QLocale::c().toString(fixedMoment, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
    const auto serve = [&](const QColor &colour) {
        LoopbackHttpServer::Route camera = LoopbackHttpServer::Route::text(LoopbackCamera::jpeg(colour));
        camera.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")),
                          qMakePair(QByteArray("Last-Modified"), fixedTime)};
        m_server->http().setRoute(path, camera);
    };
    PhotoViewController *viewer = nullptr;
    // The countdown's turns come as the clock goes on.
    const auto shows = [&](const QColor &colour) {
        for (int step = 0; step < 60; ++step) {
            if (QTest::qWaitFor([&] {
                    DelayedCall::runDue();
                    return near(shownColour(*viewer, 0), colour);
                }, 250))
                return true;
            Clock::advance(5);
        }
        return false;
    };
    serve(Qt::red);
    viewer = open(&list, 0);
    QVERIFY(viewer);
    QVERIFY(near(shownColour(*viewer, 0), Qt::darkCyan));
    QTest::mouseClick(viewer->refreshButton()->barWidget(), Qt::LeftButton);
    QVERIFY(viewer->manualAutoRefresh());
    QVERIFY(shows(Qt::red));
    const QString cache = webcam->getCacheFilename(ImageCacheFullscreen);
    QCOMPARE(QFileInfo(cache).lastModified().toUTC(), fixedMoment);
    serve(Qt::green);
    QVERIFY(shows(Qt::green));
    QCOMPARE(QFileInfo(cache).lastModified().toUTC(), fixedMoment);
    viewer->deactivateAutoRefresh();
    viewer->onDone();
    DelayedCall::runDue();
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
}

void tst_PhotoViewController::failedReloadSaysThePictureIsOldAndWhy_data()
{
    QTest::addColumn<bool>("answers"); // the camera answers without a picture, or not at all
    QTest::newRow("no picture (404)") << true;
    QTest::newRow("no answer") << false;
}

void tst_PhotoViewController::failedReloadSaysThePictureIsOldAndWhy()
{
    QFETCH(bool, answers);
    Clock::setFixedSeconds(kNow);
    MadeList list(WebcamListTypeBookmarks);
    const QString path = QStringLiteral("/gone.jpg");
    const QString address = m_server->http().url(path).toString();
    auto webcam = WebcamElement::initNewManual();
    webcam->setTitle(QStringLiteral("My camera"));
    webcam->setUrl(address);
    webcam->setUpdateInterval(60);
    webcam->setLastUpdate(kNow - 130);
    webcam->setLastUpdateCheck(kNow - 5);
    webcam->setLastFullscreenLoad(kNow - 5);
    writeCache(*webcam, LoopbackCamera::kFrameSize, 130);
    list.add(webcam);
    const auto serve = [&](const QColor &colour) {
        LoopbackHttpServer::Route camera = LoopbackHttpServer::Route::text(LoopbackCamera::jpeg(colour));
        camera.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg"))};
        m_server->http().setRoute(path, camera);
        webcam->setUrl(address);
    };
    PhotoViewController *viewer = nullptr;
    const auto waitFor = [&](auto condition) {
        return QTest::qWaitFor([&] {
            DelayedCall::runDue();
            return condition();
        }, 10000);
    };
    const auto ageShown = [&] { return viewer->lastUpdate()->text(); };
    const auto amber = [&] {
        return viewer->lastUpdate()->palette().color(QPalette::WindowText) != QColor(Qt::white);
    };
    serve(Qt::red);
    viewer = open(&list, 0);
    QVERIFY(viewer);
    QTest::mouseClick(viewer->refreshButton()->barWidget(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return near(shownColour(*viewer, 0), Qt::red); }));
    viewer->updateTimestampView();
    QCOMPARE(ageShown(), webcam->getAgeString());
    QVERIFY(!amber());

    // The camera stops answering: the picture stays, the countdown goes on, and its age says how
    // old it is and why it is not newer.
    if (answers)
        m_server->http().setRoute(path, LoopbackHttpServer::Route::text("Not Found", 404));
    else
        webcam->setUrl(QStringLiteral("http://127.0.0.1:1/gone.jpg"));
    Clock::advance(53.0);
    const QString expected = answers
        ? Bundle::localizedString("ReloadFailedStatus"_tk).arg(webcam->getAgeString()).arg(404)
        : Bundle::localizedString("ReloadFailedNoAnswer"_tk).arg(webcam->getAgeString());
    QVERIFY2(waitFor([&] { return ageShown() == expected; }), qPrintable(ageShown()));
    QCOMPARE(webcam->currentAge(), 53.0);
    QVERIFY(amber());
    // The whole line shows on the phone, on a second line where one is not enough, above the bar.
    QLabel *line = viewer->lastUpdate();
    const QRect needed = line->fontMetrics().boundingRect(QRect(0, 0, line->width(), 1000),
                                                          line->wordWrap() ? int(Qt::TextWordWrap) : 0, line->text());
    QVERIFY2(needed.width() <= line->width() && needed.height() <= line->height(),
             qPrintable(QStringLiteral("%1 in %2 x %3").arg(line->text()).arg(line->width()).arg(line->height())));
    QVERIFY(line->parentWidget()->geometry().bottom() < viewer->bottomBar()->geometry().top());
    QVERIFY(QDir().mkpath(TestFolders::output() + QStringLiteral("/imagebrowsing")));
    QVERIFY(m_window->grab().save(TestFolders::output() + QStringLiteral("/imagebrowsing/viewer-failure-line-%1.png")
                                      .arg(answers ? QStringLiteral("status") : QStringLiteral("no-answer"))));
    QVERIFY(near(shownColour(*viewer, 0), Qt::red));
    QVERIFY(viewer->manualAutoRefresh());
    QVERIFY(viewer->timerRunning());
    // Each second keeps saying so, the age growing.
    Clock::advance(1.0);
    viewer->updateTimestampView();
    QVERIFY(ageShown().endsWith(expected.section(QStringLiteral(" · "), 1)));
    QVERIFY(amber());

    // Back again: the next picture, and the plain age.
    serve(Qt::green);
    Clock::advance(59.0);
    QVERIFY(waitFor([&] { return near(shownColour(*viewer, 0), Qt::green); }));
    viewer->updateTimestampView();
    QCOMPARE(ageShown(), webcam->getAgeString());
    QVERIFY(!amber());
    viewer->deactivateAutoRefresh();
    viewer->onDone();
    DelayedCall::runDue();
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
}

// An unusable data folder keeps no pictures, and the viewer shows only stored ones: instead of a
// black page that waits for ever, the line under the picture says why there is none.
void tst_PhotoViewController::aPictureTheDataFolderCannotStoreSaysSo()
{
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    MadeList list(WebcamListTypeBookmarks);
    const QString path = QStringLiteral("/kept-nowhere.jpg");
    LoopbackHttpServer::Route camera = LoopbackHttpServer::Route::text(LoopbackCamera::jpeg(Qt::red));
    camera.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg"))};
    m_server->http().setRoute(path, camera);
    auto webcam = WebcamElement::initNewManual();
    webcam->setTitle(QStringLiteral("My camera"));
    webcam->setUrl(m_server->http().url(path).toString());
    webcam->setUpdateInterval(60);
    list.add(webcam);
    QVERIFY(QDir(ImageCacheFiles::folder()).removeRecursively());
    QFile blocker(ImageCacheFiles::folder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));

    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);
    const QString why = Bundle::localizedString("PictureNotStored"_tk);
    const auto saysWhy = [&] {
        return QTest::qWaitFor([&] {
            DelayedCall::runDue();
            return viewer->lastUpdate()->text() == why && !viewer->isLoading();
        }, kTimeout);
    };
    QVERIFY2(saysWhy(), qPrintable(viewer->lastUpdate()->text()));
    QVERIFY(viewer->lastUpdate()->isVisibleTo(viewer->view()));
    QVERIFY(!viewer->reloadingActivity()->isAnimating());
    // A press of the play item changes nothing of that.
    QTest::mouseClick(viewer->refreshButton()->barWidget(), Qt::LeftButton);
    QVERIFY2(saysWhy(), qPrintable(viewer->lastUpdate()->text()));
    viewer->onDone();
    DelayedCall::runDue();
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
}

void tst_PhotoViewController::aCachedFileThatIsNoPictureIsFetchedAnew_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("far larger than any picture") << QStringLiteral("huge");
    QTest::newRow("bytes that do not decode") << QStringLiteral("corrupt");
}

// A file in the cache that is no picture (planted, damaged, left by another program) is not read
// as one: the viewer fetches the picture as if there were none, instead of showing a black page.
void tst_PhotoViewController::aCachedFileThatIsNoPictureIsFetchedAnew()
{
    QFETCH(QString, damage);
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    MadeList list(WebcamListTypePopular);
    // A webcam with a live image of its own, as a person opens from a list.
    const std::shared_ptr<WebcamElement> webcam = makeWebcam(1, m_server->http().url(QStringLiteral("/live.jpg")).toString(), 60);
    // Asked for and stored within the camera's interval: by their times alone the file is shown.
    const double now = Clock::secondsSince1970();
    webcam->setLastUpdate(now - 30);
    webcam->setLastUpdateCheck(now - 30);
    webcam->setLastFullscreenLoad(now - 30);
    list.add(webcam);
    const QByteArray red = LoopbackCamera::jpeg(Qt::red, QSize(120, 80));
    LoopbackHttpServer::Route picture = LoopbackHttpServer::Route::text(red);
    picture.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg"))};
    m_server->http().setRoute(QStringLiteral("/live.jpg"), picture);
    m_server->http().setRoute(QUrl(webcam->getImageURL(ImageCacheFullscreen, false)).path(), picture);
    writeCache(*webcam, QSize(120, 80), 30, Qt::blue);
    const QString cached = webcam->getCacheFilename(ImageCacheFullscreen);
    QFile file(cached);
    QVERIFY(file.open(QIODevice::ReadWrite));
    if (damage == QLatin1String("huge"))
        QVERIFY(file.resize(ImageCacheFiles::kMaxFileBytes + 1));
    else
        QCOMPARE(file.write(QByteArray(64, '\x5a')), 64);
    QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(qint64((now - 30) * 1000)), QFileDevice::FileModificationTime));
    file.close();

    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);
    QVERIFY(QTest::qWaitFor([&] {
        DelayedCall::runDue();
        return ImageCacheFiles::state(cached).isUsable() && viewer->pageForIndex(0)
               && viewer->pageForIndex(0)->currentImageSize() == QSizeF(120, 80) && !viewer->isLoading();
    }, kTimeout));
    QCOMPARE(ImageCacheFiles::read(cached), red);
    // The person goes back to the list.
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QVERIFY(!m_delegate->isScrollView());
    DelayedCall::runDue();
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
}

void tst_PhotoViewController::barItemsFollowTheWebcam_data()
{
    QTest::addColumn<bool>("pad");
    // 0 directory, 1 camera of its own, 2 removed, 3 inactive, 4 an id the directory has not described
    // (no title, no position), 5 a directory webcam whose answer gave "0 0" for no position
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("slotState");
    QTest::addColumn<bool>("slotEnabled");
    QTest::addColumn<bool>("share");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("placeItems"); // the map, weather and articles items

    QTest::newRow("phone, directory") << false << 0 << 0 << true << true << "Camera 1" << true;
    QTest::newRow("phone, own camera") << false << 1 << 1 << true << true << "Camera 1" << true;
    QTest::newRow("phone, inactive") << false << 3 << 0 << false << true << "Camera 1" << true;
    QTest::newRow("phone, not described") << false << 4 << 0 << true << true << "900001" << false;
    QTest::newRow("tablet, directory") << true << 0 << 0 << true << true << "Camera 1" << true;
    QTest::newRow("tablet, own camera") << true << 1 << 1 << true << true << "Camera 1" << true;
    QTest::newRow("tablet, removed") << true << 2 << 0 << true << false << "Webcam no longer available" << false;
    QTest::newRow("tablet, not described") << true << 4 << 0 << true << true << "900001" << false;
    QTest::newRow("tablet, position 0 0") << true << 5 << 0 << true << true << "Camera 1" << false;
}

void tst_PhotoViewController::reloadEndingDuringTheFadeStopsTheSpinner()
{
    // A picture that arrives while the live mark still fades out ends the reload: the spinner that
    // the fade would start must stay off.
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    MadeList list(WebcamListTypeNew);
    list.add(makeWebcam(1, QStringLiteral("http://127.0.0.1:1/cam.jpg"), 60));
    PhotoViewController viewer;
    viewer.initControllers(0, &list, QStringLiteral("New"));
    viewer.view();
    viewer.updateInterface();
    viewer.updatePlayButton(PhotoViewController::PlayButtonPause, true);
    Animator::setDurationsZero(false);
    const auto restore = qScopeGuard([] { Animator::setDurationsZero(true); });
    viewer.showAutoRefreshing();
    viewer.hideAutoRefreshing();
    QTRY_VERIFY_WITH_TIMEOUT(!viewer.reloadingActivity()->isAnimating(), kTimeout);

    // A reload still running when the fade ends shows the spinner.
    viewer.showAutoRefreshing();
    QTRY_VERIFY_WITH_TIMEOUT(viewer.reloadingActivity()->isAnimating(), kTimeout);
}

void tst_PhotoViewController::liveMarkComesBackWhenTheReloadEndsWithinItsFade()
{
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    Clock::setFixedSeconds(kNow);
    MadeList list(WebcamListTypeBookmarks);
    const QString path = QStringLiteral("/quick.jpg");
    LoopbackHttpServer::Route camera = LoopbackHttpServer::Route::text(LoopbackCamera::jpeg(Qt::red));
    camera.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg"))};
    m_server->http().setRoute(path, camera);
    auto webcam = WebcamElement::initNewManual();
    webcam->setTitle(QStringLiteral("My camera"));
    webcam->setUrl(m_server->http().url(path).toString());
    webcam->setUpdateInterval(60);
    webcam->setLastUpdate(kNow - 10);
    webcam->setLastUpdateCheck(kNow - 5);
    webcam->setLastFullscreenLoad(kNow - 5);
    writeCache(*webcam, LoopbackCamera::kFrameSize, 10);
    list.add(webcam);
    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);
    QVERIFY(QTest::qWaitFor([&] {
        DelayedCall::runDue();
        return !viewer->isLoading() && viewer->liveManualIcon()->isVisible();
    }, kTimeout));
    QVERIFY(viewer->liveManualType()->isVisible());

    // Play and at once Pause, with the fades at their real length: the reload is over before the
    // live mark and the interval have faded out, and they must come back.
    Animator::setDurationsZero(false);
    const auto restore = qScopeGuard([] { Animator::setDurationsZero(true); });
    QCOMPARE(viewer->slotItem(), viewer->refreshButton());
    QTest::mouseClick(viewer->refreshButton()->barWidget(), Qt::LeftButton);
    QCOMPARE(viewer->slotItem(), viewer->pauseButton());
    QTest::mouseClick(viewer->pauseButton()->barWidget(), Qt::LeftButton);
    QVERIFY(!viewer->manualAutoRefresh());
    const auto fading = [&] {
        for (QWidget *child : viewer->background()->findChildren<QWidget *>())
            if (qstrcmp(child->metaObject()->className(), "SnapshotView") == 0)
                return true;
        return false;
    };
    QVERIFY(QTest::qWaitFor([&] {
        DelayedCall::runDue();
        return !viewer->isLoading() && !fading();
    }, kTimeout));
    // A fade's snapshot goes only after the fade's end has set what it shows.
    QVERIFY(viewer->liveManualIcon()->isVisible());
    QVERIFY(viewer->liveManualType()->isVisible());
    viewer->onDone();
    DelayedCall::runDue();
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
}

void tst_PhotoViewController::swipesAndKeysTurnThePagesAndLeaveTheBars()
{
    // In the program screens made at start-up use gestures long before a viewer is made.
    QWidget earlier;
    (new TapGestureRecognizer)->addToView(&earlier);
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    m_delegate->reachabilityChanged(0); // offline: nothing but the cache
    Clock::setFixedSeconds(kNow);
    MadeList list(WebcamListTypeNew);
    for (int i = 0; i < 4; ++i) {
        list.add(makeWebcam(i));
        writeCache(*list.getWebcam(i), QSize(100 + i, 60));
    }
    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);
    QVERIFY(viewer->interfaceShown());
    ScrollView *paging = viewer->pagingScrollView();
    const auto settled = [&](int page) {
        return QTest::qWaitFor([&] {
            DelayedCall::runDue();
            return viewer->currentPage() == page && !paging->isDecelerating();
        }, kTimeout);
    };

    // A mouse swipe to the next page: the page turns, and the bars stay as they were once the
    // time for a double tap has passed.
    QWidget *page = viewer->pageForIndex(0);
    const QPoint start = page->mapFrom(paging, QPoint(paging->width() * 3 / 4, paging->height() / 2));
    QTest::mousePress(page, Qt::LeftButton, {}, start);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(paging, QPoint(paging->width() * 3 / 4 - 20 * i, paging->height() / 2), 5);
    QTest::mouseRelease(paging, Qt::LeftButton, {}, QPoint(paging->width() * 3 / 4 - 200, paging->height() / 2), 200);
    QVERIFY(settled(1));
    Clock::advance(1.0);
    DelayedCall::runDue();
    QVERIFY(viewer->interfaceShown());
    // A tap still hides them.
    QTest::mouseClick(viewer->pageForIndex(1), Qt::LeftButton, {}, QPoint(100, 100));
    Clock::advance(1.0);
    DelayedCall::runDue();
    QVERIFY(!viewer->interfaceShown());

    // The arrow keys turn the pages; Esc leaves for the list at the page shown.
    QTest::keyClick(m_window.get(), Qt::Key_Right);
    QVERIFY(settled(2));
    QTest::keyClick(m_window.get(), Qt::Key_Right);
    QVERIFY(settled(3));
    QTest::keyClick(m_window.get(), Qt::Key_Left);
    QVERIFY(settled(2));
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QCOMPARE(m_delegate->getScrollTo(), 2);
    QVERIFY(!m_delegate->isScrollView());
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->presentingViewController(), kTimeout);
}

void tst_PhotoViewController::barItemsFollowTheWebcam()
{
    QFETCH(bool, pad);
    QFETCH(int, kind);
    QFETCH(int, slotState);
    QFETCH(bool, slotEnabled);
    QFETCH(bool, share);
    QFETCH(QString, title);
    QFETCH(bool, placeItems);
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
    Device::currentDevice().setUserInterfaceIdiom(pad ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
    MadeList list(WebcamListTypeNew);
    auto webcam = makeWebcam(1, kind == 1 ? QStringLiteral("http://127.0.0.1:1/cam.jpg") : QString(), 60);
    if (kind == 2 || kind == 4)
        webcam->setGeoRSSPoint(QString());
    if (kind == 4)
        webcam->setTitle(QString());
    if (kind == 5)
        webcam->setGeoRSSPoint(QStringLiteral("0 0"));
    list.add(webcam);
    if (kind == 2 || kind == 3) {
        // Removed or inactive, as a directory refresh leaves them.
        webcam->updateActive();
        if (kind == 3)
            webcam->setActive(0);
    }
    PhotoViewController viewer;
    viewer.initControllers(0, &list, QStringLiteral("New"));
    viewer.view();
    viewer.updateInterface();
    viewer.updateReloadButton(false);
    QCOMPARE(viewer.playButtonState(), slotState);
    QCOMPARE(drawnSlotGlyphs(viewer), QStringList{slotGlyph(slotState)});
    QCOMPARE(viewer.slotItem()->isEnabled(), slotEnabled);
    QCOMPARE(viewer.bottomBar()->items().indexOf(viewer.slotItem()), pad ? PhotoViewController::kTabletSlot : PhotoViewController::kPhoneSlot);
    QCOMPARE(viewer.item(pad ? QStringLiteral("buttonShare") : QStringLiteral("locationAction"))->isEnabled(), share);
    QCOMPARE(viewer.title(), title);
    if (pad) {
        for (const char *name : {"buttonMap", "buttonWeather", "buttonWikipedia"})
            QCOMPARE(viewer.item(QString::fromLatin1(name))->isEnabled(), placeItems);
    }
    // A one-webcam list can go neither back nor on.
    if (!pad) {
        QVERIFY(!viewer.item(QStringLiteral("locationPrevious"))->isEnabled());
        QVERIFY(!viewer.item(QStringLiteral("locationNext"))->isEnabled());
    }
    viewer.activateAutoRefresh();
    QCOMPARE(viewer.slotItem(), viewer.pauseButton());
    QCOMPARE(drawnSlotGlyphs(viewer), QStringList{slotGlyph(PhotoViewController::PlayButtonPause)});
    QCOMPARE(viewer.bottomBar()->items().indexOf(viewer.slotItem()), pad ? PhotoViewController::kTabletSlot : PhotoViewController::kPhoneSlot);
    viewer.stopAutoRefresh();
    QCOMPARE(viewer.playButtonState(), slotState);
    QCOMPARE(drawnSlotGlyphs(viewer), QStringList{slotGlyph(slotState)});
}

void tst_PhotoViewController::bookmarkItemAndItsLongPress()
{
    m_delegate->reachabilityChanged(0);
    LocationsList &model = *LocationsList::sharedLocationsList();
    model.loadBookmarks();
    MadeList list(WebcamListTypeNew);
    list.add(makeWebcam(1));
    list.add(makeWebcam(2));
    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);
    auto *bookmark = qobject_cast<ZRBarButtonItem *>(viewer->item(QStringLiteral("locationBookmark")));
    QVERIFY(bookmark);
    QVERIFY(bookmark->isEnabled());
    bookmark->button()->click();
    QVERIFY(!bookmark->isEnabled());
    QCOMPARE(model.bookmarkLocations().size(), 1);

    // The long press on a webcam that is no bookmark yet bookmarks it, then shows its collections.
    NavigationController general;
    m_delegate->setGeneralNavigationController(&general);
    Webcam assigned;
    // The screens belong to the test's stack, as a later screen's maker would own them.
    WebcamScreens::setMaker([&assigned, &general](WebcamScreens::Kind kind, const Webcam &webcam,
                                                  WebcamScreens::Place place) {
        if (kind != WebcamScreens::Kind::Collections || place != WebcamScreens::Place::Presented)
            return static_cast<ViewController *>(nullptr);
        assigned = webcam;
        return new ViewController(&general);
    });
    viewer->onNext();
    QVERIFY(bookmark->isEnabled());
    viewer->actionShowAssignCollections();
    QCOMPARE(model.bookmarkLocations().size(), 2);
    QVERIFY(!bookmark->isEnabled());
    QCOMPARE(assigned, list.getWebcam(1));
    QCOMPARE(viewer->presentedViewController(), &general);
    QCOMPARE(general.modalPresentationStyle(), ViewController::ModalPresentationStyle::FormSheet);
    viewer->dismissViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->presentedViewController(), kTimeout);
    // Pressed again on the bookmark, it adds no second copy.
    viewer->actionShowAssignCollections();
    QCOMPARE(model.bookmarkLocations().size(), 2);
    viewer->dismissViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->presentedViewController(), kTimeout);
    m_delegate->setGeneralNavigationController(nullptr);
}

void tst_PhotoViewController::titlesShowAsTheDirectoryWroteThem_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::newRow("phone") << false;
    QTest::newRow("tablet") << true;
}

void tst_PhotoViewController::titlesShowAsTheDirectoryWroteThem()
{
    QFETCH(bool, tablet);
    if (tablet) {
        Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        m_window->resize(768, 1024);
    }
    m_delegate->reachabilityChanged(0);
    const QString title = QStringLiteral("<b>Bold</b> <img src=\"x.png\">");
    MadeList list(WebcamListTypeNew);
    list.add(makeWebcam(1));
    list.getWebcam(0)->setTitle(title);
    writeCache(*list.getWebcam(0), QSize(100, 60));
    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);

    const LabelsShowing shown = labelsShowing(m_window.get(), title);
    QVERIFY(shown.count >= 1);
    QVERIFY2(shown.rich.isEmpty(), qPrintable(shown.rich.join(QStringLiteral(", "))));
    m_delegate->switchToMainList(0);
}

void tst_PhotoViewController::tabletPopoversShowOneAtATime()
{
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    m_window->resize(768, 1024);
    m_delegate->reachabilityChanged(0);
    LocationsList::sharedLocationsList()->loadBookmarks();
    MadeList list(WebcamListTypeNew);
    list.add(makeWebcam(1));
    QList<WebcamScreens::Kind> made;
    WebcamScreens::setMaker([&made](WebcamScreens::Kind kind, const Webcam &, WebcamScreens::Place place) {
        if (place != WebcamScreens::Place::Popover)
            return static_cast<ViewController *>(nullptr);
        made << kind;
        return new ViewController;
    });
    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);
    auto shown = [] { return Popover::visiblePopovers().size(); };

    // A second tap on an item closes its popover.
    viewer->onWeather();
    QVERIFY(viewer->popOverWeatherVisible());
    QCOMPARE(shown(), 1);
    QCOMPARE(viewer->popOverWeather()->popoverContentSize(), QSize(320, 380));
    viewer->onWeather();
    QVERIFY(!viewer->popOverWeatherVisible());
    QTRY_COMPARE_WITH_TIMEOUT(shown(), 0, kTimeout);

    // Another item closes the open one.
    viewer->onWeather();
    viewer->onMap();
    QVERIFY(!viewer->popOverWeatherVisible());
    QVERIFY(viewer->popOverMapsVisible());
    QTRY_COMPARE_WITH_TIMEOUT(shown(), 1, kTimeout);
    QCOMPARE(viewer->popOverMaps()->popoverArrowDirection(), Popover::ArrowDirectionDown);

    // Share closes it too; a second tap on share while its sheet is up does nothing.
    viewer->onAction();
    QVERIFY(viewer->actionSheetVisible());
    QVERIFY(!viewer->popOverMapsVisible());
    QCOMPARE(ActionSheet::visibleActionSheets().size(), 1);
    ActionSheet *sheet = ActionSheet::visibleActionSheets().first();
    // Mail and save (nothing posts to social networks yet), and the cancel button a popover does
    // without.
    QCOMPARE(sheet->numberOfButtons(), 3);
    viewer->onAction();
    QCOMPARE(ActionSheet::visibleActionSheets().size(), 1);
    QCOMPARE(ActionSheet::visibleActionSheets().first(), sheet);

    // The long press opens the collections from the bookmark item, closing the sheet.
    viewer->actionShowAssignCollections();
    QVERIFY(!viewer->actionSheetVisible());
    QTRY_VERIFY_WITH_TIMEOUT(ActionSheet::visibleActionSheets().isEmpty(), kTimeout);
    QVERIFY(viewer->popOverCollectionsVisible());
    QVERIFY(viewer->popOverCollectionsBookmark());
    QCOMPARE(viewer->popOverCollections()->popoverArrowDirection(), Popover::ArrowDirectionDown);
    // A turn shows it again from the same item.
    viewer->willAnimateRotationToInterfaceOrientation(InterfaceOrientation::LandscapeRight, 0);
    QVERIFY(viewer->popOverCollectionsVisible());
    QVERIFY(viewer->popOverCollections()->isPopoverVisible());
    QCOMPARE(viewer->popOverCollections()->popoverArrowDirection(), Popover::ArrowDirectionDown);
    // The collections item toggles it: open from the bookmark, the item closes it.
    viewer->onCollections();
    QVERIFY(!viewer->popOverCollectionsVisible());
    QVERIFY(!viewer->popOverCollectionsBookmark());
    viewer->onCollections();
    QVERIFY(viewer->popOverCollectionsVisible());
    QCOMPARE(viewer->popOverCollections()->popoverArrowDirection(), Popover::ArrowDirectionUp);
    // A tap outside clears its flag; Done closes whatever is up.
    viewer->popoverControllerDidDismissPopover(viewer->popOverCollections());
    QVERIFY(!viewer->popOverCollectionsVisible());
    viewer->onWikipedia();
    QVERIFY(viewer->popOverWikipediaVisible());
    m_delegate->setBlockSwitchFromFullscreen(true);
    viewer->onDone();
    QVERIFY(!viewer->popOverWikipediaVisible());
    QCOMPARE(made, (QList<WebcamScreens::Kind>{WebcamScreens::Kind::Weather, WebcamScreens::Kind::Weather,
                                               WebcamScreens::Kind::Map, WebcamScreens::Kind::Collections,
                                               WebcamScreens::Kind::Collections, WebcamScreens::Kind::Articles}));
    // Without the screens of later issues nothing opens and no flag stays set.
    WebcamScreens::setMaker({});
    viewer->onWeather();
    QVERIFY(!viewer->popOverWeatherVisible());
    QTRY_COMPARE_WITH_TIMEOUT(shown(), 0, kTimeout);
}

void tst_PhotoViewController::flipsToTheDetailsAndBack()
{
    m_delegate->reachabilityChanged(0);
    LocationsList::sharedLocationsList()->loadBookmarks();
    MadeList list(WebcamListTypeNew);
    list.add(makeWebcam(1));
    list.add(makeWebcam(2));
    PhotoViewController *viewer = open(&list, 1);
    QVERIFY(viewer);
    // The top bar's info item turns the picture over.
    QCOMPARE(viewer->navigationItem()->rightBarButtonItem(), viewer->item(QStringLiteral("locationInfo")));
    qobject_cast<ZRBarButtonItem *>(viewer->item(QStringLiteral("locationInfo")))->button()->click();
    QVERIFY(!viewer->frontViewIsVisible());
    QVERIFY(!m_delegate->getAllowRotation());
    DetailViewController *details = viewer->detailViewController();
    QVERIFY(details);
    QCOMPARE(details->webcam(), list.getWebcam(1));
    QCOMPARE(details->index(), 1);
    QCOMPARE(details->dataSource(), &list);
    QVERIFY(details->isLeftBarButtonItemSet());
    QVERIFY(viewer->presentedViewController());
    QCOMPARE(viewer->presentedViewController()->modalTransitionStyle(), ViewController::ModalTransitionStyle::FlipHorizontal);
    QTRY_VERIFY_WITH_TIMEOUT(details->isAppeared(), kTimeout);
    // Bookmarked from the details, the viewer's item follows on the way back.
    details->actionAddBookmark();
    QCOMPARE(LocationsList::sharedLocationsList()->bookmarkLocations().size(), 1);
    // The details' Done turns back to the picture.
    BarButtonItem *done = details->navigationItem()->leftBarButtonItem();
    QVERIFY(done);
    QCOMPARE(done->title(), Bundle::localizedString("Done"_tk));
    done->trigger();
    QVERIFY(viewer->frontViewIsVisible());
    QVERIFY(m_delegate->getAllowRotation());
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->presentedViewController(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->isAppeared(), kTimeout);
    QVERIFY(!viewer->item(QStringLiteral("locationBookmark"))->isEnabled());
    QVERIFY(viewer->pageForIndex(1));

    // Over again, the details' thumbnail turns back to the picture as well.
    viewer->onInfo();
    details = viewer->detailViewController();
    QTRY_VERIFY_WITH_TIMEOUT(details && details->isAppeared(), kTimeout);
    QVERIFY(details->headerCell());
    QTest::mouseClick(details->headerCell(), Qt::LeftButton, {}, QPoint(50, 40));
    QVERIFY(viewer->frontViewIsVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->presentedViewController(), kTimeout);
}

void tst_PhotoViewController::streamGetsTheBareAddressAndTheCredentials()
{
    m_delegate->reachabilityChanged(0);
    MadeList list(WebcamListTypeNew);
    Webcam webcam = makeWebcam(1);
    webcam->setLiveurl(QStringLiteral("https://127.0.0.1:1/video.mjpg"));
    webcam->setUser(QStringLiteral("viewer"));
    webcam->setPassword(QStringLiteral("p@ss:word"));
    list.add(webcam);
    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);
    viewer->onVideo();
    auto *navigation = qobject_cast<NavigationController *>(viewer->presentedViewController());
    QVERIFY(navigation);
    QCOMPARE(navigation->modalTransitionStyle(), ViewController::ModalTransitionStyle::CrossDissolve);
    auto *stream = qobject_cast<MJPEGDisplayViewController *>(navigation->topViewController());
    QVERIFY(stream);
    QCOMPARE(stream->url(), QStringLiteral("https://127.0.0.1:1/video.mjpg"));
    QCOMPARE(stream->user(), QStringLiteral("viewer"));
    QCOMPARE(stream->password(), QStringLiteral("p@ss:word"));
    QCOMPARE(stream->viewTitle(), webcam->title());
    viewer->dismissViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->presentedViewController(), kTimeout);

    // The day/night item shows the archive picture the same way.
    viewer->onDaylight();
    navigation = qobject_cast<NavigationController *>(viewer->presentedViewController());
    QVERIFY(navigation);
    auto *daylight = qobject_cast<PhotoDisplayViewController *>(navigation->topViewController());
    QVERIFY(daylight);
    QCOMPARE(daylight->url(), webcam->getDaylightURL());
    viewer->dismissViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->presentedViewController(), kTimeout);
}

// A camera of one's own read back from the bookmarks file has not read its login: the stream comes
// once a worker read it, with that login, the main thread having waited on no keychain.
void tst_PhotoViewController::aStreamWaitsForItsLoginOffTheMainThread()
{
    if (!TestKeychain::answers())
        QSKIP("No secret store answers; run under scripts/keyring-session");
    m_delegate->reachabilityChanged(0);
    LocationsList &model = *LocationsList::sharedLocationsList();
    model.resetForTesting();
    const Webcam own = WebcamElement::initNewManual();
    own->setTitle(QStringLiteral("Yard"));
    own->setUrl(QStringLiteral("http://127.0.0.1:1/yard.jpg"));
    own->setLiveurl(QStringLiteral("http://127.0.0.1:1/yard.mjpg"));
    own->setUser(QStringLiteral("yard"));
    own->setPassword(QStringLiteral("y4rd pw"));
    model.addManualLocation(own);
    const auto forget = qScopeGuard([&own, &model] {
        own->removeKeychainItems();
        model.resetForTesting();
    });
    model.saveBookmarks();
    QVERIFY(model.waitForSaves());
    model.resetForTesting();
    model.loadBookmarks();
    QCOMPARE(model.bookmarkLocations().size(), 1);
    const Webcam read = model.bookmarkLocations().first();
    QVERIFY(read->isLoginUnread());

    MadeList list(WebcamListTypeBookmarks);
    list.add(read);
    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);
    const int reads = WebcamLogins::mainThreadReads();
    viewer->onVideo();
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<NavigationController *>(viewer->presentedViewController()), kTimeout);
    auto *navigation = qobject_cast<NavigationController *>(viewer->presentedViewController());
    auto *stream = qobject_cast<MJPEGDisplayViewController *>(navigation->topViewController());
    QVERIFY(stream);
    QCOMPARE(stream->url(), QStringLiteral("http://127.0.0.1:1/yard.mjpg"));
    QCOMPARE(stream->user(), QStringLiteral("yard"));
    QCOMPARE(stream->password(), QStringLiteral("y4rd pw"));
    QCOMPARE(WebcamLogins::mainThreadReads(), reads);
    viewer->dismissViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->presentedViewController(), kTimeout);
}

// Done on the stream: the stream screen and its stack go, their frames' memory back to the
// system, and the viewer that opened it stays on screen.
void tst_PhotoViewController::aClosedStreamGoesAndHandsItsMemoryBack()
{
    m_delegate->reachabilityChanged(0);
    MadeList list(WebcamListTypeNew);
    Webcam webcam = makeWebcam(1);
    webcam->setLiveurl(QStringLiteral("http://127.0.0.1:1/video.mjpg"));
    list.add(webcam);
    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);
    viewer->onVideo();
    QPointer<NavigationController> navigation = qobject_cast<NavigationController *>(viewer->presentedViewController());
    QVERIFY(navigation);
    QPointer<MJPEGDisplayViewController> stream = qobject_cast<MJPEGDisplayViewController *>(navigation->topViewController());
    QVERIFY(stream);
    QTRY_VERIFY_WITH_TIMEOUT(stream->isAppeared(), kTimeout);
    const int returned = FreedMemory::returnedCount();
    QWidget *done = stream->doneButton()->barWidget();
    QVERIFY(done && done->isVisible());
    QTest::mouseClick(done, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(stream.isNull() && navigation.isNull(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(FreedMemory::returnedCount() > returned, kTimeout);
    QVERIFY(!viewer->presentedViewController());
    QVERIFY(viewer->isAppeared());
}

void tst_PhotoViewController::savesThePictureShownOrSaysThereIsNone()
{
    m_delegate->reachabilityChanged(0);
    MadeList list(WebcamListTypeNew);
    list.add(makeWebcam(1));
    list.add(makeWebcam(2));
    list.add(makeWebcam(3));
    writeCache(*list.getWebcam(0), QSize(160, 120));
    writeCache(*list.getWebcam(2), QSize(160, 120));
    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);
    const QDir pictures(Paths::picturesDirectory());
    QVERIFY(pictures.absolutePath().startsWith(m_paths->root()));
    const auto clickSave = [viewer] {
        QWidget *save = viewer->item(QStringLiteral("locationSaveImage"))->barWidget();
        QVERIFY(save && save->isVisible());
        QTest::mouseClick(save, Qt::LeftButton);
    };
    clickSave();
    QCOMPARE(m_delegate->hudView()->statusText(), Bundle::localizedString("SaveImageWebcamDetails"_tk));
    QTRY_COMPARE_WITH_TIMEOUT(pictures.entryList(QDir::Files).size(), 1, kTimeout);
    const QString saved = pictures.filePath(pictures.entryList(QDir::Files).first());
    QCOMPARE(QImage(saved).size(), QSize(160, 120));
    // The HUD says where it went.
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate->hudView()->statusText(),
                              Bundle::localizedString("SaveImageSaved"_tk).arg(QDir::toNativeSeparators(saved)), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!m_delegate->hudView()->isVisible() || m_delegate->hudView()->isHiding(), kTimeout);

    // The second webcam's picture is not cached (its size may still be remembered): nothing is
    // written and the HUD says so.
    viewer->onNext();
    list.getWebcam(1)->setImageSize(QSizeF(160, 120));
    clickSave();
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate->hudView()->statusText(), Bundle::localizedString("SaveImageFailed"_tk), kTimeout);
    QCOMPARE(pictures.entryList(QDir::Files).size(), 1);

    // A picture with nowhere to go says which folder failed, not that there is no picture.
    viewer->onNext();
    // The folder is a file, which even root cannot write into.
    const QString folder = pictures.absolutePath();
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    clickSave();
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate->hudView()->statusText(),
                              Bundle::localizedString("SaveImageFolderNotWritable"_tk).arg(QDir::toNativeSeparators(folder)),
                              kTimeout);
}

void tst_PhotoViewController::pagesGetPicturesAtTheirPixelSize_data()
{
    QTest::addColumn<bool>("pad");
    QTest::addColumn<QSize>("pixels");

    // The page is the window less nothing: 768 x 1024 on the tablet, 320 x 480 on the phone.
    QTest::newRow("tablet") << true << QSize(768, 432);
    QTest::newRow("phone") << false << QSize(320, 180);
}

void tst_PhotoViewController::pagesGetPicturesAtTheirPixelSize()
{
    QFETCH(bool, pad);
    QFETCH(QSize, pixels);
    Device::currentDevice().setUserInterfaceIdiom(pad ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
    m_delegate->reachabilityChanged(0);
    MadeList list(WebcamListTypeNew);
    addColouredWebcams(list, 8);
    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);
    const auto shown = [viewer](int index) {
        ImageScrollView *page = viewer->pageForIndex(index);
        return page && page->hasImage() ? page->imageView()->image() : QImage();
    };
    QCOMPARE(shown(0).size(), pixels);
    QVERIFY(showsColour(shown(0), pageColour(0)));
    // Zoomed and laid out as the whole picture.
    QCOMPARE(viewer->pageForIndex(0)->currentImageSize(), QSizeF(1920, 1080));
    QCOMPARE(viewer->pageForIndex(0)->zoomScale(), viewer->pageForIndex(0)->minimumZoomScale());

    // A page far away is decoded off the main thread: it shows nothing until its picture comes.
    viewer->switchLocation(5, true, false, true);
    QVERIFY(viewer->pageForIndex(5));
    QVERIFY(shown(5).isNull());
    QTRY_COMPARE_WITH_TIMEOUT(shown(5).size(), pixels, kTimeout);
    QVERIFY(showsColour(shown(5), pageColour(5)));
    viewer->onDone();
}

void tst_PhotoViewController::zoomingInBringsTheWholePicture()
{
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    m_delegate->reachabilityChanged(0);
    MadeList list(WebcamListTypeNew);
    addColouredWebcams(list, 3);
    PhotoViewController *viewer = open(&list, 1);
    QVERIFY(viewer);
    ImageScrollView *page = viewer->pageForIndex(1);
    QVERIFY(page);
    QCOMPARE(page->imageView()->image().size(), QSize(768, 432));

    // A double tap zooms in past the page's pixels: the whole picture takes their place, without a
    // fade and without moving.
    const QPoint middle = page->imageView()->mapTo(page, page->imageView()->rect().center());
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, middle);
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, middle);
    QTRY_COMPARE_WITH_TIMEOUT(page->zoomScale(), page->maximumZoomScale(), kTimeout);
    const QPointF offset = page->contentOffset();
    QTRY_COMPARE_WITH_TIMEOUT(page->imageView()->image().size(), QSize(1920, 1080), kTimeout);
    QCOMPARE(page->imageView()->image().deviceIndependentSize(), QSizeF(1920, 1080));
    QVERIFY(!page->imageView()->isFading());
    QCOMPARE(page->zoomScale(), page->maximumZoomScale());
    QCOMPARE(page->contentOffset(), offset);
    QVERIFY(showsColour(page->imageView()->image(), pageColour(1)));

    // A newer picture of the zoomed page comes in whole as well.
    writeCache(*list.getWebcam(1), QSize(1920, 1080), 0, pageColour(7));
    viewer->showImage(false, false);
    QTRY_VERIFY_WITH_TIMEOUT(showsColour(page->imageView()->image(), pageColour(7))
                                 && page->imageView()->image().size() == QSize(1920, 1080),
                             kTimeout);
    QCOMPARE(page->zoomScale(), page->maximumZoomScale());
    viewer->onDone();
}

void tst_PhotoViewController::quickSwipesEndWithEachPictureOnItsPage()
{
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    m_delegate->reachabilityChanged(0);
    MadeList list(WebcamListTypeNew);
    constexpr int kPages = 12;
    addColouredWebcams(list, kPages);
    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);
    ScrollView *paging = viewer->pagingScrollView();
    const int y = paging->height() / 2;
    // Swipes one after the other, each as soon as the last came to rest, none waiting for pictures.
    for (int page = 1; page <= 6; ++page) {
        QWidget *under = viewer->pageForIndex(page - 1);
        QVERIFY(under);
        const int x = paging->width() * 3 / 4;
        QTest::mousePress(under, Qt::LeftButton, {}, under->mapFrom(paging, QPoint(x, y)));
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(paging, QPoint(x - 50 * step, y), 5);
        QTest::mouseRelease(paging, Qt::LeftButton, {}, QPoint(x - 250, y), 5);
        QTRY_COMPARE_WITH_TIMEOUT(viewer->currentPage(), page, kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!paging->isDecelerating(), kTimeout);
    }
    // Far jumps, each before the decode of the last could end.
    viewer->switchLocation(10, true, false, true);
    viewer->switchLocation(3, true, false, true);
    viewer->switchLocation(8, true, false, true);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->decodesPending(), 0, kTimeout);
    // Late pictures had every chance to land: each page on screen shows its own.
    QCoreApplication::processEvents();
    QCOMPARE(viewer->currentPage(), 8);
    for (ImageScrollView *page : viewer->visiblePages()) {
        QVERIFY2(page->hasImage(), qPrintable(QString::number(page->index())));
        QVERIFY2(showsColour(page->imageView()->image(), pageColour(int(page->index()))),
                 qPrintable(QString::number(page->index())));
    }
    // And so does the next page a swipe brings.
    viewer->onNext();
    QTRY_VERIFY_WITH_TIMEOUT(viewer->pageForIndex(9) && viewer->pageForIndex(9)->hasImage(), kTimeout);
    QVERIFY(showsColour(viewer->pageForIndex(9)->imageView()->image(), pageColour(9)));
    viewer->onDone();
}

void tst_PhotoViewController::closingOrQuittingWhileDecodesRun()
{
    QFETCH(bool, quit);
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    m_delegate->reachabilityChanged(0);
    MadeList list(WebcamListTypeNew);
    addColouredWebcams(list, 20);
    PhotoViewController *viewer = open(&list, 0);
    QVERIFY(viewer);
    for (int page : {18, 4, 12, 7, 15})
        viewer->switchLocation(page, true, false, true);
    QVERIFY(viewer->decodesPending() > 0);
    const QPointer<PhotoViewController> alive(viewer);
    if (quit) {
        // The program's end takes the viewer with it while its decodes run.
        m_delegate.reset();
        QVERIFY(!alive);
    } else {
        viewer->onDone();
        // Off screen it lets go of its pages and of the decodes under way.
        QTRY_VERIFY_WITH_TIMEOUT(viewer->visiblePages().isEmpty(), kTimeout);
        QCOMPARE(viewer->decodesPending(), 0);
        // A new opening replaces it.
        PhotoViewController *next = open(&list, 2);
        QVERIFY(next);
        QVERIFY(!alive);
        QTRY_VERIFY_WITH_TIMEOUT(next->pageForIndex(2) && next->pageForIndex(2)->hasImage(), kTimeout);
        QVERIFY(showsColour(next->pageForIndex(2)->imageView()->image(), pageColour(2)));
        next->onDone();
    }
    // Whatever was handed to the main thread finds nothing to change.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void tst_PhotoViewController::closingOrQuittingWhileDecodesRun_data()
{
    QTest::addColumn<bool>("quit");
    QTest::newRow("closed") << false;
    QTest::newRow("quit") << true;
}

void tst_PhotoViewController::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/imagebrowsing");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
    m_delegate->reachabilityChanged(0);
    MadeList list(WebcamListTypePopular);
    for (int i = 0; i < 3; ++i) {
        auto webcam = makeWebcam(i, i == 1 ? QStringLiteral("http://127.0.0.1:1/render.jpg") : QString(), 60);
        webcam->setLastUpdate(Clock::secondsSince1970() - 300);
        list.add(webcam);
        const QString path = webcam->getCacheFilename(ImageCacheFullscreen);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage picture(1280, 720, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient sky(0, 0, 0, 720);
        sky.setColorAt(0, QColor(70, 130, 200));
        sky.setColorAt(0.6, QColor(200, 220, 240));
        sky.setColorAt(0.61, QColor(60, 110, 60));
        sky.setColorAt(1, QColor(30, 70, 30));
        painter.fillRect(picture.rect(), sky);
        painter.setBrush(QColor(250, 250, 250));
        painter.drawPolygon(QPolygon({QPoint(200, 430), QPoint(500, 150 + i * 40), QPoint(800, 430)}));
        painter.end();
        QVERIFY(picture.save(path, "JPEG"));
    }
    auto grab = [this](const QString &name) {
        QTest::qWait(50);
        return m_window->grab().save(name);
    };
    PhotoViewController *viewer = open(&list, 1);
    QVERIFY(viewer);
    viewer->updateTimestampView();
    // A camera of its own, nothing loading: the play item, and the bar draws its arrow.
    QCOMPARE(viewer->playButtonState(), int(PhotoViewController::PlayButtonPlay));
    QCOMPARE(drawnSlotGlyphs(*viewer), QStringList{slotGlyph(PhotoViewController::PlayButtonPlay)});
    QVERIFY(grab(dir + QStringLiteral("/viewer-phone.png")));
    viewer->hideShowInterface();
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->interfaceShown(), kTimeout);
    QVERIFY(grab(dir + QStringLiteral("/viewer-bars-hidden.png")));
    viewer->hideShowInterface();
    ImageScrollView *page = viewer->pageForIndex(1);
    QVERIFY(page);
    page->setZoomScale(page->maximumZoomScale());
    QVERIFY(grab(dir + QStringLiteral("/viewer-zoomed.png")));
    viewer->onDone();
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->presentingViewController(), kTimeout);

    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    Device::currentDevice().setOrientation(InterfaceOrientation::LandscapeLeft);
    viewer = open(&list, 0);
    QVERIFY(viewer);
    QCOMPARE(drawnSlotGlyphs(*viewer), QStringList{slotGlyph(PhotoViewController::PlayButtonReload)});
    QVERIFY(grab(dir + QStringLiteral("/viewer-tablet-landscape.png")));
    viewer->onDone();
}

QTEST_MAIN(tst_PhotoViewController)
#include "tst_PhotoViewController.moc"
