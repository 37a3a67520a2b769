/*
 * Runs an ImageQueueController against a loopback HTTP server, a test cache folder, a fixed clock
 * and a forced network state, and judges it by the notifications it posts, the files it stores and
 * the requests the server saw. A test sets routes and cache files first, hands in request
 * dictionaries, checks what happened inside the call, then calls waitForPendingWork() before it
 * looks at the results of background work. init() and cleanup() rebuild and restore the state
 * around each test, since clock, reachability, screen traits and notification centre are shared by
 * the process. Notifications are collected in m_posted, whose order the tests compare.
 */
#include <atomic>
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include "DataModel/ScreenTraits.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamLogins.h"
#include "Foundation/Clock.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Paths.h"
#include "Net/Reachability.h"
#include "Networking/ImageCacheFiles.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "Security/Keychain.h"
#include "Services/Logger.h"
#include "Services/NetworkIndicator.h"
#include "Net/LoopbackHttpServer.h"
#include "support/RecordingLogSink.h"
#include "support/TestKeychain.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// The two forms of id select different rules in the controller: a decimal number stands for a
// webcam of the directory, a UUID for a camera of the user's own. decision_data() shows the
// difference: a missing thumbnail is downloaded as size 0 for the first, but made from a download
// of size 1 for the second.
const QString kDirectoryId = QStringLiteral("1234567890");
const QString kCameraId = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
// Whole seconds, because HTTP dates carry no fraction: a time that goes out through httpDate() and
// comes back as a file time compares equal. With the clock fixed here, ages in the tests are exact
// however slowly a test runs.
const QDateTime kNow = QDateTime(QDate(2024, 3, 10), QTime(12, 0, 0), Qt::UTC);
// init() observes these four names, so m_posted and postedNames() stay blind to a notification
// that is not in this list.
const QStringList kNotificationNames{QString::fromLatin1(ImageQueueController::kImageLoading),
                                     QString::fromLatin1(ImageQueueController::kImageAvailable),
                                     QString::fromLatin1(ImageQueueController::kImageFailed),
                                     QString::fromLatin1(ImageQueueController::kImageLoadingFinished)};

// Encodes a plain picture in memory; a failed write gives an empty array. The same size and colour
// give the same bytes, which lets tests compare a stored file with the result of a second call, as
// cameraThumbnailIsMadeFromItsImage() does with 640 x 480.
QByteArray jpeg(const QSize &size = QSize(320, 240), const QColor &color = Qt::darkCyan)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    return writer.write(image) ? data : QByteArray();
}

// The format is detected from the content, as a buffer has no file name to go by. The size is that
// of the decoded picture, not the one in the header: another format gives an invalid QSize, and a
// JPEG that cannot be decoded gives 0 x 0.
QSize jpegSize(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.format() == "jpeg" ? reader.read().size() : QSize();
}

// The C locale keeps day and month names in English whatever the system's language, and GMT is
// quoted so that it passes as plain text. Milliseconds are lost, so a time that is compared
// afterwards has to be a whole second.
QString httpDate(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

// Works in milliseconds so that the 900.9 s rows of decision_data() keep their fraction. As the
// clock stands at kNow, the result is an exact age for the controller.
QDateTime secondsBeforeNow(double seconds)
{
    return kNow.addMSecs(-qint64(seconds * 1000.0));
}

// The controller and ImageRequest declare their names as char constants, while dictionaries and
// recorded notifications hold QString; this brings both to one type.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Call Logger::shared().flush() first, as the tests that read the log do, so that lines still on
// their way have reached the sink.
QStringList loggedLines(const RecordingLogSink &sink)
{
    QStringList lines;
    for (const LogMessage &message : sink.messages())
        lines.append(message.message);
    return lines;
}

// One recorded notification. The object is turned into a map on arrival, so a later change to the
// sender's dictionary does not alter the record.
struct Posted {
    QString name;
    QVariantMap object;
};

} // namespace

// Each test gets its own controller, server and paths from init(), so a running download, a failed
// address or a cache file of one test does not reach the next. The helpers build requests and
// files in the form the controller expects.
class tst_ImageQueueController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void decision_data();
    void decision();
    void getImageAnswersFromTheCacheFile();
    void getImageWithoutBrowserAgentLeavesTheDownloadToTheDecision();
    void memoryCacheFillsOncePerFile();
    void memoryCacheRaisesLastUpdate();
    void memoryCacheRoundsTabletThumbnails();
    void undecodableFileIsNotReadAgain();
    void undecodableThumbnailIsFetchedAnewThoughRecent();
    void aThumbnailOlderThanThePictureIsMadeFromThePicture();
    void waitingAndRunningRequests();
    void admissionOnMobileNetwork();
    void admissionOnWiFi();
    void failedCameraAddressIsRefusedUntilCleared();
    void directoryAddressesNeverCountAsFailedCameras();
    void widthFollowsReachability_data();
    void widthFollowsReachability();
    void switchingToMobileLetsRunningDownloadsFinish();
    void startTimesAreReadSafelyFromOtherThreads();
    void responseJudgement_data();
    void responseJudgement();
    void onlyHttpAddressesAreFetched_data();
    void onlyHttpAddressesAreFetched();
    void requestWithoutAddressIsRefusedAtOnce();
    void refererAndUserAgent();
    void refererWithLineBreakIsDropped();
    void credentialsReachOnlyTheCamerasHost();
    void aLoginNotReadYetIsReadByTheDownload();
    void imageTimeAndUnchangedImage();
    void unreadableLastModifiedIsAnnounced();
    void unsafeIdsNameNoFile();
    void largeImagesAreStoredShrunk();
    void cameraThumbnailIsMadeFromItsImage();
    void aNewPictureRenewsTheThumbnailShown();
    void nothingIsStoredWithoutTheFolder_data();
    void nothingIsStoredWithoutTheFolder();
    void aThumbnailTheLastRunStoredShowsUntilItsNewOne();
    void keptThumbnailsAreInTheMemoryCacheBeforeTheirRequests();

private:
    // Good for the server of the current test: init() starts a new one each time, so addresses
    // have to be built at run time and cannot be constants.
    QString address(const QString &path) const { return m_server->url(path).toString(); }
    void serveImage(const QString &path, const QByteArray &body = jpeg(), const LoopbackHttpServer::HeaderList &headers = {},
                    int delayMs = 0);
    QVariantMap request(const QString &id, int size, const QString &path, bool browserAgent = false) const;
    void writeCacheFile(int kind, const QString &id, double ageSeconds, const QByteArray &data = jpeg(QSize(128, 96)));
    void setReachability(int status);
    QList<Posted> posted(const char *name) const;
    QStringList postedNames() const;
    QStringList started() const;

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<ImageQueueController> m_controller;
    std::shared_ptr<RecordingLogSink> m_log;
    // Stands as the owner of the observers added in init(), so that one removeObserver() call in
    // cleanup() takes out all four.
    QObject m_observer;
    // Filled in order of arrival. A test with several phases clears it between them; otherwise
    // first() and last() would belong to different downloads.
    QList<Posted> m_posted;
};

// Order matters here: the test paths come before the cache folder is made in them, the clock is
// fixed before the controller exists, and the controller exists before the reachability is forced,
// so that it receives the change. The observers come last, so that setting up leaves nothing in
// m_posted.
void tst_ImageQueueController::init()
{
    NetworkIndicator::shared().resetNetworkUse();
    m_paths = std::make_unique<TestPaths>();
    // The controller does not make this folder itself: nothingIsStoredWithoutTheFolder() removes
    // it and expects the pictures to fail as not stored.
    QVERIFY(QDir().mkpath(ImageCacheFiles::folder()));
    Clock::setFixed(kNow);
    ScreenTraits::setScreenTraits(ScreenTraits::Phone, 1.0);
    m_server = std::make_unique<LoopbackHttpServer>();
    // On a thread of its own the server can answer while the test thread is busy or waiting, and
    // delayed routes really overlap.
    QVERIFY(m_server->start(LoopbackHttpServer::Mode::OwnThread));
    m_controller = std::make_unique<ImageQueueController>();
    // Wi-Fi is the starting point for tests that do not choose a network: five downloads at once,
    // and a limit of 2 for identical requests.
    setReachability(Reachability::ReachableViaWiFi);
    m_log = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(m_log);
    // Errors and warnings are what the tests look for in m_log: a failed download and an
    // unreadable Last-Modified.
    LogLevel::named(QStringLiteral("ImageQueueController")).set(LogFlag::Error | LogFlag::Warning);
    m_posted.clear();
    for (const QString &name : kNotificationNames) {
        NotificationCenter::defaultCenter().addObserver(&m_observer, name, [this](const Notification &notification) {
            m_posted.append({notification.name, notification.object.toMap()});
        });
    }
}

// Waits first, because some tests, such as admissionOnWiFi(), end with downloads still running
// against m_server. Then the controller goes before the server, and the settings shared by the
// process are put back before the paths are dropped. m_controller is used without a check, so a
// test that resets it has to put a new one in its place before it ends.
void tst_ImageQueueController::cleanup()
{
    QVERIFY(m_controller->waitForPendingWork());
    m_controller.reset();
    NotificationCenter::defaultCenter().removeObserver(&m_observer);
    m_server.reset();
    Logger::shared().removeSink(m_log);
    Reachability::shared().setForcedStatus(std::nullopt);
    ScreenTraits::setScreenTraits(ScreenTraits::Phone, 1.0);
    Clock::useSystemTime();
    m_paths.reset();
}

// Setting a path again replaces its answer, which is how tests let a camera change its picture or
// recover from a failure. The delay holds a download in flight long enough to examine the lists of
// running and waiting requests.
void tst_ImageQueueController::serveImage(const QString &path, const QByteArray &body,
                                          const LoopbackHttpServer::HeaderList &headers, int delayMs)
{
    LoopbackHttpServer::Route route;
    route.body = body;
    route.headers = headers;
    route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
    route.delayMs = delayMs;
    m_server->setRoute(path, route);
}

// Leaves out reload, live, forced thumbnail, referer and login; tests insert the ones they need.
// The path goes through address() even when it is empty, so a test of other addresses has to
// overwrite kUrl afterwards.
QVariantMap tst_ImageQueueController::request(const QString &id, int size, const QString &path, bool browserAgent) const
{
    return {{key(ImageRequest::kUrl), address(path)},
            {key(ImageRequest::kWebcamTravelId), id},
            {key(ImageRequest::kSize), size},
            {key(ImageRequest::kBrowserAgent), browserAgent}};
}

