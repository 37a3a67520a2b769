/*
 * Checks the list cell that draws one webcam: where its texts and badges land, whether a tap
 * counts for the thumbnail or the row, and what the picture area shows while a thumbnail is
 * loading, there or failed. Records from makeWebcam() go into a WebcamCell, the layout of its
 * inner WebcamCellView is forced, and the tests read back rectangles, images and visibility.
 * init() fixes the clock and the folders, while cleanup() drains the image queue and empties the
 * shared locations list, since both outlive a single cell. The last test draws several cells onto
 * one sheet and saves it as a picture.
 */
#include <cmath>
#include <memory>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTest>

#include "CamLists/WebcamCell.h"
#include "CamLists/WebcamCellView.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Bundle.h"
#include "Foundation/TextKey.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Networking/ImageQueueController.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Animator.h"
#include "UI/ImageView.h"
#include "UI/TableView.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

using Webcam = std::shared_ptr<WebcamElement>;
// The fixed present, in seconds. Records count their last update back from it, so the age text
// does not depend on when the tests run.
constexpr double kNow = 1'800'000'000;

// The kinds of record the layout cases draw.
enum class Kind { LiveVideoTimelapse, NoAge, UserDefinedWithoutCity, RemovedState, Removed };

// Builds a record by leaving out what its kind lacks. NoAge has no URLs and no last update;
// UserDefinedWithoutCity has neither id, position nor city; RemovedState keeps title, city and
// URLs but has its state forced; Removed has a city and URLs but no title.
Webcam makeWebcam(Kind kind)
{
    Webcam webcam = kind == Kind::UserDefinedWithoutCity ? WebcamElement::initNewManual()
                                                          : WebcamElement::initNewWebcamTravel();
    // These records share one id, so a test that needs two different webcams must change it on one
    // of them, as showsTheCachedThumbnailAndFailures() does with 42.
    if (kind != Kind::UserDefinedWithoutCity)
        webcam->setWebcamtravelid(QStringLiteral("1234567890"));
    if (kind != Kind::Removed)
        webcam->setTitle(QStringLiteral("Harbour and the old fish market"));
    if (kind == Kind::LiveVideoTimelapse || kind == Kind::NoAge)
        webcam->setGeoRSSPoint(QStringLiteral("60.39 5.32"));
    if (kind != Kind::UserDefinedWithoutCity)
        webcam->setCity(QStringLiteral("Norway: Bergen"));
    if (kind != Kind::NoAge) {
        // The URLs name the local machine, so a request made for a record does not leave it.
        webcam->setUrl(QStringLiteral("http://127.0.0.1:1/cam.jpg"));
        webcam->setUpdateInterval(90);
        webcam->setLiveurl(QStringLiteral("http://127.0.0.1:1/cam.mjpg"));
        webcam->setTimelapseURL(QStringLiteral("http://127.0.0.1:1/day.mp4"));
        // Five minutes before the fixed present, which gives the record an age to show.
        webcam->setLastUpdate(kNow - 300);
    }
    // Called once the fields above are set, so that the state is worked out from the finished
    // record. The forced removed state comes after it and therefore has the last word.
    webcam->updateActive();
    if (kind == Kind::RemovedState)
        webcam->setActive(WebcamStateRemoved);
    return webcam;
}

// Keeps the order of the layout, so comparing the lists also checks which badge comes first. The
// rectangles are checked apart from this.
QStringList badgeNames(const WebcamCellView::TextLayout &layout)
{
    QStringList names;
    for (const auto &badge : layout.badges)
        names << badge.imageName;
    return names;
}

