/*
 * Checks how a webcam tile of the tablet grid draws its record and changes its subviews, by
 * comparing texts, rectangles and visibility with fixed numbers. A test shapes a record with
 * makeWebcam, hands it to a tile through setWebcam, then reads either the computed drawing or the
 * subviews after a forced layout. Thumbnail results are fed in directly through redisplay, and one
 * test also goes through the real image queue and cache file. The clock, animation durations,
 * bookmark list and image queue are shared by the whole process, so init and cleanup put them in a
 * known state around each test. The load-more tile is checked too, and a sheet of sample tiles is
 * saved as a picture.
 */
#include <cmath>
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QTest>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/NotificationCenter.h"
#include "Networking/ImageQueueController.h"
#include "TabletGrids/WebcamiPadCell.h"
#include "TabletGrids/WebcamiPadCellView.h"
#include "TabletGrids/WebcamiPadLoadMoreCell.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/ImageView.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

using Webcam = std::shared_ptr<WebcamElement>;
// The clock is frozen at this second, so a record updated at kNow - 300 is exactly five minutes
// old in each run.
constexpr double kNow = 1'800'000'000;
// The expected coordinates below are worked out for this 200 by 200 tile; another size would mean
// recomputing them.
const QRect kTileFrame(0, 0, 200, 200);
// Left edges of badges, by image name, from the content's right edge.
using BadgeOffsets = QMap<QString, int>;

// The shapes of record that change what a tile draws. Test rows carry them as int and cast them
// back, so the test data needs no metatype for this enum.
enum class Kind { LiveVideoTimelapse, Timelapse, UserDefinedWithoutCity, RemovedState, Removed, LongTitle };

// Builds a fresh record on each call. Directory kinds all get the same id, so two of them differ
// as objects and in content, not in that id.
Webcam makeWebcam(Kind kind)
{
    Webcam webcam = kind == Kind::UserDefinedWithoutCity ? WebcamElement::initNewManual()
                                                          : WebcamElement::initNewWebcamTravel(QStringLiteral("1234567890"));
    // Kind::Removed gets no title here and, having no position either, stands for a record of
    // which the directory returned nothing. RemovedState also lacks a position but keeps its title
    // and city.
    if (kind == Kind::LongTitle)
        webcam->setTitle(QStringLiteral("Harbour, the old fish market and the long quay by the station"));
    else if (kind != Kind::Removed)
        webcam->setTitle(QStringLiteral("Harbour"));
    // A directory webcam without a position is one the directory no longer has.
    webcam->setGeoRSSPoint(kind == Kind::RemovedState || kind == Kind::Removed ? QString() : QStringLiteral("60.39 5.32"));
    if (kind == Kind::LongTitle)
        webcam->setCity(QStringLiteral("Norway: Bergen, Vestland county, by the harbour"));
    else if (kind != Kind::UserDefinedWithoutCity)
        webcam->setCity(QStringLiteral("Norway: Bergen"));
    webcam->setTimelapseURL(QStringLiteral("http://127.0.0.1:1/day.mp4"));
    webcam->setLastUpdate(kNow - 300);
    // Only these two kinds get picture and stream addresses. LongTitle, like Timelapse, has just
    // the time-lapse address set above.
    if (kind == Kind::LiveVideoTimelapse || kind == Kind::UserDefinedWithoutCity) {
        webcam->setUrl(QStringLiteral("http://127.0.0.1:1/cam.jpg"));
        webcam->setUpdateInterval(90);
        webcam->setLiveurl(QStringLiteral("http://127.0.0.1:1/cam.mjpg"));
    }
    // Comes after the setters, so the state is worked out from the finished record.
    webcam->updateActive();
    return webcam;
}

// Keys the drawn badges by image name so that a test can look one up whatever the drawing order. A
// name drawn twice would keep only its last rectangle.
QMap<QString, QRectF> badges(const WebcamiPadCellView::Drawing &drawing)
{
    QMap<QString, QRectF> map;
    for (const auto &badge : drawing.badges)
        map.insert(badge.imageName, badge.rect);
    return map;
}