// Sets the age after closing the file, because writing would give it a new time. A QVERIFY that
// fails here leaves this helper and not the test, which goes on but is marked as failed. The
// default picture is 128 x 96, the size of a thumbnail at pixel ratio 1.
void tst_ImageQueueController::writeCacheFile(int kind, const QString &id, double ageSeconds, const QByteArray &data)
{
    const QString path = ImageCacheFiles::path(kind, id);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    QVERIFY(ImageCacheFiles::setModificationTime(path, secondsBeforeNow(ageSeconds)));
}

// Forces another state first, so that the second call is a real change even if the wanted state
// already holds. For Wi-Fi that is mobile, then Wi-Fi; for mobile or no network it is Wi-Fi first,
// so the controller passes through its wider setting for a moment.
void tst_ImageQueueController::setReachability(int status)
{
    // Through the monitor's change signal, as the program sees it.
    Reachability::shared().setForcedStatus(status == Reachability::ReachableViaWiFi ? Reachability::ReachableViaMobile
                                                                                   : Reachability::ReachableViaWiFi);
    Reachability::shared().setForcedStatus(status);
}

// Keeps the order of arrival, which tests use to tell a picture from the thumbnail made after it.
QList<Posted> tst_ImageQueueController::posted(const char *name) const
{
    QList<Posted> result;
    for (const Posted &notification : m_posted) {
        if (notification.name == QLatin1String(name))
            result.append(notification);
    }
    return result;
}

QStringList tst_ImageQueueController::postedNames() const
{
    QStringList names;
    for (const Posted &notification : m_posted)
        names.append(notification.name);
    return names;
}

// The downloads started, as "<size>" with "f" when the thumbnail is to be made from the image.
QStringList tst_ImageQueueController::started() const
{
    QStringList result;
    // Built from kImageLoading, which is posted when a download starts, so a request that is still
    // waiting or was refused does not appear. A camera's thumbnail shows as "1f": size 1 is
    // fetched, and the thumbnail is to follow from it.
    for (const Posted &notification : posted(ImageQueueController::kImageLoading)) {
        result.append(QString::number(ImageRequest::size(notification.object))
                      + (ImageRequest::flag(notification.object, ImageRequest::kForceThumbnail) ? QStringLiteral("f")
                                                                                               : QString()));
    }
    return result;
}

// ---- Decision

void tst_ImageQueueController::decision_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("directory");
    QTest::addColumn<double>("fileAge");     // of the requested kind: -1 no file, -2 empty file
    QTest::addColumn<double>("fullAge");     // of the full-screen file, for thumbnails: -1 none
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("reload");
    QTest::addColumn<bool>("forceThumbnail");
    QTest::addColumn<double>("lastLoadAge"); // -1: not downloaded in this run
    QTest::addColumn<QString>("downloads");
    QTest::addColumn<bool>("derivesThumbnail");

    // The last parameter defaults to false, so the rows that expect a thumbnail made from a stored
    // picture stand out. An empty downloads string means that nothing may be started.
    const auto row = [](const char *name, int kind, bool directory, double fileAge, double fullAge, bool live,
                        bool reload, bool force, double lastLoadAge, const char *downloads, bool derives = false) {
        QTest::newRow(name) << kind << directory << fileAge << fullAge << live << reload << force << lastLoadAge
                            << QString::fromLatin1(downloads) << derives;
    };
    // A directory file is replaced once it is 901 s old, while 900.9 s still counts as recent. A
    // missing or empty file is fetched whatever its time: decision() writes the empty one with age
    // 0.
    row("directory thumbnail 100 s old", 0, true, 100, -1, false, false, false, -1, "");
    row("directory thumbnail 1000 s old", 0, true, 1000, -1, false, false, false, -1, "0");
    row("directory thumbnail 900.9 s old", 0, true, 900.9, -1, false, false, false, -1, "");
    row("directory thumbnail 901 s old", 0, true, 901, -1, false, false, false, -1, "0");
    row("directory thumbnail missing", 0, true, -1, -1, false, false, false, -1, "0");
    row("directory thumbnail empty", 0, true, -2, -1, false, false, false, -1, "0");
    // The file alone, at 1000 s, would ask for a download. A download of the same address less
    // than 901 s ago holds it back, so a source that keeps sending an old picture is not asked at
    // every request.
    row("address downloaded 100 s ago", 0, true, 1000, -1, false, false, false, 100, "");
    row("address downloaded 900.9 s ago", 0, true, 1000, -1, false, false, false, 900.9, "");
    row("address downloaded 901 s ago", 0, true, 1000, -1, false, false, false, 901, "0");
    // Reload passes over both limits: the file and the last download are 100 s old here.
    row("directory thumbnail reload", 0, true, 100, -1, false, true, false, 100, "0");
    // Recent by both limits, yet fetched, because the stored picture (50 s) is newer than the
    // thumbnail (100 s). With the picture at 200 s, in the next row, the thumbnail stands.
    row("full screen newer than thumbnail", 0, true, 100, 50, false, false, false, 100, "0");
    row("full screen older than thumbnail", 0, true, 100, 200, false, false, false, -1, "");
    row("directory full screen 100 s old", 1, true, 100, -1, false, false, false, -1, "");
    row("directory full screen 1000 s old", 1, true, 1000, -1, false, false, false, -1, "1");
    // For a live webcam the age of the full-screen file does not matter. A missing file or a
    // reload starts the download, the reload even 10 s after the last one.
    row("live full screen 1000 s old", 1, true, 1000, -1, true, false, false, -1, "");
    row("live full screen missing", 1, true, -1, -1, true, false, false, -1, "1");
    row("live full screen reload", 1, true, 1000, -1, true, true, false, 10, "1");
    row("directory icon missing", 2, true, -1, -1, false, false, false, -1, "2");
    row("directory icon 100 s old", 2, true, 100, -1, false, false, false, -1, "");
    // For a camera of the user's own the picture is fetched, not a thumbnail, and the flag asks
    // for the thumbnail to be made from it. With reload set and no files, nothing is started.
    row("camera thumbnail without files", 0, false, -1, -1, false, false, false, -1, "1f");
    row("camera thumbnail reload without files", 0, false, -1, -1, false, true, false, -1, "");
    row("camera thumbnail, image 1000 s old", 0, false, -1, 1000, false, false, false, -1, "1f");
    // A stored picture 100 s old serves as the source without a download if the thumbnail is
    // missing or older, 300 s against 100 s. A thumbnail of 50 s is newer than the picture and is
    // left alone. In the row above, at 1000 s, the picture is too old to be used and is fetched
    // again.
    row("camera thumbnail, image 100 s old", 0, false, -1, 100, false, false, false, -1, "", true);
    row("camera thumbnail older than its image", 0, false, 300, 100, false, false, false, -1, "", true);
    row("camera thumbnail newer than its image", 0, false, 50, 100, false, false, false, -1, "", false);
    row("camera image missing", 1, false, -1, -1, false, false, false, -1, "1");
    // Age does not start a download of a camera's picture, not even 5000 s; a missing file or a
    // reload does.
    row("camera image 5000 s old", 1, false, 5000, -1, false, false, false, -1, "");
    row("camera image reload", 1, false, 100, -1, true, true, false, -1, "1");
    row("camera image with thumbnail wanted", 1, false, 100, -1, false, false, true, -1, "", true);
}

// Puts the files and times of a row in place, then enters at processImageRequest(), past
// getImage() and its immediate answers, so that the decision alone is measured.
void tst_ImageQueueController::decision()
{
    QFETCH(int, kind);
    QFETCH(bool, directory);
    QFETCH(double, fileAge);
    QFETCH(double, fullAge);
    QFETCH(double, lastLoadAge);
    QFETCH(bool, derivesThumbnail);
    const QString id = directory ? kDirectoryId : kCameraId;
    serveImage(QStringLiteral("/cam.jpg"));
    // The negative values are exact markers, not computed ages, so a double can be compared with
    // == here.
    if (fileAge == -2)
        writeCacheFile(kind, id, 0, QByteArray());
    else if (fileAge >= 0)
        writeCacheFile(kind, id, fileAge);
    // Larger than a thumbnail, so the check for 128 x 96 below shows that the picture was scaled
    // down: 640 / 5 = 128 and 480 / 5 = 96.
    if (kind == ImageCacheThumbnail && fullAge >= 0)
        writeCacheFile(ImageCacheFullscreen, id, fullAge, jpeg(QSize(640, 480)));

    QVariantMap wanted = request(id, kind, QStringLiteral("/cam.jpg"));
    QFETCH(bool, live);
    QFETCH(bool, reload);
    QFETCH(bool, forceThumbnail);
    wanted.insert(key(ImageRequest::kLive), live);
    wanted.insert(key(ImageRequest::kReload), reload);
    wanted.insert(key(ImageRequest::kForceThumbnail), forceThumbnail);
    // Takes the place of the start time the controller records for an address; nullopt means that
    // it was not downloaded in this run.
    const std::optional<QDateTime> lastLoad =
        lastLoadAge >= 0 ? std::optional<QDateTime>(secondsBeforeNow(lastLoadAge)) : std::nullopt;
    m_controller->processImageRequest(ImageRequest::completed(wanted, lastLoad));
    QVERIFY(m_controller->waitForPendingWork());

    QTEST(started().join(QLatin1Char(',')), "downloads");
    if (derivesThumbnail) {
        const ImageCacheFiles::FileState thumbnail = ImageCacheFiles::state(ImageCacheFiles::path(0, id));
        QVERIFY(thumbnail.isUsable());
        // A derived thumbnail carries the time of the picture it came from, not the time it was
        // made, so that the two ages stay comparable. For a thumbnail request the picture's age is
        // in fullAge; when the picture itself was requested, it is in fileAge.
        QCOMPARE(thumbnail.modified, secondsBeforeNow(kind == ImageCacheThumbnail ? fullAge : fileAge));
        QCOMPARE(jpegSize(ImageCacheFiles::read(ImageCacheFiles::path(0, id))), QSize(128, 96));
        QVERIFY(m_controller->cachedThumbnail(ImageCacheFiles::path(0, id)));
    }
}