// Stands in for a list screen with a single row: it supplies the cell and, when the row is
// selected, notes which of the two screens the tap would have opened.
class TapRecorder final : public TableViewDataSource, public TableViewDelegate {
public:
    int numberOfRowsInSection(TableView *, int) override { return 1; }
    TableViewCell *cellForRowAtIndexPath(TableView *, const IndexPath &) override
    {
        auto *cell = new WebcamCell(TableViewCell::StyleDefault, QStringLiteral("MainListCell"));
        cell->setWebcam(webcam, false);
        return cell;
    }
    qreal heightForRowAtIndexPath(TableView *, const IndexPath &) override { return WebcamCell::kHeight; }
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &path) override
    {
        // Asks the table for the cell and not this class's own method of the same name, which
        // would build a new cell that knows nothing of the tap. The cell must have noted the touch
        // before the table reports the selection.
        auto *cell = static_cast<WebcamCell *>(table->cellForRowAtIndexPath(path));
        taps << (cell->isImageSelected() ? QStringLiteral("viewer") : QStringLiteral("details"));
    }
    // One record behind a shared pointer, so each cell made for the row shows the same webcam.
    Webcam webcam = makeWebcam(Kind::LiveVideoTimelapse);
    QStringList taps;
};

} // namespace

class tst_WebcamCell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }
    void init();
    void cleanup();

    void laysOutTextsAndBadges_data();
    void laysOutTextsAndBadges();
    void thumbnailTapThreshold_data();
    void thumbnailTapThreshold();
    void tapsOnTheTableOpenViewerOrDetails();
    void showsTheCachedThumbnailAndFailures();
    void bookmarkMarkOnlyOutsideTheBookmarksList();
    void rendersToPng();

private:
    std::unique_ptr<TestPaths> m_paths;
};

// Runs before each data row, so the clock already stands still when a test body makes its records.
void tst_WebcamCell::init()
{
    m_paths = std::make_unique<TestPaths>();
    Clock::setFixedSeconds(kNow);
    Animator::setDurationsZero(true);
}

// The queue is drained first because a pending load may still use the folders that go away with
// m_paths. Emptying the locations list drops the bookmark that one of the tests adds.
void tst_WebcamCell::cleanup()
{
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    LocationsList::sharedLocationsList()->resetForTesting();
    Clock::useSystemTime();
    m_paths.reset();
}

void tst_WebcamCell::laysOutTextsAndBadges_data()
{
    // Only the kind is stored, as a number. Qt Test calls a data function before init(), so the
    // record itself is made in the test body, after the clock is fixed.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<bool>("ageText");
    QTest::addColumn<QStringList>("badges");
    // The area the title may use, not the area its text fills. With nothing above it, it runs from
    // 115 to the right edge at 312, which is 197 wide.
    QTest::addColumn<QRectF>("titleBox");
    QTest::addColumn<bool>("removedTitle");
    QTest::addColumn<bool>("placeLine");

    // In layout order, from the right: the live badge sits nearest to the age text. The three take
    // 17 + 19 + 19 = 55 points, so an age text wider than 10 brings the total past 65.
    const QStringList all{QStringLiteral("cam_live.png"), QStringLiteral("cam_video.png"),
                          QStringLiteral("cam_timelapse.png")};
    // Age text and three badges take more than 65 points: the title goes below them, almost full width.
    QTest::newRow("long age text with three badges")
        << int(Kind::LiveVideoTimelapse) << false << true << all << QRectF(115, 25, 200, 25) << false << true;
    // The full box: 115 + 197 = 312 across and 9 + 61 = 70 down.
    QTest::newRow("nothing at the right") << int(Kind::NoAge) << false << false << QStringList()
                                          << QRectF(115, 9, 197, 61) << false << true;
    // Without a place line below the title the box sits 7 points lower, at 32 and not 25.
    QTest::newRow("user-defined without a city") << int(Kind::UserDefinedWithoutCity) << false << true << all
                                                 << QRectF(115, 32, 200, 25) << false << false;
    // Editing hides age and badges and moves the left edge 10 points in, from 115 to 125. The
    // right edge stays, as 125 + 187 = 312.
    QTest::newRow("editing") << int(Kind::LiveVideoTimelapse) << true << false << QStringList()
                             << QRectF(125, 9, 187, 61) << false << true;
    // Not active, so neither live nor video; still its time-lapse and its place.
    QTest::newRow("removed state") << int(Kind::RemovedState) << false << false
                                   << QStringList{QStringLiteral("cam_timelapse.png")}
                                   << QRectF(115, 9, 312 - 19 - 115, 61) << true << true;
    // Has a city and URLs like the removed state above, yet shows neither place nor badge. With no
    // badge at the right, the title box has its full width again.
    QTest::newRow("removed") << int(Kind::Removed) << false << false << QStringList() << QRectF(115, 9, 197, 61)
                             << true << false;
}