// Encodes the picture in memory. PNG is lossless, so a pixel read back later can be compared
// exactly with the colour filled in.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class tst_WebcamiPadCell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test; if it fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }
    void init();
    void cleanup();

    void drawsTextsAndBadges_data();
    void drawsTextsAndBadges();
    void titleWrapsBeforeTheAgeAndLiveMark();
    void subviewsOfANewTile();
    void failedThumbnailShowsTheEmptyOneUntilItArrives();
    void bookmarkMarkOnlyOutsideTheBookmarksGrid();
    void reusedTileStartsOverOnlyForAnotherWebcam();
    void loadMoreTileTitleAndSelection();
    void rendersToPng();

private:
    // Lives for one run of a test: init creates it and cleanup releases it.
    std::unique_ptr<TestPaths> m_paths;
};

// Qt Test calls this before each test function and, for a data-driven one, before each row.
void tst_WebcamiPadCell::init()
{
    m_paths = std::make_unique<TestPaths>();
    Clock::setFixedSeconds(kNow);
    Animator::setDurationsZero(true);
}

void tst_WebcamiPadCell::cleanup()
{
    // Goes first, so that queued image work has ended before the list, the clock and the paths are
    // reset beneath it.
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    LocationsList::sharedLocationsList()->resetForTesting();
    Clock::useSystemTime();
    m_paths.reset();
}

// badgeOffsets leaves out the live badge, whose place depends on the width of the age text and is
// checked apart. An offset of 21 means a left edge at 200 - 21 = 179.
void tst_WebcamiPadCell::drawsTextsAndBadges_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("age");
    QTest::addColumn<BadgeOffsets>("badgeOffsets");
    QTest::addColumn<bool>("removedTitle");
    QTest::addColumn<qreal>("titleTop");
    QTest::addColumn<bool>("city");

    QTest::newRow("active with live image, video and time-lapse")
        << int(Kind::LiveVideoTimelapse) << true
        << BadgeOffsets{{"cam_video.png", 21}, {"cam_timelapse.png", 41}} << false << 148.0 << true;
    // Without the video badge the time-lapse badge moves right, from x = 159 to x = 175.
    QTest::newRow("time-lapse without a video stream")
        << int(Kind::Timelapse) << true << BadgeOffsets{{"cam_timelapse.png", 25}} << false << 148.0 << true;
    QTest::newRow("user-defined without a city: title 7 points lower, no city")
        << int(Kind::UserDefinedWithoutCity) << true
        << BadgeOffsets{{"cam_video.png", 21}, {"cam_timelapse.png", 41}} << false << 155.0 << false;
    QTest::newRow("active state removed: no age, keeps city and time-lapse")
        << int(Kind::RemovedState) << false << BadgeOffsets{{"cam_timelapse.png", 25}} << true << 148.0 << true;
    QTest::newRow("removed: no age, badges or city")
        << int(Kind::Removed) << false << BadgeOffsets{} << true << 148.0 << false;
}

void tst_WebcamiPadCell::drawsTextsAndBadges()
{
    QFETCH(int, kind);
    QFETCH(bool, age);
    QFETCH(BadgeOffsets, badgeOffsets);
    QFETCH(bool, removedTitle);
    QFETCH(qreal, titleTop);
    QFETCH(bool, city);

    WebcamiPadCell tile(kTileFrame, QStringLiteral("WebcamiPadCellIdentifier"));
    const Webcam webcam = makeWebcam(Kind(kind));
    tile.setWebcam(webcam, false);
    const WebcamiPadCellView::Drawing drawing = tile.webcamCellView()->drawing();

    QCOMPARE(!drawing.ageText.isEmpty(), age);
    // The live badge is taken out of this map once checked. If one is drawn for a row that expects
    // none, it stays in and makes the comparison of keys fail.
    QMap<QString, QRectF> drawn = badges(drawing);
    if (age) {
        // The age text ends 5 points from the right edge; the live badge stands left of it.
        QCOMPARE(drawing.ageRect.top(), 148.0);
        // A point of tolerance, since the rectangle depends on measured text.
        QVERIFY(std::abs(drawing.ageRect.right() - 195) <= 1);
        if (Kind(kind) != Kind::Timelapse) {
            QVERIFY(drawn.contains("cam_live.png"));
            // With an age text starting at x = 170, the badge would span 149 to 164, leaving a gap
            // of 6 points.
            QCOMPARE(drawn.take("cam_live.png"), QRectF(drawing.ageRect.left() - 21, 147, 15, 15));
        }
    }
    // QMap returns its keys sorted, so this compares the exact set of badges and not their drawing
    // order.
    QCOMPARE(drawn.keys(), badgeOffsets.keys());
    // Offsets 21 and 41 give badges at 179 to 194 and 159 to 174, 5 points apart on one row.
    for (auto it = badgeOffsets.cbegin(); it != badgeOffsets.cend(); ++it)
        QCOMPARE(drawn.value(it.key()), QRectF(200 - it.value(), 166, 15, 15));

    QCOMPARE(drawing.title, removedTitle ? Bundle::localizedString("WebcamRemoved"_tk) : webcam->title());
    QCOMPARE(drawing.titleRect.topLeft(), QPointF(12, titleTop));
    // Starting at x = 12, the title may reach no further than x = 152.
    QVERIFY(drawing.titleRect.width() <= 140);
    QCOMPARE(!drawing.city.isEmpty(), city);
    // The city hangs from the bottom of the title, so it moves down when the title takes more
    // lines.
    if (city)
        QCOMPARE(drawing.cityRect.topLeft(), QPointF(12, titleTop + drawing.titleRect.height()));
}