// ---- Answers from the cache

void tst_ImageQueueController::getImageAnswersFromTheCacheFile()
{
    // No route is set for this address: the answer has to come from the file, and the request
    // count at the end confirms it. The dictionary holds just three keys, so the first
    // notification can be compared with exactly what the caller passed.
    writeCacheFile(ImageCacheThumbnail, kDirectoryId, 100);
    const QVariantMap wanted{{key(ImageRequest::kUrl), address(QStringLiteral("/t.jpg"))},
                             {key(ImageRequest::kWebcamTravelId), kDirectoryId},
                             {key(ImageRequest::kSize), 0}};
    const QImage image = m_controller->getImage(wanted);
    QCOMPARE(image.size(), QSize(128, 96));
    // Announced before the answer returns, with the caller's own dictionary.
    QCOMPARE(m_posted.size(), 1);
    QCOMPARE(m_posted.first().name, key(ImageQueueController::kImageAvailable));
    QCOMPARE(m_posted.first().object, wanted);

    // The work behind the call announces the file a second time, now with the completed
    // dictionary, and puts the thumbnail into the memory cache.
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(postedNames(), QStringList(2, key(ImageQueueController::kImageAvailable)));
    QCOMPARE(m_posted.last().object, ImageRequest::completed(wanted, std::nullopt));
    QVERIFY(m_controller->cachedThumbnail(ImageCacheFiles::path(0, kDirectoryId)));
    QCOMPARE(m_server->requestCount(), 0);
}

void tst_ImageQueueController::getImageWithoutBrowserAgentLeavesTheDownloadToTheDecision()
{
    serveImage(QStringLiteral("/t.jpg"));
    // request() sets the browser-agent key even for false, so it is removed here: its absence is
    // the case under test. getImage() then neither starts nor queues a download itself; both lists
    // are empty when it returns, and the download shows up after the wait.
    QVariantMap wanted = request(kDirectoryId, 0, QStringLiteral("/t.jpg"));
    wanted.remove(key(ImageRequest::kBrowserAgent));
    QVERIFY(m_controller->getImage(wanted).isNull());
    QVERIFY(m_controller->currentlyLoading().isEmpty());
    QVERIFY(m_controller->loadingQueue().isEmpty());

    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(started(), QStringList{QStringLiteral("0")});
    QCOMPARE(m_server->requestCount(QStringLiteral("/t.jpg")), 1);
    // The start time is recorded under the address. It is the value that holds back a further
    // download of the same address for a while.
    QVERIFY(m_controller->loadingTimestamp(address(QStringLiteral("/t.jpg"))).has_value());
}

// A miss in the memory cache queues the file for reading and returns a null image; the caller asks
// again once the file has been announced. The second miss adds no second entry for the same path.
void tst_ImageQueueController::memoryCacheFillsOncePerFile()
{
    std::shared_ptr<WebcamElement> webcam = WebcamElement::initNewWebcamTravel();
    webcam->setWebcamtravelid(kDirectoryId);
    const QString path = webcam->getCacheFilename(0);
    QVERIFY(m_controller->imageFromCacheForWebcam(*webcam, 0).isNull());
    QVERIFY(m_controller->imageFromCacheForWebcam(*webcam, 0).isNull());
    QCOMPARE(m_controller->thumbnailCacheQueue(), QStringList{path});
    // A file that does not exist leaves the queue without a notification, so it can be queued
    // again once it has been written, as the next part does.
    QVERIFY(m_controller->waitForPendingWork());
    QVERIFY(m_controller->thumbnailCacheQueue().isEmpty());
    QVERIFY(m_posted.isEmpty());

    // The webcam's own time, 1000 s back, goes into the announcement although the file is 100 s
    // old. The two ages differ on purpose, so the comparison below can tell them apart.
    webcam->setLastUpdate(kNow.toSecsSinceEpoch() - 1000.0);
    writeCacheFile(ImageCacheThumbnail, kDirectoryId, 100);
    QVERIFY(m_controller->imageFromCacheForWebcam(*webcam, 0).isNull());
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(postedNames(), QStringList{key(ImageQueueController::kImageAvailable)});
    // The last update is a number of seconds here, as the webcam holds it. The announcement after
    // a download carries a QDateTime under the same key, as imageTimeAndUnchangedImage() shows.
    const QVariantMap expected{{key(ImageRequest::kUrl), webcam->getImageURL(0, false)},
                               {key(ImageRequest::kWebcamTravelId), kDirectoryId},
                               {key(ImageRequest::kSize), 0},
                               {key(ImageRequest::kLastUpdate), kNow.toSecsSinceEpoch() - 1000.0}};
    QCOMPARE(m_posted.first().object, expected);

    const QImage image = m_controller->imageFromCacheForWebcam(*webcam, 0);
    QCOMPARE(image.size(), QSize(128, 96));
    // The cached picture is held as premultiplied ARGB, although a JPEG has no alpha channel.
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
}

// A hit in the memory cache also moves the webcam's time forward to that of the file, but not
// back: with the file at 100 s, a webcam at 1000 s comes to 100 s and one at 10 s stays.
void tst_ImageQueueController::memoryCacheRaisesLastUpdate()
{
    writeCacheFile(ImageCacheThumbnail, kDirectoryId, 100);
    const QString path = ImageCacheFiles::path(0, kDirectoryId);
    // Fills the cache before the webcams are asked about; on a miss there would be a null image
    // and no time to take over.
    m_controller->addThumbnailToCache(path, {});
    QVERIFY(m_controller->waitForPendingWork());

    std::shared_ptr<WebcamElement> older = WebcamElement::initNewWebcamTravel();
    older->setWebcamtravelid(kDirectoryId);
    older->setLastUpdate(kNow.toSecsSinceEpoch() - 1000.0);
    QVERIFY(!m_controller->imageFromCacheForWebcam(*older, 0).isNull());
    QCOMPARE(older->lastUpdate().value_or(0), kNow.toSecsSinceEpoch() - 100.0);

    std::shared_ptr<WebcamElement> newer = WebcamElement::initNewWebcamTravel();
    newer->setWebcamtravelid(kDirectoryId);
    newer->setLastUpdate(kNow.toSecsSinceEpoch() - 10.0);
    QVERIFY(!m_controller->imageFromCacheForWebcam(*newer, 0).isNull());
    QCOMPARE(newer->lastUpdate().value_or(0), kNow.toSecsSinceEpoch() - 10.0);
}