void tst_WebcamCell::laysOutTextsAndBadges()
{
    QFETCH(int, kind);
    QFETCH(bool, editing);
    QFETCH(bool, ageText);
    QFETCH(QStringList, badges);
    QFETCH(QRectF, titleBox);
    QFETCH(bool, removedTitle);
    QFETCH(bool, placeLine);

    const Webcam webcam = makeWebcam(Kind(kind));
    WebcamCell cell(TableViewCell::StyleDefault, QStringLiteral("MainListCell"));
    // No window lays this cell out, so the cell and its inner view are both given their size by
    // hand. The layout is forced only after webcam and editing state are set, so that it reflects
    // both.
    cell.setGeometry(0, 0, WebcamCell::kWidth, WebcamCell::kHeight);
    cell.setWebcam(webcam, false);
    cell.setEditing(editing);
    WebcamCellView *view = cell.webcamCellView();
    view->setGeometry(0, 0, WebcamCell::kWidth, WebcamCell::kHeight);
    view->layoutIfNeeded();
    const WebcamCellView::TextLayout layout = view->textLayout();

    QCOMPARE(!layout.ageText.isEmpty(), ageText);
    if (ageText) {
        // Right aligned at 312, its left edge on a whole point.
        QCOMPARE(layout.ageRect.left(), std::floor(layout.ageRect.left()));
        // Moving the left edge back to a whole point shifts the right edge by less than one. A
        // text 40.3 wide would start at 271.7, move to 271 and end at 311.3.
        QVERIFY(layout.ageRect.right() > 311 && layout.ageRect.right() <= 312);
        QCOMPARE(layout.ageRect.top(), 9.0);
    }
    QCOMPARE(badgeNames(layout), badges);
    // Badges run leftwards from the age text (or the right edge), 15 by 15, one point higher.
    qreal right = ageText ? layout.ageRect.left() : 312;
    for (const auto &badge : layout.badges) {
        // The step is the badge's 15 points plus a gap, 2 for the live badge and 4 for the others.
        // From an age text starting at 271 the three land at 254, 235 and 216; a lone time-lapse
        // badge lands at 312 - 19 = 293, where its row's title box ends.
        right -= badge.imageName == QLatin1String("cam_live.png") ? 17 : 19;
        QCOMPARE(badge.rect, QRectF(right, 8, 15, 15));
    }
    QCOMPARE(layout.titleBox, titleBox);
    QCOMPARE(layout.title, removedTitle ? Bundle::localizedString("WebcamRemoved"_tk) : webcam->title());
    // The hundredth taken off the right and bottom edges lets a text that fills the box pass
    // despite rounding.
    QVERIFY(titleBox.contains(layout.titleRect.adjusted(0, 0, -0.01, -0.01)));
    // A short title stands in the middle of its box vertically, so its top depends on how many
    // lines it takes.
    QCOMPARE(layout.titleRect.center().y(), titleBox.center().y());
    QCOMPARE(!layout.place.isEmpty(), placeLine);
    if (placeLine) {
        // The place follows the text of the title and not the box, so it moves up or down with the
        // title's height.
        QCOMPARE(layout.placeRect.topLeft(), QPointF(titleBox.left(), layout.titleRect.bottom()));
        // The limit is 196 points for a box starting at 115 and 186 for the editing box at 125.
        QVERIFY(layout.placeRect.width() <= 320 - titleBox.left() + 108 - 117);
    }
    // A removed record shows the placeholder, whatever the cache holds.
    if (removedTitle)
        QCOMPARE(view->imageView()->image(), WebcamCellView::placeholderThumbnail());
}

// The limit itself belongs to the text: 109.9 is the thumbnail, 110.0 is not. The title starts
// only at 115, so the strip between counts as text too.
void tst_WebcamCell::thumbnailTapThreshold_data()
{
    QTest::addColumn<qreal>("x");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<bool>("thumbnail");

    QTest::newRow("left edge") << 0.0 << false << true;
    QTest::newRow("just inside") << 109.9 << false << true;
    QTest::newRow("at the limit") << 110.0 << false << false;
    QTest::newRow("on the text") << 250.0 << false << false;
    QTest::newRow("editing never taps the thumbnail") << 50.0 << true << false;
}