// "Paris Eiffel Tower" fits the design's 140 points on one line, which ran under the live mark.
void tst_WebcamiPadCell::titleWrapsBeforeTheAgeAndLiveMark()
{
    WebcamiPadCell tile(kTileFrame, QStringLiteral("WebcamiPadCellIdentifier"));
    const Webcam webcam = makeWebcam(Kind::LiveVideoTimelapse);
    webcam->setTitle(QStringLiteral("Paris Eiffel Tower"));
    tile.setWebcam(webcam, false);
    const WebcamiPadCellView::Drawing drawing = tile.webcamCellView()->drawing();
    const QRectF live = badges(drawing).value(QStringLiteral("cam_live.png"));
    // A missing badge would come back from the map as an empty rectangle, and the comparison below
    // would then say nothing about the live mark.
    QVERIFY(!live.isEmpty());
    QVERIFY2(drawing.titleRect.right() <= live.left(),
             qPrintable(QStringLiteral("title ends at %1, the live mark starts at %2")
                            .arg(drawing.titleRect.right())
                            .arg(live.left())));
    QVERIFY(drawing.titleRect.right() <= drawing.ageRect.left());
    // The wrapped title is taller, and the city has to start below its last line.
    QVERIFY(drawing.cityRect.top() >= drawing.titleRect.bottom());
}

// The tile is never shown here, so isVisible() would be false for all its subviews. isHidden()
// reads a view's own flag, and isVisibleTo(&tile) tells whether it would appear if the tile were
// shown.
void tst_WebcamiPadCell::subviewsOfANewTile()
{
    WebcamiPadCell tile(kTileFrame, QStringLiteral("WebcamiPadCellIdentifier"));
    WebcamiPadCellView *view = tile.webcamCellView();
    QCOMPARE(view->parentWidget(), &tile);
    QCOMPARE(tile.theContentView(), view);
    QCOMPARE(view->contentRect(), QRect(0, 0, 200, 200));
    QCOMPARE(view->imageView()->geometry(), QRect(11, 6, 184, 138));
    QCOMPARE(view->selectedView()->geometry(), QRect(5, 0, 196, 150));
    QCOMPARE(view->bookmarkIcon()->geometry(), QRect(168, 7, 16, 26));
    QCOMPARE(view->activityView()->geometry(), QRect(90, 62, 20, 20));
    QVERIFY(view->overlayView()->isHidden());
    QVERIFY(view->selectedView()->isHidden());
    QVERIFY(view->bookmarkIcon()->isHidden());
    QCOMPARE(int(tile.selectionStyle()), 3);

    // The component lights the tile and its view while it is touched; the highlight shows with a
    // thumbnail.
    tile.setWebcam(makeWebcam(Kind::Removed), false);
    // Highlighting the tile must pass on to its view at once, while the selection frame is looked
    // at only after a layout pass.
    tile.setHighlighted(true);
    QVERIFY(view->isHighlighted());
    view->layoutIfNeeded();
    QVERIFY(view->selectedView()->isVisibleTo(&tile));
    tile.setHighlighted(false);
    QVERIFY(!view->isHighlighted());
    view->layoutIfNeeded();
    QVERIFY(!view->selectedView()->isVisibleTo(&tile));
}

