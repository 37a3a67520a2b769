/*
 * Drives WebcamAddressCheck against loopback servers and checks its verdict, failure text, request
 * count and what it leaves in the webcam and the image cache. init builds fresh paths, image queue
 * and camera server for a test or data row, and cleanup lets the queue finish before taking them
 * down. Tests that need just the result go through run, which turns the finished signal into an
 * Outcome; two others start the check themselves, because they have to act during its picture
 * stage. A server has to be up before its address is built, since the address contains its port.
 */
#include <memory>

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "DataModel/WebcamElement.h"
#include "Details/WebcamAddressCheck.h"
#include "Foundation/Bundle.h"
#include "Foundation/NotificationCenter.h"
#include "Net/LoopbackHttpServer.h"
#include "Networking/ImageCacheFiles.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "support/LoopbackCamera.h"
#include "support/TestPaths.h"

namespace {

using Webcam = std::shared_ptr<WebcamElement>;

// Long enough for a loaded machine never to reach it with a camera that answers.
constexpr int kPatientTimeoutMs = 60000;
// Sits between the two picture time-outs in use: far above the 300 ms of the slow camera row, so
// that row runs out of time, and far below 60000 ms, so a patient check still gets the picture.
constexpr int kSlowCameraMs = 4000;

Webcam manualWebcam(const QString &url, const QString &user = {}, const QString &password = {})
{
    Webcam webcam = WebcamElement::initNewManual();
    webcam->setTitle(QStringLiteral("My own camera"));
    webcam->setUrl(url);
    webcam->setUser(user);
    webcam->setPassword(password);
    return webcam;
}

// Has the system pick a free port by listening on it, then gives it back, so a connection to the
// returned number normally finds nobody. The number is read before close(), since a server that no
// longer listens reports port 0. Port 1 is the fallback when listening fails.
quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 1;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// The two arguments of finished, copied out so they outlive the spy. The defaults describe a
// failure without text.
struct Outcome {
    bool success = false;
    QString failureText;
};

} // namespace

class tst_WebcamAddressCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }
    void init();
    void cleanup();

    void checksAddresses_data();
    void checksAddresses();
    void anUnchangedPictureCountsAsDelivered();
    void otherImageNewsDoesNotEndTheCheck();
    void aCancelledCheckReportsNothing();
    void theOfflineDirectorysPrivateCameraAnswersItsPasswordOnly();

private:
    Outcome run(WebcamAddressCheck &check, const Webcam &webcam);

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<ImageQueueController> m_queue;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

// Qt Test calls this before a data row as well as before a plain test, so a row starts with a new
// server, queue and request log. A failed QVERIFY here keeps the test function from running.
void tst_WebcamAddressCheck::init()
{
    m_paths = std::make_unique<TestPaths>();
    QVERIFY(QDir().mkpath(ImageCacheFiles::folder()));
    m_queue = std::make_unique<ImageQueueController>();
    m_server = std::make_unique<LoopbackHttpServer>();
    LoopbackCamera::serveStills(*m_server, kSlowCameraMs);
    QVERIFY(m_server->start(LoopbackHttpServer::Mode::OwnThread));
}

void tst_WebcamAddressCheck::cleanup()
{
    // The queue may still be loading from the server and writing to the cache folder, for instance
    // the slow picture after a 300 ms time-out. So it has to run dry before the queue, the server
    // and the paths go, in that order.
    QVERIFY(m_queue->waitForPendingWork());
    m_queue.reset();
    m_server.reset();
    m_paths.reset();
}

// The wait counts signals emitted while it runs, so the check has to report from the event loop,
// not from inside start(). With requests of five seconds and a picture time-out of 60000 ms the
// limit is 15000 + 60000 + 10000 = 85000 ms. Reaching it gives a failure with a text that no row
// expects.
Outcome tst_WebcamAddressCheck::run(WebcamAddressCheck &check, const Webcam &webcam)
{
    QSignalSpy finished(&check, &WebcamAddressCheck::finished);
    check.start(webcam);
    // Three requests of at most five seconds each, then the picture or the time-out.
    if (!finished.wait(3 * WebcamAddressCheck::kRequestTimeoutMs + check.imageTimeoutMs() + 10000))
        return {false, QStringLiteral("(no outcome)")};
    return {finished.first().at(0).toBool(), finished.first().at(1).toString()};
}