void tst_WebcamCell::thumbnailTapThreshold()
{
    QFETCH(qreal, x);
    QFETCH(bool, editing);
    QFETCH(bool, thumbnail);

    WebcamCell cell(TableViewCell::StyleDefault, QStringLiteral("MainListCell"));
    cell.setGeometry(0, 0, WebcamCell::kWidth, WebcamCell::kHeight);
    cell.setWebcam(makeWebcam(Kind::LiveVideoTimelapse), false);
    cell.setEditing(editing);
    // The point is passed in directly because mouse events made from a QPoint have whole
    // coordinates and could not reach 109.9.
    cell.updateSelectionBackground(QPointF(x, 45), true, true, false);
    QCOMPARE(cell.isImageSelected(), thumbnail);
    if (!editing) {
        // A thumbnail tap lights the thumbnail, not the row.
        QCOMPARE(cell.selectionStyle(), thumbnail ? TableViewCell::SelectionStyleNone : TableViewCell::SelectionStyleBlue);
    }
    // Runs what the selection has put off. Nothing may stay queued for the cell, which lives on
    // the stack and ends with this function.
    DelayedCall::runDue();
    QCOMPARE(DelayedCall::pendingCount(&cell), 0);
    // The highlight belongs to a shown picture: a failed request shows the placeholder.
    cell.webcamCellView()->setSuccess(false);
    cell.redisplay();
    cell.webcamCellView()->layoutIfNeeded();
    QVERIFY(!cell.webcamCellView()->imageView()->image().isNull());
    // The cell is never shown, so isVisible() would be false in either case; isVisibleTo() tells
    // whether the view would appear if the cell did.
    QCOMPARE(cell.webcamCellView()->selectedView()->isVisibleTo(&cell), thumbnail);

    // The screens' reset before opening the viewer clears it again.
    cell.updateSelectionBackground(std::nullopt, false, true, true);
    // With no point to go by, the cell must fall back to no image selection, or the next selection
    // would still read as a thumbnail tap.
    QVERIFY(!cell.isImageSelected());
}

void tst_WebcamCell::tapsOnTheTableOpenViewerOrDetails()
{
    // Declared before the table, which is given pointers to it, and so destroyed after it.
    TapRecorder recorder;
    TableView table;
    table.resize(320, 200);
    table.setDataSource(&recorder);
    table.setTableDelegate(&recorder);
    table.reloadData();
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    TableViewCell *cell = table.cellForRowAtIndexPath(IndexPath(0, 0));
    QVERIFY(cell);
    // Thumbnail, text, thumbnail: the middle tap shows that the first one's mark does not stick,
    // and the last that it can be set again. 109 is the last whole point inside the limit.
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(50, 45));
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(200, 45));
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(109, 45));
    QCOMPARE(recorder.taps, (QStringList{QStringLiteral("viewer"), QStringLiteral("details"), QStringLiteral("viewer")}));

    // A hand's tremble within the platform's drag distance is still a tap on the thumbnail; as far
    // as the drag distance, the touch moved and leaves it, as on the phone.
    recorder.taps.clear();
    // Read from the application, because the distance differs between platforms and settings.
    const int drag = QApplication::startDragDistance();
    // The events below go to the window, so the point is turned from cell into table coordinates.
    const QPoint press = cell->mapTo(&table, QPoint(50, 45));
    // With a drag distance of 10, the third case moves 9 points and stays a thumbnail tap, while
    // the fourth moves 10 and becomes a row tap. Its end, x = 60, is still well inside 110, so the
    // distance decides here and not the place.
    for (const QPoint &tremble : {QPoint(1, 0), QPoint(-1, 1), QPoint(drag - 1, 0), QPoint(drag, 0)}) {
        QTest::mousePress(table.windowHandle(), Qt::LeftButton, {}, press);
        QTest::mouseMove(table.windowHandle(), press + tremble);
        QTest::mouseRelease(table.windowHandle(), Qt::LeftButton, {}, press + tremble);
    }
    QCOMPARE(recorder.taps, (QStringList{QStringLiteral("viewer"), QStringLiteral("viewer"), QStringLiteral("viewer"),
                                         QStringLiteral("details")}));
}