// Follows one tile from waiting, through a failed load, to the picture's arrival.
void tst_WebcamiPadCell::failedThumbnailShowsTheEmptyOneUntilItArrives()
{
    WebcamiPadCell tile(kTileFrame, QStringLiteral("WebcamiPadCellIdentifier"));
    const Webcam webcam = makeWebcam(Kind::LiveVideoTimelapse);
    tile.setWebcam(webcam, false);
    WebcamiPadCellView *view = tile.webcamCellView();
    view->layoutIfNeeded();
    // Nothing in the cache yet: the spinner turns, no frame.
    QVERIFY(view->activityView()->isAnimating());
    QVERIFY(view->imageView()->image().isNull());
    QVERIFY(view->overlayView()->isHidden());

    // Has the keys of an image queue notice; size 0 is the thumbnail, matching index 0 in
    // getImageURL and getCacheFilename.
    QVariantMap request{{QStringLiteral("webcamtravelid"), webcam->webcamtravelid()},
                        {QStringLiteral("url"), webcam->getImageURL(0, false)},
                        {QStringLiteral("size"), 0}};
    tile.redisplay(request, false);
    QVERIFY(!view->isSuccess());
    QCOMPARE(view->imageView()->image(), WebcamiPadCellView::emptyThumbnail());
    QVERIFY(!view->overlayView()->isHidden());
    QVERIFY(!view->activityView()->isAnimating());

    // A full-size picture of a directory webcam is not the tile's business.
    QVariantMap full = request;
    // The copy differs only in its size, so a success reported for it must leave the failed state
    // as it was.
    full.insert(QStringLiteral("size"), 1);
    tile.redisplay(full, true);
    QVERIFY(!view->isSuccess());

    // The thumbnail arrives in the cache and is announced (once the look into the empty cache has
    // ended).
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    QImage picture(120, 90, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    // QFile::open creates the file but not its missing folders.
    QDir().mkpath(QFileInfo(webcam->getCacheFilename(0)).absolutePath());
    QFile file(webcam->getCacheFilename(0));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(png(picture));
    // Closing flushes the data, so the cache finds a complete file when it reads it.
    file.close();
    QVariantMap available;
    // The handler writes to a local variable by reference, so the observer must be removed before
    // this function returns.
    NotificationCenter::defaultCenter().addObserver(this, ImageQueueController::kImageAvailable,
                                                    [&](const Notification &notice) { available = notice.object.toMap(); });
    // The layout asks the cache, which reads the file into memory and announces it.
    tile.redisplay(request, true);
    // The success flag turns at once, but the picture itself comes only with the queue's notice,
    // which the next line waits for while running the event loop.
    QVERIFY(view->isSuccess());
    QTRY_VERIFY_WITH_TIMEOUT(!available.isEmpty(), kTimeout);
    NotificationCenter::defaultCenter().removeObserver(this);
    tile.redisplay(available, true);
    QVERIFY(!view->cachedImage().isNull());
    QCOMPARE(view->imageView()->image().pixelColor(10, 10), QColor(30, 120, 200));
}

// The webcam stays bookmarked throughout; only the second argument of setWebcam changes, and with
// true the mark goes away. Cleanup empties the shared list again.
void tst_WebcamiPadCell::bookmarkMarkOnlyOutsideTheBookmarksGrid()
{
    const Webcam webcam = makeWebcam(Kind::RemovedState);
    QVERIFY(LocationsList::sharedLocationsList()->addLocationAtGivenPosition(webcam, false));
    WebcamiPadCell tile(kTileFrame, QStringLiteral("WebcamiPadCellIdentifier"));
    tile.setWebcam(webcam, false);
    tile.webcamCellView()->layoutIfNeeded();
    QVERIFY(tile.webcamCellView()->bookmarkIcon()->isVisibleTo(&tile));
    tile.setWebcam(webcam, true);
    tile.webcamCellView()->layoutIfNeeded();
    QVERIFY(!tile.webcamCellView()->bookmarkIcon()->isVisibleTo(&tile));
}

void tst_WebcamiPadCell::reusedTileStartsOverOnlyForAnotherWebcam()
{
    WebcamiPadCell tile(kTileFrame, QStringLiteral("WebcamiPadCellIdentifier"));
    const Webcam first = makeWebcam(Kind::Removed);
    tile.setWebcam(first, false);
    WebcamiPadCellView *view = tile.webcamCellView();
    view->layoutIfNeeded();
    // Puts the view in a state a new tile doesn't have, so that keeping it and starting over can
    // be told apart.
    view->setSuccess(false);
    QVERIFY(!view->overlayView()->isHidden());

    // The same record again keeps what the view shows.
    tile.setWebcam(first, false);
    QVERIFY(!view->isSuccess());
    QVERIFY(!view->overlayView()->isHidden());

    // This record has the same directory id as the first but is another object, and the tile still
    // starts over: success is assumed again, the picture is gone and the spinner turns.
    tile.setWebcam(makeWebcam(Kind::LiveVideoTimelapse), false);
    QVERIFY(view->isSuccess());
    QVERIFY(view->overlayView()->isHidden());
    QVERIFY(view->imageView()->image().isNull());
    QVERIFY(view->activityView()->isAnimating());
}

void tst_WebcamiPadCell::loadMoreTileTitleAndSelection()
{
    WebcamiPadLoadMoreCell tile(kTileFrame, QStringLiteral("LoadMoreTableViewCell"));
    tile.showLoadMore();
    QCOMPARE(int(tile.selectionStyle()), 1);
    QCOMPARE(tile.title()->text(), Bundle::localizedString("LoadingMore"_tk));
    // Up to two lines within the 10-point inset, at 10 to 12 points.
    const QRect label = tile.title()->geometry();
    // 180 is the tile's 200 points less the 10-point inset on both sides.
    QVERIFY(label.width() <= 180);
    QVERIFY(tile.title()->font().pixelSize() >= 10 && tile.title()->font().pixelSize() <= 12);
    // The label is centred in that 180-point square: one 120 points wide starts at (180 - 120) / 2
    // = 30.
    QCOMPARE(label.left(), (180 - label.width()) / 2);
    QCOMPARE(label.top(), (180 - label.height()) / 2);
    tile.showLoadingMore();
    // While loading, the text stays the same and only the selection style drops from 1 to 0.
    QCOMPARE(int(tile.selectionStyle()), 0);
    QCOMPARE(tile.title()->text(), Bundle::localizedString("LoadingMore"_tk));
}

// Saves a sheet for looking at; the test itself checks only that the window appears and the file
// is written.
void tst_WebcamiPadCell::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/tabletgrids");
    QVERIFY(QDir().mkpath(dir));
    QWidget sheet;
    sheet.resize(4 * 210, 2 * 210);
    sheet.setAutoFillBackground(true);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, Qt::white);
    sheet.setPalette(palette);
    const QList<Kind> kinds{Kind::LiveVideoTimelapse, Kind::Timelapse, Kind::UserDefinedWithoutCity,
                            Kind::RemovedState, Kind::Removed, Kind::LongTitle};
    QList<WebcamiPadCell *> tiles;
    for (int i = 0; i < kinds.size(); ++i) {
        auto *tile = new WebcamiPadCell(kTileFrame, QStringLiteral("WebcamiPadCellIdentifier"), &sheet);
        // Cells of 210 points in four columns leave a 5-point margin round each tile. For i = 5
        // that is column 1, row 1, so the tile stands at (215, 215).
        tile->move(i % 4 * 210 + 5, i / 4 * 210 + 5);
        tile->setWebcam(makeWebcam(kinds.at(i)), false);
        // Marks the load as failed, so that the tiles show the empty thumbnail instead of a
        // spinner caught in mid-turn.
        tile->webcamCellView()->setSuccess(false);
        tile->webcamCellView()->layoutIfNeeded();
        tiles << tile;
    }
    // Takes the seventh cell, right after the six webcam tiles. The sheet is the parent of all the
    // tiles and deletes them when it goes out of scope.
    auto *loadMore = new WebcamiPadLoadMoreCell(kTileFrame, QStringLiteral("LoadMoreTableViewCell"), &sheet);
    loadMore->move(2 * 210 + 5, 210 + 5);
    loadMore->showLoadMore();
    tiles.at(0)->setHighlighted(true);
    tiles.at(0)->webcamCellView()->layoutIfNeeded();
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QVERIFY(sheet.grab().save(dir + QStringLiteral("/tiles.png")));
}

QTEST_MAIN(tst_WebcamiPadCell)
#include "tst_WebcamiPadCell.moc"