// The rounding is part of the cached picture, so the traits are set before the file is added. In
// the 128 x 96 picture the corner is transparent and the centre, at 64, 48, is opaque.
// cachedThumbnail() is read without a wait, because the cache is filled by the time
// addThumbnailToCache() returns.
void tst_ImageQueueController::memoryCacheRoundsTabletThumbnails()
{
    ScreenTraits::setScreenTraits(ScreenTraits::Tablet, 1.0);
    writeCacheFile(ImageCacheThumbnail, kDirectoryId, 100);
    const QString path = ImageCacheFiles::path(0, kDirectoryId);
    m_controller->addThumbnailToCache(path, {});
    const std::optional<ImageCacheObject> cached = m_controller->cachedThumbnail(path);
    QVERIFY(cached);
    QCOMPARE(qAlpha(cached->image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(cached->image.pixel(64, 48)), 255);
    QCOMPARE(cached->timestamp, secondsBeforeNow(100));
}

// A missing file leaves the queue, but a file that cannot be decoded stays in it after the work is
// done. As a queued path is not added twice, that entry keeps later misses from reading the same
// bytes again.
void tst_ImageQueueController::undecodableFileIsNotReadAgain()
{
    writeCacheFile(ImageCacheThumbnail, kDirectoryId, 100, "no image at all");
    std::shared_ptr<WebcamElement> webcam = WebcamElement::initNewWebcamTravel();
    webcam->setWebcamtravelid(kDirectoryId);
    QVERIFY(m_controller->imageFromCacheForWebcam(*webcam, 0).isNull());
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(m_controller->thumbnailCacheQueue(), QStringList{webcam->getCacheFilename(0)});
    QVERIFY(m_posted.isEmpty());
}

// A damaged thumbnail file written a moment ago: by its age alone no download would replace it, and
// its row would stay without a picture.
void tst_ImageQueueController::undecodableThumbnailIsFetchedAnewThoughRecent()
{
    // At 100 s the file is well within the 901 s limit, so the one request counted below comes
    // from its contents and not from its age.
    writeCacheFile(ImageCacheThumbnail, kDirectoryId, 100, "no image at all");
    serveImage(QStringLiteral("/thumb.jpg"), jpeg());
    m_controller->updateImageCache(request(kDirectoryId, ImageCacheThumbnail, QStringLiteral("/thumb.jpg")));
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(m_server->requestCount(QStringLiteral("/thumb.jpg")), 1);
    const QString path = ImageCacheFiles::path(ImageCacheThumbnail, kDirectoryId);
    QVERIFY(!ImageCacheFiles::readImage(path).isNull());
    QVERIFY(m_controller->cachedThumbnail(path));
    // The file it stored is shown from then on, not fetched again.
    m_controller->updateImageCache(request(kDirectoryId, ImageCacheThumbnail, QStringLiteral("/thumb.jpg")));
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(m_server->requestCount(QStringLiteral("/thumb.jpg")), 1);
}

// A live webcam's picture came a minute ago; the directory's copy of its thumbnail is from an hour
// ago. The list shows the picture of a minute ago, not the older one beside it.
void tst_ImageQueueController::aThumbnailOlderThanThePictureIsMadeFromThePicture()
{
    // Times and colours tell the sources apart: the stored thumbnail (7200 s) and the directory's
    // answer (3600 s) are blue, the stored picture (60 s) is red. The thumbnail is fetched because
    // it is older than the picture, but the answer is older than the picture too, so the result
    // has to be red.
    writeCacheFile(ImageCacheThumbnail, kDirectoryId, 7200, jpeg(QSize(128, 96), Qt::blue));
    writeCacheFile(ImageCacheFullscreen, kDirectoryId, 60, jpeg(QSize(640, 480), Qt::red));
    serveImage(QStringLiteral("/thumb.jpg"), jpeg(QSize(128, 96), Qt::blue),
               {{"Last-Modified", httpDate(secondsBeforeNow(3600)).toLatin1()}});
    m_controller->updateImageCache(request(kDirectoryId, ImageCacheThumbnail, QStringLiteral("/thumb.jpg")));
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(m_server->requestCount(QStringLiteral("/thumb.jpg")), 1);
    const QString path = ImageCacheFiles::path(ImageCacheThumbnail, kDirectoryId);
    const QImage shown = ImageCacheFiles::readImage(path);
    QVERIFY(!shown.isNull());
    const QColor pixel = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    // A margin of 60 between the channels is far more than JPEG loss and scaling do to a plain
    // colour.
    QVERIFY2(pixel.red() > pixel.blue() + 60, qPrintable(pixel.name()));
    // File and memory cache both take the picture's time. With the 3600 s of the answer, the
    // thumbnail would again be older than the picture, and the next request would fetch it once
    // more.
    QCOMPARE(ImageCacheFiles::state(path).modified, secondsBeforeNow(60));
    const std::optional<ImageCacheObject> cached = m_controller->cachedThumbnail(path);
    QVERIFY(cached);
    QCOMPARE(cached->timestamp, secondsBeforeNow(60));
}

// ---- Queue and admission

void tst_ImageQueueController::waitingAndRunningRequests()
{
    // Two downloads fit on a mobile network, so the first two addresses run and both requests for
    // the third one wait. Those two differ in size, which makes them separate entries under one
    // address.
    setReachability(Reachability::ReachableViaMobile);
    serveImage(QStringLiteral("/a.jpg"), jpeg(), {}, 800);
    serveImage(QStringLiteral("/b.jpg"), jpeg(), {}, 800);
    serveImage(QStringLiteral("/c.jpg"));
    m_controller->addDownloadImageOperation(request(kDirectoryId, 0, QStringLiteral("/a.jpg")));
    m_controller->addDownloadImageOperation(request(kDirectoryId, 0, QStringLiteral("/b.jpg")));
    m_controller->addDownloadImageOperation(request(kDirectoryId, 0, QStringLiteral("/c.jpg")));
    m_controller->addDownloadImageOperation(request(kDirectoryId, 1, QStringLiteral("/c.jpg")));
    QCOMPARE(m_controller->currentlyLoading().size(), 2);
    QCOMPARE(m_controller->loadingQueue().size(), 2);

    // An empty address matches nothing. For the others, running and waiting requests both count.
    QVERIFY(!m_controller->isURLCurrentlyLoadingOrQueued(QString()));
    QVERIFY(!m_controller->isURLCurrentlyLoadingOrQueued(address(QStringLiteral("/d.jpg"))));
    QVERIFY(m_controller->isURLCurrentlyLoadingOrQueued(address(QStringLiteral("/a.jpg"))));
    QVERIFY(m_controller->isURLCurrentlyLoadingOrQueued(address(QStringLiteral("/c.jpg"))));

    // Removal goes by address and takes out waiting requests: both sizes of c.jpg go at once and
    // do not reach the server. A running download, like a.jpg, is left to finish.
    m_controller->removeDownloadImageOperation(address(QStringLiteral("/c.jpg")));
    m_controller->removeDownloadImageOperation(address(QStringLiteral("/a.jpg")));
    QVERIFY(m_controller->loadingQueue().isEmpty());
    QCOMPARE(m_controller->currentlyLoading().size(), 2);
    // One count per download in flight, from the HTTP client alone.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->concurrentRequests(), 2, kTimeout);
    // Downloads begin and end outside this thread, so the count is polled. The indicator is shared
    // by the process; without the reset in init(), a count left by an earlier test would spoil
    // this one.
    QTRY_COMPARE_WITH_TIMEOUT(NetworkIndicator::shared().count(), 2, kTimeout);
    QVERIFY(m_controller->waitForPendingWork());
    QTRY_COMPARE_WITH_TIMEOUT(NetworkIndicator::shared().count(), 0, kTimeout);
    QCOMPARE(m_server->requestCount(QStringLiteral("/c.jpg")), 0);
    QCOMPARE(m_server->requestCount(QStringLiteral("/a.jpg")), 1);
}

// With the limit at 1, a request is refused here once the identical ones running and waiting add
// up to 2. A refused request is dropped, not kept for later. The delay of 1000 ms holds the
// downloads in place while the counts are read.
void tst_ImageQueueController::admissionOnMobileNetwork()
{
    setReachability(Reachability::ReachableViaMobile);
    QCOMPARE(m_controller->maxConcurrentIdenticalImageURLs(), 1);
    for (const char *path : {"/a.jpg", "/b.jpg", "/c.jpg"})
        serveImage(QString::fromLatin1(path), jpeg(), {}, 1000);
    const QVariantMap a = request(kDirectoryId, 0, QStringLiteral("/a.jpg"));
    // Counts the entries that ImageRequest takes for the same image as a. The request for size 1
    // of the same address, further down, is not among them.
    const auto count = [&a](const QList<QVariantMap> &list) {
        return std::count_if(list.begin(), list.end(), [&a](const QVariantMap &r) { return ImageRequest::isIdentical(a, r); });
    };

    // One loading, none waiting: admitted. Two loading: refused.
    m_controller->addDownloadImageOperation(a);
    m_controller->addDownloadImageOperation(a);
    QCOMPARE(count(m_controller->currentlyLoading()), 2);
    m_controller->addDownloadImageOperation(a);
    QCOMPARE(count(m_controller->currentlyLoading()), 2);
    QCOMPARE(count(m_controller->loadingQueue()), 0);
    QVERIFY(m_controller->waitForPendingWork());

    // One loading and one waiting: refused.
    m_controller->addDownloadImageOperation(request(kDirectoryId, 0, QStringLiteral("/b.jpg")));
    // b.jpg holds one of the two slots, so the first a runs and the second waits. One plus one
    // makes 2, and the third is refused.
    m_controller->addDownloadImageOperation(a);
    m_controller->addDownloadImageOperation(a);
    QCOMPARE(count(m_controller->loadingQueue()), 1);
    m_controller->addDownloadImageOperation(a);
    QCOMPARE(count(m_controller->loadingQueue()), 1);
    // Another size is another image.
    m_controller->addDownloadImageOperation(request(kDirectoryId, 1, QStringLiteral("/a.jpg")));
    QCOMPARE(m_controller->loadingQueue().size(), 2);
    QVERIFY(m_controller->waitForPendingWork());

    // None loading: admitted even when an identical one waits.
    m_controller->addDownloadImageOperation(request(kDirectoryId, 0, QStringLiteral("/b.jpg")));
    m_controller->addDownloadImageOperation(request(kDirectoryId, 0, QStringLiteral("/c.jpg")));
    // b.jpg and c.jpg hold both slots. The second a finds one waiting and none running, a total of
    // 1, and is admitted too. The test ends with these still pending; cleanup() waits for them.
    m_controller->addDownloadImageOperation(a);
    m_controller->addDownloadImageOperation(a);
    QCOMPARE(count(m_controller->loadingQueue()), 2);
    QCOMPARE(count(m_controller->currentlyLoading()), 0);
}

void tst_ImageQueueController::admissionOnWiFi()
{
    // On Wi-Fi the limit is 2: the third request finds two running and is admitted, the fourth
    // finds three and is dropped. As five slots are open, an admitted fourth would be running, so
    // the count of 3 with an empty queue shows the refusal.
    QCOMPARE(m_controller->maxConcurrentIdenticalImageURLs(), 2);
    serveImage(QStringLiteral("/a.jpg"), jpeg(), {}, 1000);
    const QVariantMap a = request(kDirectoryId, 0, QStringLiteral("/a.jpg"));
    for (int i = 0; i < 4; ++i)
        m_controller->addDownloadImageOperation(a);
    QCOMPARE(m_controller->currentlyLoading().size(), 3);
    QVERIFY(m_controller->loadingQueue().isEmpty());
}

void tst_ImageQueueController::failedCameraAddressIsRefusedUntilCleared()
{
    // An escape in the address stays as it is in the log line ("%3F" is no placeholder).
    LoopbackHttpServer::Route missing;
    // The body is a good picture, so the failure comes from the status alone.
    missing.status = 404;
    missing.body = jpeg();
    m_server->setRoute(QStringLiteral("/cam%3F1.jpg"), missing);
    const QVariantMap wanted = request(kCameraId, 1, QStringLiteral("/cam%3F1.jpg"));
    const QString url = address(QStringLiteral("/cam%3F1.jpg"));

    m_controller->addDownloadImageOperation(wanted);
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(postedNames(), (QStringList{key(ImageQueueController::kImageLoading), key(ImageQueueController::kImageFailed)}));
    QCOMPARE(m_posted.first().object, wanted);
    // The failure dictionary is made up of address, id and size; the browser-agent entry of the
    // request is not carried over.
    const QVariantMap failure{{key(ImageRequest::kUrl), url}, {key(ImageRequest::kWebcamTravelId), kCameraId},
                              {key(ImageRequest::kSize), 1}};
    // The answer's status goes with the failure, for the screens to say why.
    QVariantMap answered = failure;
    answered.insert(key(ImageRequest::kStatus), 404);
    QCOMPARE(m_posted.last().object, answered);
    QCOMPARE(m_controller->manualFailed(), QStringList{url});
    Logger::shared().flush();
    QVERIFY(loggedLines(*m_log).contains(QStringLiteral("Error loading image %1 - %2 - 404").arg(kCameraId, url)));
    QVERIFY(m_controller->currentlyLoading().isEmpty());

    // Refused at once, without a request.
    m_posted.clear();
    m_controller->addDownloadImageOperation(wanted);
    QCOMPARE(postedNames(), QStringList{key(ImageQueueController::kImageFailed)});
    // A refusal has no answer behind it, so the status is missing from its dictionary. The check
    // needs no wait, because the refusal is posted inside the call.
    QCOMPARE(m_posted.first().object, failure);
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(m_server->requestCount(), 1);

    // The camera delivers again from here on, but its address would stay refused as long as it is
    // in manualFailed().
    m_controller->removeManualFailed(url);
    serveImage(QStringLiteral("/cam%3F1.jpg"));
    m_posted.clear();
    m_controller->addDownloadImageOperation(wanted);
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(m_server->requestCount(), 2);
    QCOMPARE(postedNames(), (QStringList{key(ImageQueueController::kImageLoading), key(ImageQueueController::kImageAvailable)}));
    QVERIFY(m_controller->manualFailed().isEmpty());
}

// Shows two reasons why a failing address stays off the list of failed ones: it belongs to a
// directory webcam, or it delivered a picture earlier in the run. The second keeps a passing fault
// of a working camera from blocking its address.
void tst_ImageQueueController::directoryAddressesNeverCountAsFailedCameras()
{
    m_server->setRoute(QStringLiteral("/dir.jpg"), LoopbackHttpServer::Route::text("gone", 500));
    m_controller->addDownloadImageOperation(request(kDirectoryId, 1, QStringLiteral("/dir.jpg")));
    QVERIFY(m_controller->waitForPendingWork());
    QVERIFY(m_controller->manualFailed().isEmpty());

    // A camera address that delivered once in this run is not put on the list either.
    serveImage(QStringLiteral("/cam.jpg"));
    const QVariantMap camera = request(kCameraId, 1, QStringLiteral("/cam.jpg"));
    m_controller->addDownloadImageOperation(camera);
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(m_controller->positivList(), QStringList{address(QStringLiteral("/cam.jpg"))});
    m_server->setRoute(QStringLiteral("/cam.jpg"), LoopbackHttpServer::Route::text("gone", 500));
    m_controller->addDownloadImageOperation(camera);
    QVERIFY(m_controller->waitForPendingWork());
    // One failure comes from the directory address and one from the camera. Both are announced,
    // although neither address is put on the list.
    QCOMPARE(posted(ImageQueueController::kImageFailed).size(), 2);
    QVERIFY(m_controller->manualFailed().isEmpty());
}

void tst_ImageQueueController::widthFollowsReachability_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("width");
    QTest::newRow("mobile network") << int(Reachability::ReachableViaMobile) << 2;
    // Having no network gives the same width as a mobile one, so requests are still admitted and
    // started.
    QTest::newRow("no network") << int(Reachability::NotReachable) << 2;
    QTest::newRow("Wi-Fi") << int(Reachability::ReachableViaWiFi) << 5;
}