// The expected count separates the ways through the check: 1 means the first request settled the
// address stage, 3 means that the attempts were used up or the last one worked. In the rows that
// come to 3 the webcam ends up marked as needing a browser agent, whether or not the check passes.
void tst_WebcamAddressCheck::checksAddresses_data()
{
    QTest::addColumn<QString>("address"); // %1: the camera server's port, %2: a closed port
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("agentBefore");
    QTest::addColumn<int>("imageTimeoutMs");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("agentAfter");
    QTest::addColumn<QString>("failureKey");

    const QString user = LoopbackCamera::kUser;
    const QString password = LoopbackCamera::kPassword;
    const QString base = QStringLiteral("http://127.0.0.1:%1");
    const QString none;
    const QString invalid = QStringLiteral("InvalidWebcamURLDescription");
    const int patient = kPatientTimeoutMs;
    QTest::newRow("plain JPEG") << base + "/still.jpg" << none << none << false << patient << true << 1 << false << none;
    QTest::newRow("protected, right password")
        << base + "/protected.jpg" << user << password << false << patient << true << 1 << false << none;
    QTest::newRow("protected, wrong password")
        << base + "/protected.jpg" << user << "wrong" << false << patient << false << 3 << true << invalid;
    QTest::newRow("protected, no credentials")
        << base + "/protected.jpg" << none << none << false << patient << false << 3 << true << invalid;
    QTest::newRow("404") << base + "/missing.jpg" << none << none << false << patient << false << 3 << true << invalid;
    // The type lets the first stage pass; the picture test does not.
    QTest::newRow("404 labelled as JPEG")
        << base + "/missing-typed.jpg" << none << none << false << patient << false << 1 << false << invalid;
    QTest::newRow("HTML page") << base + "/page.html" << none << none << false << patient << false << 1 << false << invalid;
    QTest::newRow("HEAD refused") << base + "/head-refused.jpg" << none << none << false << patient << true << 1 << false
                                  << none;
    // Passes on the third request and leaves the flag set. The next row starts with that flag and
    // needs one request instead of three.
    QTest::newRow("desktop browsers only")
        << base + "/desktop-only.jpg" << none << none << false << patient << true << 3 << true << none;
    QTest::newRow("desktop browsers only, known")
        << base + "/desktop-only.jpg" << none << none << true << patient << true << 1 << true << none;
    // The picture needs 4000 ms and the check allows 300, so the time-out text is due instead of
    // the general one. The address stage still passes with one request.
    QTest::newRow("slow camera") << base + "/slow.jpg" << none << none << false << 300 << false << 1 << false
                                 << QStringLiteral("InvalidWebcamURLTimeout");
    QTest::newRow("unreachable") << QStringLiteral("http://127.0.0.1:%2/cam.jpg") << none << none << false << patient
                                 << false << 3 << true << invalid;
    // Credentials never turn an https address into a plain one: the plain server sees no request.
    QTest::newRow("https with credentials")
        << QStringLiteral("https://127.0.0.1:%1/protected.jpg") << user << password << false << patient << false << 3
        << true << invalid;
    // Has neither a scheme nor a marker to fill in, yet it ends with the same count of three and
    // the same failure text as a dead port.
    QTest::newRow("not an address") << QStringLiteral("camera") << none << none << false << patient << false << 3
                                    << true << invalid;
}