void tst_WebcamCell::showsTheCachedThumbnailAndFailures()
{
    const Webcam webcam = makeWebcam(Kind::LiveVideoTimelapse);
    const Webcam other = makeWebcam(Kind::LiveVideoTimelapse);
    // A different id, so that notices can be told apart and the file saved below belongs to the
    // first webcam alone.
    other->setWebcamtravelid(QStringLiteral("42"));
    QImage picture(128, 96, QImage::Format_RGB32);
    picture.fill(QColor(90, 140, 200));
    // The test's folders may not hold the cache directory yet, and saving an image does not create
    // it.
    QVERIFY(QDir().mkpath(QFileInfo(webcam->getCacheFilename(0)).absolutePath()));
    QVERIFY(picture.save(webcam->getCacheFilename(0), "JPEG"));

    WebcamCell cell(TableViewCell::StyleDefault, QStringLiteral("MainListCell"));
    cell.setGeometry(0, 0, WebcamCell::kWidth, WebcamCell::kHeight);
    WebcamCellView *view = cell.webcamCellView();
    QVariantMap available;
    // Registered before the cell gets its webcam, so that the announcement cannot come too early
    // to be seen. The map is kept because it is passed on to the cell as it is.
    NotificationCenter::defaultCenter().addObserver(this, ImageQueueController::kImageAvailable,
                                                    [&](const Notification &notice) { available = notice.object.toMap(); });
    cell.setWebcam(webcam, false);
    view->layoutIfNeeded();
    // Nothing in memory yet: the spinner over an empty frame, until the fill is announced.
    QVERIFY(view->imageView()->image().isNull());
    QVERIFY(view->activityView()->isAnimating());
    QVERIFY(!view->overlayView()->isVisibleTo(&cell));
    QTRY_VERIFY_WITH_TIMEOUT(!available.isEmpty(), kTimeout);
    NotificationCenter::defaultCenter().removeObserver(this);

    // A notice about another webcam changes nothing.
    cell.redisplay(QVariantMap{{QStringLiteral("webcamtravelid"), other->webcamtravelid()},
                               {QStringLiteral("size"), 0}},
                   false);
    // The notice reported a failure, but for the other id, so the success flag must stay as it
    // was.
    QVERIFY(view->isSuccess());
    cell.redisplay(available, true);
    view->layoutIfNeeded();
    // Only the size is compared: JPEG loses detail, so the pixels need not match the picture that
    // was saved.
    QCOMPARE(view->imageView()->image().size(), picture.size());
    QVERIFY(!view->activityView()->isAnimating());
    QVERIFY(view->overlayView()->isVisibleTo(&cell));
    QVERIFY(!view->selectedView()->isVisibleTo(&cell));

    // A failure keeps what is cached; a new webcam without a thumbnail starts with the spinner, and
    // its failure shows the placeholder.
    cell.redisplay(QVariantMap{{QStringLiteral("webcamtravelid"), webcam->webcamtravelid()},
                               {QStringLiteral("size"), 0}},
                   false);
    view->layoutIfNeeded();
    QVERIFY(!view->isSuccess());
    QCOMPARE(view->imageView()->image().size(), picture.size());
    cell.setWebcam(other, false);
    // No layout is forced first: setWebcam() itself has to clear the earlier failure and the old
    // picture, or a reused cell would show the wrong webcam's thumbnail.
    QVERIFY(view->isSuccess());
    QVERIFY(view->imageView()->image().isNull());
    QVERIFY(view->activityView()->isAnimating());
    cell.redisplay(QVariantMap{{QStringLiteral("webcamtravelid"), other->webcamtravelid()},
                               {QStringLiteral("size"), 0}},
                   false);
    view->layoutIfNeeded();
    QCOMPARE(view->imageView()->image(), WebcamCellView::placeholderThumbnail());
    // A full-screen notice for the webcam is no thumbnail.
    cell.redisplay(QVariantMap{{QStringLiteral("webcamtravelid"), other->webcamtravelid()},
                               {QStringLiteral("size"), 1}},
                   true);
    // The notice has the right id and reports success, but its size is 1. The flag left false by
    // the failure before it shows that the notice was passed over.
    QVERIFY(!view->isSuccess());
}