// Eight different addresses exceed both widths: 5 run and 3 wait on Wi-Fi, 2 run and 6 wait
// otherwise. The server's own maximum is compared at the end, since the controller's lists alone
// would not show whether the downloads really overlap.
void tst_ImageQueueController::widthFollowsReachability()
{
    QFETCH(int, status);
    QFETCH(int, width);
    setReachability(status);
    QCOMPARE(m_controller->maxNetworkQueueLength(), width);
    for (int i = 0; i < 8; ++i) {
        const QString path = QStringLiteral("/%1.jpg").arg(i);
        // The first answers wait until the whole width is open on the wire, so a slow start of
        // one connection cannot hide it.
        LoopbackHttpServer::Route route;
        route.body = jpeg();
        route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
        // The later requests are answered without this condition: near the end fewer downloads
        // than the full width may be open, and an answer held back for them might not come.
        route.answerOnceOpen = i < width ? width : 0;
        m_server->setRoute(path, route);
        m_controller->addDownloadImageOperation(request(kDirectoryId, 1, path));
    }
    QCOMPARE(m_controller->currentlyLoading().size(), width);
    QCOMPARE(m_controller->loadingQueue().size(), 8 - width);
    QCOMPARE(m_controller->networkQueueWidth(), width);
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(posted(ImageQueueController::kImageLoading).size(), 8);
    QCOMPARE(m_server->maxConcurrentRequests(), width);
}

void tst_ImageQueueController::switchingToMobileLetsRunningDownloadsFinish()
{
    // Taken inside the notification at each start: the length of the running list, with the new
    // download already in it. On Wi-Fi the first five starts therefore read 1, 2, 3, 4, 5.
    QList<int> loadingAtStart;
    QObject probe;
    NotificationCenter::defaultCenter().addObserver(&probe, key(ImageQueueController::kImageLoading), [&](const Notification &) {
        loadingAtStart.append(int(m_controller->currentlyLoading().size()));
    });
    for (int i = 0; i < 7; ++i) {
        const QString path = QStringLiteral("/%1.jpg").arg(i);
        serveImage(path, jpeg(), {}, 500);
        // An id for each download gives each its own file. With one shared id, the same picture
        // arriving again at the same fixed time would count as unchanged and end as
        // kImageLoadingFinished, and the count of 7 below would not be met.
        m_controller->addDownloadImageOperation(request(QString::number(100 + i), 1, path));
    }
    QCOMPARE(m_controller->currentlyLoading().size(), 5);
    setReachability(Reachability::ReachableViaMobile);
    // The narrower width is not applied to what already runs: five go on, although two is the new
    // maximum. It takes effect at the next start.
    QCOMPARE(m_controller->currentlyLoading().size(), 5);
    QVERIFY(m_controller->waitForPendingWork());

    QCOMPARE(posted(ImageQueueController::kImageAvailable).size(), 7);
    QCOMPARE(loadingAtStart.mid(0, 5), (QList<int>{1, 2, 3, 4, 5}));
    // The remaining two may start when the running downloads, themselves included, number at most
    // two. A start straight after the first finished download would read 5.
    for (const int loading : loadingAtStart.mid(5))
        QVERIFY(loading <= 2);
    QCOMPARE(m_controller->networkQueueWidth(), 2);
}

void tst_ImageQueueController::startTimesAreReadSafelyFromOtherThreads()
{
    // Decisions read the start times on their own thread while the main thread records new ones.
    QStringList urls;
    for (int i = 0; i < 20; ++i) {
        const QString path = QStringLiteral("/t%1.jpg").arg(i);
        serveImage(path);
        urls.append(address(path));
    }
    // Both values are shared with the reader thread, hence atomic. The clock stands at kNow, so a
    // recorded time is either absent or exactly kNow, and a different value would mean a read in
    // the middle of a write.
    std::atomic<bool> stop{false};
    std::atomic<int> wrongTimes{0};
    std::unique_ptr<QThread> reader(QThread::create([&] {
        while (!stop) {
            for (const QString &url : urls) {
                const std::optional<QDateTime> time = m_controller->loadingTimestamp(url);
                if (time && *time != kNow)
                    ++wrongTimes;
            }
        }
    }));
    reader->start();
    for (int i = 0; i < urls.size(); ++i)
        m_controller->addDownloadImageOperation(request(QString::number(100 + i), 0, QStringLiteral("/t%1.jpg").arg(i)));
    QVERIFY(m_controller->waitForPendingWork());
    // The flag ends the loop and wait() joins the thread, so wrongTimes is final when it is
    // compared and the thread is gone before the locals it refers to.
    stop = true;
    reader->wait();
    QCOMPARE(wrongTimes.load(), 0);
    for (const QString &url : std::as_const(urls))
        QCOMPARE(m_controller->loadingTimestamp(url), std::optional<QDateTime>(kNow));
}

// ---- The download and its answer

void tst_ImageQueueController::responseJudgement_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("gzip");
    QTest::addColumn<bool>("available");

    // The last row pads this picture with zero bytes to kMaxImageBytes + 1 in all, one byte past
    // the bound. Subtracting the picture's own size makes the sum independent of how well the
    // encoder did.
    const QByteArray image = jpeg();
    QTest::newRow("200 with an image") << 200 << image << false << true;
    QTest::newRow("203 with an image") << 203 << image << false << true;
    // The picture has to be unpacked before it is judged and stored; the bytes on the wire would
    // not pass as an image.
    QTest::newRow("200 gzip-encoded image") << 200 << image << true << true;
    // Good pictures with a bad status show that the status can fail a download by itself. The rows
    // with status 200 and a bad body show the reverse.
    QTest::newRow("404 with an image") << 404 << image << false << false;
    QTest::newRow("500 with an image") << 500 << image << false << false;
    QTest::newRow("304 without body") << 304 << QByteArray() << false << false;
    QTest::newRow("200 without body") << 200 << QByteArray() << false << false;
    QTest::newRow("200 with a web page") << 200 << QByteArray("<html><body>camera offline</body></html>") << false << false;
    QTest::newRow("200 with a cut JPEG head") << 200 << image.left(3) << false << false;
    // A whole image with more after it than any camera picture holds: not read past the bound.
    QTest::newRow("200 with an image past the size bound")
        << 200 << image + QByteArray(ImageQueueController::kMaxImageBytes + 1 - image.size(), '\0') << false << false;
}

// A download posts kImageLoading and then one outcome. After a failure there may be no usable file
// for the screens to show, and the address may not enter positivList(), which would keep it off
// the list of failed ones later.
void tst_ImageQueueController::responseJudgement()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, gzip);
    QFETCH(bool, available);
    LoopbackHttpServer::Route route;
    route.status = status;
    route.body = body;
    route.gzip = gzip;
    m_server->setRoute(QStringLiteral("/d.jpg"), route);
    m_controller->addDownloadImageOperation(request(kDirectoryId, 1, QStringLiteral("/d.jpg")));
    QVERIFY(m_controller->waitForPendingWork());

    const QString outcome = key(available ? ImageQueueController::kImageAvailable : ImageQueueController::kImageFailed);
    QCOMPARE(postedNames(), (QStringList{key(ImageQueueController::kImageLoading), outcome}));
    QCOMPARE(ImageCacheFiles::state(ImageCacheFiles::path(1, kDirectoryId)).isUsable(), available);
    QCOMPARE(m_controller->positivList().size(), available ? 1 : 0);
}

void tst_ImageQueueController::onlyHttpAddressesAreFetched_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/cam.jpg");
    QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
    QTest::newRow("data") << QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
    QTest::newRow("no host") << QStringLiteral("http:///cam.jpg");
    QTest::newRow("no scheme") << QStringLiteral("127.0.0.1/cam.jpg");
}