void tst_WebcamAddressCheck::checksAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, agentBefore);
    QFETCH(int, imageTimeoutMs);
    QFETCH(bool, success);
    QFETCH(int, requests);
    QFETCH(bool, agentAfter);
    QFETCH(QString, failureKey);

    // replace() leaves text without a marker as it is, so one expression serves every row. With
    // the server on port 50123, "%1/still.jpg" becomes "50123/still.jpg".
    const QString url = QString(address).replace(QStringLiteral("%1"), QString::number(m_server->port()))
                            .replace(QStringLiteral("%2"), QString::number(closedPort()));
    const Webcam webcam = manualWebcam(url, user, password);
    // Set for true only, so in the other rows the check starts from a webcam whose flag was not
    // touched; value_or(false) below counts an unset flag as false.
    if (agentBefore)
        webcam->setBrowserAgentRequired(true);
    WebcamAddressCheck check(m_queue.get());
    check.setImageTimeoutMs(imageTimeoutMs);
    const Outcome outcome = run(check, webcam);

    QCOMPARE(outcome.success, success);
    QCOMPARE(check.requestCount(), requests);
    QCOMPARE(webcam->browserAgentRequired().value_or(false), agentAfter);
    QVERIFY(!check.isRunning());
    // An empty key stands for success. A key other than the time-out's is compared with the
    // general description, so a row with a new key needs a branch here.
    if (failureKey.isEmpty())
        QVERIFY(outcome.failureText.isEmpty());
    else if (failureKey == QLatin1String("InvalidWebcamURLTimeout"))
        QCOMPARE(outcome.failureText, Bundle::localizedString("InvalidWebcamURLTimeout"_tk));
    else
        QCOMPARE(outcome.failureText, Bundle::localizedString("InvalidWebcamURLDescription"_tk));

    // No address ever carried the credentials, and a passing camera's picture is in the cache for
    // the lists and the viewer.
    for (const LoopbackHttpServer::Request &request : m_server->requests())
        QVERIFY2(!request.target.contains('@'), request.target.constData());
    // A TLS handshake sent to the plain port is no HTTP request, so a count above 0 would mean
    // that the address had been tried as plain http.
    if (url.startsWith(QLatin1String("https")))
        QCOMPARE(m_server->requestCount(QStringLiteral("/protected.jpg")), 0);
    if (success) {
        // The thumbnail is made from the picture after the news went out.
        QVERIFY(m_queue->waitForPendingWork());
        QVERIFY(ImageCacheFiles::state(webcam->getCacheFilename(ImageCacheFullscreen)).isUsable());
        QVERIFY(ImageCacheFiles::state(webcam->getCacheFilename(ImageCacheThumbnail)).isUsable());
    }
}

void tst_WebcamAddressCheck::anUnchangedPictureCountsAsDelivered()
{
    const Webcam webcam = manualWebcam(m_server->url(QStringLiteral("/still.jpg")).toString());
    WebcamAddressCheck check(m_queue.get());
    check.setImageTimeoutMs(kPatientTimeoutMs);
    QVERIFY(run(check, webcam).success);

    // The same picture again: the queue stores nothing new and says only that loading finished.
    QVERIFY(m_queue->waitForPendingWork());
    QStringList news;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Observers are added once the queue is idle, so news from the first run is not collected. The
    // lambda writes to a local list, so it is removed again before the next QVERIFY, which could
    // return early.
    for (const char *name : {ImageQueueController::kImageAvailable, ImageQueueController::kImageLoadingFinished})
        center.addObserver(this, QString::fromLatin1(name), [&news](const Notification &n) { news << n.name; });
    const Outcome again = run(check, webcam);
    center.removeObserver(this);
    QVERIFY(again.success);
    QVERIFY(news.contains(QString::fromLatin1(ImageQueueController::kImageLoadingFinished)));
    QVERIFY(!news.contains(QString::fromLatin1(ImageQueueController::kImageAvailable)));
}