void tst_WebcamCell::bookmarkMarkOnlyOutsideTheBookmarksList()
{
    const Webcam webcam = makeWebcam(Kind::LiveVideoTimelapse);
    // Must come before the cell gets the webcam, since the mark depends on the shared list.
    // cleanup() empties that list again.
    QVERIFY(LocationsList::sharedLocationsList()->addLocationAtGivenPosition(webcam, false));
    WebcamCell cell(TableViewCell::StyleDefault, QStringLiteral("MainListCell"));
    cell.setGeometry(0, 0, WebcamCell::kWidth, WebcamCell::kHeight);
    cell.setWebcam(webcam, false);
    cell.webcamCellView()->layoutIfNeeded();
    QVERIFY(cell.webcamCellView()->bookmarkIcon()->isVisibleTo(&cell));
    // The second argument tells the cell that it stands in the bookmarks list, where the mark
    // would say nothing new. The webcam is still bookmarked, so only this argument can hide it.
    cell.setWebcam(webcam, true);
    cell.webcamCellView()->layoutIfNeeded();
    QVERIFY(!cell.webcamCellView()->bookmarkIcon()->isVisibleTo(&cell));
}

// Draws one sheet for looking at by eye. It checks that the picture can be saved, not what it
// shows.
void tst_WebcamCell::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/camlists");
    QVERIFY(QDir().mkpath(dir));
    const Webcam cached = makeWebcam(Kind::NoAge);
    QImage picture(128, 96, QImage::Format_RGB32);
    picture.fill(QColor(90, 140, 200));
    QVERIFY(QDir().mkpath(QFileInfo(cached->getCacheFilename(0)).absolutePath()));
    QVERIFY(picture.save(cached->getCacheFilename(0), "JPEG"));

    // The flag beside each record is its editing state; the last row repeats the first record's
    // kind with editing on.
    const QList<std::pair<Webcam, bool>> rows{{makeWebcam(Kind::LiveVideoTimelapse), false},
                                              {cached, false},
                                              {makeWebcam(Kind::UserDefinedWithoutCity), false},
                                              {makeWebcam(Kind::RemovedState), false},
                                              {makeWebcam(Kind::LiveVideoTimelapse), true}};
    QWidget sheet;
    sheet.resize(WebcamCell::kWidth, WebcamCell::kHeight * int(rows.size()));
    QList<WebcamCell *> cells;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The sheet is the parent and deletes the cells, so the list below only borrows them.
        auto *cell = new WebcamCell(TableViewCell::StyleDefault, QStringLiteral("MainListCell"), &sheet);
        cell->setGeometry(0, int(i) * WebcamCell::kHeight, WebcamCell::kWidth, WebcamCell::kHeight);
        cell->setWebcam(rows.at(i).first, false);
        cell->setEditing(rows.at(i).second);
        cells << cell;
    }
    // A first layout before the wait, so that loads it sets off are done when the notices go out;
    // the notices then call for the second layout further down.
    for (WebcamCell *cell : cells)
        cell->webcamCellView()->layoutIfNeeded();
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    // Each cell is told by hand that its thumbnail has arrived, because nothing in this test
    // passes the queue's notices on to the cells.
    for (WebcamCell *cell : cells)
        cell->redisplay(QVariantMap{{QStringLiteral("webcamtravelid"), cell->getWebcam()->webcamtravelid()},
                                    {QStringLiteral("size"), 0}},
                        true);
    for (WebcamCell *cell : cells)
        cell->webcamCellView()->layoutIfNeeded();
    // grab() renders the sheet and its children without a window on screen.
    const QImage image = sheet.grab().toImage();
    QVERIFY(image.save(dir + QStringLiteral("/webcam_cells.png")));
}

QTEST_MAIN(tst_WebcamCell)
#include "tst_WebcamCell.moc"