void tst_ImageQueueController::onlyHttpAddressesAreFetched()
{
    QFETCH(QString, url);
    serveImage(QStringLiteral("/ok.jpg"));
    // request() builds addresses on the test server, so the one under test is put in afterwards.
    // It is refused inside the call, without kImageLoading, and as the address of a camera it goes
    // on the list of failed ones.
    QVariantMap wanted = request(kCameraId, 1, QString());
    wanted.insert(key(ImageRequest::kUrl), url);
    m_controller->addDownloadImageOperation(wanted);
    QCOMPARE(postedNames(), QStringList{key(ImageQueueController::kImageFailed)});
    QVERIFY(m_controller->currentlyLoading().isEmpty());
    QCOMPARE(m_controller->manualFailed(), QStringList{url});

    // The slot stays free for the next download.
    m_controller->addDownloadImageOperation(request(kDirectoryId, 1, QStringLiteral("/ok.jpg")));
    // A refused address may not keep a place among the running downloads, or the width would
    // shrink with each one.
    QCOMPARE(m_controller->currentlyLoading().size(), 1);
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(m_server->requestCount(), 1);
}

void tst_ImageQueueController::requestWithoutAddressIsRefusedAtOnce()
{
    serveImage(QStringLiteral("/ok.jpg"));
    QVariantMap empty = request(kDirectoryId, 0, QString());
    // The empty address is put in by hand, since request() passes even an empty path through
    // address(). Both sizes are refused inside the call with a failure each, and nothing stays in
    // the queue to get in the way of the good request that follows.
    empty.insert(key(ImageRequest::kUrl), QString());
    m_controller->addDownloadImageOperation(empty);
    empty.insert(key(ImageRequest::kSize), 1);
    m_controller->addDownloadImageOperation(empty);
    QVERIFY(m_controller->loadingQueue().isEmpty());
    QCOMPARE(posted(ImageQueueController::kImageFailed).size(), 2);
    m_controller->addDownloadImageOperation(request(kDirectoryId, 0, QStringLiteral("/ok.jpg")));
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(m_server->requestCount(QStringLiteral("/ok.jpg")), 1);
}

void tst_ImageQueueController::refererAndUserAgent()
{
    serveImage(QStringLiteral("/r.jpg"));
    // Referer and browser agent are separate keys: the referer is sent as given, and the flag
    // turns the User-Agent into kDesktopUserAgent. The second request has neither, so it shows
    // what is sent without them.
    QVariantMap wanted = request(kDirectoryId, 1, QStringLiteral("/r.jpg"), true);
    wanted.insert(key(ImageRequest::kReferer), QStringLiteral("http://webcams.example.org/page?id=1"));
    m_controller->addDownloadImageOperation(wanted);
    QVERIFY(m_controller->waitForPendingWork());
    m_controller->addDownloadImageOperation(request(kDirectoryId, 0, QStringLiteral("/r.jpg"), false));
    // Waiting after each download fixes their order at the server, so index 0 below is the request
    // with the browser agent and index 1 the plain one.
    QVERIFY(m_controller->waitForPendingWork());

    const QList<LoopbackHttpServer::Request> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).header("Referer"), QByteArray("http://webcams.example.org/page?id=1"));
    QCOMPARE(requests.at(0).header("User-Agent"), QByteArray(ImageQueueController::kDesktopUserAgent));
    QCOMPARE(requests.at(1).header("Referer"), QByteArray());
    QVERIFY(requests.at(1).header("User-Agent") != QByteArray(ImageQueueController::kDesktopUserAgent));
}

void tst_ImageQueueController::refererWithLineBreakIsDropped()
{
    serveImage(QStringLiteral("/r.jpg"));
    QVariantMap wanted = request(kDirectoryId, 1, QStringLiteral("/r.jpg"));
    // A line break inside a header value would begin a new header on the wire. The referer is left
    // out as a whole, not cut at the break, and the download itself goes on.
    wanted.insert(key(ImageRequest::kReferer), QStringLiteral("http://example.org/\r\nX-Injected: yes"));
    m_controller->addDownloadImageOperation(wanted);
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(m_server->requestCount(), 1);
    const LoopbackHttpServer::Request sent = m_server->requests().first();
    QCOMPARE(sent.header("Referer"), QByteArray());
    QCOMPARE(sent.header("X-Injected"), QByteArray());
    QCOMPARE(posted(ImageQueueController::kImageAvailable).size(), 1);
}

void tst_ImageQueueController::credentialsReachOnlyTheCamerasHost()
{
    const QString user = QStringLiteral("cam user");
    const QString password = QStringLiteral("p@ss/:#word");
    // These characters have a meaning inside an address, and the user name holds a space. The
    // login has to reach the header unchanged all the same.
    LoopbackHttpServer::Route guarded;
    guarded.body = jpeg();
    guarded.authUser = user;
    guarded.authPassword = password;
    m_server->setRoute(QStringLiteral("/cam.jpg"), guarded);
    QVariantMap wanted = request(kCameraId, 1, QStringLiteral("/cam.jpg"));
    wanted.insert(key(ImageRequest::kUser), user);
    wanted.insert(key(ImageRequest::kPassword), password);
    m_controller->addDownloadImageOperation(wanted);
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(posted(ImageQueueController::kImageAvailable).size(), 1);
    // Basic authentication joins name and password with a colon and encodes the result in Base64.
    // The colon inside the password does no harm, as the name ends at the first one.
    const QByteArray expected = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
    // A client may ask once without the login and repeat the request after the challenge, so one
    // request with the header is enough. In each of them the target has to be the bare path,
    // without the login in it.
    bool answered = false;
    for (const LoopbackHttpServer::Request &sent : m_server->requests()) {
        QCOMPARE(sent.target, QByteArray("/cam.jpg"));
        answered |= sent.header("Authorization") == expected;
    }
    QVERIFY(answered);

    // A camera that sends us elsewhere does not hand the credentials on.
    LoopbackHttpServer other;
    QVERIFY(other.start(LoopbackHttpServer::Mode::OwnThread));
    other.setRoute(QStringLiteral("/cam.jpg"), guarded);
    // The redirect leads to a second server that asks for the same login, so credentials passed on
    // would be accepted there. Both the missing header and the failure at the end show that they
    // were not.
    m_server->setRoute(QStringLiteral("/moved.jpg"), LoopbackHttpServer::Route::redirect(other.url(QStringLiteral("/cam.jpg")).toEncoded()));
    wanted.insert(key(ImageRequest::kUrl), address(QStringLiteral("/moved.jpg")));
    m_controller->addDownloadImageOperation(wanted);
    QVERIFY(m_controller->waitForPendingWork());
    // Without a request at the second server the loop below would have nothing to check.
    QVERIFY(other.requestCount() >= 1);
    for (const LoopbackHttpServer::Request &sent : other.requests())
        QCOMPARE(sent.header("Authorization"), QByteArray());
    QCOMPARE(posted(ImageQueueController::kImageFailed).size(), 1);
}

// A camera of one's own loaded from the bookmarks file has not read its login: the download reads it
// from the keychain on its own thread, and the main thread makes no keychain call for it.
void tst_ImageQueueController::aLoginNotReadYetIsReadByTheDownload()
{
    if (!TestKeychain::answers())
        QSKIP("No secret store answers; run under scripts/keyring-session");
    const QString user = QStringLiteral("stored user");
    const QString password = QStringLiteral("stored pw");
    const QString userService = QString::fromLatin1(WebcamElement::kKeychainUserService);
    const QString passwordService = QString::fromLatin1(WebcamElement::kKeychainPasswordService);
    // Set up before the items are stored, so that they are removed from the keychain also when a
    // check further down returns early.
    const auto removeItems = qScopeGuard([&] {
        Keychain::deletePassword(userService, kCameraId);
        Keychain::deletePassword(passwordService, kCameraId);
    });
    QVERIFY(Keychain::storePassword(user, userService, kCameraId));
    QVERIFY(Keychain::storePassword(password, passwordService, kCameraId));
    LoopbackHttpServer::Route guarded;
    guarded.body = jpeg();
    guarded.authUser = user;
    guarded.authPassword = password;
    m_server->setRoute(QStringLiteral("/own.jpg"), guarded);
    // Marks the login as not read yet. The request below carries no user or password, so the
    // download has to find them by itself or the guarded route turns it away.
    WebcamLogins::markUnread(kCameraId, address(QStringLiteral("/own.jpg")));

    // A running count, so it is compared with its value before the download and not with zero.
    const int mainThreadReads = WebcamLogins::mainThreadReads();
    m_controller->addDownloadImageOperation(request(kCameraId, 1, QStringLiteral("/own.jpg")));
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(posted(ImageQueueController::kImageAvailable).size(), 1);
    QCOMPARE(WebcamLogins::mainThreadReads(), mainThreadReads);
    // What the download read on its thread is known afterwards, so a later use finds it there.
    QCOMPARE(WebcamLogins::known(kCameraId)->password, password);
}

// ---- Storing