// Posts news that just misses the running check, while the slow camera leaves time to do so. The
// wait for imageTestStarted matters, since news sent earlier would not test what the picture stage
// lets through.
void tst_WebcamAddressCheck::otherImageNewsDoesNotEndTheCheck()
{
    const QString url = m_server->url(QStringLiteral("/slow.jpg")).toString();
    const Webcam webcam = manualWebcam(url);
    WebcamAddressCheck check(m_queue.get());
    check.setImageTimeoutMs(kPatientTimeoutMs);
    QSignalSpy imageTest(&check, &WebcamAddressCheck::imageTestStarted);
    QSignalSpy finished(&check, &WebcamAddressCheck::finished);
    check.start(webcam);
    QVERIFY(imageTest.wait(3 * WebcamAddressCheck::kRequestTimeoutMs + 5000));

    NotificationCenter &center = NotificationCenter::defaultCenter();
    const auto news = [&](const char *name, const QString &address, int size) {
        center.postNotification(QString::fromLatin1(name), QVariantMap{{QStringLiteral("url"), address},
                                                                       {QStringLiteral("webcamtravelid"), webcam->webcamtravelid()},
                                                                       {QStringLiteral("size"), size}});
    };
    // Right address but thumbnail size, then right size but another address, then a success for
    // another camera, and last a payload that is no dictionary. The first two would end the check
    // as failed if size or address were left out of the comparison.
    news(ImageQueueController::kImageFailed, url, ImageCacheThumbnail);
    news(ImageQueueController::kImageFailed, url + QStringLiteral("?other"), ImageCacheFullscreen);
    news(ImageQueueController::kImageAvailable, m_server->url(QStringLiteral("/still.jpg")).toString(),
         ImageCacheFullscreen);
    center.postNotification(QString::fromLatin1(ImageQueueController::kImageFailed), QStringLiteral("not a dictionary"));
    QCOMPARE(finished.count(), 0);
    QVERIFY(check.isRunning());

    // The slow camera's own picture ends it.
    QVERIFY(finished.wait(kSlowCameraMs + 20000));
    QVERIFY(finished.first().at(0).toBool());
}

void tst_WebcamAddressCheck::aCancelledCheckReportsNothing()
{
    const Webcam webcam = manualWebcam(m_server->url(QStringLiteral("/slow.jpg")).toString());
    WebcamAddressCheck check(m_queue.get());
    QSignalSpy imageTest(&check, &WebcamAddressCheck::imageTestStarted);
    QSignalSpy finished(&check, &WebcamAddressCheck::finished);
    check.start(webcam);
    QVERIFY(imageTest.wait(3 * WebcamAddressCheck::kRequestTimeoutMs + 5000));
    check.cancel();
    QVERIFY(!check.isRunning());
    // The download the queue still runs ends without reaching the check.
    QVERIFY(m_queue->waitForPendingWork());
    // Gives signals still queued for the event loop a chance to arrive before they are counted.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);
}

void tst_WebcamAddressCheck::theOfflineDirectorysPrivateCameraAnswersItsPasswordOnly()
{
    OfflineDirectoryServer directory;
    QVERIFY(directory.start(LoopbackHttpServer::Mode::OwnThread));
    const QString url = directory.baseURL() + OfflineDirectoryServer::kPrivateCameraPath;
    WebcamAddressCheck check(m_queue.get());
    check.setImageTimeoutMs(kPatientTimeoutMs);

    const Webcam intruder = manualWebcam(url, OfflineDirectoryServer::kPrivateCameraUser, QStringLiteral("guess"));
    QVERIFY(!run(check, intruder).success);

    const Webcam owner = manualWebcam(url, OfflineDirectoryServer::kPrivateCameraUser,
                                      OfflineDirectoryServer::kPrivateCameraPassword);
    QVERIFY(run(check, owner).success);
    // The same check object ran before, so a count of 1 shows that start() begins counting anew
    // and that the right password works at the first request.
    QCOMPARE(check.requestCount(), 1);
    const QImage picture = ImageCacheFiles::readImage(owner->getCacheFilename(ImageCacheFullscreen));
    QCOMPARE(picture.size(), QSize(640, 360));
}

QTEST_MAIN(tst_WebcamAddressCheck)
#include "tst_WebcamAddressCheck.moc"