void tst_ImageQueueController::imageTimeAndUnchangedImage()
{
    // One address is downloaded in several phases, and each relies on the file the phase before it
    // left behind. The same picture with the same time counts as unchanged; a different picture
    // counts as new even if its time is not.
    const QDateTime lastModified = secondsBeforeNow(3600);
    const QByteArray first = jpeg(QSize(320, 240), Qt::red);
    serveImage(QStringLiteral("/w.jpg"), first, {{"Last-Modified", httpDate(lastModified).toLatin1()}});
    const QVariantMap wanted = request(kDirectoryId, 1, QStringLiteral("/w.jpg"));
    const QString path = ImageCacheFiles::path(1, kDirectoryId);
    m_controller->addDownloadImageOperation(wanted);
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(postedNames(), (QStringList{key(ImageQueueController::kImageLoading), key(ImageQueueController::kImageAvailable)}));
    QCOMPARE(m_posted.first().object, wanted);
    // After storing, the dictionary holds address, id and size plus the time of the picture. The
    // unchanged case below posts the same one, so the time is passed on either way.
    const QVariantMap stored{{key(ImageRequest::kUrl), wanted.value(key(ImageRequest::kUrl))},
                             {key(ImageRequest::kWebcamTravelId), kDirectoryId},
                             {key(ImageRequest::kSize), 1},
                             {key(ImageRequest::kLastUpdate), lastModified}};
    QCOMPARE(m_posted.last().object, stored);
    QCOMPARE(ImageCacheFiles::state(path).modified, lastModified);
    QCOMPARE(ImageCacheFiles::read(path), first);

    // The same picture at the same time again: nothing newer, the file stays as it was.
    serveImage(QStringLiteral("/w.jpg"), first, {{"Last-Modified", httpDate(lastModified).toLatin1()}});
    m_posted.clear();
    m_controller->addDownloadImageOperation(wanted);
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(postedNames(), (QStringList{key(ImageQueueController::kImageLoading), key(ImageQueueController::kImageLoadingFinished)}));
    QCOMPARE(m_posted.last().object, stored);
    QCOMPARE(ImageCacheFiles::read(path), first);

    // Another picture with the same time (a camera that sends one Last-Modified for all): new.
    const QByteArray second = jpeg(QSize(320, 240), Qt::blue);
    serveImage(QStringLiteral("/w.jpg"), second, {{"Last-Modified", httpDate(lastModified).toLatin1()}});
    m_posted.clear();
    m_controller->addDownloadImageOperation(wanted);
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(postedNames(), (QStringList{key(ImageQueueController::kImageLoading), key(ImageQueueController::kImageAvailable)}));
    QCOMPARE(m_posted.last().object, stored);
    QCOMPARE(ImageCacheFiles::read(path), second);
    QCOMPARE(ImageCacheFiles::state(path).modified, lastModified);

    // With the server's Date 10 s behind our clock the time moves by the offset: a new image.
    const QByteArray third = jpeg(QSize(320, 240), Qt::green);
    // The picture's time is moved to our clock: 3600 s back plus the 10 s by which the server lags
    // gives 3590 s back.
    serveImage(QStringLiteral("/w.jpg"), third, {{"Last-Modified", httpDate(lastModified).toLatin1()},
                                                 {"Date", httpDate(secondsBeforeNow(10)).toLatin1()}});
    m_posted.clear();
    m_controller->addDownloadImageOperation(wanted);
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(posted(ImageQueueController::kImageAvailable).size(), 1);
    QCOMPARE(posted(ImageQueueController::kImageAvailable).first().object.value(key(ImageRequest::kLastUpdate)).toDateTime(),
             lastModified.addSecs(10));
    QCOMPARE(ImageCacheFiles::read(path), third);

    // A picture too large to keep as it came is compared as it is kept, shrunk.
    const QByteArray large = jpeg(QSize(4000, 3000), Qt::yellow);
    // The first pass replaces the green picture, although its time, now without the offset, is 10
    // s older than the stored one. The second pass sends the same bytes again. The file holds a
    // shrunk version, so a comparison with the answer as it came would report a new picture at
    // every download.
    for (const char *expected : {ImageQueueController::kImageAvailable, ImageQueueController::kImageLoadingFinished}) {
        serveImage(QStringLiteral("/w.jpg"), large, {{"Last-Modified", httpDate(lastModified).toLatin1()}});
        m_posted.clear();
        m_controller->addDownloadImageOperation(wanted);
        QVERIFY(m_controller->waitForPendingWork());
        QCOMPARE(postedNames().last(), key(expected));
        QVERIFY(ImageCacheFiles::read(path).size() < large.size());
    }
}

void tst_ImageQueueController::unreadableLastModifiedIsAnnounced()
{
    // As Last-Modified cannot be read, the time comes from Age: 120 s before the fixed clock. The
    // picture is still stored and announced, and a log line names the webcam.
    serveImage(QStringLiteral("/w.jpg"), jpeg(), {{"Last-Modified", "around noon"}, {"Age", "120"}});
    m_controller->addDownloadImageOperation(request(kDirectoryId, 1, QStringLiteral("/w.jpg")));
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(posted(ImageQueueController::kImageAvailable).size(), 1);
    QCOMPARE(posted(ImageQueueController::kImageAvailable).first().object.value(key(ImageRequest::kLastUpdate)).toDateTime(),
             secondsBeforeNow(120));
    QCOMPARE(ImageCacheFiles::state(ImageCacheFiles::path(1, kDirectoryId)).modified, secondsBeforeNow(120));
    Logger::shared().flush();
    QVERIFY(loggedLines(*m_log).join(QLatin1Char('\n')).contains(QStringLiteral("Unreadable Last-Modified for image %1").arg(kDirectoryId)));
}

void tst_ImageQueueController::unsafeIdsNameNoFile()
{
    serveImage(QStringLiteral("/x.jpg"));
    // The first id would climb out of the cache folder, the last would name a subfolder, and the
    // middle one is neither a number nor a UUID. They are tried at three entries, the direct
    // answer, the decision and the storing; the last is called directly because no download gets
    // that far with such an id.
    for (const QString &id : {QStringLiteral("../../escape"), QStringLiteral("garden"), QStringLiteral("12/34")}) {
        QVariantMap wanted = request(id, 1, QStringLiteral("/x.jpg"));
        QVERIFY(m_controller->getImage(wanted).isNull());
        m_controller->processImageRequest(ImageRequest::completed(wanted, std::nullopt));
        m_controller->saveImageToFileSystem({{QStringLiteral("dictionary"), wanted},
                                             {QStringLiteral("responseData"), jpeg()},
                                             {QStringLiteral("responseHeaders"), QVariantMap()}});
    }
    QVERIFY(m_controller->waitForPendingWork());
    QVERIFY(m_posted.isEmpty());
    QCOMPARE(m_server->requestCount(), 0);
    // Starts at the root of the test paths and includes hidden files, since an id that climbs out
    // would put its file outside the cache folder.
    QDirIterator files(Paths::root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        QVERIFY2(!file.startsWith(ImageCacheFiles::folder()) && !file.contains(QLatin1String("escape")), qPrintable(file));
    }
}

void tst_ImageQueueController::largeImagesAreStoredShrunk()
{
    ScreenTraits::setScreenTraits(ScreenTraits::Phone, 2.0);
    serveImage(QStringLiteral("/big.jpg"), jpeg(QSize(4000, 3000)));
    serveImage(QStringLiteral("/hd.jpg"), jpeg(QSize(1920, 1080)));
    m_controller->addDownloadImageOperation(request(kDirectoryId, 1, QStringLiteral("/big.jpg")));
    m_controller->addDownloadImageOperation(request(QStringLiteral("42"), 1, QStringLiteral("/hd.jpg")));
    QVERIFY(m_controller->waitForPendingWork());
    // At pixel ratio 2 the longer side comes down to 1920: 4000 x 0.48 = 1920 and 3000 x 0.48 =
    // 1440. The other picture is 1920 wide as it comes and is not encoded again.
    QCOMPARE(jpegSize(ImageCacheFiles::read(ImageCacheFiles::path(1, kDirectoryId))), QSize(1920, 1440));
    // Within the limits the bytes are kept as delivered.
    QCOMPARE(ImageCacheFiles::read(ImageCacheFiles::path(1, QStringLiteral("42"))), jpeg(QSize(1920, 1080)));
}

void tst_ImageQueueController::cameraThumbnailIsMadeFromItsImage()
{
    ScreenTraits::setScreenTraits(ScreenTraits::Phone, 2.0);
    const QDateTime lastModified = secondsBeforeNow(60);
    serveImage(QStringLiteral("/cam.jpg"), jpeg(QSize(640, 480)), {{"Last-Modified", httpDate(lastModified).toLatin1()}});
    // Size 0 is requested, but for a camera the picture is stored first as size 1 and the
    // thumbnail is made from it: 128 x 96 doubled for pixel ratio 2 gives 256 x 192. Both files
    // get the picture's time, so the thumbnail does not count as older than its source.
    m_controller->addDownloadImageOperation(request(kCameraId, 0, QStringLiteral("/cam.jpg"), true));
    QVERIFY(m_controller->waitForPendingWork());

    const QList<Posted> available = posted(ImageQueueController::kImageAvailable);
    QCOMPARE(available.size(), 2);
    QCOMPARE(ImageRequest::size(available.at(0).object), 1);
    QCOMPARE(ImageRequest::size(available.at(1).object), 0);
    QCOMPARE(available.at(1).object.value(key(ImageRequest::kLastUpdate)).toDateTime(), lastModified);
    QCOMPARE(ImageCacheFiles::read(ImageCacheFiles::path(1, kCameraId)), jpeg(QSize(640, 480)));
    QCOMPARE(jpegSize(ImageCacheFiles::read(ImageCacheFiles::path(0, kCameraId))), QSize(256, 192));
    QCOMPARE(ImageCacheFiles::state(ImageCacheFiles::path(0, kCameraId)).modified, lastModified);
    QVERIFY(m_controller->cachedThumbnail(ImageCacheFiles::path(0, kCameraId)));
}

// The list shows a thumbnail the directory gave long ago (a night view); the viewer then loads a
// new picture (a daylight view): the thumbnail is made from that picture, with its time, and the
// list hears of it, so that list and viewer agree.
void tst_ImageQueueController::aNewPictureRenewsTheThumbnailShown()
{
    ScreenTraits::setScreenTraits(ScreenTraits::Phone, 2.0);
    const QString thumbnailPath = ImageCacheFiles::path(0, kDirectoryId);
    // Black and eight hours old here, against yellow and one minute old from the server. Red is 0
    // in the first and 255 in the second, so the pixel check near the end tells which picture the
    // thumbnail shows.
    QVERIFY(ImageCacheFiles::writeAtomically(thumbnailPath, jpeg(QSize(128, 96), Qt::black)));
    QVERIFY(ImageCacheFiles::setModificationTime(thumbnailPath, secondsBeforeNow(8 * 3600)));
    const QDateTime lastModified = secondsBeforeNow(60);
    serveImage(QStringLiteral("/day.jpg"), jpeg(QSize(640, 480), Qt::yellow),
               {{"Last-Modified", httpDate(lastModified).toLatin1()}});
    // Size 1 is requested, without the flag for a thumbnail. The second announcement, with size 0,
    // comes from the renewal of the thumbnail that was already stored.
    m_controller->addDownloadImageOperation(request(kDirectoryId, 1, QStringLiteral("/day.jpg")));
    QVERIFY(m_controller->waitForPendingWork());

    const QList<Posted> available = posted(ImageQueueController::kImageAvailable);
    QCOMPARE(available.size(), 2);
    QCOMPARE(ImageRequest::size(available.at(0).object), 1);
    QCOMPARE(ImageRequest::size(available.at(1).object), 0);
    QCOMPARE(ImageCacheFiles::state(thumbnailPath).modified, lastModified);
    const QImage thumbnail = QImage::fromData(ImageCacheFiles::read(thumbnailPath));
    QVERIFY(!thumbnail.isNull());
    QVERIFY(qAbs(thumbnail.pixelColor(thumbnail.rect().center()).red() - 255) < 30);
    QVERIFY(m_controller->cachedThumbnail(thumbnailPath));
}

void tst_ImageQueueController::nothingIsStoredWithoutTheFolder_data()
{
    QTest::addColumn<QString>("folder"); // "missing", "a file", or "blocked": the picture's file is a folder
    QTest::addColumn<bool>("camera");    // a camera of its own asks for a thumbnail made from its picture
    QTest::newRow("folder missing") << "missing" << false;
    QTest::newRow("folder is a file") << "a file" << false;
    QTest::newRow("file cannot be written") << "blocked" << false;
    QTest::newRow("camera, folder is a file") << "a file" << true;
}

// Screens show only what is stored: a picture that cannot be stored fails, saying why, so that
// no thumbnail waits for it for ever.
void tst_ImageQueueController::nothingIsStoredWithoutTheFolder()
{
    QFETCH(QString, folder);
    QFETCH(bool, camera);
    const QString id = camera ? kCameraId : kDirectoryId;
    const int size = camera ? 0 : 1;
    // init() made this folder. It is removed so that a row can leave it missing, put a file in its
    // place or put a folder where the picture's file belongs.
    QVERIFY(QDir(ImageCacheFiles::folder()).removeRecursively());
    if (folder == QLatin1String("a file")) {
        QFile file(ImageCacheFiles::folder());
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (folder == QLatin1String("blocked")) {
        // mkpath() brings back the cache folder as well, so in this case the folder is usable and
        // just the picture's own path is not. The isDir() check below therefore expects true for
        // this row alone.
        QVERIFY(QDir().mkpath(ImageCacheFiles::path(1, id)));
    }
    serveImage(QStringLiteral("/w.jpg"));
    m_controller->addDownloadImageOperation(request(id, size, QStringLiteral("/w.jpg"), camera));
    QVERIFY(m_controller->waitForPendingWork());
    QVERIFY(posted(ImageQueueController::kImageAvailable).isEmpty());
    const QList<Posted> failed = posted(ImageQueueController::kImageFailed);
    // A camera asked for its thumbnail fails twice: for the picture of size 1 and for the
    // thumbnail that was to be made from it. The last failure carries the requested size, the one
    // the caller waits for.
    QCOMPARE(failed.size(), camera ? 2 : 1);
    QCOMPARE(ImageRequest::size(failed.last().object), size);
    for (const Posted &failure : failed) {
        QCOMPARE(ImageRequest::webcamId(failure.object), id);
        QCOMPARE(failure.object.value(key(ImageRequest::kStatus)).toInt(), ImageRequest::kStatusNotStored);
    }
    // A missing folder stays missing and a file in its place stays a file: storing does not create
    // the folder.
    QCOMPARE(QFileInfo(ImageCacheFiles::folder()).isDir(), folder == QLatin1String("blocked"));
    QVERIFY(!QFileInfo(ImageCacheFiles::path(1, id)).isFile());
}


void tst_ImageQueueController::aThumbnailTheLastRunStoredShowsUntilItsNewOne()
{
    const QString path = ImageCacheFiles::path(ImageCacheThumbnail, kDirectoryId);
    // Red and blue mark the two pictures, so one comparison of channels tells which of them a
    // thumbnail shows.
    const auto redder = [](const QImage &image) {
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        return middle.red() > middle.blue() + 60;
    };
    // The last run downloaded and stored it; at its end it kept it.
    serveImage(QStringLiteral("/t.jpg"), jpeg(QSize(128, 96), Qt::darkRed));
    m_controller->updateImageCache(request(kDirectoryId, ImageCacheThumbnail, QStringLiteral("/t.jpg")));
    QVERIFY(m_controller->waitForPendingWork());
    // endWork() keeps the thumbnails for the next start, so it has to come before the controller
    // is destroyed.
    QVERIFY(m_controller->endWork(kTimeout));
    m_controller.reset();
    // The cleaning took the file of a webcam that is no bookmark.
    QVERIFY(QFile::remove(path));

    // The next start shows the kept picture while the new one downloads, then the new one.
    serveImage(QStringLiteral("/t.jpg"), jpeg(QSize(128, 96), Qt::darkBlue), {}, 1500);
    // A new controller on the same paths plays the next start of the program. The route's delay of
    // 1500 ms leaves time for the kept picture to be announced before the answer arrives.
    m_controller = std::make_unique<ImageQueueController>();
    m_posted.clear();
    QList<bool> shownRed;
    QObject firstShown;
    NotificationCenter::defaultCenter().addObserver(&firstShown, key(ImageQueueController::kImageAvailable),
                                                    [&](const Notification &) {
        const std::optional<ImageCacheObject> shown = m_controller->cachedThumbnail(path);
        // Looks into the memory cache at the moment of the announcement, as a list would. The
        // lambda reaches m_controller through this, so it also works for the controller created
        // further down.
        shownRed.append(shown && redder(shown->image));
    });
    // Declared after shownRed and firstShown, so it is destroyed before them and no notification
    // reaches the lambda once they are gone.
    const auto stopObserving = qScopeGuard([&firstShown] { NotificationCenter::defaultCenter().removeObserver(&firstShown); });
    m_controller->updateImageCache(request(kDirectoryId, ImageCacheThumbnail, QStringLiteral("/t.jpg")));
    QVERIFY(m_controller->waitForPendingWork());
    // Two announcements for one download: first the kept picture, red, then the new one, blue.
    QCOMPARE(shownRed, (QList<bool>{true, false}));
    QCOMPARE(started(), QStringList{QStringLiteral("0")});
    QVERIFY(!redder(ImageCacheFiles::readImage(path)));

    // And the new picture is the one kept for the start after.
    QVERIFY(m_controller->endWork(kTimeout));
    m_controller.reset();
    QVERIFY(QFile::remove(path));
    serveImage(QStringLiteral("/t.jpg"), jpeg(QSize(128, 96), Qt::darkRed), {}, 1500);
    m_controller = std::make_unique<ImageQueueController>();
    // The colours change places in this round: the kept picture now has to be the blue one, which
    // shows that endWork() kept the newer thumbnail and not the one from the first run.
    shownRed.clear();
    m_controller->updateImageCache(request(kDirectoryId, ImageCacheThumbnail, QStringLiteral("/t.jpg")));
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(shownRed, (QList<bool>{false, true}));
}

void tst_ImageQueueController::keptThumbnailsAreInTheMemoryCacheBeforeTheirRequests()
{
    // Two webcams that differ in one point at the next start: the first has lost its cache file,
    // the second still has one. prepareKeptThumbnails() may fill the memory cache for the first
    // but not for the second.
    const QString bookmarkId = QStringLiteral("1234567891");
    const QString path = ImageCacheFiles::path(ImageCacheThumbnail, kDirectoryId);
    const QString bookmarkPath = ImageCacheFiles::path(ImageCacheThumbnail, bookmarkId);
    const auto redder = [](const QImage &image) {
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        return middle.red() > middle.blue() + 60;
    };
    // The last run stored both and kept them.
    serveImage(QStringLiteral("/t.jpg"), jpeg(QSize(128, 96), Qt::darkRed));
    serveImage(QStringLiteral("/b.jpg"), jpeg(QSize(128, 96), Qt::darkRed));
    m_controller->updateImageCache(request(kDirectoryId, ImageCacheThumbnail, QStringLiteral("/t.jpg")));
    m_controller->updateImageCache(request(bookmarkId, ImageCacheThumbnail, QStringLiteral("/b.jpg")));
    QVERIFY(m_controller->waitForPendingWork());
    QVERIFY(m_controller->endWork(kTimeout));
    m_controller.reset();
    // The cleaning took the file of the webcam that is no bookmark; the bookmark's file is newer.
    QVERIFY(QFile::remove(path));
    writeCacheFile(ImageCacheThumbnail, bookmarkId, 10, jpeg(QSize(128, 96), Qt::darkBlue));

    // The next start: before any list asks, and with the directory slow to answer, the kept one
    // is in the memory cache; the bookmark's is left to its own file.
    serveImage(QStringLiteral("/t.jpg"), jpeg(QSize(128, 96), Qt::darkBlue), {}, 1500);
    m_controller = std::make_unique<ImageQueueController>();
    m_posted.clear();
    // Called before a request has been made. It posts nothing, so m_posted stays empty; the list
    // hears of the picture when its own request comes.
    m_controller->prepareKeptThumbnails();
    QVERIFY(m_controller->waitForPendingWork());
    const std::optional<ImageCacheObject> prepared = m_controller->cachedThumbnail(path);
    QVERIFY(prepared);
    QVERIFY(redder(prepared->image));
    QVERIFY(!m_controller->cachedThumbnail(bookmarkPath));
    QVERIFY(m_posted.isEmpty());

    // Its request announces it at once, then downloads the new one, which replaces it.
    QList<bool> shownRed;
    QObject shown;
    NotificationCenter::defaultCenter().addObserver(&shown, key(ImageQueueController::kImageAvailable),
                                                    [&](const Notification &notice) {
        // Keeps announcements for another webcam out of the recorded order.
        if (ImageRequest::webcamId(notice.object.toMap()) != kDirectoryId)
            return;
        const std::optional<ImageCacheObject> cached = m_controller->cachedThumbnail(path);
        shownRed.append(cached && redder(cached->image));
    });
    const auto stopObserving = qScopeGuard([&shown] { NotificationCenter::defaultCenter().removeObserver(&shown); });
    m_controller->updateImageCache(request(kDirectoryId, ImageCacheThumbnail, QStringLiteral("/t.jpg")));
    QVERIFY(m_controller->waitForPendingWork());
    QCOMPARE(shownRed, (QList<bool>{true, false}));
    // The kept picture does not take the place of a download: with the file missing, the request
    // still starts one of size 0.
    QCOMPARE(started(), QStringList{QStringLiteral("0")});
}

// The macro creates a plain QCoreApplication, so the tests run without a display; pictures are
// handled as QImage, which needs none. The .moc file is included below because the class with
// Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_ImageQueueController)
#include "tst_ImageQueueController.moc"
